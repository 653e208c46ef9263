// The keyframe curve: key order and range, the value at a time, and the curve played over
// time forward, backward and wrapped.

#include "engine/DAnimCurve.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

std::vector<float> KeyTimes(const DAnimCurve& c)
{
    std::vector<float> out;
    for (const DAnimCurve::Key* k = c.first; k; k = k->next) {
        EXPECT_EQ(k->next ? k->next->prev : c.last, k);
        out.push_back(k->time);
    }
    EXPECT_EQ(int32_t(out.size()), c.count);
    return out;
}

} // namespace

TEST(AnimCurve, KeysStaySortedAndSetTheRange)
{
    float v = 0;
    DAnimCurve c(&v);
    EXPECT_EQ(c.timeAnim.speed, 1.0f);
    EXPECT_EQ(c.timeAnim.target, &c.time);
    EXPECT_TRUE(c.AddKey(2, 30));
    EXPECT_TRUE(c.AddKey(0, 10));
    EXPECT_TRUE(c.AddKey(1, 50));
    EXPECT_TRUE(c.AddKey(3, 0));
    EXPECT_EQ(KeyTimes(c), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(c.timeAnim.min, 0.0f);
    EXPECT_EQ(c.timeAnim.max, 3.0f);

    EXPECT_FALSE(c.AddKey(2, 99)); // a key at that time exists: nothing inserted
    EXPECT_EQ(c.count, 4);
    c.SetTime(0, 2);
    c.Update(0);
    EXPECT_EQ(v, 30.0f);

    EXPECT_TRUE(c.RemoveKey(3));
    EXPECT_FALSE(c.RemoveKey(3));
    EXPECT_EQ(c.timeAnim.max, 2.0f);
    EXPECT_TRUE(c.RemoveKey(0));
    EXPECT_EQ(c.timeAnim.min, 1.0f);
    EXPECT_EQ(KeyTimes(c), (std::vector<float>{1, 2}));

    c.ClearKeys(); // the range stays
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.first, nullptr);
    EXPECT_EQ(c.timeAnim.min, 1.0f);
    EXPECT_EQ(c.timeAnim.max, 2.0f);
}

TEST(AnimCurve, ValueAtATime)
{
    float v = -1;
    DAnimCurve c(&v);
    c.AddKey(0, 10);
    c.AddKey(2, 30);
    c.AddKey(4, 0);
    struct {
        float time, want;
    } cases[] = {{0.5f, 15}, {0, 10}, {2, 30}, {1, 20}, {3, 15}, {4, 0}, {3.5f, 7.5f}};
    for (const auto& k : cases) {
        c.SetTime(0, k.time);
        c.Update(0);
        EXPECT_FLOAT_EQ(v, k.want) << "time " << k.time;
        EXPECT_EQ(c.state, DAnimValue::Idle);
    }
    // SetTime counts from the start, back from the end, or from where the time is.
    c.SetTime(1, 1);
    EXPECT_EQ(c.time, 3.0f);
    c.SetTime(2, -0.5f);
    EXPECT_EQ(c.time, 2.5f);
    c.SetTime(2, 10);
    EXPECT_EQ(c.time, 4.0f); // clamped to the keys
}

TEST(AnimCurve, TimesOutsideTheKeysTakeTheEndKeys)
{
    float v = 0;
    DAnimCurve c(&v);
    c.AddKey(0, 0);
    c.AddKey(10, 0);
    c.SetTime(0, 5);
    c.ClearKeys();
    c.AddKey(0, 10);
    c.AddKey(2, 30);
    c.Update(0.1f); // idle, time 5 after the last key
    EXPECT_EQ(c.time, 5.0f);
    EXPECT_EQ(v, 30.0f);

    c.ClearKeys();
    c.AddKey(6, 1);
    c.AddKey(8, 2);
    c.Update(0); // time 5 before the first key
    EXPECT_EQ(v, 1.0f);
}

TEST(AnimCurve, WithoutKeysNothingIsWritten)
{
    float v = 7;
    DAnimCurve c(&v);
    c.state = DAnimValue::Rising;
    c.Update(1.0f);
    EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(c.state, DAnimValue::Rising); // not copied back without keys
    EXPECT_FALSE(c.AddKey(std::numeric_limits<float>::quiet_NaN(), 1)); // a time that is not a number
    EXPECT_EQ(c.count, 0);
}

TEST(AnimCurve, PlayedOverTime)
{
    struct Step {
        float dt, value;
        int32_t state;
    };
    struct Case {
        const char* what;
        int32_t state, mode;
        float startTime;
        std::vector<Step> steps;
    } cases[] = {
        // A slide of 0.3 s from 100 to 40, as GUI components slide in.
        {"forward, stop", DAnimValue::Rising, DAnimValue::Stop, 0,
         {{0.1f, 80, DAnimValue::Rising}, {0.1f, 60, DAnimValue::Rising}, {0.15f, 40, DAnimValue::Idle},
          {0.1f, 40, DAnimValue::Idle}}},
        {"backward, stop", DAnimValue::Falling, DAnimValue::Stop, 0.3f,
         {{0.15f, 70, DAnimValue::Falling}, {0.2f, 100, DAnimValue::Idle}}},
        {"forward, wrap", DAnimValue::Rising, DAnimValue::Wrap, 0.2f,
         {{0.15f, 100, DAnimValue::Rising}, {0.1f, 80, DAnimValue::Rising}}},
        {"forward, ping-pong", DAnimValue::Rising, DAnimValue::PingPong, 0.2f,
         {{0.15f, 50, DAnimValue::Falling}, {0.15f, 80, DAnimValue::Falling}}},
    };
    for (const Case& k : cases) {
        float v = 0;
        DAnimCurve c(&v);
        c.AddKey(0, 100);
        c.AddKey(0.3f, 40);
        c.SetTime(0, k.startTime);
        c.state = k.state;
        c.mode = k.mode;
        int n = 0;
        for (const Step& s : k.steps) {
            c.Update(s.dt);
            EXPECT_NEAR(v, s.value, 1e-3f) << k.what << ", step " << n;
            EXPECT_EQ(c.state, s.state) << k.what << ", step " << n;
            EXPECT_EQ(c.timeAnim.mode, k.mode);
            ++n;
        }
    }
}
