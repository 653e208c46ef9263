#pragma once
// The star cloud nodes: a star cloud, background star points and distant glow flares in a
// scene. DStarCloudNode is the base (type code 30); the galaxy disc (31), the outer and inner
// mist passes (32, 33) and the sky backdrop of star systems and conduits (34) derive from it.
//
// Only the backdrop stores more than the plain node's block in a scene file; the others keep
// the node's own load and save, so their cloud, points and flares are rebuilt, not saved.
// So far the nodes carry their scene-file records: the backdrop's block (cloud parameters,
// warp, frames; kept as stored) and the links.

#include "engine/DNode.h"

class DStarCloudNode : public DNode {
public:
    DStarCloudNode() = default;
};

class DGalaxyCloud : public DStarCloudNode {
public:
    DGalaxyCloud() = default;
};

class DMistOuter : public DStarCloudNode {
public:
    DMistOuter() = default;
};

class DMistInner : public DStarCloudNode {
public:
    DMistInner() = default;
};

class DSystemCloud : public DKeptBlock<DStarCloudNode, 467> {
public:
    DSystemCloud() = default;
};
