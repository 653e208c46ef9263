// Layer III: side information, bit reservoir, scale factors, Huffman decoding, requantisation,
// joint stereo, alias reduction, IMDCT with window switching and the hybrid filter bank output.

#include "effects/Mp3BitReader.h"
#include "effects/Mp3Core.h"
#include "effects/Mp3Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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

// Decodes the big-values pairs and count1 quadruples of one granule and channel.
// False when the data run past the granule's end.
bool DecodeHuffman(Mp3Core& c, Mp3BitReader& br, const Mp3Granule& g, int ch, size_t endBit)
{
    const Mp3Header& h = c.header;
    int32_t* v = c.l3.values[ch];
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

    int i = 0;
    for (int r = 0; r < 3; ++r) {
        const int end = regionEnd[r];
        if (i >= end)
            continue;
        const mp3tab::HuffTable& t = mp3tab::kHuffTable[g.tableSelect[r]];
        if (t.root == 0) {
            for (; i < end; ++i)
                v[i] = 0;
            continue;
        }
        const uint16_t* lut = mp3tab::kHuffLookup + t.start;
        const int root = t.root;
        const int linbits = t.linbits;
        for (; i < end; i += 2) {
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
            br.Skip((e >> 8) & 31);
            int x = (e >> 4) & 15;
            int y = e & 15;
            if (x == 15 && linbits)
                x += static_cast<int>(br.Get(linbits));
            if (x && br.Bit())
                x = -x;
            if (y == 15 && linbits)
                y += static_cast<int>(br.Get(linbits));
            if (y && br.Bit())
                y = -y;
            v[i] = x;
            v[i + 1] = y;
        }
    }
    if (br.Position() > endBit)
        return false;

    const uint16_t* quad = g.count1Table ? mp3tab::kCount1B : mp3tab::kCount1A;
    const int qbits = g.count1Table ? 4 : 6;
    while (i < 576 && br.Position() < endBit) {
        br.Refill();
        uint32_t e = quad[br.Peek(qbits)];
        br.Skip((e >> 8) & 31);
        int q[4] = {int(e >> 3) & 1, int(e >> 2) & 1, int(e >> 1) & 1, int(e) & 1};
        for (int k = 0; k < 4; ++k) {
            if (q[k] && br.Bit())
                q[k] = -1;
        }
        if (br.Position() > endBit)
            break; // the last quadruple ran past the granule's end: it is not part of the data
        for (int k = 0; k < 4 && i + k < 576; ++k)
            v[i + k] = q[k];
        i += 4;
    }
    c.l3.nonzero[ch] = std::min(i, 576);
    return true;
}

void Requantize(Mp3Core& c, const Mp3Granule& g, const BandList& bands, int ch)
{
    Mp3LayerIIIState& s = c.l3;
    const int32_t* v = s.values[ch];
    float* xr = s.xr[ch];
    const float* pow43 = GetPowers().pow43;
    const int nz = s.nonzero[ch];
    const int mult = g.scalefacScale ? 4 : 2;
    const int base = g.globalGain - 210;
    for (int b = 0; b < bands.count; ++b) {
        const Band& band = bands.band[b];
        int start = band.start;
        if (start >= nz)
            break;
        int end = std::min(start + band.width, nz);
        int q;
        if (band.window < 0) {
            int sf = s.scfLong[ch][band.sfb] + (g.preflag ? mp3tab::kPretab[band.sfb] : 0);
            q = base - mult * sf;
        } else {
            q = base - 8 * g.subblockGain[band.window] - mult * s.scfShort[ch][band.sfb][band.window];
        }
        const float gain = GainOf(q);
        for (int i = start; i < end; ++i) {
            int x = v[i];
            float m = pow43[x < 0 ? -x : x] * gain;
            xr[i] = x < 0 ? -m : m;
        }
    }
    std::memset(xr + nz, 0, sizeof(float) * static_cast<size_t>(576 - nz));
}

inline void MidSide(float* l, float* r, int start, int end)
{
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
    for (int sb = 1; sb <= boundaries; ++sb) {
        float* lo = xr + 18 * sb - 1;
        float* hi = xr + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            float a = lo[-i];
            float b = hi[i];
            lo[-i] = a * mp3tab::kAliasCs[i] - b * mp3tab::kAliasCa[i];
            hi[i] = b * mp3tab::kAliasCs[i] + a * mp3tab::kAliasCa[i];
        }
    }
}

inline void Dct9(const float* in, float* out)
{
    for (int j = 0; j < 9; ++j) {
        const float* row = mp3tab::kDct9[j];
        float sum = 0.0f;
        for (int k = 0; k < 9; ++k)
            sum += in[k] * row[k];
        out[j] = sum;
    }
}

// 36-point IMDCT of 18 lines, windowed, overlapped: 18 time samples out.
void Imdct36(const float* in, const float* win, float* overlap, float* out)
{
    float x[18];
    for (int k = 0; k < 18; ++k)
        x[k] = in[k] * mp3tab::kDct4Pre18[k];
    // DCT-II of 18 by halving into two DCT-II of 9.
    float a[9], b[9], A[9], B[9];
    for (int k = 0; k < 9; ++k) {
        a[k] = x[k] + x[17 - k];
        b[k] = (x[k] - x[17 - k]) * mp3tab::kDct18[k];
    }
    Dct9(a, A);
    Dct9(b, B);
    float X[19];
    for (int m = 0; m < 9; ++m) {
        X[2 * m] = A[m];
        X[2 * m + 1] = B[m] + (m < 8 ? B[m + 1] : 0.0f);
    }
    X[18] = 0.0f;
    // DCT-IV from the DCT-II: c[j] = X[j] + X[j + 1].
    float cc[18];
    for (int j = 0; j < 18; ++j)
        cc[j] = X[j] + X[j + 1];
    float y[36];
    for (int i = 0; i < 9; ++i)
        y[i] = cc[i + 9];
    for (int i = 9; i < 27; ++i)
        y[i] = -cc[26 - i];
    for (int i = 27; i < 36; ++i)
        y[i] = -cc[i - 27];
    for (int i = 0; i < 18; ++i) {
        out[i] = overlap[i] + y[i] * win[i];
        overlap[i] = y[18 + i] * win[18 + i];
    }
}

// Three 12-point IMDCTs of a short block (input interleaved by window), windowed and overlapped.
void Imdct12x3(const float* in, float* overlap, float* out)
{
    const float* win = mp3tab::kImdctWindow[2];
    float z[36] = {};
    for (int w = 0; w < 3; ++w) {
        float x[6];
        for (int k = 0; k < 6; ++k)
            x[k] = in[3 * k + w] * mp3tab::kDct4Pre6[k];
        float a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = x[k] + x[5 - k];
            b[k] = (x[k] - x[5 - k]) * mp3tab::kDct6[k];
        }
        float A[3], B[3];
        for (int j = 0; j < 3; ++j) {
            A[j] = a[0] * mp3tab::kDct3[j][0] + a[1] * mp3tab::kDct3[j][1] + a[2] * mp3tab::kDct3[j][2];
            B[j] = b[0] * mp3tab::kDct3[j][0] + b[1] * mp3tab::kDct3[j][1] + b[2] * mp3tab::kDct3[j][2];
        }
        float X[7] = {A[0], B[0] + B[1], A[1], B[1] + B[2], A[2], B[2], 0.0f};
        float cc[6];
        for (int j = 0; j < 6; ++j)
            cc[j] = X[j] + X[j + 1];
        float y[12];
        for (int i = 0; i < 3; ++i)
            y[i] = cc[i + 3];
        for (int i = 3; i < 9; ++i)
            y[i] = -cc[8 - i];
        for (int i = 9; i < 12; ++i)
            y[i] = -cc[i - 9];
        for (int i = 0; i < 12; ++i)
            z[6 + 6 * w + i] += y[i] * win[i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i] = overlap[i] + z[i];
        overlap[i] = z[18 + i];
    }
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

    float out[18];
    float (*dst)[32] = s.subbands[ch];
    for (int sb = 0; sb < limit; ++sb) {
        int type = g.windowSwitching ? g.blockType : 0;
        if (g.mixed && sb < 2)
            type = 0;
        if (type == 2)
            Imdct12x3(xr + 18 * sb, s.overlap[ch][sb], out);
        else
            Imdct36(xr + 18 * sb, mp3tab::kImdctWindow[type], s.overlap[ch][sb], out);
        if (sb & 1) {
            for (int t = 1; t < 18; t += 2)
                out[t] = -out[t];
        }
        for (int t = 0; t < 18; ++t)
            dst[t][sb] = out[t];
    }
    const int tail = std::max(limit, s.overlapBands[ch]);
    for (int sb = limit; sb < tail; ++sb) {
        float* ov = s.overlap[ch][sb];
        for (int t = 0; t < 18; ++t)
            dst[t][sb] = (sb & 1) && (t & 1) ? -ov[t] : ov[t];
        std::memset(ov, 0, sizeof(float) * 18);
    }
    for (int sb = tail; sb < 32; ++sb) {
        for (int t = 0; t < 18; ++t)
            dst[t][sb] = 0.0f;
    }
    s.overlapBands[ch] = limit;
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
            if (!DecodeHuffman(c, br, g, ch, end))
                return MP3_BITSTREAM_ERROR;
            BuildBands(h, g, bands[ch]);
            Requantize(c, g, bands[ch], ch);
            bit = end;
        }
        if (nch == 2 && h.mode == 1 && h.modeExtension)
            JointStereo(c, bands[1]);
        if (wantLeft)
            Hybrid(c, s.gr[gr][0], bands[0], 0);
        if (wantRight)
            Hybrid(c, s.gr[gr][1], bands[1], 1);
        for (int t = 0; t < 18; ++t)
            Mp3SynthesizeSlot(c, s.subbands[0][t], s.subbands[nch - 1][t], gr * 18 + t);
    }
    return ngr * 576;
}
