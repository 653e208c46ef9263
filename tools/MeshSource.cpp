/*
 * Parses the text side-file of a mesh into plain structs with a small recursive-descent parser.
 * Load hands the file's text to Parse, which splits it into lines of words and dispatches on the
 * first word of each; block statements go to a helper that consumes lines up to and including its
 * own "end". All helpers share one Parser, whose position only moves forward, so a nested block
 * returns with its parent at the next unread line. The first error stops everything: it is stored
 * with its line number and false is passed up through each level. Load then settles the OBJ path,
 * which Parse leaves as written.
 */
#include "tools/MeshSource.h"

#include "tools/SourceTokens.h"

#include <filesystem>

namespace {

using Line = SourceTokens::Line;

// Walks the lines of a side-file; every parse step reports "line: message" on failure.
class Parser {
public:
    // Keeps references only, so the lines and the error string must outlive the parser.
    Parser(const std::vector<Line>& lines, std::string& error) : lines_(lines), error_(error) {}

    bool Done() const { return at_ >= lines_.size(); }
    // Does no bounds check, so callers test Done() first. The returned reference stays valid while
    // nested blocks read on, because the line vector is not changed during parsing.
    const Line& Next() { return lines_[at_++]; }
    int LastLine() const { return at_ > 0 ? lines_[at_ - 1].number : 0; }

    // The result is always false, so a caller can report and leave in one return statement.
    bool Fail(const Line& line, const std::string& what)
    {
        error_ = std::to_string(line.number) + ": " + what;
        return false;
    }

    // Reads count floats from words [first, first + count).
    bool Floats(const Line& line, size_t first, float* out, size_t count)
    {
        // Words beyond count are ignored here; callers that care about surplus words check the
        // size themselves. The message uses words[0], so a line must have at least one word.
        if (line.words.size() < first + count)
            return Fail(line, "\"" + line.words[0] + "\" needs " + std::to_string(count) + " numbers");
        // Numbers are stored as they are read, so a bad one leaves the earlier elements of out
        // already changed.
        for (size_t k = 0; k < count; ++k)
            if (!SourceTokens::ToFloat(line.words[first + k], out[k]))
                return Fail(line, "bad number \"" + line.words[first + k] + "\"");
        return true;
    }

    // Both limits are inclusive. The size test must come first, since it guards the access to
    // words[at].
    bool Int(const Line& line, size_t at, long lo, long hi, long& out)
    {
        if (line.words.size() <= at)
            return Fail(line, "\"" + line.words[0] + "\" needs a number");
        if (!SourceTokens::ToInt(line.words[at], out) || out < lo || out > hi)
            return Fail(line, "\"" + line.words[at] + "\" is not a whole number in " + std::to_string(lo) + ".." +
                                  std::to_string(hi));
        return true;
    }

    // The modes are optional. With no word at position at, out keeps its defaults; one word sets
    // both axes, so "clamp" gives {1, 1}; two words set u and v separately. Plain numbers from 0
    // to 255 are accepted as well as the four names.
    bool Address(const Line& line, size_t at, std::array<uint8_t, 2>& out)
    {
        for (size_t k = 0; k < 2 && at + k < line.words.size(); ++k) {
            const std::string& w = line.words[at + k];
            long v = 0;
            if (w == "clamp")
                v = 1;
            else if (w == "wrap")
                v = 2;
            else if (w == "mirror")
                v = 3;
            else if (w == "border")
                v = 4;
            else if (!SourceTokens::ToInt(w, v) || v < 0 || v > 255)
                return Fail(line, "bad address mode \"" + w + "\"");
            out[k] = static_cast<uint8_t>(v);
            // Runs only when a single mode was given; with two, the next round fills out[1].
            if (k == 0 && at + 1 >= line.words.size())
                out[1] = out[0];
        }
        return true;
    }

private:
    const std::vector<Line>& lines_;
    std::string& error_;
    size_t at_ = 0;
};

// The caller has already consumed the head line, so the loop starts with the block's first
// statement.
bool ParseMaterial(Parser& p, const Line& head, MeshMaterial& m)
{
    if (head.words.size() < 2)
        return p.Fail(head, "\"material\" needs a name");
    m.name = head.words[1];
    while (!p.Done()) {
        const Line& line = p.Next();
        const std::string& k = line.words[0];
        if (k == "end") {
            // Resolved at the end of the block so that "diffuse" may come before or after other
            // lines and ambient still takes its final value.
            if (!m.ambientGiven)
                m.ambient = m.diffuse;
            return true;
        }
        if (k == "diffuse" || k == "ambient" || k == "specular" || k == "emissive") {
            std::array<float, 4>& c = k == "diffuse" ? m.diffuse : k == "ambient" ? m.ambient : k == "specular" ? m.specular : m.emissive;
            // Set before reading because the three-number form leaves alpha untouched: "specular 1
            // 1 1" gets alpha 1, although the default specular alpha is 0. Five words are the
            // keyword and four numbers.
            c[3] = 1;
            if (!p.Floats(line, 1, c.data(), line.words.size() >= 5 ? 4 : 3))
                return false;
            m.ambientGiven = m.ambientGiven || k == "ambient";
        } else if (k == "power") {
            if (!p.Floats(line, 1, &m.power, 1))
                return false;
        } else if (k == "reflection") {
            if (!p.Floats(line, 1, &m.reflection, 1))
                return false;
        } else if (k == "texture" || k == "texture2") {
            if (line.words.size() < 2)
                return p.Fail(line, "\"" + k + "\" needs a name");
            (k == "texture" ? m.texture : m.texture2) = line.words[1];
            if (!p.Address(line, 2, k == "texture" ? m.address : m.address2))
                return false;
        } else if (k == "blend") {
            long v = 0;
            if (!p.Int(line, 1, 0, 255, v))
                return false;
            m.blend = static_cast<uint8_t>(v);
        } else if (k == "smooth") {
            m.smooth = true;
        } else {
            return p.Fail(line, "unknown material keyword \"" + k + "\"");
        }
    }
    // Reports the opening line, as the lines ran out before an "end" was found.
    return p.Fail(head, "material \"" + m.name + "\" has no \"end\"");
}

bool ParsePoints(Parser& p, const Line& head, MeshPointSet& set)
{
    if (head.words.size() < 2)
        return p.Fail(head, "\"points\" needs a name");
    set.name = head.words[1];
    // Coordinates are collected flat and cut into threes at "end", so a point may run over a line
    // break: "1 2" followed by "3 4 5 6" makes two points.
    std::vector<float> coords;
    while (!p.Done()) {
        const Line& line = p.Next();
        if (line.words[0] == "end") {
            if (coords.size() % 3)
                return p.Fail(line, "point set \"" + set.name + "\" has coordinates that are not whole points");
            for (size_t i = 0; i < coords.size(); i += 3)
                set.points.push_back({coords[i], coords[i + 1], coords[i + 2]});
            return true;
        }
        if (line.words[0] == "params") {
            // Sixteen words are the keyword and 15 values. The test must precede Floats, which
            // would otherwise write past the end of params. Values not given keep their 0.
            if (line.words.size() > 16)
                return p.Fail(line, "a point set has at most 15 parameters");
            if (!p.Floats(line, 1, set.params.data(), line.words.size() - 1))
                return false;
            continue;
        }
        // Any line other than "end" and "params" is taken as coordinates, so a misspelt keyword is
        // reported as a bad coordinate.
        for (const std::string& w : line.words) {
            float f;
            if (!SourceTokens::ToFloat(w, f))
                return p.Fail(line, "bad coordinate \"" + w + "\"");
            coords.push_back(f);
        }
    }
    return p.Fail(head, "point set \"" + set.name + "\" has no \"end\"");
}

bool ParseGroup(Parser& p, const Line& head, MeshGroup& g)
{
    long id = 0;
    // Id 0 is refused here, while a frame may name group 0, which is also its default.
    if (!p.Int(head, 1, 1, 65535, id))
        return false;
    g.id = static_cast<int>(id);
    while (!p.Done()) {
        const Line& line = p.Next();
        const std::string& k = line.words[0];
        if (k == "end")
            return true;
        if (k == "level") {
            MeshLevel level;
            if (!p.Floats(line, 1, &level.distance, 1))
                return false;
            // Word 1 is the distance and the rest are object names: "level 0 hull turret" stores
            // distance 0 and two objects.
            if (line.words.size() < 3)
                return p.Fail(line, "\"level\" needs at least one object");
            level.objects.assign(line.words.begin() + 2, line.words.end());
            g.levels.push_back(level);
        } else if (k == "points") {
            MeshPointSet set;
            // ParsePoints swallows the "end" of the point set, so the next "end" seen by this loop
            // closes the group.
            if (!ParsePoints(p, line, set))
                return false;
            g.pointSets.push_back(set);
        } else {
            return p.Fail(line, "unknown group keyword \"" + k + "\"");
        }
    }
    return p.Fail(head, "group " + std::to_string(g.id) + " has no \"end\"");
}

bool ParseTrack(Parser& p, const Line& head, MeshTrack& t)
{
    long v = 0;
    if (!p.Int(head, 1, 0, 12, v))
        return false;
    t.channel = static_cast<int>(v);
    // Options on the head line come in keyword and value pairs after the channel. In "track 0
    // const 5 pre 1", i is 2 for "const" and 4 for "pre"; a keyword left without a value is an
    // error.
    for (size_t i = 2; i < head.words.size(); i += 2) {
        const std::string& k = head.words[i];
        if (i + 1 >= head.words.size())
            return p.Fail(head, "\"" + k + "\" needs a value");
        if (k == "const") {
            if (!p.Floats(head, i + 1, &t.constant, 1))
                return false;
        } else if (k == "pre" || k == "post") {
            if (!p.Int(head, i + 1, 0, 5, v))
                return false;
            (k == "pre" ? t.pre : t.post) = static_cast<int>(v);
        } else {
            return p.Fail(head, "unknown track keyword \"" + k + "\"");
        }
    }
    while (!p.Done()) {
        const Line& line = p.Next();
        if (line.words[0] == "end")
            return true;
        if (line.words[0] != "key")
            return p.Fail(line, "unknown track keyword \"" + line.words[0] + "\"");
        MeshKey key;
        float vt[2];
        if (!p.Floats(line, 1, vt, 2))
            return false;
        // The file gives the value before the time. Keys are kept in file order; nothing here
        // sorts them by time.
        key.value = vt[0];
        key.time = vt[1];
        // The shape is optional and stays at the struct's default of 3 when the line ends after
        // the time.
        if (line.words.size() > 3) {
            if (!p.Int(line, 3, 0, 5, v))
                return false;
            key.shape = static_cast<int>(v);
        }
        // Eleven words are "key", value, time, shape and 7 parameters. This bound keeps the
        // following Floats call inside params; "key 1 0 0 0.5" has five words and fills only the
        // first parameter.
        if (line.words.size() > 11)
            return p.Fail(line, "a key has at most 7 shape parameters");
        if (line.words.size() > 4 && !p.Floats(line, 4, key.params.data(), line.words.size() - 4))
            return false;
        t.keys.push_back(key);
    }
    return p.Fail(head, "track has no \"end\"");
}

bool ParseFrame(Parser& p, const Line& head, MeshFrame& f)
{
    long v = 0;
    // A frame's own id starts at 1, whereas "parent" and "target" also accept 0, the value they
    // hold when not given.
    if (!p.Int(head, 1, 1, 0x7FFFFFFF, v))
        return false;
    f.id = static_cast<uint32_t>(v);
    // A frame without a name gets one from its id, such as "frame7".
    f.name = head.words.size() > 2 ? head.words[2] : "frame" + std::to_string(f.id);
    while (!p.Done()) {
        const Line& line = p.Next();
        const std::string& k = line.words[0];
        if (k == "end")
            return true;
        if (k == "group") {
            if (!p.Int(line, 1, 0, 65535, v))
                return false;
            f.group = static_cast<int>(v);
        } else if (k == "parent") {
            if (!p.Int(line, 1, 0, 0x7FFFFFFF, v))
                return false;
            f.parent = static_cast<uint32_t>(v);
        } else if (k == "pivot") {
            if (!p.Floats(line, 1, f.pivot.data(), 3))
                return false;
        } else if (k == "angles") {
            if (!p.Floats(line, 1, f.angles.data(), 3))
                return false;
        } else if (k == "target") {
            if (!p.Int(line, 1, 0, 0x7FFFFFFF, v))
                return false;
            f.target = static_cast<uint32_t>(v);
        } else if (k == "halo") {
            if (!p.Floats(line, 1, f.haloColour.data(), 3))
                return false;
            // A separate flag is needed because a given colour of 0 0 0 would look the same as no
            // halo.
            f.halo = true;
        } else if (k == "track") {
            MeshTrack t;
            if (!ParseTrack(p, line, t))
                return false;
            f.tracks.push_back(t);
        } else {
            return p.Fail(line, "unknown frame keyword \"" + k + "\"");
        }
    }
    return p.Fail(head, "frame " + std::to_string(f.id) + " has no \"end\"");
}

} // namespace

// Linear search with an exact match on the name. The pointer refers into materials, so adding to
// or replacing that vector can invalidate it.
const MeshMaterial* MeshSource::FindMaterial(const std::string& name) const
{
    for (const MeshMaterial& m : materials)
        if (m.name == name)
            return &m;
    return nullptr;
}

bool MeshSource::Load(const std::string& path, std::string& error)
{
    // Parse runs as the callback on the file's text and resets the whole object, so fields set
    // before Load do not survive.
    if (!SourceTokens::LoadFile(path, [this](const std::string& text, std::string& e) { return Parse(text, e); }, error))
        return false;
    std::filesystem::path side(path);
    // Without an "obj" line, "ships/a.src" leads to "ships/a.obj". A relative name is joined to
    // the side-file's folder, so "b.obj" becomes "ships/b.obj"; an absolute path is kept.
    if (objPath.empty())
        objPath = side.replace_extension(".obj").string();
    else if (std::filesystem::path(objPath).is_relative())
        objPath = (std::filesystem::path(path).parent_path() / objPath).string();
    return true;
}

// Starts from a default object, so repeated calls do not add up. After a failure the object still
// holds the statements read before the bad line.
bool MeshSource::Parse(const std::string& text, std::string& error)
{
    *this = MeshSource();
    // Must stay alive and unchanged while p is in use, since p and the line references below point
    // into it.
    std::vector<Line> lines = SourceTokens::Split(text);
    Parser p(lines, error);
    while (!p.Done()) {
        const Line& line = p.Next();
        const std::string& k = line.words[0];
        if (k == "obj") {
            if (line.words.size() < 2)
                return p.Fail(line, "\"obj\" needs a file name");
            objPath = line.words[1];
        } else if (k == "header") {
            long v = 0;
            if (!p.Int(line, 1, 0, 0x7FFFFFFF, v))
                return false;
            header = static_cast<uint32_t>(v);
        } else if (k == "winding") {
            if (line.words.size() < 2 || (line.words[1] != "cw" && line.words[1] != "ccw"))
                return p.Fail(line, "\"winding\" is cw or ccw");
            ccw = line.words[1] == "ccw";
        } else if (k == "flipv") {
            flipV = true;
        } else if (k == "material") {
            MeshMaterial m;
            if (!ParseMaterial(p, line, m))
                return false;
            // Checked before the material is added, so the search sees only earlier ones; the
            // error names the line of the second definition.
            if (FindMaterial(m.name))
                return p.Fail(line, "material \"" + m.name + "\" defined twice");
            materials.push_back(m);
        } else if (k == "group") {
            MeshGroup g;
            if (!ParseGroup(p, line, g))
                return false;
            groups.push_back(g);
        } else if (k == "frame") {
            MeshFrame f;
            if (!ParseFrame(p, line, f))
                return false;
            frames.push_back(f);
        } else if (k == "range") {
            MeshRange r;
            float se[2];
            // Checked ahead of Floats, so a missing name, start or end gives this message instead
            // of the general one about numbers.
            if (line.words.size() < 4)
                return p.Fail(line, "\"range\" needs a name, a start and an end");
            if (!p.Floats(line, 2, se, 2))
                return false;
            r.name = line.words[1];
            r.start = se[0];
            r.end = se[1];
            ranges.push_back(r);
        } else {
            // An "end" with no open block also arrives here and stops the parse.
            return p.Fail(line, "unknown keyword \"" + k + "\"");
        }
    }
    return true;
}
