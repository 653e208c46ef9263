#pragma once
// Travel plans: the ordered places a fleet will pass (celestial bodies and conduits), the
// first being where it stands now and the last its destination. The path search fills a
// plan with the route of least travel time over the map: moving between the bodies of one
// system costs nothing, entering a conduit at one of its open gates costs nothing, and
// leaving it at another open gate costs the conduit's alien travel time less one year.

#include <cstdint>
#include <string>
#include <vector>

class DFile;
class DStream;
class UEntity;

class UTravel {
public:
    // The first step (where the fleet is now), null for an empty plan.
    UEntity* FirstStep() const { return steps.empty() ? nullptr : steps.front(); }
    // The second step, null when the plan has fewer than two.
    UEntity* SecondStep() const { return steps.size() < 2 ? nullptr : steps[1]; }
    // Drops the first step once the fleet stands inside it; otherwise logs and keeps it.
    bool Advance(UEntity* fleet);
    void Clear();
    // Years the rest of the plan takes the race: what is left of the conduit it is in
    // (elapsed years already spent there) plus every later conduit in full.
    float RemainingTime(int race, float elapsed) const;

    // The "TravelPlan" block of a saved fleet: Dest and Step lines by object id up to "end".
    bool Load(DFile* file);
    void Save(DStream* stream, const std::string& indent) const;
    // Turns the loaded ids into entities (destination, then the steps in order); false when
    // an id names no entity.
    bool ResolveIds();
    // The destination was deleted since the plan was made (a fleet or ship may go).
    bool DestGone() const;

    std::vector<UEntity*> steps;
    UEntity* Dest = nullptr;
    // The destination's object id, by which its deletion is noticed.
    uint32_t destId = 0;
    std::vector<uint32_t> loadedSteps;
    uint32_t loadedDest = 0;
};

// The universe entity registered under an object id, null when none.
UEntity* EntityById(uint32_t id);
// The place that stands for an entity on the map: a celestial body or conduit itself, else
// its nearest celestial ancestor, else its nearest conduit ancestor; null when none.
UEntity* MapPlaceOf(UEntity* entity);
// Fills the plan with the quickest route from start to end. The plan's destination becomes
// end as given; on success the steps run from start's place to end (the last step is end
// itself). False, with the old steps kept, when either end has no place on the map or no
// gate route reaches the end.
bool FindPath(UTravel* plan, UEntity* start, UEntity* end);
