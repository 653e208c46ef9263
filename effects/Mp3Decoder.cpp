// The decoder's life: made and deleted, its modules registered and opened, the input started
// and closed, frames decoded, and what the decoder tells of itself and its modules.

#include "effects/Mp3Decoder.h"

#include "effects/Mp3Core.h"
#include "effects/Mp3DecoderInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace mp3dec;

namespace {

constexpr int32_t kVersionMajor = 1;
constexpr int32_t kVersionMinor = 0;
// Has to reach past the last field ProbeVbrHeader reads: at most offset 36, then 8 bytes of tag
// and flags, 8 of the two counts and 100 of table, which ends at byte 152.
constexpr int kVbrProbeBytes = 196;

// The copy comes from malloc because its owners, AttachModule and Mp3DecoderDelete, release it
// with std::free. Answers null when memory runs out; s itself must not be null.
char* CopyText(const char* s)
{
    size_t n = std::strlen(s) + 1;
    char* t = static_cast<char*>(std::malloc(n));
    if (t)
        std::memcpy(t, s, n);
    return t;
}

// The pointer leads into the vector's storage, so a later registration that makes the vector grow
// invalidates it. The chain functions below therefore look the table up by id at each call instead
// of keeping it. Null means no module has this id, as with the -1 of a decoder that has no device
// attached.
const Mp3InputModule* InputTable(Mp3Decoder* d, int32_t id)
{
    for (auto& e : d->core->inputs) {
        if (e.id == id)
            return &e.table;
    }
    return nullptr;
}

const Mp3OutputModule* OutputTable(Mp3Decoder* d, int32_t id)
{
    for (auto& e : d->core->outputs) {
        if (e.id == id)
            return &e.table;
    }
    return nullptr;
}

// --- The last element of the input chain: the input module itself ---
int32_t LastOpen(void* inst, Mp3InputFilter*)
{
    // The chain's last element carries the decoder as its instance; the module's own instance is
    // taken from d->input. open, close and read are called without a null test because
    // RegisterModule refuses tables that lack them.
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m ? m->open(d->input.instance) : MP3_WRONG_STATE;
}
void LastClose(void* inst, Mp3InputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    if (const Mp3InputModule* m = InputTable(d, d->input.moduleId))
        m->close(d->input.instance);
}
int32_t LastRead(void* inst, Mp3InputFilter*, void* buffer, int32_t bytes)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m ? m->read(d->input.instance, buffer, bytes) : MP3_WRONG_STATE;
}
int32_t LastSeek(void* inst, Mp3InputFilter*, int32_t offset)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    // seek is optional in a module's table. Without it the answer is -1, the same as when no
    // module is attached.
    return m && m->seek ? m->seek(d->input.instance, offset) : -1;
}
uint32_t LastCapabilities(void* inst, Mp3InputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    // Zero capabilities leave bit 0 clear, so Mp3DecoderStart skips the header probe, which needs
    // to seek.
    return m && m->capabilities ? m->capabilities(d->input.instance) : 0u;
}
uint32_t LastSize(void* inst, Mp3InputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    // Size 0 stands for unknown: UpdateStatus then reports position 0 instead of dividing by it.
    return m && m->size ? m->size(d->input.instance) : 0u;
}
int32_t LastControl(void* inst, Mp3InputFilter*, int32_t what, intptr_t a, intptr_t b)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m && m->control ? m->control(d->input.instance, what, a, b) : -1;
}

// --- The last element of the output chain ---
int32_t OutLastOpen(void* inst, Mp3OutputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m ? m->open(d->outputState.instance) : MP3_WRONG_STATE;
}
void OutLastClose(void* inst, Mp3OutputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    if (const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId))
        m->close(d->outputState.instance);
}
int32_t OutLastWrite(void* inst, Mp3OutputFilter*, const void* pcm, int32_t bytes)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m ? m->write(d->outputState.instance, pcm, bytes) : MP3_WRONG_STATE;
}
int32_t OutLastConfigure(void* inst, Mp3OutputFilter*, const Mp3OutputFormat* f)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    // A module without configure accepts every format, hence 0 here, where the missing control
    // functions below answer -1.
    return m && m->configure ? m->configure(d->outputState.instance, f) : 0;
}
void* OutLastBuffer(void* inst, Mp3OutputFilter*, int32_t bytes)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m && m->buffer ? m->buffer(d->outputState.instance, bytes) : nullptr;
}
int32_t OutLastSetControl(void* inst, Mp3OutputFilter*, int32_t w, intptr_t a, intptr_t b)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m && m->setControl ? m->setControl(d->outputState.instance, w, a, b) : -1;
}
int32_t OutLastControl(void* inst, Mp3OutputFilter*, int32_t w, intptr_t a, intptr_t b)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m && m->control ? m->control(d->outputState.instance, w, a, b) : -1;
}

int32_t PropGetPointer(Mp3Decoder* d, const char* name, void** value) { return Mp3DecoderGetPointerProperty(d, name, value); }
int32_t PropGetString(Mp3Decoder* d, const char* name, const char** value)
{
    return Mp3DecoderGetStringProperty(d, name, value);
}

// G.711 mu-law code of a 16-bit sample (the 8-bit code output).
uint8_t MuLaw(int sample)
{
    // The code is a sign bit, a 3-bit exponent and a 4-bit mantissa, all inverted at the end.
    // Sample 1000 becomes 1132 with the bias; its highest set bit is 0x400, so the exponent is 3,
    // the mantissa (1132 >> 6) & 15 = 1, and the code ~0x31 = 0xCE. Silence gives 0xFF.
    int sign = sample < 0 ? 0x80 : 0;
    // Clipping at 32635 before adding the bias of 0x84 keeps the sum at 32767, so bit 0x4000 is
    // the highest the search below has to test. The bias also guarantees that bit 0x80 or a higher
    // one is set, which is where exponent 0 ends the search.
    int magnitude = std::min(sample < 0 ? -sample : sample, 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(magnitude & mask); mask >>= 1)
        --exponent;
    int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Reads the first bytes of a seekable input for an encoder's VBR header.
void ProbeVbrHeader(Mp3Decoder* d)
{
    Mp3Core& c = *d->core;
    uint8_t buf[kVbrProbeBytes + 4] = {};
    int have = 0;
    // A read may deliver less than was asked, so it is repeated until the buffer is full, the
    // input ends or an error comes. Whatever arrived is still examined, and the later checks
    // compare against have. The chain is called directly, so these bytes are not added to
    // bytesRead.
    while (have < kVbrProbeBytes) {
        int32_t r = InHead(d).read(InHead(d).instance, InHead(d).next, buf + have, kVbrProbeBytes - have);
        if (r <= 0)
            break;
        have += r;
    }
    // Rewinds before the first return below, so that decoding begins at byte 0 whether or not a
    // VBR header is found.
    InHead(d).seek(InHead(d).instance, InHead(d).next, 0);
    Mp3Header h;
    if (have < 4 || !Mp3ParseHeader((uint32_t(buf[0]) << 24) | (uint32_t(buf[1]) << 16) | (uint32_t(buf[2]) << 8) | buf[3], h))
        return;
    // The tag follows the 4-byte frame header and the Layer III side information, whose size
    // depends on version and channels: 4 + 9 = 13 for MPEG-2 mono, 4 + 17 = 21 for MPEG-2 stereo
    // and MPEG-1 mono, 4 + 32 = 36 for MPEG-1 stereo.
    int off = h.Lsf() ? (h.Channels() == 1 ? 13 : 21) : (h.Channels() == 1 ? 21 : 36);
    if (off + 8 > have || (std::memcmp(buf + off, "Xing", 4) && std::memcmp(buf + off, "Info", 4)))
        return;
    const uint8_t* p = buf + off + 4;
    // The flags tell which optional fields follow, packed without gaps in a fixed order: bit 0 the
    // frame count, bit 1 the byte count, bit 2 the seek table. p must therefore move past each
    // field that is present, or the next one is read from the wrong place.
    uint32_t flags = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    p += 4;
    auto word = [&](const uint8_t* q) { return (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3]; };
    const uint8_t* end = buf + have;
    d->status.vbrHeader = 1;
    if ((flags & 1) && p + 4 <= end) {
        c.vbrFrames = true;
        c.vbrFrameCount = word(p);
        p += 4;
        // Samples per channel in one frame. As an example, 10000 MPEG-1 Layer III frames at 44100
        // Hz give 11520000 / 44100 = 261.2 seconds, stored as 261. With an input of 4180000 bytes
        // the average is then 128 kbit/s.
        int samples = h.Layer() == 1 ? 384 : (h.Layer() == 3 && h.Lsf()) ? 576 : 1152;
        double seconds = double(c.vbrFrameCount) * samples / h.SampleRate();
        d->input.duration = static_cast<uint32_t>(seconds);
        if (seconds > 0 && d->input.size)
            d->status.stream.averageBitRate = static_cast<int32_t>(d->input.size * 8.0 / seconds / 1000.0);
    }
    // The byte count is not used here, but it has to be stepped over to reach the table.
    if ((flags & 2) && p + 4 <= end)
        p += 4;
    if ((flags & 4) && p + 100 <= end) {
        // A buffer that already exists is filled again; Mp3DecoderCloseInput frees it. If the
        // allocation fails, the stream still opens, just without a table.
        if (!c.vbrToc)
            c.vbrToc = static_cast<uint8_t*>(std::malloc(100));
        if (c.vbrToc)
            std::memcpy(c.vbrToc, p, 100);
    }
}

// Runs after each decoded frame, once c.header, c.outSamples and c.outRate describe that frame. It
// refreshes the stream description, the estimated duration, the position and the clock.
void UpdateStatus(Mp3Decoder* d)
{
    Mp3Core& c = *d->core;
    Mp3Status& s = d->status;
    ++s.frames;
    s.stream.version = c.header.version;
    s.stream.layer = c.header.Layer();
    s.stream.mode = c.header.mode;
    s.stream.sampleRate = c.header.SampleRate();
    int rate = c.header.BitRate();
    // Free format carries no rate in its header, so it is worked out from the frame's length. A
    // 417-byte frame of 1152 samples at 44100 Hz gives 417 * 8 * 44100 / 1152 / 1000 = 127 kbit/s.
    if (rate == 0 && c.frameLength > 0) {
        int samples = c.header.Layer() == 1 ? 384 : (c.header.Layer() == 3 && c.header.Lsf()) ? 576 : 1152;
        rate = static_cast<int>(int64_t(c.frameLength) * 8 * c.header.SampleRate() / samples / 1000);
    }
    // A running mean in which the new frame weighs 1/32, seeded by the first frame. With an
    // average of 128, one frame of 320 moves it to (320 + 31 * 128) / 32 = 134.
    s.stream.averageBitRate = s.frames == 1 ? rate : (rate + 31 * s.stream.averageBitRate) / 32;
    // A duration computed from the VBR header's frame count is exact to the frame and is kept.
    // Otherwise it is estimated from size and average: 128 kbit/s is 16000 bytes a second, so
    // 4800000 bytes last 300 seconds.
    if (!c.vbrFrames && s.stream.averageBitRate > 0)
        d->input.duration = static_cast<uint32_t>(d->input.size / (s.stream.averageBitRate * 1000.0 / 8.0));
    // bytesRead counts what the reader has fetched, not what has been decoded, so the fraction can
    // run slightly ahead of the sound. It is held at 1 in case the input delivers more than its
    // stated size.
    s.position = d->input.size ? std::min(1.0f, float(d->input.bytesRead) / float(d->input.size)) : 0.0f;
    if (c.outRate > 0)
        c.elapsed += double(c.outSamples) / c.outRate;
    // The clock is split from the total each time, so rounding does not build up in its fields.
    // 3725.5 seconds are 372550 hundredths, which gives 1 h, 2 min, 5 s and 50 hundredths.
    int64_t hundredths = static_cast<int64_t>(c.elapsed * 100.0);
    s.hundredths = static_cast<int32_t>(hundredths % 100);
    s.seconds = static_cast<int32_t>(hundredths / 100 % 60);
    s.minutes = static_cast<int32_t>(hundredths / 6000 % 60);
    s.hours = static_cast<int32_t>(hundredths / 360000);
    c.frameInfo = s.stream;
}

} // namespace

// Does nothing when no report callback is set. The callers here return an error code as well, so
// the failure is not lost.
void mp3dec::Report(Mp3Decoder* d, const char* detail)
{
    if (d && d->report)
        d->report(d->reportUser, "internal error", detail);
}

// Start and close both come through here, so the clock in c.elapsed restarts together with the
// decoding state.
void mp3dec::ResetDecoding(Mp3Decoder* d)
{
    Mp3CoreReset(*d->core);
    d->core->elapsed = 0.0;
}

// Answers the number of bytes delivered, which may be less than asked. A module's 0 becomes
// MP3_END_OF_INPUT, so callers need not treat 0 as a case of its own; negative results pass
// through unchanged.
int32_t Mp3DecoderReadSome(Mp3Decoder* d, void* buffer, int32_t bytes)
{
    if (!d || d->input.state != 1)
        return MP3_WRONG_STATE;
    int32_t r = InHead(d).read(InHead(d).instance, InHead(d).next, buffer, bytes);
    if (r == 0)
        return MP3_END_OF_INPUT;
    if (r > 0) {
        // Holds the count to what was asked for, so a module that claims more cannot push
        // bytesRead, or a caller's index into the buffer, past the request.
        r = std::min(r, bytes);
        d->input.bytesRead += static_cast<uint32_t>(r);
    }
    return r;
}

// Folds a positive count into 0. A short read therefore looks like a full one; callers that need
// the number of bytes use Mp3DecoderReadSome.
int32_t Mp3DecoderReadInput(Mp3Decoder* d, void* buffer, int32_t bytes)
{
    int32_t r = Mp3DecoderReadSome(d, buffer, bytes);
    return r < 0 ? r : 0;
}

int32_t Mp3DecoderNew(Mp3Decoder** out)
{
    if (!out)
        return MP3_BAD_ARGUMENT;
    *out = nullptr;
    // The decoder is zeroed C memory, released with std::free. The core holds vectors and a map,
    // so it needs its constructor and is made with new and released with delete.
    auto* d = static_cast<Mp3Decoder*>(std::calloc(1, sizeof(Mp3Decoder)));
    if (!d)
        return MP3_OUT_OF_MEMORY;
    *out = d;
    // 0 is a valid module id, the first one registered, so "none attached" has to be -1.
    d->input.moduleId = -1;
    d->outputState.moduleId = -1;
    d->outputState.flags = MP3_OUTPUT_DEFAULT_FLAGS;
    // Matches neither mono (0) nor stereo (1), so the first frame always reports a channel change.
    // The zeroed sample rate does the same for the rate, while a first 16-bit frame reports no
    // change of sample size.
    d->output.stereo = -1;
    d->output.bytesPerSample = 2;
    d->core = new (std::nothrow) Mp3Core{};
    if (!d->core) {
        std::free(d);
        *out = nullptr;
        return MP3_OUT_OF_MEMORY;
    }
    Mp3Core& c = *d->core;
    // Both chains start with one element that lives inside the core and forwards to the attached
    // module. Filters go in front of it, so the head pointers are valid even with no filter. As it
    // is part of the core, this element must not be deleted by itself.
    c.inputLast = {"input", d, LastOpen, LastClose, LastRead, LastSeek, LastCapabilities, LastSize, LastControl,
                   nullptr, -1};
    c.inputHead = &c.inputLast;
    c.outputLast = {"output", d, OutLastOpen, OutLastClose, OutLastWrite, OutLastConfigure, OutLastBuffer,
                    OutLastSetControl, OutLastControl, nullptr, -1};
    c.outputHead = &c.outputLast;
    ResetDecoding(d);
    d->getPointerProperty = PropGetPointer;
    d->getStringProperty = PropGetString;
    d->addWatcher = Mp3DecoderAddWatcher;
    d->removeWatcher = Mp3DecoderRemoveWatcher;
    d->name = "mpeg audio decoder";
    return 0;
}

namespace {

// Registration and attachment work alike for input and output modules.
template <typename Table, typename Entry>
int32_t RegisterModule(Mp3Decoder* d, std::vector<Entry>& list, const Table* t, bool hasSixth, const char* sixth,
                       int32_t& count)
{
    if (!d || !t)
        return MP3_BAD_ARGUMENT;
    // Names the first required function that is missing, for the report. The sixth one differs by
    // kind: read for inputs, write for outputs. Functions left out of this test are optional and
    // have to be null-tested where they are called.
    const char* missing = !t->create ? "new" : !t->destroy ? "delete" : !t->open ? "open" : !t->close ? "close"
                          : !hasSixth ? sixth : nullptr;
    if (missing) {
        Report(d, missing);
        return MP3_WRONG_STATE;
    }
    // One more than the last id in the list, so ids rise in registration order from 0. The table
    // is stored by value, and the caller's copy is not needed afterwards.
    int32_t id = list.empty() ? 0 : list.back().id + 1;
    list.push_back({id, *t});
    count = static_cast<int32_t>(list.size());
    return id;
}

// Picks a module, detaches the present device and creates an instance for the new one. The order
// matters: close, then destroy, then forget the old names, because closing still needs the old
// instance and moduleId. It does not open the device; for an input that is Mp3DecoderStart's work.
template <typename State, typename Entry>
int32_t AttachModule(Mp3Decoder* d, State& state, std::vector<Entry>& list, const char* name, int32_t moduleId,
                     int32_t noneAccepts, int32_t (*close)(Mp3Decoder*))
{
    if (!name)
        name = "";
    const Entry* m = nullptr;
    // Searches from the newest registration, so a later module takes precedence over an earlier
    // one that accepts the same name. With -1 the modules' probe functions decide, and those
    // without one are passed over; an explicit id skips the probe.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        bool hit = moduleId == -1 ? (it->table.probe && it->table.probe(name) == 0) : it->id == moduleId;
        if (hit) {
            m = &*it;
            break;
        }
    }
    if (!m)
        return moduleId == -1 ? noneAccepts : MP3_NO_SUCH_MODULE;
    // From here on moduleId is the real id, also when the caller passed -1. The comparison below
    // and create both rely on that.
    moduleId = m->id;
    // The same device on the same module is left as it is, even while it is running: no close and
    // no new instance.
    if (state.instance && state.moduleId == moduleId && state.device && !std::strcmp(state.device, name))
        return 0;
    // Detach the current device.
    if (state.state == 1)
        close(d);
    if (state.instance) {
        for (const Entry& old : list) {
            if (old.id == state.moduleId)
                old.table.destroy(state.instance);
        }
        // Cleared at once, so that a failure further down leaves a plainly detached state instead
        // of a pointer to a destroyed instance.
        state.instance = nullptr;
    }
    std::free(state.device);
    state.moduleId = -1;
    state.state = 0;
    state.device = CopyText(name);
    if (!state.device)
        return MP3_OUT_OF_MEMORY;
    void* instance = nullptr;
    int32_t st = m->table.create(&instance, name, moduleId, d);
    // instance and moduleId are set after create has succeeded. On failure the state stays at
    // "nothing attached", and for an input Mp3DecoderStart then refuses to run.
    if (st) {
        std::free(state.device);
        state.device = nullptr;
        return st;
    }
    state.instance = instance;
    state.moduleId = moduleId;
    return 0;
}

} // namespace

int32_t Mp3DecoderRegisterInput(Mp3Decoder* d, const Mp3InputModule* t)
{
    // t is tested here before t->read is looked at; RegisterModule then answers MP3_BAD_ARGUMENT
    // for a null table.
    return d ? RegisterModule(d, d->core->inputs, t, t && t->read, "read", d->inputModules) : MP3_BAD_ARGUMENT;
}

int32_t Mp3DecoderRegisterOutput(Mp3Decoder* d, const Mp3OutputModule* t)
{
    return d ? RegisterModule(d, d->core->outputs, t, t && t->write, "write", d->outputModules) : MP3_BAD_ARGUMENT;
}

int32_t Mp3DecoderOpenInput(Mp3Decoder* d, const char* name, int32_t moduleId)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    return AttachModule(d, d->input, d->core->inputs, name, moduleId, MP3_NO_INPUT_MODULE, Mp3DecoderCloseInput);
}

int32_t Mp3DecoderOpenOutput(Mp3Decoder* d, const char* name, int32_t moduleId)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    return AttachModule(d, d->outputState, d->core->outputs, name, moduleId, MP3_NO_OUTPUT_MODULE,
                        Mp3DecoderCloseOutput);
}

// Needs an attached and closed input. If the chain fails to open, its error is passed on and the
// state stays closed, so the call can be repeated.
int32_t Mp3DecoderStart(Mp3Decoder* d)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (!d->input.instance) {
        Report(d, "null input device");
        return MP3_WRONG_STATE;
    }
    if (d->input.state != 0) {
        Report(d, "input not closed");
        return MP3_WRONG_STATE;
    }
    int32_t st = InHead(d).open(InHead(d).instance, InHead(d).next);
    if (st)
        return st;
    d->input.bytesRead = 0;
    // A size that is already set is kept. Closing the input sets it to 0, so the next start asks
    // the module again.
    if (d->input.size == 0)
        d->input.size = InHead(d).size(InHead(d).instance, InHead(d).next);
    d->status = Mp3Status{};
    ResetDecoding(d);
    d->input.state = 1;
    d->input.flags = InHead(d).capabilities(InHead(d).instance, InHead(d).next);
    // Bit 0 marks an input that can seek. The probe reads ahead and must rewind, so other inputs
    // go without it. It has to follow the clearing of the status and the reset above, which would
    // wipe out what it finds.
    if (d->input.flags & 1) {
        ProbeVbrHeader(d);
        d->input.bytesRead = 0;
    }
    return 0;
}

int32_t Mp3DecodeFrame(Mp3Decoder* d, void* pcm)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1) {
        Report(d, "input not open");
        return MP3_WRONG_STATE;
    }
    Mp3Core& c = *d->core;
    Mp3OutputInfo& o = d->output;
    // The former format is saved before the decoder's output record is overwritten, for the
    // comparison at the end. When decoding answers anything but 0, that record stays as the last
    // good frame left it.
    const int32_t prevBytes = o.bytesPerSample;
    const int32_t prevStereo = o.stereo;
    const int32_t prevRate = o.sampleRate;
    int32_t st = Mp3CoreDecodeFrame(d);
    if (st)
        return st;

    // Counts values over both channels: 1152 samples in stereo make 2304 values, so 4608 bytes as
    // 16-bit output or 2304 as 8-bit. A caller's buffer must have room for that; with a null pcm
    // the result stays in the core's own buffer until another frame overwrites it.
    const int count = c.outSamples * c.outChannels;
    auto* dst = static_cast<uint8_t*>(pcm ? pcm : static_cast<void*>(c.pcm));
    o.pcm = dst;
    o.bytesPerSample = 2;
    if (d->outputState.flags & MP3_OUTPUT_16BIT) {
        if (dst != reinterpret_cast<uint8_t*>(c.pcm))
            std::memcpy(dst, c.pcm, size_t(count) * 2);
        o.bytes = count * 2;
    } else {
        const bool codes = (d->outputState.flags & MP3_OUTPUT_8BIT_CODES) != 0;
        // Also works in place when dst is c.pcm: value i is read from bytes 2i and 2i + 1 before
        // byte i is written, so the writes never overtake the reads. The linear form is unsigned
        // with silence at 128: -32768 becomes 0 and 32767 becomes 255.
        for (int i = 0; i < count; ++i) {
            int s = c.pcm[i];
            dst[i] = codes ? MuLaw(s) : static_cast<uint8_t>((s >> 8) + 128);
        }
        o.bytes = count;
        o.bytesPerSample = 1;
    }
    o.stereo = c.outChannels == 2 ? 1 : 0;
    o.sampleRate = c.outRate;
    o.changes = 0;
    // Bit 0 marks a new sample size. A channel change sets 2 and 4 together, while a new rate sets
    // 4 alone, so 4 by itself means that the channel count stayed the same.
    if (o.bytesPerSample != prevBytes)
        o.changes |= 1;
    if (o.stereo != prevStereo)
        o.changes |= 6;
    if (o.sampleRate != prevRate)
        o.changes |= 4;
    UpdateStatus(d);
    return 0;
}

// Ends the stream but keeps the instance and its device name, so Mp3DecoderStart can open the same
// input again without a new attachment.
int32_t Mp3DecoderCloseInput(Mp3Decoder* d)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1) {
        Report(d, "input not open");
        return MP3_WRONG_STATE;
    }
    ResetDecoding(d);
    d->input.bytesRead = 0;
    d->input.size = 0;
    d->input.duration = 0;
    d->input.state = 0;
    std::free(d->core->vbrToc);
    // Nulled because Mp3DecoderDelete frees this pointer too, and the next probe allocates when it
    // finds null. Clearing vbrFrames lets the next stream estimate its duration from the bit rate.
    d->core->vbrToc = nullptr;
    d->core->vbrFrames = false;
    InHead(d).close(InHead(d).instance, InHead(d).next);
    return 0;
}

void Mp3DecoderDelete(Mp3Decoder* d)
{
    if (!d)
        return;
    // Devices are closed and destroyed before the core goes, since both steps look their module up
    // in the core's lists and closing runs through its filter chains.
    if (d->core) {
        if (d->input.state == 1)
            Mp3DecoderCloseInput(d);
        if (d->input.instance) {
            if (const Mp3InputModule* m = InputTable(d, d->input.moduleId))
                m->destroy(d->input.instance);
        }
        if (d->outputState.state == 1)
            Mp3DecoderCloseOutput(d);
        if (d->outputState.instance) {
            if (const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId))
                m->destroy(d->outputState.instance);
        }
        Mp3Core& c = *d->core;
        // The filters in front of the embedded last element are owned by the chain and deleted
        // here; next is saved first because f is gone after the delete. The walk stops at
        // inputLast, which is freed with the core.
        for (Mp3InputFilter* f = c.inputHead; f && f != &c.inputLast;) {
            Mp3InputFilter* next = f->next;
            delete f;
            f = next;
        }
        for (Mp3OutputFilter* f = c.outputHead; f && f != &c.outputLast;) {
            Mp3OutputFilter* next = f->next;
            delete f;
            f = next;
        }
        std::free(c.vbrToc);
        delete d->core;
    }
    std::free(d->input.device);
    std::free(d->outputState.device);
    std::free(d);
}

int32_t Mp3DecoderGetEncoderInfo(Mp3Decoder* d, Mp3EncoderInfo* info)
{
    if (!d || !d->core || !info)
        return MP3_BAD_ARGUMENT;
    const Mp3Core& c = *d->core;
    // Without an encoder record the caller's structure is left untouched.
    if (!c.encoderKnown)
        return MP3_NO_PROPERTY;
    info->frames = c.encoderFrames;
    info->delay = c.encoderDelay;
    info->padding = c.encoderPadding;
    const Mp3Header& h = c.header;
    // Taken from the last header read, so that a caller can turn the frame count into samples: 100
    // frames of 1152 are 115200 samples per channel, delay and padding included.
    info->samplesPerFrame = h.Layer() == 1 ? 384 : (h.Layer() == 3 && h.Lsf()) ? 576 : 1152;
    return MP3_OK;
}

int32_t Mp3DecoderGetStreamLength(Mp3Decoder* d, Mp3StreamLength* length)
{
    if (!d || !d->core || !length)
        return MP3_BAD_ARGUMENT;
    const Mp3Core& c = *d->core;
    length->announcedFrames = c.infoFrames;
    length->announcedBytes = c.infoBytes;
    // The information frame holds no sound and the announced count leaves it out, so it is taken
    // off here too: 101 frames seen, one of them the information frame, compare as 100 with
    // announcedFrames.
    length->framesRead = c.framesSeen - (c.infoFrameSeen ? 1u : 0u);
    length->endCut = c.endCut;
    return MP3_OK;
}

int32_t Mp3DecoderGetVersion(int32_t* major, int32_t* minor)
{
    if (major)
        *major = kVersionMajor;
    if (minor)
        *minor = kVersionMinor;
    return 0;
}

int32_t Mp3DecoderQueryInput(Mp3Decoder* d, int32_t id, Mp3ModuleInfo* info, uint32_t flags)
{
    if (!d || !info)
        return MP3_BAD_ARGUMENT;
    const Mp3InputModule* m = InputTable(d, id);
    if (!m)
        return MP3_NO_SUCH_MODULE;
    // query is optional. Without it the two names get placeholder texts and the call still
    // succeeds; other fields of info keep what the caller put there.
    if (m->query)
        return m->query(info, flags);
    info->moduleName = "unknown module name";
    info->deviceName = "unknown device name";
    return 0;
}

int32_t Mp3DecoderQueryOutput(Mp3Decoder* d, int32_t id, Mp3ModuleInfo* info, uint32_t flags)
{
    if (!d || !info)
        return MP3_BAD_ARGUMENT;
    const Mp3OutputModule* m = OutputTable(d, id);
    if (!m)
        return MP3_NO_SUCH_MODULE;
    if (m->query)
        return m->query(info, flags);
    info->moduleName = "unknown module name";
    info->deviceName = "unknown device name";
    return 0;
}
