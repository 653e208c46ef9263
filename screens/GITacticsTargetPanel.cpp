/*
 * Shows the ships the player may fight in three ways: rows of a list, a status box and a caption
 * on the battle view. The rows draw their ships from the owner's targetList through a shared
 * cursor, so their update order decides which row gets which ship. The box and the caption both
 * follow scene->playerTarget instead. In all three, Update fetches the ship first, and UpdateBars
 * then works on the ship that Update left behind. Class and picture are held back until the
 * player's race has identified the ship.
 */
#include "screens/GITacticsTargetPanel.h"

#include "engine/TextList.h"
#include "engine/DAnimValue.h"
#include "engine/DApplication.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIInfoPanel.h"
#include "screens/GITactics.h"
#include "screens/GITacticsShipPanel.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {
const char* const kUnknownPicture = "icons\\ship_unidentified";

// The picture of a ship as the player's race knows it.
std::string PictureFor(TShip* ship, int player)
{
    // The race's own ships always count as known. Any nonzero identifiedBy is enough here, while
    // Identified below asks for a value above zero. A known class without an icon also falls back
    // to the unidentified picture.
    const UShipClass* c = ship->ShipClass();
    if (player >= 0 && player < TShip::kRaces && (ship->RaceIndex() == player || ship->identifiedBy[player] != 0) && c &&
        !c->GUIIcon.empty())
        return c->GUIIcon;
    return kUnknownPicture;
}

// Both icons show the picture (loaded only when it changes).
void SetPicture(std::string& held, const std::string& wanted, DGuiIcon* a, DGuiIcon* b)
{
    // The held name stands for both icons, so they must be changed only together and only through
    // here; otherwise this test would skip a load that is needed.
    if (held == wanted)
        return;
    held = wanted;
    a->SetStatePicture(0, held.c_str());
    b->SetStatePicture(0, held.c_str());
}

bool Identified(TShip* ship, int player)
{
    return player >= 0 && player < TShip::kRaces && (ship->RaceIndex() == player || ship->identifiedBy[player] > 0);
}
} // namespace

const char* ShipClassText(TShip* ship)
{
    // No ship and a ship without a class both give an empty string, so callers need no test of
    // their own.
    const UShipClass* c = ship ? ship->ShipClass() : nullptr;
    return c ? TextList::Lookup(c->Name) : "";
}

int ShipDistanceK(TShip* a, TShip* b)
{
    // Both ships must exist, as neither pointer is tested. A distance of 1400 gives 1 and 1600
    // gives 2.
    const float d = VecLength(VecSub(a->Centre(), b->Centre()));
    return int(std::round(d * 0.001f));
}

// ---- the target list ---------------------------------------------------------------------------

GITacticsTargetPanel::GITacticsTargetPanel() = default;

GITacticsTargetPanel::~GITacticsTargetPanel() = default;

bool GITacticsTargetPanel::Init(GITactics* o, float x, float y, int n)
{
    if (!InitRow(o, x, y, n, {-85.0f, 130.0f, 130.0f, DAnimValue::Falling}, 0))
        return false;
    distanceBox = dynamic_cast<DGuiEditBox*>(Control("Distance"));
    return distanceBox != nullptr;
}

bool GITacticsTargetPanel::OnCommand(int code, const char* name, uint32_t event)
{
    const uint32_t e = event & 0xFFFFu;
    // Claims only the events 1004 and 1005 on the button and does nothing with them here; a click
    // gets false back.
    return code == 102 && name && strcasecmp(name, "Activate") == 0 && (e == 1004 || e == 1005);
}

void GITacticsTargetPanel::Tick(float dt)
{
    GITacticsPanel::Tick(dt);
    // MoveBy takes a difference, not a position, so the shift is worked out from where the window
    // stands now. Once the two agree the window is left alone.
    if (window && window->def.x != slideX)
        window->MoveBy(slideX - window->def.x, 0.0f);
}

void GITacticsTargetPanel::Update(float dt)
{
    // Without an owner the row is given an empty list, so it still goes through TakeShip and ends
    // up with no ship to show.
    if (owner)
        TakeShip(owner->targetList, owner->targetCount, &owner->targetCursor, dt);
    else
        TakeShip(nullptr, 0, nullptr, dt);
    if (ship) {
        const int player = PlayerRace();
        ShowHighlight(scene && ship == scene->playerTarget);
        indexBox->SetText(ship->GetGroupLetter(player));
        if (scene && scene->firstSelected) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", ShipDistanceK(scene->firstSelected, ship));
            distanceBox->SetText(text);
        }
        nameBox->SetText(ship->DisplayNameFor(player));
        // Position and width change together so that the right edge stays at 5 while the left edge
        // slides: at nameSlide -60 the box is 65 wide. The border follows 50 to the right of the
        // slide position, here at -10.
        nameBox->MoveTo(nameSlide, nameBox->def.y);
        nameBox->SetSize(int(5.0f - nameSlide), nameBox->def.h);
        nameBorder->MoveTo(nameSlide + 50.0f, nameBorder->def.y);
        ShowPicture(PictureFor(ship, player));
        SetIconColour(overlayIcon, ship->ColourFor(player));
    }
    SetBlink(ship && scene && ship == scene->hoverShip);
}

void GITacticsTargetPanel::UpdateBars()
{
    if (!ship)
        return;
    ShowDamageColour();
    // The overlay shrinks from the right as damage grows: with a width of 40 and a damage ratio of
    // 0.25 the clip stands at 30, and at 1 nothing is left.
    SetClipRight(overlayIcon, int((1.0f - ship->damageRatio) * float(overlayIcon->def.w)));
}

// ---- the target status box -----------------------------------------------------------------

bool GITacticsTargStatPanel::Init(GITactics* o)
{
    if (!GITacticsPanel::Init(o, 0.0f, 0.0f) || !o)
        return false;
    leftPanel = Control("TargStat_LeftPanel");
    rightPanel = Control("TargStat_RightPanel");
    centerPanel = Control("TargStat_CenterPanel");
    auto* centre = dynamic_cast<DGuiContainer*>(centerPanel);
    if (!leftPanel || !rightPanel || !centre)
        return false;
    nameBox = dynamic_cast<DGuiEditBox*>(centre->FindChild("Name"));
    classBox = dynamic_cast<DGuiEditBox*>(centre->FindChild("Class"));
    raceBox = dynamic_cast<DGuiEditBox*>(centre->FindChild("Race"));
    classIcon = dynamic_cast<DGuiIcon*>(centre->FindChild("ClassIcon1"));
    overlayIcon = dynamic_cast<DGuiIcon*>(centre->FindChild("ClassIcon2"));
    shieldBar = dynamic_cast<DGuiIcon*>(centre->FindChild("Shieldkockak"));
    if (!nameBox || !classBox || !raceBox || !classIcon || !overlayIcon || !shieldBar)
        return false;
    // The sides and the centre go to different groups so that they can slide separately. The
    // members are added before UpdateOrigin, and Move then starts from the refreshed origin, 220
    // to its right.
    GIInfoPanel* sides = o->topGroups[0];
    GIInfoPanel* middle = o->topGroups[1];
    sides->members.push_back(leftPanel);
    sides->members.push_back(rightPanel);
    middle->members.push_back(centerPanel);
    for (GIInfoPanel* g : {sides, middle}) {
        g->UpdateOrigin(true, true);
        g->Move(g->originX + 220.0f, 0.0f);
    }
    SetClipRect(overlayIcon, 0, 0, overlayIcon->def.w, overlayIcon->def.h);
    SetClipRect(shieldBar, 0, 0, shieldBar->def.w, shieldBar->def.h + 1);
    return true;
}

void GITacticsTargStatPanel::Update(float dt)
{
    if (!owner || !owner->topLive)
        return;
    GITacticsPanel::Update(dt);
    ship = scene ? scene->playerTarget : nullptr;
    hasShip = ship != nullptr;
    if (!ship) {
        // Without a target both groups are hidden and their slides reset. The texts stay as they
        // are, since the next target overwrites them before the groups matter again.
        owner->topGroups[0]->Hide();
        owner->topGroups[1]->Hide();
        owner->topSlides[0]->Reset();
        owner->topSlides[1]->Reset();
        return;
    }
    owner->topGroups[0]->Show();
    owner->topGroups[1]->Show();
    const int player = PlayerRace();
    const bool known = Identified(ship, player);
    nameBox->SetText(ship->DisplayNameFor(player));
    classBox->SetText(known ? ShipClassText(ship) : "");
    raceBox->SetText(known ? ship->RaceNameFor(player) : "");
    // An unidentified ship does not touch the held picture. Both icons are hidden below in that
    // case, so the picture of an earlier ship is not seen.
    if (known) {
        const UShipClass* c = ship->ShipClass();
        SetPicture(picture, c && !c->GUIIcon.empty() ? c->GUIIcon : kUnknownPicture, classIcon, overlayIcon);
    }
    ShowComponent(classIcon, known);
    ShowComponent(overlayIcon, known);
    const float damage = ship->damageRatio;
    SetIconColour(classIcon, GuiColour(damage <= 0.5f ? 41 : 42));
    SetClipRight(overlayIcon, int((1.0f - damage) * float(overlayIcon->def.w)));
    SetIconColour(overlayIcon, ship->ColourFor(player));
}

void GITacticsTargStatPanel::UpdateBars()
{
    if (!ship)
        return;
    const int player = PlayerRace();
    const UShipClass* c = ship->ShipClass();
    const float maxOver = g_universe ? g_universe->energy.MaxOver : 0.0f;
    // Capacity is the class's Generator[2] times MaxOver; with no class or no universe it is 0 and
    // the bar is hidden, which also keeps the division below from a zero. With 10 and 4 the
    // capacity is 40, so 30 stored fills 0.75, and a bar 40 wide is clipped 10 from the left.
    const float capacity = c ? c->Generator[2] * maxOver : 0.0f;
    const bool up = ship->energy.shieldShown || ship->energy.systems[2].stored > 0.0f;
    if (up && Identified(ship, player) && capacity > 0.0f) {
        const float fill = std::clamp(ship->energy.systems[2].stored / capacity, 0.0f, 1.0f);
        SetClipLeft(shieldBar, int((1.0f - fill) * float(shieldBar->def.w)));
        ShowComponent(shieldBar, true);
        shieldBar->Invalidate();
    } else {
        ShowComponent(shieldBar, false);
    }
}

// ---- the target caption ------------------------------------------------------------------------

bool GITacticsTargetInfoPanel::Init(GITactics* o, float x, float y)
{
    if (!GITacticsPanel::Init(o, x, y))
        return false;
    infoList = dynamic_cast<DGuiListBox*>(Control("TargetInfo"));
    return infoList != nullptr;
}

void GITacticsTargetInfoPanel::Update(float)
{
    ship = scene ? scene->playerTarget : nullptr;
    hasShip = usable = ship != nullptr;
    const int view = owner ? owner->viewIndex : 0;
    // The screen box is kept per view and only views 0 to 3 are read. This return comes before
    // refresh is cleared, so a request made while the box is invalid waits until it is valid.
    if (!ship || view < 0 || view > 3 || !ship->screenBoxValid[view]) {
        ShowComponent(infoList, false);
        return;
    }
    DSpace* space = g_application ? g_application->space : nullptr;
    const float scale = space && space->uiScale > 0.0f ? space->uiScale : 1.0f;
    // Screen pixels are turned into interface units first, then made relative to the middle third.
    // With a width of 5760 and a scale of 1.5 the origin is 1280, so a box edge at pixel 3000
    // lands at 720.
    const float originX = space && space->tripleHead == 2 ? float(space->width) / 3.0f / scale : 0.0f;
    // The caption stands at the right edge of the ship's screen box, level with its top.
    const float* box = ship->screenBox[view];
    infoList->MoveTo(box[2] / scale - originX, box[1] / scale);
    const int player = PlayerRace();
    infoList->SetCellsFilter(ship->ColourFor(player));
    // Place and colour follow the target on every call, but the text is written and typed out only
    // on request. Showing the list is also behind this test, so a list hidden above comes back
    // with the next refresh. Writing the cells each time would restart the typing.
    if (!refresh)
        return;
    ShowComponent(infoList, true);
    const bool known = Identified(ship, player);
    char line[160];
    std::snprintf(line, sizeof line, "Name: %s:", ship->DisplayNameFor(player));
    infoList->SetCellText(0, 0, line);
    std::snprintf(line, sizeof line, "Race: %s", known ? ship->RaceNameFor(player) : "");
    infoList->SetCellText(0, 1, line);
    std::snprintf(line, sizeof line, "Class: %s", known ? ShipClassText(ship) : "");
    infoList->SetCellText(0, 2, line);
    if (scene && scene->firstSelected)
        std::snprintf(line, sizeof line, "Distance: %d", ShipDistanceK(scene->firstSelected, ship));
    else
        line[0] = '\0';
    infoList->SetCellText(0, 3, line);
    infoList->StartTypeOut();
    refresh = false;
}
