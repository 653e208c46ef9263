#pragma once
// Drifting dust puffs around the camera, so that movement through a nebula can be seen. The
// tactical scene makes it while its location has dust.
//
// It keeps the plain node's scene-file record: its puffs are not saved.

#include "engine/DNode.h"

class DSpaceDust : public DNode {
public:
    DSpaceDust() = default;
};
