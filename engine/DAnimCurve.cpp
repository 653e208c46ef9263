#include "engine/DAnimCurve.h"

DAnimCurve::DAnimCurve(float* driven) : target(driven), timeAnim(&time) { timeAnim.speed = 1.0f; }

bool DAnimCurve::AddKey(float t, float value)
{
    if (t != t)
        return false; // a time that compares with nothing has no place in the order
    Key* after = first;
    while (after && !(after->time > t)) {
        if (after->time == t)
            return false;
        after = after->next;
    }
    Key* key = new Key{after, after ? after->prev : last, t, value};
    (key->prev ? key->prev->next : first) = key;
    (after ? after->prev : last) = key;
    ++count;
    ResetRange();
    return true;
}

void DAnimCurve::ClearKeys()
{
    while (first) {
        Key* next = first->next;
        delete first;
        first = next;
    }
    last = nullptr;
    count = 0;
}

bool DAnimCurve::RemoveKey(float t)
{
    Key* key = first;
    while (key && key->time != t)
        key = key->next;
    if (!key)
        return false;
    (key->prev ? key->prev->next : first) = key->next;
    (key->next ? key->next->prev : last) = key->prev;
    delete key;
    --count;
    ResetRange();
    return true;
}

void DAnimCurve::ResetRange()
{
    if (!first)
        return;
    timeAnim.min = first->time;
    timeAnim.max = last->time;
}

void DAnimCurve::Update(float dt)
{
    timeAnim.state = state;
    timeAnim.mode = mode;
    timeAnim.Update(dt);
    if (!first)
        return;
    // The keys around the time: a key at exactly the time, the first later key and the one
    // before it, or the first or last key alone outside the keys.
    const Key* upper = first;
    while (upper && !(upper->time >= time))
        upper = upper->next;
    float value;
    if (!upper)
        value = last->value;
    else if (upper->time == time || !upper->prev)
        value = upper->value;
    else {
        const Key* lower = upper->prev;
        const float a = upper->time - time, b = time - lower->time;
        value = (b * upper->value + a * lower->value) / (a + b);
    }
    if (target)
        *target = value;
    state = timeAnim.state;
}
