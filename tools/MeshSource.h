#pragma once
// The side-file of a mesh source (".src" beside the ".obj"): what the OBJ cannot say about
// a game mesh. One statement per line, blocks closed by "end", "//" and "#" comments:
//
//   obj "corvette.obj"            the geometry (default: the side-file's name with .obj)
//   header 0                      the file's header word
//   winding ccw                   faces are counter-clockwise seen from outside (default cw,
//                                 as the game draws them); ccw faces are turned round
//   flipv                         texture v runs upward in the OBJ (v' = 1 - v)
//   material hull                 the part record of an OBJ "usemtl hull"
//     diffuse r g b a | ambient r g b a | specular r g b a | emissive r g b a | power p
//     reflection f                reflection level (0.05 and above: reflective)
//     texture "ships\hull" [u v]  primary texture name and address modes
//     texture2 "name" [u v]       secondary texture (address: clamp wrap mirror border or 1..4)
//     blend n                     blend kind (0 opaque, 3 additive glow, others alpha)
//     smooth                      faces without OBJ normals get smoothed vertex normals
//   end
//   group 1                       a geometry group (id >= 1)
//     level 0 hull [more objects] a level: switch distance and the OBJ objects it shows;
//                                 levels coarsest first (negative distance: by screen size)
//     points slot1                a named point set (kind letters + id)
//       params 0 0 0 4 1          its parameter block (up to 15 floats, the rest 0)
//       x y z [x y z ...]         its points
//     end
//   end
//   frame 1 hull                  a frame: id (>= 1) and name
//     group 1 | parent 0 | pivot x y z | angles a b c
//     target 7 | halo r g b       movie meshes: the frame this one aims at, a halo colour
//     track 0 const 0 pre 1 post 1   an animation track (channel 0..8; movie meshes also
//                                 9..12: dissolve, intensity, control, zoom)
//       key value time [shape tension continuity bias p0 p1 p2 p3]
//     end
//   end
//   range def 0 2                 an animation range: name, start and end time
//
// Without "group" blocks every object forms group 1 in one level at distance 0; without
// "frame" blocks every group gets a frame of its own id.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MeshMaterial {
    std::string name;
    std::array<float, 4> diffuse{1, 1, 1, 1};
    std::array<float, 4> ambient{1, 1, 1, 1};
    std::array<float, 4> specular{0, 0, 0, 0};
    std::array<float, 4> emissive{0, 0, 0, 0};
    float power = 20;
    bool ambientGiven = false;
    float reflection = 0;
    std::string texture, texture2;
    std::array<uint8_t, 2> address{2, 2}, address2{2, 2};
    uint8_t blend = 0;
    bool smooth = false;
};

struct MeshLevel {
    float distance = 0;
    std::vector<std::string> objects;
};

struct MeshPointSet {
    std::string name;
    std::array<float, 15> params{};
    std::vector<std::array<float, 3>> points;
};

struct MeshGroup {
    int id = 0;
    std::vector<MeshLevel> levels;
    std::vector<MeshPointSet> pointSets;
};

struct MeshKey {
    float value = 0, time = 0;
    int shape = 3;
    std::array<float, 7> params{}; // tension, continuity, bias, p0..p3
};

struct MeshTrack {
    int channel = 0;
    float constant = 0;
    int pre = 1, post = 1;
    std::vector<MeshKey> keys;
};

struct MeshFrame {
    uint32_t id = 0, parent = 0;
    std::string name;
    int group = 0;
    std::array<float, 3> pivot{}, angles{};
    uint32_t target = 0;
    bool halo = false;
    std::array<float, 3> haloColour{};
    std::vector<MeshTrack> tracks;
};

struct MeshRange {
    std::string name;
    float start = 0, end = 0;
};

class MeshSource {
public:
    // Reads a side-file; the OBJ path is made relative to the side-file's folder.
    bool Load(const std::string& path, std::string& error);
    bool Parse(const std::string& text, std::string& error);

    std::string objPath;
    uint32_t header = 0;
    bool ccw = false;
    bool flipV = false;
    std::vector<MeshMaterial> materials;
    std::vector<MeshGroup> groups;
    std::vector<MeshFrame> frames;
    std::vector<MeshRange> ranges;

    const MeshMaterial* FindMaterial(const std::string& name) const;
};
