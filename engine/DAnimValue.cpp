#include "engine/DAnimValue.h"

namespace {

// Whether v lies beyond the bound in the direction a positive (or, for ascending false, a
// negative) movement takes it.
bool Beyond(float v, float bound, bool ascending) { return ascending ? v > bound : v < bound; }

} // namespace

void DAnimValue::Update(float dt)
{
    if (!target || (state != Rising && state != Falling))
        return;
    const bool rising = state == Rising;
    float& v = *target;
    v += rising ? dt * speed : -dt * speed;
    // Rising heads for max, falling for min; whether that is up or down is the speed's sign.
    const float bound = rising ? max : min, other = rising ? min : max;
    const bool ascending = (speed > 0.0f) == rising;
    if (!Beyond(v, bound, ascending))
        return;
    switch (mode) {
    case Stop:
        v = bound;
        state = Idle;
        break;
    case Wrap:
        v = other;
        break;
    case PingPong:
        v = 2.0f * bound - v;
        if (Beyond(v, other, !ascending)) // an overshoot longer than the whole range
            v = other;
        state = rising ? Falling : Rising;
        break;
    default:
        break;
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
