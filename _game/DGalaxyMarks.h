#pragma once
// An invisible marker node of the galaxy map, one per star system shown on the star map: the
// star map screen places its system icons at the markers and draws the links between them.
//
// It keeps the plain node's scene-file record.

#include "engine/DNode.h"

class DGalaxyMarks : public DNode {
public:
    DGalaxyMarks() = default;
};
