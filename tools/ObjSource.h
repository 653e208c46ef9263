#pragma once
// A Wavefront OBJ mesh source as the mesh writer reads it: positions, texture
// coordinates and normals, and the points, lines and faces of named objects ("o" or "g"),
// each with the material named by the last "usemtl". Faces of more than three corners
// are split into a fan of triangles. Indices may be negative (relative to the end).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ObjSource {
public:
    enum Kind { Points = 0, Lines = 1, Triangles = 2 };

    // One corner: indices into positions, uvs and normals (-1: not given).
    struct Corner {
        int v = -1, vt = -1, vn = -1;
    };
    // One primitive: 1, 2 or 3 corners by kind.
    struct Element {
        Kind kind = Triangles;
        int object = 0;
        int material = 0;
        std::array<Corner, 3> corners{};
    };

    bool Load(const std::string& path, std::string& error);
    bool Parse(const std::string& text, std::string& error);

    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::string> objects;   // in order of first appearance
    std::vector<std::string> materials; // in order of first appearance
    std::vector<Element> elements;

    int FindObject(const std::string& name) const;
};
