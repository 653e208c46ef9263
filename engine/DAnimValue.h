#pragma once
// A float that lives elsewhere (a component's position or opacity, a screen's fade, a blink
// phase), driven between two bounds at a fixed speed. At the bound it passes it stops, wraps
// or turns back, by its mode. A negative speed makes rising decrease the value, with max then
// the lower and min the upper bound. Users write the fields directly and read the driven
// float; the GUI files choose state and mode with ReadDirection and ReadAnimMode.

#include <cstdint>

class DAnimValue {
public:
    enum : int32_t { Idle = 0, Rising = 1, Falling = 2 };
    enum : int32_t { Stop = 0, Wrap = 1, PingPong = 2 };
    // How SetValue places the value.
    enum : int32_t { FromMin = 0, FromMax = 1, Relative = 2 };

    // Binds the driven float (never owned); everything else starts at 0: idle, stop.
    explicit DAnimValue(float* driven = nullptr) : target(driven) {}

    // Rising moves the value by dt x speed towards max, falling towards min; past the bound
    // the mode applies: stop clamps and goes idle, wrap jumps to the other bound (the
    // overshoot dropped), ping-pong reflects the overshoot and turns round. Idle (or any
    // other state) and an unbound animator do nothing.
    void Update(float dt);
    // how 0: min + v, 1: max - v, 2: the value + v, any other: unchanged; then the value is
    // clamped between the bounds (with a negative speed min is the upper bound).
    void SetValue(int how, float v);
    // The value equals the bound exactly.
    bool IsAtMax() const { return target && *target == max; }
    bool IsAtMin() const { return target && *target == min; }

    int32_t state = Idle;
    int32_t mode = Stop;
    float min = 0.0f, max = 0.0f;
    float speed = 0.0f; // units per second
    float* target = nullptr;
};
