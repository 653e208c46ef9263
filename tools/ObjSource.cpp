/*
 * Reads OBJ text into lists of positions, normals and uvs, plus elements that are single
 * triangles, line segments or points. Parse goes through the statements in order and keeps a
 * current object and material, which are stamped on each element as indices into the name lists.
 * Longer faces and polylines are split up here, so users of the elements meet only these three
 * simple shapes.
 */
#include "tools/ObjSource.h"

#include "tools/SourceTokens.h"

#include <algorithm>

namespace {

// Returns the position of the name, adding it at the end if it is new. Names that come back keep
// their index: a, b, a gives 0, 1, 0.
int IndexOf(std::vector<std::string>& list, const std::string& name)
{
    auto it = std::find(list.begin(), list.end(), name);
    if (it != list.end())
        return static_cast<int>(it - list.begin());
    list.push_back(name);
    return static_cast<int>(list.size() - 1);
}

// An OBJ index (1-based, or negative from the end) -> 0-based, or -2 when out of range.
int Resolve(const std::string& word, size_t count)
{
    long v = 0;
    if (!SourceTokens::ToInt(word, v))
        return -2;
    // With 8 entries, "8" and "-1" both give 7, while "9", "-9" and "0" give -2.
    if (v > 0 && static_cast<size_t>(v) <= count)
        return static_cast<int>(v - 1);
    if (v < 0 && static_cast<size_t>(-v) <= count)
        return static_cast<int>(count + v);
    return -2;
}

} // namespace

int ObjSource::FindObject(const std::string& name) const
{
    auto it = std::find(objects.begin(), objects.end(), name);
    return it == objects.end() ? -1 : static_cast<int>(it - objects.begin());
}

bool ObjSource::Load(const std::string& path, std::string& error)
{
    return SourceTokens::LoadFile(path, [this](const std::string& text, std::string& e) { return Parse(text, e); }, error);
}

// Discards earlier content first. On failure the error starts with the line number, and the lists
// keep what was read before it.
bool ObjSource::Parse(const std::string& text, std::string& error)
{
    *this = ObjSource();
    // Both stay -1 until a statement sets them. The name "default" is added only when an element
    // needs it, so it does not turn up in files that name everything.
    int object = -1, material = -1;
    for (const SourceTokens::Line& line : SourceTokens::Split(text, false)) {
        const std::vector<std::string>& w = line.words;
        auto fail = [&](const std::string& what) {
            error = std::to_string(line.number) + ": " + what;
            return false;
        };
        const std::string& key = w[0];
        if (key == "v" || key == "vn" || key == "vt") {
            size_t need = key == "vt" ? 2 : 3;
            // Numbers beyond the needed ones are ignored, such as a third texture coordinate.
            if (w.size() < need + 1)
                return fail("\"" + key + "\" needs " + std::to_string(need) + " numbers");
            float f[3] = {0, 0, 0};
            for (size_t k = 0; k < need; ++k)
                if (!SourceTokens::ToFloat(w[k + 1], f[k]))
                    return fail("bad number \"" + w[k + 1] + "\"");
            if (key == "v")
                positions.push_back({f[0], f[1], f[2]});
            else if (key == "vn")
                normals.push_back({f[0], f[1], f[2]});
            else
                uvs.push_back({f[0], f[1]});
            if (positions.size() > 1000000 || normals.size() > 1000000 || uvs.size() > 1000000)
                return fail("too many vertices");
        } else if (key == "o" || key == "g") {
            // Both statements set the same current object, so the later one counts, and only the
            // first name after "g" is used. The name is listed even if no element follows.
            object = IndexOf(objects, w.size() > 1 ? w[1] : "default");
        } else if (key == "usemtl") {
            if (w.size() < 2)
                return fail("\"usemtl\" needs a name");
            material = IndexOf(materials, w[1]);
        } else if (key == "f" || key == "l" || key == "p") {
            Kind kind = key == "f" ? Triangles : key == "l" ? Lines : Points;
            size_t minCorners = key == "f" ? 3 : key == "l" ? 2 : 1;
            if (w.size() < minCorners + 1)
                return fail("\"" + key + "\" needs at least " + std::to_string(minCorners) + " corners");
            std::vector<Corner> corners;
            for (size_t k = 1; k < w.size(); ++k) {
                Corner c;
                std::string parts[3];
                int part = 0;
                // Splits the corner at its slashes: "3//7" gives "3", an empty part and "7". An
                // empty uv or normal part leaves that index at its default.
                for (char ch : w[k]) {
                    if (ch == '/') {
                        if (++part > 2)
                            return fail("bad corner \"" + w[k] + "\"");
                    } else {
                        parts[part] += ch;
                    }
                }
                // Resolved against the entries read so far, so a corner can refer only to earlier
                // lines, and negative indices count back from this point.
                c.v = Resolve(parts[0], positions.size());
                if (c.v < 0)
                    return fail("vertex index \"" + parts[0] + "\" out of range");
                if (!parts[1].empty() && (c.vt = Resolve(parts[1], uvs.size())) < 0)
                    return fail("texture coordinate index \"" + parts[1] + "\" out of range");
                if (!parts[2].empty() && (c.vn = Resolve(parts[2], normals.size())) < 0)
                    return fail("normal index \"" + parts[2] + "\" out of range");
                corners.push_back(c);
            }
            if (object < 0)
                object = IndexOf(objects, "default");
            if (material < 0)
                material = IndexOf(materials, "default");
            Element e;
            e.kind = kind;
            e.object = object;
            e.material = material;
            if (kind == Triangles) {
                // Cuts the polygon into a fan around its first corner: a, b, c, d becomes (a, b,
                // c) and (a, c, d). This suits convex faces, and n corners give n - 2 triangles.
                for (size_t k = 1; k + 1 < corners.size(); ++k) {
                    e.corners = {corners[0], corners[k], corners[k + 1]};
                    elements.push_back(e);
                }
            } else if (kind == Lines) {
                // Neighbouring segments share a corner, so n corners give n - 1 segments.
                for (size_t k = 0; k + 1 < corners.size(); ++k) {
                    e.corners = {corners[k], corners[k + 1], Corner{}};
                    elements.push_back(e);
                }
            } else {
                for (const Corner& c : corners) {
                    e.corners = {c, Corner{}, Corner{}};
                    elements.push_back(e);
                }
            }
            if (elements.size() > 1000000)
                return fail("too many elements");
        }
        // Other statements (mtllib, s, vp, ...) do not concern the game's meshes.
    }
    return true;
}
