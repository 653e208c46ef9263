/*
 * Loads a screen's components from its definition file, keeps them in a doubly linked list that
 * owns them, and drives them as one unit. Loading appends them hidden and then links parents; Show
 * and Hide switch them together and enter or leave the manager's shown list. Build sorts the list
 * by highest Z first and Render walks it backwards, so drawing relies on the order Build left,
 * while messages walk it forwards. Changes of colour, position or enabled state only set dirty,
 * which the next Build passes on as invalidation.
 */
#include "gui/DGuiWindow.h"

#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiManager.h"
#include "gui/DTextLayer.h"
#include "gui/GIInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

DGuiWindow::DGuiWindow(DGuiManager* m) : manager(m) {}

DGuiWindow::~DGuiWindow()
{
    // Must come before the deletions: it still walks the components, gives up the text layer and
    // reports 101 to the listener.
    Hide();
    DGuiComponent* c = first;
    while (c) {
        DGuiComponent* n = c->next;
        delete c;
        c = n;
    }
    first = last = nullptr;
    count = 0;
}

bool DGuiWindow::Init(const char* n, const DGuiWindowDef& d, GIInterface* l)
{
    if (n)
        std::snprintf(name, sizeof name, "%s", n);
    def = d;
    listener = l;
    if (manager) {
        def.x += float(manager->xOffset);
        def.y += float(manager->yOffset);
    }
    shown = false;
    enabled = true;
    color = {1, 1, 1, 1};
    addColor = {0, 0, 0, 0};
    return true;
}

bool DGuiWindow::ReadHeader(DFile* file, DGuiWindowDef& d)
{
    d = DGuiWindowDef();
    if (!ReadFloat(file, &d.x) || !ReadFloat(file, &d.y))
        return GuiFail(file, "the window header lacks its position");
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || std::fabs(d.x) > MaxCoordinate ||
        std::fabs(d.y) > MaxCoordinate)
        return GuiFail(file, "window position %g %g outside -%g..%g", double(d.x), double(d.y),
                       double(MaxCoordinate), double(MaxCoordinate));
    if (!ReadInt(file, &d.w) || !ReadInt(file, &d.h))
        return GuiFail(file, "the window header lacks its size");
    if (d.w < 0 || d.w > MaxSize || d.h < 0 || d.h > MaxSize)
        return GuiFail(file, "window size %d x %d outside 0..%d", d.w, d.h, MaxSize);
    if (!ReadBool(file, &d.ownTextLayer) || !ReadBool(file, &d.caption))
        return GuiFail(file, "the window header lacks its text layer or caption flag (true or false)");
    // Without a caption the header ends here, and the next word in the file is already the first
    // component keyword.
    if (!d.caption)
        return true;
    if (!GuiReadColor(file, &d.captionColor1) || !GuiReadColor(file, &d.captionColor2))
        return false;
    if (!ReadQuotedString(file, d.captionText, true, sizeof d.captionText))
        return GuiFail(file, "the window header lacks its caption text");
    if (!ReadInt(file, &d.captionNumber))
        return GuiFail(file, "the window header lacks its caption number");
    if (!ReadHAlign(file, &d.captionHAlign) || !ReadVAlign(file, &d.captionVAlign))
        return GuiFail(file, "the window header lacks its caption alignment");
    return GuiReadColor(file, &d.captionTextColor);
}

bool DGuiWindow::LoadComponents(const char*, GIInterface*, DFile* file)
{
    char token[TokenSize];
    bool cut = false;
    // After a definition that failed, its remaining words are read as kind keywords: one of
    // them that fails at the end of the file says nothing of a cut unless a block was cut.
    bool afterFailure = false;
    while (!cut && ReadToken(file, token)) {
        if (strcasecmp(token, "RADIOBUTTONS") == 0) {
            LoadRadioButtons(manager, file, &cut);
            continue;
        }
        if (file->TextPosition() >= file->Size() && !afterFailure) {
            // A kind word the file ends on: the definition after it was cut off.
            GuiFail(file, "the file ends after %s", token);
            cut = true;
            break;
        }
        char cname[TokenSize] = {};
        ReadQuotedString(file, cname, true, sizeof cname);
        // Taken before Create so that the counts show afterwards whether it recorded a failure
        // itself, which keeps the same cut from being reported twice.
        const uint32_t failures = GuiFailCount(), cuts = GuiCutCount();
        DGuiComponent* c = DGuiComponent::Create(file, token, cname, manager);
        // A definition that fails at the end of the file ran into it: its block (or its
        // values) was cut off, and so was the file.
        if (!c && file->TextPosition() >= file->Size() && (GuiCutCount() != cuts || !afterFailure)) {
            if (GuiFailCount() == failures)
                GuiFail(file, "the file ends inside the %s definition \"%s\"", token, cname);
            cut = true;
        }
        if (!c)
            afterFailure = true;
        // A failed definition arrives here as null and is ignored, so one bad component does not
        // stop the rest from loading.
        AddComponent(c);
    }
    // Components added before the cut stay in the list, unparented, until the destructor deletes
    // them.
    if (cut)
        return false;
    // Waits until the whole body is read, because a component may name a parent that is defined
    // after it.
    ResolveParents();
    for (DGuiComponent* c = first; c; c = c->next)
        c->AfterLoad();
    return true;
}

bool DGuiWindow::LoadRadioButtons(DGuiManager* m, DFile* file, bool* cut)
{
    // The buttons belong to this local group until the block has closed properly; any earlier exit
    // goes through drop, which deletes them, so a block is added whole or not at all.
    std::vector<DGuiButton*> group;
    auto drop = [&] {
        for (DGuiButton* b : group)
            delete b;
        return false;
    };
    char token[TokenSize];
    int next = 0;
    while ((next = GuiBlockWord(file, token, "RADIOBUTTONS")) > 0) {
        char cname[TokenSize] = {};
        ReadQuotedString(file, cname, true, sizeof cname);
        const uint32_t failures = GuiFailCount();
        DGuiComponent* c = DGuiComponent::Create(file, token, cname, m);
        // Anything but a button is refused because the group is cast to DGuiButton below. This
        // case leaves *cut alone, so the caller goes on reading the file.
        if (!c || c->kind != GuiKindButton) {
            delete c;
            if (!c && file->TextPosition() >= file->Size() && cut) {
                *cut = true;
                if (GuiFailCount() == failures)
                    GuiFail(file, "the file ends inside the RADIOBUTTONS block");
            }
            return drop();
        }
        group.push_back(static_cast<DGuiButton*>(c));
    }
    if (next < 0) {
        if (cut)
            *cut = true;
        return drop();
    }
    // Links each button to the others but not to itself: in a block of A, B and C, A's radioGroup
    // holds B and C.
    for (DGuiButton* b : group)
        for (DGuiButton* other : group)
            if (other != b)
                b->radioGroup.push_back(other);
    for (DGuiButton* b : group)
        AddComponent(b);
    return true;
}

void DGuiWindow::ResolveParents()
{
    for (DGuiComponent* c = first; c; c = c->next) {
        if (c->kind == GuiKindContainer)
            static_cast<DGuiContainer*>(c)->ResolveParents();
        if (strcasecmp(c->def.parentName.c_str(), "noparent") == 0) {
            c->SetParent(nullptr);
            c->SetClipParent(nullptr);
        } else if (!c->def.parentName.empty()) {
            // An unknown name yields null, which goes to SetParent and, when no clip parent is
            // named, to SetClipParent as well.
            DGuiComponent* p = FindComponent(c->def.parentName.c_str());
            c->SetParent(p);
            c->SetClipParent(!c->def.clipParentName.empty() ? FindComponent(c->def.clipParentName.c_str()) : p);
        } else {
            // With no name given, the parent is found through Contains. A candidate replaces the
            // one already chosen only if it contains that one too, so for a component inside a
            // panel inside a frame the frame wins, whichever of the two comes first in the list.
            for (DGuiComponent* o = first; o; o = o->next)
                if (o->Contains(c) && (!c->parent || o->Contains(c->parent))) {
                    c->SetParent(o);
                    c->SetClipParent(o);
                }
        }
    }
}

// Appends c and takes ownership of it. The component is left hidden even if the window is already
// shown, so a caller adding one late has to show it.
void DGuiWindow::AddComponent(DGuiComponent* c)
{
    if (!c)
        return;
    c->SetHandler(this);
    c->prev = last;
    c->next = nullptr;
    if (last)
        last->next = c;
    else
        first = c;
    last = c;
    ++count;
    c->Hide();
}

// Unlinks c without deleting it, so ownership passes back to the caller. The list is searched
// first because unlinking a component of another window would change that window's neighbours and
// this window's count.
void DGuiWindow::RemoveComponent(DGuiComponent* c)
{
    if (!c)
        return;
    bool found = false;
    for (DGuiComponent* o = first; o; o = o->next)
        if (o == c)
            found = true;
    if (!found)
        return;
    c->ClearHandler();
    if (c->prev)
        c->prev->next = c->next;
    else
        first = c->next;
    if (c->next)
        c->next->prev = c->prev;
    else
        last = c->prev;
    c->prev = c->next = nullptr;
    --count;
}

// Ignores case and returns the first match, so among duplicate names the list order decides, and
// SortByZ can change that order. A miss is recorded, but a null name is not.
DGuiComponent* DGuiWindow::FindComponent(const char* n) const
{
    if (!n)
        return nullptr;
    for (DGuiComponent* c = first; c; c = c->next)
        if (strcasecmp(c->name, n) == 0)
            return c;
    GuiNoteMissingControl(name, n);
    return nullptr;
}

void DGuiWindow::SortByZ()
{
    // A stable insertion sort of the linked list, highest Z first: the list is nearly always
    // sorted already, so this is one pass and allocates nothing.
    DGuiComponent* c = first ? first->next : nullptr;
    // For Z values 5, 3, 9 the 9 is unlinked, the walk back passes 3 and 5 and runs off the front,
    // and the list becomes 9, 5, 3. Equal values never pass each other.
    while (c) {
        DGuiComponent* next = c->next;
        DGuiComponent* p = c->prev;
        if (p->def.z < c->def.z) {
            // Unlink c, then walk back to the first component whose Z is not below c's.
            p->next = next;
            if (next)
                next->prev = p;
            else
                last = p;
            while (p && p->def.z < c->def.z)
                p = p->prev;
            c->prev = p;
            c->next = p ? p->next : first;
            if (p)
                p->next = c;
            else
                first = c;
            // c->next cannot be null here, since c has moved ahead of at least the component it
            // used to follow.
            c->next->prev = c;
        }
        c = next;
    }
}

bool DGuiWindow::Show()
{
    if (shown)
        return true;
    if (def.ownTextLayer) {
        // The layer is obtained before any state changes, so a failure leaves the window hidden
        // and out of the shown list.
        DTextLayer* layer = manager ? manager->CreateTextLayer() : nullptr;
        if (!layer)
            return false;
        manager->textLayers.push_back(layer);
        textLayer = layer;
    } else {
        textLayer = manager ? manager->LatestWindowLayer() : nullptr;
    }
    shown = true;
    if (manager)
        manager->AddShownWindow(this);
    for (DGuiComponent* c = first; c; c = c->next)
        c->Show();
    // The result is the listener's answer, so a window without a listener returns false although
    // it is now shown.
    return Notify(100, nullptr, 0);
}

void DGuiWindow::Hide()
{
    if (!shown)
        return;
    // Cleared first, so a nested Hide returns at once; Notify lets 101 through in spite of it.
    shown = false;
    for (DGuiComponent* c = first; c; c = c->next)
        c->Hide();
    if (def.ownTextLayer && textLayer && manager) {
        auto& layers = manager->textLayers;
        auto it = std::find(layers.begin(), layers.end(), textLayer);
        // Later windows may be borrowing this layer. They are moved to the layer before it in the
        // manager's list, or to null if it was the first, because it is deleted below and their
        // pointers would dangle.
        DTextLayer* before = (it != layers.end() && it != layers.begin()) ? *(it - 1) : nullptr;
        for (DGuiWindow* w = next; w; w = w->next)
            if (w->textLayer == textLayer)
                w->textLayer = before;
        if (it != layers.end())
            layers.erase(it);
        delete textLayer;
    }
    textLayer = nullptr;
    // Comes after the loop above, which still needs this window's next link.
    if (manager)
        manager->RemoveShownWindow(this);
    Notify(101, nullptr, 0);
}

bool DGuiWindow::Build(float dt)
{
    if (!shown)
        return false;
    if (dirty)
        for (DGuiComponent* c = first; c; c = c->next)
            c->Invalidate();
    // Sorting precedes building, so a Z changed since the last frame takes effect in this frame's
    // build and in the render that follows.
    SortByZ();
    for (DGuiComponent* c = first; c; c = c->next)
        c->Build(def.x, def.y + yOffset, dt, nullptr);
    dirty = false;
    return true;
}

bool DGuiWindow::Render()
{
    if (shown) {
        if (manager)
            manager->SetGuiStream();
        // Backwards through the list means lowest Z first, so components with a higher Z are drawn
        // over it.
        for (DGuiComponent* c = last; c; c = c->prev)
            c->Render(nullptr);
        if (manager && manager->space)
            manager->SetBlendMode(0);
    }
    // Neighbouring windows can share a layer, and only the last of such a run flushes it. The
    // queued draws go out first, so the text lands on top of the geometry of all those windows.
    if (textLayer && !(next && next->textLayer == textLayer)) {
        if (manager)
            manager->FlushDraws();
        textLayer->Flush();
    }
    return shown;
}

bool DGuiWindow::OnMessage(int x, int y, uint32_t msg, bool dbl)
{
    if (!shown || !enabled)
        return false;
    const int lx = x - int(def.x);
    // The window's y loses its fraction before the subtraction: y 130, def.y 100.7 and yOffset 10
    // give 20.
    const int ly = int(float(y) - float(int(def.y)) - yOffset);
    const uint32_t low = msg & 0xFFFFu;
    // Moves reach the components through TrackHover, together with enter and leave.
    if (low == GuiMsgMove)
        return false;
    // A press beside this window that another window took: the screen hears of it too.
    if (low >= 110 && low <= 113) {
        Notify(int(low), nullptr, 0);
        return false;
    }
    if (low == GuiMsgLeftDown || low == GuiMsgRightDown) {
        // The left and top edges are inside, the right and bottom ones outside: with w 200, 0 to
        // 199 count as hits. A press outside is only reported, and no component sees it.
        if (!(lx >= 0 && lx < def.w && ly >= 0 && ly < def.h)) {
            const int code = low == GuiMsgLeftDown ? (dbl ? 111 : 110) : (dbl ? 113 : 112);
            Notify(code, nullptr, 0);
            return false;
        }
    }
    bool consumed = false;
    for (DGuiComponent* c = first; c; c = c->next) {
        if (c->OnMessage(float(lx), float(ly), msg, dbl)) {
            consumed = true;
            // A component that takes the message ends the walk only if its stop flag is set;
            // otherwise those behind it receive it too.
            if (c->stop)
                break;
        }
    }
    return consumed;
}

// Sends enter, move and leave messages from the manager's mouse position. The covered flag comes
// in from the caller, blocks further hits once a component with stop is under the pointer, and is
// returned with the outcome.
bool DGuiWindow::TrackHover(bool covered, bool button)
{
    if (noHover || !manager)
        return false;
    const int mx = manager->mouseX, my = manager->mouseY;
    mouseInsideBefore = mouseInside;
    mouseInside = def.x < float(mx) && float(mx) < def.x + float(def.w) && def.y + yOffset < float(my) &&
                  float(my) < def.y + yOffset + float(def.h);
    const float lx = float(mx - int(def.x));
    const float ly = float(int(float(my) - float(int(def.y)) - yOffset));
    bool movedTaken = false;
    for (DGuiComponent* c = first; c; c = c->next) {
        if (!covered && c->shown && c->HitTest(lx, ly)) {
            if (!c->hovered) {
                c->OnMessage(lx, ly, GuiMsgEnter, false);
                ShowTooltipFor(c);
            }
            covered = c->stop;
            if (c->OnMessage(lx, ly, GuiMsgMove, false))
                movedTaken = true;
        } else if (c->hovered) {
            // Also reached when a hovered component was hidden or became covered, so it gets its
            // leave message even if the pointer has not moved.
            c->OnMessage(lx, ly, GuiMsgLeave, false);
        }
    }
    // Does not test mouseInside, so the listener hears of untaken moves outside the window as
    // well.
    if (!movedTaken && !button && listener)
        listener->OnInput(512, 0, 0);
    return covered;
}

void DGuiWindow::Enable()
{
    if (!enabled) {
        enabled = true;
        dirty = true;
    }
}

void DGuiWindow::Disable()
{
    if (enabled) {
        enabled = false;
        dirty = true;
    }
}

namespace {
bool Differs(const DColor& a, const DColor& b) { return a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a; }
} // namespace

void DGuiWindow::SetColor(const DColor& c)
{
    // Only a real difference sets dirty, so a screen may set the same colour every frame without
    // forcing a rebuild.
    if (Differs(color, c)) {
        color = c;
        dirty = true;
    }
}

void DGuiWindow::SetAddColor(const DColor& c)
{
    if (Differs(addColor, c)) {
        addColor = c;
        dirty = true;
    }
}

void DGuiWindow::MoveBy(float dx, float dy)
{
    if (dx == 0.0f && dy == 0.0f)
        return;
    def.x += dx;
    def.y += dy;
    dirty = true;
}

bool DGuiWindow::Notify(int32_t code, const char* componentName, uint32_t event)
{
    // Hide clears shown before it reports, so 101 is the one code a hidden window may send.
    if (!shown && code != 101)
        return false;
    if (!listener)
        return false;
    if (componentName && std::strcmp(componentName, "###CAPTION###") == 0)
        return false;
    // Event 1000 from the close component reaches the listener as 103 with no name; its event 1001
    // would go on as an ordinary 102.
    if (code == 102 && componentName && std::strcmp(componentName, "###CLOSE###") == 0 &&
        (event == 1000 || event == 1002))
        return listener->OnCommand(103, nullptr, 0);
    return listener->OnCommand(code, componentName, event);
}
