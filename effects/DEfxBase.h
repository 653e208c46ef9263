#pragma once
// The game's one effect and sound hub: the effect definitions, the rendering and sound options,
// the sound manager and music player, the shared ring-effect resources and the screen flashes.
// The game application creates it at start-up; every scene keeps a pointer to it.
//
// So far it carries what the scenes read of it: the renderer, which a scene made without one
// of its own takes from here.

class DSpace;

class DEfxBase {
public:
    DEfxBase() = default;
    DEfxBase(const DEfxBase&) = delete;
    DEfxBase& operator=(const DEfxBase&) = delete;

    DSpace* space = nullptr; // the renderer, not owned
};
