#pragma once
// A list of (time, value) keys played with linear interpolation into a float that lives
// elsewhere. The curve drives its own time with a DAnimValue at 1 unit per second between the
// first and the last key's time, by that animator's state and mode rules; users set the
// curve's state (0 idle, 1 forward, 2 backward) and mode directly, and a curve in stop mode
// becomes idle at its end.

#include "engine/DAnimValue.h"

#include <cstdint>

class DAnimCurve {
public:
    struct Key {
        Key* next = nullptr;
        Key* prev = nullptr;
        float time = 0.0f;
        float value = 0.0f;
    };

    // Binds the driven float (never owned); no keys; the time animator on the curve's time.
    explicit DAnimCurve(float* driven);
    ~DAnimCurve() { ClearKeys(); }
    DAnimCurve(const DAnimCurve&) = delete;
    DAnimCurve& operator=(const DAnimCurve&) = delete;

    // Inserts a key in time order and makes the time range first key .. last key; false, with
    // nothing inserted, when a key with exactly that time exists.
    bool AddKey(float time, float value);
    // Deletes every key; the time range stays as it was.
    void ClearKeys();
    // Deletes the key with exactly that time and resets the time range from the keys left;
    // false when there is none.
    bool RemoveKey(float time);
    // DAnimValue::SetValue on the curve's time: 0 from the first key, 1 back from the last,
    // 2 relative; clamped to the range.
    void SetTime(int how, float t) { timeAnim.SetValue(how, t); }
    // Moves the time by the curve's state and mode and writes the value at the new time: the
    // interpolation of the keys around it, or the first or last key's value outside them.
    // Without keys nothing is written. The time animator's state is copied back.
    void Update(float dt);

    int32_t state = DAnimValue::Idle;
    int32_t mode = DAnimValue::Stop;
    float* target = nullptr;
    float time = 0.0f;
    Key* first = nullptr;
    Key* last = nullptr;
    int32_t count = 0;
    DAnimValue timeAnim; // drives time at speed 1

private:
    void ResetRange();
};
