/*
 * Converts an OBJ mesh and its side-file into the binary mesh format. Convert loads both sources,
 * Build checks them and lays out the bytes, and the result is saved at the end. Within Build, a
 * GeometryBuilder goes through the levels of each group and appends their vertices and indices to
 * two shared lists, while parts record which stretch of those lists is theirs. Frames and ranges
 * are checked next, and only then does writing begin, in the order in which MshReader reads the
 * records back.
 */
#include "tools/MshWriter.h"

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace {

using Vec3 = std::array<float, 3>;

// Holds one uv pair, although the file has two; the same pair is written twice, making 3 + 3 + 2 +
// 2 = 10 floats, or 40 bytes.
struct Vertex {
    Vec3 pos{}, normal{};
    std::array<float, 2> uv{};
};

// The material is borrowed, either from the side-file's data or from kDefaultMaterial, so the
// MeshSource must outlive the part. The offsets count from the start of the whole mesh.
struct Part {
    const MeshMaterial* material = nullptr;
    int kind = 2;
    int firstVertex = 0, vertexCount = 0, firstIndex = 0, primitives = 0;
};

struct Level {
    float distance = 0;
    std::vector<Part> parts;
};

struct Group {
    const MeshGroup* source = nullptr;
    std::vector<Level> levels;
};

// Lives at namespace scope so that parts can keep its address until they are written.
const MeshMaterial kDefaultMaterial = [] {
    MeshMaterial m;
    m.name = "default";
    return m;
}();

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// The length of the result is twice the triangle's area, which the smoothing in BuildPart uses as
// a weight.
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalised(const Vec3& v)
{
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A triangle without area has no direction; a fixed upward normal avoids dividing by zero.
    if (len < 1e-20f)
        return {0, 1, 0};
    return {v[0] / len, v[1] / len, v[2] / len};
}

// Collects the parts of one level, appending their vertices and indices.
class GeometryBuilder {
public:
    // Keeps references to all three arguments, so they must outlive the builder.
    GeometryBuilder(const MeshSource& side, const ObjSource& obj, std::string& error)
        : side_(side), obj_(obj), error_(error)
    {
    }

    // Resolves the level's object names, sorts their elements by material and kind, and lets
    // BuildPart make one part from each combination. An object may appear in several levels; its
    // geometry is then stored once for each of them.
    bool BuildLevel(const MeshLevel& src, Level& level)
    {
        std::set<int> objects;
        for (const std::string& name : src.objects) {
            int o = obj_.FindObject(name);
            if (o < 0) {
                error_ = "level object \"" + name + "\" is not in the OBJ file";
                return false;
            }
            objects.insert(o);
            used_.insert(o);
        }
        // Parts by (material, primitive kind) in order of first appearance.
        std::vector<std::pair<int, int>> order;
        // The map alone would yield parts in sorted order, so order remembers the first
        // appearance. Triangles with materials 1, 0, 1 give a part for material 1 with two
        // triangles, then one for material 0.
        std::map<std::pair<int, int>, std::vector<size_t>> elements;
        for (size_t e = 0; e < obj_.elements.size(); ++e) {
            const ObjSource::Element& el = obj_.elements[e];
            if (!objects.count(el.object))
                continue;
            std::pair<int, int> key{el.material, el.kind};
            if (!elements.count(key))
                order.push_back(key);
            elements[key].push_back(e);
        }
        for (const auto& key : order) {
            Part part;
            if (!BuildPart(key.first, key.second, elements[key], part))
                return false;
            level.parts.push_back(part);
        }
        if (level.parts.empty()) {
            error_ = "a level of objects \"" + src.objects[0] + "\"... draws nothing";
            return false;
        }
        return true;
    }

    const std::set<int>& UsedObjects() const { return used_; }
    // Shared by all levels and groups. Indices count from the start of this list, and each new
    // part begins at its current end.
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;

private:
    // Appends one part in two passes over its elements: the first sums normals if the material is
    // smooth, the second emits the corners, reusing vertices where it can. The part's ranges
    // follow from the list sizes before and after.
    bool BuildPart(int material, int kind, const std::vector<size_t>& list, Part& part)
    {
        const std::string& mname = obj_.materials[material];
        part.material = side_.FindMaterial(mname);
        if (!part.material) {
            // ObjSource uses the name "default" for elements that come before any "usemtl", so
            // that name alone may be absent from the side-file.
            if (mname != "default") {
                error_ = "material \"" + mname + "\" of the OBJ file is not defined in the side-file";
                return false;
            }
            part.material = &kDefaultMaterial;
        }
        part.kind = kind;
        part.firstVertex = static_cast<int>(vertices.size());
        // This may pass 65535 for a while; Build checks the total number of indices before
        // anything is written.
        part.firstIndex = static_cast<int>(indices.size());
        int corners = kind == ObjSource::Triangles ? 3 : kind == ObjSource::Lines ? 2 : 1;

        // Smoothed normals: face normals summed per position over the part.
        std::map<int, Vec3> smooth;
        // The cross products are added without normalising, so large faces count for more: a
        // triangle of area 2 weighs four times as much as one of area 0.5. The sums are kept per
        // position, so corners that differ only in uv get the same normal. Faces of other parts do
        // not contribute.
        if (kind == ObjSource::Triangles && part.material->smooth) {
            for (size_t e : list) {
                std::array<ObjSource::Corner, 3> c = Corners(obj_.elements[e]);
                Vec3 n = Cross(Sub(obj_.positions[c[1].v], obj_.positions[c[0].v]),
                               Sub(obj_.positions[c[2].v], obj_.positions[c[0].v]));
                for (const ObjSource::Corner& k : c)
                    for (int i = 0; i < 3; ++i)
                        smooth[k.v][i] += n[i];
            }
        }

        // Local to this call, so vertices are never shared between parts. That keeps each part's
        // vertex range contiguous and its indices inside it.
        std::map<std::tuple<int, int, int, size_t>, uint32_t> seen;
        for (size_t e : list) {
            std::array<ObjSource::Corner, 3> c = Corners(obj_.elements[e]);
            Vec3 face{0, 1, 0};
            if (kind == ObjSource::Triangles)
                face = Normalised(Cross(Sub(obj_.positions[c[1].v], obj_.positions[c[0].v]),
                                        Sub(obj_.positions[c[2].v], obj_.positions[c[0].v])));
            for (int k = 0; k < corners; ++k) {
                const ObjSource::Corner& corner = c[k];
                // Corners without a normal of a flat part belong to their face alone.
                bool ownFace = corner.vn < 0 && kind == ObjSource::Triangles && !part.material->smooth;
                // For a flat face the element number makes the key unique to that triangle;
                // otherwise SIZE_MAX lets corners of different elements match. A cube of 8
                // positions and 12 triangles, without normals or uvs, becomes 36 vertices when
                // flat and 8 when smooth.
                auto key = std::make_tuple(corner.v, corner.vt, corner.vn, ownFace ? e : SIZE_MAX);
                auto it = seen.find(key);
                if (it != seen.end()) {
                    indices.push_back(it->second);
                    continue;
                }
                Vertex v;
                v.pos = obj_.positions[corner.v];
                if (corner.vt >= 0) {
                    v.uv = obj_.uvs[corner.vt];
                    // Mirrors the texture vertically: a v of 0.25 becomes 0.75.
                    if (side_.flipV)
                        v.uv[1] = 1.0f - v.uv[1];
                }
                // A normal from the OBJ file wins over the smoothed one, and that over the face
                // normal. Lines and points without a normal get the upward default set above.
                if (corner.vn >= 0)
                    v.normal = Normalised(obj_.normals[corner.vn]);
                else if (kind == ObjSource::Triangles && part.material->smooth)
                    v.normal = Normalised(smooth[corner.v]);
                else
                    v.normal = face;
                uint32_t index = static_cast<uint32_t>(vertices.size());
                seen[key] = index;
                vertices.push_back(v);
                indices.push_back(index);
            }
            // Tested after each element, so the lists stop growing soon after the limit. At 65535
            // vertices the highest index is 65534, which fits the 16-bit indices of the file.
            if (vertices.size() > 65535) {
                error_ = "too many vertices (more than 65535)";
                return false;
            }
        }
        part.vertexCount = static_cast<int>(vertices.size()) - part.firstVertex;
        // Each element is one primitive and added exactly corners indices, which is the relation
        // MshReader uses to find the end of the part's indices.
        part.primitives = static_cast<int>(list.size());
        if (part.primitives > 65535) {
            error_ = "a part of material \"" + mname + "\" has more than 65535 primitives";
            return false;
        }
        return true;
    }

    std::array<ObjSource::Corner, 3> Corners(const ObjSource::Element& el) const
    {
        std::array<ObjSource::Corner, 3> c = el.corners;
        // Swapping two corners turns the winding round, (0, 1, 2) to (0, 2, 1), and with it the
        // sign of the cross product. Both passes of BuildPart fetch corners here, so computed
        // normals and written indices agree.
        if (side_.ccw && el.kind == ObjSource::Triangles)
            std::swap(c[1], c[2]);
        return c;
    }

    const MeshSource& side_;
    const ObjSource& obj_;
    std::string& error_;
    std::set<int> used_;
};

// One byte of the field stays free, so a field of 51 takes names of up to 50 characters.
bool NameFits(const std::string& name, size_t field, const std::string& what, std::string& error)
{
    if (name.size() < field)
        return true;
    error = what + " \"" + name + "\" is longer than " + std::to_string(field - 1) + " characters";
    return false;
}

// Writes the fixed 606-byte record. The four colours and the power come first and form the 17
// floats that MshReader stores as material; any change of order must be made in its Parse as well.
void PutPart(ByteWriter& out, const Part& p)
{
    const MeshMaterial& m = *p.material;
    for (const auto* c : {&m.diffuse, &m.ambient, &m.specular, &m.emissive})
        for (float f : *c)
            out.F32(f);
    out.F32(m.power);
    out.F32(m.reflection);
    out.FixedString(m.texture, 260);
    out.U8(m.address[0]);
    out.U8(m.address[1]);
    out.FixedString(m.texture2, 260);
    out.U8(m.address2[0]);
    out.U8(m.address2[1]);
    out.U8(m.blend);
    out.U8(static_cast<uint32_t>(p.kind));
    out.U16(static_cast<uint32_t>(p.firstVertex));
    out.U16(static_cast<uint32_t>(p.vertexCount));
    out.U16(static_cast<uint32_t>(p.firstIndex));
    out.U16(static_cast<uint32_t>(p.primitives));
}

} // namespace

// All checks come before the first byte is written, so a failed call leaves out as it was. The
// sources are not changed; default groups and frames go into local copies.
bool MshWriter::Build(const MeshSource& side, const ObjSource& obj, ByteWriter& out, std::string& error)
{
    // Groups: as given, or every object in one group.
    std::vector<MeshGroup> groupSources = side.groups;
    // Without groups in the side-file, everything goes into group 1 with a single level at
    // distance 0 that names every object.
    if (groupSources.empty()) {
        MeshGroup g;
        g.id = 1;
        g.levels.push_back({0.0f, obj.objects});
        if (obj.objects.empty()) {
            error = "the OBJ file holds no geometry";
            return false;
        }
        groupSources.push_back(g);
    }
    if (groupSources.size() > 65535) {
        error = "too many groups";
        return false;
    }
    for (const MeshMaterial& m : side.materials)
        if (!NameFits(m.texture, 260, "texture name", error) || !NameFits(m.texture2, 260, "texture name", error))
            return false;

    GeometryBuilder geometry(side, obj, error);
    std::vector<Group> groups;
    std::set<int> ids;
    for (const MeshGroup& src : groupSources) {
        if (!ids.insert(src.id).second) {
            error = "group " + std::to_string(src.id) + " defined twice";
            return false;
        }
        if (src.levels.empty() || src.levels.size() > 65535 || src.pointSets.size() > 65535) {
            error = "group " + std::to_string(src.id) + " needs 1..65535 levels";
            return false;
        }
        Group g;
        // Points into groupSources, which must not grow or move from here until the groups have
        // been written.
        g.source = &src;
        for (const MeshLevel& ls : src.levels) {
            Level level;
            level.distance = ls.distance;
            if (!geometry.BuildLevel(ls, level))
                return false;
            g.levels.push_back(level);
        }
        for (const MeshPointSet& set : src.pointSets)
            if (!NameFits(set.name, 101, "point set name", error))
                return false;
        groups.push_back(g);
    }
    for (size_t o = 0; o < obj.objects.size(); ++o) {
        bool hasElements = false;
        for (const ObjSource::Element& e : obj.elements)
            hasElements = hasElements || e.object == static_cast<int>(o);
        // An object with elements that no level names would silently be missing from the mesh, so
        // it is an error. Objects that were only declared and have no elements are let through.
        if (hasElements && !geometry.UsedObjects().count(static_cast<int>(o))) {
            error = "OBJ object \"" + obj.objects[o] + "\" is shown by no level";
            return false;
        }
    }
    // The limit holds for the sum over all levels and groups, since the count and each part's
    // firstIndex are 16-bit fields.
    if (geometry.indices.size() > 65535) {
        error = "too many indices (" + std::to_string(geometry.indices.size()) + ", at most 65535)";
        return false;
    }

    // Frames: as given, or one per group.
    std::vector<MeshFrame> frames = side.frames;
    // Each group gets a frame with its own id, which is unique because group ids are. The frame is
    // named after the first object of the group's last level.
    if (frames.empty()) {
        for (const MeshGroup& g : groupSources) {
            MeshFrame f;
            f.id = static_cast<uint32_t>(g.id);
            f.group = g.id;
            f.name = g.levels.back().objects[0];
            frames.push_back(f);
        }
    }
    if (frames.size() > 65535) {
        error = "too many frames";
        return false;
    }
    std::set<uint32_t> frameIds;
    bool anyGeometry = false;
    for (MeshFrame& f : frames) {
        if (!NameFits(f.name, 51, "frame name", error))
            return false;
        if (f.id == 0 || !frameIds.insert(f.id).second) {
            error = "frame id " + std::to_string(f.id) + " is 0 or used twice";
            return false;
        }
        // The frame's own id is already in the set at this point, so naming itself needs a
        // separate test. As the set holds only this and earlier frames, parents always come first
        // and no cycle can arise.
        if (f.parent != 0 && (!frameIds.count(f.parent) || f.parent == f.id)) {
            error = "frame " + std::to_string(f.id) + " names parent " + std::to_string(f.parent) +
                    ", which is not an earlier frame";
            return false;
        }
        // Group 0 marks a frame that shows nothing, so it needs no matching group.
        if (f.group != 0 && !ids.count(f.group)) {
            error = "frame " + std::to_string(f.id) + " names group " + std::to_string(f.group) + ", which does not exist";
            return false;
        }
        anyGeometry = anyGeometry || f.group != 0;
        // The track count is stored in one byte and the key count of a track in two, hence the
        // limits of 255 and 65535.
        if (f.tracks.size() > 255) {
            error = "frame " + std::to_string(f.id) + " has more than 255 tracks";
            return false;
        }
        for (const MeshTrack& t : f.tracks) {
            if (t.keys.size() > 65535) {
                error = "a track of frame " + std::to_string(f.id) + " has more than 65535 keys";
                return false;
            }
        }
    }
    if (!anyGeometry) {
        error = "no frame shows a group: the mesh would have no bounds";
        return false;
    }
    if (side.ranges.size() > kMshMaxRanges) {
        error = "more than 20 animation ranges";
        return false;
    }
    for (const MeshRange& r : side.ranges)
        if (!NameFits(r.name, 21, "animation range name", error))
            return false;

    // Drops anything the caller's writer held. The vertex, index, group, frame and range counts
    // were checked above, so the casts to their narrow fields lose nothing.
    out = ByteWriter();
    out.Bytes(kMshMagic, kMshMagicSize);
    out.U32(side.header);
    out.U16(static_cast<uint32_t>(geometry.vertices.size()));
    out.U16(static_cast<uint32_t>(geometry.indices.size()));
    out.U16(static_cast<uint32_t>(groups.size()));
    out.U16(static_cast<uint32_t>(frames.size()));
    out.U8(static_cast<uint32_t>(side.ranges.size()));
    for (const Vertex& v : geometry.vertices) {
        for (float f : v.pos)
            out.F32(f);
        for (float f : v.normal)
            out.F32(f);
        // Both texture coordinate sets of the file receive the same uv.
        for (int set = 0; set < 2; ++set)
            for (float f : v.uv)
                out.F32(f);
    }
    for (uint32_t i : geometry.indices)
        out.U16(i);
    for (const Group& g : groups) {
        out.U16(static_cast<uint32_t>(g.source->id));
        out.U16(static_cast<uint32_t>(g.levels.size()));
        out.U16(static_cast<uint32_t>(g.source->pointSets.size()));
        for (const Level& l : g.levels) {
            out.F32(l.distance);
            out.U16(static_cast<uint32_t>(l.parts.size()));
            for (const Part& p : l.parts)
                PutPart(out, p);
        }
        for (const MeshPointSet& set : g.source->pointSets) {
            out.FixedString(set.name, 101);
            for (float f : set.params)
                out.F32(f);
            out.U32(static_cast<uint32_t>(set.points.size()));
            for (const auto& p : set.points)
                for (float f : p)
                    out.F32(f);
        }
    }
    for (const MeshFrame& f : frames) {
        out.U32(f.id);
        out.U32(f.parent);
        out.FixedString(f.name, 51);
        out.U16(static_cast<uint32_t>(f.group));
        for (float v : f.pivot)
            out.F32(v);
        for (float v : f.angles)
            out.F32(v);
        // Block one: the movie data (target, halo); block two unused.
        out.U32(f.target);
        out.U8(f.halo ? 1u : 0u);
        for (float v : f.haloColour)
            out.F32(v);
        // The target takes 4 bytes, the halo flag 1 and the colour 12, 17 in all; 63 zeros fill up
        // the 80 bytes that MshReader skips.
        out.Zeros(80 - 17);
        out.U8(static_cast<uint32_t>(f.tracks.size()));
        for (const MeshTrack& t : f.tracks) {
            out.U8(static_cast<uint32_t>(t.channel));
            out.F32(t.constant);
            out.U16(static_cast<uint32_t>(t.keys.size()));
            out.U8(static_cast<uint32_t>(t.pre));
            out.U8(static_cast<uint32_t>(t.post));
            for (const MeshKey& k : t.keys) {
                out.F32(k.value);
                out.F32(k.time);
                out.U8(static_cast<uint32_t>(k.shape));
                for (float p : k.params)
                    out.F32(p);
            }
        }
    }
    for (const MeshRange& r : side.ranges) {
        out.FixedString(r.name, 21);
        out.F32(r.start);
        out.F32(r.end);
    }
    return true;
}

// The steps stop at the first failure, whose message stays in error. The side-file has to be
// loaded first because it names the OBJ file, and outPath is not touched unless Build succeeds.
bool MshWriter::Convert(const std::string& sidePath, const std::string& outPath, std::string& error)
{
    MeshSource side;
    ObjSource obj;
    ByteWriter out;
    return side.Load(sidePath, error) && obj.Load(side.objPath, error) && Build(side, obj, out, error) &&
           out.Save(outPath, error);
}
