/*
 * Drives the bottom status display of the commanded ship, the buttons that switch its pages, and
 * the gauges for the environment at a point. The ship's own statusPage is the shared state: a
 * switch button writes it, and the status panel reads it to decide which controls to show and
 * which bars to refresh. A page change also clears the owner's bottomLive, and the status and
 * switch panels skip their updates until it is set again. Update advances the message timer and
 * UpdateBars uses it to pick the message on show. Ship pointers are kept between updates, so
 * ForgetShip and ForgetBattle must be called when ships go away.
 */
#include "screens/GITacticsStatusPanel.h"

#include "engine/TextList.h"
#include "engine/DMath.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiStatus.h"
#include "screens/ScreenView.h"
#include "screens/GIPause.h"
#include "gui/DGuiWindow.h"
#include "screens/GIInfoPanel.h"
#include "screens/GITactics.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsRepairPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/PlayerCommand.h"
#include "screens/TacticalWarning.h"
#include "script/cRuleSet.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {
// Gives null for a control that is absent or of another type, which is why later code tests these
// pointers before using them.
template <class T> T* As(DGuiComponent* c) { return dynamic_cast<T*>(c); }
} // namespace

// ---- the status panel ------------------------------------------------------------------------

bool GITacticsStatusPanel::Init(GITactics* o)
{
    if (!GITacticsPanel::Init(o, 0.0f, 0.0f) || !o)
        return false;
    GIInfoPanel* g = o->bottomGroup;
    // These controls are added to the owner's bottom group rather than to this panel's own window,
    // so hiding or sliding that group affects them together; commcenterBack is the exception and
    // is looked up in the panel itself.
    auto member = [&](const char* name) { return g->AddMember(name); };
    commcenterBack = Control("Status_commcenterhatter");
    closingBorder = member("Status_ClosingBorder");
    weaponFrame = member("Status_Wframe");
    shieldFrame = member("Status_sframe");
    engineFrame = member("Status_eframe");
    supportFrame = member("Status_supframe");
    screen = member("Status_kepernyo");
    commandFrame = member("Status_commandframe");
    closingTarget = As<DGuiEditBox>(member("Closing_Target"));
    nameBox = As<DGuiEditBox>(member("Status_Name"));
    classBox = As<DGuiEditBox>(member("Status_Class"));
    shieldCaption = member("Status_shieldfelirat");
    closing = As<DGuiClosing>(member("Status_Closing"));
    weaponTitle = member("Status_WeapTitle");
    shieldTitle = member("Status_ShieldTitle");
    supportTitle = member("Status_SupportTitle");
    engineTitle = member("Status_EngineTitle");
    crewHull = member("Status_CrewHull");
    back = member("Status_hatter");
    commandShipIcon1 = As<DGuiIcon>(member("Status_commandshipicon1"));
    commandShipIcon2 = As<DGuiIcon>(member("Status_commandshipicon2"));
    commandShield = As<DGuiIcon>(member("Status_commandshieldkockak"));
    commandName = As<DGuiEditBox>(member("Status_CommandName"));
    name2 = As<DGuiEditBox>(member("Status_Name2"));
    messageList = As<DGuiListBox>(member("Status_Text"));
    messageList2 = As<DGuiListBox>(member("Status_text2"));
    commandTarget = member("Status_CommandTarget");
    commandShieldFrame = member("Status_commandshieldkockakeret");
    repairFrame = member("Status_repairframe");
    member("Status_nevkeret");
    letterButton = As<DGuiButton>(member("TargetLetter"));
    leaderButton = member("Status_Leader");
    // The bars and the target letter sit inside container controls, so they are found through
    // their container and stay null if it is missing.
    if (auto* box = As<DGuiContainer>(crewHull)) {
        crewBar = As<DGuiIcon>(box->FindChild("CrewBar"));
        hullBar = As<DGuiIcon>(box->FindChild("HullBar"));
    }
    if (auto* box = As<DGuiContainer>(commandTarget))
        targetLetter = As<DGuiEditBox>(box->FindChild("betu"));
    // These rectangles fix the edges that do not move. UpdateBars later shifts just the left edge
    // of the crew bar and the right edge of the hull bar, so the crew bar's right edge at width -
    // 30 and the hull bar's left edge at 27 must agree with the sums there.
    if (crewBar)
        SetClipRect(crewBar, 0, 0, crewBar->def.w - 30, crewBar->def.h);
    if (hullBar)
        SetClipRect(hullBar, 27, 0, hullBar->def.w, hullBar->def.h);
    if (commandShipIcon2)
        SetClipRect(commandShipIcon2, 0, 0, commandShipIcon2->def.w + 1, commandShipIcon2->def.h);
    if (commandShield)
        SetClipRect(commandShield, 0, 0, commandShield->def.w, commandShield->def.h + 1);
    g->UpdateOrigin(true, true);
    g->Move(0.0f, 0.0f);
    return true;
}

void GITacticsStatusPanel::ShowCommandPage(bool on)
{
    DGuiComponent* const controls[] = {commandFrame,     commandTarget,    commandName,        name2,
                                       commandShipIcon1, commandShipIcon2, commandShieldFrame, commandShield,
                                       shieldCaption,    messageList2};
    for (DGuiComponent* c : controls)
        ShowComponent(c, on);
}

void GITacticsStatusPanel::Update(float dt)
{
    // While bottomLive is false nothing here runs, not even the base Update, so the controls keep
    // the old page's look during a page change.
    if (!owner || !owner->bottomLive)
        return;
    GITacticsPanel::Update(dt);
    if (!ship) {
        owner->bottomGroup->Hide();
        ShowComponent(commcenterBack, false);
        owner->bottomSlide->Reset();
        return;
    }
    // Another ship taken in command: the bottom panel stays on the page it shows (a player
    // giving each ship its tactic goes from ship to ship on the tactic page), unless the
    // player chose a page for that ship before.
    if (ship != shownShip) {
        // Page 0 counts as "no page of its own". If ship A was shown on page 2 and ship B is on
        // page 0 with no recorded choice, B opens on page 2; if B stands on page 1 it keeps that.
        // shownPage still holds the previous ship's page here, because it is refreshed only
        // further down.
        const bool chosen = std::find(pageChosen.begin(), pageChosen.end(), ship) != pageChosen.end();
        if (shownShip && !chosen && ship->statusPage == 0)
            ship->statusPage = shownPage;
        shownShip = ship;
    }
    shownPage = ship->statusPage;
    const int player = PlayerRace();
    // Each message gets two seconds, so three of them make a six-second cycle. With no messages
    // the period is 0 and the timer is held at 0.
    messagePeriod = 2.0f * float(ship->activeIndicators.size());
    messageTimer += dt;
    if (messageTimer >= messagePeriod)
        messageTimer = 0.0f;
    ShowComponent(commcenterBack, true);
    const char* name = ship->DisplayNameFor(player);
    if (nameBox)
        nameBox->SetText(name);
    if (name2)
        name2->SetText(name);
    if (classBox)
        classBox->SetText(ShipClassText(ship));
    // The ship's own group letter (a click selects the ship, a double click follows it).
    if (letterButton && letterButton->title)
        letterButton->title->SetText(ship->GetGroupLetter(player));
    // Only a ship in a formation can be made its leader.
    if (leaderButton)
        ship->formation ? leaderButton->Enable() : leaderButton->Disable();
    switch (ship->statusPage) {
    case 0:
        owner->bottomGroup->Show();
        ShowCommandPage(false);
        ShowComponent(repairFrame, false);
        break;
    case 1:
        owner->bottomGroup->Hide();
        ShowCommandPage(false);
        ShowComponent(repairFrame, true);
        // The frame is 180 wide per repair column in use, so two columns make it 360.
        if (repairFrame)
            repairFrame->SetSize(owner->repairColumns * 180, repairFrame->def.h);
        break;
    default: {
        owner->bottomGroup->Hide();
        ShowCommandPage(true);
        ShowComponent(repairFrame, false);
        const UShipClass* c = ship->ShipClass();
        // The icons are given a new picture only when the class picture differs from the one they
        // carry, since this runs on each update.
        if (c && !c->GUIIcon.empty() && picture != c->GUIIcon && commandShipIcon1 && commandShipIcon2) {
            picture = c->GUIIcon;
            commandShipIcon1->SetStatePicture(0, picture.c_str());
            commandShipIcon2->SetStatePicture(0, picture.c_str());
        }
        // A command under the mouse takes precedence in the name line over the one the ship is
        // carrying out, or over "No Task" when it has none. The names are text keys and go through
        // TextList::Lookup.
        const char* hovered =
            hoveredCommand && hoveredCommand->command ? hoveredCommand->command->GetName() : nullptr;
        const char* running = RunningCommandName(ship);
        if (running) {
            commandTargetObject = CommandTarget(ship);
            if (commandTargetObject) {
                ShowComponent(commandTarget, true);
                if (targetLetter)
                    targetLetter->SetText(commandTargetObject->GetGroupLetter(player));
                if (commandName)
                    commandName->SetText(TextList::Lookup(hovered ? hovered : running));
            } else {
                ShowComponent(commandTarget, false);
            }
        } else {
            commandTargetObject = nullptr;
            ShowComponent(commandTarget, false);
            if (commandName)
                commandName->SetText(TextList::Lookup(hovered ? hovered : "No Task"));
        }
        break;
    }
    }
    // The close-on display.
    const TOrder* order = CurrentOrder(ship);
    // Orders of kind 2 are the close-on orders. IsPresent is asked before anything is called on
    // the target, because the order may still name a ship that is no longer in the scene.
    TShip* closeOn = order && order->kind == 2 ? order->target : nullptr;
    if (closeOn && scene && scene->IsPresent(closeOn)) {
        if (closingTarget)
            closingTarget->SetText(closeOn->GetGroupLetter(player));
        if (closing) {
            const int rc = ship->RangeClassTo(closeOn);
            // The three marks stand for range classes 2, 3 and 4: class 3 lights marks[1] alone,
            // and a class outside those three lights none.
            for (int i = 0; i < 3; ++i)
                closing->marks[i] = rc == i + 2 ? 1 : 0;
            closing->SetDistance(int(VecLength(VecSub(ship->Centre(), closeOn->Centre()))));
            closing->Invalidate();
        }
    }
}

void GITacticsStatusPanel::ShowMessages(DGuiListBox* list)
{
    if (!list)
        return;
    const auto& messages = ship->activeIndicators;
    if (messages.empty()) {
        ShowComponent(list, false);
        return;
    }
    ShowComponent(list, true);
    // Half the timer is the message index: at 4.9 seconds it is 2, the third message. The clamp
    // matters when the list has shrunk since the timer last moved: at 2.5 seconds with one message
    // left, index 1 becomes 0. The empty list has already returned, so size() - 1 cannot wrap.
    const size_t i = std::min(size_t(messageTimer * 0.5f), messages.size() - 1);
    TacticalWarning* message = messages[i];
    // The text is rebuilt only when a different message object comes up, not on each refresh.
    if (message != lastMessage) {
        const char* caption = message->GetCaption();
        list->ClearTexts();
        // The caption is a text key: the player reads it in the game's language.
        list->SetColumnText(0, caption ? TextList::Lookup(caption) : "", 0);
        lastMessage = message;
    }
}

void GITacticsStatusPanel::ForgetBattle()
{
    GITacticsPanel::ForgetBattle();
    commandTargetObject = nullptr;
}

// Drops the places where this panel keeps the departing ship. The pageChosen entry must go too,
// because a ship created later at the same address would otherwise inherit the recorded choice.
void GITacticsStatusPanel::ForgetShip(TShip* gone)
{
    GITacticsPanel::ForgetShip(gone);
    if (commandTargetObject == gone)
        commandTargetObject = nullptr;
    if (shownShip == gone)
        shownShip = nullptr;
    pageChosen.erase(std::remove(pageChosen.begin(), pageChosen.end(), gone), pageChosen.end());
}

void GITacticsStatusPanel::UpdateBars()
{
    if (!ship || !owner || !owner->bottomLive)
        return;
    const float damage = ship->damageRatio;
    if (ship->statusPage == 0) {
        // The lost share of crew health pushes the left edge right. For a bar 142 wide, full
        // health gives 12, health 0.25 gives 75 + 12 = 87, and zero gives 112, which meets the
        // fixed right edge of 142 - 30 and leaves nothing visible.
        if (crewBar)
            SetClipLeft(crewBar, int((1.0f - ship->energy.crewHealth) * float(crewBar->def.w - 42) + 12.0f));
        if (hullBar) {
            SetIconColour(hullBar, GuiColour(damage > 0.5f ? 49 : 22));
            // The hull bar shrinks from the right instead: at width 142 an undamaged ship gives
            // 100 + 27 = 127, and damage 1 gives 27, the fixed left edge, so the bar is empty.
            SetClipRight(hullBar, int((1.0f - damage) * float(hullBar->def.w - 42) + 27.0f));
        }
        ShowMessages(messageList);
    } else if (ship->statusPage == 2) {
        const UShipClass* c = ship->ShipClass();
        const float maxOver = g_universe ? g_universe->energy.MaxOver : 0.0f;
        // Capacity is the class's generator value times the universe's MaxOver, and 0 when either
        // the class or the universe is missing; the test below then avoids dividing by it. With 25
        // stored of 50, an icon 80 wide is clipped at 40.
        const float capacity = c ? c->Generator[2] * maxOver : 0.0f;
        if (commandShield)
            SetClipRight(commandShield,
                         int(capacity > 0.0f ? ship->energy.systems[2].stored / capacity * float(commandShield->def.w) : 0.0f));
        SetIconColour(commandShipIcon1, GuiColour(damage <= 0.5f ? 41 : 42));
        if (commandShipIcon2) {
            SetClipLeft(commandShipIcon2, int(float(commandShipIcon2->def.w) * damage));
            SetIconColour(commandShipIcon2, ship->ColourFor(PlayerRace()));
        }
        ShowMessages(messageList2);
    }
}

bool GITacticsStatusPanel::OnCommand(int code, const char* name, uint32_t event)
{
    // The leader button: this ship leads its formation from now on.
    const uint32_t what = event & 0xFFFFu;
    if (code != 102 || !name || strcasecmp(name, "Status_Leader") != 0 || (what != 1000 && what != 1001))
        return false;
    if (ship && ship->formation) {
        TFormation* formation = ship->formation;
        // Arrange comes last so that it finds this ship as the preferred leader and no maneuver
        // device or requested maneuver left over.
        formation->preferredLeader = ship;
        formation->maneuverDevice = nullptr;
        formation->requestedManeuver = nullptr;
        formation->Arrange(false);
    }
    return false;
}

// ---- the page switch buttons -------------------------------------------------------------------

namespace {
class SwitchItem : public GITacticsItem {
public:
    // The base keeps the panel as a plain GITacticsPanel; the second pointer keeps its real type
    // so that Click can be reached.
    explicit SwitchItem(GITacticsSwitchPanel* p) : GITacticsItem(p), button(p) {}
    void OnLeftClick(DGuiComponent*) override { button->Click(); }

private:
    GITacticsSwitchPanel* button;
};
} // namespace

GITacticsSwitchPanel::~GITacticsSwitchPanel()
{
    // The listener dies with this panel's members, so the button must let go of it first.
    if (activateButton)
        activateButton->SetMouseListener(nullptr);
}

bool GITacticsSwitchPanel::Init(GITactics* o, float x, float y, int index)
{
    if (!GITacticsPanel::Init(o, x, y))
        return false;
    activateButton = dynamic_cast<DGuiButton*>(Control("Activate"));
    icon = dynamic_cast<DGuiIcon*>(Control("Icon"));
    if (!activateButton || !icon)
        return false;
    buttonIndex = index;
    static const char* const kPictures[4] = {"icons\\commandpanelicon", "icons\\repairpanelicon",
                                             "icons\\controlpanelicon", "icons\\infoicon"};
    // An index outside 0 to 3 still gives a successful Init, but the button then has neither
    // listener nor picture.
    if (index >= 0 && index < 4) {
        listener = std::make_unique<SwitchItem>(this);
        activateButton->SetMouseListener(listener.get());
        icon->SetStatePicture(0, kPictures[index]);
    }
    return true;
}

void GITacticsSwitchPanel::Update(float dt)
{
    if (!owner || !owner->bottomLive)
        return;
    GITacticsPanel::Update(dt);
    if (!ship) {
        Hide();
        return;
    }
    Show();
    usable = true;
    // The repair button is usable only while at least one device of the ship has damage; the other
    // buttons are usable whenever there is a ship.
    if (buttonIndex == 1) {
        usable = false;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            if (d->damageRatio > 0.0f)
                usable = true;
    }
    if (window) {
        if (usable && !window->enabled)
            window->Enable();
        else if (!usable && window->enabled)
            window->Disable();
    }
    // Button 3 opens a screen instead of a page, so it is never drawn as the active one.
    active = buttonIndex != 3 && ship->statusPage == buttonIndex;
    activateButton->SetState(active ? 1 : 0);
}

void GITacticsSwitchPanel::Click()
{
    if (!ship || !owner)
        return;
    if (buttonIndex >= 0 && buttonIndex <= 2) {
        // The choice is recorded before the test for the current page, so clicking the page
        // already shown still pins it to this ship and stops the carry-over in
        // GITacticsStatusPanel::Update. The search keeps a ship from being listed twice.
        if (GITacticsStatusPanel* status = owner->statusPanel;
            status && std::find(status->pageChosen.begin(), status->pageChosen.end(), ship) == status->pageChosen.end())
            status->pageChosen.push_back(ship);
        if (ship->statusPage == buttonIndex)
            return;
        // The page is written first and the bottom group then slides out. Clearing bottomLive
        // holds back the panels' updates, so the new page's controls do not appear while the old
        // ones are still leaving.
        ship->statusPage = buttonIndex;
        owner->bottomSlide->SlideOut();
        owner->bottomLive = false;
    } else if (buttonIndex == 3) {
        // The mission status screen, which also pauses the battle.
        if (GIPause* pause = ScreenView::Main() ? ScreenView::Main()->pauseScreen : nullptr)
            pause->Open(GIPause::PageLog);
    }
}

// ---- the environment panel ---------------------------------------------------------------------

bool GITacticsEnvPanel::Init(GITactics* o)
{
    if (!GITacticsPanel::Init(o, 0.0f, 0.0f))
        return false;
    effectBar1 = dynamic_cast<DGuiStatus*>(Control("Env_Effect1"));
    effectBar2 = dynamic_cast<DGuiStatus*>(Control("Env_Effect2"));
    if (!effectBar1 || !effectBar2)
        return false;
    effectBar1->SetBarMargin(0.0f);
    effectBar2->SetBarMargin(0.0f);
    return true;
}

void GITacticsEnvPanel::ShowControls(bool on)
{
    for (const char* name : {"Env_Effect1", "Env_frame1", "Env_Effect2", "Env_frame2"})
        ShowComponent(Control(name), on);
}

void GITacticsEnvPanel::Hide()
{
    // Hiding and showing work on the two gauges and their frames by name and leave the panel's
    // window alone.
    visible = false;
    ShowControls(false);
}

void GITacticsEnvPanel::Show()
{
    visible = true;
    ShowControls(true);
}

void GITacticsEnvPanel::Update(float)
{
    // The base Update is not called, so hasShip is decided here: it needs a selected ship and a
    // guiLevel of 0 or below.
    hasShip = scene && scene->firstSelected && owner && owner->guiLevel <= 0;
    if (!hasShip) {
        effectBar1->SetValues(0.0f, 0.0f);
        effectBar2->SetValues(0.0f, 0.0f);
        Hide();
        return;
    }
    // A set move point is measured in preference to the first selected ship's own position, so the
    // gauges describe the destination while one is being picked.
    const PVector3 at = scene->movePointSet ? scene->movePoint : scene->firstSelected->Centre();
    // Both gauges and frames show and hide together, while the second category (the
    // hazards) is present at the point.
    bool show = false;
    for (int c = 1; c <= 2; ++c) {
        // Both gauges receive half their level, so a level of 1 is passed as 0.5. The first is
        // filled in even if the second category is absent and the panel ends up hidden.
        const float level = scene->EnvironmentLevel(at, c);
        (c == 1 ? effectBar1 : effectBar2)->SetValues(level * 0.5f, 0.0f);
        if (c == 2 && level != 0.0f)
            show = true;
    }
    if (show)
        Show();
    else
        Hide();
}
