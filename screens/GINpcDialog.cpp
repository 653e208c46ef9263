/*
 * Plays the spoken messages of a battle one at a time: text, portrait, voice, answers and
 * countdown. Queue puts a message in line, ShowDialog puts the front one on the screen, and Tick
 * moves it on until it leaves the queue. allDialogs owns the messages; queue and current only
 * point into it, so both must be emptied before it is. A message's state runs from 0 (new) to 1
 * (being read), 2 (interrupted), 3 (read again), 4 (waiting for an answer) and 5 (finished, taken
 * out by the next running Tick).
 */
#include "screens/GINpcDialog.h"

#include "gui/GuiHost.h"
#include "screens/ScreenView.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "engine/DFile.h"
#include "engine/DInterferenceGrid.h"
#include "engine/DStream.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiWindow.h"
#include "screens/DialogDef.h"
#include "screens/DialogDesc.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UEntity.h"
#include "strategy/UNpc.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// One fourteenth of a second per character plus two seconds.
constexpr float kSecondsPerCharacter = 0.0714285746f;
// A text of 70 characters stays for 70 / 14 + 2 = 7 seconds.
constexpr float kReadingBase = 2.0f;

// Null when there is no main view or no battle; the messages then run on plain time, without the
// pause, speed and presence checks.
TScene* Scene() { return ScreenView::Main() ? ScreenView::Main()->Tactical() : nullptr; }

CSoundManager* DialogSounds()
{
    DEfxBase* effects = GuiHost::Current() ? GuiHost::Current()->Effects() : nullptr;
    return effects ? effects->soundManager : nullptr;
}

// Cuts whatever the first radio channel is saying: the silent file stops it.
void CutVoice()
{
    if (CSoundManager* s = DialogSounds())
        s->PlayVoice(0, "dialogs\\NA.wav", 1.0f, 0);
}

// The radio sound before the voice has ended (the voice itself speaks now).
bool RadioIntroOver()
{
    // With no sound manager the intro counts as over, so a pending talk cannot wait for a sound
    // that will not come.
    CSoundManager* s = DialogSounds();
    return !s || !s->pending[0];
}

bool VoiceStillPlaying()
{
    CSoundManager* s = DialogSounds();
    return s && s->voiceBuffer[0];
}

const char* NpcName(int number)
{
    UNpcDef* def = g_universe ? g_universe->GetNpcDef(number) : nullptr;
    return def ? def->Name : "";
}

} // namespace

GINpcDialog::GINpcDialog() = default;

// Both hold borrowed pointers; the messages themselves are deleted by the unique_ptrs in
// allDialogs.
GINpcDialog::~GINpcDialog()
{
    queue.clear();
    current = nullptr;
}

// Builds the answer buttons once from the prototype; ShowOptions later only places, captions and
// shows them.
bool GINpcDialog::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    tactLayout = dynamic_cast<DGuiContainer*>(window->FindComponent("tactLayout"));
    if (!tactLayout)
        return false;
    DGuiContainer* prototype = window->manager ? window->manager->NeedPrototype("dialogoption") : nullptr;
    if (!prototype)
        return false;
    for (int i = 0; i < kOptionButtons; ++i) {
        auto* clone = dynamic_cast<DGuiContainer*>(prototype->Clone());
        if (!clone || clone->ChildCount() < 2) {
            delete clone;
            // A damaged prototype is named, not the window that would have held its copies.
            return window->manager->PrototypeLacks(prototype, "its answer button and caption");
        }
        // Child 0 is the button and child 1 its caption, hence the check for two children. The
        // number in the name is how OnCommand finds the option that was clicked.
        std::snprintf(clone->GetChild(0)->name, sizeof clone->GetChild(0)->name, "%s%d", "OptButt", i);
        // An answer takes the mouse: the buttons stand where the dialog's frame comes to rest,
        // and while the frame still slides in, a press on one would go to the battle beneath.
        clone->stop = true;
        window->AddComponent(clone);
        optionButtons[i] = clone;
    }
    // This fills the control pointers from tactLayout, so it has to come before the test of them
    // below.
    SetLayout(0);
    return dialogText && dialogFrame && title && counter && npc && viewButton;
}

// Points the control members at the children of one layout, so that the rest of the code need not
// know which layout is in use. A control that the layout lacks becomes null.
void GINpcDialog::TakeControls(DGuiContainer* from)
{
    dialogText = dynamic_cast<DGuiListBox*>(from->FindChild("dialogtext"));
    dialogFrame = from->FindChild("dialog_frame");
    title = dynamic_cast<DGuiEditBox*>(from->FindChild("title"));
    counter = dynamic_cast<DGuiEditBox*>(from->FindChild("counter"));
    npc = dynamic_cast<DGuiNpc*>(from->FindChild("npc"));
    viewButton = dynamic_cast<DGuiButton*>(from->FindChild("viewbutt"));
    if (viewButton)
        viewButton->def.z = 100.0f;
}

// Shows one container, hides the other and takes the controls from the shown one. Any other number
// is only remembered.
void GINpcDialog::SetLayout(int which)
{
    layout = which;
    if (which == 0) {
        if (tactLayout) {
            tactLayout->Show();
            TakeControls(tactLayout);
        }
        if (altLayout)
            altLayout->Hide();
    } else if (which == 1) {
        if (tactLayout)
            tactLayout->Hide();
        if (altLayout) {
            altLayout->Show();
            TakeControls(altLayout);
            if (npc)
                npc->SetOvalMask(false);
        }
    }
}

// ---- the queue --------------------------------------------------------------------------

void GINpcDialog::Queue(DialogDesc* d)
{
    if (!d)
        return;
    // Queue owns the message from here on: the early return below deletes it, and the normal way
    // hands it to allDialogs.
    std::unique_ptr<DialogDesc> owned(d);
    TScene* scene = Scene();
    d->canExpire = true;
    d->messageTime = scene ? scene->time : 0.0f;
    if (d->location) {
        ScriptObject* where = d->Location();
        if (!where || (scene && !scene->IsPresent(where)))
            return; // dropped: the speech comes from nowhere the battle knows
        NameQuery query;
        where->HandleQuery(&query);
        if (query.handled && query.name) {
            // The place's own name replaces the given one. The old string is released with free,
            // so whatever sets this field must allocate it the way strdup does.
            std::free(d->from);
            d->from = strdup(query.name);
        }
    }
    // With A and B queued, a new D gives D A B for priority 0, A D B for priority 1 and A B D for
    // anything else. Only the first case interrupts the message being shown.
    if (d->priority == 0 || queue.empty())
        queue.insert(queue.begin(), d);
    else if (d->priority == 1)
        queue.insert(queue.begin() + 1, d);
    else
        queue.push_back(d);
    allDialogs.insert(allDialogs.begin(), std::move(owned));
    // The screen comes up first because ShowDialog starts no voice and no reading time while it is
    // hidden.
    if (!visible)
        Show();
    ShowDialog(queue.empty() ? nullptr : queue.front());
}

void GINpcDialog::HideOptions()
{
    for (DGuiContainer* b : optionButtons)
        if (b)
            b->Hide();
}

// Takes the current message off the screen but not out of the queue. State 2 makes ShowDialog read
// it again when its turn returns; a message already waiting for an answer keeps state 4 and its
// remaining time.
void GINpcDialog::StopCurrent()
{
    HideOptions();
    if (!current)
        return;
    CutVoice();
    current->voicePlaying = false;
    if (current->state != 4)
        current->state = 2;
    current = nullptr;
}

void GINpcDialog::ShowCounter(float time)
{
    if (!counter)
        return;
    // Rounded up, so 2.3 seconds show as 3 and the last fraction of a second still shows as 1.
    counter->SetNumber(int(std::ceil(time)));
    counter->Show();
}

// Makes a message the current one: the old one is stopped, the controls are filled, and the state
// then decides how the reading starts. Null just stops the current one.
void GINpcDialog::ShowDialog(DialogDesc* d)
{
    // Callers pass the front of the queue after each change to it; without this test an unchanged
    // front would be cut off and started again.
    if (d && d == current)
        return;
    if (!d) {
        StopCurrent();
        return;
    }
    StopCurrent();
    current = d;
    if (dialogText) {
        dialogText->ClearTexts();
        d->rows = dialogText->SetColumnText(0, d->text ? d->text : "", 0);
    }
    if (tactLayout)
        tactLayout->PlayMoveSequence();
    if (viewButton) {
        if (d->Target())
            viewButton->Show();
        else
            viewButton->Hide();
    }
    ShowOptions();
    std::string caption = NpcName(d->npc);
    if (d->from) {
        caption += " from ";
        caption += d->from;
    }
    if (title)
        title->SetText(caption.c_str());
    // The countdown belongs to the answering time only; state 4 below brings it back.
    if (counter)
        counter->Hide();
    if (!visible)
        return;

    TScene* scene = Scene();
    switch (d->state) {
    case 0: {
        char path[300];
        std::snprintf(path, sizeof path, "dialogs\\%s.wav", d->key ? d->key : "");
        d->voicePlaying = false;
        // A line read back from a saved game has no voice file (the key is not saved): it is
        // shown for its reading time, without a voice to look for.
        if ((!scene || scene->speed == 1.0f) && d->key && *d->key) {
            // The voice is tried only at normal speed. When it does not start, the line falls back
            // to its reading time.
            CSoundManager* s = DialogSounds();
            d->voicePlaying = s && s->PlayVoice(0, path, 1.0f, d->dist >= 0.7f ? 1 : 0);
        }
        if (!d->voicePlaying) {
            if (d->key && *d->key)
                LogPrint("No sound %s", path);
            if (d->readTime == 0.0f)
                d->readTime = float(std::strlen(d->text ? d->text : "")) * kSecondsPerCharacter + kReadingBase;
        }
        d->state = 1;
        d->time = d->readTime;
        if (npc) {
            // With a voice the portrait stays idle until the radio intro is over; talkPending
            // tells Tick to start the talking then.
            if (d->voicePlaying) {
                npc->SetIdle(d->npc, d->dist);
                d->talkPending = true;
            } else {
                npc->SetTalking(d->npc, d->dist);
            }
        }
        break;
    }
    case 1:
        d->time = d->readTime;
        break;
    case 2:
        // An interrupted line is read again, without its voice.
        d->state = 3;
        d->time = d->readTime;
        d->voicePlaying = false;
        // A line first heard with its voice may have no reading time yet, so it is worked out
        // here.
        if (d->time == 0.0f)
            d->time = d->readTime = float(std::strlen(d->text ? d->text : "")) * kSecondsPerCharacter + kReadingBase;
        if (npc)
            npc->SetTalking(d->npc, d->dist);
        break;
    case 4:
        // The time is left alone, so a message that returns while waiting for its answer goes on
        // from what is left.
        ShowCounter(d->time);
        d->voicePlaying = false;
        break;
    default:
        break;
    }
}

void GINpcDialog::ShowOptions()
{
    HideOptions();
    if (!current || !current->options || !dialogFrame)
        return;
    const int n = int(current->options->size());
    // The row is centred as if each button took 100 units: a frame at x 40, 500 wide, with two
    // options starts at 40 + (500 - 200) / 2 = 190. The real step is the button's width plus 10.
    const int width = dialogFrame->def.w - n * 100;
    float x = dialogFrame->def.x + float(width / 2);
    float top = dialogFrame->def.y + float(dialogFrame->def.h) - 20.0f;
    // The frame lies inside the layout container and the buttons are top-level components:
    // they go where the container comes to rest once it has slid in.
    if (DGuiComponent* holder = layout == 1 && altLayout ? altLayout : tactLayout) {
        // A container sliding along x (kind 2) or y (kind 1) comes to rest at slideEnd on that
        // axis; on the other axis its def position holds.
        x += holder->def.slideKind == 2 ? holder->def.slideEnd : holder->def.x;
        top += holder->def.slideKind == 1 ? holder->def.slideEnd : holder->def.y;
    }
    int i = 0;
    for (const auto& option : *current->options) {
        if (i >= kOptionButtons)
            break;
        DGuiContainer* button = optionButtons[i++];
        if (!button)
            continue;
        button->def.z = 100.0f;
        button->MoveTo(x, top);
        if (auto* caption = dynamic_cast<DGuiEditBox*>(button->GetChild(1)))
            caption->SetText(option->caption ? TextList::Lookup(option->caption) : ""); // a text key, or shown as written
        button->Show();
        x += float(button->def.w + 10);
    }
    if (window)
        window->SortByZ();
}

// Sends an event to the mission rules with the message's variables, or with an empty set when it
// has none. Without mission rules nothing happens.
void GINpcDialog::RaiseEvent(DialogDesc* d, const char* event)
{
    if (!g_missionRuleSet || !event || !*event)
        return;
    VarTree empty;
    g_missionRuleSet->Event(d->vars ? d->vars : &empty, event);
}

void GINpcDialog::ChooseOption(int index)
{
    DialogDesc* d = current;
    if (!d)
        return;
    StopCurrent();
    // This must follow StopCurrent, which would set the state to 2 and have the message read
    // again. Tick then takes it out, and with canExpire cleared an answered message raises no
    // expiry event.
    d->state = 5;
    d->canExpire = false;
    if (!g_missionRuleSet || !d->options || d->options->empty())
        return;
    const int count = int(d->options->size());
    // An index past the end picks the last option: with two options, 5 becomes 1.
    const DialogOption* option = (*d->options)[size_t(std::clamp(index, 0, count - 1))].get();
    if (option->event && *option->event)
        RaiseEvent(d, option->event);
}

// Advances each queued message that is being read or waiting, removes the finished ones, and
// brings up the next when none is current. A paused battle stops all of it, including the removal.
void GINpcDialog::Tick(float dt)
{
    TScene* scene = Scene();
    if (scene) {
        if (scene->paused)
            return;
        dt *= scene->speed;
    }
    // The events raised here may queue or remove dialogs: the walk goes over a copy and
    // skips the dialogs that left the queue meanwhile.
    const std::vector<DialogDesc*> walk = queue;
    for (DialogDesc* d : walk) {
        // The pointer is only compared here, before any use, since an event raised earlier in the
        // walk may have deleted the message.
        if (std::find(queue.begin(), queue.end(), d) == queue.end())
            continue;
        if (d->state == 1 || d->state == 3 || d->state == 4) {
            if (d->state == 4 && current)
                ShowCounter(current->time);
            // At any other speed the voice no longer decides the length, and the line ends by its
            // countdown.
            if (scene && scene->speed != 1.0f)
                d->voicePlaying = false;
            if (d->voicePlaying) {
                if (d->time >= 0.0f) {
                    d->time -= dt;
                    // The small rest keeps the time positive while the voice lasts; once it has
                    // ended, the countdown below uses it up and the line finishes.
                    if (d->time <= 0.0f)
                        d->time = 0.0001f; // the line stays while its voice speaks
                }
                if (d->talkPending) {
                    if (RadioIntroOver()) {
                        if (npc)
                            npc->Talk();
                        d->talkPending = false;
                    }
                } else if (VoiceStillPlaying()) {
                    if (CSoundManager* s = DialogSounds())
                        s->noiseAmount = npc && npc->grid ? npc->grid->noise : 0.0f;
                } else {
                    if (npc)
                        npc->Idle();
                    d->voicePlaying = false;
                    LogPrint("Sound finished!");
                }
            } else if (d->time >= 0.0f) {
                // A negative time is not counted down, so a negative chooseTime leaves the answers
                // open without a limit.
                d->time -= dt;
                if (d->time <= 0.0f) {
                    LogPrint("Dialog %s time over!", d->text ? d->text : "");
                    // A line with answers goes on to its answering time; one without them, or
                    // whose answering time has run out, is finished.
                    if ((d->state == 1 || d->state == 3) && d->options && !d->options->empty()) {
                        d->state = 4;
                        d->time = d->chooseTime;
                        if (d == current)
                            ShowCounter(d->time);
                    } else {
                        d->state = 5;
                    }
                }
            }
        }
        if (d->state == 5) {
            // The find cannot miss: the message was in the queue at the top of this pass, and no
            // event has been raised since.
            queue.erase(std::find(queue.begin(), queue.end(), d));
            if (d == current) {
                HideOptions();
                current = nullptr;
            }
            if (d->canExpire && d->expireEvent[0]) {
                d->canExpire = false; // never twice
                // The event comes last in the pass because it may clear the dialogs; the message
                // is not touched after it.
                RaiseEvent(d, d->expireEvent);
            }
        }
    }
    if (!current) {
        if (!queue.empty())
            ShowDialog(queue.front());
        else if (tactLayout)
            tactLayout->ReverseMoveSequence();
    }
}

// With nothing queued the screen hides itself again. Otherwise the layout is applied anew, so that
// just one container shows, and the answers are placed for it.
void GINpcDialog::OnShow()
{
    if (queue.empty()) {
        Hide();
        return;
    }
    SetLayout(layout);
    if (viewButton && (!current || !current->Target()))
        viewButton->Hide();
    ShowOptions();
}

bool GINpcDialog::OnCommand(int code, const char* name, uint32_t event)
{
    if (!name)
        return false;
    if (GIInterface::OnCommand(code, name, event))
        return true;
    if (code != 102 || (event & 0xFFFF) != 1000)
        return false;
    if (strncasecmp(name, "OptButt", 7) == 0) {
        // A single digit is read, so the numbering works for at most ten buttons, 0 to 9.
        const char digit = name[7];
        if (digit >= '0' && digit <= '9')
            ChooseOption(digit - '0');
        return true;
    }
    if (strcasecmp(name, "viewbutt") == 0) {
        TScene* scene = Scene();
        ScriptObject* target = current ? current->Target() : nullptr;
        // The click is used up without effect when the target is no longer in the battle.
        if (!scene || !target || !scene->IsPresent(target))
            return true;
        TacticalObjectQuery query;
        // The target is a script object, while the camera needs a ship; the query asks the object
        // for its tactical counterpart.
        target->HandleQuery(&query);
        auto* ship = dynamic_cast<TShip*>(query.result);
        if (!query.handled || !ship)
            return true;
        scene->FocusCamera(ship, false, 0.5f);
        return false;
    }
    return false;
}

// ---- leaving, removing, clearing ---------------------------------------------------------

void GINpcDialog::CancelForObject(ScriptObject* object)
{
    if (!object)
        return;
    for (auto it = queue.begin(); it != queue.end();) {
        DialogDesc* d = *it;
        if (d->location == object && d != current) {
            it = queue.erase(it);
            continue;
        }
        ++it;
    }
    if (current && current->location == object) {
        // The current one stays queued and is marked finished, so that Tick removes it along with
        // its buttons; no expiry event is raised.
        current->state = 5;
        current->canExpire = false;
    }
    // No dialog keeps a pointer to the object past its deletion.
    for (const auto& d : allDialogs) {
        if (d->location == object)
            d->SetLocation(nullptr);
        if (d->target == object)
            d->SetTarget(nullptr);
    }
}

void GINpcDialog::RemoveByName(const char* name)
{
    if (!name)
        return;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](DialogDesc* d) {
                                   if (!d->definition || strcasecmp(d->definition, name) != 0)
                                       return false;
                                   // Stopped before it leaves the queue, so that its voice is cut
                                   // and current does not stay on a removed message. StopCurrent
                                   // leaves the queue alone, so calling it during the removal does
                                   // not disturb the walk.
                                   if (d == current)
                                       StopCurrent();
                                   return true;
                               }),
                queue.end());
    if (queue.empty())
        StopCurrent();
    else
        ShowDialog(queue.front());
}

void GINpcDialog::Clear()
{
    HideOptions();
    if (std::find(queue.begin(), queue.end(), current) != queue.end())
        current = nullptr;
    queue.clear();
    if (current) {
        current->voicePlaying = false;
        current = nullptr;
    }
    // This deletes the messages, so queue and current have been emptied above.
    allDialogs.clear();
    Hide();
}

void GINpcDialog::PausePortrait()
{
    if (npc)
        npc->Pause();
}

void GINpcDialog::ResumePortrait()
{
    if (npc)
        npc->Resume();
}

// ---- the saved game ---------------------------------------------------------------------

void GINpcDialog::Save(DStream* stream, const std::string& indent)
{
    std::string inner = indent + '\t';
    for (const auto& d : allDialogs) {
        auto at = std::find(queue.begin(), queue.end(), d.get());
        // The place in the queue is saved as a number: with B and A queued in that order, B gets
        // 0, A gets 1 and a finished C gets -1, which Load will not queue.
        d->order = at == queue.end() ? -1 : int32_t(at - queue.begin());
        d->Save(stream, inner);
    }
}

bool GINpcDialog::ReadSection(DFile* file, std::vector<std::unique_ptr<DialogDesc>>& out)
{
    char word[ureader::kWordSize];
    while (ureader::Word(file, word, sizeof word)) {
        if (ureader::IsWord(word, "end"))
            return true;
        if (!ureader::IsWord(word, "DialogDesc")) {
            file->ReportError();
            return false;
        }
        auto d = std::make_unique<DialogDesc>();
        const bool read = d->Load(file);
        // The message is kept even when its reading failed, so the caller's list also holds the
        // broken one.
        out.push_back(std::move(d));
        if (!read)
            return false;
    }
    return true; // the end of the file ends the section too
}

// Load shows the front message without resolving its objects, so the view button is decided again
// here.
void GINpcDialog::ResolveLoadedObjects()
{
    for (const auto& d : allDialogs)
        d->ResolveLoadedObjects();
    if (current && viewButton) {
        if (current->Target())
            viewButton->Show();
        else
            viewButton->Hide();
    }
}

bool GINpcDialog::Load(DFile* file)
{
    HideOptions();
    queue.clear();
    current = nullptr;
    allDialogs.clear();
    const bool ok = file && ReadSection(file, allDialogs);
    if (!ok)
        return false; // what was read stays listed, nothing is queued
    // The queue again: order 0, 1, 2 ... up to the first number missing.
    for (int order = 0;; ++order) {
        // Orders 0, 1 and 3 queue only the first two. Of two messages with the same order, the
        // first in the list is taken.
        auto it = std::find_if(allDialogs.begin(), allDialogs.end(),
                               [order](const auto& d) { return d->order == order; });
        if (it == allDialogs.end())
            break;
        queue.push_back(it->get());
    }
    ShowDialog(queue.empty() ? nullptr : queue.front());
    if (!queue.empty())
        Show();
    return true;
}
