#pragma once
// Smooth movers of 3-vectors shared by the cameras, the views and the tactical ships.
//
// DMotion moves a 3-vector (a position, or a triple of angles) from its current state to a
// goal state of position, velocity and acceleration in a given time: along the quintic
// polynomial that meets all six end conditions (so a move taken over while running hands
// over without a jump in velocity or acceleration), or at constant velocity in linear mode.
// Its owner calls Update once per frame and reads the current position.
//
// DFollower is a small proportional follower: velocity = gain x (target - current).

#include "platform/PMath.h"

class DMotion {
public:
    static constexpr int kOrder = 6; // quintic: six coefficients

    // Stops: the current and goal state become the given position and velocity, the
    // acceleration likewise (zero in linear mode); duration 0.
    void Reset(const PVector3& position, const PVector3& velocity, const PVector3& acceleration);
    // Starts a move to the goal state in T seconds. T <= 0: with an acceleration limit the
    // time 2 x sqrt(distance / limit) is taken; without one (or for no distance) the motion
    // jumps to the goal at rest.
    void MoveTo(float T, const PVector3& position, const PVector3& velocity, const PVector3& acceleration);
    // MoveTo for angle triples: the goal's y and z are first taken within pi of the current
    // ones, and y and z stay in [-pi, pi) while the move runs.
    void MoveToAngles(float T, const PVector3& angles, const PVector3& velocity, const PVector3& acceleration);
    // Shifts the current position, the goal and the running polynomial by the vector, so a
    // running move carries on unchanged relative to the shifted frame.
    void Translate(const PVector3& offset);
    // Advances a running move; on reaching its duration it lands exactly on the goal state.
    void Update(float dt);
    // While a quintic move runs: the polynomial's derivative at the elapsed time (stored as
    // the current velocity); otherwise the stored current velocity. The same for the
    // acceleration.
    PVector3 GetVelocity();
    PVector3 GetAcceleration();
    // Brakes with the acceleration limit to a stop (at once without a limit or speed).
    void Stop();

    // ---- State ---------------------------------------------------------------------------------
    // In the order an update reads it: the switches and the clock, the position and the
    // polynomial it is evaluated from, then the velocity's and the acceleration's, and last
    // what only a new move reads (a mover at rest reads its first bytes alone).
    bool running = false;
    bool linear = false;
    bool wrapAngles = false; // y and z stay in [-pi, pi)
    float easeExponent = 0.0f;      // above 0: quintic moves run on a warped clock
    float duration = 0.0f;
    float elapsed = 0.0f;
    PVector3 position = {};
    PVector3 coefficients[kOrder] = {};         // in real time (seconds)
    PVector3 velocity = {};
    PVector3 velocityCoefficients[kOrder - 1] = {};
    PVector3 acceleration = {};
    PVector3 accelerationCoefficients[kOrder - 2] = {};
    float accelerationLimit = 0.0f; // chooses a duration when none is given; 0: none
    PVector3 goalPosition = {}, goalVelocity = {}, goalAcceleration = {};

private:
    void SolveQuintic(const PVector3& pA, const PVector3& vA, const PVector3& aA, const PVector3& pB,
                      const PVector3& vB, const PVector3& aB, float T);
    static void DerivePolynomial(const PVector3* in, int count, PVector3* out);
    void WrapAngles();
};

// Evaluates sum c[i] t^i of vector coefficients by Horner's rule.
PVector3 EvalVectorPolynomial(const PVector3* coefficients, int count, float t);
// Brings an angle into [-pi, pi) by one step of 2 pi.
float WrapAngleOnce(float angle);

struct DFollower {
    bool angleMode = false; // y and z differences taken into [-pi, pi)
    PVector3 target = {};
    float gain = 0.0f;
    PVector3 current = {};
    PVector3 velocity = {};

    // velocity = gain x (target - current); current += dt x velocity. Returns the velocity.
    PVector3 Update(float dt);
};
