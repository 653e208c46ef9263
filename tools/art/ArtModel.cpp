/*
 * Builds a mesh out of simple solids and writes it as OBJ text. The solids pass their polygons to
 * Face, which derives texture coordinates, or straight to FaceUv when they have their own; FaceUv
 * turns each polygon to face outward and records it under the current object and material. Object
 * and Material therefore have to be called before the shapes they apply to. WriteObj later prints
 * the collected positions, coordinates and faces. The two functions at the end produce point sets
 * and their text and do not touch the mesh.
 */
#include "tools/art/ArtModel.h"

#include "tools/ReplacedFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

constexpr float kPi = 3.14159265358979f;

// The result is not normalised: its length is twice the polygon's area. Callers use its direction
// and the relative size of its components. The triangle (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1).
V3 Normal(const std::vector<V3>& p)
{
    // Newell's method: robust for any planar polygon.
    V3 n;
    for (size_t i = 0; i < p.size(); ++i) {
        const V3& a = p[i];
        const V3& b = p[(i + 1) % p.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

// The plain mean of the corners, not the centre of area; the list must not be empty.
V3 Centroid(const std::vector<V3>& p)
{
    V3 c;
    for (const V3& q : p)
        c = c + q;
    return c * (1.0f / p.size());
}

std::string Num(float v)
{
    char buf[32];
    // Four significant digits are kept, so 12.3456 is written as 12.35. Values that are nearly
    // zero become a plain 0, which also removes a minus sign left by rounding in the trigonometry.
    std::snprintf(buf, sizeof buf, "%.4g", std::fabs(v) < 5e-5f ? 0.0f : v);
    return buf;
}

} // namespace

// Starts a new entry even if the name was used before, unlike Material, which goes back to the
// existing one.
void ArtModel::Object(const std::string& name)
{
    objects_.push_back(name);
    object_ = static_cast<int>(objects_.size() - 1);
}

void ArtModel::Material(const std::string& name)
{
    for (size_t i = 0; i < materials_.size(); ++i) {
        if (materials_[i] == name) {
            material_ = static_cast<int>(i);
            return;
        }
    }
    materials_.push_back(name);
    material_ = static_cast<int>(materials_.size() - 1);
}

int ArtModel::AddPos(V3 p)
{
    pos_.push_back(p);
    // The size after the push is the index counted from 1, as OBJ faces expect. Corners are not
    // shared between faces: each face adds its own positions.
    return static_cast<int>(pos_.size());
}

int ArtModel::AddUv(float u, float v)
{
    uv_.push_back({u, v});
    return static_cast<int>(uv_.size());
}

// Needs one uv pair per corner. The vector out only has to point roughly to the visible side,
// since just the sign of its dot product with the normal counts; its length is irrelevant.
void ArtModel::FaceUv(std::vector<V3> pts, std::vector<std::array<float, 2>> uv, V3 out)
{
    // Newell's normal has the direction of cross(b - a, c - a), which for the game's front
    // faces (clockwise on screen in its left-handed space) points toward the viewer.
    V3 n = Normal(pts);
    if (Dot(n, out) < 0) {
        // The first corner stays first: faces are split into fans from it, so a shape
        // that is star-shaped around its first corner stays correct.
        std::reverse(pts.begin() + 1, pts.end());
        // The coordinates are reversed in the same way as the corners so that each pair stays with
        // its point: 0, 1, 2, 3 becomes 0, 3, 2, 1 in both lists.
        std::reverse(uv.begin() + 1, uv.end());
    }
    FaceRec f;
    f.object = object_;
    f.material = material_;
    for (size_t i = 0; i < pts.size(); ++i) {
        f.v.push_back(AddPos(pts[i]));
        f.vt.push_back(AddUv(uv[i][0], uv[i][1]));
    }
    faces_.push_back(f);
}

// Projects the texture along the axis the face looks at most directly, which limits stretching on
// slanted faces. The coordinates come from the position in space, so neighbouring faces in one
// plane continue the same pattern. With uvScale_ at 2, a wall 4 units wide spans 2 repeats.
void ArtModel::Face(std::vector<V3> pts, V3 out)
{
    V3 n = Normal(pts);
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    std::vector<std::array<float, 2>> uv;
    for (const V3& p : pts) {
        float u, v;
        if (ax >= ay && ax >= az) {
            u = p.z;
            // Negated because v runs down the texture while y runs up.
            v = -p.y;
        } else if (ay >= az) {
            u = p.x;
            v = -p.z;
        } else {
            u = p.x;
            v = -p.y;
        }
        uv.push_back({u / uvScale_, v / uvScale_});
    }
    FaceUv(pts, uv, out);
}

// c is the centre and s the full size along each axis. The corner lists need only go round the
// side in either direction, because the outward vector settles the winding.
void ArtModel::Box(V3 c, V3 s)
{
    float hx = s.x / 2, hy = s.y / 2, hz = s.z / 2;
    auto P = [&](float x, float y, float z) { return V3{c.x + x * hx, c.y + y * hy, c.z + z * hz}; };
    Face({P(1, -1, -1), P(1, 1, -1), P(1, 1, 1), P(1, -1, 1)}, {1, 0, 0});
    Face({P(-1, -1, -1), P(-1, 1, -1), P(-1, 1, 1), P(-1, -1, 1)}, {-1, 0, 0});
    Face({P(-1, 1, -1), P(1, 1, -1), P(1, 1, 1), P(-1, 1, 1)}, {0, 1, 0});
    Face({P(-1, -1, -1), P(1, -1, -1), P(1, -1, 1), P(-1, -1, 1)}, {0, -1, 0});
    Face({P(-1, -1, 1), P(1, -1, 1), P(1, 1, 1), P(-1, 1, 1)}, {0, 0, 1});
    Face({P(-1, -1, -1), P(1, -1, -1), P(1, 1, -1), P(-1, 1, -1)}, {0, 0, -1});
}

// Joins each ring to the next by matching point numbers, so all rings need the same number of
// points, listed in the same direction and from a corresponding start.
void ArtModel::Loft(const std::vector<Ring>& rings, bool capFirst, bool capLast)
{
    for (size_t r = 0; r + 1 < rings.size(); ++r) {
        const Ring& a = rings[r];
        const Ring& b = rings[r + 1];
        size_t n = a.points.size();
        V3 axis = (a.centre + b.centre) * 0.5f;
        for (size_t i = 0; i < n; ++i) {
            size_t j = (i + 1) % n;
            std::vector<V3> quad{a.points[i], a.points[j], b.points[j], b.points[i]};
            // Outward is taken from the midpoint between the two ring centres, so the centres must
            // lie inside the hull for the sides to face the right way.
            V3 out = Centroid(quad) - axis;
            // Collapsed edges (a ring shrunk to a point) give triangles.
            std::vector<V3> poly;
            for (const V3& q : quad) {
                // A corner within 0.0001 of the one before it is dropped. When ring b is a single
                // point, the corners a[i], a[j], b, b come down to a triangle.
                V3 d = poly.empty() ? V3{1, 1, 1} : q - poly.back();
                if (poly.empty() || Dot(d, d) > 1e-8f)
                    poly.push_back(q);
            }
            // The loop compares each corner only with its predecessor, so the closing edge from
            // last to first is tested here.
            if (poly.size() > 3) {
                V3 d = poly.back() - poly.front();
                if (Dot(d, d) <= 1e-8f)
                    poly.pop_back();
            }
            if (poly.size() >= 3)
                Face(poly, out);
        }
    }
    auto cap = [&](const Ring& ring, const Ring& neighbour) {
        // A cap faces away from the neighbouring ring, which is why capping takes at least two
        // rings.
        V3 out = ring.centre - neighbour.centre;
        std::vector<V3> pts = ring.points;
        V3 c = Centroid(pts);
        V3 d = pts[0] - c;
        // A ring shrunk to a point has no area to cap. Its first point stands for all of them.
        if (Dot(d, d) > 1e-8f)
            Face(pts, out);
    };
    if (capFirst && rings.size() > 1)
        cap(rings.front(), rings[1]);
    if (capLast && rings.size() > 1)
        cap(rings.back(), rings[rings.size() - 2]);
}

// The base may run in either direction, as the side directions follow from its own normal. The
// extrusion may be slanted but must leave the plane of the base, or the solid has no volume.
void ArtModel::Prism(const std::vector<V3>& base, V3 extrude)
{
    V3 n = Normal(base);
    std::vector<V3> top;
    for (const V3& p : base)
        top.push_back(p + extrude);
    for (size_t i = 0; i < base.size(); ++i) {
        size_t j = (i + 1) % base.size();
        // For the corner order that Newell's normal n follows, edge x n points outward.
        Face({base[i], base[j], top[j], top[i]}, CrossV(base[j] - base[i], n));
    }
    Face(base, extrude * -1.0f);
    Face(top, extrude);
}

// A negative radiusB means the same radius at both ends, and zero makes a cone. The tip of a cone
// belongs at b, the only end that is drawn with triangles. The points a and b must differ, since
// the axis is divided by its length.
void ArtModel::Cylinder(V3 a, V3 b, float radius, int sides, bool capA, bool capB, float radiusB)
{
    if (radiusB < 0)
        radiusB = radius;
    V3 axis = b - a;
    float len = std::sqrt(Dot(axis, axis));
    V3 d = axis * (1.0f / len);
    // The helper must not be parallel to the axis, or the cross product below would vanish; a
    // nearly vertical axis therefore uses x instead of y.
    V3 helper = std::fabs(d.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0};
    V3 s = CrossV(helper, d);
    s = s * (1.0f / std::sqrt(Dot(s, s)));
    V3 t = CrossV(d, s);
    std::vector<V3> ra, rb;
    for (int i = 0; i < sides; ++i) {
        float ang = 2 * kPi * i / sides;
        V3 off = s * std::cos(ang) + t * std::sin(ang);
        ra.push_back(a + off * radius);
        rb.push_back(b + off * radiusB);
    }
    float circumference = 2 * kPi * std::max(radius, radiusB);
    // A whole number of repeats lets the texture meet itself at the seam. With radius 1 and
    // uvScale_ 2, 6.28 / 2 = 3.14 is rounded to 3.
    float urep = std::max(1.0f, std::round(circumference / uvScale_));
    for (int i = 0; i < sides; ++i) {
        int j = (i + 1) % sides;
        std::vector<V3> quad{ra[i], ra[j], rb[j], rb[i]};
        // Uses i + 1 rather than the wrapped j, so the last side ends at urep instead of running
        // backwards to 0.
        float u0 = urep * i / sides, u1 = urep * (i + 1) / sides;
        float v1 = len / uvScale_;
        V3 out = Centroid(quad) - (a + b) * 0.5f;
        if (radiusB > 1e-6f)
            FaceUv(quad, {{u0, 0}, {u1, 0}, {u1, v1}, {u0, v1}}, out);
        else
            FaceUv({ra[i], ra[j], b}, {{u0, 0}, {u1, 0}, {(u0 + u1) / 2, v1}}, out);
    }
    if (capA)
        Face(ra, a - b);
    if (capB && radiusB > 1e-6f)
        Face(rb, b - a);
}

// Forms the upper half of a sphere, open underneath. With 3 rings the bands span 0 to 30, 30 to 60
// and 60 to 90 degrees of latitude. The texture goes round four times whatever uvScale_ is, and v
// falls from 1 at the rim to 0 at the top.
void ArtModel::Dome(V3 c, float radius, int rings, int sides)
{
    for (int r = 0; r < rings; ++r) {
        float la = kPi / 2 * r / rings, lb = kPi / 2 * (r + 1) / rings;
        for (int i = 0; i < sides; ++i) {
            float oa = 2 * kPi * i / sides, ob = 2 * kPi * (i + 1) / sides;
            auto P = [&](float lat, float lon) {
                return V3{c.x + radius * std::cos(lat) * std::cos(lon), c.y + radius * std::sin(lat),
                          c.z + radius * std::cos(lat) * std::sin(lon)};
            };
            float u0 = 4.0f * i / sides, u1 = 4.0f * (i + 1) / sides;
            float v0 = 1.0f - static_cast<float>(r) / rings, v1 = 1.0f - static_cast<float>(r + 1) / rings;
            std::vector<V3> quad{P(la, oa), P(la, ob), P(lb, ob), P(lb, oa)};
            V3 out = Centroid(quad) - c;
            // In the top band both upper corners meet at the pole, so a triangle is used there.
            if (r + 1 == rings)
                FaceUv({quad[0], quad[1], quad[2]}, {{u0, v0}, {u1, v0}, {(u0 + u1) / 2, v1}}, out);
            else
                FaceUv(quad, {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}, out);
        }
    }
}

// The chamfer is the fraction of each half side that is cut away: w = 4 and chamfer 0.25 put the
// corner cuts at x = 1.5 and 2. The ring lies in a plane of constant z and always has eight
// points, so any two octagons can be lofted together. At chamfer 0 the points coincide in pairs,
// and Loft skips the empty sides.
ArtModel::Ring ArtModel::Octagon(V3 c, float w, float h, float chamfer)
{
    float x = w / 2, y = h / 2, cx = x * (1 - chamfer), cy = y * (1 - chamfer);
    Ring r;
    r.centre = c;
    for (auto [px, py] : std::vector<std::pair<float, float>>{
             {x, -cy}, {x, cy}, {cx, y}, {-cx, y}, {-x, cy}, {-x, -cy}, {-cx, -y}, {cx, -y}})
        r.points.push_back({c.x + px, c.y + py, c.z});
    return r;
}

bool ArtModel::WriteObj(const std::string& path, const std::string& comment) const
{
    std::ostringstream out;
    out << "# " << comment << "\n";
    out << "# Generated by tools/art (artgen). Game space: x right, y up, z forward;\n";
    out << "# faces clockwise seen from outside; v runs down the texture.\n";
    for (const V3& p : pos_)
        out << "v " << Num(p.x) << " " << Num(p.y) << " " << Num(p.z) << "\n";
    for (const auto& t : uv_)
        out << "vt " << Num(t[0]) << " " << Num(t[1]) << "\n";
    // No face carries -2, so the first one always writes its object and material lines.
    int object = -2, material = -2;
    for (const FaceRec& f : faces_) {
        if (f.object != object) {
            object = f.object;
            out << "o " << objects_[object] << "\n";
            // Forces a usemtl line after each object line, even when the material carries over
            // from the previous object.
            material = -2;
        }
        if (f.material != material) {
            material = f.material;
            out << "usemtl " << materials_[material] << "\n";
        }
        out << "f";
        for (size_t i = 0; i < f.v.size(); ++i)
            out << " " << f.v[i] << "/" << f.vt[i];
        out << "\n";
    }
    std::error_code ec;
    // The error code keeps a filesystem failure from throwing; the return value depends on the
    // write that follows.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string text = out.str();
    std::string error;
    return ReplaceFileWith(path, text.data(), text.size(), error);
}

// Encodes a position and orientation as three points: the origin, a point to its side and a point
// ahead. With up (0, 1, 0) and forward (0, 0, 1), the side point lies at +x, the right in game
// space.
std::vector<V3> FireFrame(V3 at, V3 forward, V3 up)
{
    return {at, at + CrossV(up, forward), at + forward};
}

// The params line is left out when there are none. Coordinates go through Num and so carry the
// same rounding as the mesh.
std::string PointSetText(const std::string& name, const std::vector<V3>& points, const std::vector<float>& params)
{
    std::string s = "    points " + name + "\n";
    if (!params.empty()) {
        s += "      params";
        for (float p : params)
            s += " " + Num(p);
        s += "\n";
    }
    for (const V3& p : points)
        s += "      " + Num(p.x) + " " + Num(p.y) + " " + Num(p.z) + "\n";
    s += "    end\n";
    return s;
}
