#include "effects/Mp3Core.h"

#include "effects/Mp3Tables.h"

#include <algorithm>
#include <cstring>

// Reads up to bytes from the input chain: the count read (> 0) or a negative status.
int32_t Mp3DecoderReadSome(Mp3Decoder* decoder, void* buffer, int32_t bytes);

int Mp3Header::SampleRate() const { return mp3tab::kSampleRate[Row()][sampleRateIndex]; }

int Mp3Header::BitRate() const { return mp3tab::kBitRate[Row()][Layer() - 1][bitRateIndex]; }

bool Mp3ParseHeader(uint32_t word, Mp3Header& h)
{
    if ((word & 0xFFE00000u) != 0xFFE00000u)
        return false;
    int id = (word >> 19) & 1;
    int ext = (word >> 20) & 1;
    h.version = ext ? id : id + 2;
    h.layerCode = (word >> 17) & 3;
    h.protection = (word >> 16) & 1;
    h.bitRateIndex = (word >> 12) & 15;
    h.sampleRateIndex = (word >> 10) & 3;
    h.padding = (word >> 9) & 1;
    h.privateBit = (word >> 8) & 1;
    h.mode = (word >> 6) & 3;
    h.modeExtension = (word >> 4) & 3;
    h.copyright = (word >> 3) & 1;
    h.original = (word >> 2) & 1;
    h.emphasis = word & 3;
    if (h.bitRateIndex == 15 || h.layerCode == 0 || h.sampleRateIndex == 3 || h.version == 3)
        return false;
    if (h.version == 2 && h.layerCode != 1)
        return false;
    if (h.version == 1 && h.layerCode == 2) {
        // MPEG-1 Layer II: the permitted bit rate and mode combinations.
        int b = h.bitRateIndex;
        bool single = h.mode == 3;
        if (!single && (b == 1 || b == 2 || b == 3 || b == 5))
            return false;
        if (single && b >= 11)
            return false;
    }
    return true;
}

namespace {

// Version, layer and sampling frequency: what stays the same from frame to frame.
uint32_t StreamKey(uint32_t word) { return word & 0xFFFE0C00u; }

bool IsTagStart(const uint8_t* b)
{
    return (b[0] == 'T' && b[1] == 'A' && b[2] == 'G') || (b[0] == 'I' && b[1] == 'D' && b[2] == '3') ||
           (b[0] == 'A' && b[1] == 'P' && b[2] == 'E' && b[3] == 'T') ||
           (b[0] == 'L' && b[1] == 'Y' && b[2] == 'R' && b[3] == 'I');
}

uint32_t Word(const uint8_t* b) { return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]; }

// Frame length in bytes for a header with a signalled bit rate.
int FrameLength(const Mp3Header& h)
{
    int rate = h.SampleRate();
    int kbps = h.BitRate();
    if (h.Layer() == 1)
        return (12000 * kbps / rate + h.padding) * 4;
    if (h.Layer() == 3 && h.Lsf())
        return 72000 * kbps / rate + h.padding;
    return 144000 * kbps / rate + h.padding;
}

int PaddingBytes(const Mp3Header& h) { return h.padding ? (h.Layer() == 1 ? 4 : 1) : 0; }

int SideInfoBytes(const Mp3Header& h)
{
    if (h.Lsf())
        return h.Channels() == 1 ? 9 : 17;
    return h.Channels() == 1 ? 17 : 32;
}

// The smallest frame a free-format search accepts.
int MinimumFrame(const Mp3Header& h)
{
    int n = 4 + (h.protection ? 0 : 2);
    if (h.Layer() == 3)
        n += SideInfoBytes(h);
    return std::max(n, 16);
}

// Reads bytes into buf until have == n. 0 when complete, else a status; resumable.
int32_t ReadExact(Mp3Decoder* dec, uint8_t* buf, int32_t n, int32_t& have)
{
    while (have < n) {
        int32_t r = Mp3DecoderReadSome(dec, buf + have, n - have);
        if (r < 0)
            return r;
        have += r;
    }
    return 0;
}

// Like ReadExact, but bytes waiting to be searched again come first.
int32_t Pull(Mp3Decoder* dec, uint8_t* buf, int32_t n, int32_t& have)
{
    Mp3Core& c = *dec->core;
    if (have < n && c.replayPosition < c.replayLength) {
        int32_t k = std::min(n - have, c.replayLength - c.replayPosition);
        std::memcpy(buf + have, c.replay + c.replayPosition, static_cast<size_t>(k));
        have += k;
        c.replayPosition += k;
    }
    return ReadExact(dec, buf, n, have);
}

// A frame found by searching turned out false: search again from its second byte, so that a
// real header inside the bytes it took is not lost.
void SearchAgain(Mp3Core& c, const uint8_t* a, int32_t na, const uint8_t* b, int32_t nb)
{
    const int32_t rest = c.replayLength - c.replayPosition;
    const int32_t total = std::max(na, 0) + std::max(nb, 0) + rest;
    if (total > static_cast<int32_t>(sizeof(c.replay)) || na < 0 || nb < 0)
        return; // cannot happen with frames up to MP3_FRAME_MAX; the bytes are skipped then
    std::memmove(c.replay + na + nb, c.replay + c.replayPosition, static_cast<size_t>(rest));
    if (na)
        std::memcpy(c.replay, a, static_cast<size_t>(na));
    if (nb)
        std::memcpy(c.replay + na, b, static_cast<size_t>(nb));
    c.replayLength = total;
    c.replayPosition = 0;
    c.windowFill = 0;
}

// The reader: 0 with a complete frame in core.frame, or a status.
int32_t ReadFrame(Mp3Decoder* dec)
{
    Mp3Core& c = *dec->core;
    for (;;) {
        switch (c.readerState) {
        case MP3_READ_SEARCH: {
            uint32_t word;
            if (c.pendingValid) {
                word = c.pending;
                c.pendingValid = false;
                c.frameInSync = c.pendingInSync;
            } else {
                c.frameInSync = false;
                Mp3Header probe;
                while (c.windowFill < 4 || !Mp3ParseHeader(c.window, probe)) {
                    uint8_t b;
                    int32_t have = 0;
                    int32_t st = Pull(dec, &b, 1, have);
                    if (st)
                        return st;
                    c.window = (c.window << 8) | b;
                    if (c.windowFill < 4)
                        ++c.windowFill;
                }
                word = c.window;
            }
            c.window = word;
            c.windowFill = 0;
            Mp3ParseHeader(word, c.header);
            c.frame[0] = uint8_t(word >> 24);
            c.frame[1] = uint8_t(word >> 16);
            c.frame[2] = uint8_t(word >> 8);
            c.frame[3] = uint8_t(word);
            c.frameHave = 4;
            if (c.header.bitRateIndex == 0) {
                if (c.freeBytes && c.freeKey == StreamKey(word)) {
                    c.frameLength = c.freeBytes + PaddingBytes(c.header);
                } else {
                    c.readerState = MP3_READ_FREE;
                    break;
                }
            } else {
                c.frameLength = FrameLength(c.header);
            }
            if (c.frameLength < MinimumFrame(c.header) || c.frameLength > MP3_FRAME_MAX) {
                c.windowFill = 3; // not a usable frame: search on from its second byte
                break;
            }
            c.readerState = MP3_READ_BODY;
            break;
        }
        case MP3_READ_FREE: {
            // Free format: the frame ends where the next matching header starts.
            uint32_t key = StreamKey(Word(c.frame));
            while (c.frameHave < MP3_FRAME_MAX) {
                int32_t have = 0;
                int32_t st = Pull(dec, c.frame + c.frameHave, 1, have);
                if (st == MP3_END_OF_INPUT) {
                    c.readerState = MP3_READ_SEARCH;
                    if (c.frameInSync && c.frameHave >= MinimumFrame(c.header)) {
                        // The last free-format frame of a stream of them.
                        c.frameLength = c.frameHave;
                        c.endOfInput = true;
                        return 0;
                    }
                    break; // a lone free-format header: search its bytes again (below)
                }
                if (st)
                    return st;
                ++c.frameHave;
                if (c.frameHave >= MinimumFrame(c.header) + 4) {
                    uint32_t w = Word(c.frame + c.frameHave - 4);
                    Mp3Header h2;
                    if (StreamKey(w) == key && ((w >> 12) & 15) == 0 && Mp3ParseHeader(w, h2)) {
                        c.frameLength = c.frameHave - 4;
                        c.freeBytes = c.frameLength - PaddingBytes(c.header);
                        c.freeKey = key;
                        c.pending = w;
                        c.pendingValid = true;
                        c.pendingInSync = true;
                        c.readerState = MP3_READ_SEARCH;
                        return 0;
                    }
                }
            }
            // No end found within the largest frame or the input: give up on this header.
            c.readerState = MP3_READ_SEARCH;
            SearchAgain(c, c.frame + 1, c.frameHave - 1, nullptr, 0);
            break;
        }
        case MP3_READ_BODY: {
            int32_t st = Pull(dec, c.frame, c.frameLength, c.frameHave);
            if (st == MP3_END_OF_INPUT) {
                // A truncated last frame: nothing to decode. One that continues the stream
                // was cut off; a lone header found in trailing bytes says nothing.
                c.endCut = c.endCut || c.frameInSync;
                c.readerState = MP3_READ_SEARCH;
                c.windowFill = 0;
                return st;
            }
            if (st)
                return st;
            c.nextFill = 0;
            c.readerState = MP3_READ_CONFIRM;
            break;
        }
        case MP3_READ_CONFIRM: {
            int32_t st = Pull(dec, c.next, 4, c.nextFill);
            if (st == MP3_END_OF_INPUT) {
                // The input ends in the first bytes of a header like this frame's: the next
                // frame was cut off right at its start.
                if (c.nextFill > 0 && c.next[0] == 0xFF && (c.nextFill < 2 || c.next[1] == c.frame[1]))
                    c.endCut = true;
                c.readerState = MP3_READ_SEARCH;
                c.windowFill = 0;
                for (int i = 0; i < c.nextFill; ++i) {
                    c.window = (c.window << 8) | c.next[i];
                    ++c.windowFill;
                }
                c.endOfInput = true;
                return 0; // the last frame: decoded without a successor
            }
            if (st)
                return st;
            c.readerState = MP3_READ_SEARCH;
            uint32_t w = Word(c.next);
            Mp3Header h2;
            bool valid = Mp3ParseHeader(w, h2);
            bool matches = valid && StreamKey(w) == StreamKey(Word(c.frame));
            if (matches || c.frameInSync || IsTagStart(c.next)) {
                if (valid) {
                    c.pending = w;
                    c.pendingValid = true;
                    c.pendingInSync = matches;
                } else {
                    c.window = w;
                    c.windowFill = 4;
                }
                return 0;
            }
            // Nothing plausible follows a frame found by searching: drop it and search again
            // from its second byte.
            SearchAgain(c, c.frame + 1, c.frameLength - 1, c.next, 4);
            break;
        }
        default:
            c.readerState = MP3_READ_SEARCH;
            break;
        }
    }
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// An information frame "Xing"/"Info" at p (inside the frame, end excluded): its optional fields
// by the flag word (frame count, byte count, 100-entry table, quality), then the encoder's
// 36-byte extension whose bytes 21..23 hold the delay and the padding, 12 bits each. Only an
// extension written by a known encoder is believed.
void ReadEncoderTag(Mp3Core& c, const uint8_t* p, const uint8_t* end)
{
    if (end - p < 8)
        return;
    const uint32_t flags = Be32(p + 4);
    p += 8;
    uint32_t frames = 0;
    if (flags & 1) {
        if (end - p < 4)
            return;
        frames = Be32(p);
        p += 4;
    }
    c.infoFrames = frames;
    if (flags & 2) {
        if (end - p < 4)
            return;
        c.infoBytes = Be32(p);
        p += 4;
    }
    p += (flags & 4) ? 100 : 0;
    p += (flags & 8) ? 4 : 0;
    if (!(flags & 1) || end - p < 24)
        return;
    if (std::memcmp(p, "LAME", 4) && std::memcmp(p, "Lavc", 4) && std::memcmp(p, "Lavf", 4) && std::memcmp(p, "L3.9", 4))
        return;
    c.encoderKnown = true;
    c.encoderFrames = frames;
    c.encoderDelay = (int32_t(p[21]) << 4) | (p[22] >> 4);
    c.encoderPadding = ((int32_t(p[22]) & 0x0F) << 8) | p[23];
}

bool IsInfoFrame(Mp3Core& c)
{
    const Mp3Header& h = c.header;
    if (h.Layer() != 3)
        return false;
    int off = 4 + (h.protection ? 0 : 2) + SideInfoBytes(h);
    if (off + 4 <= c.frameLength) {
        const uint8_t* p = c.frame + off;
        if (!std::memcmp(p, "Xing", 4) || !std::memcmp(p, "Info", 4)) {
            ReadEncoderTag(c, p, c.frame + c.frameLength);
            return true;
        }
    }
    return c.frameLength >= 40 && !std::memcmp(c.frame + 36, "VBRI", 4);
}

} // namespace

void Mp3CoreReset(Mp3Core& c)
{
    c.frameLength = 0;
    c.frameHave = 0;
    c.readerState = MP3_READ_SEARCH;
    c.window = 0;
    c.windowFill = 0;
    c.nextFill = 0;
    c.pending = 0;
    c.pendingValid = false;
    c.pendingInSync = false;
    c.frameInSync = false;
    c.freeBytes = 0;
    c.freeKey = 0;
    c.endOfInput = false;
    c.replayLength = 0;
    c.replayPosition = 0;
    c.reservoirFill = 0;
    std::memset(&c.l3, 0, sizeof(c.l3));
    std::memset(&c.l2, 0, sizeof(c.l2));
    for (auto& s : c.synth)
        Mp3SynthReset(s);
    c.outChannels = 0;
    c.outSamples = 0;
    c.outRate = 0;
    c.framesSeen = 0;
    c.infoFrameSeen = false;
    c.encoderKnown = false;
    c.encoderFrames = 0;
    c.encoderDelay = 0;
    c.encoderPadding = 0;
    c.infoFrames = 0;
    c.infoBytes = 0;
    c.endCut = false;
}

int Mp3ReductionShift(const Mp3Core& c)
{
    int rate = c.header.SampleRate();
    if (c.reduction == 1)
        return rate >= 32000 ? 1 : 0;
    if (c.reduction == 2)
        return rate >= 32000 ? 2 : rate >= 16000 ? 1 : 0;
    return 0;
}

void Mp3PrepareOutput(Mp3Core& c, int samplesPerChannel)
{
    int shift = Mp3ReductionShift(c);
    c.synth[0].shift = shift;
    c.synth[1].shift = shift;
    c.outChannels = (c.header.Channels() == 2 && c.channelMode == 0) ? 2 : 1;
    c.outSamples = samplesPerChannel >> shift;
    c.outRate = c.header.SampleRate() >> shift;
}

void Mp3SynthesizeSlots(Mp3Core& c, const float (*left)[32], const float (*right)[32], int firstSlot, int count)
{
    const int n = 32 >> c.synth[0].shift;
    int16_t* out = c.pcm + firstSlot * n;
    if (c.header.Channels() == 1) {
        Mp3SynthesizeSlots(c.synth[0], left, count, out);
        return;
    }
    switch (c.channelMode) {
    case 1:
        Mp3SynthesizeSlots(c.synth[0], left, count, out);
        break;
    case 2:
        Mp3SynthesizeSlots(c.synth[1], right, count, out);
        break;
    case 3: {
        float mix[MP3_SYNTH_MAX_SLOTS][32];
        count = std::min(count, MP3_SYNTH_MAX_SLOTS);
        for (int t = 0; t < count; ++t) {
            for (int k = 0; k < 32; ++k)
                mix[t][k] = (left[t][k] + right[t][k]) * 0.5f;
        }
        Mp3SynthesizeSlots(c.synth[0], mix, count, out);
        break;
    }
    default:
        Mp3SynthesizeSlotsStereo(c.synth[0], c.synth[1], left, right, count, c.pcm + firstSlot * n * 2);
        break;
    }
}

int32_t Mp3CoreDecodeFrame(Mp3Decoder* dec)
{
    Mp3Core& c = *dec->core;
    for (;;) {
        int32_t st = ReadFrame(dec);
        if (st)
            return st;
        ++c.framesSeen;
        if (c.framesSeen == 1 && IsInfoFrame(c)) {
            c.infoFrameSeen = true;
            continue; // an encoder's information frame carries no audio
        }
        int32_t r;
        switch (c.header.Layer()) {
        case 1:
            r = Mp3DecodeLayerI(c);
            break;
        case 2:
            r = Mp3DecodeLayerII(c);
            break;
        default:
            r = Mp3DecodeLayerIII(c);
            break;
        }
        if (r < 0)
            return r;
        if (r > 0)
            return 0;
        // A frame without audio (its main data lies before the start): read the next one.
    }
}
