#pragma once
// The transport tube network of the city scene: tubes along paths with curved corners, drawn
// from one vertex and index buffer.
//
// It keeps the plain node's scene-file record: the tubes are rebuilt, not saved.

#include "engine/DNode.h"

class CityTubeNet : public DNode {
public:
    CityTubeNet() = default;
};
