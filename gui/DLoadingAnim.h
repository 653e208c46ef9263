#pragma once
// The loading animation: a small strip of frames shown in a corner of the window while
// textures, meshes and scenes load, one step per loading tick, before any frame is drawn.
//
// The strip is the texture "misc\loading": frames laid side by side, the transparent colour
// already keyed out to alpha 0 by the data tools. A tick that moves the animation on to
// another frame shows it at once: the frame is laid over the back buffer where it belongs,
// the back buffer is presented, and the pixels it covered are put back, so a scene being
// built meanwhile stays as it was. The device's states, target and viewport are not touched:
// every step is a pixel copy.
//
// A frame is shown no sooner than presentInterval after the one before it: a frame that is
// due earlier waits for a later tick (loads often come faster than a screen shows pictures,
// and every showing copies and presents the whole back buffer).

#include <cstdint>
#include <vector>

class DSpace;
class DTexture;
class PGfxSurface;

class DLoadingAnim {
public:
    DLoadingAnim() = default;
    ~DLoadingAnim() { Free(); }
    DLoadingAnim(const DLoadingAnim&) = delete;
    DLoadingAnim& operator=(const DLoadingAnim&) = delete;

    // Stores the position and takes the strip texture from the renderer's cache; false when
    // it is missing (the rest is then left unset). transparentColour (0x00BBGGRR) is the
    // colour the strip was keyed with.
    bool Init(DSpace* space, int x, int y, const char* stripTexture, int frameWidth, int frameHeight, int frameCount,
              uint32_t transparentColour);
    // Counts one tick and shows frame (ticks / 10) mod frame count when it is not the one
    // on screen already and presentInterval has passed since the last one was shown. Never
    // fails: a device that cannot copy simply shows nothing.
    void Tick();
    // The application's first frame ends the loading: nothing is shown any more, so the
    // strip and the copies kept for drawing go (as Free).
    void Finish() { Free(); }
    // Drops the strip and the copies kept for drawing.
    void Free();

    // The frame a tick count shows.
    int FrameOf(uint32_t ticks) const { return frameCount > 0 ? int((ticks / 10) % uint32_t(frameCount)) : 0; }
    // Lays a frame over the back buffer at the animation's place (no present); false when it
    // cannot be drawn. The covered pixels are kept for Restore.
    bool DrawFrame(int frame);
    // Puts back what the last DrawFrame covered.
    void Restore();

    int32_t x = 0, y = 0;
    int32_t frameWidth = 0, frameHeight = 0;
    int32_t frameCount = 0;
    DTexture* strip = nullptr;
    uint32_t transparentColour = 0;
    uint32_t tickCount = 0;
    int32_t shownFrame = -1; // the frame last presented; -1 before the first
    uint32_t presents = 0;   // frames presented so far
    // The shortest time between two frames shown, in seconds, and the clock it is measured
    // with (seconds from any fixed moment).
    double presentInterval = 1.0 / 20.0;
    double (*clock)() = SteadySeconds;

    static double SteadySeconds();

private:
    bool PrepareStrip();

    DSpace* m_space = nullptr;
    std::vector<uint32_t> m_stripPixels; // the strip as ARGB, m_stripWidth pixels a row
    uint32_t m_stripWidth = 0, m_stripHeight = 0;
    PGfxSurface* m_saved = nullptr;   // the back-buffer pixels under the frame
    PGfxSurface* m_composed = nullptr; // the frame laid over them
    int32_t m_drawnW = 0, m_drawnH = 0; // the part of the frame inside the back buffer
    bool m_covered = false;
    double m_shownAt = 0.0; // the clock when the last frame was shown
};
