#include "engine/DAnimValue.h"

namespace {

// Whether v lies beyond the bound in the direction a positive (or, for ascending false, a
// negative) movement takes it.
bool Beyond(float v, float bound, bool ascending) { return ascending ? v > bound : v < bound; }

} // namespace

void DAnimValue::Update(float dt)
{
    if (!target)
        return;
    float& v = *target;
    const bool up = speed > 0.0f; // rising increases the value
    if (state == Rising) {
        v += dt * speed;
        if (!Beyond(v, max, up))
            return;
        switch (mode) {
        case Stop:
            v = max;
            state = Idle;
            break;
        case Wrap:
            v = min;
            break;
        case PingPong:
            v = 2.0f * max - v;
            if (Beyond(min, v, up)) // an overshoot longer than the whole range
                v = min;
            state = Falling;
            break;
        default:
            break;
        }
    } else if (state == Falling) {
        v -= dt * speed;
        if (!Beyond(min, v, up))
            return;
        switch (mode) {
        case Stop:
            v = min;
            state = Idle;
            break;
        case Wrap:
            v = max;
            break;
        case PingPong:
            v = 2.0f * min - v;
            if (Beyond(v, max, up))
                v = max;
            state = Rising;
            break;
        default:
            break;
        }
    }
}

void DAnimValue::SetValue(int how, float v)
{
    if (!target)
        return;
    float& value = *target;
    if (how == FromMin)
        value = min + v;
    else if (how == FromMax)
        value = max - v;
    else if (how == Relative)
        value += v;
    // The bounds in the order the speed gives them; without a speed, in their own order.
    const bool ascending = speed > 0.0f || (speed == 0.0f && min <= max);
    const float low = ascending ? min : max, high = ascending ? max : min;
    if (value > high)
        value = high;
    if (value < low)
        value = low;
}
