/*
 * Keeps transports moving between the listed stations of a city. Init stores the scene, the owner
 * fills ships and wanted, Fill seeds the traffic, and Update then tops it up by at most one
 * transport per call. Both measure traffic with CountUnderWay, which walks the scene's ship list,
 * so no separate tally can go stale.
 */
#include "tactics/CityTraffic.h"

#include "platform/PRandom.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <algorithm>

bool CityTraffic::Init(TScene* owner)
{
    scene = owner;
    return true;
}

bool CityTraffic::Listed(const TShip* ship) const
{
    return ship && std::find(ships.begin(), ships.end(), ship) != ships.end();
}

TShip* CityTraffic::RandomShip() const
{
    if (ships.empty())
        return nullptr;
    // Scales 0 to 32767 onto the list without reaching its end: with 5 ships, 16384 gives index 2.
    return ships[size_t(PRand()) * ships.size() / 32768u];
}

int CityTraffic::TransportClass()
{
    if (!g_universe)
        return 0;
    const UCitySettings& c = g_universe->city;
    const int n = std::min(c.transportCount, UCitySettings::kMaxTransportClasses);
    if (n <= 0)
        return 0;
    return c.TransportClasses[size_t(PRand()) * size_t(n) / 32768u];
}

// Accepts null, so the result of a launch can be passed straight in. The delay lies between 10 and
// 30.
void CityTraffic::SetDelay(TShot* shot)
{
    if (shot)
        shot->travel.b = 10.0f + 20.0f * float(PRand()) / 32768.0f;
}

int CityTraffic::CountUnderWay(int limit, bool withDocked) const
{
    int n = 0;
    if (!scene)
        return 0;
    for (TShip* s = scene->firstShip; s && n < limit; s = s->nextShip) {
        TShot* shot = s->boatShot;
        if (!shot || s->boatKind != 6 || !Listed(shot->target))
            continue;
        if (!withDocked && s->motionState == TShip::kDocked)
            continue;
        ++n;
    }
    return n;
}

void CityTraffic::Update(float dt)
{
    if (ships.empty() || !scene)
        return;
    launchCountdown -= dt;
    if (launchCountdown > 0.0f)
        return;
    // Restarts even when nothing gets launched, so the ship list is not walked on every frame.
    launchCountdown = 0.3f + 0.3f * float(PRand()) / 32768.0f;
    if (CountUnderWay(wanted, false) >= wanted)
        return;
    TShip* launcher = RandomShip();
    if (!launcher)
        return;
    if (launcher == scene->firstShip) {
        // The centre hub sends one of its docked transports off again.
        for (int i = 0; i < launcher->dockPointCount; ++i) {
            TShip* boat = launcher->dockPoints[i].reservedBy;
            if (!boat || !boat->boatShot || boat->motionState != TShip::kDocked)
                continue;
            TShip* to = RandomShip();
            if (boat->boatShot->Retarget(to))
                SetDelay(boat->boatShot);
            // The first docked transport uses up this attempt, even when Retarget refuses the new
            // destination.
            return;
        }
        return;
    }
    TShip* to = RandomShip();
    const int shipClass = TransportClass();
    if (shipClass == 0)
        return;
    SetDelay(launcher->LaunchTransport(to, shipClass));
}

bool CityTraffic::Fill()
{
    if (ships.empty())
        return true;
    // Integer division: a wanted count of 20 gives 6.
    const int third = wanted / 3;
    int n = CountUnderWay(wanted, true);
    while (n < third) {
        TShip* to = RandomShip();
        const int shipClass = TransportClass();
        // Here the random station is the destination, whereas in Update it is the origin.
        TShot* shot = to && shipClass ? to->LaunchTransport(nullptr, shipClass) : nullptr;
        if (!shot)
            return false;
        SetDelay(shot);
        ++n;
    }
    return true;
}
