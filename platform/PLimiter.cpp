/*
 * Follows the louder channel of each frame with one envelope that jumps up, holds, then decays,
 * and scales both channels alike; the envelope and hold count carry over from one block to the
 * next.
 */
#include "platform/PLimiter.h"

#include <algorithm>
#include <cmath>

// The factor is applied once per frame, so the envelope falls to 1/e in releaseSeconds.
PLimiter::PLimiter(float threshold, float holdSeconds, float releaseSeconds, uint32_t rate)
    : threshold_(threshold),
      holdFrames_(uint32_t(std::max(0.0f, holdSeconds) * float(rate))),
      releaseFactor_(float(std::exp(-1.0 / (std::max(1e-4f, releaseSeconds) * float(rate)))))
{
}

void PLimiter::Process(float* stereo, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        float& l = stereo[2 * i];
        float& r = stereo[2 * i + 1];
        const float peak = std::max(std::fabs(l), std::fabs(r));
        if (peak >= envelope_) {
            envelope_ = peak;
            held_ = 0;
        } else if (held_ < holdFrames_) {
            ++held_;
        } else {
            // Back towards the signal's own level; never below it.
            envelope_ = std::max(peak, envelope_ * releaseFactor_);
        }
        if (envelope_ > threshold_) {
            // A peak of 64000 against a threshold of 32000 gives a gain of 0.5.
            const float gain = threshold_ / envelope_;
            l *= gain;
            r *= gain;
        }
    }
}
