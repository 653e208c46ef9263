/*
 * Routes the building of ships' indicators through one shared function pointer.
 */
#include "tactics/TShipIndicator.h"

namespace {

ShipIndicatorBuilder s_builder = nullptr;

} // namespace

// Replaces any earlier builder; null unregisters it.
void SetShipIndicatorBuilder(ShipIndicatorBuilder builder) { s_builder = builder; }

void BuildIndicatorsOf(TShip* ship, std::vector<TShipIndicator*>& out)
{
    if (s_builder)
        s_builder(ship, out);
}
