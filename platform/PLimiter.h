#pragma once
// The mixer's output stage: a peak limiter that keeps the mixed sum inside the 16-bit sample
// range without clipping. Below its threshold it does nothing (the mix passes bit for bit);
// a louder peak lowers the gain at once by just what that peak needs, the gain holds for a
// moment and then comes back slowly, so that a loud battle is turned down smoothly instead of
// being cut off flat at full scale.

#include <cstddef>
#include <cstdint>

class PLimiter {
public:
    // Threshold in sample units (full scale 32768); times in seconds; rate in Hz.
    explicit PLimiter(float threshold = 32000.0f, float holdSeconds = 0.02f, float releaseSeconds = 0.25f,
                      uint32_t rate = 44100);

    // Scales interleaved stereo frames in place: afterwards no sample exceeds the threshold.
    void Process(float* stereo, size_t frames);

private:
    float threshold_;
    uint32_t holdFrames_;
    float releaseFactor_;
    float envelope_ = 0.0f; // the peak level the gain answers to
    uint32_t held_ = 0;     // frames the envelope has held since its last peak
};
