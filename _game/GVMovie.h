#pragma once
// The movie view: plays a cut scene on its own, without the game, when the command line
// names a movie sequence (".msq") or a movie mesh (a ".msh" whose path holds "movie_").
// The sequence loops until Enter ends it, unless the frames are being captured, in which
// case it plays once; the program ends with it. The "Movie" screen lets the mouse scrub
// through the sequence, and a line at the bottom right shows the frame counter.

#include "_game/GVView.h"

#include <string>

class GIMovie;
class MovieSequence;

class GVMovie : public GVView {
public:
    // The key of the frame counter line in the statistics overlay.
    static constexpr int CounterKey = 100;

    GVMovie() = default;
    // Deletes the screen, then clears and frees the sequence.
    ~GVMovie() override;

    // name: the file's path without its extension. False, with the reason in error, when
    // the sequence or mesh cannot be played.
    bool Init(const char* name, bool isSequence);
    void Update(float dt) override;
    void Render() override;

    // The counter line's values: frame rate, frame, movie time, sequence time.
    static std::string CounterLine(int frameRate, float movieTime, float sequenceTime);

    MovieSequence* sequence = nullptr;
    GIMovie* screen = nullptr;
    std::string error;
};
