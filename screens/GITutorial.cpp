/*
 * Places the tutorial box and draws a three-point line from it to a panel or a point. ShowAtPanel
 * and ShowAtPoint both reduce their target to a rectangle and pass it to ShowBox, which asks
 * Connectors for the possible routes and builds the line from one of them. Init must have found
 * the text and the frame, or both calls return without effect. One line exists at a time, owned
 * here and replaced on each call.
 */
#include "screens/GITutorial.h"

#include "_game/GVSpace.h"
#include "engine/TextList.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiWindow.h"
#include "screens/GITactics.h"
#include "screens/GITacticsPanel.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace {

float Dot(float ax, float ay, float bx, float by) { return ax * bx + ay * by; }

// The sign of s carried onto the magnitude m.
float WithSign(float m, float s) { return s < 0.0f ? -m : m; }

} // namespace

bool GITutorial::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    text = dynamic_cast<DGuiListBox*>(window->FindComponent("text"));
    frame = window->FindComponent("frame");
    return text && frame;
}

void GITutorial::Anchors(const Rect& r, Anchor out[4])
{
    const float w = float(r.w), h = float(r.h);
    out[0] = {r.x + w, r.y + h / 2, 1, 0};
    out[1] = {r.x, r.y + h / 2, -1, 0};
    out[2] = {r.x + w / 2, r.y + h, 0, 1};
    out[3] = {r.x + w / 2, r.y, 0, -1};
}

// Tries all 16 anchor pairs with up to two elbows each. The order of the results matters, since
// callers choose a connector by its index. A target wholly inside the box gives none, because no
// box edge faces it.
std::vector<GITutorial::Connector> GITutorial::Connectors(const Rect& box, const Rect& target)
{
    Anchor A[4], B[4];
    Anchors(box, A);
    Anchors(target, B);
    std::vector<Connector> found;
    for (const Anchor& a : A) {
        for (const Anchor& b : B) {
            const float dx = b.x - a.x, dy = b.y - a.y;
            // Each end must lie in front of the other.
            if (!(Dot(dx, dy, a.nx, a.ny) > 0.0f) || !(Dot(dx, dy, b.nx, b.ny) < 0.0f))
                continue;
            // The 45-degree leg.
            const float adx = std::fabs(std::trunc(dx)), ady = std::fabs(std::trunc(dy));
            // (ox, oy) becomes the diagonal leg and (rx, ry) the straight rest. For dx 300 and dy
            // 100 the diagonal is (100, 100) and the rest (200, 0). Equal distances would leave no
            // rest, so the diagonal is halved and both legs run along it, as 150 and 150 give (75,
            // 75) twice.
            float ox, oy;
            if (adx > ady) {
                ox = WithSign(ady, dx);
                oy = dy;
            } else if (adx < ady) {
                ox = dx;
                oy = WithSign(adx, dy);
            } else {
                ox = dx / 2;
                oy = dy / 2;
            }
            const float rx = dx - ox, ry = dy - oy;
            // The leg at the box's end.
            if (Dot(ox, oy, a.nx, a.ny) > 0.0f && Dot(rx, ry, b.nx, b.ny) < 0.0f)
                found.push_back({a.x, a.y, a.x + ox, a.y + oy, b.x, b.y});
            // The leg at the target's end.
            if (Dot(rx, ry, a.nx, a.ny) > 0.0f && Dot(ox, oy, b.nx, b.ny) < 0.0f)
                found.push_back({a.x, a.y, b.x - ox, b.y - oy, b.x, b.y});
        }
    }
    return found;
}

void GITutorial::DropLine()
{
    if (!line)
        return;
    // The line leaves the window before it is deleted, so the window does not keep a pointer to
    // freed memory.
    line->Hide();
    if (window)
        window->RemoveComponent(line);
    delete line;
    line = nullptr;
}

void GITutorial::ShowBox(float x, float y, const char* textKey, const Rect& target, int connection)
{
    text->MoveTo(x + 5, y + 15);
    frame->MoveTo(x, y);
    text->ClearTexts();
    text->SetColumnText(0, TextList::Lookup(textKey ? textKey : ""), 0);
    // The old line goes before the early returns below, so it can't go on pointing at the previous
    // target.
    DropLine();
    const Rect box{x, y, frame->def.w, frame->def.h};
    const std::vector<Connector> candidates = Connectors(box, target);
    if (candidates.empty())
        return; // a hidden box stays hidden, without a line
    // A negative connection takes the first route and one past the end takes the last: 9 with four
    // candidates picks index 3.
    const size_t pick = connection < 0 ? 0 : std::min(size_t(connection), candidates.size() - 1);
    const Connector& c = candidates[pick];
    line = DGuiLine::Create(window->manager, "", DGuiManager::colors[7]);
    if (!line)
        return;
    line->AddPoint(c.ax, c.ay);
    line->AddPoint(c.ex, c.ey);
    line->AddPoint(c.bx, c.by);
    line->Invalidate();
    line->def.z = 200.0f;
    line->SetBlink(true);
    window->AddComponent(line);
    window->SortByZ();
    line->Show();
    if (!visible)
        Show();
}

void GITutorial::ShowAtPanel(float x, float y, const char* textKey, const char* panelName, int connection)
{
    auto* tactics = dynamic_cast<GITactics*>(g_mainView ? g_mainView->tacticsScreen : nullptr);
    if (!tactics || !panelName || !text || !frame)
        return;
    for (GITacticsPanel* p = tactics->firstPanel; p; p = p->next) {
        const char* name = p->GetTutorialName();
        if (!name || strcasecmp(name, panelName) != 0)
            continue;
        panel = p;
        Rect target;
        if (p->window)
            target = {p->window->def.x, p->window->def.y, p->window->def.w, p->window->def.h};
        ShowBox(x, y, textKey, target, connection);
        return;
    }
}

void GITutorial::ShowAtPoint(float x, float y, const char* textKey, float px, float py, int connection)
{
    if (!text || !frame)
        return;
    // With no width or height the four target anchors share one point and differ only in
    // direction, so the line can arrive from any side.
    ShowBox(x, y, textKey, Rect{px, py, 0, 0}, connection);
}
