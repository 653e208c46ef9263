#pragma once
// Builds the OBJ sources of the game's meshes from simple solids: planar faces with
// planar-projected texture coordinates, lofts through rings of points, cylinders, domes.
// Faces come out in the game's winding (clockwise seen from outside, so that
// cross(b - a, c - a) points out of the solid); every face is given an outward hint.

#include <array>
#include <string>
#include <vector>

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 CrossV(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

class ArtModel {
public:
    // A closed ring of a loft and the point its faces turn away from.
    struct Ring {
        std::vector<V3> points;
        V3 centre;
    };

    void Object(const std::string& name);
    void Material(const std::string& name);
    // World units per texture repeat for the planar projection of the next faces.
    void UvScale(float worldPerRepeat) { uvScale_ = worldPerRepeat; }

    // A planar polygon; its corners are reordered when needed so that it faces along `out`.
    void Face(std::vector<V3> pts, V3 out);
    // The same with explicit texture coordinates per corner.
    void FaceUv(std::vector<V3> pts, std::vector<std::array<float, 2>> uv, V3 out);
    // A box from its centre and full sizes.
    void Box(V3 centre, V3 size);
    // Quads between successive rings (equal point counts); caps close the ends.
    void Loft(const std::vector<Ring>& rings, bool capFirst, bool capLast);
    // A prism: a planar polygon (any simple shape, star-shaped around its first corner)
    // and its copy moved by `extrude`, with the rim between them.
    void Prism(const std::vector<V3>& base, V3 extrude);
    // Cylinder from a to b with n sides; caps on request. Texture u runs around it.
    void Cylinder(V3 a, V3 b, float radius, int sides, bool capA, bool capB, float radiusB = -1);
    // Dome (half sphere above centre, y up), rings x sides, spherical texture mapping.
    void Dome(V3 centre, float radius, int rings, int sides);

    // An octagonal ring with chamfered corners: width w, height h, centre c, in the plane of
    // constant z.
    static Ring Octagon(V3 c, float w, float h, float chamfer = 0.3f);

    bool WriteObj(const std::string& path, const std::string& comment) const;
    size_t FaceCount() const { return faces_.size(); }

private:
    struct FaceRec {
        std::vector<int> v, vt;
        int object, material;
    };
    int AddPos(V3 p);
    int AddUv(float u, float v);

    std::vector<V3> pos_;
    std::vector<std::array<float, 2>> uv_;
    std::vector<std::string> objects_, materials_;
    std::vector<FaceRec> faces_;
    int object_ = -1, material_ = -1;
    float uvScale_ = 32.0f;
};

// A fire frame of a mount slot: the three points A, B, C the ship reads (eye A, target C,
// up (C - A) x (B - A)) for a mount at `at` firing along `forward` with `up` upward.
std::vector<V3> FireFrame(V3 at, V3 forward, V3 up);
// The side-file text of a point set.
std::string PointSetText(const std::string& name, const std::vector<V3>& points, const std::vector<float>& params = {});
