// The meshes of the demo data, loaded through the renderer's mesh cache from the program
// folder, against what their sources in data/meshes say: the side-file's materials, levels,
// point sets, frames and ranges, and the OBJ's faces (triangle and vertex counts per part,
// and the bounds).

#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include "engine/DMesh.h"
#include "engine/DTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using rendertest::LooseFiles;
using rendertest::NullSpace;

namespace {

// ---- What the sources say -------------------------------------------------------------------

struct SrcMaterial {
    // Colours are in r, g, b, a order. A material that gives none is opaque white for diffuse and
    // ambient, and all zero for specular and emissive.
    std::array<float, 4> diffuse{1, 1, 1, 1}, ambient{1, 1, 1, 1}, specular{}, emissive{};
    // Tells the "end" of the block whether ambient was given or has to be copied from diffuse.
    bool ambientGiven = false;
    float reflection = 0;
    std::string texture;
    // Codes as Address() returns them, for u and then v; 2 is wrap, which holds when the texture
    // line names no mode.
    std::array<int, 2> address{2, 2};
    int blend = 0;
    bool smooth = false;
};

// One named point set of a group; count is in points, not in numbers.
struct SrcPoints {
    std::string name;
    // Values the source leaves out stay zero, and the test compares all 15.
    std::array<float, 15> params{};
    size_t count = 0;
};

// Levels keep the order of the side-file; the bounds check takes the last one as the most
// detailed.
struct SrcLevel {
    float distance = 0;
    std::vector<std::string> objects;
};

struct SrcGroup {
    int id = 0;
    std::vector<SrcLevel> levels;
    std::vector<SrcPoints> points;
};

// Parent 0 means no parent and group 0 means the frame shows nothing; the test maps null pointers
// to these zeros.
struct SrcFrame {
    uint32_t id = 0, parent = 0;
    int group = 0;
    std::array<float, 3> offset{}; // constant position tracks: the place under the parent
};

// Indices count from zero into the OBJ's own lists; vt is -1 for a corner without a texture
// coordinate.
struct Tri {
    std::string object, material;
    std::array<int, 3> v{}, vt{};
};

struct Source {
    // A map sorts by name, so the order of parts has to come from tris instead.
    std::map<std::string, SrcMaterial> materials;
    std::vector<SrcGroup> groups;
    std::vector<SrcFrame> frames;
    // Name, start and end; the mesh stores a length in place of the end.
    std::vector<std::tuple<std::string, float, float>> ranges;
    std::vector<std::array<float, 3>> positions;
    std::vector<Tri> tris; // in file order, faces split into fans
    // Distinct names in order of first appearance, used to fill the level of the default group.
    std::vector<std::string> objects;
};

// The words of a line; quoted words keep their blanks; "//" and "#" start comments.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
        } else if (line[i] == '#' || line.compare(i, 2, "//") == 0) {
            // Tested only where a word would begin, so "a//b" stays one word while "a //b" yields
            // just "a".
            break;
        } else if (line[i] == '"') {
            // For a quoted word at i = 0 such as "a b" in quotes, end is 4: three characters are
            // taken from 1 and the scan goes on at 5.
            const size_t end = line.find('"', i + 1);
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = line.find_first_of(" \t\r", i);
            if (end == std::string::npos)
                end = line.size();
            out.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// Turns an address word into the side-file's code, which Mode() later maps to the device's value.
int Address(const std::string& w)
{
    if (w == "clamp")
        return 1;
    if (w == "wrap")
        return 2;
    if (w == "mirror")
        return 3;
    if (w == "border")
        return 4;
    // Other words must be numeric codes; std::stoi throws on anything else, which fails the test.
    return std::stoi(w);
}

// Works in two passes: the side-file first, through a small state machine, then the OBJ it names.
// False means one of the two could not be opened; a malformed number throws instead.
bool ReadSource(const std::string& base, Source& src)
{
    std::ifstream side(base + ".src");
    if (!side)
        return false;
    std::string line;
    // Blocks nest: points sit inside a group and tracks inside a frame, so "end" goes back one
    // level and not always to Top.
    enum { Top, InMaterial, InGroup, InPoints, InFrame, InTrack } state = Top;
    // Points into src.materials, whose entries keep their address when others are added, so it
    // holds until the block ends.
    SrcMaterial* mat = nullptr;
    std::string objFile;
    while (std::getline(side, line)) {
        const auto w = Words(line);
        if (w.empty())
            continue;
        const std::string& k = w[0];
        auto f = [&](size_t i) { return std::stof(w[i]); };
        switch (state) {
        case Top:
            if (k == "obj") {
                objFile = w[1];
            } else if (k == "material") {
                // Creates the entry with its defaults, or goes on with the existing one if the
                // name was seen before.
                mat = &src.materials[w[1]];
                state = InMaterial;
            } else if (k == "group") {
                src.groups.push_back({std::stoi(w[1]), {}, {}});
                state = InGroup;
            } else if (k == "frame") {
                src.frames.push_back({uint32_t(std::stoul(w[1])), 0, 0});
                state = InFrame;
            } else if (k == "range") {
                src.ranges.emplace_back(w[1], f(2), f(3));
            }
            break;
        case InMaterial:
            if (k == "end") {
                // Settled at the end of the block, so the diffuse and ambient lines may come in
                // any order.
                if (!mat->ambientGiven)
                    mat->ambient = mat->diffuse;
                state = Top;
            } else if (k == "diffuse" || k == "ambient" || k == "specular" || k == "emissive") {
                auto& c = k == "diffuse" ? mat->diffuse : k == "ambient" ? mat->ambient
                                                      : k == "specular" ? mat->specular
                                                                        : mat->emissive;
                for (int i = 0; i < 4; ++i)
                    c[size_t(i)] = f(size_t(i) + 1);
                mat->ambientGiven = mat->ambientGiven || k == "ambient";
            } else if (k == "reflection") {
                mat->reflection = f(1);
            } else if (k == "texture") {
                mat->texture = w[1];
                // A single mode counts for both directions: "clamp" gives {1, 1}, "clamp wrap"
                // gives {1, 2}.
                if (w.size() > 2)
                    mat->address = {Address(w[2]), Address(w.size() > 3 ? w[3] : w[2])};
            } else if (k == "blend") {
                mat->blend = std::stoi(w[1]);
            } else if (k == "smooth") {
                mat->smooth = true;
            }
            break;
        case InGroup:
            if (k == "end") {
                state = Top;
            } else if (k == "level") {
                SrcLevel l;
                l.distance = f(1);
                // Each word after the distance is an object name: "level 300 hull wing" gives
                // distance 300 and the objects hull and wing.
                l.objects.assign(w.begin() + 2, w.end());
                src.groups.back().levels.push_back(l);
            } else if (k == "points") {
                src.groups.back().points.push_back({w[1], {}, 0});
                state = InPoints;
            }
            break;
        case InPoints:
            // Lines other than "end" and "params" hold coordinates, three words to a point, so a
            // line of six words adds 2. Parameter word i goes to slot i - 1, since word 0 is the
            // keyword.
            if (k == "end")
                state = InGroup;
            else if (k == "params")
                for (size_t i = 1; i < w.size(); ++i)
                    src.groups.back().points.back().params[i - 1] = f(i);
            else
                src.groups.back().points.back().count += w.size() / 3;
            break;
        case InFrame:
            if (k == "end")
                state = Top;
            else if (k == "group")
                src.frames.back().group = std::stoi(w[1]);
            else if (k == "parent")
                src.frames.back().parent = uint32_t(std::stoul(w[1]));
            else if (k == "track") {
                // Switching state here makes the following lines count as track content until the
                // track's own "end".
                state = InTrack;
                // Parts are placed by constant position tracks (channels 0..2).
                const int channel = std::stoi(w[1]);
                // "track 1 const 5" puts 5 into offset[1]; other channels and tracks that are not
                // constant leave the offset as it was.
                if (channel < 3 && w.size() > 3 && w[2] == "const")
                    src.frames.back().offset[size_t(channel)] = f(3);
            }
            break;
        case InTrack:
            // Keys inside a track are passed over; its "end" returns to the frame, which may still
            // have a group or parent line.
            if (k == "end")
                state = InFrame;
            break;
        }
    }

    // The OBJ is named relative to the side-file's folder. Without a slash, npos + 1 wraps to 0
    // and the folder is empty.
    const std::string dir = base.substr(0, base.find_last_of('/') + 1);
    std::ifstream obj(dir + objFile);
    if (!obj)
        return false;
    // Names for faces that come before the first "o", "g" or "usemtl" line.
    std::string object = "default", material = "default";
    while (std::getline(obj, line)) {
        const auto w = Words(line);
        if (w.empty())
            continue;
        if (w[0] == "v") {
            src.positions.push_back({std::stof(w[1]), std::stof(w[2]), std::stof(w[3])});
        } else if (w[0] == "o" || w[0] == "g") {
            // "o" and "g" set the same name, so whichever came last owns the faces that follow.
            object = w[1];
            // An object may be reopened later in the file; it keeps its first place and is listed
            // once.
            if (std::find(src.objects.begin(), src.objects.end(), object) == src.objects.end())
                src.objects.push_back(object);
        } else if (w[0] == "usemtl") {
            material = w[1];
        } else if (w[0] == "f") {
            std::vector<std::pair<int, int>> corners;
            for (size_t i = 1; i < w.size(); ++i) {
                const std::string& c = w[i];
                const size_t slash = c.find('/');
                // OBJ indices count from one. Without a slash, substr takes the whole word.
                const int v = std::stoi(c.substr(0, slash)) - 1;
                int vt = -1;
                // "5/7/2" gives v 4 and vt 6, as std::stoi stops at the second slash; "5//2" and
                // "5" leave vt at -1.
                if (slash != std::string::npos && slash + 1 < c.size() && c[slash + 1] != '/')
                    vt = std::stoi(c.substr(slash + 1)) - 1;
                corners.push_back({v, vt});
            }
            // A fan around the first corner: four corners 0 1 2 3 become (0, 1, 2) and (0, 2, 3).
            // Fewer than three corners give no triangle.
            for (size_t i = 1; i + 1 < corners.size(); ++i)
                src.tris.push_back({object, material, {corners[0].first, corners[i].first, corners[i + 1].first},
                                    {corners[0].second, corners[i].second, corners[i + 1].second}});
        }
    }
    // Without groups: every object in group 1, one level; without frames: one per group.
    if (src.groups.empty())
        src.groups.push_back({1, {{0, src.objects}}, {}});
    // Has to follow the default group: a source with neither groups nor frames then gets frame 1
    // showing group 1.
    if (src.frames.empty())
        for (const SrcGroup& g : src.groups)
            src.frames.push_back({uint32_t(g.id), 0, g.id});
    return true;
}

// The parts a level should have: by material in order of first appearance, with their
// triangle and vertex counts (corners shared only within a smoothed part).
struct SrcPart {
    std::string material;
    int triangles = 0;
    int vertices = 0;
};

// Goes through the triangles in file order, so a part's place is set by the first triangle of its
// material among the level's objects.
std::vector<SrcPart> PartsOf(const Source& src, const SrcLevel& level)
{
    std::vector<SrcPart> parts;
    // For each material, the distinct corners as position, texture coordinate and a sharing key;
    // the size of a set is the part's vertex count.
    std::map<std::string, std::set<std::tuple<int, int, size_t>>> corners;
    for (size_t t = 0; t < src.tris.size(); ++t) {
        const Tri& tri = src.tris[t];
        if (std::find(level.objects.begin(), level.objects.end(), tri.object) == level.objects.end())
            continue;
        auto it = std::find_if(parts.begin(), parts.end(), [&](const SrcPart& p) { return p.material == tri.material; });
        if (it == parts.end()) {
            parts.push_back({tri.material, 0, 0});
            it = parts.end() - 1;
        }
        ++it->triangles;
        // The count comes first because at() throws for a material that the side-file does not
        // define.
        const bool smooth = src.materials.count(tri.material) && src.materials.at(tri.material).smooth;
        // In a flat part the triangle's number is the key, so two triangles with a common edge
        // need 6 vertices. In a smoothed part the key is the same for all, and they need 4 if the
        // texture coordinates agree too.
        for (int k = 0; k < 3; ++k)
            corners[tri.material].insert({tri.v[size_t(k)], tri.vt[size_t(k)], smooth ? SIZE_MAX : t});
    }
    for (SrcPart& p : parts)
        p.vertices = int(corners[p.material].size());
    return parts;
}

// Compares without regard to case. Equal lengths are checked first, so the loop stays inside both
// strings.
bool SameName(const char* a, const std::string& b)
{
    if (std::strlen(a) != b.size())
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char may
    // hold.
    for (size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Translates the codes of Address(); 4 and whatever is not 1 to 3 become border.
uint32_t Mode(int code)
{
    return code == 1 ? PGFX_TADDRESS_CLAMP : code == 2 ? PGFX_TADDRESS_WRAP : code == 3 ? PGFX_TADDRESS_MIRROR
                                                                                       : PGFX_TADDRESS_BORDER;
}

// Compares exactly, so the loader has to pass the source's floats through unchanged.
void ExpectColour(const PGfxColorValue& got, const std::array<float, 4>& want, const std::string& what)
{
    EXPECT_EQ(got.r, want[0]) << what;
    EXPECT_EQ(got.g, want[1]) << what;
    EXPECT_EQ(got.b, want[2]) << what;
    EXPECT_EQ(got.a, want[3]) << what;
}

struct DataMeshes : ::testing::TestWithParam<const char*> {
    LooseFiles files;
    NullSpace ns;
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the body can rely on an
        // open space.
        ASSERT_TRUE(ns.Open());
        std::snprintf(ns.space->meshPath, sizeof ns.space->meshPath, "%s", "meshes\\");
        // No level may be skipped here, or the level counts would not match the source.
        ns.space->meshDetailSkip = 0;
    }
};

} // namespace

TEST_P(DataMeshes, LoadAsTheirSourcesSay)
{
    const std::string name = GetParam();
    std::string path = name;
    // The engine's mesh names use backslashes, while the source path needs slashes, also for
    // ReadSource to find the folder.
    std::replace(path.begin(), path.end(), '\\', '/');
    Source src;
    ASSERT_TRUE(ReadSource(testpaths::SourceDir() + "/data/meshes/" + path, src)) << name;

    DSpace* s = ns.space.get();
    const std::string texturePath = s->texturePath;
    DMesh* m = s->GetMesh(name.c_str());
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(texturePath, s->texturePath) << "the texture search path comes back";
    // The first load holds one reference. Asking again must return the same object with a second
    // one, which is given back at once; the last is kept until the end.
    EXPECT_EQ(m->refCount, 1);
    EXPECT_EQ(s->GetMesh(name.c_str()), m);
    EXPECT_EQ(m->refCount, 2);
    m->Release();

    // Groups, levels and parts.
    ASSERT_EQ(m->groups.count, int(src.groups.size()));
    // Running totals over all groups and levels, as parts lie back to back in the mesh's buffers:
    // after a part of 24 vertices and 12 triangles, the next starts at vertex 24 and index 36.
    int vertices = 0, indices = 0;
    // The mesh's linked lists are walked in step with the source's vectors. Each count is asserted
    // before its walk, so no pointer runs past the end of its list.
    const DMeshGroup* g = m->groups.first;
    std::set<const DTexture*> textures;
    for (const SrcGroup& sg : src.groups) {
        SCOPED_TRACE("group " + std::to_string(sg.id));
        EXPECT_EQ(g->id, sg.id);
        ASSERT_EQ(g->levels.count, int(sg.levels.size()));
        const DMeshLod* l = g->levels.first;
        for (const SrcLevel& sl : sg.levels) {
            SCOPED_TRACE("level at " + std::to_string(sl.distance));
            EXPECT_EQ(l->switchDistance, sl.distance);
            const std::vector<SrcPart> want = PartsOf(src, sl);
            ASSERT_EQ(l->parts.count, int(want.size()));
            const DMeshPart* p = l->parts.first;
            for (const SrcPart& sp : want) {
                // Throws if the OBJ uses a material that the side-file lacks.
                const SrcMaterial& mat = src.materials.at(sp.material);
                const std::string what = sp.material;
                EXPECT_EQ(p->primitiveType, PGFX_PT_TRIANGLELIST) << what;
                EXPECT_EQ(p->primitiveCount, sp.triangles) << what;
                EXPECT_EQ(p->vertexCount, sp.vertices) << what;
                EXPECT_EQ(p->firstVertex, vertices) << what;
                EXPECT_EQ(p->firstIndex, indices) << what;
                // Advances by the mesh's own counts, so one wrong count does not make the start of
                // each later part fail as well.
                vertices += p->vertexCount;
                indices += 3 * p->primitiveCount;
                ExpectColour(p->material.Diffuse, mat.diffuse, what + " diffuse");
                ExpectColour(p->material.Ambient, mat.ambient, what + " ambient");
                ExpectColour(p->material.Specular, mat.specular, what + " specular");
                ExpectColour(p->material.Emissive, mat.emissive, what + " emissive");
                EXPECT_EQ(p->material.Power, 20.0f) << what;
                EXPECT_EQ(p->reflectionLevel, mat.reflection) << what;
                // The limit is inclusive: a level of 0.05 reflects, 0.04 does not.
                EXPECT_EQ(p->reflective, mat.reflection >= 0.05f) << what;
                // An untextured part must have blend kind 0, whatever its source gives.
                if (mat.texture.empty()) {
                    EXPECT_EQ(p->texture, nullptr) << what;
                    EXPECT_EQ(p->blendKind, 0) << what;
                } else {
                    ASSERT_NE(p->texture, nullptr) << what;
                    EXPECT_TRUE(SameName(p->texture->name, mat.texture)) << p->texture->name << " for " << what;
                    EXPECT_EQ(p->addressU, Mode(mat.address[0])) << what;
                    EXPECT_EQ(p->addressV, Mode(mat.address[1])) << what;
                    EXPECT_EQ(p->blendKind, mat.blend) << what;
                    // Parts that share a texture add it once, since the set compares pointers.
                    textures.insert(p->texture);
                }
                p = p->next;
            }
            l = l->next;
        }
        // Point sets.
        ASSERT_EQ(g->helpers.count, int(sg.points.size()));
        const DMeshHelper* h = g->helpers.first;
        for (const SrcPoints& sp : sg.points) {
            // The mesh stores the name split in two, a kind that starts with a letter and an id;
            // joined they must give the source's name.
            EXPECT_EQ(std::string(h->kind) + h->id, sp.name);
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(h->kind[0])));
            EXPECT_EQ(h->pointCount, sp.count) << sp.name;
            for (int i = 0; i < 15; ++i)
                EXPECT_EQ(h->params[i], sp.params[size_t(i)]) << sp.name;
            h = h->next;
        }
        g = g->next;
    }
    EXPECT_EQ(m->vertexCount, vertices);
    EXPECT_EQ(m->indexCount, indices);
    for (const DTexture* t : textures)
        EXPECT_GE(t->refCount, 1);

    // Frames and ranges: each frame sits at its offset plus its parents'.
    auto placeOf = [&](const SrcFrame& frame) {
        // Follows parent ids upwards: an offset of (1, 0, 0) under a parent at (0, 2, 0) gives (1,
        // 2, 0). Adding is enough because the source's frames only translate. An id of 0 or an
        // unknown parent ends the walk.
        std::array<float, 3> at = frame.offset;
        for (uint32_t up = frame.parent; up;) {
            auto it = std::find_if(src.frames.begin(), src.frames.end(), [&](const SrcFrame& o) { return o.id == up; });
            if (it == src.frames.end())
                break;
            for (size_t c = 0; c < 3; ++c)
                at[c] += it->offset[c];
            up = it->parent;
        }
        return at;
    };
    ASSERT_EQ(m->frames.count, int(src.frames.size()));
    for (const SrcFrame& sf : src.frames) {
        // Looked up by id, so the order of frames in the mesh does not matter here.
        const DMeshFrame* f = m->FindFrame(sf.id);
        ASSERT_NE(f, nullptr) << sf.id;
        EXPECT_EQ(f->group ? int(f->group->id) : 0, sf.group);
        EXPECT_EQ(f->parent ? f->parent->id : 0u, sf.parent);
        const std::array<float, 3> at = placeOf(sf);
        PMatrix placed;
        PMatrixTranslation(&placed, at[0], at[1], at[2]);
        // Reads the matrix as 16 floats from its first element; the tolerance allows for rounding
        // in the summed offsets.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&f->absoluteRestMatrix._11)[i], (&placed._11)[i], 1e-4f) << sf.id << " element " << i;
        // A constant track places the frame but must not mark it as animated.
        EXPECT_FALSE(f->animated);
    }
    ASSERT_EQ(m->rangeCount, int(src.ranges.size()));
    for (size_t r = 0; r < src.ranges.size(); ++r) {
        EXPECT_STREQ(m->ranges[r].name, std::get<0>(src.ranges[r]).c_str());
        EXPECT_EQ(m->ranges[r].start, std::get<1>(src.ranges[r]));
        // A range from 10 to 25 in the source has start 10 and length 15 in the mesh.
        EXPECT_EQ(m->ranges[r].length, std::get<2>(src.ranges[r]) - std::get<1>(src.ranges[r]));
    }

    // Bounds: the OBJ positions of the most detailed levels that frames show.
    PVector3 lo = {FLT_MAX, FLT_MAX, FLT_MAX}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Goes by frames, so a group shown by two frames counts at both places and a group without a
    // frame not at all. The reversed start values let the first point set both corners.
    for (const SrcFrame& sf : src.frames)
        for (const SrcGroup& sg : src.groups)
            if (sg.id == sf.group)
                for (const Tri& t : src.tris)
                    if (std::count(sg.levels.back().objects.begin(), sg.levels.back().objects.end(), t.object))
                        for (int v : t.v) {
                            const std::array<float, 3> at = placeOf(sf);
                            const auto& q = src.positions[size_t(v)];
                            const std::array<float, 3> p = {q[0] + at[0], q[1] + at[1], q[2] + at[2]};
                            lo = {std::min(lo.x, p[0]), std::min(lo.y, p[1]), std::min(lo.z, p[2])};
                            hi = {std::max(hi.x, p[0]), std::max(hi.y, p[1]), std::max(hi.z, p[2])};
                        }
    EXPECT_EQ(m->boxMin.x, lo.x);
    EXPECT_EQ(m->boxMin.y, lo.y);
    EXPECT_EQ(m->boxMin.z, lo.z);
    EXPECT_EQ(m->boxMax.x, hi.x);
    EXPECT_EQ(m->boxMax.y, hi.y);
    EXPECT_EQ(m->boxMax.z, hi.z);
    EXPECT_EQ(m->headerWord, 0u);

    // Gives back the last reference, after which the cache must be empty.
    m->Release();
    EXPECT_EQ(s->meshes.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Demo, DataMeshes,
                         ::testing::Values("ships\\corvette", "ships\\cruiser", "ships\\frigate", "stations\\outpost",
                                           "props\\colony_dome", "earth\\devices\\dev_place",
                                           "earth\\devices\\turret"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             // Test names may not contain backslashes, so "ships\corvette" runs as
                             // ships_corvette.
                             std::replace(n.begin(), n.end(), '\\', '_');
                             return n;
                         });

TEST(DataMeshCache, LowerMeshQualityKeepsTheCruisersFarLevel)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    std::snprintf(ns.space->meshPath, sizeof ns.space->meshPath, "%s", "meshes\\");
    // Drops one level, so the cruiser keeps a single one, with switch distance 2500. The name
    // below differs in case from the one used above and must still be found.
    ns.space->meshDetailSkip = 1;
    DMesh* m = ns.space->GetMesh("SHIPS\\Cruiser");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->groups.first->levels.count, 1);
    EXPECT_EQ(m->groups.first->levels.first->switchDistance, 2500.0f);
    m->Release();
}

TEST(DataMeshCache, MissingMeshLeavesNothingBehind)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    std::snprintf(ns.space->meshPath, sizeof ns.space->meshPath, "%s", "meshes\\");
    // Copied before the failed loads, to show that they leave the search path as it was.
    const std::string texturePath = ns.space->texturePath;
    EXPECT_EQ(ns.space->GetMesh("ships\\no_such_ship"), nullptr);
    EXPECT_EQ(ns.space->GetMesh(""), nullptr);
    EXPECT_EQ(ns.space->meshes.count, 0);
    EXPECT_EQ(ns.space->texturePath, texturePath);
    // A mesh named with "@" is an empty one for the builders.
    DMesh* empty = ns.space->GetMesh("@Null");
    // Unlike a failed load this gives a real object, which has to be released.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->vertexCount, 0);
    EXPECT_EQ(empty->groups.count, 0);
    empty->Release();
}
