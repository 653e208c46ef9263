#pragma once
// The one-dimensional animation envelope of the 3D code: a list of keys (time, value,
// interpolation shape and shape parameters) and a behaviour before the first and after the
// last key. Each mesh frame carries up to nine of them for position, rotation and scale.
//
// A key's shape governs the interval that ends at that key:
//   0 TCB (Kochanek-Bartels: tension, continuity, bias), 1 Hermite, 2 one-dimensional
//   Bezier (p0 incoming, p1 outgoing tangent for both), 3 linear, 4 stepped, 5
//   two-dimensional Bezier (p0, p1 time and value offset of the incoming handle, p2, p3 of
//   the outgoing one).
// Behaviours outside the keys: 0 reset (0), 1 constant (the end key's value), 2 repeat,
// 3 oscillate (repeat back and forth), 4 offset repeat (each repetition shifted by the
// value change over the keys), 5 linear (the end interval extrapolated).
//
// Track record in a mesh file (little-endian): channel u8, constant f32, key count u16,
// pre behaviour u8, post behaviour u8; then per key 37 bytes: value f32, time f32, shape u8,
// tension, continuity, bias, p0, p1, p2, p3 (f32 each).

#include <cstdint>

class DByteReader;

class DKeyframeCurve {
public:
    enum Shape : int32_t { TCB = 0, Hermite = 1, Bezier = 2, Linear = 3, Stepped = 4, Bezier2D = 5 };
    enum Behaviour : int32_t { Reset = 0, Constant = 1, Repeat = 2, Oscillate = 3, OffsetRepeat = 4, Extrapolate = 5 };

    static constexpr int TrackHeaderSize = 9;
    static constexpr int KeyRecordSize = 37;

    struct Key {
        float value = 0.0f;
        float time = 0.0f;
        int32_t shape = Linear;
        float tension = 0.0f, continuity = 0.0f, bias = 0.0f;
        float p[4] = {};
    };

    // The 9-byte header of a track in a mesh file.
    struct TrackHeader {
        uint8_t channel = 0;
        float constant = 0.0f;
        uint16_t keyCount = 0;
        uint8_t pre = 0;
        uint8_t post = 0;
        bool Read(DByteReader& in);
    };

    DKeyframeCurve() = default;
    ~DKeyframeCurve();
    DKeyframeCurve(const DKeyframeCurve&) = delete;
    DKeyframeCurve& operator=(const DKeyframeCurve&) = delete;

    // Reads the keys that follow a track header: without keys only the constant is taken (the
    // behaviours stay 0); otherwise the header's key count of 37-byte records in file order
    // and the two behaviours. False (curve unchanged) when the keys are not all there.
    bool Load(DByteReader& in, const TrackHeader& header);
    // Replaces the keys (copied, in the order given) and the behaviours.
    void SetKeys(const Key* keys, int count, int pre, int post);

    // The value at a time. No keys: 0 (callers take the constant themselves); one key: its
    // value. Keys are expected in ascending time order.
    float Evaluate(float time) const;
    // Whether a key's time lies strictly between t0 - 0.01 and t1 + 0.01.
    bool HasKeyIn(float t0, float t1) const;

    float constant = 0.0f;
    Key* keys = nullptr; // keyCount of them, in time order
    int32_t keyCount = 0;
    int32_t pre = Reset;
    int32_t post = Reset;

private:
    float Outgoing(int k0, int k1) const;
    float Incoming(int k0, int k1) const;
    float Bezier2DValue(int k0, int k1, float time) const;
    float ExtrapolateEnd(float time, bool before) const;
};
