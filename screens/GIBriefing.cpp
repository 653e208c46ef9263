/*
 * Runs the mission briefing screen of a location. Init looks up the controls once, OnShow picks
 * the location's mission and sets up the buttons, and OnCommand then routes clicks to a speaker's
 * text, the objectives, accepting or cancelling. Briefing and objectives share one text list, so
 * each view resets and clears it before filling it. OnShow has to run before the others can show
 * anything, as it sets the mission they read.
 */
#include "screens/GIBriefing.h"

#include "screens/ScreenView.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "strategy/UEntity.h"
#include "strategy/UFleet.h"
#include "strategy/UMission.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"

#include <cstdio>
#include <strings.h>

// Valid numbers run from 1 to kMissions - 1; 0, an undefined record or a missing universe gives
// null.
UMission* MissionRecord(int number)
{
    if (!g_universe || number < 1 || number >= UUniverse::kMissions || !g_universe->missions[size_t(number)].IsDefined())
        return nullptr;
    return &g_universe->missions[size_t(number)];
}

namespace {

void SetCaption(DGuiButton* button, const char* caption)
{
    if (button && button->title)
        button->title->SetText(caption);
}

} // namespace

bool GIBriefing::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    for (int i = 0; i < kNpcButtons; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "brief_npcButt%d", i + 1);
        npcButtons[i] = dynamic_cast<DGuiButton*>(window->FindComponent(name));
        if (!npcButtons[i])
            return false;
    }
    text = dynamic_cast<DGuiListBox*>(window->FindComponent("text"));
    acceptButton = dynamic_cast<DGuiButton*>(window->FindComponent("Accept"));
    cancelButton = dynamic_cast<DGuiButton*>(window->FindComponent("Cancel"));
    npc = dynamic_cast<DGuiNpc*>(window->FindComponent("npc"));
    if (!text || !acceptButton || !cancelButton || !npc)
        return false;
    // The row count at start-up is kept as the size the list is reset to before each fill.
    textRows = text->RowCount();
    SetCaption(acceptButton, "Accept");
    SetCaption(cancelButton, "Cancel");
    return true;
}

void GIBriefing::OnShow()
{
    if (!location)
        return;
    // Accept is offered when the location lies in no system at all, or in one that holds the
    // player's fleet.
    UEntity* system = location->FindAncestor(KIND_SYSTEM);
    const bool reachable = !system || system->HasPlayersFleet();
    if (reachable)
        acceptButton->Show();
    else
        acceptButton->Hide();
    if (DGuiComponent* line = window->FindComponent("Brief_line1"))
        reachable ? line->Show() : line->Hide();
    GIDate::CoverView(true);
    mission = MissionRecord(location->hasStoryMission);
    int shown = 0;
    if (mission) {
        mission->SelectBriefingNpcs();
        for (int slot = 0; slot < UMission::kBriefings && shown < kNpcButtons; ++slot)
            if (mission->GetBriefingNpc(slot) != -1)
                npcButtons[shown++]->Show();
    }
    // The buttons keep their state between showings, so the rest are hidden explicitly; without a
    // mission that is all of them.
    for (int i = shown; i < kNpcButtons; ++i)
        npcButtons[i]->Hide();
    ShowNpc(0);
}

// The list is cleared before the mission is checked, so no text of an earlier mission stays. A
// slot without a speaker leaves the portrait alone.
void GIBriefing::ShowNpc(int slot)
{
    text->SetRowCount(textRows);
    text->ClearTexts();
    if (!mission)
        return;
    const char* line = mission->GetBriefingText(slot);
    text->SetColumnText(0, line ? line : "", 0);
    const int speaker = mission->GetBriefingNpc(slot);
    if (speaker != -1)
        npc->PlayFrames(speaker, 30, 69, 0.0f, 1, 0);
}

void GIBriefing::ShowObjectives()
{
    // The briefing's text list has plain text rows (the objectives list of the status
    // screen has icon rows): each objective's text flows in from the row after the last.
    text->SetRowCount(textRows);
    text->ClearTexts();
    if (!mission)
        return;
    int row = 0;
    // Objectives taking 2 and 3 rows start at rows 0 and 2, the next one at 5; once row reaches
    // textRows the remaining ones are dropped.
    for (const ObjectiveRow& objective : mission->GetObjectiveRows()) {
        if (row >= textRows)
            break;
        row += text->SetColumnText(0, objective.text.c_str(), row);
    }
}

void GIBriefing::OnHide() { GIDate::CoverView(false); }

// A fleet is moved only when the location has none of the player's yet. The location is copied
// first, so the jump after Hide does not depend on the field.
void GIBriefing::Accept()
{
    UEntity* where = location;
    if (where && g_universe && !where->HasPlayersFleet()) {
        if (UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace()))
            fleet->SetParent(where, 0);
    }
    Hide();
    if (ScreenView::Main() && where)
        ScreenView::Main()->GoDownToFleet(where);
}

bool GIBriefing::OnCommand(int code, const char* name, uint32_t event)
{
    if (code != 102 || !name || (event & 0xFFFF) != 1000)
        return false;
    if (strcasecmp(name, "Accept") == 0) {
        Accept();
        return true;
    }
    if (strcasecmp(name, "Cancel") == 0) {
        Hide();
        return true;
    }
    if (strcasecmp(name, "Object") == 0) {
        ShowObjectives();
        return true;
    }
    if (strncasecmp(name, "brief_npcButt", 13) == 0) {
        // brief_npcButt3 gives 2. A name without a digit gives a negative number, which fails the
        // range test before name[14] is read; brief_npcButt12 fails on that last character.
        const int n = name[13] - '1';
        if (n >= 0 && n < kNpcButtons && name[14] == 0)
            ShowNpc(n);
        return false;
    }
    return false;
}
