// The decoder's controls: seeking, the channel mode, reduction and equaliser, the properties and
// their watchers, and the report function.

#include "effects/Mp3Decoder.h"

#include "effects/Mp3Core.h"
#include "effects/Mp3DecoderInternal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

using namespace mp3dec;

// Moves the input first and clears the decoder only once that has worked, so a seek that fails
// leaves decoding and the elapsed time as they were. The offset is in bytes and is handed to the
// input head unchecked.
int32_t Mp3DecoderSeek(Mp3Decoder* d, int32_t offset)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1) {
        Report(d, "input not open");
        return MP3_WRONG_STATE;
    }
    // Bit 0 of the flags must be set for any seek; without it nothing is touched.
    if (!(d->input.flags & 1))
        return MP3_NOTHING_TO_DO;
    int32_t st = InHead(d).seek(InHead(d).instance, InHead(d).next, offset);
    if (st)
        return st;
    // ResetDecoding clears the time played, so the old value is saved for inputs whose size is
    // unknown.
    double elapsed = d->core->elapsed;
    ResetDecoding(d);
    d->input.bytesRead = static_cast<uint32_t>(offset);
    if (d->input.size) {
        // Estimates the time from the share of bytes passed: offset 1000000 of 4000000 in a 200
        // second input gives 50.
        d->core->elapsed = d->input.duration * (double(offset) / d->input.size);
    } else {
        d->core->elapsed = elapsed;
    }
    return 0;
}

int32_t Mp3DecoderSeekFraction(Mp3Decoder* d, float fraction)
{
    // Written as a negated range test so that NaN is refused too.
    if (!d || !(fraction >= 0.0f && fraction <= 1.0f))
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1)
        return MP3_WRONG_STATE;
    if (!(d->input.flags & 1) || d->input.size == 0)
        return MP3_NOTHING_TO_DO;
    double at = fraction;
    // With a table of contents, the fraction of time is turned into a fraction of bytes by
    // interpolating between two of its 100 entries, which count in 256ths of the size. For
    // fraction 0.125, pct is 12.5 and i is 12; entries 30 and 38 give 34 / 256, about 0.133.
    if (const uint8_t* toc = d->core->vbrToc) {
        double pct = fraction * 100.0;
        int i = std::min(99, static_cast<int>(pct));
        double a = toc[i];
        // The last entry has no successor, so the end of the input, 256, stands in for it.
        double b = i < 99 ? toc[i + 1] : 256.0;
        at = (a + (b - a) * (pct - i)) / 256.0;
    }
    // Fraction 1 lands on the last byte and not past it: a size of 1000 gives offset 999.
    int32_t offset = static_cast<int32_t>(std::min(at * d->input.size, double(d->input.size) - 1));
    return Mp3DecoderSeek(d, offset);
}

int32_t Mp3DecoderSeekSeconds(Mp3Decoder* d, float seconds)
{
    if (!d || !(seconds >= 0.0f))
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1)
        return MP3_WRONG_STATE;
    if (d->input.duration == 0)
        return MP3_NOTHING_TO_DO;
    // A zero duration was refused above, as it would be the divisor here. Times past the end are
    // clamped to fraction 1.
    return Mp3DecoderSeekFraction(d, std::min(1.0f, seconds / float(d->input.duration)));
}

int32_t Mp3DecoderSeekTime(Mp3Decoder* d, int32_t hours, int32_t minutes, int32_t seconds, int32_t hundredths)
{
    // The parts are simply summed, so 0, 1, 2, 50 gives 62.5 seconds and minutes above 59 work as
    // well. A negative total is refused by the call.
    return Mp3DecoderSeekSeconds(d, float(hours * 3600 + minutes * 60 + seconds) + hundredths / 100.0f);
}

// --- Options ---

int32_t Mp3DecoderSetChannelMode(Mp3Decoder* d, int32_t mode)
{
    if (!d || mode < 0 || mode > 3)
        return MP3_BAD_ARGUMENT;
    // Layer III reads this for each frame: in a stereo stream, mode 1 skips the right channel's
    // filter bank and mode 2 the left's.
    d->core->channelMode = mode;
    return 0;
}

int32_t Mp3DecoderGetChannelMode(Mp3Decoder* d, int32_t* mode)
{
    if (!d || !mode)
        return MP3_BAD_ARGUMENT;
    *mode = d->core->channelMode;
    return 0;
}

int32_t Mp3DecoderSetReduction(Mp3Decoder* d, int32_t reduction)
{
    if (!d || reduction < 0 || reduction > 2)
        return MP3_BAD_ARGUMENT;
    // Only records the choice; the synthesis shift that limits Layer III's subbands is not changed
    // here.
    d->core->reduction = reduction;
    return 0;
}

int32_t Mp3DecoderGetReduction(Mp3Decoder* d, int32_t* reduction)
{
    if (!d || !reduction)
        return MP3_BAD_ARGUMENT;
    *reduction = d->core->reduction;
    return 0;
}

int32_t Mp3DecoderSetEqualizer(Mp3Decoder* d, const int8_t* left, const int8_t* right)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    const int8_t* sides[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        Mp3SynthState& s = d->core->synth[ch];
        // A null side switches the equaliser off for that channel and leaves its stored gains
        // alone.
        s.equalize = sides[ch] != nullptr;
        if (!sides[ch])
            continue;
        for (int k = 0; k < 32; ++k) {
            int b = sides[ch][k];
            // Maps a setting to a gain symmetrically around 1: 32 gives 2, -32 gives 0.5 and 0
            // gives 1. The result stays above zero even at -128 (0.2), which the getter relies on
            // when it divides by the gain.
            s.gains[k] = b >= 0 ? 1.0f + b / 32.0f : 1.0f / (1.0f - b / 32.0f);
        }
    }
    return 0;
}

int32_t Mp3DecoderGetEqualizer(Mp3Decoder* d, int8_t* left, int8_t* right)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    int8_t* sides[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        if (!sides[ch])
            continue;
        const Mp3SynthState& s = d->core->synth[ch];
        for (int k = 0; k < 32; ++k) {
            float g = s.equalize ? s.gains[k] : 1.0f;
            // Inverts the setter's formula: gain 0.5 gives (1 - 2) * 32 = -32. A channel with its
            // equaliser off reads as all zeros.
            float b = g >= 1.0f ? (g - 1.0f) * 32.0f : (1.0f - 1.0f / g) * 32.0f;
            sides[ch][k] = static_cast<int8_t>(std::clamp(std::lround(b), -128l, 127l));
        }
    }
    return 0;
}

// --- Properties ---

namespace {

// Because the calls run over a copy, a watcher removed by an earlier one is still called in this
// round.
void Notify(Mp3Decoder* d, const std::string& name)
{
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return;
    auto watchers = it->second.watchers; // a watcher may change the list
    for (auto& w : watchers)
        w.first(w.second, d, name.c_str());
}

} // namespace

int32_t Mp3DecoderSetPointerProperty(Mp3Decoder* d, const char* name, void* value)
{
    if (!d || !name)
        return MP3_BAD_ARGUMENT;
    // Creates the property on first use; setting it again keeps its watchers, and may change its
    // kind from text to pointer.
    auto& p = d->core->properties[name];
    p.text = false;
    p.value.clear();
    p.pointer = value;
    // Comes last so that watchers see the new value. The reference p must not be used afterwards,
    // since a watcher may delete the property.
    Notify(d, name);
    return 0;
}

int32_t Mp3DecoderSetStringProperty(Mp3Decoder* d, const char* name, const char* value)
{
    if (!d || !name || !value)
        return MP3_BAD_ARGUMENT;
    auto& p = d->core->properties[name];
    p.text = true;
    p.value = value;
    p.pointer = nullptr;
    Notify(d, name);
    return 0;
}

int32_t Mp3DecoderGetPointerProperty(Mp3Decoder* d, const char* name, void** value)
{
    if (!d || !name || !value)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    if (it->second.text)
        return MP3_PROPERTY_KIND;
    *value = it->second.pointer;
    return 0;
}

// The returned text belongs to the property: it is valid only until the property is set again or
// deleted, so callers that keep it must copy it.
int32_t Mp3DecoderGetStringProperty(Mp3Decoder* d, const char* name, const char** value)
{
    if (!d || !name || !value)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    if (!it->second.text)
        return MP3_PROPERTY_KIND;
    *value = it->second.value.c_str();
    return 0;
}

int32_t Mp3DecoderDeleteProperty(Mp3Decoder* d, const char* name)
{
    if (!d || !name)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    // Watchers run while the property still exists, so they can read its last value.
    Notify(d, name);
    // Erases by name and not through the iterator: a watcher may have deleted the property
    // already, and then this does nothing. The watchers go with the entry.
    d->core->properties.erase(name);
    return 0;
}

int32_t Mp3DecoderAddWatcher(Mp3Decoder* d, const char* name, Mp3WatcherFn fn, void* user)
{
    if (!d || !name || !fn)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    // The property must exist first. Duplicates are kept, so a pair added twice is called twice
    // and needs two removals.
    it->second.watchers.emplace_back(fn, user);
    return 0;
}

int32_t Mp3DecoderRemoveWatcher(Mp3Decoder* d, const char* name, Mp3WatcherFn fn, void* user)
{
    if (!d || !name || !fn)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    auto& w = it->second.watchers;
    // Both the function and its user pointer must match; only the first such entry is removed.
    auto hit = std::find(w.begin(), w.end(), std::make_pair(fn, user));
    if (hit == w.end())
        return MP3_NOTHING_TO_DO;
    w.erase(hit);
    return 0;
}

int32_t Mp3DecoderSetReport(Mp3Decoder* d, Mp3ReportFn fn, void* user)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    d->report = fn;
    d->reportUser = user;
    return 0;
}

// Succeeds without looking at the decoder, so even a null one is accepted.
int32_t Mp3DecoderIdle(Mp3Decoder*) { return 0; }

int32_t Mp3DecoderFlush(Mp3Decoder*) { return 0; }
