/*
 * Turns the bytes of a mesh file into vertices, indices, groups, frames and ranges, and stops at
 * the first record that breaks a rule. Load reads the file from disk and hands it to Parse, which
 * walks it once from front to back with a single ByteReader. Later records are checked against
 * what is already stored, so parts need the vertices and indices first, and frames need the groups
 * first. After a failure the members keep what was read so far, so they count only when the result
 * is true.
 */
#include "tools/MshReader.h"

#include "tools/ByteWriter.h"
#include "tools/MshWriter.h"

#include <algorithm>

namespace {

bool CheckPart(const MshPart& p, size_t vertexCount, const std::vector<uint16_t>& indices, std::string& error)
{
    // This has to come first, because the choice of indices per primitive below treats every kind
    // other than 1 and 2 as single points.
    if (p.kind > 2) {
        error = "part with primitive kind " + std::to_string(p.kind);
        return false;
    }
    if (static_cast<size_t>(p.firstVertex) + p.vertexCount > vertexCount) {
        error = "part vertex range outside the vertices";
        return false;
    }
    size_t per = p.kind == 2 ? 3 : p.kind == 1 ? 2 : 1;
    // One past the part's last index: kind 2 with firstIndex 6 and 2 primitives gives 6 + 3 * 2 =
    // 12, so entries 6 to 11 are used and at least 12 must exist.
    size_t end = static_cast<size_t>(p.firstIndex) + per * p.primitives;
    if (end > indices.size()) {
        error = "part index range outside the indices";
        return false;
    }
    // Indices are absolute, not relative to the part: with firstVertex 10 and vertexCount 4 only
    // 10 to 13 pass.
    for (size_t i = p.firstIndex; i < end; ++i) {
        if (indices[i] < p.firstVertex || indices[i] >= p.firstVertex + p.vertexCount) {
            error = "part index " + std::to_string(indices[i]) + " outside its vertex range";
            return false;
        }
    }
    return true;
}

} // namespace

bool MshReader::Load(const std::string& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    if (!Parse(bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool MshReader::Parse(const std::vector<uint8_t>& file, std::string& error)
{
    *this = MshReader();
    ByteReader in(file);
    auto truncated = [&]() {
        error = "file ends early at byte " + std::to_string(in.Pos());
        return false;
    };
    // The size test also guards the comparison, which reads the magic from the front of the file,
    // and it covers the header reads below: 12 + 4 + 4 * 2 + 1 = 25 bytes.
    if (file.size() < kMshHeaderSize || !std::equal(kMshMagic, kMshMagic + kMshMagicSize, file.begin())) {
        error = "not a mesh file (wrong magic or too short)";
        return false;
    }
    in.Skip(kMshMagicSize);
    header = in.U32();
    size_t v = in.U16(), i = in.U16(), g = in.U16(), f = in.U16(), a = in.U8();
    if (a > kMshMaxRanges) {
        error = "more than 20 animation ranges";
        return false;
    }
    // Checked before the resizes, so a false count cannot reserve memory the file does not back. 3
    // vertices and 3 indices need 3 * 40 + 3 * 2 = 126 bytes.
    if (v * kMshVertexSize + i * 2 > in.Left())
        return truncated();
    vertices.resize(v);
    for (auto& vert : vertices)
        for (float& x : vert)
            x = in.F32();
    indices.resize(i);
    for (uint16_t& x : indices)
        x = static_cast<uint16_t>(in.U16());

    for (size_t gi = 0; gi < g; ++gi) {
        MshGroup group;
        group.id = static_cast<uint16_t>(in.U16());
        size_t levels = in.U16(), sets = in.U16();
        // Tested before the id, so that a short read is reported as truncation and not as a bad
        // group id.
        if (in.Failed())
            return truncated();
        // The group is stored only at the end of its loop pass, so this search sees earlier groups
        // and never the one being read.
        if (group.id == 0 || FindGroup(group.id)) {
            error = "group id " + std::to_string(group.id) + " is 0 or used twice";
            return false;
        }
        for (size_t li = 0; li < levels; ++li) {
            MshLevel level;
            level.distance = in.F32();
            size_t parts = in.U16();
            if (in.Failed() || parts * kMshPartSize > in.Left())
                return truncated();
            for (size_t pi = 0; pi < parts; ++pi) {
                MshPart p;
                for (float& x : p.material)
                    x = in.F32();
                p.reflection = in.F32();
                p.texture = in.FixedString(260);
                // Braced initialisers are evaluated left to right, so the two bytes are taken in
                // file order.
                p.address = {static_cast<uint8_t>(in.U8()), static_cast<uint8_t>(in.U8())};
                p.texture2 = in.FixedString(260);
                p.address2 = {static_cast<uint8_t>(in.U8()), static_cast<uint8_t>(in.U8())};
                p.blend = static_cast<uint8_t>(in.U8());
                p.kind = static_cast<uint8_t>(in.U8());
                p.firstVertex = static_cast<uint16_t>(in.U16());
                p.vertexCount = static_cast<uint16_t>(in.U16());
                p.firstIndex = static_cast<uint16_t>(in.U16());
                p.primitives = static_cast<uint16_t>(in.U16());
                if (!CheckPart(p, vertices.size(), indices, error))
                    return false;
                level.parts.push_back(p);
            }
            group.levels.push_back(std::move(level));
        }
        for (size_t si = 0; si < sets; ++si) {
            MeshPointSet set;
            set.name = in.FixedString(101);
            for (float& x : set.params)
                x = in.F32();
            size_t n = in.U32();
            // Dividing the bytes left, instead of multiplying n, avoids overflow for a huge count.
            // A point takes 12 bytes, so 30 bytes left allow 2 points.
            if (in.Failed() || n > in.Left() / 12)
                return truncated();
            set.points.resize(n);
            for (auto& p : set.points)
                for (float& x : p)
                    x = in.F32();
            group.pointSets.push_back(std::move(set));
        }
        groups.push_back(std::move(group));
    }

    for (size_t fi = 0; fi < f; ++fi) {
        MeshFrame frame;
        frame.id = in.U32();
        frame.parent = in.U32();
        frame.name = in.FixedString(51);
        frame.group = static_cast<int>(in.U16());
        for (float& x : frame.pivot)
            x = in.F32();
        for (float& x : frame.angles)
            x = in.F32();
        // These 80 bytes hold the target and halo data that MshWriter puts there; they are passed
        // over and do not reach the frame.
        in.Skip(80);
        size_t tracks = in.U8();
        if (in.Failed())
            return truncated();
        // Parent 0 means no parent. Any other parent must already be in frames, so parents stand
        // before their children in the file.
        bool parentKnown = frame.parent == 0;
        for (const MeshFrame& earlier : frames)
            parentKnown = parentKnown || earlier.id == frame.parent;
        if (!parentKnown) {
            error = "frame " + std::to_string(frame.id) + " names an unknown parent " + std::to_string(frame.parent);
            return false;
        }
        if (frame.group != 0 && !FindGroup(frame.group)) {
            error = "frame " + std::to_string(frame.id) + " names an unknown group " + std::to_string(frame.group);
            return false;
        }
        for (size_t ti = 0; ti < tracks; ++ti) {
            MeshTrack t;
            t.channel = static_cast<int>(in.U8());
            t.constant = in.F32();
            size_t keys = in.U16();
            t.pre = static_cast<int>(in.U8());
            t.post = static_cast<int>(in.U8());
            if (in.Failed() || keys * kMshKeySize > in.Left())
                return truncated();
            if (t.channel > 12) {
                error = "track channel " + std::to_string(t.channel);
                return false;
            }
            for (size_t ki = 0; ki < keys; ++ki) {
                MeshKey k;
                k.value = in.F32();
                k.time = in.F32();
                k.shape = static_cast<int>(in.U8());
                for (float& x : k.params)
                    x = in.F32();
                t.keys.push_back(k);
            }
            frame.tracks.push_back(std::move(t));
        }
        frames.push_back(std::move(frame));
    }
    // No test is needed inside the loop: it runs at most 20 times, and the check after it catches
    // a short read.
    for (size_t ri = 0; ri < a; ++ri) {
        MeshRange r;
        r.name = in.FixedString(21);
        r.start = in.F32();
        r.end = in.F32();
        ranges.push_back(r);
    }
    if (in.Failed())
        return truncated();
    if (in.Left() != 0) {
        error = std::to_string(in.Left()) + " bytes after the last record";
        return false;
    }
    return true;
}

// Searches in file order and returns null when the id is absent. The pointer leads into groups, so
// it is valid only until groups changes or Parse runs again.
const MshGroup* MshReader::FindGroup(int id) const
{
    for (const MshGroup& g : groups)
        if (g.id == id)
            return &g;
    return nullptr;
}

// Lists the sets by group, then in file order within the group. The pointers lead into groups and
// share its lifetime.
std::vector<const MeshPointSet*> MshReader::PointSets() const
{
    std::vector<const MeshPointSet*> out;
    for (const MshGroup& g : groups)
        for (const MeshPointSet& s : g.pointSets)
            out.push_back(&s);
    return out;
}
