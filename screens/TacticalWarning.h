#pragma once
// The warning indicators beside a ship's HUD box in battle: a row of small icons that tell
// the player what is wrong with the ship (shield down, under attack, radiation, engines or
// weapons lost, crew or support energy low, evacuation) or what just happened to it
// (arrived, escaped, scanned, out of ammunition, no more squadrons, a task done or failed).
// Each indicator belongs to one ship, owns a clone of the GUI container template of its name
// in the tactical screen's window, watches its ship and fades its icon between two colours
// and out again. Condition kinds follow the ship's alert levels and speak through the
// scene's spoken warnings; event kinds are switched on by scripts and go away by
// themselves. The ship builds its indicators, ticks them every frame and lays out the row.

#include "engine/DColor.h"
#include "tactics/TShipIndicator.h"

#include <vector>

class DGuiComponent;
class DGuiWindow;
class TDevice;
class TShip;

class TacticalWarning : public TShipIndicator {
public:

    explicit TacticalWarning(TShip* ship);
    // The names of the container prototypes the indicators' icons are copies of, ending
    // with a null.
    static const char* const* IconPrototypes();
    // Takes the icon out of the window and deletes it (while the window still exists).
    ~TacticalWarning() override;
    TacticalWarning(const TacticalWarning&) = delete;
    TacticalWarning& operator=(const TacticalWarning&) = delete;

    // While the icon is hidden: whether the indicator must come up.
    void Arm(TShip*) override {}
    // While the icon is shown (from Tick).
    virtual void Check(TShip*) {}
    // The inner icon's width while the icon is shown, else 0.
    float GetWidth() override;
    // Puts the icon's top left corner at (x, y), its centre at (x + w/2, y + h/2).
    void PlaceIcon(float x, float y) override;
    // Writes the current colour into the inner icon.
    virtual void UpdateIcon();
    // -1: "clearlocalwarnings" keeps it; 0: it fades.
    int GetClearGroup() override { return -1; }
    void Show() override { SetState(Shown); }
    void FadeOut() override { SetState(FadingOut); }
    // A short text for the status panel, or null.
    virtual const char* GetCaption() { return nullptr; }
    virtual void OnShown() {}
    virtual void OnHidden() {}
    // The template's name, also the indicator's name for scripts.
    const char* GetName() override { return "N/A"; }

    // Advances the fade; runs Check unless checks are held.
    void Tick(TShip* ship, float dt) override;
    // A change of state restarts the blend from the current colour; the same state changes
    // nothing.
    void SetState(int s);
    void ShowIcon();
    void HideIcon() override;
    bool IconShown() const override;

    DColor colourA = {1, 0, 0, 1};
    DColor colourB = {0, 1, 0, 1};
    TShip* ship = nullptr;
    DColor colour = {0, 0, 0, 0};
    DColor fromColour = {0, 0, 0, 0};
    DColor toColour = {0, 0, 0, 0};
    float elapsed = 0.0f;
    float fadeTime = 1.0f;
    bool announced = false;
    DGuiComponent* icon = nullptr;  // owned: the clone in the window
    DGuiWindow* window = nullptr;
    DGuiComponent* inner = nullptr; // the clone's child that carries the picture

protected:
    // The clone of the template of that name with its inner child; the colours.
    void BuildIcon(const char* templateName, const char* child, const DColor& a, const DColor& b);
    // The event kinds: the child named like the template.
    void CreateIcon(const char* templateName) { BuildIcon(templateName, templateName, {1, 0, 0, 1}, {0, 1, 0, 1}); }
    // Spoken warnings of the ship's scene: without a ship no event, with it "Warning_<name>".
    void Announce(const char* name, bool forShip = false);
    void AnnounceMember(int member);
};

// The indicators of a new ship, in their list order: the player's ships get the full set,
// other races theirs, a ship without a race none.
void BuildShipIndicators(TShip* ship, std::vector<TacticalWarning*>& out);
// Lets every new ship build its indicators (the game's start-up, and a test that shows them).
void RegisterShipIndicators();
// The indicator of that name (ignoring case) of the ship, or null.
TacticalWarning* FindShipIndicator(TShip* ship, const char* name);
