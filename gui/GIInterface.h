#pragma once
// Base of every screen of the game. A screen is a named object that owns one GUI window
// loaded from the GUI definition file bearing its name, receives that window's events,
// draws an optional overlay, ticks once per frame and may take raw input. Every constructed
// screen is entered in one registry in creation order, which orders every broadcast: ticks,
// overlays, input, refreshes and resets. The registry also carries the show and hide
// protocol: to show a screen, its visible flag is set, its window shown, then OnShow; to hide
// it, the flag is cleared, its window hidden, then OnHide.
//
// GIPart is a piece of behaviour bound to one named component of its screen's window;
// GITooltip the one screen that shows the text of the hovered component after the mouse has
// rested on it for 0.6 s.

#include <cstdint>
#include <initializer_list>
#include <vector>

class CWaveIO;
class DGuiComponent;
class DGuiWindow;
class DSpace;
class DTextOverlay;
class DGuiEditBox;
class GIInterface;

class GIPart {
public:
    GIPart() = default;
    // When bound and the owner has a window: hides the bound component and takes it out of
    // the window without deleting it.
    virtual ~GIPart();
    GIPart(const GIPart&) = delete;
    GIPart& operator=(const GIPart&) = delete;

    virtual int GetKind() { return 0; }
    // The name of the component the part binds to.
    virtual const char* GetName() { return ""; }
    // Stores the owner and binds the part to the owner window's top-level component of the
    // part's name (none when there is none).
    virtual void Attach(GIInterface* screen);
    virtual void Tick(float) {}
    virtual bool OnEvent(int, uint32_t) { return false; }
    virtual void Show();
    virtual void Hide();

    bool visible = false;
    DGuiComponent* component = nullptr;
    GIInterface* owner = nullptr;
};

class GIInterface {
public:
    // Empty part list, hidden, no window; appended to the registry.
    GIInterface();
    // Deletes the window, leaves the registry, frees the part list (not the parts).
    virtual ~GIInterface();
    GIInterface(const GIInterface&) = delete;
    GIInterface& operator=(const GIInterface&) = delete;

    // ---- the virtual slots, in order ----
    // The screen's name, also its GUI file's and window's; empty: no window.
    virtual const char* GetName();
    virtual void Refresh() {}
    virtual void RenderOverlay() {}
    virtual bool OnInput(uint32_t, uint32_t, int32_t) { return false; }
    // Codes 100 and 101 and nameless events: false. Otherwise the first part named like the
    // component (case-insensitive) gets OnEvent (code, event) and its answer is returned.
    virtual bool OnCommand(int code, const char* name, uint32_t event);
    virtual void Hook6() {}
    virtual void Reset() {}
    virtual void Hook8() {}
    virtual void OnShow() {}
    virtual void OnHide() {}
    virtual void Tick(float) {}

    // Takes the renderer, sound device and main text overlay from the application, and loads
    // the window "gui\<GetName>.gui" (this screen its listener) when the name is not empty.
    // True also when the file is missing: the screen then has no window.
    bool Init();
    void TickWithParts(float dt);
    int AddPart(GIPart* part);
    void RemovePart(GIPart* part);
    void DeleteParts();

    bool IsVisible() const { return visible; }
    // The show and hide steps; nothing for a screen already in that state.
    void Show();
    void Hide();

    // ---- the registry ----
    static GIInterface* Find(const char* name);
    // Shows the named screens that are hidden, then hides every other screen that was
    // visible; named screens visible already get no call.
    static void ShowOnly(std::initializer_list<const char*> names);
    static void SuspendVisible();
    static void RestoreSuspended();
    // Whether a screen is hidden by SuspendVisible and comes back with RestoreSuspended.
    static bool IsSuspended(const GIInterface* screen);
    // Hides every visible screen but those kept.
    static void HideAllBut(const std::vector<GIInterface*>& kept);
    // True while ShowOnly, SuspendVisible or HideAllBut hide screens together: a screen that
    // covers others then gives none of them back as it hides.
    static bool HidingAll();
    // The screens RestoreSuspended shows next, in place of those suspended so far (those
    // asked for with SuspendAlso stay asked for).
    static void ReplaceSuspended(const std::vector<GIInterface*>& screens);
    // A hidden screen that RestoreSuspended shows too (once, however often asked, and also
    // when the suspended screens are replaced meanwhile).
    static void SuspendAlso(GIInterface* screen);
    static void ShowList(std::initializer_list<GIInterface*> screens);
    static void ShowByName(std::initializer_list<const char*> names);
    static void HideList(std::initializer_list<GIInterface*> screens);
    static void HideByName(std::initializer_list<const char*> names);
    static void TickAll(float dt);
    static void RenderOverlayAll();
    static void RefreshAll();
    static void ResetAll();
    static bool DispatchInput(uint32_t msg, uint32_t wParam, int32_t lParam);
    static const std::vector<GIInterface*>& Registry();

    DSpace* space = nullptr;
    CWaveIO* sound = nullptr;
    DTextOverlay* overlay = nullptr;
    DGuiWindow* window = nullptr;
    bool visible = false;
    std::vector<GIPart*> parts;
};

// The tooltip screen ("tooltip"): its window sorts above every other and never takes the
// mouse; its "tooltip" edit box shows the hovered component's text beside the cursor.
class GITooltip : public GIInterface {
public:
    // Lets go of being the tooltip before its window and controls go.
    ~GITooltip() override;
    const char* GetName() override { return "tooltip"; }
    void OnHide() override { hovered = nullptr; }
    void Tick(float dt) override;
    // The base Init, then the "tooltip" component (false when it or the window is missing);
    // the window's Z the largest float below 2^127 and its hover tracking off.
    bool Init();
    void SetHovered(DGuiComponent* c);

    // Makes the one tooltip (kept in Instance) and returns its Init result.
    static bool Create();
    static GITooltip* Instance();
    static void Destroy();

    DGuiComponent* hovered = nullptr;
    DGuiEditBox* control = nullptr;
    float hoverTime = 0;
};

// Offers a component (or none) to the tooltip when it exists.
void ShowTooltipFor(DGuiComponent* c);
// The tooltip lets go of a component that is going away.
void ForgetTooltipOf(const DGuiComponent* c);
// Removes at once every text of key 200 from an overlay.
void ClearOverlayDebugText(DTextOverlay* overlay);
