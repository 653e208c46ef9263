#pragma once
// Base of every screen of the game. A screen is a named object (its name is also the name
// of its GUI definition file and window) that can be shown and hidden, ticks once per
// frame while visible and may take raw input. Every constructed screen is entered in one
// registry in creation order, which orders every broadcast.
//
// This is the part of the toolkit the strategic layer needs so far: the name, the visible
// flag with the show and hide protocol, the registry and its lookup by name. The window,
// parts and the remaining broadcasts come with the GUI toolkit.

#include <cstdint>
#include <vector>

class GIInterface {
public:
    GIInterface();
    virtual ~GIInterface();
    GIInterface(const GIInterface&) = delete;
    GIInterface& operator=(const GIInterface&) = delete;

    virtual const char* GetName();
    virtual void Refresh() {}
    virtual void RenderOverlay() {}
    virtual bool OnInput(uint32_t, uint32_t, int32_t) { return false; }
    virtual bool OnCommand(int, const char*, void*) { return false; }
    virtual void Hook6() {}
    virtual void Reset() {}
    virtual void Hook8() {}
    virtual void OnShow() {}
    virtual void OnHide() {}
    virtual void Tick(float) {}

    bool IsVisible() const { return visible; }
    // Shows a hidden screen (visible, then OnShow); nothing for a visible one.
    void Show();
    // Hides a visible screen (visible cleared, then OnHide); nothing for a hidden one.
    void Hide();

    // The first registered screen of that name (case-insensitive), or null.
    static GIInterface* Find(const char* name);
    static void RefreshAll();
    static const std::vector<GIInterface*>& Registry();

    bool visible = false;
};
