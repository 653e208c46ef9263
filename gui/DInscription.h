#pragma once
// A texture with text baked into it: text is drawn with the GUI's text layer into a render
// target, copied into the texture's first level, and the mip chain rebuilt from it; every
// level gets a one-pixel frame in the background colour so that filtering never pulls
// colours from beyond the plate. The tactical battle gives each ship a name plate this way
// (256 x 64) and puts it on the mesh parts named "__inscription__".
//
// All inscriptions alive at one time share one render-target surface, made for the first
// one's size and format: they are expected to be of one size and format. An inscription
// holds at most one reference to it, from its first Begin to Destroy.
//
// Use: Init, then Begin / (set the layer's style and add text) / End any number of times,
// then Destroy. Begin and End change the render target: they run outside a begun frame.

#include <cstdint>

class DSpace;
class DTextLayer;
class DTexture;
class PGfxSurface;

class DInscription {
public:
    DInscription() = default;
    ~DInscription() { Destroy(); }
    DInscription(const DInscription&) = delete;
    DInscription& operator=(const DInscription&) = delete;

    // An empty mip-mapped A8R8G8B8 texture of the size; false when it cannot be made.
    bool Init(DSpace* space, int width, int height);
    // Takes the shared surface (made on first use), starts a text layer with the font and
    // a layout in texture pixels, clears the surface to the background colour and begins the
    // device scene. False when a step fails.
    bool Begin(const char* fontTexture, uint32_t backgroundColour);
    // Draws the text, bakes it into the texture with its mip chain and the frame of every
    // level, and sets the back buffer as the target again. False when no text was begun.
    bool End();
    // Ends a text still open, gives back the shared surface (forgotten process-wide when no
    // reference is left) and destroys the texture.
    void Destroy();

    // The shared surface, or null while no inscription holds it.
    static PGfxSurface* SharedSurface();

    DSpace* space = nullptr;
    DTexture* texture = nullptr; // owned
    DTextLayer* layer = nullptr; // owned between Begin and End
    uint32_t background = 0;     // A8R8G8B8
    PGfxSurface* surface = nullptr;
};
