/*
 * Runs the ship-list rows and turns mouse, hotkey and button input on them into calls on the
 * tactical interface and the scene. InitRow binds the controls, the sliding name and the mouse
 * listener. Update then takes the row's ship through TakeShip, and the bars, the indent and the
 * clicks work on that ship. Rows draw from one shared cursor, so the order in which they update
 * decides which ship lands in which row. The Formation button builds or dissolves a formation and
 * reports the outcome to the mission script.
 */
#include "screens/GITacticsShipPanel.h"

#include "ai/ShipAI.h"
#include "engine/DAnimValue.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiWindow.h"
#include "screens/GITactics.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstdio>
#include <strings.h>

namespace {

// The ship list's listener (also the target list's, with the name sliding the other way).
class ShipListItem : public GITacticsItem {
public:
    ShipListItem(GITacticsPanel* p, DAnimValue* anim, int enterState) : GITacticsItem(p), nameAnim(anim), enter(enterState) {}
    void OnEnter(DGuiComponent*) override
    {
        if (panel->scene && panel->ship)
            panel->scene->hoverShip = panel->ship;
        nameAnim->state = enter;
    }
    void OnLeave(DGuiComponent*) override
    {
        // The hover is cleared only while it still names this row's ship, so a leave that arrives
        // after another row's enter does not wipe the newer hover.
        if (panel->scene && panel->scene->hoverShip == panel->ship)
            panel->scene->hoverShip = nullptr;
        // Leaving runs the slide opposite to enterState, which lets one listener serve names that
        // slide out in either direction.
        nameAnim->state = enter == DAnimValue::Rising ? DAnimValue::Falling : DAnimValue::Rising;
    }
    void OnLeftClick(DGuiComponent*) override
    {
        if (panel->owner && panel->ship)
            panel->owner->ClickShip(panel->ship);
    }
    void OnRightClick(DGuiComponent*) override
    {
        if (panel->scene && panel->ship)
            panel->scene->CameraTurnTo(panel->ship->Centre(), 0.5f);
    }
    void OnDoubleClick(DGuiComponent*) override
    {
        if (panel->owner && panel->ship)
            panel->owner->FocusShip(panel->ship);
    }

private:
    DAnimValue* nameAnim;
    int enter;
};

} // namespace

// The listener keeps the plain pointers it is given, so the panel and nameAnim must outlive it; a
// row owns both the slide and the listener.
std::unique_ptr<GITacticsItem> MakeShipListItem(GITacticsPanel* panel, DAnimValue* nameAnim, int enterState)
{
    return std::make_unique<ShipListItem>(panel, nameAnim, enterState);
}

// ---- the row both lists share ------------------------------------------------------------------

GITacticsShipRow::~GITacticsShipRow()
{
    // The button holds a plain pointer to the listener, which is destroyed with the row's members
    // after this body, so it is detached first. The test covers a row whose InitRow failed before
    // the button was found.
    if (activateButton)
        activateButton->SetMouseListener(nullptr);
}

bool GITacticsShipRow::InitRow(GITactics* o, float x, float y, int n, const NameSlide& slide, int overlayExtra)
{
    if (!GITacticsPanel::Init(o, x, y))
        return false;
    activateButton = dynamic_cast<DGuiButton*>(Control("Activate"));
    indexBox = dynamic_cast<DGuiEditBox*>(Control("Index"));
    nameBox = dynamic_cast<DGuiEditBox*>(Control("Name"));
    classIcon = dynamic_cast<DGuiIcon*>(Control("ClassIcon1"));
    overlayIcon = dynamic_cast<DGuiIcon*>(Control("ClassIcon2"));
    baseIcon = dynamic_cast<DGuiIcon*>(Control("Alap"));
    baseBack = dynamic_cast<DGuiIcon*>(Control("AlapHatter"));
    indexBorder = dynamic_cast<DGuiIcon*>(Control("IndexBorder"));
    nameBorder = dynamic_cast<DGuiIcon*>(Control("NameBorder"));
    if (!activateButton || !indexBox || !nameBox || !classIcon || !overlayIcon || !baseIcon || !baseBack ||
        !indexBorder || !nameBorder)
        return false;
    number = n;
    // The slide works on nameSlide through its address, so the row must stay where it is in memory
    // while nameAnim lives.
    nameAnim = std::make_unique<DAnimValue>(&nameSlide);
    nameAnim->min = slide.min;
    nameAnim->max = slide.max;
    nameAnim->speed = 800.0f;
    nameAnim->mode = DAnimValue::Stop;
    nameSlide = slide.rest;
    SetClipRect(overlayIcon, 0, 0, overlayIcon->def.w + overlayExtra, overlayIcon->def.h);
    listener = MakeShipListItem(this, nameAnim.get(), slide.enterState);
    activateButton->SetMouseListener(listener.get());
    return true;
}

void GITacticsShipRow::TakeShip(TShip* const* list, int32_t count, int32_t* cursor, float dt)
{
    hadShip = hasShip;
    // Taking a ship moves the shared cursor on. With three ships and the cursor at 0, the first
    // three rows to update take entries 0, 1 and 2, and a fourth finds the cursor at 3 and goes
    // empty. The cursor has to be set back before the next round of updates.
    if (list && cursor && *cursor < count) {
        ship = list[(*cursor)++];
        ship->listPanel = this;
        hasShip = usable = true;
    } else {
        ship = nullptr;
        hasShip = usable = false;
    }
    ShowWindowIfShip();
    nameAnim->Update(dt);
}

void GITacticsShipRow::ShowHighlight(bool on)
{
    active = on;
    SetIconColour(indexBorder, GuiColour(on ? 1 : 23));
    SetTextColour(indexBox, GuiColour(on ? 0 : 1));
    SetIconColour(baseBack, GuiColour(on ? 36 : 35));
}

void GITacticsShipRow::ShowDamageColour()
{
    if (ship)
        SetIconColour(classIcon, GuiColour(ship->damageRatio <= 0.5f ? 41 : 42));
}

void GITacticsShipRow::ShowPicture(const std::string& wanted)
{
    // An empty name keeps the picture already shown, and an unchanged one avoids setting the same
    // picture again on each update.
    if (wanted.empty() || picture == wanted)
        return;
    picture = wanted;
    classIcon->SetStatePicture(0, picture.c_str());
    overlayIcon->SetStatePicture(0, picture.c_str());
}

// ---- the own-ship list ------------------------------------------------------------------------

GITacticsShipPanel::GITacticsShipPanel() = default;

GITacticsShipPanel::~GITacticsShipPanel() = default;

bool GITacticsShipPanel::Init(GITactics* o, float x, float y, int n)
{
    // The name rests at -110 and rises to 100 under the mouse; at 800 units a second the 210 units
    // take about a quarter of a second.
    return InitRow(o, x, y, n, {-110.0f, 100.0f, -110.0f, DAnimValue::Rising}, 1);
}

void GITacticsShipPanel::Update(float dt)
{
    if (owner)
        TakeShip(owner->ownList, owner->ownCount, &owner->ownCursor, dt);
    else
        TakeShip(nullptr, 0, nullptr, dt);
    if (!ship)
        return;
    const int player = PlayerRace();
    ShowHighlight(ship->selected != 0);
    if (scene && scene->hoverShip == ship) {
        SetBlink(true);
        SetPulse(false);
    } else {
        SetBlink(false);
    }
    // Serials 0 to 9 map to the number-pad key codes, so ship 3 gets 99; a serial outside that
    // range gets 0.
    hotkey = ship->serial >= 0 && ship->serial <= 9 ? 96 + ship->serial : 0;
    activateButton->SetState(active ? 1 : 0);
    char text[16];
    std::snprintf(text, sizeof text, "%d", ship->serial);
    indexBox->SetText(text);
    nameBox->SetText(ship->DisplayNameFor(player));
    const UShipClass* shipClass = ship->ShipClass();
    if (shipClass)
        ShowPicture(shipClass->GUIIcon);
    SetIconColour(overlayIcon, ship->ColourFor(player));
    // The box grows while its left edge stays put: at nameSlide 100 it is 100 wide at x = 100 +
    // 110 - 100 = 110, and at 50 it is 50 wide, again at 110. The border keeps its size and
    // travels with the slide, from -45 at rest to 165 fully out.
    const int width = int(nameSlide);
    nameBox->SetSize(width, nameBox->def.h);
    nameBox->MoveTo(nameSlide + 110.0f - float(width), nameBox->def.y);
    nameBorder->MoveTo(nameSlide + 65.0f, nameBorder->def.y);
}

void GITacticsShipPanel::UpdateBars()
{
    if (!ship)
        return;
    ShowDamageColour();
    // The left clip edge moves right with the damage: an overlay 40 wide at damage 0.25 is clipped
    // from 10, and an undamaged ship keeps it from 0.
    SetClipLeft(overlayIcon, int(float(overlayIcon->def.w) * ship->damageRatio));
}

void GITacticsShipPanel::Tick(float dt)
{
    GITacticsPanel::Tick(dt);
    if (!ship || !window)
        return;
    // A ship following in its formation is indented by 20. The move is the difference from the
    // window's present x, so a row already in place is left alone.
    const bool follows = ship->formation && ship->shipAI && ShipAI::Of(ship->shipAI)->IsFollowing();
    const float x = follows ? slideX + 20.0f : slideX;
    if (window->def.x != x)
        window->MoveBy(x - window->def.x, 0.0f);
}

void GITacticsShipPanel::Activate()
{
    if (!owner || !ship)
        return;
    owner->ClickShip(ship);
    owner->FocusShip(ship);
}

void GITacticsShipPanel::ActivateAlt()
{
    if (scene && ship)
        scene->CameraTurnTo(ship->Centre(), 0.5f);
}

const char* GITacticsShipPanel::GetTutorialName()
{
    return ship && ship->entity ? ship->entity->Name() : nullptr;
}

bool GITacticsShipPanel::OnCommand(int code, const char* name, uint32_t event)
{
    if (code != 102 || !name || (event & 0xFFFFu) != 1000)
        return false;
    // The face's click is the listener's; other buttons of the panel are consumed.
    if (strcasecmp(name, "Formation") != 0 || !ship || !scene)
        return true;
    TFormation* formation = ship->formation;
    if (formation) {
        // Any member dissolves its formation.
        delete formation;
        // Cleared because the mission event below walks the members through this pointer; null
        // makes it report zero members.
        formation = nullptr;
    } else {
        // The selection becomes a formation, led by the ship the formation chooses; a
        // scene has room for four.
        if (scene->formationCount >= TFormation::kMaxIndices)
            return true;
        formation = new TFormation();
        if (!formation->Init(scene)) {
            delete formation;
            return true;
        }
        for (TShip* s = scene->firstSelected; s; s = s->nextSelected) {
            // A ship of another formation leaves it first (the rest of it re-arranges).
            if (s->formation && s->formation != formation)
                s->formation->Leave(s);
            formation->AddMember(s);
        }
        // Arrange runs once the members are in, and before the leader is read. The deselection
        // also has to wait until here, because the loop above walks the scene's selection list.
        formation->Arrange(false);
        scene->DeselectAll();
        if (formation->leader)
            formation->leader->Select(true);
    }
    // The mission hears of it: "num" members, their ids in selection 0.
    if (g_missionRuleSet) {
        VarTree params;
        int members = 0;
        SelectionList* list = params.GetSelection(0);
        // Forming three ships sends "num" 3 with three ids; dissolving sends "num" 0 and adds no
        // ids.
        for (TShip* m = formation ? formation->firstMember : nullptr; m; m = m->nextInFormation) {
            ++members;
            if (list)
                list->Add(uint32_t(m->GetId()));
        }
        params.SetVar("num", float(members));
        g_missionRuleSet->Event(&params, "Formation");
    }
    return true;
}
