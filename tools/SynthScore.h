#pragma once
// The demo's score: four pieces of music, written here as notes and rendered by a small
// synthesiser (wavetable voices, sampled drums, a reverb and a delay). Each piece is one loop:
// whatever rings on past its last bar (note releases, echoes, the reverb's tail) is folded
// back onto its first bars, so that the piece played over and over has no seam.

#include <string>
#include <vector>

namespace score {

constexpr int Rate = 44100;

// A rendered piece: interleaved stereo, -1..1, exactly one loop long.
struct Piece {
    std::vector<float> samples;
    size_t Frames() const { return samples.size() / 2; }
};

// The pieces by name: "menu" (the start screen), "starmap" (the galaxy and system views),
// "battle" (tactical scenes) and "city" (the city view).
const std::vector<std::string>& PieceNames();
// Renders the named piece; false for a name that is none of them.
bool Render(const std::string& name, Piece& out);

} // namespace score
