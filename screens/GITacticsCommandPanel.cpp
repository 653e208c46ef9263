/*
 * Drives one command button of the HUD's bottom group. Init binds the button to a PlayerCommand
 * looked up by name, and each Update walks the scene's selected ships to work out running, rating
 * and usable. CommandItem passes mouse clicks on to Activate and ActivateAlt, so a click acts on
 * the state the last Update left. It also publishes the hovered panel to the status panel as a
 * plain pointer, which has to be withdrawn before the panel dies.
 */
#include "screens/GITacticsCommandPanel.h"

#include "gui/DGuiButton.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiWindow.h"
#include "screens/GITactics.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITacticsWeaponPanel.h"
#include "screens/PlayerCommand.h"
#include "script/cRuleSet.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <string>
#include <strings.h>

namespace {

class CommandItem : public GITacticsItem {
public:
    explicit CommandItem(GITacticsCommandPanel* p) : GITacticsItem(p), button(p) {}
    void OnEnter(DGuiComponent*) override
    {
        if (button->owner && button->owner->statusPanel)
            button->owner->statusPanel->hoveredCommand = button;
    }
    void OnLeave(DGuiComponent*) override
    {
        // Cleared only while it still names this button, so a leave that arrives after another
        // button's enter does not wipe the newer hover.
        if (button->owner && button->owner->statusPanel && button->owner->statusPanel->hoveredCommand == button)
            button->owner->statusPanel->hoveredCommand = nullptr;
    }
    void OnLeftClick(DGuiComponent*) override
    {
        if (button->usable)
            button->Activate();
    }
    void OnRightClick(DGuiComponent*) override
    {
        if (button->usable)
            button->ActivateAlt();
    }

private:
    GITacticsCommandPanel* button;
};

void SetWindowEnabled(DGuiWindow* w, bool on)
{
    // Enable and Disable are called only on a real change, since Update comes through here on each
    // pass.
    if (!w)
        return;
    if (on && !w->enabled)
        w->Enable();
    else if (!on && w->enabled)
        w->Disable();
}

} // namespace

const char* RunningCommandName(TShip* ship) { return ship && ship->command ? ship->command->GetName() : nullptr; }

// The target is kept as a script object id in a float variable. An unset variable, the id 0 and an
// id that finds no object all give null.
TShip* CommandTarget(TShip* ship)
{
    float id = 0.0f;
    if (!ship || !ship->GetVar(&id, "ttarget") || id == 0.0f)
        return nullptr;
    ScriptObject* o = ScriptObject::FindById(id);
    return o ? o->GetTacticalObject() : nullptr;
}

GITacticsCommandPanel::~GITacticsCommandPanel()
{
    // The button holds a raw pointer to the listener this panel owns, so it is detached before the
    // listener is destroyed.
    if (activateButton)
        activateButton->SetMouseListener(nullptr);
    if (owner && owner->statusPanel && owner->statusPanel->hoveredCommand == this)
        owner->statusPanel->hoveredCommand = nullptr;
}

bool GITacticsCommandPanel::Init(GITactics* o, float x, float y, const char* name)
{
    if (!GITacticsPanel::Init(o, x, y) || !name)
        return false;
    activateButton = dynamic_cast<DGuiButton*>(Control("Activate"));
    border = dynamic_cast<DGuiIcon*>(Control("Border"));
    if (!activateButton || !border)
        return false;
    listener = std::make_unique<CommandItem>(this);
    activateButton->SetMouseListener(listener.get());
    if (owner && owner->bottomSlide)
        owner->bottomSlide->Attach(this);
    // A name without a command does not fail Init: command stays null and Update keeps the panel
    // hidden.
    command = PlayerCommand::Find(("player_" + std::string(name)).c_str());
    const std::string picture = "icons\\command_" + std::string(name);
    activateButton->SetStatePicture(picture.c_str(), 0);
    activateButton->SetStatePicture(picture.c_str(), 1);
    return true;
}

void GITacticsCommandPanel::Update(float dt)
{
    if (!owner || !owner->bottomLive)
        return;
    GITacticsPanel::Update(dt);
    hasShip = command && ship && ship->statusPage == 2;
    if (!hasShip) {
        Hide();
        return;
    }
    running = false;
    // Starts at the top of the scale and only falls, so the weakest ship decides: ratings of 0.8
    // and 0.3 leave 0.3.
    rating = 1.0f;
    for (TShip* s = scene->firstSelected; s; s = s->nextSelected) {
        const char* name = RunningCommandName(s);
        if (name && strcasecmp(name, command->GetName()) == 0)
            running = true;
        rating = std::min(rating, command->Rate(s));
    }
    active = running;
    // A running command stays usable without a target or with a zero rating; a new one needs both
    // a target and a non-zero rating.
    usable = running || (scene->playerTarget && rating != 0.0f);
    Show();
    if (!usable) {
        SetButtonColour(activateButton, GuiColour(0));
        SetWindowEnabled(window, false);
        activateButton->SetState(0);
        border->SetState(0);
        return;
    }
    SetWindowEnabled(window, true);
    border->SetState(running ? 1 : 0);
    activateButton->SetState(0);
    SetButtonColour(activateButton, {1.0f, 1.0f, 1.0f, 1.0f});
    if (running)
        return;
    // A rating of 1.0 takes colour 57 and 0.6 takes 58, while 0.1 keeps the white set above and
    // has its window disabled.
    if (rating >= 1.0f) {
        SetButtonColour(activateButton, GuiColour(57));
    } else if (rating >= 0.25f) {
        SetButtonColour(activateButton, GuiColour(58));
    } else {
        SetWindowEnabled(window, false);
        activateButton->SetState(0);
    }
}

void GITacticsCommandPanel::Activate()
{
    if (!command || !scene)
        return;
    TShip* target = scene->playerTarget;
    // The first selected ship's target stands for the whole selection. If it matches, every
    // selected ship's command is cleared; otherwise the command is issued afresh to all of them.
    if (running && scene->firstSelected && CommandTarget(scene->firstSelected) == target) {
        for (TShip* s = scene->firstSelected; s; s = s->nextSelected)
            s->ClearCommand();
        return;
    }
    for (TShip* s = scene->firstSelected; s; s = s->nextSelected)
        command->Issue(s, target);
}

void GITacticsCommandPanel::ActivateAlt()
{
    if (!scene)
        return;
    // With a launcher already pending, this call only cancels it, and its two pick values are
    // reset along with it.
    if (scene->pendingFireDevice) {
        scene->pendingFireDevice = nullptr;
        scene->pendingPicks[0] = scene->pendingPicks[1] = 0.0f;
        return;
    }
    TShip* first = scene->firstSelected;
    TDevice* last = nullptr;
    // The walk does not stop at a match, so the last launcher with a non-zero mode wins; with
    // none, the pending device stays null.
    for (TDevice* d = first ? first->devices.first : nullptr; d; d = d->nextDevice) {
        const auto* w = dynamic_cast<const TWeapon*>(d);
        if (w && w->IsLauncher() && w->mode != 0)
            last = d;
    }
    scene->pendingFireDevice = last;
}
