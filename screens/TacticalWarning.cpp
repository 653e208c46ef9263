/*
 * Drives the warning icons and spoken reports that tell the player of trouble or news on a ship in
 * the tactical view. BuildShipIndicators makes a set chosen by the ship's race; condition kinds
 * follow the ship's state through Arm and Check, while event kinds come up once and time out. Both
 * go through SetState, which starts a colour fade, shows the icon and lists the indicator in the
 * ship's activeIndicators. Tick then advances the clock, runs Check, blends the colour and takes
 * the indicator off the list once its fade-out ends. Fades and conditions share elapsed, the time
 * since the last state change.
 */
#include "screens/TacticalWarning.h"

#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "screens/GITactics.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWarningSet.h"

#include <algorithm>
#include <cfloat>
#include <strings.h>

namespace {

constexpr DColor kRed = {1, 0, 0, 1};
constexpr DColor kYellow = {1, 1, 0, 1};
constexpr DColor kGreen = {0, 1, 0, 1};
constexpr DColor kBlue = {0, 0, 1, 1};

// The window the indicators live in: the tactical screen's, while it exists.
DGuiWindow* TacticsWindow()
{
    GITactics* t = TacticsScreen();
    return t ? t->window : nullptr;
}

int Alert(const TShip* ship, int k) { return ship->alerts.level[k]; }
// A ship without an entity counts as not evacuating, so its conditions are still checked.
bool Evacuating(const TShip* ship) { return ship->entity && ship->entity->Behaviour == 2; }
// With no universe no ship counts as the player's own, and callers take their branch for other
// ships.
bool Own(const TShip* ship) { return g_universe && ship->RaceIndex() == g_universe->PlayersRace(); }

// ---- condition kinds ----------------------------------------------------------------------------

class ConditionWarning : public TacticalWarning {
public:
    ConditionWarning(TShip* s, const char* name, const char* child, const char* caption)
        : TacticalWarning(s), name_(name), caption_(caption)
    {
        // Shown fades to red and Highlighted to yellow for the kinds built on this class.
        BuildIcon(name, child, kRed, kYellow);
    }
    const char* GetName() override { return name_; }
    const char* GetCaption() override { return caption_; }
    // Every arming first puts the icon away (nothing while it is hidden).
    void Arm(TShip* s) final
    {
        // Hiding first lets the next ShowIcon start afresh: for an icon still on screen it returns
        // at once, without clearing the colour or calling OnShown.
        HideIcon();
        ArmCondition(s);
    }
    // The condition of a ship whose crew is leaving no longer matters: the icon fades.
    void Check(TShip* s) final
    {
        // EvacuatedWarning opts out, since the very state it reports would otherwise fade it on
        // its first check.
        if (FadesWithEvacuation() && Evacuating(s)) {
            FadeOut();
            return;
        }
        CheckCondition(s);
    }

protected:
    // Whether the indicator must come up (the icon is hidden).
    virtual void ArmCondition(TShip* s) = 0;
    // The icon is shown and the ship is not being evacuated.
    virtual void CheckCondition(TShip* s) = 0;
    virtual bool FadesWithEvacuation() { return true; }

private:
    const char* name_;
    const char* caption_;
};

// Works on four levels: 0 no trouble, 1 from alert 6 (yellow), 2 from alert 12 and 3 from alert 8
// (both red). The field last holds the level seen before, so that a lasting level 3 is not
// announced at every check.
class ShieldWarning : public ConditionWarning {
public:
    explicit ShieldWarning(TShip* s) : ConditionWarning(s, "shieldwarning", "grayshield", nullptr) {}
    void ArmCondition(TShip* s) override
    {
        // Level reads state and elapsed, so it is taken before SetState changes them.
        const int level = Level(s);
        if (level == 1) {
            // A ship of no race gets the yellow icon without a report.
            if (s->RaceIndex() >= 0)
                Own(s) ? Announce("shieldcollapsed") : AnnounceMember(25);
            SetState(Highlighted);
        } else if (level == 2) {
            SetState(Shown);
            AnnounceDown(s);
            s->alerts.Set(12, 0, 0);
        } else if (level == 3) {
            SetState(Shown);
            AnnounceAll(s);
        }
        last = level;
    }
    void CheckCondition(TShip* s) override
    {
        const int level = Level(s);
        if (level == 0) {
            FadeOut();
            last = 0;
            return;
        }
        // An icon that is fading out is in neither state: only last is updated and the fade goes
        // on.
        if (state == Shown) {
            if (level == 1) {
                SetState(Highlighted);
            } else if (level == 3) {
                s->alerts.Set(12, 0, 0);
                if (last != 3)
                    AnnounceAll(s);
            }
        } else if (state == Highlighted) {
            if (level == 2) {
                s->alerts.Set(12, 0, 0);
                AnnounceDown(s);
                SetState(Shown);
            } else if (level == 3) {
                AnnounceAll(s);
                s->alerts.Set(12, 0, 0);
                SetState(Shown);
            }
        }
        last = level;
    }
    int32_t last = 0;

private:
    // The gravest alert wins. Alert 12 is reset once noted, so level 2 is also held while the icon
    // has been red for under 5 seconds: noted at elapsed 0, it still reads 2 at 4.9, and at 5
    // falls to 1 if alert 6 stands, else to 0, which fades the icon.
    int Level(const TShip* s) const
    {
        if (Alert(s, 8))
            return 3;
        if (Alert(s, 12) || (state == Shown && elapsed < 5.0f))
            return 2;
        return Alert(s, 6) ? 1 : 0;
    }
    // Another race's ship gets the same report, member 27, for levels 2 and 3; the player's own
    // ship has a different one for each.
    void AnnounceDown(TShip*) { Own(ship) ? Announce("shielddisabled", true) : AnnounceMember(27); }
    void AnnounceAll(TShip*) { Own(ship) ? Announce("allshieldsdisabled") : AnnounceMember(27); }
};

// Comes up on alert 14, turns yellow after 5 seconds while the alert lasts and fades when it is
// gone.
class EnemyContact : public ConditionWarning {
public:
    explicit EnemyContact(TShip* s) : ConditionWarning(s, "enemycontact", "sword", "Under attack") {}
    void ArmCondition(TShip* s) override
    {
        if (!Alert(s, 14))
            return;
        const float now = s->tscene ? s->tscene->time : 0.0f;
        // The report is limited to one in 30 seconds of scene time, the icon is not: after a
        // report at 100, an arming at 120 only shows the icon and one at 131 is spoken again.
        if (now - lastAnnounced > 30.0f) {
            lastAnnounced = now;
            Announce("fight");
        }
        Show();
    }
    void CheckCondition(TShip* s) override
    {
        if (!Alert(s, 14))
            FadeOut();
        else if (state == Shown && elapsed > 5.0f)
            SetState(Highlighted);
    }
    // So far back that the first contact is announced even at scene time 0.
    float lastAnnounced = -FLT_MAX;
};

// Alert 3 has two grades here: 1 and 2 are yellow, 3 is red, each with its own entering and
// leaving report.
class RadiationWarning : public ConditionWarning {
public:
    explicit RadiationWarning(TShip* s) : ConditionWarning(s, "Radiation", "radiation", "Radiation danger") {}
    void ArmCondition(TShip* s) override
    {
        const int a = Alert(s, 3);
        if (a == 1 || a == 2) {
            SetState(Highlighted);
            Announce("radiation");
        } else if (a == 3) {
            SetState(Shown);
            Announce("Hradiation");
        }
    }
    void CheckCondition(TShip* s) override
    {
        const int a = Alert(s, 3);
        if (a == 1 || a == 2) {
            // State still holds the grade before this check, so it is tested before SetState; the
            // report marks the step down from red.
            if (state == Shown)
                Announce("Hradiationleft");
            SetState(Highlighted);
        } else if (a == 3) {
            if (state != Shown) {
                SetState(Shown);
                Announce("Hradiation");
            }
        } else {
            // Once FadeOut has left both states, later checks of the fading icon speak nothing
            // more.
            if (state == Shown)
                Announce("Hradiationleft");
            else if (state == Highlighted)
                Announce("radiationleft");
            FadeOut();
        }
    }
};

// The engine and weapon losses of own ships: minor (one lost), major (all lost) and
// critical (nothing left for the pilot's purpose) levels.
class LostDeviceWarning : public ConditionWarning {
public:
    using ConditionWarning::ConditionWarning;
    // This default leaves a kind with levels 0 to 2 only, as in EngineLost.
    virtual bool CriticalCondition(TShip*) { return false; }
    virtual bool MinorCondition(TShip*) = 0;
    virtual bool MajorCondition(TShip*) = 0;
    virtual void AnnounceMinor(TShip*) = 0;
    virtual void AnnounceMajor(TShip*) = 0;
    virtual void AnnounceCritical(TShip*) {}
    virtual void ClearAlert(TShip*) = 0;

    // Unlike CheckCondition, this announces the minor level too; a drop from a graver level back
    // to yellow during a check is silent.
    void ArmCondition(TShip* s) override
    {
        const int level = Level(s);
        if (level == last)
            return;
        ClearAlert(s);
        if (level == 1) {
            SetState(Highlighted);
            AnnounceMinor(s);
        } else if (level == 2) {
            SetState(Shown);
            AnnounceMajor(s);
        } else if (level == 3) {
            SetState(Shown);
            AnnounceCritical(s);
        }
        last = level;
    }
    void CheckCondition(TShip* s) override
    {
        const int level = Level(s);
        if (level == 0) {
            FadeOut();
            // With last back at 0, the next loss differs from it and ArmCondition does not return
            // early.
            last = 0;
            return;
        }
        if (level != last) {
            ClearAlert(s);
            if (level == 1) {
                SetState(Highlighted);
            } else if (level == 2) {
                SetState(Shown);
                AnnounceMajor(s);
            } else if (level == 3) {
                SetState(Shown);
                AnnounceCritical(s);
            }
        }
        last = level;
    }
    int32_t last = 0;

private:
    // Major wins over critical, critical over minor. As ClearAlert resets the minor alert, a
    // yellow icon holds level 1 for 5 seconds: a lost engine noted at elapsed 0 reads 1 until 5,
    // then 0, and the icon fades. A critical level holds for its first 5 seconds likewise, even if
    // its condition ends sooner.
    int Level(TShip* s)
    {
        if (MajorCondition(s))
            return 2;
        if (CriticalCondition(s) || (last == 3 && elapsed < 5.0f))
            return 3;
        if (MinorCondition(s) || (state == Highlighted && elapsed < 5.0f))
            return 1;
        return 0;
    }
};

// Alert 11 gives the minor level and alert 10 the major one. Only alert 11 is reset, so level 2
// lasts as long as alert 10 does.
class EngineLost : public LostDeviceWarning {
public:
    explicit EngineLost(TShip* s) : LostDeviceWarning(s, "enginelost", "engine", "Engine lost") {}
    bool MinorCondition(TShip* s) override { return Alert(s, 11) != 0; }
    bool MajorCondition(TShip* s) override { return Alert(s, 10) != 0; }
    void AnnounceMinor(TShip*) override { Announce("enginelost", true); }
    void AnnounceMajor(TShip*) override { Announce("allengineslost"); }
    void ClearAlert(TShip* s) override { s->alerts.Set(11, 0, 0); }
};

// Adds the critical level to the two that alerts 13 (minor) and 7 (major) give: weapons are left,
// but none for what the pilot is set to do.
class WeaponLost : public LostDeviceWarning {
public:
    explicit WeaponLost(TShip* s) : LostDeviceWarning(s, "weaponlost", "weaponlost", "Weapon lost") {}
    bool MinorCondition(TShip* s) override { return Alert(s, 13) != 0; }
    bool MajorCondition(TShip* s) override { return Alert(s, 7) != 0; }
    // The pilot's weapon purpose has no device left that serves it.
    bool CriticalCondition(TShip* s) override
    {
        const int p = Purpose(s);
        // Purpose is 0 without an AI or a pilot; that and other values outside 1 to 4 have no
        // report, so they do not count as critical.
        if (p < 1 || p > 4)
            return false;
        // A device counts while its damageState is below 3. With purpose 2 and the sole device
        // serving it at damageState 3, the loop finds none and the result is true; a ship that has
        // no such device gives true as well.
        for (TDevice* d = s->devices.first; d; d = d->nextDevice)
            if (d->Type() && d->Type()->Purpose[p] && d->damageState < 3)
                return false;
        return true;
    }
    void AnnounceMinor(TShip*) override { Announce("weapondestroyed"); }
    void AnnounceMajor(TShip*) override { Announce("allweaponsdestroyed"); }
    void AnnounceCritical(TShip* s) override
    {
        // Indexed by purpose with entry 0 unused; the range check below keeps the index inside the
        // table.
        static const char* const kNames[5] = {nullptr, "ShieldWeaponsOffline", "HullWeaponsOffline",
                                              "TacticalWeaponsOffline", "ArtilleryWeaponsOffline"};
        const int p = Purpose(s);
        if (p >= 1 && p <= 4)
            Announce(kNames[p]);
    }
    void ClearAlert(TShip* s) override { s->alerts.Set(13, 0, 0); }

private:
    static int Purpose(const TShip* s)
    {
        return s->shipAI && ShipAI::Of(s->shipAI)->pilot ? ShipAI::Of(s->shipAI)->pilot->purpose : 0;
    }
};

class DockShielded : public ConditionWarning {
public:
    explicit DockShielded(TShip* s) : ConditionWarning(s, "DockTargetShielded", "shieldup", "Docking problem") {}
    void ArmCondition(TShip* s) override
    {
        if (!Alert(s, 9))
            return;
        SetState(Shown);
        // The held report goes on until Clear, so the icon has to end through FadeOut, which calls
        // it.
        if (TSpokenWarning* w = Spoken("CantDockShieldUp"))
            w->TriggerHeld(nullptr);
    }
    // While alert 9 lasts the icon stays, turning from red to yellow after 15 seconds; the
    // SetState calls repeated after that do nothing.
    void CheckCondition(TShip* s) override
    {
        if (!Alert(s, 9))
            FadeOut();
        else if (elapsed > 15.0f)
            SetState(Highlighted);
    }
    // The problem is over (or the crew leaves): the repeated report stops with the icon.
    void FadeOut() override
    {
        ConditionWarning::FadeOut();
        if (TSpokenWarning* w = Spoken("CantDockShieldUp"))
            w->Clear();
    }

private:
    // Null without a scene or its warning set, so both callers test the result.
    TSpokenWarning* Spoken(const char* name)
    {
        return ship->tscene && ship->tscene->warnings ? ship->tscene->warnings->Find(name) : nullptr;
    }
};

// Alert 0 at 1 or 2 gives yellow, at 3 red.
class CrewLow : public ConditionWarning {
public:
    explicit CrewLow(TShip* s) : ConditionWarning(s, "crewlow", "crewlow", "Crew Low") {}
    void ArmCondition(TShip* s) override
    {
        const int a = Alert(s, 0);
        if (a == 1 || a == 2) {
            if (state != Highlighted)
                Announce("crewlow");
            SetState(Highlighted);
        } else if (a == 3) {
            if (state != Shown)
                Announce("crewverylow");
            SetState(Shown);
        }
    }
    // Only a turn for the worse is spoken: from 2 to 3 it announces crewverylow, from 3 back to 2
    // the icon turns yellow in silence.
    void CheckCondition(TShip* s) override
    {
        const int a = Alert(s, 0);
        if (a == 1 || a == 2) {
            SetState(Highlighted);
        } else if (a == 3) {
            if (state != Shown)
                Announce("crewverylow");
            SetState(Shown);
        } else {
            FadeOut();
        }
    }
};

// Has a single level: any non-zero alert 2 gives yellow, and 0 fades it.
class SupportLow : public ConditionWarning {
public:
    explicit SupportLow(TShip* s) : ConditionWarning(s, "supportlow", "supportlow", "Support energy Low") {}
    void ArmCondition(TShip* s) override
    {
        if (Alert(s, 2)) {
            SetState(Highlighted);
            Announce("supportlow");
        }
    }
    void CheckCondition(TShip* s) override
    {
        if (!Alert(s, 2))
            FadeOut();
    }
};

class EvacuatedWarning : public ConditionWarning {
public:
    explicit EvacuatedWarning(TShip* s) : ConditionWarning(s, "evacuated", "Evacuated", "Evacuating process") {}
    void ArmCondition(TShip* s) override
    {
        // The announced flag keeps a lasting evacuation from bringing the icon up again once it
        // has faded.
        if (announced || !Evacuating(s))
            return;
        SetState(Highlighted);
        announced = true;
        Announce(Own(s) ? "evacuated" : "enemyevacuated");
    }
    void CheckCondition(TShip*) override
    {
        // Ten seconds up and two of fading make about 12 on screen.
        if (state == Highlighted && elapsed > 10.0f)
            FadeOut();
    }

protected:
    // It reports the evacuation itself.
    bool FadesWithEvacuation() override { return false; }
};

// The counterpart of EngineLost for ships of other races: same icon and name, but it answers to
// alert 10 alone and keeps no levels.
class EnemyEnginesLost : public ConditionWarning {
public:
    explicit EnemyEnginesLost(TShip* s) : ConditionWarning(s, "enginelost", "engine", nullptr) {}
    void ArmCondition(TShip* s) override
    {
        if (Alert(s, 10)) {
            Show();
            Announce("enemyallengineslost");
        }
    }
    void CheckCondition(TShip* s) override
    {
        if (!Alert(s, 10))
            FadeOut();
    }
};

// ---- event kinds ----------------------------------------------------------------------------------

class EventWarning : public TacticalWarning {
public:
    EventWarning(TShip* s, const char* name, const char* caption, const DColor& a, const DColor& b,
                 const char* spoken)
        : TacticalWarning(s), name_(name), caption_(caption), spoken_(spoken)
    {
        // CreateIcon comes before the colours, so that a and b stand whatever it stored.
        CreateIcon(name);
        colourA = a;
        colourB = b;
    }
    const char* GetName() override { return name_; }
    const char* GetCaption() override { return caption_; }
    int GetClearGroup() override { return 0; }
    // A second Show while the icon is up speaks again but does not restart its time, as SetState
    // returns early for the same state; a Show during the fade-out does restart it.
    void Show() override
    {
        SetState(Shown);
        Announce(spoken_);
    }
    void Check(TShip*) override
    {
        // Up at elapsed 0, the icon starts to fade past 8 seconds; the fade restarts elapsed and
        // takes 2, so about 10 in all.
        if (elapsed > 8.0f)
            FadeOut();
    }

private:
    const char* name_;
    const char* caption_;
    const char* spoken_;
};

class ScannedWarning : public EventWarning {
public:
    explicit ScannedWarning(TShip* s) : EventWarning(s, "scanned", nullptr, kGreen, kGreen, "targetscanned") {}
    // Arm does the speaking for a scan, so Show stays silent.
    void Show() override { SetState(Shown); }
    void Arm(TShip* s) override
    {
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        // The range tests come before scannedBy because player is its index; announced keeps the
        // scan from being reported twice.
        if (player < 0 || player >= TShip::kRaces || !s->scannedBy[player] || announced)
            return;
        announced = true;
        SetState(Highlighted);
        Announce("targetscanned");
    }
};

} // namespace

// ---- the base --------------------------------------------------------------------------------------

TacticalWarning::TacticalWarning(TShip* s) : ship(s), window(TacticsWindow()) {}

// Template names of the icons made here, which are also the indicators' names; enginelost serves
// two classes. The closing null marks the end and has to stay last.
const char* const* TacticalWarning::IconPrototypes()
{
    static const char* const names[] = {"shieldwarning", "enemycontact", "Radiation",   "DockTargetShielded",
                                        "crewlow",       "supportlow",   "evacuated",   "enginelost",
                                        "weaponlost",    "ammo",         "arrived",     "nomoresquad",
                                        "escaped",       "taskcompleted", "taskfailed", "scanned",
                                        "targetdevicedestroyed", nullptr};
    return names;
}

TacticalWarning::~TacticalWarning()
{
    // The window deletes its components itself when it goes first.
    if (icon && window && TacticsWindow() == window) {
        // The window deletes what it still holds, so the icon is taken out before it is deleted
        // here.
        window->RemoveComponent(icon);
        delete icon;
    }
}

// Clones the named template into the tactical window, hidden and off to the left until it is
// placed. Without a window, manager or template no icon is made, yet states, timing and reports
// still run, as the icon's users test for null. The colours are stored first because SetState
// reads them with or without an icon.
void TacticalWarning::BuildIcon(const char* templateName, const char* child, const DColor& a, const DColor& b)
{
    colourA = a;
    colourB = b;
    DGuiManager* manager = window ? window->manager : nullptr;
    DGuiContainer* prototype = manager ? manager->FindPrototype(templateName) : nullptr;
    auto* copy = prototype ? dynamic_cast<DGuiContainer*>(prototype->Clone()) : nullptr;
    if (!copy)
        return;
    icon = copy;
    window->AddComponent(copy);
    copy->Hide();
    copy->MoveTo(-100.0f, 0.0f);
    // The child takes the colour in UpdateIcon and gives GetWidth its value.
    inner = copy->FindChild(child);
}

bool TacticalWarning::IconShown() const { return icon && icon->IsShown(); }

float TacticalWarning::GetWidth() { return IconShown() && inner ? float(inner->def.w) : 0.0f; }

void TacticalWarning::PlaceIcon(float x, float y)
{
    if (!icon)
        return;
    // A container stands at its top left corner (its pictures are centred inside it), so
    // its corner goes to (x, y): the icon covers x .. x + w, y .. y + h and its centre is at
    // (x + w/2, y + h/2).
    icon->MoveTo(x, y);
}

void TacticalWarning::UpdateIcon()
{
    if (inner)
        inner->SetFilter(colour);
}

void TacticalWarning::ShowIcon()
{
    if (!icon || icon->IsShown())
        return;
    colour = {0, 0, 0, 0};
    icon->Show();
    if (ship)
        ship->indicatorIconsAway = 0; // out of view, it goes away again at the ship's next update
    OnShown();
}

void TacticalWarning::HideIcon()
{
    if (icon && icon->IsShown())
        icon->Hide();
    // OnHidden runs even when there is no icon or it was hidden already, while OnShown runs only
    // on a real change from hidden to shown.
    OnHidden();
}

// Asking for the present state changes nothing, so checks may repeat a request at every tick
// without restarting elapsed. The ship must be set, since its list is used without a test.
void TacticalWarning::SetState(int s)
{
    if (s == state)
        return;
    // A removed indicator has nothing to fade; without this the FadingOut case would show its icon
    // again.
    if (s == FadingOut && state == Removed)
        return;
    // The fade starts from the colour reached so far, so a change halfway through another fade
    // does not jump.
    fromColour = colour;
    elapsed = 0.0f;
    auto& active = ship->activeIndicators;
    auto listed = [&] { return std::find(active.begin(), active.end(), this) != active.end(); };
    switch (s) {
    case Removed:
        HideIcon();
        state = Removed;
        // Tick can lead here, so a loop over activeIndicators that calls Tick must allow for the
        // entry vanishing under it.
        active.erase(std::remove(active.begin(), active.end(), this), active.end());
        break;
    case Shown:
    case Highlighted:
        state = s;
        ShowIcon();
        fadeTime = s == Shown ? 0.5f : 1.0f;
        toColour = s == Shown ? colourA : colourB;
        // A change between Shown and Highlighted, or back from a fade-out, finds the entry still
        // listed; the test keeps it from being listed twice.
        if (!listed())
            active.push_back(this);
        break;
    case FadingOut:
        // The indicator stays in the list while it fades and leaves it on Removed.
        state = FadingOut;
        ShowIcon();
        fadeTime = 2.0f;
        toColour = {0, 0, 0, 0};
        break;
    default:
        break;
    }
}

void TacticalWarning::Tick(TShip* s, float dt)
{
    elapsed += dt;
    // A held tick skips the check but not the fade. Check comes before the blend, so a state it
    // sets starts its fade in this tick, and a returning condition can still cancel a fade-out
    // about to end.
    if (holdChecks > 0)
        --holdChecks;
    else
        Check(s);
    // From transparent black to red over 0.5 seconds, elapsed 0.25 gives t 0.5 and the colour
    // {0.5, 0, 0, 0.5}. A fade time of 0 gives t 2, so the target colour applies at once.
    const float t = fadeTime > 0.0f ? elapsed / fadeTime : 2.0f;
    if (t > 1.0f) {
        colour = toColour;
    } else {
        colour = {t * toColour.r + (1.0f - t) * fromColour.r, t * toColour.g + (1.0f - t) * fromColour.g,
                  t * toColour.b + (1.0f - t) * fromColour.b, t * toColour.a + (1.0f - t) * fromColour.a};
    }
    UpdateIcon();
    if (state == FadingOut && elapsed >= fadeTime)
        SetState(Removed);
}

// Stays silent without a ship, scene, warning set or report of that name. With forShip the ship is
// handed on with the trigger.
void TacticalWarning::Announce(const char* name, bool forShip)
{
    TScene* scene = ship ? ship->tscene : nullptr;
    TSpokenWarning* w = scene && scene->warnings ? scene->warnings->Find(name) : nullptr;
    if (!w)
        return;
    if (forShip)
        w->TriggerEx(ship, nullptr);
    else
        w->Trigger(nullptr);
}

// Like Announce, but picks the report by its number in the warning set.
void TacticalWarning::AnnounceMember(int member)
{
    TScene* scene = ship ? ship->tscene : nullptr;
    if (TSpokenWarning* w = scene && scene->warnings ? scene->warnings->Member(member) : nullptr)
        w->Trigger(nullptr);
}

// ---- the ship's set -----------------------------------------------------------------------------

void BuildShipIndicators(TShip* ship, std::vector<TacticalWarning*>& out)
{
    if (!ship || !g_universe)
        return;
    // The race at this moment decides the set, which is not rebuilt here if the race changes
    // later; a ship of no race gets none.
    const int race = ship->RaceIndex();
    if (race < 0)
        return;
    if (race == g_universe->PlayersRace()) {
        // The indicators are made with new and pass to the caller through out. Names within either
        // set differ, which FindShipIndicator relies on as it returns the first match.
        out.push_back(new ShieldWarning(ship));
        out.push_back(new EnemyContact(ship));
        out.push_back(new RadiationWarning(ship));
        out.push_back(new DockShielded(ship));
        out.push_back(new CrewLow(ship));
        out.push_back(new SupportLow(ship));
        out.push_back(new EvacuatedWarning(ship));
        out.push_back(new EngineLost(ship));
        out.push_back(new WeaponLost(ship));
        out.push_back(new EventWarning(ship, "ammo", nullptr, kRed, kRed, "AmmoDepleting"));
        out.push_back(new EventWarning(ship, "arrived", "In position", kGreen, kGreen, "positionreached"));
        out.push_back(new EventWarning(ship, "nomoresquad", "No More Squad", kRed, kRed, "nomoresquad"));
        out.push_back(new EventWarning(ship, "escaped", "Escaped", kBlue, kBlue, "Task_41"));
        out.push_back(new EventWarning(ship, "taskcompleted", "Task Completed", kGreen, kGreen, "TaskCompleted"));
        out.push_back(new EventWarning(ship, "taskfailed", "Task Failed", kRed, kRed, "TaskFailed"));
    } else {
        // Other races' ships get what the player can learn of a target, not the crew, support or
        // docking troubles of an own ship.
        out.push_back(new ScannedWarning(ship));
        out.push_back(new EvacuatedWarning(ship));
        out.push_back(new ShieldWarning(ship));
        out.push_back(new EnemyEnginesLost(ship));
        out.push_back(new EventWarning(ship, "targetdevicedestroyed", nullptr, kGreen, kGreen,
                                       "AllTargetedDevicesDisabled"));
    }
}

void RegisterShipIndicators()
{
    SetShipIndicatorBuilder([](TShip* ship, std::vector<TShipIndicator*>& out) {
        // A vector of the derived pointers cannot be passed as one of base pointers, so they are
        // gathered here and converted one by one by the insert.
        std::vector<TacticalWarning*> made;
        BuildShipIndicators(ship, made);
        out.insert(out.end(), made.begin(), made.end());
    });
}

TacticalWarning* FindShipIndicator(TShip* ship, const char* name)
{
    if (!ship || !name)
        return nullptr;
    // Case is ignored, so "radiation" finds "Radiation". The cast holds only while each entry of
    // indicators is a TacticalWarning, as those from BuildShipIndicators are.
    for (TShipIndicator* w : ship->indicators)
        if (strcasecmp(w->GetName(), name) == 0)
            return static_cast<TacticalWarning*>(w);
    return nullptr;
}
