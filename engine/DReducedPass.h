#pragma once
// A layer drawn at a reduced size and laid over the back buffer. Soft, wide, many-layered
// pictures (the nebula behind a space scene, the dust puffs of a battle) fill the screen
// many times over and cost most of a frame at full size under a software rasteriser, yet lose
// nothing visible at half the width and height.
//
// Begin points the drawing at a texture `divisor` times smaller each way, cleared to black;
// with depth, the back buffer's depth values are scaled down into a depth surface of that
// size, so that the layer stays hidden behind what was drawn before it. End points the drawing
// back at the back buffer and lays the texture over the whole of it, filtered, added to what
// is there (Add) or in its place (Replace: for a backdrop drawn first into a cleared buffer,
// where both give the same picture). Only the whole back buffer is reduced: while drawing goes
// elsewhere (cube map faces, shadow maps) or to a part of it (a third of a triple-head screen,
// a GUI view), Begin answers false and the caller draws as usual.
//
// Between Begin and End, geometry with transformed vertices lands where it would have; screen
// coordinates (pre-transformed vertices) are given in back-buffer pixels and mapped with
// ScreenX/ScreenY/ScreenLength.

#include "engine/DTexture.h"
#include "platform/PGfxTypes.h"

#include <cstdint>
#include <vector>

class DSpace;
class PGfxSurface;
class PGfxTexture;

class DReducedPass {
public:
    enum Composite { Add, Replace };

    explicit DReducedPass(DSpace* space, int divisor = 2);
    ~DReducedPass();
    DReducedPass(const DReducedPass&) = delete;
    DReducedPass& operator=(const DReducedPass&) = delete;

    // Whether the pass began (false: draw straight into the back buffer). Coarse: at twice
    // the divisor (a quarter of the width and height for the usual pass), for layers so soft
    // that even half the size shows nothing they need.
    bool Begin(bool withDepth, bool coarse = false);
    // Begin for a backdrop: only while nothing has been drawn into the back buffer since its
    // last clear (then End(Replace) gives the picture drawing at full size would).
    bool BeginBackdrop();
    // A backdrop kept from the frame that last drew it. A caller about to draw a backdrop
    // describes in key everything its picture depends on apart from the device's state: what
    // it draws, in order, with the identities and write counts of its buffers and textures.
    // ReuseBackdrop adds the device's transforms, states, stage states, shaders and bound
    // textures, and when the whole is what it was when the kept picture was drawn, copies
    // that picture back into the layer and lays it in place as End(Replace) does (where
    // drawing it anew costs a software rasteriser the many-layered nebula at the reduced
    // size) and answers true. Otherwise (also while nothing may be reused, as for
    // BeginBackdrop) false: the caller draws the backdrop (BeginBackdrop ... End(Replace))
    // and hands the same key to KeepBackdrop, which keeps a copy of the layer just drawn when
    // the backdrop drawn before it had the same key (the sky stood still over two frames
    // drawn): a moving camera's backdrops are not copied, and the surface the copy goes in
    // is made with the first backdrop kept. The layer is kept rather than the screen it was
    // laid over: a quarter of the pixels, the same picture once laid.
    //
    // Through a turn of the view so small that no point of the picture moves by as much as
    // kStillTurnPixels, a backdrop counts as the same: a camera that wavers by a few
    // millionths of a radian (as a followed ship's slow roll makes it) keeps its backdrop. The
    // bound is worked out from the turn and the projection's pixel size (see TurnInPixels),
    // against the view of the picture kept, so that a slow turn does not creep away from it.
    bool ReuseBackdrop(std::vector<uint8_t>& key);
    void KeepBackdrop(const std::vector<uint8_t>& key);
    static constexpr double kStillTurnPixels = 1.0 / 64.0;
    // The pixels of the surface a backdrop is kept in (0 before one was kept).
    uint32_t KeptPixels() const { return m_kept.width * m_kept.height; }
    // Off: backdrops are always drawn, and what was kept stays as it is (to compare the two).
    bool keepBackdrops = true;

    // Back to the back buffer, the layer laid over it. Nothing when the pass did not begin.
    // With area (back-buffer pixels, right and bottom outside it), a layer drawn only inside
    // it is laid over that part alone (with the pixels its filtered texels reach around it):
    // the rest of an added layer is black and adds nothing, and a software rasteriser pays
    // for every pixel of the composite. A layer in place of what is there (Replace) is
    // stretched over the back buffer by the device where it can (PGfxDevice::StretchColor),
    // the same picture as the quad's without a draw.
    void End(Composite how, const PGfxRect* area = nullptr);
    // End for an added layer drawn in scattered parts of the screen: parts are rectangles
    // (back-buffer pixels, right and bottom outside; they may overlap) that hold all the layer
    // drew. It is laid over the tiles of kCoverTile pixels those parts (with the reach of the
    // filtered texels around them) touch, each tile once, and nowhere else: the same picture
    // as laid over their common bounds, without the pixels between them (a shield's patches
    // spread all round a ship leave much of that box black). Empty: nothing is laid.
    void End(Composite how, const std::vector<PGfxRect>& parts);
    static constexpr int kCoverTile = 32;
    bool Active() const { return m_active; }
    // Makes the surfaces and runs an empty layer with depth once at both sizes (adding black
    // changes nothing), and a stretch between the two, so that the first frame to draw a
    // layer or a backdrop pays none of the set-up: called while a scene loads.
    void Prepare();

    // A back-buffer pixel position or length in the reduced target (pixel centres on integers).
    float ScreenX(float x) const { return (x + 0.5f) * m_scale - 0.5f; }
    float ScreenY(float y) const { return (y + 0.5f) * m_scale - 0.5f; }
    float ScreenLength(float d) const { return d * m_scale; }

private:
    // The surfaces of one size.
    struct Target {
        uint32_t width = 0, height = 0;
        PGfxTexture* texture = nullptr;
        PGfxSurface* surface = nullptr;
        PGfxSurface* depth = nullptr;
        void Free();
    };
    bool Ensure(Target& t, int divisor, bool withDepth);
    // The surface a backdrop is kept in, at the layer's size (made when missing).
    bool EnsureKept();
    // Whether two backdrop keys show the same picture: alike in all but the view, and the
    // views apart by less than kStillTurnPixels.
    static bool SameBackdrop(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
    // Back to the back buffer; the layer laid over the given rectangles (disjoint, whole
    // pixels inside the screen) in one draw, or in place of the back buffer (Replace).
    void Finish(Composite how, const std::vector<PGfxRect>& rects);
    // Whether drawing goes to the whole back buffer (no pass open).
    bool DrawingToWholeBackBuffer() const;

    DSpace* m_space;
    int m_divisor;
    float m_scale;
    bool m_active = false;
    Target m_targets[2]; // at the divisor, and at twice it
    Target* m_current = nullptr;
    Target m_kept;                 // the kept backdrop's layer, at the layer's size
    std::vector<uint8_t> m_keptKey; // what it shows (empty: nothing kept)
    std::vector<uint8_t> m_drawnKey; // what the last backdrop shown (drawn or copied) showed (empty: not keyable)
    // Scratch of End over parts, kept to spare the allocations.
    std::vector<uint8_t> m_tiles;
    std::vector<PGfxRect> m_rects;
    std::vector<DTexture::QuadVertex> m_quads;
};
