#pragma once
// The tactical interface's panels. Every panel of the combat HUD (the ship and target
// lists, the device, energy, command, close-range and repair buttons, the target's device
// list and status box, the status panel) is a GITacticsPanel: a screen of its own, placed by
// its owner, the tactical screen, at a fixed position, refreshed by it once per frame in one
// pass (Update, then UpdateBars), flashing while the mouse enters it, and driven by clicks,
// hotkeys and the owner's selection. Panels that show one device of a ship derive from
// GITacticsIconPanel, which carries the shared device look: name, index, condition diamond
// and glow. PanelGroupSlide slides a group of controls and the panels attached to it in and
// out together; GITacticsItem is the mouse listener the panels put on their buttons.

#include "engine/DColor.h"
#include "gui/DGuiComponent.h"
#include "gui/GIInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

class DAnimCurve;
class DAnimValue;
class DGuiButton;
class DGuiEditBox;
class DGuiIcon;
class GIInfoPanel;
class GITactics;
class TDevice;
class TScene;
class TShip;

// ---- helpers shared by the panels ----------------------------------------------------------

// Entry n of the GUI colour table (transparent outside it).
DColor GuiColour(int index);
// An edit box's text colour, rewritten (and the box rebuilt) only when it changes.
void SetTextColour(DGuiEditBox* box, const DColor& c);
// A name into a box of fixed width: in the box's own lettering when it fits, else in the
// largest smaller size that fits (down to 8), so that no name is cut at the box's edge.
// baseSize keeps the box's own size (-1: not known yet, taken on the first call).
void SetFittedText(DGuiEditBox* box, const char* text, int32_t& baseSize);
// The colour of an icon's or a button's state 0.
void SetIconColour(DGuiIcon* icon, const DColor& c);
void SetButtonColour(DGuiButton* button, const DColor& c);
// Switches a component's clip rectangle on with the given edges.
void SetClipRect(DGuiComponent* c, int left, int top, int right, int bottom);
// Moves one edge of a switched-on clip rectangle; rebuilt when it changed.
void SetClipLeft(DGuiComponent* c, int left);
void SetClipRight(DGuiComponent* c, int right);
// Shows or hides a component (nothing for none).
void ShowComponent(DGuiComponent* c, bool on);
// A device's condition colour: damage below 0.25 colour 23, else by damage state 0..3
// colours 41..44; no device or another state transparent.
DColor DeviceStateColour(const TDevice* device);
// The player's race, -1 without a universe.
int PlayerRace();

class GITacticsPanel : public GIInterface {
public:
    GITacticsPanel();
    // Unlinks the panel from its owner's list.
    ~GITacticsPanel() override;

    const char* GetName() override { return ""; }
    // Swallows mouse moves and presses over the panel's window while it shows a ship.
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    // The hover flash and the pulse.
    void Tick(float dt) override;

    // Loads the panel's window (named panels), moves it to (x, y), gives it the resting
    // additive colour 11, appends the panel to the owner's list. False without a window
    // for a named panel.
    virtual bool Init(GITactics* owner, float x, float y);
    // The per-frame refresh; the base takes the first selected ship.
    virtual void Update(float dt);
    // The second refresh of the frame, for bars.
    virtual void UpdateBars() {}
    // Primary action (hotkey, left click) and secondary one (hotkey with the number-pad
    // minus held, right click).
    virtual void Activate() {}
    virtual void ActivateAlt() {}
    // The name the tutorial box finds the panel by, or null.
    virtual const char* GetTutorialName() { return nullptr; }
    // The battle is gone: the panel lets go of its scene, ship and whatever of them it
    // points at (a panel showing nothing until the next battle's first update).
    virtual void ForgetBattle();
    // A ship is leaving the battle: the panel lets go of it and of whatever of it it shows
    // (a panel that is not refreshed, in a group sliding out, would still name it).
    virtual void ForgetShip(TShip* gone);
    virtual void Hide();
    virtual void Show();

    void SetBlink(bool on);
    void SetPulse(bool on);
    // Shows the window while the panel has a ship, else hides it (the visible flag stays).
    void ShowWindowIfShip();
    // A control of the panel's own window, or of the owner's window for a panel without one.
    DGuiComponent* Control(const char* name);

    TScene* scene = nullptr;
    GITactics* owner = nullptr;
    GITacticsPanel* next = nullptr;
    float blinkPhase = 0.0f;
    float pulsePhase = 0.0f;
    bool blinking = false;
    bool blinkAllowed = false;
    bool blinkForced = false;
    TShip* ship = nullptr;
    bool hasShip = false;
    bool hadShip = false;
    bool usable = false;
    bool active = false;
    int32_t hotkey = 0;
    std::unique_ptr<DAnimValue> blinkAnim;
    std::unique_ptr<DAnimValue> pulseAnim;
    bool pulseOn = false;

protected:
    // The additive colour of the panel's window (nothing without one).
    void SetWindowAdd(const DColor& c);
};

// A panel showing one device of a ship.
class GITacticsIconPanel : public GITacticsPanel {
public:
    // The base Init, then the controls every device panel has: Activate, Name, Index,
    // Rombusz, Hatter and RombuszGlow.
    bool Init(GITactics* owner, float x, float y) override;
    // The look without a device: "---", no index, button and window disabled, not usable.
    void NoDeviceLook();
    // Switched-on look (text colours, glow, Connect icon and Stored bar) or switched off.
    void SetActiveLook(bool on);
    // Colours the diamond by the device's condition and enables the button and the window
    // when the device can be used.
    void ShowCondition(TDevice* d);
    // Enables or disables the button and the window together.
    void EnableFace(bool on);
    // A click on the device's switch: a device whose type has a maneuver makes the ship's
    // formation fly that maneuver (the formation re-arranges; with the device working its
    // ship leads). Nothing outside a formation.
    void HandOverManeuver();
    void ForgetBattle() override;
    void ForgetShip(TShip* gone) override;

    DGuiButton* activateButton = nullptr;
    DGuiEditBox* nameBox = nullptr;
    int32_t nameSize = -1; // the name box's own lettering size
    DGuiEditBox* indexBox = nullptr;
    DGuiEditBox* targetBox = nullptr; // weapon panels
    DGuiIcon* diamondIcon = nullptr;
    DGuiIcon* backIcon = nullptr;
    DGuiIcon* storedBar = nullptr; // weapon panels; the repair panels' damage bar
    DGuiIcon* glowIcon = nullptr;
    DGuiIcon* connectIcon = nullptr; // shield, engine and support panels
    TDevice* device = nullptr;
};

// Slides a control group of the owner and the windows of the attached panels vertically
// between from (hidden) and to (shown) along ten keys, each halving the distance left.
class PanelGroupSlide {
public:
    PanelGroupSlide(GIInfoPanel* group, float from, float to);
    ~PanelGroupSlide();
    PanelGroupSlide(const PanelGroupSlide&) = delete;
    PanelGroupSlide& operator=(const PanelGroupSlide&) = delete;

    // Rebuilds the keys; nothing when the range is the current one.
    void SetRange(float from, float to);
    void Update(float dt);
    void SlideIn();
    void SlideOut();
    // Stopped at the start (value back at from).
    void Reset();
    void Attach(GITacticsPanel* panel) { attached.push_back(panel); }
    bool Moving() const;

    GIInfoPanel* group = nullptr;
    std::vector<GITacticsPanel*> attached;
    std::unique_ptr<DAnimCurve> curve;
    float value = 0.0f;
    int32_t pending = 0;
    bool atEnd = false;
    bool atStart = false;
    float from = 0.0f;
    float to = 0.0f;
};

// The mouse listener a panel puts on its button; each panel kind has its own member.
class GITacticsItem : public DGuiMouseListener {
public:
    explicit GITacticsItem(GITacticsPanel* p) : panel(p) {}
    GITacticsPanel* panel = nullptr;
};
