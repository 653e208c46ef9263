// Layers I and II: subband samples with per-subband allocation and scale factors.

#include "effects/Mp3BitReader.h"
#include "effects/Mp3Core.h"
#include "effects/Mp3Tables.h"

#include <algorithm>
#include <cstring>

namespace {

void StartReader(const Mp3Core& c, Mp3BitReader& br)
{
    // Skips the 32 header bits, and the 16 bit checksum that follows them when the protection bit
    // is 0; the audio data then start at bit 48.
    size_t start = 32 + (c.header.protection ? 0 : 16);
    br.Init(c.frame, static_cast<size_t>(c.frameLength), start, static_cast<size_t>(c.frameLength) * 8);
}

int32_t Synthesize(Mp3Core& c, int slots)
{
    Mp3PrepareOutput(c, slots * 32);
    Mp3SynthesizeSlots(c, c.l2.samples[0], c.l2.samples[1], 0, slots);
    return slots * 32;
}

} // namespace

int32_t Mp3DecodeLayerI(Mp3Core& c)
{
    const Mp3Header& h = c.header;
    const int nch = h.Channels();
    Mp3BitReader br;
    StartReader(c, br);
    // From this subband up, joint stereo frames carry one set of sample codes for both channels:
    // extension 0 gives 4, extension 3 gives 16. With 32, nothing is shared.
    const int bound = h.mode == 1 ? 4 * (h.modeExtension + 1) : 32;

    int alloc[2][32] = {};
    float scale[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (sb >= bound && ch == 1) {
                // No bits are read here, because the shared subbands store their allocation once.
                alloc[1][sb] = alloc[0][sb];
                continue;
            }
            alloc[ch][sb] = static_cast<int>(br.Get(4));
            // Allocation 15 is forbidden in Layer I, so it marks a damaged frame.
            if (alloc[ch][sb] == 15)
                return MP3_BITSTREAM_ERROR;
        }
    }
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            // A subband without allocation has no scale factor in the stream; reading one would
            // shift everything after it.
            if (!alloc[ch][sb])
                continue;
            uint32_t index = br.Get(6);
            if (index == 63)
                return MP3_BITSTREAM_ERROR;
            scale[ch][sb] = mp3tab::kScaleFactor[index];
        }
    }
    for (int s = 0; s < 12; ++s) {
        for (int sb = 0; sb < 32; ++sb) {
            // Lives outside the channel loop so that the right channel can reuse the left's value
            // in shared subbands, each with its own scale factor.
            float value = 0.0f;
            for (int ch = 0; ch < nch; ++ch) {
                int a = alloc[ch][sb];
                if (!a) {
                    c.l2.samples[ch][s][sb] = 0.0f;
                    continue;
                }
                if (sb < bound || ch == 0) {
                    // Allocation a means codes of a + 1 bits, so 3 reads 4 bits.
                    uint32_t code = br.Get(a + 1);
                    value = (float(code) + mp3tab::kLayer1Offset[a]) * mp3tab::kLayer1Factor[a];
                }
                c.l2.samples[ch][s][sb] = value * scale[ch][sb];
            }
        }
    }
    // One check after all reads is enough, since nothing is synthesised before it.
    if (br.Overrun())
        return MP3_BITSTREAM_ERROR;
    return Synthesize(c, 12);
}

int32_t Mp3DecodeLayerII(Mp3Core& c)
{
    const Mp3Header& h = c.header;
    const int nch = h.Channels();
    // Low sampling frequency streams always use table 4; the others choose by bit rate per channel
    // and sample rate.
    int tableIndex = 4;
    if (!h.Lsf()) {
        int perChannel = h.BitRate() / nch;
        int col = -1;
        for (int i = 0; i < 11; ++i) {
            if (mp3tab::kAllocSelectRate[i] == perChannel)
                col = i;
        }
        // An unlisted rate and a negative table entry are both refused below, before the index is
        // used.
        tableIndex = col < 0 ? -1 : mp3tab::kAllocSelect[h.sampleRateIndex][col];
        if (tableIndex < 0)
            return MP3_BITSTREAM_ERROR;
    }
    const mp3tab::AllocTable& table = mp3tab::kAllocTable[tableIndex];
    const int sblimit = table.sblimit;
    // Clamped because a table may end below the joint stereo bound: extension 3 gives 16, but a
    // limit of 8 makes it 8, and nothing is shared.
    const int bound = h.mode == 1 ? std::min(4 * (h.modeExtension + 1), sblimit) : sblimit;

    Mp3BitReader br;
    StartReader(c, br);
    int alloc[2][32] = {};
    int scfsi[2][32] = {};
    float scale[2][32][3] = {};
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (sb >= bound && ch == 1)
                alloc[1][sb] = alloc[0][sb];
            else
                alloc[ch][sb] = static_cast<int>(br.Get(table.nbal[sb]));
        }
    }
    // All selectors precede the first scale factor in the stream, so this needs a pass of its own.
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (alloc[ch][sb])
                scfsi[ch][sb] = static_cast<int>(br.Get(2));
        }
    }
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (!alloc[ch][sb])
                continue;
            float* s = scale[ch][sb];
            // The selector tells which thirds of the frame share a scale factor: 0 reads three, 1
            // reads two as A A B, 2 reads one for all, and 3 reads two as A B B.
            switch (scfsi[ch][sb]) {
            case 0:
                s[0] = mp3tab::kScaleFactor[br.Get(6)];
                s[1] = mp3tab::kScaleFactor[br.Get(6)];
                s[2] = mp3tab::kScaleFactor[br.Get(6)];
                break;
            case 1:
                s[0] = s[1] = mp3tab::kScaleFactor[br.Get(6)];
                s[2] = mp3tab::kScaleFactor[br.Get(6)];
                break;
            case 2:
                s[0] = s[1] = s[2] = mp3tab::kScaleFactor[br.Get(6)];
                break;
            default:
                s[0] = mp3tab::kScaleFactor[br.Get(6)];
                s[1] = s[2] = mp3tab::kScaleFactor[br.Get(6)];
                break;
            }
        }
    }

    // The loop below skips subbands without allocation and those above the limit; without this
    // they would replay the last frame's samples.
    std::memset(c.l2.samples, 0, sizeof(c.l2.samples));
    for (int gr = 0; gr < 12; ++gr) {
        // Each group covers three slots, and four groups share a scale factor: group 5 fills slots
        // 15 to 17 with part 1.
        const int part = gr >> 2;
        for (int sb = 0; sb < sblimit; ++sb) {
            float shared[3] = {};
            for (int ch = 0; ch < nch; ++ch) {
                int a = alloc[ch][sb];
                if (!a)
                    continue;
                float v[3];
                if (sb >= bound && ch == 1) {
                    v[0] = shared[0];
                    v[1] = shared[1];
                    v[2] = shared[2];
                } else {
                    const mp3tab::QuantClass& q = mp3tab::kQuantClass[table.quantClass[sb][a]];
                    uint32_t code[3];
                    // Grouped codes pack three samples into one number in base steps, the first in
                    // the lowest digit. With 3 steps, 23 = 2 + 1 * 3 + 2 * 9 gives codes 2, 1, 2.
                    if (q.grouped) {
                        uint32_t word = br.Get(q.bits);
                        code[0] = word % q.steps;
                        word /= q.steps;
                        code[1] = word % q.steps;
                        code[2] = word / q.steps;
                    } else {
                        code[0] = br.Get(q.bits);
                        code[1] = br.Get(q.bits);
                        code[2] = br.Get(q.bits);
                    }
                    // The shared copy is taken before scaling, so the right channel can apply its
                    // own scale factor to it.
                    for (int i = 0; i < 3; ++i)
                        shared[i] = v[i] = (float(code[i]) + q.offset) * q.factor;
                }
                float sf = scale[ch][sb][part];
                for (int i = 0; i < 3; ++i)
                    c.l2.samples[ch][gr * 3 + i][sb] = v[i] * sf;
            }
        }
    }
    if (br.Overrun())
        return MP3_BITSTREAM_ERROR;
    return Synthesize(c, 36);
}
