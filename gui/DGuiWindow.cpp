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
#include <cstdio>
#include <cstring>
#include <strings.h>

DGuiWindow::DGuiWindow(DGuiManager* m) : manager(m) {}

DGuiWindow::~DGuiWindow()
{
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

void DGuiWindow::ReadHeader(DFile* file, DGuiWindowDef& d)
{
    int v = 0;
    ReadFloat(file, &d.x);
    ReadFloat(file, &d.y);
    if (ReadInt(file, &v))
        d.w = v;
    v = 0;
    if (ReadInt(file, &v))
        d.h = v;
    ReadBool(file, &d.ownTextLayer);
    ReadBool(file, &d.caption);
    if (!d.caption)
        return;
    GuiReadColor(file, &d.captionColor1);
    GuiReadColor(file, &d.captionColor2);
    ReadQuotedString(file, d.captionText, true, sizeof d.captionText);
    v = 0;
    if (ReadInt(file, &v))
        d.captionNumber = v;
    ReadHAlign(file, &d.captionHAlign);
    ReadVAlign(file, &d.captionVAlign);
    GuiReadColor(file, &d.captionTextColor);
}

bool DGuiWindow::LoadComponents(const char*, GIInterface*, DFile* file)
{
    char token[TokenSize];
    while (GuiNextWord(file, token)) {
        if (strcasecmp(token, "RADIOBUTTONS") == 0) {
            LoadRadioButtons(manager, file);
            continue;
        }
        char cname[TokenSize] = {};
        ReadQuotedString(file, cname, true, sizeof cname);
        AddComponent(DGuiComponent::Create(file, token, cname, manager));
    }
    ResolveParents();
    for (DGuiComponent* c = first; c; c = c->next)
        c->AfterLoad();
    return true;
}

bool DGuiWindow::LoadRadioButtons(DGuiManager* m, DFile* file)
{
    std::vector<DGuiButton*> group;
    char token[TokenSize];
    while (GuiNextWord(file, token) && strcasecmp(token, "END") != 0) {
        char cname[TokenSize] = {};
        ReadQuotedString(file, cname, true, sizeof cname);
        DGuiComponent* c = DGuiComponent::Create(file, token, cname, m);
        if (!c || c->kind != GuiKindButton) {
            delete c;
            for (DGuiButton* b : group)
                delete b;
            return false;
        }
        group.push_back(static_cast<DGuiButton*>(c));
    }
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
        if (strcasecmp(c->def.parentName, "noparent") == 0) {
            c->SetParent(nullptr);
            c->SetClipParent(nullptr);
        } else if (c->def.parentName[0]) {
            DGuiComponent* p = FindComponent(c->def.parentName);
            c->SetParent(p);
            c->SetClipParent(c->def.clipParentName[0] ? FindComponent(c->def.clipParentName) : p);
        } else {
            for (DGuiComponent* o = first; o; o = o->next)
                if (o->Contains(c) && (!c->parent || o->Contains(c->parent))) {
                    c->SetParent(o);
                    c->SetClipParent(o);
                }
        }
    }
}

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

DGuiComponent* DGuiWindow::FindComponent(const char* n) const
{
    if (!n)
        return nullptr;
    for (DGuiComponent* c = first; c; c = c->next)
        if (strcasecmp(c->name, n) == 0)
            return c;
    return nullptr;
}

void DGuiWindow::SortByZ()
{
    // A stable insertion sort of the linked list, highest Z first: the list is nearly always
    // sorted already, so this is one pass and allocates nothing.
    DGuiComponent* c = first ? first->next : nullptr;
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
    return Notify(100, nullptr, 0);
}

void DGuiWindow::Hide()
{
    if (!shown)
        return;
    shown = false;
    for (DGuiComponent* c = first; c; c = c->next)
        c->Hide();
    if (def.ownTextLayer && textLayer && manager) {
        auto& layers = manager->textLayers;
        auto it = std::find(layers.begin(), layers.end(), textLayer);
        DTextLayer* before = (it != layers.end() && it != layers.begin()) ? *(it - 1) : nullptr;
        for (DGuiWindow* w = next; w; w = w->next)
            if (w->textLayer == textLayer)
                w->textLayer = before;
        if (it != layers.end())
            layers.erase(it);
        delete textLayer;
    }
    textLayer = nullptr;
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
        for (DGuiComponent* c = last; c; c = c->prev)
            c->Render(nullptr);
        if (manager && manager->space)
            manager->SetBlendMode(0);
    }
    if (textLayer && !(next && next->textLayer == textLayer))
        textLayer->Flush();
    return shown;
}

bool DGuiWindow::OnMessage(int x, int y, uint32_t msg, bool dbl)
{
    if (!shown || !enabled)
        return false;
    const int lx = x - int(def.x);
    const int ly = int(float(y) - float(int(def.y)) - yOffset);
    const uint32_t low = msg & 0xFFFFu;
    if (low == GuiMsgMove)
        return false;
    // A press beside this window that another window took: the screen hears of it too.
    if (low >= 110 && low <= 113) {
        Notify(int(low), nullptr, 0);
        return false;
    }
    if (low == GuiMsgLeftDown || low == GuiMsgRightDown) {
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
            if (c->stop)
                break;
        }
    }
    return consumed;
}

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
            c->OnMessage(lx, ly, GuiMsgLeave, false);
        }
    }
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
    if (!shown && code != 101)
        return false;
    if (!listener)
        return false;
    if (componentName && std::strcmp(componentName, "###CAPTION###") == 0)
        return false;
    if (code == 102 && componentName && std::strcmp(componentName, "###CLOSE###") == 0 &&
        (event == 1000 || event == 1002))
        return listener->OnCommand(103, nullptr, 0);
    return listener->OnCommand(code, componentName, event);
}
