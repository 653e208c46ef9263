#pragma once
// Reads a ".msh" file back and checks it the way the game's loader relies on it: every
// count against the bytes left, every part's vertex and index range, primitive kinds,
// frame parents and groups, track channels. Used by "mshwrite --info" and by the tests
// that check the meshes of the data set.

#include "tools/MeshSource.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MshPart {
    std::array<float, 17> material{};
    float reflection = 0;
    std::string texture, texture2;
    std::array<uint8_t, 2> address{}, address2{};
    uint8_t blend = 0, kind = 0;
    uint16_t firstVertex = 0, vertexCount = 0, firstIndex = 0, primitives = 0;
};

struct MshLevel {
    float distance = 0;
    std::vector<MshPart> parts;
};

struct MshGroup {
    uint16_t id = 0;
    std::vector<MshLevel> levels;
    std::vector<MeshPointSet> pointSets;
};

class MshReader {
public:
    bool Parse(const std::vector<uint8_t>& file, std::string& error);
    bool Load(const std::string& path, std::string& error);

    const MshGroup* FindGroup(int id) const;
    // Every point set of the mesh, over all groups.
    std::vector<const MeshPointSet*> PointSets() const;

    uint32_t header = 0;
    std::vector<std::array<float, 10>> vertices; // position, normal, uv0, uv1
    std::vector<uint16_t> indices;
    std::vector<MshGroup> groups;
    std::vector<MeshFrame> frames;
    std::vector<MeshRange> ranges;
};
