#pragma once
// A sequence of full-screen pictures with fade envelopes, as the start screen plays them.
// Each slide waits for its start offset (counted from the end of the slide before it; a
// negative offset overlaps the two), fades in, holds and fades out; the colour runs from the
// start colour to the full colour as the envelope rises. The owner advances the play time and
// renders the sequence every frame. A slide holds its picture only from shortly before it
// shows until it is over: the pictures are large, and few of them show at once.

#include "engine/DColor.h"
#include "engine/DLinkedList.h"

#include <cstdint>

class DSpace;
class DTexture;

// What a slide is made from: 80 words, copied whole into the slide.
struct DSlideDesc {
    char picture[260] = {}; // texture name for DSpace::GetTexture
    float scaleX = 1.0f, scaleY = 1.0f;
    float startOffset = 0.0f;
    float fadeIn = 0.0f;
    float hold = 0.0f;
    float fadeOut = 0.0f; // negative: held for ever once faded in
    DColor full = {1, 1, 1, 1};
    DColor start = {0, 0, 0, 0};
    int32_t blendMode = 0; // the renderer's blend modes
};
static_assert(sizeof(DSlideDesc) == 320, "a slide description is 80 words");

struct DSlide {
    DSlide* prev = nullptr;
    DSlide* next = nullptr;
    DSlideDesc desc;
    float duration = 0.0f; // start offset + fade-in + hold + fade-out
    int32_t width = 0, height = 0; // the picture's size, known from the start
    DTexture* picture = nullptr; // one reference held while the slide shows or is about to
    // A play time from which the picture is held already, however far off the slide still is
    // (until the slide is over); negative: only from a lead before it shows.
    float heldFrom = -1.0f;
    bool named = false; // its picture did not load and was named (once)
};

class DSlides {
public:
    DSlides() = default;
    // Releases every slide's picture and the further texture reference.
    ~DSlides();
    DSlides(const DSlides&) = delete;
    DSlides& operator=(const DSlides&) = delete;

    bool Init(DSpace* s)
    {
        space = s;
        return true;
    }
    // Appends a slide; false, with nothing kept, when its picture does not exist. The total
    // length grows by the slide's duration.
    bool Add(const DSlideDesc& desc);
    // Takes the pictures of the slides that show at the play time or begin within Lead
    // seconds (or are held from an earlier time already reached), and lets go of the others
    // (Render does this first). Half a second: a picture
    // loads in a frame or two, and the start screen's first frames (its black second before
    // the first picture) need none.
    void KeepPictures();
    static constexpr float Lead = 0.5f;
    void Advance(float dt) { playTime += dt; }
    // Draws every slide showing at the play time, centred on the back buffer (in triple-head
    // mode also a third of the width to either side, dimmer); blending off afterwards.
    void Render();

    // The envelope of a slide at f seconds after its start offset: 0..1, or a negative value
    // when it is not shown (not begun or over).
    static float Envelope(const DSlideDesc& d, float f);

    DSpace* space = nullptr;
    float totalLength = 0.0f;
    float playTime = 0.0f;
    DLinkedList<DSlide> slides;
    DTexture* texture = nullptr; // a further reference, released with the sequence
};
