// The ship's warning indicators: built with the ship (TShip::Init), armed and ticked once a
// frame while the ship has a screen box, and lined up beside the box, leftwards from it in
// the right half of the interface, rightwards from its right edge in the left half.

#include "engine/DSpace.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShipIndicator.h"
#include "tactics/TWarningSet.h"

#include <algorithm>
#include <strings.h>

void TShip::DeleteIndicators()
{
    activeIndicators.clear();
    for (TShipIndicator* w : indicators)
        delete w;
    indicators.clear();
}

void TShip::UpdateIndicators(float dt)
{
    if (indicators.empty())
        return;
    // The arrival of a move order, once; missiles on their way, once (the alert stays muted).
    if (alerts.level[19] > 0 && !arrived) {
        arrived = 1;
        alerts.Set(19, 0, 0);
        if (TWarningSet::IsPlayers(this))
            SetIndicator("arrived");
    }
    if (alerts.level[15] > 0 && !alerts.muted[15]) {
        alerts.muted[15] = 1;
        if (TWarningSet::IsPlayers(this))
            if (TSpokenWarning* w = TWarningSet::Of(tscene, TWarningSet::kMissileWarning))
                w->Trigger(nullptr);
    }
    TScene* s = tscene;
    DSpace* space = s ? s->space : nullptr;
    if (!s || !space || !screenBoxValid[0]) {
        if (!indicatorIconsAway) {
            for (TShipIndicator* w : indicators)
                w->HideIcon();
            indicatorIconsAway = 1;
        }
        return;
    }
    indicatorIconsAway = 0;
    for (TShipIndicator* w : indicators) {
        if (!w->IconShown())
            w->Arm(this);
        if (w->IconShown()) {
            w->Tick(this, dt);
            if (w->state == TShipIndicator::Removed)
                w->HideIcon();
        }
    }
    // The shown ones move ahead of the hidden ones, keeping their order.
    std::stable_partition(indicators.begin(), indicators.end(), [](TShipIndicator* w) { return w->IconShown(); });

    // The box in interface units.
    const float scale = space->uiScale > 0.0f ? space->uiScale : 1.0f;
    const float originX = space->tripleHead == 2 ? float(space->width) / 3.0f / scale : 0.0f;
    const float left = screenBox[0][0] / scale - originX;
    const float top = screenBox[0][1] / scale;
    const float right = screenBox[0][2] / scale - originX;
    float x = left >= 512.0f ? left : right;
    for (TShipIndicator* w : indicators) {
        if (!w->IconShown())
            break;
        if (left >= 512.0f) {
            x -= w->GetWidth();
            w->PlaceIcon(x, top);
        } else {
            w->PlaceIcon(x, top);
            x += w->GetWidth();
        }
    }
}

namespace {
TShipIndicator* FindIndicator(const std::vector<TShipIndicator*>& list, const char* name)
{
    if (!name)
        return nullptr;
    for (TShipIndicator* w : list)
        if (strcasecmp(w->GetName(), name) == 0)
            return w;
    return nullptr;
}
} // namespace

void TShip::SetIndicator(const char* name)
{
    if (TShipIndicator* w = FindIndicator(indicators, name))
        w->Show();
}

void TShip::ClearIndicator(const char* name)
{
    if (TShipIndicator* w = FindIndicator(indicators, name))
        w->FadeOut();
}

void TShip::DisableIndicator(const char* name)
{
    if (TShipIndicator* w = FindIndicator(indicators, name))
        w->holdChecks = 2;
}

void TShip::ClearAllIndicators()
{
    for (TShipIndicator* w : indicators)
        if (w->GetClearGroup() != -1)
            w->FadeOut();
}
