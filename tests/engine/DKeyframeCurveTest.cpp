// Keyframe curves: every key shape, every behaviour before and after the keys, reading tracks
// from bytes, and the key window test of animation ranges.

#include "engine/DByteReader.h"
#include "engine/DKeyframeCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

using Key = DKeyframeCurve::Key;

Key K(float time, float value, int shape = DKeyframeCurve::Linear)
{
    Key k;
    k.time = time;
    k.value = value;
    k.shape = shape;
    return k;
}

struct Curve {
    DKeyframeCurve c;
    Curve(std::initializer_list<Key> keys, int pre, int post)
    {
        std::vector<Key> v(keys);
        c.SetKeys(v.data(), int(v.size()), pre, post);
    }
    float operator()(float t) const { return c.Evaluate(t); }
};

double Bezier(double y0, double y1, double y2, double y3, double t)
{
    const double s = 1 - t;
    return s * s * s * y0 + 3 * s * s * t * y1 + 3 * s * t * t * y2 + t * t * t * y3;
}

} // namespace

TEST(KeyframeCurve, LinearKeysInsideAndAtTheKeys)
{
    Curve c({K(0, 0), K(1, 10)}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    EXPECT_FLOAT_EQ(c(0.5f), 5.0f);
    EXPECT_FLOAT_EQ(c(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(c(1.0f), 10.0f);
    EXPECT_FLOAT_EQ(c(0.25f), 2.5f);
}

TEST(KeyframeCurve, NoKeysGiveZeroAndOneKeyItsValueEverywhere)
{
    DKeyframeCurve none;
    none.constant = 7.0f;
    EXPECT_EQ(none.Evaluate(3.0f), 0.0f); // callers take the constant themselves
    Curve one({K(2, 4)}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    for (float t : {-5.0f, 2.0f, 9.0f})
        EXPECT_EQ(one(t), 4.0f);
}

TEST(KeyframeCurve, BehavioursOutsideTheKeys)
{
    // Keys (0, 0) and (1, 10), both linear, the same behaviour before and after.
    struct Case {
        int behaviour;
        float time;
        float want;
    };
    const Case cases[] = {
        {DKeyframeCurve::Reset, 5.0f, 0.0f},          {DKeyframeCurve::Reset, -1.0f, 0.0f},
        {DKeyframeCurve::Constant, 5.0f, 10.0f},      {DKeyframeCurve::Constant, -3.0f, 0.0f},
        {DKeyframeCurve::Repeat, 1.25f, 2.5f},        {DKeyframeCurve::Repeat, -0.25f, 7.5f},
        {DKeyframeCurve::Repeat, 3.5f, 5.0f},         {DKeyframeCurve::Oscillate, 1.25f, 7.5f},
        {DKeyframeCurve::Oscillate, 2.25f, 2.5f},     {DKeyframeCurve::Oscillate, -0.25f, 2.5f},
        {DKeyframeCurve::OffsetRepeat, 1.5f, 15.0f},  {DKeyframeCurve::OffsetRepeat, -0.5f, -5.0f},
        {DKeyframeCurve::OffsetRepeat, 2.25f, 22.5f}, {DKeyframeCurve::Extrapolate, 2.0f, 20.0f},
        {DKeyframeCurve::Extrapolate, -1.0f, -10.0f},
    };
    for (const Case& k : cases) {
        Curve c({K(0, 0), K(1, 10)}, k.behaviour, k.behaviour);
        EXPECT_NEAR(c(k.time), k.want, 1e-4) << "behaviour " << k.behaviour << " at " << k.time;
    }
    // An unknown behaviour leaves the time as it is: the end interval goes on.
    Curve other({K(0, 0), K(1, 10)}, 9, 9);
    EXPECT_NEAR(other(2.0f), 20.0f, 1e-4);
}

TEST(KeyframeCurve, RepetitionsOfKeysThatDoNotStartAtZero)
{
    // Keys from time 1 to 3: repeating starts again at the first key, oscillating turns back
    // at the last one, so the curve stays continuous at the ends.
    Curve repeat({K(1, 0), K(3, 10)}, DKeyframeCurve::Repeat, DKeyframeCurve::Repeat);
    EXPECT_NEAR(repeat(3.5f), 2.5f, 1e-4);
    EXPECT_NEAR(repeat(0.5f), 7.5f, 1e-4);
    Curve osc({K(1, 0), K(3, 10)}, DKeyframeCurve::Oscillate, DKeyframeCurve::Oscillate);
    EXPECT_NEAR(osc(3.5f), 7.5f, 1e-4);
    EXPECT_NEAR(osc(3.01f), 9.95f, 1e-3);
    EXPECT_NEAR(osc(0.5f), 2.5f, 1e-4);
    Curve offset({K(1, 0), K(3, 10)}, DKeyframeCurve::OffsetRepeat, DKeyframeCurve::OffsetRepeat);
    EXPECT_NEAR(offset(3.5f), 12.5f, 1e-4);
    EXPECT_NEAR(offset(0.0f), -5.0f, 1e-4);
}

TEST(KeyframeCurve, LinearBehaviourFollowsTheEndKeysShape)
{
    // Hermite first key: slope = its outgoing tangent over the first interval's length.
    Key h0 = K(0, 0, DKeyframeCurve::Hermite);
    h0.p[1] = 2.0f;
    Key h1 = K(2, 1, DKeyframeCurve::Hermite);
    h1.p[0] = 4.0f;
    Curve hermite({h0, h1}, DKeyframeCurve::Extrapolate, DKeyframeCurve::Extrapolate);
    EXPECT_NEAR(hermite(-1.0f), -1.0f, 1e-5);
    EXPECT_NEAR(hermite(3.0f), 3.0f, 1e-5); // 1 + 4 / 2 x 1

    // Stepped end keys hold their values.
    Curve stepped({K(0, 3, DKeyframeCurve::Stepped), K(1, 5, DKeyframeCurve::Stepped)}, DKeyframeCurve::Extrapolate,
                  DKeyframeCurve::Extrapolate);
    EXPECT_EQ(stepped(-2.0f), 3.0f);
    EXPECT_EQ(stepped(4.0f), 5.0f);

    // Two-dimensional Bezier end keys: the slope between the key's two handle ends; handles
    // of equal time give a flat line instead of a division by zero.
    Key b0 = K(0, 1, DKeyframeCurve::Bezier2D);
    b0.p[0] = -1.0f, b0.p[1] = -2.0f, b0.p[2] = 1.0f, b0.p[3] = 2.0f; // slope 2
    Key b1 = K(1, 2, DKeyframeCurve::Bezier2D);
    b1.p[0] = -0.5f, b1.p[1] = 0.0f, b1.p[2] = -0.5f, b1.p[3] = 3.0f; // equal handle times
    Curve bez({b0, b1}, DKeyframeCurve::Extrapolate, DKeyframeCurve::Extrapolate);
    EXPECT_NEAR(bez(-1.0f), -1.0f, 1e-5);
    EXPECT_EQ(bez(5.0f), 2.0f);
}

TEST(KeyframeCurve, SteppedKeyHoldsThePreviousValueAcrossItsInterval)
{
    Curve c({K(0, 0), K(1, 10, DKeyframeCurve::Stepped), K(2, 20, DKeyframeCurve::Stepped)}, DKeyframeCurve::Reset,
            DKeyframeCurve::Reset);
    EXPECT_EQ(c(0.5f), 0.0f);
    EXPECT_EQ(c(0.999f), 0.0f);
    EXPECT_EQ(c(1.0f), 10.0f);
    EXPECT_EQ(c(1.5f), 10.0f);
    EXPECT_EQ(c(2.0f), 20.0f);
    // A key of no known shape contributes only the repetition offset.
    Curve odd({K(0, 1), K(1, 3, 9)}, DKeyframeCurve::OffsetRepeat, DKeyframeCurve::OffsetRepeat);
    EXPECT_EQ(odd(0.5f), 0.0f);
    EXPECT_EQ(odd(1.5f), 2.0f);
}

TEST(KeyframeCurve, TcbWithoutTensionContinuityBiasIsCatmullRom)
{
    const float times[] = {0, 1, 2, 3, 4}, values[] = {0, 1, 4, 2, 5};
    std::vector<Key> keys;
    for (int i = 0; i < 5; ++i)
        keys.push_back(K(times[i], values[i], DKeyframeCurve::TCB));
    DKeyframeCurve c;
    c.SetKeys(keys.data(), 5, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    for (int seg = 1; seg <= 2; ++seg) {
        const double p0 = values[seg - 1], p1 = values[seg], p2 = values[seg + 1], p3 = values[seg + 2];
        for (double t : {0.1, 0.25, 0.5, 0.8}) {
            const double want =
                0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                       (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
            EXPECT_NEAR(c.Evaluate(float(seg + t)), want, 1e-4) << "interval " << seg << " at " << t;
        }
    }
    // The end intervals use half the two weights on their one difference: at the first key
    // the tangent is the chord.
    EXPECT_NEAR(c.Evaluate(0.5f), 0.5f * 0 + 0.5f * 1 + 0.125f * 1 - 0.125f * 2, 1e-5);
}

TEST(KeyframeCurve, TcbParametersShapeTheTangents)
{
    // Full tension flattens the tangents: the interval becomes smoothstep.
    Key a = K(0, 0, DKeyframeCurve::TCB), b = K(1, 1, DKeyframeCurve::TCB), c = K(2, 3, DKeyframeCurve::TCB);
    a.tension = b.tension = c.tension = 1.0f;
    Curve tense({a, b, c}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    EXPECT_NEAR(tense(0.25f), 0.15625f, 1e-5);
    // Bias +1 takes the outgoing tangent of the middle key from the interval before it alone
    // (a = 2 x 1, b = 0): tangent 2 x (1 - 0) x (2 - 1) / (2 - 0) = 1.
    b = K(1, 1, DKeyframeCurve::TCB);
    b.bias = 1.0f;
    Key c2 = K(2, 3, DKeyframeCurve::TCB);
    Curve biased({K(0, 0, DKeyframeCurve::TCB), b, c2}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    // Interval 1..2 at t = 0.5: h1 1 + h2 3 + h3 out + h4 in; in at the last key = (a + b) d / 2 = 2.
    EXPECT_NEAR(biased(1.5f), 0.5f * 1 + 0.5f * 3 + 0.125f * 1 - 0.125f * 2, 1e-5);
}

TEST(KeyframeCurve, HermiteAndBezierUseTheirTangentsScaledToTheNeighbours)
{
    for (int shape : {DKeyframeCurve::Hermite, DKeyframeCurve::Bezier}) {
        Key k0 = K(0, 0, shape), k1 = K(1, 1, shape);
        k0.p[1] = 3.0f;  // outgoing
        k1.p[0] = -1.0f; // incoming
        Curve c({k0, k1}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
        // t = 0.5: h1 0.5, h2 0.5, h3 0.125, h4 -0.125.
        EXPECT_NEAR(c(0.5f), 0.5f + 0.125f * 3 - 0.125f * -1, 1e-5) << shape;
        // With a key after k1 the incoming tangent is scaled by (1 - 0) / (3 - 0).
        Curve scaled({k0, k1, K(3, 0, shape)}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
        EXPECT_NEAR(scaled(0.5f), 0.5f + 0.125f * 3 - 0.125f * (-1.0f / 3.0f), 1e-5) << shape;
    }
}

TEST(KeyframeCurve, TwoDimensionalBezierFollowsItsTimeCurve)
{
    Key k0 = K(0, 0, DKeyframeCurve::Bezier2D), k1 = K(2, 4, DKeyframeCurve::Bezier2D);
    k0.p[2] = 1.2f, k0.p[3] = 0.0f;  // outgoing handle: late and flat
    k1.p[0] = -0.1f, k1.p[1] = -3.0f; // incoming handle: steep
    Curve c({k0, k1}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    const double x[4] = {0, 1.2, 1.9, 2}, y[4] = {0, 0, 1, 4};
    for (double time : {0.1, 0.5, 1.0, 1.5, 1.95}) {
        // The parameter whose time is within 0.0001 of the time, by a fine search.
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; ++i)
            (Bezier(x[0], x[1], x[2], x[3], (lo + hi) / 2) > time ? hi : lo) = (lo + hi) / 2;
        const double want = Bezier(y[0], y[1], y[2], y[3], lo);
        // The value may differ by the slope times the time tolerance.
        const double h = 1e-4;
        const double slope = (Bezier(y[0], y[1], y[2], y[3], lo + h) - want) /
                             (Bezier(x[0], x[1], x[2], x[3], lo + h) - Bezier(x[0], x[1], x[2], x[3], lo));
        EXPECT_NEAR(c(float(time)), want, 1.5e-4 * std::fabs(slope) + 1e-5) << time;
    }
    // A key before it of another shape puts its outgoing handle at a third of the interval.
    Key lin = K(0, 0, DKeyframeCurve::Linear);
    Curve mixed({lin, k1}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    const double mx[4] = {0, 2.0 / 3.0, 1.9, 2}, my[4] = {0, 0, 1, 4};
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i)
        (Bezier(mx[0], mx[1], mx[2], mx[3], (lo + hi) / 2) > 1.0 ? hi : lo) = (lo + hi) / 2;
    EXPECT_NEAR(mixed(1.0f), Bezier(my[0], my[1], my[2], my[3], lo), 2e-3);
}

TEST(KeyframeCurve, FoldedBezierHandlesAndHugeTimesStillEnd)
{
    Key k0 = K(0, 0, DKeyframeCurve::Bezier2D), k1 = K(1, 1, DKeyframeCurve::Bezier2D);
    k0.p[2] = 5.0f;  // the time curve runs far past the interval and back
    k1.p[0] = -5.0f;
    Curve folded({k0, k1}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    EXPECT_TRUE(std::isfinite(folded(0.5f)));
    Curve far({K(1e6f, 0, DKeyframeCurve::Bezier2D), K(1e6f + 1, 1, DKeyframeCurve::Bezier2D)},
              DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    EXPECT_TRUE(std::isfinite(far(1e6f + 0.3f)));
}

TEST(KeyframeCurve, KeyWindowOfAnimationRanges)
{
    Curve c({K(1.0f, 0), K(5.0f, 1)}, DKeyframeCurve::Reset, DKeyframeCurve::Reset);
    EXPECT_TRUE(c.c.HasKeyIn(1.0f, 2.0f));
    EXPECT_TRUE(c.c.HasKeyIn(1.005f, 2.0f)); // widened by 0.01 on each side
    EXPECT_FALSE(c.c.HasKeyIn(1.02f, 4.98f));
    EXPECT_TRUE(c.c.HasKeyIn(2.0f, 4.995f));
    EXPECT_FALSE(DKeyframeCurve().HasKeyIn(-100.0f, 100.0f));
}

namespace {

std::vector<uint8_t> TrackBytes(uint8_t channel, float constant, uint16_t keyCount, uint8_t pre, uint8_t post,
                                const std::vector<Key>& keys)
{
    std::vector<uint8_t> b;
    auto f32 = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(u >> (8 * i)));
    };
    b.push_back(channel);
    f32(constant);
    b.push_back(uint8_t(keyCount));
    b.push_back(uint8_t(keyCount >> 8));
    b.push_back(pre);
    b.push_back(post);
    for (const Key& k : keys) {
        f32(k.value);
        f32(k.time);
        b.push_back(uint8_t(k.shape));
        for (float p : {k.tension, k.continuity, k.bias, k.p[0], k.p[1], k.p[2], k.p[3]})
            f32(p);
    }
    return b;
}

} // namespace

TEST(KeyframeCurveLoad, KeysAndBehavioursFromTheTrackRecord)
{
    Key a = K(0, 1, DKeyframeCurve::TCB), b = K(2, 5, DKeyframeCurve::Bezier2D);
    a.tension = 0.5f, a.continuity = -0.25f, a.bias = 0.125f;
    b.p[0] = -0.5f, b.p[1] = 1.5f, b.p[2] = 0.25f, b.p[3] = -2.0f;
    const auto bytes = TrackBytes(4, 9.0f, 2, DKeyframeCurve::Repeat, DKeyframeCurve::Extrapolate, {a, b});
    ASSERT_EQ(bytes.size(), size_t(DKeyframeCurve::TrackHeaderSize + 2 * DKeyframeCurve::KeyRecordSize));
    DByteReader in(bytes.data(), bytes.size());
    DKeyframeCurve::TrackHeader h;
    ASSERT_TRUE(h.Read(in));
    EXPECT_EQ(h.channel, 4);
    DKeyframeCurve c;
    ASSERT_TRUE(c.Load(in, h));
    EXPECT_EQ(in.Left(), 0u);
    ASSERT_EQ(c.keyCount, 2);
    EXPECT_EQ(c.pre, DKeyframeCurve::Repeat);
    EXPECT_EQ(c.post, DKeyframeCurve::Extrapolate);
    EXPECT_EQ(c.constant, 9.0f);
    EXPECT_EQ(c.keys[0].shape, DKeyframeCurve::TCB);
    EXPECT_EQ(c.keys[0].tension, 0.5f);
    EXPECT_EQ(c.keys[0].continuity, -0.25f);
    EXPECT_EQ(c.keys[0].bias, 0.125f);
    EXPECT_EQ(c.keys[1].time, 2.0f);
    EXPECT_EQ(c.keys[1].value, 5.0f);
    EXPECT_EQ(c.keys[1].p[0], -0.5f);
    EXPECT_EQ(c.keys[1].p[3], -2.0f);
}

TEST(KeyframeCurveLoad, TrackWithoutKeysKeepsOnlyItsConstant)
{
    const auto bytes = TrackBytes(6, 1.5f, 0, 3, 4, {});
    DByteReader in(bytes.data(), bytes.size());
    DKeyframeCurve::TrackHeader h;
    ASSERT_TRUE(h.Read(in));
    DKeyframeCurve c;
    ASSERT_TRUE(c.Load(in, h));
    EXPECT_EQ(c.constant, 1.5f);
    EXPECT_EQ(c.keyCount, 0);
    EXPECT_EQ(c.pre, 0);
    EXPECT_EQ(c.post, 0);
}

TEST(KeyframeCurveLoad, TruncatedKeysFailAndLeaveTheCurveAsItWas)
{
    const auto whole = TrackBytes(0, 0.0f, 3, 1, 1, {K(0, 0), K(1, 1), K(2, 2)});
    for (size_t cut : {size_t(9), size_t(9 + 37), whole.size() - 1}) {
        DByteReader in(whole.data(), cut);
        DKeyframeCurve::TrackHeader h;
        ASSERT_TRUE(h.Read(in));
        DKeyframeCurve c;
        EXPECT_FALSE(c.Load(in, h)) << cut;
        EXPECT_EQ(c.keyCount, 0);
        EXPECT_EQ(c.keys, nullptr);
    }
    // A header cut short.
    DByteReader shortHeader(whole.data(), 5);
    DKeyframeCurve::TrackHeader h;
    EXPECT_FALSE(h.Read(shortHeader));
}

TEST(KeyframeCurve, TimesFarOutsideTinyKeySpansStayNumbers)
{
    for (int behaviour : {DKeyframeCurve::Repeat, DKeyframeCurve::Oscillate, DKeyframeCurve::OffsetRepeat}) {
        Curve c({K(0, 0), K(1e-30f, 1)}, behaviour, behaviour);
        for (float t : {1e30f, -1e30f, 3.0f})
            EXPECT_FALSE(std::isnan(c(t))) << behaviour << " at " << t;
    }
}
