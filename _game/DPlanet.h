#pragma once
// The celestial body nodes of a star-system scene: a DPlanet carries a body along its orbit
// and holds either a DStarBody (a star: its light and glow flares) or a DPlanetBody (a
// textured, spinning sphere, optionally with DPlanetRings).
//
// So far the nodes carry their scene-file records: their blocks (kept as stored) and the
// links.

#include "engine/DMeshNode.h"
#include "engine/DNode.h"

class DPlanet : public DKeptBlock<DNode, 411> {
public:
    DPlanet() = default;
};

class DStarBody : public DKeptBlock<DNode, 483> {
public:
    DStarBody() = default;
};

class DPlanetBody : public DKeptBlock<DMeshNode, 1251> {
public:
    DPlanetBody() = default;
};

class DPlanetRings : public DKeptBlock<DMeshNode, 1119> {
public:
    DPlanetRings() = default;
};
