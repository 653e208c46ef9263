/*
 * Keeps the registry of screens and runs everything that goes through it: lookup by name, showing
 * and hiding in groups, and the tick, overlay and input broadcasts. Screens taken down together
 * are remembered in two further lists until they are restored, and a screen's destructor removes
 * it from all three. A part reacts to window events only after Init has loaded the window and the
 * part is in the screen's list. The tooltip is registered like other screens but is ticked and
 * drawn after them.
 */
#include "gui/GIInterface.h"

#include "engine/DApplication.h"
#include "engine/Log.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "gui/DTextOverlay.h"
#include "gui/GuiHost.h"

#include <algorithm>
#include <strings.h>

namespace {
std::vector<GIInterface*>& Screens()
{
    // Created on first use and never deleted, so screens built or destroyed during static start-up
    // or exit still find a live list.
    static auto* screens = new std::vector<GIInterface*>;
    return *screens;
}
std::vector<GIInterface*>& Suspended()
{
    static auto* list = new std::vector<GIInterface*>;
    return *list;
}
// Screens asked for while the game's screens were suspended (SuspendAlso): they come up with
// whatever screens are restored, also when those are replaced meanwhile (a mode change).
std::vector<GIInterface*>& Asked()
{
    static auto* list = new std::vector<GIInterface*>;
    return *list;
}
// Set while screens are hidden together (a mode change, the in-game menu suspending the
// game's screens): a screen hidden then brings back none of those it covered.
bool g_hidingAll = false;
// Puts back the former value instead of false, so a group hide nested inside another leaves the
// flag set for the outer one.
struct HidingTogether {
    bool was = g_hidingAll;
    HidingTogether() { g_hidingAll = true; }
    ~HidingTogether() { g_hidingAll = was; }
};
GITooltip*& TooltipPointer()
{
    static GITooltip* tooltip = nullptr;
    return tooltip;
}
} // namespace

// ---- parts ----------------------------------------------------------------------------------

GIPart::~GIPart()
{
    // Reads the owner, so a bound part has to be deleted before its screen; the screen's
    // destructor does not delete parts.
    if (component && owner && owner->window) {
        component->Hide();
        owner->window->RemoveComponent(component);
    }
}

// Needs the window, so it belongs after Init; earlier, component stays null and Show and Hide
// change only the flag. It does not enter the part in the screen's list, which AddPart does.
void GIPart::Attach(GIInterface* screen)
{
    owner = screen;
    component = screen && screen->window ? screen->window->FindComponent(GetName()) : nullptr;
}

void GIPart::Show()
{
    if (component)
        component->Show();
    visible = true;
}

void GIPart::Hide()
{
    if (component)
        component->Hide();
    visible = false;
}

// ---- screens --------------------------------------------------------------------------------

GIInterface::GIInterface() { Screens().push_back(this); }

GIInterface::~GIInterface()
{
    delete window;
    window = nullptr;
    auto& screens = Screens();
    auto it = std::find(screens.begin(), screens.end(), this);
    if (it != screens.end())
        screens.erase(it);
    // A pointer left in either list would be shown by the next RestoreSuspended after its screen
    // is gone.
    for (auto* list : {&Suspended(), &Asked()})
        list->erase(std::remove(list->begin(), list->end(), this), list->end());
    if (TooltipPointer() == this)
        TooltipPointer() = nullptr;
}

const char* GIInterface::GetName() { return ""; }

bool GIInterface::Init()
{
    GuiHost* host = GuiHost::Current();
    if (host) {
        DApplication* app = host->Application();
        space = app ? app->space : nullptr;
        sound = app ? app->waveIO : nullptr;
        overlay = host->MainOverlay();
    }
    const char* name = GetName();
    DGuiManager* manager = host ? host->GuiManager() : nullptr;
    if (name && name[0] && manager && !window) {
        // No window and an unchanged count mean the load recorded no failure itself; a changed
        // count avoids a second entry for the same file.
        const uint32_t failures = GuiFailCount();
        window = manager->LoadWindow(name, this, name);
        // A window file that is not there: recorded like one that does not read, so that a
        // screen that needs it names it.
        if (!window && GuiFailCount() == failures)
            GuiFailFile((std::string("gui\\") + name + ".gui").c_str(), "file not found");
    }
    return true;
}

bool GIInterface::OnCommand(int code, const char* name, uint32_t event)
{
    if (code == 100 || code == 101 || !name)
        return false;
    // The first part with a matching name ends the search even when it answers false.
    for (GIPart* part : parts)
        if (strcasecmp(part->GetName(), name) == 0)
            return part->OnEvent(code, event);
    return false;
}

// The loop walks the live part list, so a part's Tick must not add or remove parts of this screen.
void GIInterface::TickWithParts(float dt)
{
    Tick(dt);
    for (GIPart* part : parts)
        part->Tick(dt);
}

int GIInterface::AddPart(GIPart* part)
{
    if (part) {
        parts.push_back(part);
        part->owner = this;
    }
    return int(parts.size());
}

// The part is not deleted: the caller has it again, and it keeps its owner and component.
void GIInterface::RemovePart(GIPart* part)
{
    auto it = std::find(parts.begin(), parts.end(), part);
    if (it == parts.end())
        return;
    parts.erase(it);
    if (part->component)
        part->component->Hide();
}

void GIInterface::DeleteParts()
{
    // Emptied before the deletions, so nothing that runs meanwhile can reach a deleted part
    // through the list.
    std::vector<GIPart*> list;
    list.swap(parts);
    for (GIPart* part : list)
        delete part;
}

void GIInterface::Show()
{
    if (visible)
        return;
    // Set before the window and OnShow are called, so a nested Show returns at once.
    visible = true;
    if (window)
        window->Show();
    OnShow();
}

void GIInterface::Hide()
{
    if (!visible)
        return;
    visible = false;
    if (window)
        window->Hide();
    OnHide();
}

// ---- the registry ---------------------------------------------------------------------------

GIInterface* GIInterface::Find(const char* name)
{
    if (name)
        for (GIInterface* screen : Screens())
            if (strcasecmp(screen->GetName(), name) == 0)
                return screen;
    LogPrint("Interface %s NOT FOUND", name ? name : "");
    return nullptr;
}

void GIInterface::ShowOnly(std::initializer_list<const char*> names)
{
    // With A and B visible and B and C named, this starts as A, B; B is struck out, C is shown,
    // then A is hidden. A screen that an OnShow brings up is not in the list and stays.
    std::vector<GIInterface*> before;
    for (GIInterface* s : Screens())
        if (s->visible)
            before.push_back(s);
    for (const char* n : names) {
        GIInterface* s = Find(n);
        if (!s)
            continue;
        before.erase(std::remove(before.begin(), before.end(), s), before.end());
        s->Show();
    }
    HidingTogether hiding;
    for (GIInterface* s : before)
        s->Hide();
}

void GIInterface::SuspendVisible()
{
    const std::vector<GIInterface*> screens = Screens();
    HidingTogether hiding;
    for (GIInterface* s : screens)
        if (s->visible) {
            // Listed before it hides, so IsSuspended is already true inside its OnHide.
            Suspended().push_back(s);
            s->Hide();
        }
}

void GIInterface::RestoreSuspended()
{
    std::vector<GIInterface*> list, asked;
    // Both lists are emptied before any screen is shown, so a suspension or request made from an
    // OnShow is kept for the next restore.
    list.swap(Suspended());
    asked.swap(Asked());
    for (GIInterface* s : asked)
        if (std::find(list.begin(), list.end(), s) == list.end())
            list.push_back(s);
    for (GIInterface* s : list)
        s->Show();
}

void GIInterface::SuspendAlso(GIInterface* screen)
{
    if (screen && !screen->visible && !IsSuspended(screen))
        Asked().push_back(screen);
}

bool GIInterface::IsSuspended(const GIInterface* screen)
{
    for (const auto* list : {&Suspended(), &Asked()})
        if (std::find(list->begin(), list->end(), screen) != list->end())
            return true;
    return false;
}

void GIInterface::HideAllBut(const std::vector<GIInterface*>& kept)
{
    const std::vector<GIInterface*> screens = Screens();
    HidingTogether hiding;
    for (GIInterface* s : screens)
        if (s->visible && std::find(kept.begin(), kept.end(), s) == kept.end())
            s->Hide();
}

bool GIInterface::HidingAll() { return g_hidingAll; }

void GIInterface::ReplaceSuspended(const std::vector<GIInterface*>& screens) { Suspended() = screens; }

void GIInterface::ShowList(std::initializer_list<GIInterface*> screens)
{
    for (GIInterface* s : screens)
        if (s)
            s->Show();
}

void GIInterface::ShowByName(std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (GIInterface* s = Find(n))
            s->Show();
}

// Does not set the group flag, so HidingAll stays false here unless an outer group hide is
// running.
void GIInterface::HideList(std::initializer_list<GIInterface*> screens)
{
    for (GIInterface* s : screens)
        if (s)
            s->Hide();
}

void GIInterface::HideByName(std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (GIInterface* s = Find(n))
            s->Hide();
}

namespace {
// Broadcasts walk a copy: a handler may create or delete screens.
template <class F>
void ForEachScreen(F f)
{
    // Screens created during the walk wait for the next broadcast; each pointer is looked up in
    // the live registry before it is used, because an earlier handler may have deleted it.
    const std::vector<GIInterface*> screens = Screens();
    for (GIInterface* s : screens)
        if (std::find(Screens().begin(), Screens().end(), s) != Screens().end())
            f(s);
}
} // namespace

void GIInterface::TickAll(float dt)
{
    GITooltip* tooltip = TooltipPointer();
    ForEachScreen([&](GIInterface* s) {
        if (s->visible && s != tooltip)
            s->TickWithParts(dt);
    });
    // Fetched again because a handler may have destroyed or created the tooltip. It ticks even
    // while hidden, since its own Tick counts the hover time and shows it.
    if ((tooltip = TooltipPointer()))
        tooltip->Tick(dt);
}

void GIInterface::RenderOverlayAll()
{
    GITooltip* tooltip = TooltipPointer();
    ForEachScreen([&](GIInterface* s) {
        if (s->visible && s != tooltip)
            s->RenderOverlay();
    });
    if ((tooltip = TooltipPointer()))
        tooltip->RenderOverlay();
}

void GIInterface::RefreshAll()
{
    ForEachScreen([](GIInterface* s) {
        if (s->visible)
            s->Refresh();
    });
}

// Unlike RefreshAll, this reaches hidden screens too.
void GIInterface::ResetAll()
{
    ForEachScreen([](GIInterface* s) { s->Reset(); });
}

bool GIInterface::DispatchInput(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    const std::vector<GIInterface*> screens = Screens();
    // The registry test must come before the visible test, which reads the screen. The first
    // screen to answer true keeps the input from the rest.
    for (GIInterface* s : screens)
        if (std::find(Screens().begin(), Screens().end(), s) != Screens().end() && s->visible &&
            s->OnInput(msg, wParam, lParam))
            return true;
    return false;
}

const std::vector<GIInterface*>& GIInterface::Registry() { return Screens(); }

// ---- tooltip --------------------------------------------------------------------------------

GITooltip* GITooltip::Instance() { return TooltipPointer(); }

GITooltip::~GITooltip()
{
    if (TooltipPointer() == this)
        TooltipPointer() = nullptr;
}

// An existing tooltip is kept and initialised again. After a failed Init it stays registered with
// a null control, and SetHovered then holds no component.
bool GITooltip::Create()
{
    if (!TooltipPointer())
        TooltipPointer() = new GITooltip();
    return TooltipPointer()->Init();
}

void GITooltip::Destroy()
{
    delete TooltipPointer();
    TooltipPointer() = nullptr;
}

bool GITooltip::Init()
{
    GIInterface::Init();
    DGuiComponent* c = window ? window->FindComponent("tooltip") : nullptr;
    // The kind is tested before the cast below, which checks nothing itself.
    if (!c || c->kind != GuiKindEditBox) {
        control = nullptr;
        return false;
    }
    control = static_cast<DGuiEditBox*>(c);
    window->z = 1.7014117e38f;
    window->noHover = true;
    return true;
}

// Offering the same component again leaves the timer running, so repeated calls do not delay the
// text.
void GITooltip::SetHovered(DGuiComponent* c)
{
    if (control && c && c->def.hasText) {
        if (c != hovered) {
            control->SetText(c->def.text.c_str());
            // The width is measured from the text just set, so SetText has to come first; the
            // height is taken from the hovered component.
            control->SetSize(int32_t(control->TextExtent()), c->def.h);
            hoverTime = 0.0f;
            Hide(); // forgets the held component
        }
        // Assigned after Hide, whose OnHide would otherwise clear the new component.
        hovered = c;
        return;
    }
    hovered = nullptr;
    Hide();
}

void GITooltip::Tick(float dt)
{
    // The text of a control that is no longer shown (its screen changed under the pointer)
    // goes with it.
    if (hovered && !hovered->shown) {
        SetHovered(nullptr);
        return;
    }
    hoverTime += dt;
    if (!hovered || hoverTime <= 0.6f || !control)
        return;
    Show();
    DGuiManager* m = window ? window->manager : nullptr;
    const int mx = m ? m->mouseX : 0, my = m ? m->mouseY : 0;
    float x = float(mx + 22);
    // Mouse x 900 and width 150 give 922 + 150 = 1072, past 1024, so the text goes left of the
    // pointer at 900 - 150 - 10 = 740.
    if (float(mx + 22) + float(control->def.w) > 1024.0f)
        x = float(mx) - float(control->def.w) - 10.0f;
    // Below the pointer, but never off the bottom edge: near it the text stands above the
    // pointer instead.
    float y = float(my);
    // Mouse y 750 and height 20 reach 770, past 768, so y becomes 750 - 20 - 4 = 726.
    if (y + float(control->def.h) > 768.0f)
        y = float(my) - float(control->def.h) - 4.0f;
    control->MoveTo(x, y);
    control->Show();
}

void ShowTooltipFor(DGuiComponent* c)
{
    if (GITooltip* t = TooltipPointer())
        t->SetHovered(c);
}

void ForgetTooltipOf(const DGuiComponent* c)
{
    GITooltip* t = TooltipPointer();
    // The component is only compared by address, never read, so this can be called while it is
    // being destroyed.
    if (t && c && t->hovered == c)
        t->hovered = nullptr;
}

void ClearOverlayDebugText(DTextOverlay* overlay)
{
    // The id range runs from 0 to the largest int32_t, so every non-negative id is covered.
    if (overlay)
        overlay->Remove(200, 0, 2147483647, true);
}
