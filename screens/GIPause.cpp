/*
 * Shows the tactical scene's pause window with its message log, objectives and briefing pages.
 * Open remembers the scene's own pause flag before stopping it, OnShow clears other tactical
 * screens away and sets up the portrait buttons, and Close puts the flag and the screens back.
 * SetPage swaps the lists; ShowNpcMessage builds on it to show a briefing text, start its voice
 * file and set the portrait. Tick then follows that voice through voicePlaying and talkPending
 * until it ends or CutVoice clears voicePlaying.
 */
#include "screens/GIPause.h"
#include "screens/GITitle.h"

#include "gui/GuiHost.h"
#include "screens/ScreenHost.h"
#include "screens/ScreenView.h"
#include "engine/TextList.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiWindow.h"
#include "screens/DialogDesc.h"
#include "screens/GIBriefing.h"
#include "screens/GINpcDialog.h"
#include "screens/NpcPictureCache.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UMission.h"
#include "strategy/UNpc.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

TScene* PausedScene() { return ScreenView::Main() ? ScreenView::Main()->Tactical() : nullptr; }

CSoundManager* PauseSounds()
{
    DEfxBase* effects = GuiHost::Current() ? GuiHost::Current()->Effects() : nullptr;
    return effects ? effects->soundManager : nullptr;
}

NpcPictureCache* Pictures() { return ScreenHost::Current() ? ScreenHost::Current()->PictureCache() : nullptr; }

// Looks a control up inside a frame or container. A null parent fails both casts and gives null,
// as does a child of another type, so lookups can be chained and tested once at the end.
template <class T> T* Child(DGuiComponent* parent, const char* name)
{
    if (auto* b = dynamic_cast<DGuiBounder*>(parent))
        return dynamic_cast<T*>(b->FindChild(name));
    if (auto* c = dynamic_cast<DGuiContainer*>(parent))
        return dynamic_cast<T*>(c->FindChild(name));
    return nullptr;
}

} // namespace

bool GIPause::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    frame = dynamic_cast<DGuiBounder*>(window->FindComponent("pause_frame"));
    titleFrame = frame;
    okButton = dynamic_cast<DGuiButton*>(window->FindComponent("pause_ok"));
    logButton = dynamic_cast<DGuiButton*>(window->FindComponent("pause_msglog"));
    objectivesButton = dynamic_cast<DGuiButton*>(window->FindComponent("pause_objectives"));
    if (!frame || !okButton || !logButton || !objectivesButton)
        return false;
    // The list shares its name with the button found above; that one comes from the window, this
    // one from inside the frame.
    logList = Child<DGuiListBox>(frame, "pause_msglog");
    text = Child<DGuiListBox>(frame, "pause_text");
    objectivesList = Child<DGuiListBox>(frame, "pause_objectives");
    npcContainer = Child<DGuiContainer>(frame, "pause_npccont");
    npc = Child<DGuiNpc>(npcContainer, "pause_npc");
    if (!logList || !text || !objectivesList || !npcContainer || !npc)
        return false;
    // Control names count from 1 and the arrays from 0: index 0 holds pause_npcBord1 and the
    // pause_npcButt1 inside it. One missing control fails the whole Init, so later code uses the
    // arrays without null tests.
    for (int i = 0; i < kNpcButtons; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pause_npcBord%d", i + 1);
        npcBorders[i] = Child<DGuiBounder>(frame, name);
        std::snprintf(name, sizeof name, "pause_npcButt%d", i + 1);
        npcButtons[i] = Child<DGuiButton>(npcBorders[i], name);
        if (!npcBorders[i] || !npcButtons[i])
            return false;
    }
    return true;
}

void GIPause::CutVoice()
{
    if (CSoundManager* s = PauseSounds())
        s->PlayVoice(0, "dialogs\\NA.wav", 1.0f, 0);
    // Cleared even without a sound manager, so Tick no longer moves the portrait.
    voicePlaying = false;
}

void GIPause::Open(int which)
{
    TScene* scene = PausedScene();
    if (!scene)
        return;
    if (!visible) {
        // The flag found at the first opening: opening again while open must not take the
        // screen's own pause for the player's.
        savedPause = scene->paused;
        // OnShow ends with SetPage(page), so the page is chosen before Show. For the briefing the
        // old page stays for that moment, because ShowNpcMessage below switches to it.
        page = which == PageBriefing ? page : which;
        Show();
    }
    scene->paused = true;
    if (which == PageBriefing)
        ShowNpcMessage(0);
    else
        SetPage(which);
}

void GIPause::Close()
{
    Hide();
    // A scene the player had paused before opening stays paused; otherwise it runs on.
    if (TScene* scene = PausedScene())
        scene->paused = savedPause;
    if (ScreenView::Main()) {
        if (GIInterface* main = ScreenView::Main()->mainScreen; main && !main->visible)
            main->Show();
        if (GINpcDialog* dialogs = ScreenView::Main()->dialogScreen; dialogs && !dialogs->visible)
            dialogs->Show();
        if (GITitle* caption = ScreenView::Main()->titleScreen)
            caption->Release();
    }
    CutVoice();
}

void GIPause::OnShow()
{
    if (ScreenView::Main()) {
        if (GIInterface* main = ScreenView::Main()->mainScreen; main && main->visible)
            main->Hide();
        if (GINpcDialog* dialogs = ScreenView::Main()->dialogScreen; dialogs && dialogs->visible)
            dialogs->Hide();
        // The scene's caption would stand inside the frame.
        if (GITitle* caption = ScreenView::Main()->titleScreen)
            caption->Hold();
    }
    // Looked up at each showing; null, when there is no universe or no mission record, leaves the
    // portrait borders hidden.
    mission = g_universe ? MissionRecord(g_universe->nActMission) : nullptr;
    int shown = 0;
    if (mission) {
        mission->SelectBriefingNpcs();
        for (int slot = 0; slot < UMission::kBriefings && shown < kNpcButtons; ++slot) {
            const int speaker = mission->GetBriefingNpc(slot);
            if (speaker == -1)
                continue;
            npcBorders[shown]->Show();
            NpcPictureCache* pictures = Pictures();
            DTexture* picture = pictures ? pictures->GetFirstFrame(speaker) : nullptr;
            for (int state = 0; state < 3; ++state)
                npcButtons[shown]->SetStateTexture(picture, state);
            // The portrait frames are larger than the buttons: each button shows its picture
            // at the button's own size.
            if (DGuiIcon* face = npcButtons[shown]->icon)
                for (int state = 0; state < face->stateCount; ++state)
                    face->states[state].forceSize = true;
            npcButtons[shown]->Invalidate();
            ++shown;
        }
    }
    // Borders left from an earlier showing with more speakers must go; the buttons sit inside
    // them.
    for (int i = shown; i < kNpcButtons; ++i)
        npcBorders[i]->Hide();
    SetPage(page);
}

// Splits a log text over the two lines of a row at the last space that still fits. With a box 200
// wide the limit is 192; if "Hold your" measures 150 and "Hold your fire" 210, the first line gets
// "Hold your" and the second the rest. With a second line present, text must not be null: the scan
// reads it directly.
void GIPause::FillLogText(DGuiEditBox* line, DGuiEditBox* more, const char* text)
{
    if (!line)
        return;
    if (!more) {
        line->SetText(text);
        return;
    }
    // A row with a second line: the first takes the words that fit its width, the second
    // the rest.
    const float width = float(line->def.w) - 8.0f; // a glyph's room to spare
    const char* cut = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p == ' ') {
            // A longer prefix is taken to be wider, so the first space past the limit ends the
            // scan and cut keeps the one before it.
            if (line->TextExtentRange(text, p) > width)
                break;
            cut = p;
        }
    // No split when the whole text fits or when no space lies within the limit. The second line is
    // emptied all the same, or it could keep words from an earlier filling.
    if (!cut || line->TextExtentRange(text, text + std::strlen(text)) <= width) {
        line->SetText(text);
        more->SetText("");
        return;
    }
    line->SetText(std::string(text, size_t(cut - text)).c_str());
    more->SetText(cut + 1);
}

void GIPause::FillLog()
{
    GINpcDialog* dialogs = ScreenView::Main() ? ScreenView::Main()->dialogScreen : nullptr;
    logList->ClearTexts();
    const int count = dialogs ? int(dialogs->AllDialogs().size()) : 0;
    // Entries beyond MaxRows are left out; the dialogs run newest first, so those are the oldest.
    logList->SetRowCount(count < DGuiListBox::MaxRows ? count : DGuiListBox::MaxRows);
    NpcPictureCache* pictures = Pictures();
    // Relies on RowCount giving back the number just set: dialogs is used here without a test, and
    // when it is null that number is 0.
    for (int i = 0; i < logList->RowCount(); ++i) {
        const DialogDesc* d = dialogs->AllDialogs()[size_t(i)].get();
        DGuiComponent* cell = logList->GetCell(0, i);
        if (auto* picture = Child<DGuiIcon>(cell, "npcpict"))
            picture->SetStateTexture(0, pictures ? pictures->GetFirstFrame(d->npc) : nullptr);
        FillLogText(Child<DGuiEditBox>(cell, "text"), Child<DGuiEditBox>(cell, "text2"), d->text ? d->text : "");
    }
}

void GIPause::SetPage(int p)
{
    page = p;
    // All three go first, so a page has just to show its own; an unknown page number leaves none
    // of them visible.
    logList->Hide();
    text->Hide();
    objectivesList->Hide();
    switch (p) {
    case PageLog:
        logList->Show();
        CutVoice();
        titleFrame->SetTitle(TextList::Lookup("GPA_MessLog"));
        FillLog();
        npcContainer->Hide();
        break;
    case PageObjectives:
        objectivesList->Show();
        if (mission)
            mission->ShowObjectives(objectivesList);
        frame->LayoutContent();
        CutVoice();
        titleFrame->SetTitle(TextList::Lookup("GPA_Objectives"));
        npcContainer->Hide();
        break;
    // The title, text and voice are left to ShowNpcMessage, which calls this first.
    case PageBriefing:
        text->Show();
        npc->Show();
        frame->LayoutContent();
        npcContainer->Show();
        logButton->SetState(0);
        objectivesButton->SetState(0);
        break;
    default:
        break;
    }
}

void GIPause::ShowNpcMessage(int slot)
{
    SetPage(PageBriefing);
    text->ClearTexts();
    const char* line = mission ? mission->GetBriefingText(slot) : nullptr;
    text->SetColumnText(0, line ? line : "", 0);
    CSoundManager* s = PauseSounds();
    if (s)
        s->noiseAmount = 0.0f;
    voicePlaying = false;
    if (mission && slot >= 0 && slot < UMission::kBriefings) {
        char path[300];
        std::snprintf(path, sizeof path, "dialogs\\%s.wav", mission->briefings[slot].textKey);
        voicePlaying = s && s->PlayVoice(0, path, 1.0f, 0);
    }
    const int speaker = mission ? mission->GetBriefingNpc(slot) : -1;
    if (speaker != -1) {
        // With a voice the portrait waits idle until Tick sees pending[0] clear; without one it
        // talks at once, and Tick, which needs voicePlaying, leaves it talking.
        if (voicePlaying) {
            npc->SetIdle(speaker, 0.0f);
            talkPending = true;
        } else {
            npc->SetTalking(speaker, 0.0f);
        }
        UNpcDef* def = g_universe ? g_universe->GetNpcDef(speaker) : nullptr;
        titleFrame->SetTitle(def ? def->Name : "");
    }
    // Remembered so that OnCommand can ignore a click on the portrait whose message is already up.
    shownSlot = slot;
}

void GIPause::Tick(float)
{
    if (page != PageBriefing || !voicePlaying)
        return;
    CSoundManager* s = PauseSounds();
    // Two stages, at least a tick apart: first wait for pending[0] to clear and start talking,
    // then wait for voiceBuffer[0] to empty and go idle. Without a sound manager both waits end at
    // once, so the portrait does not stay stuck.
    if (talkPending) {
        if (!s || !s->pending[0]) {
            npc->Talk();
            talkPending = false;
        }
    } else if (!s || !s->voiceBuffer[0]) {
        npc->Idle();
        voicePlaying = false;
    }
}

bool GIPause::OnCommand(int code, const char* name, uint32_t event)
{
    if (code != 102 || !name || (event & 0xFFFF) != 1000)
        return false;
    if (strcasecmp(name, "pause_Ok") == 0) {
        TScene* scene = PausedScene();
        // The event goes out before Close, while the scene is still held.
        if (scene && scene->sceneLive && g_missionRuleSet) {
            VarTree empty;
            g_missionRuleSet->Event(&empty, "MissionStatusClosed");
        }
        Close();
        return true;
    }
    if (strcasecmp(name, "pause_msglog") == 0) {
        SetPage(PageLog);
        return true;
    }
    if (strcasecmp(name, "pause_objectives") == 0) {
        SetPage(PageObjectives);
        return true;
    }
    if (strncasecmp(name, "pause_npcButt", 13) == 0) {
        // Character 13 is the digit after the prefix: '1' gives 0 and '2' gives 1. A bare prefix
        // gives a negative n and stops before name[14] is read, and a second digit fails the test
        // for the end of the name.
        const int n = name[13] - '1';
        if (n >= 0 && n < kNpcButtons && name[14] == 0 && !(page == PageBriefing && shownSlot == n))
            ShowNpcMessage(n);
        // False even when a message was shown, so the caller sees the click as not handled.
        return false;
    }
    return false;
}
