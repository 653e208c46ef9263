#pragma once
// One warning indicator beside a ship's box on the tactical interface, as the ship sees it.
// The ship owns its indicators: it arms and ticks them once a frame, lines the shown ones up
// beside its box, and lets scripts show, fade and hold them by name (TShipIndicators.cpp).
// The interface's warnings derive from this; the interface registers the builder that gives
// a new ship its indicators, and while none is registered a ship has none.

#include <cstdint>
#include <vector>

class TShip;

class TShipIndicator {
public:
    enum State : int { Removed = 0, Shown = 1, Highlighted = 2, FadingOut = 3 };

    virtual ~TShipIndicator() = default;

    // While the icon is hidden: whether the indicator must come up.
    virtual void Arm(TShip* ship) = 0;
    // While the icon is shown: advances the fade and watches the ship.
    virtual void Tick(TShip* ship, float dt) = 0;
    virtual bool IconShown() const = 0;
    virtual void HideIcon() = 0;
    // The icon's width while it is shown, else 0; its top left corner at (x, y).
    virtual float GetWidth() = 0;
    virtual void PlaceIcon(float x, float y) = 0;
    // -1: the scripts' "clear the local warnings" keeps it; 0: it fades.
    virtual int GetClearGroup() = 0;
    virtual void Show() = 0;
    virtual void FadeOut() = 0;
    // The indicator's name for scripts.
    virtual const char* GetName() = 0;

    int32_t state = Removed;
    // While above 0 the indicator's checks are held.
    int32_t holdChecks = 0;
};

// Appends a new ship's indicators, in their list order.
using ShipIndicatorBuilder = void (*)(TShip* ship, std::vector<TShipIndicator*>& out);
void SetShipIndicatorBuilder(ShipIndicatorBuilder builder);
// The registered builder's indicators for the ship; none while no builder is registered.
void BuildIndicatorsOf(TShip* ship, std::vector<TShipIndicator*>& out);
