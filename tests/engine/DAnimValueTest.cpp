// The animated value over time: each case sets an animator up, runs a series of updates and
// checks the value and the state after each one.

#include "engine/DAnimValue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs tables of cases against an animator that moves a float it does not own. The over-time test
// builds a fresh animator for each case and feeds it time steps, reading the float and the state
// after each update, so every step starts from what the previous one left. The other tests cover
// an animator with no float bound, placing a value directly, and the exact comparison with the
// bounds.
struct Step {
    float dt;
    float value; // after the update
    int32_t state;
};

struct Case {
    // Printed with the step index when a check fails, because all cases share the same two checks.
    const char* what;
    int32_t state, mode;
    float min, max, speed, start;
    std::vector<Step> steps;
};

constexpr int32_t I = DAnimValue::Idle, R = DAnimValue::Rising, F = DAnimValue::Falling;

} // namespace

TEST(AnimValue, UpdatesOverTime)
{
    // A bound acts only once it is passed: 0.5 + 0.5 lands on 1 and keeps rising, and the next
    // step stops it. Ping-pong mirrors the overshoot, so 0.95 + 0.1 = 1.05 becomes 2 - 1.05 =
    // 0.95, falling. A mirrored value beyond the other bound is clamped there: 0.5 + 3 = 3.5
    // mirrors to -1.5 and gives 0.
    const Case cases[] = {
        {"stop at max", R, DAnimValue::Stop, 0, 1, 2, 0.9f, {{0.1f, 1.0f, I}, {0.1f, 1.0f, I}}},
        {"stop at min", F, DAnimValue::Stop, 0, 1, 4, 0.5f, {{0.1f, 0.1f, F}, {0.1f, 0.0f, I}}},
        {"reaching the bound exactly is not past it", R, DAnimValue::Stop, 0, 1, 1, 0.5f,
         {{0.5f, 1.0f, R}, {0.25f, 1.0f, I}}},
        {"rising wrap drops the overshoot", R, DAnimValue::Wrap, 0, 1, 1, 0.95f, {{0.1f, 0.0f, R}, {0.1f, 0.1f, R}}},
        {"falling wrap jumps to max", F, DAnimValue::Wrap, 0, 1, 1, 0.05f, {{0.1f, 1.0f, F}, {0.25f, 0.75f, F}}},
        {"falling wrap away from zero", F, DAnimValue::Wrap, 5, 10, 1, 5.05f, {{0.1f, 10.0f, F}}},
        {"ping-pong reflects at max", R, DAnimValue::PingPong, 0, 1, 1, 0.95f, {{0.1f, 0.95f, F}, {0.5f, 0.45f, F}}},
        {"ping-pong reflects at min", F, DAnimValue::PingPong, 0, 1, 1, 0.05f, {{0.1f, 0.05f, R}}},
        {"ping-pong overshoot past the whole range", R, DAnimValue::PingPong, 0, 1, 1, 0.5f, {{3.0f, 0.0f, F}}},
        {"ping-pong falling overshoot past the whole range", F, DAnimValue::PingPong, 0, 1, 1, 0.5f,
         {{3.0f, 1.0f, R}}},
        // A blink phase: 0 .. 2 at 5 a second, back and forth.
        {"blink", R, DAnimValue::PingPong, 0, 2, 5, 0.0f,
         {{0.2f, 1.0f, R}, {0.2f, 2.0f, R}, {0.2f, 1.0f, F}, {0.3f, -0.5f + 1.0f, R}, {0.1f, 1.0f, R}}},
        // Negative speed: rising runs down towards max, the lower bound.
        {"negative speed rising", R, DAnimValue::Stop, 1, 0, -1, 0.5f, {{0.25f, 0.25f, R}, {0.5f, 0.0f, I}}},
        {"negative speed falling", F, DAnimValue::Stop, 1, 0, -1, 0.5f, {{0.25f, 0.75f, F}, {0.5f, 1.0f, I}}},
        {"negative speed wrap", R, DAnimValue::Wrap, 1, 0, -1, 0.05f, {{0.1f, 1.0f, R}}},
        {"negative speed ping-pong", R, DAnimValue::PingPong, 1, 0, -1, 0.05f, {{0.1f, 0.05f, F}, {1.0f, 0.95f, R}}},
        {"idle does nothing", I, DAnimValue::Stop, 0, 1, 1, 0.5f, {{1.0f, 0.5f, I}}},
        {"an unknown state does nothing", 7, DAnimValue::Stop, 0, 1, 1, 0.5f, {{1.0f, 0.5f, 7}}},
        {"an unknown mode moves but leaves the bound alone", R, 9, 0, 1, 1, 0.5f, {{1.0f, 1.5f, R}}},
    };
    for (const Case& c : cases) {
        float v = c.start;
        // The animator works through this pointer, so v must outlive it, and the checks read v
        // directly.
        DAnimValue a(&v);
        a.state = c.state;
        a.mode = c.mode;
        a.min = c.min;
        a.max = c.max;
        a.speed = c.speed;
        int n = 0;
        for (const Step& s : c.steps) {
            a.Update(s.dt);
            // Sums such as 0.95 + 0.1 are not exact in floats, hence the tolerance; the state must
            // match exactly.
            EXPECT_NEAR(v, s.value, 1e-5f) << c.what << ", step " << n;
            EXPECT_EQ(a.state, s.state) << c.what << ", step " << n;
            ++n;
        }
    }
}

TEST(AnimValue, StartsIdleAndUnbound)
{
    DAnimValue a;
    EXPECT_EQ(a.state, DAnimValue::Idle);
    EXPECT_EQ(a.mode, DAnimValue::Stop);
    EXPECT_EQ(a.speed, 0.0f);
    // Leaving Idle makes sure that the missing target, not the idle state, is what Update has to
    // cope with.
    a.state = DAnimValue::Rising;
    a.Update(1.0f); // no target: nothing to move, nothing to crash
    a.SetValue(0, 1.0f);
    EXPECT_FALSE(a.IsAtMax());
}

TEST(AnimValue, SetValuePlacesAndClamps)
{
    struct SetCase {
        const char* what;
        float min, max, speed, start;
        // 0 gives min + v, 1 gives max - v, 2 adds v to the current value; 5 stands for any other
        // number and ignores v, yet 12 is still clamped to 10.
        int how;
        float v, want;
    } cases[] = {
        {"from min", 2, 10, 1, 0, 0, 3, 5},
        {"from max", 2, 10, 1, 0, 1, 3, 7},
        {"relative", 2, 10, 1, 4, 2, 3, 7},
        {"other leaves it (but clamps)", 2, 10, 1, 12, 5, 3, 10},
        {"clamped at max", 2, 10, 1, 0, 0, 20, 10},
        {"clamped at min", 2, 10, 1, 0, 1, 20, 2},
        // A negative speed makes min the upper bound.
        {"negative speed, above min", 10, 2, -1, 0, 0, 3, 10},
        {"negative speed, below max", 10, 2, -1, 0, 1, 3, 2},
        {"negative speed, inside", 10, 2, -1, 5, 2, 1, 6},
        // Before a speed is set the bounds keep their own order.
        {"no speed, inside", 0, 1, 0, 0, 0, 0.5f, 0.5f},
        {"no speed, below", 0, 1, 0, 0, 0, -0.5f, 0.0f},
        {"no speed, reversed bounds", 1, 0, 0, 0, 2, 0.5f, 0.5f},
    };
    for (const SetCase& c : cases) {
        float v = c.start;
        DAnimValue a(&v);
        // Bounds and speed go in before SetValue, which clamps against them and takes their order
        // from the sign of the speed.
        a.min = c.min;
        a.max = c.max;
        a.speed = c.speed;
        a.SetValue(c.how, c.v);
        EXPECT_FLOAT_EQ(v, c.want) << c.what;
    }
}

TEST(AnimValue, AtTheBoundsExactly)
{
    float v = 0.0f;
    DAnimValue a(&v);
    a.min = 0.0f;
    a.max = 1.0f;
    a.speed = 1.0f;
    EXPECT_TRUE(a.IsAtMin());
    EXPECT_FALSE(a.IsAtMax());
    a.state = DAnimValue::Rising;
    a.Update(0.6f);
    EXPECT_FALSE(a.IsAtMin());
    EXPECT_FALSE(a.IsAtMax());
    a.Update(0.6f); // stops on max
    EXPECT_TRUE(a.IsAtMax());
    // Written behind the animator's back: a value just short of max does not count as max, so the
    // comparison has no tolerance.
    v = 0.99999f;
    EXPECT_FALSE(a.IsAtMax());
}
