// The smooth mover: quintic moves meet their six end conditions and land exactly on the goal,
// hand over smoothly when taken over mid-way, keep angles within [-pi, pi), take their time
// from the acceleration limit, run linearly or on an eased clock, and shift with Translate.
// The steering table, prediction and pruning, and the follower.

#include "engine/DMotion.h"
#include "engine/DSteering.h"
#include "platform/PRandom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace d_motion_test {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr PVector3 kZero = {0, 0, 0};

::testing::AssertionResult Near(const PVector3& a, const PVector3& b, float tol = 1e-4f)
{
    // The tolerance is per axis and inclusive, so a tolerance of 0 demands exact equality. A NaN
    // in either vector makes its comparison false and therefore fails the check.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

float Length(const PVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

} // namespace

TEST(Motion, QuinticFromRestToRestMeetsItsEndsAndPassesTheMiddleHalfway)
{
    DMotion m;
    m.Reset(kZero, kZero, kZero);
    m.MoveTo(1.0f, {1, 2, -4}, kZero, kZero);
    EXPECT_TRUE(m.running);
    EXPECT_TRUE(Near(m.GetVelocity(), kZero));
    EXPECT_TRUE(Near(m.GetAcceleration(), kZero));
    // Five steps of 0.1 s reach the middle of the 1 s move, where the rest-to-rest quintic 10s^3 -
    // 15s^4 + 6s^5 gives 1.25 - 0.9375 + 0.1875 = 0.5 of the way.
    for (int i = 0; i < 5; ++i)
        m.Update(0.1f);
    EXPECT_TRUE(Near(m.position, {0.5f, 1.0f, -2.0f}));
    // Symmetric: the speed peaks here at 15/8 of the mean.
    EXPECT_TRUE(Near(m.GetVelocity(), {1.875f, 3.75f, -7.5f}, 1e-3f));
    // At 0.99 s the move must still count as running. The speed factor there is 30 x 0.99^2 x
    // 0.01^2, about 0.003, so the z axis still moves at about 0.012, which is why the velocity
    // check allows 0.02.
    m.Update(0.49f);
    EXPECT_TRUE(m.running);
    EXPECT_TRUE(Near(m.position, {1, 2, -4}, 1e-3f));
    EXPECT_TRUE(Near(m.GetVelocity(), kZero, 0.02f));
    m.Update(0.1f); // passes the duration: exactly the goal
    EXPECT_FALSE(m.running);
    // Compared with EXPECT_EQ because the final position has to be the goal itself; a polynomial
    // evaluated near the end would carry rounding.
    EXPECT_EQ(m.position.x, 1.0f);
    EXPECT_EQ(m.position.z, -4.0f);
    EXPECT_TRUE(Near(m.GetVelocity(), kZero, 0.0f));
    m.Update(1.0f); // at rest nothing moves
    EXPECT_EQ(m.position.y, 2.0f);
}

TEST(Motion, QuinticMeetsAGivenEndVelocityAndAcceleration)
{
    // Start state (p0, v0, a0), end state (p1, v1, a1) and the duration T in seconds.
    struct Case {
        PVector3 p0, v0, a0, p1, v1, a1;
        float T;
    };
    // The second case ends where it began but with other velocities and accelerations, so a
    // shortcut that skips moves of zero distance would fail it. The third covers a long move that
    // arrives at speed.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {5, 5, 5}, {0, 2, 0}, {0, 0, 1}, 2.0f},
        {{-3, 1, 2}, {0, -4, 0}, {2, 0, 0}, {-3, 1, 2}, {1, 1, 1}, {-1, -1, -1}, 0.5f},
        {{100, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-10, 0, 0}, {0, 0, 0}, 7.0f},
    };
    for (const Case& c : cases) {
        DMotion m;
        m.Reset(c.p0, c.v0, c.a0);
        m.MoveTo(c.T, c.p1, c.v1, c.a1);
        // The numbers 6, 5 and 4 are coefficient counts: a quintic, then its first and second
        // derivatives, each one degree lower. They are evaluated in seconds, from 0 to T, not on a
        // 0 to 1 scale.
        EXPECT_TRUE(Near(EvalVectorPolynomial(m.coefficients, 6, 0.0f), c.p0));
        EXPECT_TRUE(Near(EvalVectorPolynomial(m.velocityCoefficients, 5, 0.0f), c.v0));
        EXPECT_TRUE(Near(EvalVectorPolynomial(m.accelerationCoefficients, 4, 0.0f), c.a0));
        // Looser than at time 0, where the higher powers vanish: with T = 7 the last term is
        // multiplied by 7^5 = 16807, which magnifies float rounding.
        EXPECT_TRUE(Near(EvalVectorPolynomial(m.coefficients, 6, c.T), c.p1, 1e-3f));
        EXPECT_TRUE(Near(EvalVectorPolynomial(m.velocityCoefficients, 5, c.T), c.v1, 1e-3f));
        EXPECT_TRUE(Near(EvalVectorPolynomial(m.accelerationCoefficients, 4, c.T), c.a1, 1e-2f));
        m.Update(c.T);
        EXPECT_FALSE(m.running);
        // Tolerance 0: after an Update that reaches the duration, the state must equal the
        // requested end values, although the polynomials at T are merely required to come close.
        EXPECT_TRUE(Near(m.position, c.p1, 0.0f));
        EXPECT_TRUE(Near(m.velocity, c.v1, 0.0f));
        EXPECT_TRUE(Near(m.acceleration, c.a1, 0.0f));
    }
}

TEST(Motion, AMoveTakenOverMidWayKeepsPositionVelocityAndAcceleration)
{
    DMotion m;
    m.Reset(kZero, kZero, kZero);
    m.MoveTo(2.0f, {10, 0, 0}, kZero, kZero);
    m.Update(0.7f);
    // A zero step in mid-move must be harmless; the snapshot below is taken after it.
    m.Update(0.0f);
    const PVector3 p = m.position, v = m.GetVelocity(), a = m.GetAcceleration();
    m.MoveTo(3.0f, {0, 10, 0}, kZero, kZero);
    // The new move counts its time from zero, while its start conditions come from the state the
    // old one had reached.
    EXPECT_EQ(m.elapsed, 0.0f);
    EXPECT_TRUE(Near(m.GetVelocity(), v));
    EXPECT_TRUE(Near(m.GetAcceleration(), a));
    // The first move ran along x, so just x should advance here. Its speed at 0.7 s is about 7.8,
    // which makes this step about 0.0078; a new move that began from rest would miss by more than
    // the 0.001 allowed.
    m.Update(0.001f);
    EXPECT_TRUE(Near(m.position, {p.x + v.x * 0.001f, p.y, p.z}, 1e-3f));
}

TEST(Motion, JumpsTimesFromTheAccelerationLimitAndLinearMoves)
{
    DMotion m;
    m.Reset({1, 1, 1}, {3, 0, 0}, {0, 0, 0});
    m.MoveTo(0.0f, {4, 5, 6}, {0, 1, 0}, {0, 0, 2}); // no limit: a jump
    EXPECT_FALSE(m.running);
    EXPECT_TRUE(Near(m.position, {4, 5, 6}));
    EXPECT_TRUE(Near(m.goalPosition, {4, 5, 6}));
    EXPECT_TRUE(Near(m.velocity, {0, 1, 0}));
    EXPECT_TRUE(Near(m.acceleration, {0, 0, 2}));
    EXPECT_EQ(m.duration, 0.0f);

    m.accelerationLimit = 2.0f;
    m.Reset(kZero, kZero, kZero);
    // With a limit set, a duration of zero or less asks for one worked out from the distance and
    // the limit.
    m.MoveTo(-1.0f, {0, 8, 0}, kZero, kZero);
    EXPECT_TRUE(m.running);
    EXPECT_FLOAT_EQ(m.duration, 4.0f); // 2 x sqrt(8 / 2)
    // No Update has run since the last MoveTo, so the position is still the origin and the
    // distance is 8 again. Measured from the old goal it would be 16, giving about 5.66 s.
    m.MoveTo(0.0f, {0, -8, 0}, kZero, kZero);
    EXPECT_FLOAT_EQ(m.duration, 4.0f); // measured from where it stands
    m.Reset(kZero, kZero, kZero);
    m.MoveTo(0.0f, kZero, kZero, kZero); // nowhere to go
    EXPECT_FALSE(m.running);

    DMotion line;
    // Set before Reset, because the mode decides whether the acceleration passed there is kept.
    line.linear = true;
    line.Reset({0, 0, 0}, {0, 0, 0}, {5, 5, 5});
    EXPECT_TRUE(Near(line.acceleration, kZero)); // none in linear mode
    // The speed comes from distance over time, (8, 0, -4) / 4 = (2, 0, -1). The end velocity (1,
    // 1, 1) plays no part until the move arrives.
    line.MoveTo(4.0f, {8, 0, -4}, {1, 1, 1}, kZero);
    EXPECT_TRUE(Near(line.velocity, {2, 0, -1}));
    line.Update(1.0f);
    EXPECT_TRUE(Near(line.position, {2, 0, -1}));
    EXPECT_TRUE(Near(line.GetVelocity(), {2, 0, -1}));
    line.Update(3.0f);
    EXPECT_TRUE(Near(line.position, {8, 0, -4}));
    EXPECT_TRUE(Near(line.velocity, {1, 1, 1})); // the goal's at the end
}

TEST(Motion, EaseExponentWarpsTheClockButNotTheEnds)
{
    DMotion plain, eased;
    eased.easeExponent = 2.0f;
    // Loops over pointers so that the two objects themselves are moved, not copies of them.
    for (DMotion* m : {&plain, &eased}) {
        m->Reset(kZero, kZero, kZero);
        m->MoveTo(2.0f, {1, 0, 0}, kZero, kZero);
        m->Update(1.0f);
    }
    // Half the time on a squared clock is a quarter of the way in time: (0.5)^2 x 2 = 0.5 s.
    DMotion probe;
    probe.Reset(kZero, kZero, kZero);
    probe.MoveTo(2.0f, {1, 0, 0}, kZero, kZero);
    probe.Update(0.5f);
    EXPECT_NEAR(eased.position.x, probe.position.x, 1e-5f);
    EXPECT_NEAR(plain.position.x, 0.5f, 1e-5f);
    // This brings the total to the full 2 s, where the warped clock agrees with the plain one and
    // the goal is hit exactly.
    eased.Update(1.0f);
    EXPECT_EQ(eased.position.x, 1.0f);
}

TEST(Motion, AnglesTurnTheShortWayAndStayWithinPi)
{
    DMotion m;
    m.Reset({0, 3.0f, 0}, kZero, kZero);
    m.MoveToAngles(1.0f, {0, -3.0f, 0}, kZero, kZero);
    EXPECT_TRUE(m.wrapAngles);
    // The goal is stored unwrapped, about 3.283, so that the move runs straight through pi; the
    // position is what gets wrapped.
    EXPECT_NEAR(m.goalPosition.y, -3.0f + 2 * kPi, 1e-5f);
    float previous = 3.0f, turned = 0.0f;
    // 25 steps of 0.05 s make 1.25 s, enough to finish the 1 s move whatever the rounding of the
    // sum.
    for (int i = 0; i < 25; ++i) {
        m.Update(0.05f);
        ASSERT_GE(m.position.y, -kPi);
        ASSERT_LT(m.position.y, kPi);
        float step = m.position.y - previous;
        // Undoes the wrap in the measured step: going from 3.13 to -3.13 reads as -6.26, and
        // adding 2 pi gives the true +0.02. The sum then shows which way the angle turned.
        step -= step > kPi ? 2 * kPi : step < -kPi ? -2 * kPi : 0.0f;
        turned += step;
        previous = m.position.y;
    }
    EXPECT_FALSE(m.running);
    EXPECT_NEAR(turned, 2 * kPi - 6.0f, 1e-4f); // about +0.28 through pi
    EXPECT_NEAR(m.position.y, -3.0f, 1e-5f);
    // z too; x is not an angle that wraps.
    m.Reset({4.0f, 0, -3.0f}, kZero, kZero);
    // A jump has to wrap as well: z goes the short way from -3 to about -3.283, which wraps back
    // to 3. The x value of -4 lies outside the angle range and must come through unchanged.
    m.MoveToAngles(0.0f, {-4.0f, 0, 3.0f}, kZero, kZero);
    EXPECT_NEAR(m.position.z, 3.0f, 1e-5f);
    EXPECT_EQ(m.position.x, -4.0f);
    // A plain move after it does not wrap.
    m.MoveTo(1.0f, {0, 0, 5.0f}, kZero, kZero);
    EXPECT_FALSE(m.wrapAngles);
}

TEST(Motion, TranslateShiftsARunningMoveAsAWhole)
{
    DMotion a, b;
    for (DMotion* m : {&a, &b}) {
        m->Reset(kZero, {1, 0, 0}, kZero);
        m->MoveTo(2.0f, {4, 4, 0}, kZero, kZero);
        m->Update(0.5f);
    }
    b.Translate({10, -10, 1});
    EXPECT_TRUE(Near(b.goalPosition, {14, -6, 1}));
    // With the 0.5 s already run, three steps of 0.4 s end at 1.7 s, so both moves are still under
    // way at each comparison.
    for (int i = 0; i < 3; ++i) {
        a.Update(0.4f);
        b.Update(0.4f);
        EXPECT_TRUE(Near(b.position, {a.position.x + 10, a.position.y - 10, a.position.z + 1}));
        EXPECT_TRUE(Near(b.GetVelocity(), a.GetVelocity()));
    }
}

TEST(Motion, StopBrakesWithTheLimitOrAtOnce)
{
    DMotion m;
    m.accelerationLimit = 4.0f;
    // Braking from 8 at 4 per second squared takes 8 / 4 = 2 s and covers 8^2 / (2 x 4) = 8 units.
    m.Reset(kZero, {8, 0, 0}, kZero);
    m.Stop();
    EXPECT_TRUE(m.running);
    EXPECT_FLOAT_EQ(m.duration, 2.0f);            // speed / limit
    EXPECT_TRUE(Near(m.goalPosition, {8, 0, 0})); // v x (limit t^2 / 2) / speed
    EXPECT_TRUE(Near(m.GetVelocity(), {8, 0, 0}));
    m.Update(2.0f);
    EXPECT_TRUE(Near(m.velocity, kZero));
    // Without an acceleration limit there is no braking time to derive, so Stop halts on the spot.
    DMotion free;
    free.Reset({1, 2, 3}, {5, 0, 0}, kZero);
    free.Stop();
    EXPECT_FALSE(free.running);
    EXPECT_TRUE(Near(free.position, {1, 2, 3}));
    EXPECT_TRUE(Near(free.velocity, kZero));
}

TEST(Follower, ClosesOnItsTargetTheShortWayForAngles)
{
    DFollower f;
    f.gain = 2.0f;
    f.target = {1, 0, 0};
    // Update returns the velocity, gain x (target - current) = 2 x 1, and moves current by it: 2 x
    // 0.25 = 0.5.
    EXPECT_TRUE(Near(f.Update(0.25f), {2, 0, 0}));
    EXPECT_TRUE(Near(f.current, {0.5f, 0, 0}));
    f.angleMode = true;
    f.current = {0, 3.0f, 0};
    f.target = {0, -3.0f, 0};
    // The plain difference is -6 and would turn downwards; the short way is about +0.283, so the
    // sign alone tells them apart.
    EXPECT_GT(f.Update(0.1f).y, 0.0f);
}

// ---- Steering ----------------------------------------------------------------------------

namespace {

// For a pulling sphere r0 is the outer reach, beyond which it has no effect. Inside r1 the ship
// has arrived and there is no pull; from r1 to r2 the weight ramps from 0 to 1 and stays full
// beyond r2.
DSteeringSphere Attract(PVector3 c, float r0, float r1, float r2, float strength)
{
    DSteeringSphere s;
    s.active = true;
    s.centre = c;
    s.r0 = r0, s.r1 = r1, s.r2 = r2;
    s.strength = strength;
    return s;
}

// For a pushing sphere the radii read the other way: no push inside r0, full push up to r1, then
// fading to nothing at r2.
DSteeringSphere Repel(PVector3 c, float r0, float r1, float r2, float strength, float swirl = 0)
{
    DSteeringSphere s = Attract(c, r0, r1, r2, strength);
    s.repel = true;
    s.swirl = swirl;
    return s;
}

} // namespace

TEST(Steering, VelocityFromTheSpheresAtCruiseSpeed)
{
    struct Case {
        const char* what;
        PVector3 base;
        std::vector<DSteeringSphere> spheres;
        PVector3 position;
        PVector3 velocity; // expected, before scaling when unscaled
        // Must be false where the expected velocity is zero: normalising it would divide by zero,
        // and the resulting NaN fails the comparison.
        bool scaled;
    };
    // The ramp weights are linear. Pull at distance 5.5 with r1 = 1 and r2 = 10 is 4.5 / 9 = 0.5;
    // push at distance 4 with r1 = 2 and r2 = 6 is (6 - 4) / 4 = 0.5.
    const Case cases[] = {
        {"spheres out of range keep the base direction", {0, 0, 2}, {Attract({100, 0, 0}, 50, 1, 10, 5),
         Repel({0, 0, 30}, 0, 1, 5, 5)}, {0, 0, 0}, {0, 0, 1}, true},
        {"nothing at all: standing still", {0, 0, 0}, {Attract({100, 0, 0}, 50, 1, 10, 5)}, {0, 0, 0}, {0, 0, 0}, false},
        {"full pull beyond r2", {0, 0, 0}, {Attract({20, 0, 0}, 50, 1, 10, 3)}, {0, 0, 0}, {1, 0, 0}, true},
        {"arrived inside r1", {0, 0, 0}, {Attract({0.5f, 0, 0}, 50, 1, 10, 3)}, {0, 0, 0}, {0, 0, 0}, false},
        {"ramp between r1 and r2 against the base", {-1, 0, 0}, {Attract({0, 5.5f, 0}, 50, 1, 10, 4)}, {0, 0, 0},
         {-1, 2, 0}, true}, // weight 0.5 x strength 4 = 2 toward +y
        {"inactive and strengthless spheres do nothing", {0, 1, 0},
         {[] { auto s = Attract({20, 0, 0}, 50, 1, 10, 3); s.active = false; return s; }(),
          Attract({20, 0, 0}, 50, 1, 10, 0)}, {0, 0, 0}, {0, 1, 0}, true},
        {"full push inside r1", {0, 0, 0}, {Repel({0, 0, 0}, 0, 5, 10, 1)}, {0, 3, 0}, {0, 1, 0}, true},
        {"no push inside r0 (the sphere's own core)", {1, 0, 0}, {Repel({0, 0, 0}, 2, 5, 10, 9)}, {0, 1, 0},
         {1, 0, 0}, true},
        {"push fading from r1 to r2 against the base", {0, 0, 1}, {Repel({0, 0, 10}, 0, 2, 6, 8)}, {0, 0, 6},
         {0, 0, -3}, true}, // weight 0.5: push (0, 0, -4)
        {"no push from r2 on", {0, 0, 1}, {Repel({0, 0, 10}, 0, 2, 6, 8)}, {0, 0, 4}, {0, 0, 1}, true},
        {"push and pull balance", {0, 0, 0}, {Attract({0, 0, 20}, 50, 1, 10, 1), Repel({0, 0, 4}, 0, 5, 10, 1)},
         {0, 0, 0}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DSteering s;
        s.baseVelocity = c.base;
        s.cruiseSpeed = 3.0f;
        s.sphereCount = int32_t(c.spheres.size());
        // The copy does not check the size, so a case must not list more spheres than the steering
        // table holds.
        for (size_t i = 0; i < c.spheres.size(); ++i)
            s.spheres[i] = c.spheres[i];
        s.position = c.position;
        s.Step(0.5f);
        PVector3 expect = c.velocity;
        // The summed direction is brought to the cruise speed of 3 whatever its length: (-1, 2, 0)
        // has length 2.236 and becomes about (-1.342, 2.683, 0).
        if (c.scaled) {
            const float l = Length(expect);
            expect = {expect.x / l * 3, expect.y / l * 3, expect.z / l * 3};
        }
        EXPECT_TRUE(Near(s.velocity, expect));
        // The position moves by the newly computed velocity over the 0.5 s step, hence the halves.
        EXPECT_TRUE(Near(s.position, {c.position.x + expect.x / 2, c.position.y + expect.y / 2,
                                      c.position.z + expect.z / 2}));
    }
}

TEST(Steering, SwirlTurnsAroundAnObstacle)
{
    DSteering s;
    s.cruiseSpeed = 1.0f;
    s.sphereCount = 2;
    s.spheres[0] = Attract({0, 0, 100}, 200, 1, 10, 1);     // the goal straight ahead
    s.spheres[1] = Repel({0, 0, 10}, 0, 5, 20, 0.5f, 1.0f); // an obstacle in the way
    // Off the line: the swirl pushes sideways, further off it.
    s.position = {1, 0, 0};
    // A zero step recomputes the velocity without moving the ship, so the steering can be examined
    // at a chosen point.
    s.Step(0.0f);
    EXPECT_GT(s.velocity.x, 0.0f);
    EXPECT_NEAR(Length(s.velocity), 1.0f, 1e-5f);
    // Exactly on the line the sideways direction is a random one, still across the pull.
    PSrand(3);
    s.position = {0, 0, 0};
    s.Step(0.0f);
    // The pull runs along z, so anything in x and y is sideways motion. Its direction is random,
    // hence a check on its size alone.
    EXPECT_GT(std::hypot(s.velocity.x, s.velocity.y), 0.1f);
    // Without any pull the swirl goes round the vertical.
    s.spheres[0].active = false;
    s.position = {0, 0, 0};
    s.Step(0.0f);
    // The obstacle lies along z and the vertical is y, so going round it here means moving along
    // x, to either side.
    EXPECT_NEAR(s.velocity.y, 0.0f, 1e-5f);
    EXPECT_GT(std::fabs(s.velocity.x), 0.1f);
    // A pull so weak that random directions across it stay tiny still ends.
    s.spheres[0] = Attract({0, 0, 100}, 200, 1, 10, 0.00011f);
    s.position = {0, 0, 0};
    s.Step(0.0f);
    // However weak the pull, the result must still be scaled to the cruise speed.
    EXPECT_NEAR(Length(s.velocity), 1.0f, 1e-4f);
}

TEST(Steering, PredictStepsAheadAndLeavesTheShipAsItWas)
{
    DSteering s;
    s.cruiseSpeed = 2.0f;
    s.sphereCount = 1;
    s.spheres[0] = Attract({9, 0, 0}, 100, 0.001f, 1, 1);
    s.position = {0, 0, 0};
    // A value that steering at cruise speed 2 could not produce, so a Predict that failed to
    // restore the velocity would show.
    s.velocity = {7, 7, 7};
    PVector3 p, v;
    s.Predict(2.5f, &p, &v);
    EXPECT_TRUE(Near(p, {5, 0, 0}));
    EXPECT_TRUE(Near(v, {2, 0, 0}));
    EXPECT_TRUE(Near(s.position, {0, 0, 0}));
    EXPECT_TRUE(Near(s.velocity, {7, 7, 7}));
    // Steps of 1, 1 and 0.5 s: past the sphere's centre the ship turns back within a step.
    s.Predict(5.5f, &p, &v);
    // Five steps of 2 units reach x = 10, one past the centre at 9; the last half step covers 1
    // unit back.
    EXPECT_TRUE(Near(p, {9, 0, 0}));
    s.Predict(0.0f, &p, &v);
    EXPECT_TRUE(Near(p, {0, 0, 0}));
    // NaN must be treated like no time at all: no step is taken, and the present position and
    // velocity come back.
    s.Predict(NAN, &p, &v);
    EXPECT_TRUE(Near(p, {0, 0, 0}));
    EXPECT_TRUE(Near(v, {7, 7, 7}));
}

// A pulling sphere survives if its r2 and that of the strongest one together span the distance
// between their centres. Among equal strengths the earlier index counts as the strongest.
TEST(Steering, PruningKeepsTheStrongestPullAndThoseWithinReach)
{
    DSteering s;
    s.sphereCount = 5;
    s.spheres[0] = Attract({0, 0, 0}, 50, 1, 10, 2);
    s.spheres[1] = Attract({15, 0, 0}, 50, 1, 10, 3); // the strongest
    s.spheres[2] = Attract({40, 0, 0}, 50, 1, 10, 3); // as strong, but later: pruned (too far)
    // Its centre is 15 from the strongest sphere, well within 10 + 10, so it is the zero strength
    // that removes it and not the distance.
    s.spheres[3] = Attract({0, 0, 0}, 50, 1, 10, 0);  // no strength
    s.spheres[4] = Repel({500, 0, 0}, 0, 1, 10, 1);   // repelling spheres stay
    s.PruneSpheres();
    EXPECT_TRUE(s.spheres[0].active); // 10 + 10 >= 15
    EXPECT_TRUE(s.spheres[1].active);
    EXPECT_FALSE(s.spheres[2].active); // 10 + 10 < 25
    EXPECT_FALSE(s.spheres[3].active);
    EXPECT_TRUE(s.spheres[4].active);
    // A count out of range reads as many as there are.
    s.sphereCount = 1000;
    // No result is checked for either bad count; the test is that Step returns without reading
    // outside the table.
    s.Step(0.1f);
    s.sphereCount = -5;
    s.Step(0.1f);
}

} // namespace d_motion_test
