// Layer III: side information, bit reservoir, scale factors, Huffman decoding, requantisation,
// joint stereo, alias reduction, IMDCT with window switching and the hybrid filter bank output.

#include "effects/Mp3BitReader.h"
#include "effects/Mp3Core.h"
#include "effects/Mp3Float4.h"
#include "effects/Mp3Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using mp3simd::Float4;
using mp3simd::Load4;
using mp3simd::Reverse4;
using mp3simd::Store4;

constexpr int kPow43Size = 8207;    // 15 + (2^13 - 1) + 1
constexpr int kGainBias = 512;      // gain table index = quarter-step exponent + bias
constexpr int kGainSize = 640;
constexpr float kInvSqrt2 = 0.70710678118654752f;

struct Powers {
    float pow43[kPow43Size];
    float gain[kGainSize];          // 2^((i - bias) / 4)
    Powers()
    {
        for (int i = 0; i < kPow43Size; ++i)
            pow43[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
        for (int i = 0; i < kGainSize; ++i)
            gain[i] = static_cast<float>(std::exp2((i - kGainBias) / 4.0));
    }
};

const Powers& GetPowers()
{
    static const Powers powers;
    return powers;
}

inline float GainOf(int quarterSteps)
{
    int i = std::clamp(quarterSteps + kGainBias, 0, kGainSize - 1);
    return GetPowers().gain[i];
}

// A run of lines sharing one scale factor, in bit-stream order.
struct Band {
    int16_t start;
    int16_t width;
    int8_t sfb;
    int8_t window;      // -1 for a long band
};

struct BandList {
    Band band[40];
    int count;
    int shortStart;     // first line of the short part, 576 when none
};

bool IsShort(const Mp3Granule& g) { return g.windowSwitching && g.blockType == 2; }

void BuildBands(const Mp3Header& h, const Mp3Granule& g, BandList& list)
{
    const uint16_t* sl = mp3tab::kSfbLong[h.Row()][h.sampleRateIndex];
    const uint8_t* ss = mp3tab::kSfbShort[h.Row()][h.sampleRateIndex];
    int n = 0;
    int line = 0;
    if (!IsShort(g)) {
        for (int sfb = 0; sfb < 22; ++sfb)
            list.band[n++] = {int16_t(sl[sfb]), int16_t(sl[sfb + 1] - sl[sfb]), int8_t(sfb), -1};
        list.count = n;
        list.shortStart = 576;
        return;
    }
    int firstShort = 0;
    if (g.mixed) {
        for (int sfb = 0; sfb < 22 && sl[sfb] < 36; ++sfb) {
            int end = std::min<int>(sl[sfb + 1], 36);
            list.band[n++] = {int16_t(sl[sfb]), int16_t(end - sl[sfb]), int8_t(sfb), -1};
        }
        line = 36;
        firstShort = 3;
    }
    list.shortStart = line;
    for (int sfb = firstShort; sfb < 13; ++sfb) {
        int width = ss[sfb + 1] - ss[sfb];
        for (int w = 0; w < 3; ++w) {
            int start = std::min(line, 576);
            int wd = std::min(width, 576 - start);
            list.band[n++] = {int16_t(start), int16_t(wd), int8_t(sfb), int8_t(w)};
            line += width;
        }
    }
    list.count = n;
}

bool ReadSideInfo(Mp3Core& c, Mp3BitReader& br)
{
    const Mp3Header& h = c.header;
    Mp3LayerIIIState& s = c.l3;
    const int nch = h.Channels();
    const bool lsf = h.Lsf();
    if (!lsf) {
        s.mainDataBegin = static_cast<int32_t>(br.Get(9));
        br.Get(nch == 1 ? 5 : 3);
        for (int ch = 0; ch < nch; ++ch)
            for (int b = 0; b < 4; ++b)
                s.scfsi[ch][b] = static_cast<int32_t>(br.Bit());
    } else {
        s.mainDataBegin = static_cast<int32_t>(br.Get(8));
        br.Get(nch == 1 ? 1 : 2);
    }
    bool ok = true;
    const int ngr = lsf ? 1 : 2;
    for (int gr = 0; gr < ngr; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            Mp3Granule& g = s.gr[gr][ch];
            g.part23Length = static_cast<int32_t>(br.Get(12));
            g.bigValues = static_cast<int32_t>(br.Get(9));
            g.globalGain = static_cast<int32_t>(br.Get(8));
            g.scalefacCompress = static_cast<int32_t>(br.Get(lsf ? 9 : 4));
            g.windowSwitching = static_cast<int32_t>(br.Bit());
            if (g.windowSwitching) {
                g.blockType = static_cast<int32_t>(br.Get(2));
                g.mixed = static_cast<int32_t>(br.Bit());
                g.tableSelect[0] = static_cast<int32_t>(br.Get(5));
                g.tableSelect[1] = static_cast<int32_t>(br.Get(5));
                g.tableSelect[2] = 0;
                for (int w = 0; w < 3; ++w)
                    g.subblockGain[w] = static_cast<int32_t>(br.Get(3));
                g.region0Count = 0;
                g.region1Count = 0;
                if (g.blockType == 0)
                    ok = false;
            } else {
                g.blockType = 0;
                g.mixed = 0;
                for (int r = 0; r < 3; ++r)
                    g.tableSelect[r] = static_cast<int32_t>(br.Get(5));
                g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
                g.region0Count = static_cast<int32_t>(br.Get(4));
                g.region1Count = static_cast<int32_t>(br.Get(3));
            }
            g.preflag = lsf ? 0 : static_cast<int32_t>(br.Bit());
            g.scalefacScale = static_cast<int32_t>(br.Bit());
            g.count1Table = static_cast<int32_t>(br.Bit());
            if (g.bigValues > 288)
                ok = false;
        }
    }
    return ok && !br.Overrun();
}

void ReadScaleFactorsMpeg1(Mp3Core& c, Mp3BitReader& br, int gr, int ch)
{
    Mp3LayerIIIState& s = c.l3;
    const Mp3Granule& g = s.gr[gr][ch];
    const int slen1 = mp3tab::kSlen[0][g.scalefacCompress];
    const int slen2 = mp3tab::kSlen[1][g.scalefacCompress];
    uint8_t* lng = s.scfLong[ch];
    uint8_t(*sht)[3] = s.scfShort[ch];
    if (IsShort(g)) {
        int sfb = 0;
        if (g.mixed) {
            for (; sfb < 8; ++sfb)
                lng[sfb] = uint8_t(br.Get(slen1));
            sfb = 3;
        }
        for (; sfb < 12; ++sfb) {
            int bits = sfb < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; ++w)
                sht[sfb][w] = uint8_t(br.Get(bits));
        }
        sht[12][0] = sht[12][1] = sht[12][2] = 0;
        return;
    }
    static const int kGroup[5] = {0, 6, 11, 16, 21};
    for (int b = 0; b < 4; ++b) {
        if (gr == 1 && s.scfsi[ch][b])
            continue; // reused from the first granule
        int bits = b < 2 ? slen1 : slen2;
        for (int sfb = kGroup[b]; sfb < kGroup[b + 1]; ++sfb)
            lng[sfb] = uint8_t(br.Get(bits));
    }
    lng[21] = lng[22] = 0;
}

void ReadScaleFactorsLsf(Mp3Core& c, Mp3BitReader& br, Mp3Granule& g, int ch)
{
    Mp3LayerIIIState& s = c.l3;
    const Mp3Header& h = c.header;
    const bool intensityRight = ch == 1 && h.mode == 1 && (h.modeExtension & 1);
    const uint8_t* e;
    if (intensityRight) {
        e = mp3tab::kLsfCompressIntensity[g.scalefacCompress >> 1];
        s.intensityScale = g.scalefacCompress & 1;
        g.preflag = 0;
    } else {
        e = mp3tab::kLsfCompress[g.scalefacCompress];
        g.preflag = e[5];
    }
    const int blockIndex = IsShort(g) ? (g.mixed ? 2 : 1) : 0;
    const uint8_t* nr = mp3tab::kNrOfSfb[e[4]][blockIndex];
    uint8_t* lng = s.scfLong[ch];
    uint8_t(*sht)[3] = s.scfShort[ch];
    std::memset(lng, 0, sizeof(s.scfLong[ch]));
    std::memset(sht, 0, sizeof(s.scfShort[ch]));
    int k = 0;
    for (int p = 0; p < 4; ++p) {
        const int bits = e[p];
        const uint8_t illegal = uint8_t((1 << bits) - 1);
        for (int i = 0; i < nr[p]; ++i, ++k) {
            uint8_t v = uint8_t(br.Get(bits));
            if (blockIndex == 0) {
                lng[k] = v;
                s.isIllegalLong[k] = illegal;
            } else if (blockIndex == 2 && k < 6) {
                lng[k] = v;
                s.isIllegalLong[k] = illegal;
            } else {
                int j = blockIndex == 2 ? k - 6 + 9 : k;
                int sfb = j / 3;
                if (sfb < 13) {
                    sht[sfb][j % 3] = v;
                    s.isIllegalShort[sfb] = illegal;
                }
            }
        }
    }
    // The highest bands carry no scale factor; intensity takes their position from the band below.
    s.isIllegalLong[21] = s.isIllegalLong[20];
    s.isIllegalShort[12] = s.isIllegalShort[11];
}

// The requantisation gain of each band of the list.
void BandGains(const Mp3LayerIIIState& s, const Mp3Granule& g, const BandList& bands, int ch, float* gains)
{
    const int mult = g.scalefacScale ? 4 : 2;
    const int base = g.globalGain - 210;
    for (int b = 0; b < bands.count; ++b) {
        const Band& band = bands.band[b];
        int q;
        if (band.window < 0) {
            int sf = s.scfLong[ch][band.sfb] + (g.preflag ? mp3tab::kPretab[band.sfb] : 0);
            q = base - mult * sf;
        } else {
            q = base - 8 * g.subblockGain[band.window] - mult * s.scfShort[ch][band.sfb][band.window];
        }
        gains[b] = GainOf(q);
    }
}

// sign ? -m : m, without a branch.
inline float WithSign(float m, uint32_t sign)
{
    uint32_t bits;
    std::memcpy(&bits, &m, sizeof(bits));
    bits ^= sign << 31;
    std::memcpy(&m, &bits, sizeof(m));
    return m;
}

// Decodes the big-values pairs and count1 quadruples of one granule and channel and
// requantises them on the way: xr[i] = sign * |value|^(4/3) * gain of the line's band.
// False when the data run past the granule's end.
bool DecodeLines(Mp3Core& c, Mp3BitReader& reader, const Mp3Granule& g, const BandList& bands, int ch,
                 size_t endBit)
{
    const Mp3Header& h = c.header;
    Mp3LayerIIIState& s = c.l3;
    float* xr = s.xr[ch];
    const float* pow43 = GetPowers().pow43;
    // Band ends and gains, and after the last band one that reaches line 576 with gain zero
    // (a mixed block at the lowest rates leaves lines that no band covers).
    float gains[41];
    int bandEnd[41];
    BandGains(s, g, bands, ch, gains);
    for (int k = 0; k < bands.count; ++k)
        bandEnd[k] = bands.band[k].start + bands.band[k].width;
    bandEnd[bands.count] = 576;
    gains[bands.count] = 0.0f;

    const uint16_t* sl = mp3tab::kSfbLong[h.Row()][h.sampleRateIndex];
    const uint8_t* ss = mp3tab::kSfbShort[h.Row()][h.sampleRateIndex];
    const int bigEnd = std::min(g.bigValues * 2, 576);
    int r1, r2;
    if (g.windowSwitching) {
        r1 = (g.blockType == 2 && !g.mixed) ? 3 * ss[3] : sl[8];
        r2 = 576;
    } else {
        r1 = sl[std::min(g.region0Count + 1, 22)];
        r2 = sl[std::min(g.region0Count + g.region1Count + 2, 22)];
    }
    const int regionEnd[3] = {std::min(r1, bigEnd), std::min(std::max(r2, r1), bigEnd), bigEnd};

    // A local copy keeps the reader's state in registers.
    Mp3BitReader br = reader;
    int i = 0;
    int b = 0;
    for (int r = 0; r < 3; ++r) {
        const int end = regionEnd[r];
        if (i >= end)
            continue;
        const mp3tab::HuffTable& t = mp3tab::kHuffTable[g.tableSelect[r]];
        if (t.root == 0) {
            std::memset(xr + i, 0, sizeof(float) * static_cast<size_t>(end - i));
            i = end;
            while (b < bands.count && bandEnd[b] <= i)
                ++b;
            continue;
        }
        const uint16_t* lut = mp3tab::kHuffLookup + t.start;
        const int root = t.root;
        const int linbits = t.linbits;
        while (i < end) {
            // Lines up to the end of the band or of the region share the gain and the table;
            // every boundary is even, so the pairs never straddle one.
            const int segEnd = std::min(end, bandEnd[b]);
            const float gain = gains[b];
            for (; i < segEnd; i += 2) {
                br.Refill();
                uint32_t e = lut[br.Peek(root)];
                if (e & 0x8000) {
                    br.Skip(root);
                    int w = ((e >> 12) & 7) + 1;
                    e = lut[(e & 0xFFF) + br.Peek(w)];
                    while (e & 0x8000) {
                        br.Skip(w);
                        w = ((e >> 12) & 7) + 1;
                        e = lut[(e & 0xFFF) + br.Peek(w)];
                    }
                }
                const int length = static_cast<int>((e >> 8) & 31);
                uint32_t x = (e >> 4) & 15;
                uint32_t y = e & 15;
                if ((x == 15 || y == 15) && linbits) {
                    br.Skip(length);
                    if (x == 15)
                        x += br.Get(linbits);
                    uint32_t sx = x ? br.Bit() : 0;
                    if (y == 15)
                        y += br.Get(linbits);
                    uint32_t sy = y ? br.Bit() : 0;
                    xr[i] = WithSign(pow43[x] * gain, sx);
                    xr[i + 1] = WithSign(pow43[y] * gain, sy);
                    continue;
                }
                // Sign bits follow non-zero values only: they are read from the bits after
                // the code word, and the code and its signs leave the reader in one step
                // (at most 19 + 2 bits, all of them available after the refill).
                const uint64_t after = br.Cache() << length;
                const uint32_t nx = x != 0;
                const uint32_t ny = y != 0;
                const uint32_t sx = static_cast<uint32_t>(after >> 63) & nx;
                const uint32_t sy = static_cast<uint32_t>((after << nx) >> 63) & ny;
                br.Skip(length + static_cast<int>(nx + ny));
                xr[i] = WithSign(pow43[x] * gain, sx);
                xr[i + 1] = WithSign(pow43[y] * gain, sy);
            }
            if (i >= bandEnd[b] && b < bands.count)
                ++b;
        }
    }
    if (br.Position() > endBit) {
        reader = br;
        return false;
    }

    const uint16_t* quad = g.count1Table ? mp3tab::kCount1B : mp3tab::kCount1A;
    const int qbits = g.count1Table ? 4 : 6;
    while (i < 576 && br.Position() < endBit) {
        br.Refill();
        uint32_t e = quad[br.Peek(qbits)];
        const int length = static_cast<int>((e >> 8) & 31);
        uint32_t q[4] = {(e >> 3) & 1, (e >> 2) & 1, (e >> 1) & 1, e & 1};
        // The signs of the non-zero values follow the code word; code and signs leave the
        // reader in one step.
        uint64_t after = br.Cache() << length;
        uint32_t sign[4];
        for (int k = 0; k < 4; ++k) {
            sign[k] = static_cast<uint32_t>(after >> 63) & q[k];
            after <<= q[k];
        }
        br.Skip(length + static_cast<int>(q[0] + q[1] + q[2] + q[3]));
        if (br.Position() > endBit)
            break; // the last quadruple ran past the granule's end: it is not part of the data
        if (i + 4 <= bandEnd[b]) {
            // The whole quadruple in one band.
            const float gain = gains[b];
            for (int k = 0; k < 4; ++k)
                xr[i + k] = WithSign(gain * static_cast<float>(q[k]), sign[k]);
            if (i + 4 == bandEnd[b] && b < bands.count)
                ++b;
        } else {
            for (int k = 0; k < 4 && i + k < 576; ++k) {
                while (b < bands.count && bandEnd[b] <= i + k)
                    ++b;
                xr[i + k] = WithSign(gains[b] * static_cast<float>(q[k]), sign[k]);
            }
        }
        i += 4;
    }
    reader = br;
    const int nz = std::min(i, 576);
    s.nonzero[ch] = nz;
    std::memset(xr + nz, 0, sizeof(float) * static_cast<size_t>(576 - nz));
    return true;
}

inline void MidSide(float* l, float* r, int start, int end)
{
    for (; start + 4 <= end; start += 4) {
        Float4 m = Load4(l + start), d = Load4(r + start);
        Store4(l + start, (m + d) * kInvSqrt2);
        Store4(r + start, (m - d) * kInvSqrt2);
    }
    for (int i = start; i < end; ++i) {
        float m = l[i], d = r[i];
        l[i] = (m + d) * kInvSqrt2;
        r[i] = (m - d) * kInvSqrt2;
    }
}

bool AnyNonzero(const float* x, int start, int end)
{
    for (int i = start; i < end; ++i) {
        if (x[i] != 0.0f)
            return true;
    }
    return false;
}

void JointStereo(Mp3Core& c, const BandList& bands)
{
    const Mp3Header& h = c.header;
    Mp3LayerIIIState& s = c.l3;
    float* l = s.xr[0];
    float* r = s.xr[1];
    const bool ms = (h.modeExtension & 2) != 0;
    const bool is = (h.modeExtension & 1) != 0;
    const int nz = std::max(s.nonzero[0], s.nonzero[1]);
    if (!is) {
        if (ms)
            MidSide(l, r, 0, nz);
        s.nonzero[0] = s.nonzero[1] = nz;
        return;
    }

    // The intensity region of the right channel starts above its last non-zero band (per
    // window for short bands; any non-zero short band keeps the long part of a mixed block).
    int lastLong = -1;
    int lastShort[3] = {-1, -1, -1};
    bool anyShort = false;
    for (int b = 0; b < bands.count; ++b) {
        const Band& band = bands.band[b];
        if (!AnyNonzero(r, band.start, band.start + band.width))
            continue;
        if (band.window < 0) {
            lastLong = band.sfb;
        } else {
            lastShort[band.window] = band.sfb;
            anyShort = true;
        }
    }
    const bool lsf = h.Lsf();
    const float* lsfPow = mp3tab::kIsLsf[s.intensityScale & 1];
    for (int b = 0; b < bands.count; ++b) {
        const Band& band = bands.band[b];
        const int start = band.start;
        const int end = start + band.width;
        bool intensity;
        int pos;
        int illegal;
        if (band.window < 0) {
            intensity = !anyShort && band.sfb > lastLong;
            int sfb = std::min<int>(band.sfb, 20);
            pos = s.scfLong[1][sfb];
            illegal = lsf ? s.isIllegalLong[sfb] : 7;
            if (band.sfb == 21 && lastLong >= 20) {
                // The top band has no position of its own; below a coded band it is not
                // steered (MPEG-2: both channels take the mid signal).
                pos = lsf ? 0 : 7;
                illegal = lsf ? -1 : 7;
            }
        } else {
            intensity = band.sfb > lastShort[band.window];
            int sfb = std::min<int>(band.sfb, 11);
            pos = s.scfShort[1][sfb][band.window];
            illegal = lsf ? s.isIllegalShort[sfb] : 7;
            if (band.sfb == 12 && lastShort[band.window] >= 11) {
                pos = lsf ? 0 : 7;
                illegal = lsf ? -1 : 7;
            }
        }
        if (intensity && (lsf ? pos != illegal : pos < 7)) {
            float kl, kr;
            if (!lsf) {
                kl = mp3tab::kIsLeft[pos];
                kr = mp3tab::kIsRight[pos];
            } else if (pos == 0) {
                kl = kr = 1.0f;
            } else if (pos & 1) {
                kl = lsfPow[std::min((pos + 1) >> 1, 15)];
                kr = 1.0f;
            } else {
                kl = 1.0f;
                kr = lsfPow[std::min(pos >> 1, 15)];
            }
            for (int i = start; i < end; ++i) {
                float x = l[i];
                l[i] = x * kl;
                r[i] = x * kr;
            }
        } else if (ms) {
            MidSide(l, r, start, end);
        }
    }
    s.nonzero[0] = s.nonzero[1] = nz;
}

// Short blocks: from bit-stream order (band, window, line) to (subband, line, window), which
// puts window w's line k of subband sb at 18 sb + 3 k + w.
void Reorder(float* xr, const BandList& bands)
{
    if (bands.shortStart >= 576)
        return;
    float tmp[576];
    const int first = bands.shortStart;
    std::memcpy(tmp + first, xr + first, sizeof(float) * static_cast<size_t>(576 - first));
    int lineOfWindow = first / 3;
    for (int b = 0; b < bands.count; ++b) {
        const Band& band = bands.band[b];
        if (band.window < 0)
            continue;
        for (int k = 0; k < band.width; ++k) {
            int f = lineOfWindow + k;
            int dst = 3 * f + band.window;
            if (dst < 576)
                xr[dst] = tmp[band.start + k];
        }
        if (band.window == 2)
            lineOfWindow += band.width;
    }
}

void AliasReduce(float* xr, int boundaries)
{
    const Float4 cs0 = Load4(mp3tab::kAliasCs), cs1 = Load4(mp3tab::kAliasCs + 4);
    const Float4 ca0 = Load4(mp3tab::kAliasCa), ca1 = Load4(mp3tab::kAliasCa + 4);
    for (int sb = 1; sb <= boundaries; ++sb) {
        // The eight lines below the boundary, nearest first, against the eight above it.
        float* lo = xr + 18 * sb - 8;
        float* hi = xr + 18 * sb;
        Float4 a0 = Reverse4(Load4(lo + 4)), a1 = Reverse4(Load4(lo));
        Float4 b0 = Load4(hi), b1 = Load4(hi + 4);
        Store4(lo + 4, Reverse4(a0 * cs0 - b0 * ca0));
        Store4(lo, Reverse4(a1 * cs1 - b1 * ca1));
        Store4(hi, b0 * cs0 + a0 * ca0);
        Store4(hi + 4, b1 * cs1 + a1 * ca1);
    }
}

// The IMDCT windows per block type for the four lanes of a group of subbands, with the
// frequency inversion folded in: odd subbands (lanes 1 and 3) negate their odd time samples.
struct LaneWindows {
    Float4 win[4][36];
    LaneWindows()
    {
        for (int type = 0; type < 4; ++type) {
            for (int i = 0; i < 36; ++i) {
                float w = mp3tab::kImdctWindow[type][i];
                float flip = (i % 18) & 1 ? -w : w;
                win[type][i] = Float4{w, flip, w, flip};
            }
        }
    }
};

const LaneWindows& GetLaneWindows()
{
    static const LaneWindows windows;
    return windows;
}

// 9-point DCT-II, X[j] = sum_k a[k] cos(j (2k+1) pi / 18), from the sums and differences of
// mirrored inputs.
inline void Dct9(const Float4 a[9], Float4 X[9])
{
    const float c1 = 0.98480775301220806f;  // cos(pi/18)
    const float c3 = 0.86602540378443865f;  // cos(3pi/18)
    const float c5 = 0.64278760968653933f;  // cos(5pi/18)
    const float c7 = 0.34202014332566873f;  // cos(7pi/18)
    const float e1 = 0.93969262078590838f;  // cos(pi/9)
    const float e2 = 0.76604444311897804f;  // cos(2pi/9)
    const float e4 = 0.17364817766693035f;  // cos(4pi/9)
    const Float4 s0 = a[0] + a[8], s1 = a[1] + a[7], s2 = a[2] + a[6], s3 = a[3] + a[5];
    const Float4 d0 = a[0] - a[8], d1 = a[1] - a[7], d2 = a[2] - a[6], d3 = a[3] - a[5];
    const Float4 a4 = a[4];
    const Float4 h1 = 0.5f * s1;
    X[0] = s0 + s1 + s2 + s3 + a4;
    X[2] = e1 * s0 + h1 - e4 * s2 - e2 * s3 - a4;
    X[4] = e2 * s0 - h1 - e1 * s2 + e4 * s3 + a4;
    X[6] = 0.5f * (s0 + s2 + s3) - s1 - a4;
    X[8] = e4 * s0 - h1 + e2 * s2 - e1 * s3 + a4;
    const Float4 t1 = c3 * d1;
    X[1] = c1 * d0 + t1 + c5 * d2 + c7 * d3;
    X[3] = c3 * (d0 - d2 - d3);
    X[5] = c5 * d0 - t1 - c7 * d2 + c1 * d3;
    X[7] = c7 * d0 - t1 + c1 * d2 - c5 * d3;
}

// 36-point IMDCT of 18 lines per lane, windowed, overlapped: 18 time samples out.
inline void Imdct36(const Float4 in[18], const Float4* win, Float4 overlap[18], Float4 out[18])
{
    Float4 a[9], b[9], A[9], B[9];
    for (int k = 0; k < 9; ++k) {
        Float4 lo = in[k] * mp3tab::kDct4Pre18[k];
        Float4 hi = in[17 - k] * mp3tab::kDct4Pre18[17 - k];
        a[k] = lo + hi;
        b[k] = (lo - hi) * mp3tab::kDct18[k];
    }
    Dct9(a, A);
    Dct9(b, B);
    // DCT-II of 18 from the halves: X[2m] = A[m], X[2m + 1] = B[m] + B[m + 1]; the DCT-IV is
    // c[j] = X[j] + X[j + 1].
    Float4 X[19];
    for (int m = 0; m < 8; ++m) {
        X[2 * m] = A[m];
        X[2 * m + 1] = B[m] + B[m + 1];
    }
    X[16] = A[8];
    X[17] = B[8];
    X[18] = Float4{};
    Float4 cc[18];
    for (int j = 0; j < 18; ++j)
        cc[j] = X[j] + X[j + 1];
    // y[0..8] = c[9..17], y[9..26] = -c[17..0], y[27..35] = -c[0..8].
    for (int i = 0; i < 9; ++i) {
        out[i] = overlap[i] + cc[i + 9] * win[i];
        out[9 + i] = overlap[9 + i] - cc[17 - i] * win[9 + i];
        overlap[i] = -cc[8 - i] * win[18 + i];
        overlap[9 + i] = -cc[i] * win[27 + i];
    }
}

// Three 12-point IMDCTs of a short block per lane (input interleaved by window), windowed and
// overlapped.
inline void Imdct12x3(const Float4 in[18], const Float4* win, Float4 overlap[18], Float4 out[18])
{
    Float4 z[36] = {};
    for (int w = 0; w < 3; ++w) {
        Float4 x[6];
        for (int k = 0; k < 6; ++k)
            x[k] = in[3 * k + w] * mp3tab::kDct4Pre6[k];
        Float4 a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = x[k] + x[5 - k];
            b[k] = (x[k] - x[5 - k]) * mp3tab::kDct6[k];
        }
        // 3-point DCT-II: [a0 + a1 + a2, c (a0 - a2), (a0 + a2) / 2 - a1], c = cos(pi/6).
        const float c = 0.86602540378443865f;
        Float4 A[3] = {a[0] + a[1] + a[2], c * (a[0] - a[2]), 0.5f * (a[0] + a[2]) - a[1]};
        Float4 B[3] = {b[0] + b[1] + b[2], c * (b[0] - b[2]), 0.5f * (b[0] + b[2]) - b[1]};
        Float4 X[7] = {A[0], B[0] + B[1], A[1], B[1] + B[2], A[2], B[2], Float4{}};
        Float4 cc[6];
        for (int j = 0; j < 6; ++j)
            cc[j] = X[j] + X[j + 1];
        Float4 y[12];
        for (int i = 0; i < 3; ++i)
            y[i] = cc[i + 3];
        for (int i = 3; i < 9; ++i)
            y[i] = -cc[8 - i];
        for (int i = 9; i < 12; ++i)
            y[i] = -cc[i - 9];
        for (int i = 0; i < 12; ++i)
            z[6 + 6 * w + i] += y[i] * win[i];
    }
    // (Window position 6 + 6 w + i has the parity of i: the lane windows' inversion holds.)
    for (int i = 0; i < 18; ++i) {
        out[i] = overlap[i] + z[i];
        overlap[i] = z[18 + i];
    }
}

// The 18 lines of subbands sb..sb+3, one subband per lane.
inline void LoadGroup(const float* xr, int sb, Float4 in[18])
{
    const float* r0 = xr + 18 * sb;
    const float* r1 = r0 + 18;
    const float* r2 = r0 + 36;
    const float* r3 = r0 + 54;
    for (int k = 0; k < 16; k += 4) {
        Float4 q0 = Load4(r0 + k), q1 = Load4(r1 + k), q2 = Load4(r2 + k), q3 = Load4(r3 + k);
        Float4 t0 = __builtin_shufflevector(q0, q1, 0, 4, 1, 5);
        Float4 t1 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
        Float4 t2 = __builtin_shufflevector(q0, q1, 2, 6, 3, 7);
        Float4 t3 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
        in[k] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
        in[k + 1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
        in[k + 2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
        in[k + 3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
    }
    in[16] = Float4{r0[16], r1[16], r2[16], r3[16]};
    in[17] = Float4{r0[17], r1[17], r2[17], r3[17]};
}

int LastNonzeroSubband(const float* xr, int from)
{
    for (int i = 575; i >= from; --i) {
        if (xr[i] != 0.0f)
            return i / 18 + 1;
    }
    return from / 18;
}

// Alias reduction, IMDCT and overlap for one channel: 18 slots of 32 subband samples.
void Hybrid(Mp3Core& c, const Mp3Granule& g, const BandList& bands, int ch)
{
    Mp3LayerIIIState& s = c.l3;
    float* xr = s.xr[ch];
    const int maxBands = 32 >> c.synth[0].shift;
    int limit;
    if (!IsShort(g)) {
        int used = (s.nonzero[ch] + 17) / 18;
        AliasReduce(xr, std::min(used, 31));
        limit = std::min(used + 1, 32);
    } else {
        Reorder(xr, bands);
        if (g.mixed)
            AliasReduce(xr, 1);
        limit = LastNonzeroSubband(xr, 0);
        if (g.mixed)
            limit = std::max(limit, 2);
    }
    limit = std::min(limit, maxBands);
    // Whole groups of four; the subbands above the limit hold zero lines (or, with a reduced
    // output, lie above it as a whole group), so their IMDCT only flushes the overlap.
    const int groupEnd = std::min((limit + 3) & ~3, maxBands);

    const LaneWindows& lw = GetLaneWindows();
    const int type = g.windowSwitching ? g.blockType : 0;
    float(*dst)[32] = s.subbands[ch];
    float(*ov)[32] = s.overlap[ch];
    for (int sb = 0; sb < groupEnd; sb += 4) {
        Float4 in[18], overlap[18], out[18];
        LoadGroup(xr, sb, in);
        for (int t = 0; t < 18; ++t)
            overlap[t] = Load4(ov[t] + sb);
        if (g.mixed && sb == 0) {
            // Subbands 0 and 1 take the normal long window, 2 and 3 the block's own.
            Float4 overlapShort[18], outShort[18];
            std::memcpy(overlapShort, overlap, sizeof(overlap));
            Imdct36(in, lw.win[0], overlap, out);
            if (type == 2)
                Imdct12x3(in, lw.win[2], overlapShort, outShort);
            else
                Imdct36(in, lw.win[type], overlapShort, outShort);
            for (int t = 0; t < 18; ++t) {
                out[t] = __builtin_shufflevector(out[t], outShort[t], 0, 1, 6, 7);
                overlap[t] = __builtin_shufflevector(overlap[t], overlapShort[t], 0, 1, 6, 7);
            }
        } else if (type == 2) {
            Imdct12x3(in, lw.win[2], overlap, out);
        } else {
            Imdct36(in, lw.win[type], overlap, out);
        }
        for (int t = 0; t < 18; ++t) {
            Store4(dst[t] + sb, out[t]);
            Store4(ov[t] + sb, overlap[t]);
        }
    }
    const int tail = std::max(groupEnd, s.overlapBands[ch]);
    for (int t = 0; t < 18; ++t) {
        for (int sb = groupEnd; sb < tail; ++sb) {
            dst[t][sb] = ov[t][sb];
            ov[t][sb] = 0.0f;
        }
        for (int sb = tail; sb < 32; ++sb)
            dst[t][sb] = 0.0f;
    }
    s.overlapBands[ch] = groupEnd;
}

} // namespace

int32_t Mp3DecodeLayerIII(Mp3Core& c)
{
    const Mp3Header& h = c.header;
    Mp3LayerIIIState& s = c.l3;
    const int nch = h.Channels();
    const bool lsf = h.Lsf();
    const int ngr = lsf ? 1 : 2;

    const int sideStart = 4 + (h.protection ? 0 : 2);
    const int sideBytes = lsf ? (nch == 1 ? 9 : 17) : (nch == 1 ? 17 : 32);
    const int mainStart = sideStart + sideBytes;
    if (mainStart > c.frameLength)
        return MP3_BITSTREAM_ERROR;

    Mp3BitReader side;
    side.Init(c.frame, static_cast<size_t>(c.frameLength), static_cast<size_t>(sideStart) * 8,
              static_cast<size_t>(mainStart) * 8);
    const bool sideOk = ReadSideInfo(c, side);

    // Append this frame's main data to the reservoir, keeping what later frames may point back to.
    if (c.reservoirFill > MP3_RESERVOIR_KEEP) {
        std::memmove(c.reservoir, c.reservoir + c.reservoirFill - MP3_RESERVOIR_KEEP, MP3_RESERVOIR_KEEP);
        c.reservoirFill = MP3_RESERVOIR_KEEP;
    }
    const int before = c.reservoirFill;
    const int mainBytes = c.frameLength - mainStart;
    std::memcpy(c.reservoir + before, c.frame + mainStart, static_cast<size_t>(mainBytes));
    c.reservoirFill = before + mainBytes;
    std::memset(c.reservoir + c.reservoirFill, 0, 8);

    if (!sideOk)
        return MP3_BITSTREAM_ERROR;
    if (s.mainDataBegin > before) {
        // The frame's main data began before what the reservoir holds (the start of a stream or
        // a jump into it): the frame cannot be decoded and gives no audio.
        std::memset(s.overlap, 0, sizeof(s.overlap));
        s.overlapBands[0] = s.overlapBands[1] = 0;
        return 0;
    }

    Mp3PrepareOutput(c, ngr * 576);
    const bool wantLeft = nch == 1 || c.channelMode != 2;
    const bool wantRight = nch == 2 && c.channelMode != 1;

    const size_t available = static_cast<size_t>(c.reservoirFill) * 8;
    size_t bit = static_cast<size_t>(before - s.mainDataBegin) * 8;
    Mp3BitReader br;
    br.Init(c.reservoir, static_cast<size_t>(c.reservoirFill), bit, available);
    BandList bands[2];
    for (int gr = 0; gr < ngr; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            Mp3Granule& g = s.gr[gr][ch];
            const size_t end = bit + static_cast<size_t>(g.part23Length);
            if (end > available)
                return MP3_BITSTREAM_ERROR;
            br.Seek(bit);
            if (lsf)
                ReadScaleFactorsLsf(c, br, g, ch);
            else
                ReadScaleFactorsMpeg1(c, br, gr, ch);
            BuildBands(h, g, bands[ch]);
            if (!DecodeLines(c, br, g, bands[ch], ch, end))
                return MP3_BITSTREAM_ERROR;
            bit = end;
        }
        if (nch == 2 && h.mode == 1 && h.modeExtension)
            JointStereo(c, bands[1]);
        if (wantLeft)
            Hybrid(c, s.gr[gr][0], bands[0], 0);
        if (wantRight)
            Hybrid(c, s.gr[gr][1], bands[1], 1);
        Mp3SynthesizeSlots(c, s.subbands[0], s.subbands[nch - 1], gr * 18, 18);
    }
    return ngr * 576;
}
