#pragma once
// Polyphase synthesis filter bank: turns slots of 32 subband samples into 32 PCM samples
// (fewer with a rate reduction), and the fast cosine transforms it and the Layer III IMDCT use.

#include <cstdint>

struct Mp3SynthState {
    float ring[16][64];   // the last 16 matrixed vectors, ring[slot] the newest
    int32_t slot;         // 0..15
    int32_t shift;        // reduction shift 0, 1 or 2
    bool equalize;
    float gains[32];      // equalizer gains per subband
};

void Mp3SynthReset(Mp3SynthState& s);

constexpr int MP3_SYNTH_MAX_SLOTS = 36;

// count slots (at most MP3_SYNTH_MAX_SLOTS) of 32 subband samples in, 32 >> shift samples per
// slot out, one after the other.
void Mp3SynthesizeSlots(Mp3SynthState& s, const float (*subbands)[32], int count, int16_t* out);

// The same for both channels, written interleaved (left, right, left, ...).
void Mp3SynthesizeSlotsStereo(Mp3SynthState& left, Mp3SynthState& right, const float (*l)[32],
                              const float (*r)[32], int count, int16_t* out);

// The form of the synthesis: the best one the processor runs (the AVX2 form where it has
// AVX2), or the baseline one. Both give the same samples; tests compare them.
enum class Mp3SynthForm { Best, Baseline };
void Mp3SetSynthForm(Mp3SynthForm form);

