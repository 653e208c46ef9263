/*
 * Turns the GUI's window tree into flat lists: places that can be clicked, with their screen
 * rectangles, and texts with the labels they stand under. WalkWindow and Walk go down the tree,
 * adding up positions and narrowing the clip, and hand each control that is shown to a visitor.
 * AddTargets and ShownTexts bring their own visitors, and FindTarget searches what ShownTargets
 * gathers. A target keeps plain pointers to its window and control, so it must be used before the
 * GUI drops them.
 */
#include "autoplay/GuiTargets.h"

#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"

#include <algorithm>
#include <strings.h>

namespace autoplay {

namespace {

constexpr float kScreenW = 1024.0f, kScreenH = 768.0f;

// The part of the screen where a control can be hit. The right and bottom edges are outside: x =
// 1023 is held, x = 1024 is not.
struct Clip {
    float x0 = 0, y0 = 0, x1 = kScreenW, y1 = kScreenH;
    bool Holds(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    // Intersects with a rectangle given by corner and size: the full screen narrowed by (100, 700,
    // 200, 100) leaves x 100 to 300, y 700 to 768. Where the two do not meet, an end falls at or
    // before its start and Holds is false everywhere.
    Clip Narrowed(float x, float y, float w, float h) const
    {
        Clip c;
        c.x0 = std::max(x0, x);
        c.y0 = std::max(y0, y);
        c.x1 = std::min(x1, x + w);
        c.y1 = std::min(y1, y + h);
        return c;
    }
};

// Visits a control laid out from (ox, oy) and the controls it holds.
template <class Visit> void Walk(DGuiComponent* c, float ox, float oy, const Clip& clip, Visit& visit)
{
    // A hidden control takes everything inside it along.
    if (!c || !c->IsShown())
        return;
    const float x = ox + c->def.x, y = oy + c->def.y;
    visit(c, ox, oy, x, y, clip);
    if (auto* container = dynamic_cast<DGuiContainer*>(c)) {
        // Without a clipper the children may reach past the container. Scrolling moves them the
        // other way: in a container at y = 100 scrolled by 40, a child at 50 lands at 110.
        const Clip inner = container->clipper ? clip.Narrowed(x, y, float(c->def.w), float(c->def.h)) : clip;
        for (DGuiComponent* child : container->children)
            Walk(child, x - container->scrollX, y - container->scrollY, inner, visit);
    } else if (auto* bounder = dynamic_cast<DGuiBounder*>(c)) {
        if (bounder->inner)
            Walk(bounder->inner, x, y, clip, visit);
    }
}

template <class Visit> void WalkWindow(DGuiWindow* w, Visit& visit)
{
    if (!w || !w->IsShown())
        return;
    const Clip screen;
    for (DGuiComponent* c = w->first; c; c = c->next)
        Walk(c, w->def.x, w->def.y + w->yOffset, screen, visit);
}

void AddTargets(DGuiWindow* w, std::vector<GuiTarget>& out)
{
    auto visit = [&](DGuiComponent* c, float ox, float oy, float x, float y, const Clip& clip) {
        // This skips the control alone; Walk still goes on to its children.
        if (!c->IsEnabled() || c->def.msgTransparent)
            return;
        if (auto* button = dynamic_cast<DGuiButton*>(c); button && c->kind == GuiKindButton) {
            GuiTarget t{w, c, -1, x, y, float(c->def.w), float(c->def.h)};
            if (button->button.radialHit) {
                // A square within the circle: 0.7 is just below 1/√2, so for radius 20 the half
                // side is 14 and the corners lie 19.8 from the centre. The hit centre counts from
                // the parent's origin (ox, oy), not from the button's corner.
                const float r = std::max(1.0f, button->hitRadius * 0.7f);
                t.x = ox + button->hitCentreX - r;
                t.y = oy + button->hitCentreY - r;
                t.w = t.h = 2.0f * r;
            } else if (button->hitW > 0 && button->hitH > 0) {
                t.x = ox + float(int(button->hitX));
                t.y = oy + float(int(button->hitY));
                t.w = float(button->hitW);
                t.h = float(button->hitH);
            }
            // The centre decides: a button cut by the clip stays a target while its middle shows.
            if (clip.Holds(float(t.CentreX()), float(t.CentreY())))
                out.push_back(t);
            return;
        }
        // A slider is a target too: a player drags along it.
        if (dynamic_cast<DGuiSlider*>(c)) {
            GuiTarget t{w, c, -1, x, y, float(c->def.w), float(c->def.h)};
            if (clip.Holds(float(t.CentreX()), float(t.CentreY())))
                out.push_back(t);
            return;
        }
        if (auto* list = dynamic_cast<DGuiListBox*>(c)) {
            if (!list->clicksEnabled)
                return;
            const float cell = float(std::max(1, int(list->list.cellHeight)));
            for (int r = 0; r < list->RowCount(); ++r) {
                const auto& row = list->rows[size_t(r)];
                if (!row->shown || row->disabled)
                    continue;
                GuiTarget t{w, c, r, x, y + row->y, float(c->def.w), cell};
                // Walk does not clip to the list box itself, so rows past its bottom are dropped
                // here. With height 100 and cells of 20, the row at 80 counts (middle 90), the row
                // at 100 does not.
                if (clip.Holds(float(t.CentreX()), float(t.CentreY())) && t.y + t.h / 2 < y + float(c->def.h) + 1.0f)
                    out.push_back(t);
            }
        }
    };
    WalkWindow(w, visit);
}

} // namespace

// Gives "Date/backButt" for a control and "DateList/datelist_rows[3]" for a list row.
std::string GuiTarget::Label() const
{
    std::string label = std::string(window ? window->name : "?") + "/" + (component ? component->Name() : "?");
    if (row >= 0)
        label += "[" + std::to_string(row) + "]";
    return label;
}

std::vector<GuiTarget> WindowTargets(DGuiWindow* window)
{
    std::vector<GuiTarget> out;
    AddTargets(window, out);
    return out;
}

std::vector<GuiTarget> ShownTargets(DGuiManager* manager)
{
    std::vector<GuiTarget> out;
    if (!manager)
        return out;
    std::vector<DGuiWindow*> windows;
    for (DGuiWindow* w = manager->firstShown; w; w = w->next)
        windows.push_back(w);
    // Ascending z, with windows of equal z kept in the manager's order. A target covered by a
    // higher window is still listed.
    std::stable_sort(windows.begin(), windows.end(), [](DGuiWindow* a, DGuiWindow* b) { return a->z < b->z; });
    for (DGuiWindow* w : windows)
        AddTargets(w, out);
    return out;
}

// Names match without regard to case, and row must be -1 for a control without rows. The first
// match in z order wins; without one, out is left untouched.
bool FindTarget(DGuiManager* manager, const char* windowName, const char* control, int row, GuiTarget* out)
{
    for (const GuiTarget& t : ShownTargets(manager))
        if (strcasecmp(t.window->name, windowName) == 0 && strcasecmp(t.component->Name(), control) == 0 &&
            t.row == row) {
            *out = t;
            return true;
        }
    return false;
}

// Unlike the targets, this ignores the clip and whether a control is enabled, so texts scrolled
// out of view are included. Windows come in the manager's order, not by z.
std::vector<ShownText> ShownTexts(DGuiManager* manager)
{
    std::vector<ShownText> out;
    if (!manager)
        return out;
    for (DGuiWindow* w = manager->firstShown; w; w = w->next) {
        auto visit = [&](DGuiComponent* c, float, float, float, float, const Clip&) {
            const std::string label = std::string(w->name) + "/" + c->Name();
            if (auto* box = dynamic_cast<DGuiEditBox*>(c)) {
                if (box->Text() && *box->Text())
                    out.push_back({label, box->Text()});
            } else if (auto* button = dynamic_cast<DGuiButton*>(c)) {
                if (button->title && button->title->Text() && *button->title->Text())
                    out.push_back({label, button->title->Text()});
            } else if (auto* list = dynamic_cast<DGuiListBox*>(c)) {
                for (const DGuiListBox::Cell& cell : list->cells) {
                    // The row is checked against the count before it serves as an index.
                    if (cell.row >= list->RowCount() || !list->rows[size_t(cell.row)]->shown)
                        continue;
                    if (auto* text = dynamic_cast<DGuiEditBox*>(cell.component); text && text->Text() && *text->Text())
                        out.push_back({label + "[" + std::to_string(cell.row) + "]", text->Text()});
                }
            }
        };
        WalkWindow(w, visit);
    }
    return out;
}

} // namespace autoplay
