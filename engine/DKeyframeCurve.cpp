#include "engine/DKeyframeCurve.h"

#include "engine/DByteReader.h"

#include <cmath>

namespace {

// Wraps v into [lo, hi) and counts the periods moved: count is how many times the span was
// added (negative: taken away) to get from the result back to v.
float Range(float v, float lo, float hi, int* count)
{
    const float r = hi - lo;
    if (r == 0.0f) {
        if (count)
            *count = 0;
        return lo;
    }
    const float w = v - r * std::floor((v - lo) / r);
    if (count) {
        // Times so far out that the count does not fit (or is no number) count as none.
        const double periods = double(w - v) / double(r) + (w > v ? 0.5 : -0.5);
        *count = std::fabs(periods) < 1e9 ? -int(periods) : 0;
    }
    return w;
}

void HermiteBasis(float t, float* h1, float* h2, float* h3, float* h4)
{
    const float t2 = t * t, t3 = t2 * t;
    *h2 = 3.0f * t2 - 2.0f * t3;
    *h1 = 1.0f - *h2;
    *h4 = t3 - t2;
    *h3 = t - 2.0f * t2 + t3;
}

float BezierValue(float y0, float y1, float y2, float y3, float t)
{
    const float c = 3.0f * (y1 - y0);
    const float b = 3.0f * (y2 - y1) - c;
    const float a = y3 - y0 - c - b;
    return ((a * t + b) * t + c) * t + y0;
}

// The parameter at which the time curve of a two-dimensional Bezier interval reaches a time,
// by bisection to within 0.0001. Handles that fold the time curve back, or times that float
// precision cannot reach, stop after a fixed number of halvings with the last middle.
float BezierTime(float x0, float x1, float x2, float x3, float time)
{
    constexpr int kMaxSteps = 64;
    float lo = 0.0f, hi = 1.0f, t = 0.5f;
    for (int step = 0; step < kMaxSteps; ++step) {
        t = lo + (hi - lo) * 0.5f;
        const float x = BezierValue(x0, x1, x2, x3, t);
        if (!(std::fabs(time - x) > 0.0001f))
            break;
        if (x > time)
            hi = t;
        else
            lo = t;
    }
    return t;
}

// a / b, or 0 for a zero divisor.
float Ratio(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

} // namespace

bool DKeyframeCurve::TrackHeader::Read(DByteReader& in)
{
    return in.U8(channel) && in.F32(constant) && in.U16(keyCount) && in.U8(pre) && in.U8(post);
}

DKeyframeCurve::~DKeyframeCurve() { delete[] keys; }

bool DKeyframeCurve::Load(DByteReader& in, const TrackHeader& header)
{
    if (header.keyCount == 0) {
        constant = header.constant;
        return true;
    }
    if (!in.Holds(header.keyCount, KeyRecordSize))
        return false;
    Key* read = new Key[header.keyCount];
    for (int i = 0; i < header.keyCount; ++i) {
        Key& k = read[i];
        uint8_t shape = 0;
        float params[7];
        if (!in.F32(k.value) || !in.F32(k.time) || !in.U8(shape) || !in.Floats(params, 7)) {
            delete[] read;
            return false;
        }
        k.shape = shape;
        k.tension = params[0];
        k.continuity = params[1];
        k.bias = params[2];
        for (int p = 0; p < 4; ++p)
            k.p[p] = params[3 + p];
    }
    delete[] keys;
    keys = read;
    keyCount = header.keyCount;
    constant = header.constant;
    pre = header.pre;
    post = header.post;
    return true;
}

void DKeyframeCurve::SetKeys(const Key* source, int count, int preBehaviour, int postBehaviour)
{
    delete[] keys;
    keys = nullptr;
    keyCount = 0;
    if (source && count > 0) {
        keys = new Key[size_t(count)];
        for (int i = 0; i < count; ++i)
            keys[i] = source[i];
        keyCount = count;
    }
    pre = preBehaviour;
    post = postBehaviour;
}

bool DKeyframeCurve::HasKeyIn(float t0, float t1) const
{
    for (int i = 0; i < keyCount; ++i)
        if (keys[i].time > t0 - 0.01f && keys[i].time < t1 + 0.01f)
            return true;
    return false;
}

// The tangent leaving key k0 toward k1.
float DKeyframeCurve::Outgoing(int i0, int i1) const
{
    const Key& k0 = keys[i0];
    const Key& k1 = keys[i1];
    const bool hasPrev = i0 > 0;
    switch (k0.shape) {
    case TCB: {
        const float a = (1.0f - k0.tension) * (1.0f + k0.continuity) * (1.0f + k0.bias);
        const float b = (1.0f - k0.tension) * (1.0f - k0.continuity) * (1.0f - k0.bias);
        const float d = k1.value - k0.value;
        if (!hasPrev)
            return (a + b) * d / 2.0f;
        const Key& prev = keys[i0 - 1];
        return (a * (k0.value - prev.value) + b * d) * Ratio(k1.time - k0.time, k1.time - prev.time);
    }
    case Hermite:
    case Bezier:
        if (!hasPrev)
            return k0.p[1];
        return k0.p[1] * Ratio(k1.time - k0.time, k1.time - keys[i0 - 1].time);
    default:
        return 0.0f;
    }
}

// The tangent arriving at key k1 from k0.
float DKeyframeCurve::Incoming(int i0, int i1) const
{
    const Key& k0 = keys[i0];
    const Key& k1 = keys[i1];
    const bool hasNext = i1 + 1 < keyCount;
    switch (k1.shape) {
    case TCB: {
        const float a = (1.0f - k1.tension) * (1.0f + k1.continuity) * (1.0f - k1.bias);
        const float b = (1.0f - k1.tension) * (1.0f - k1.continuity) * (1.0f + k1.bias);
        const float d = k1.value - k0.value;
        if (!hasNext)
            return (a + b) * d / 2.0f;
        const Key& next = keys[i1 + 1];
        return (a * (next.value - k1.value) + b * d) * Ratio(k1.time - k0.time, next.time - k0.time);
    }
    case Hermite:
    case Bezier:
        if (!hasNext)
            return k1.p[0];
        return k1.p[0] * Ratio(k1.time - k0.time, keys[i1 + 1].time - k0.time);
    case Linear:
        return Ratio(k1.value - k0.value, k1.time - k0.time);
    default:
        return 0.0f;
    }
}

float DKeyframeCurve::Bezier2DValue(int i0, int i1, float time) const
{
    const Key& k0 = keys[i0];
    const Key& k1 = keys[i1];
    const bool handle = k0.shape == Bezier2D;
    const float x0 = k0.time;
    const float x1 = handle ? k0.time + k0.p[2] : k0.time + (k1.time - k0.time) / 3.0f;
    const float x2 = k1.time + k1.p[0];
    const float x3 = k1.time;
    const float t = BezierTime(x0, x1, x2, x3, time);
    const float y0 = k0.value;
    const float y1 = handle ? k0.value + k0.p[3] : k0.value + Outgoing(i0, i1) / 3.0f;
    const float y2 = k1.value + k1.p[1];
    const float y3 = k1.value;
    return BezierValue(y0, y1, y2, y3, t);
}

// The linear behaviour outside the keys, by the shape of the end key on that side: the end
// interval's slope carried on from the end key.
float DKeyframeCurve::ExtrapolateEnd(float time, bool before) const
{
    const int end = before ? 0 : keyCount - 1;
    const int near = before ? 1 : keyCount - 2;
    const Key& e = keys[end];
    const Key& n = keys[near];
    const float dt = time - e.time;
    switch (e.shape) {
    case TCB:
    case Hermite:
    case Bezier: {
        const float tangent = before ? Outgoing(end, near) : Incoming(near, end);
        return e.value + Ratio(tangent, before ? n.time - e.time : e.time - n.time) * dt;
    }
    case Linear:
        return e.value + Ratio(e.value - n.value, e.time - n.time) * dt;
    case Bezier2D:
        // The line through the key's two handle ends.
        return e.value + Ratio(e.p[1] - e.p[3], e.p[0] - e.p[2]) * dt;
    default:
        return e.value;
    }
}

float DKeyframeCurve::Evaluate(float time) const
{
    if (keyCount <= 0)
        return 0.0f;
    if (keyCount == 1)
        return keys[0].value;

    const Key& first = keys[0];
    const Key& last = keys[keyCount - 1];
    float offset = 0.0f;
    int count = 0;

    // Outside the keys: a value of its own, or a time moved back inside them.
    const bool before = time < first.time;
    const bool after = !before && time > last.time;
    if (before || after) {
        const int32_t behaviour = before ? pre : post;
        switch (behaviour) {
        case Reset:
            return 0.0f;
        case Constant:
            return before ? first.value : last.value;
        case Repeat:
            time = Range(time, first.time, last.time, nullptr);
            break;
        case Oscillate:
            time = Range(time, first.time, last.time, &count);
            if (count % 2 != 0)
                time = first.time + last.time - time;
            break;
        case OffsetRepeat:
            time = Range(time, first.time, last.time, &count);
            offset = float(count) * (last.value - first.value);
            break;
        case Extrapolate:
            return ExtrapolateEnd(time, before);
        default:
            break;
        }
    }

    // The interval holding the time.
    int i0 = 0;
    while (i0 + 1 < keyCount - 1 && time > keys[i0 + 1].time)
        ++i0;
    const int i1 = i0 + 1;
    const Key& k0 = keys[i0];
    const Key& k1 = keys[i1];
    if (time == k0.time)
        return k0.value + offset;
    if (time == k1.time)
        return k1.value + offset;

    const float t = (time - k0.time) / (k1.time - k0.time);
    switch (k1.shape) {
    case TCB:
    case Hermite:
    case Bezier: {
        float h1, h2, h3, h4;
        HermiteBasis(t, &h1, &h2, &h3, &h4);
        return h1 * k0.value + h2 * k1.value + h3 * Outgoing(i0, i1) + h4 * Incoming(i0, i1) + offset;
    }
    case Bezier2D:
        return Bezier2DValue(i0, i1, time) + offset;
    case Linear:
        return k0.value + t * (k1.value - k0.value) + offset;
    case Stepped:
        return k0.value + offset;
    default:
        return offset;
    }
}
