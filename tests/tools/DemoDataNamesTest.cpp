// Every file the demo data names is there in the program folder the build makes: the meshes
// and textures of bodies, ships, cities and icons, the interface's pictures, the sounds and
// music tracks of sound.ini, the voices of every dialog line, briefing and radio message, the
// battle computer's reports the scripts ask for. And the keywords of a mission's scene read as
// names: a pose's last word names the surface the body wears, not a sentence about it. And
// every text key the game shows has its text in both languages of texts.ini.

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace demodatanames_test {

std::string Slashes(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool InBin(const std::string& relative) { return fs::exists(testpaths::BinDir() + "/" + Slashes(relative)); }

// The game's texture search path.
bool TextureExists(const std::string& name)
{
    for (const char* dir : {"textures/", "textures/meshes/", "textures/planets/"})
        if (InBin(dir + name + ".tex"))
            return true;
    return false;
}
bool MeshExists(const std::string& name) { return InBin("meshes/" + name + ".msh"); }

// A file name as the data writes one: letters, digits, underscores, folders; no blanks.
bool IsName(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '\\' || c == '-' || c == '.';
    });
}

struct Line {
    std::string file;
    int number;
    std::vector<std::string> words; // quoted strings without their quotes
    std::string text;               // the line without its comment
};

// The lines of every file below a source data folder, split into words.
std::vector<Line> Lines(const std::string& folder, const std::string& extensionFilter = "")
{
    std::vector<Line> lines;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(testpaths::SourceDir() + "/data/" + folder))
        if (e.is_regular_file() && (extensionFilter.empty() || e.path().extension() == extensionFilter))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        std::ifstream in(p, std::ios::binary);
        std::string raw;
        int number = 0;
        while (std::getline(in, raw)) {
            ++number;
            if (!raw.empty() && raw.back() == '\r')
                raw.pop_back();
            Line l{fs::relative(p, testpaths::SourceDir() + "/data").generic_string(), number, {}, {}};
            bool quoted = false;
            std::string word;
            for (size_t i = 0; i < raw.size(); ++i) {
                const char c = raw[i];
                if (!quoted && c == '/' && i + 1 < raw.size() && raw[i + 1] == '/')
                    break;
                l.text += c;
                if (c == '"') {
                    if (quoted) {
                        l.words.push_back(word);
                        word.clear();
                    }
                    quoted = !quoted;
                } else if (quoted) {
                    word += c;
                } else if (c == ' ' || c == '\t') {
                    if (!word.empty())
                        l.words.push_back(word);
                    word.clear();
                } else {
                    word += c;
                }
            }
            if (!word.empty())
                l.words.push_back(word);
            if (!l.words.empty())
                lines.push_back(std::move(l));
        }
    }
    return lines;
}

std::string Where(const Line& l) { return l.file + ":" + std::to_string(l.number); }

// texts.ini: key -> its first (English) text.
std::map<std::string, std::string> Texts()
{
    std::map<std::string, std::string> texts;
    for (const Line& l : Lines("universe/texts"))
        if (l.words.size() >= 3 && l.words[0] == "name")
            texts[l.words[1]] = l.words[2];
    return texts;
}

TEST(DemoDataNames, MeshesTexturesAndPicturesTheDataNamesAreBuilt)
{
    int checked = 0;
    for (const Line& l : Lines("universe")) {
        const std::string& key = l.words[0];
        const bool body = l.file.rfind("universe/systems/", 0) == 0;
        if (key == "Mesh" && l.words.size() >= 2) {
            // A body's Mesh is its surface: a mesh of that name, else a texture.
            const std::string& name = l.words[1];
            EXPECT_TRUE(body ? MeshExists(name) || TextureExists(name) : MeshExists(name)) << Where(l) << " " << name;
            ++checked;
        } else if (key == "SurfMesh" && l.words.size() >= 2) {
            EXPECT_TRUE(MeshExists(l.words[1])) << Where(l) << " " << l.words[1];
            ++checked;
        } else if ((key == "Ring" && l.words.size() >= 4) || (key == "GUIIcon" && l.words.size() >= 2)) {
            const std::string& name = l.words.back();
            EXPECT_TRUE(TextureExists(name)) << Where(l) << " " << name;
            ++checked;
        }
    }
    for (const Line& l : Lines("gui"))
        if (l.words[0] == "Picture" && l.words.size() >= 2) {
            EXPECT_TRUE(TextureExists(l.words[1])) << Where(l) << " " << l.words[1];
            ++checked;
        }
    EXPECT_GT(checked, 100) << "the scan found the data's names";
}

// A mission's scene: `celestial "<body>" <orbit angle> <spin angle> "<surface texture>"`.
TEST(DemoDataNames, MissionScenesNameTheSurfacesTheirBodiesWear)
{
    int poses = 0;
    for (const Line& l : Lines("universe/missions"))
        if (l.words[0] == "celestial") {
            ++poses;
            ASSERT_EQ(l.words.size(), 5u) << Where(l);
            const std::string& surface = l.words[4];
            EXPECT_TRUE(IsName(surface)) << Where(l) << ": \"" << surface << "\" is not a texture name";
            EXPECT_TRUE(TextureExists(surface) || MeshExists(surface)) << Where(l) << " " << surface;
        }
    EXPECT_GE(poses, 3);
}

TEST(DemoDataNames, SoundsAndMusicTracksOfTheSoundTableExist)
{
    std::string block;
    std::set<int> tracks;
    for (const Line& l : Lines("universe/engine")) {
        if (l.file != "universe/engine/sound.ini")
            continue;
        if (l.words.size() == 1 && (l.words[0] == "SOUNDS" || l.words[0] == "MUSIC" || l.words[0] == "SOUNDGROUPS" ||
                                    l.words[0] == "SOUNDSYSTEM")) {
            block = block == l.words[0] ? "" : l.words[0];
            continue;
        }
        if (block == "SOUNDS" && l.words.size() == 4) {
            EXPECT_TRUE(InBin("sound/" + l.words[3])) << Where(l) << " " << l.words[3];
        } else if (block == "MUSIC" && l.words.size() == 3) {
            EXPECT_TRUE(InBin("music/" + l.words[2])) << Where(l) << " " << l.words[2];
            tracks.insert(std::stoi(l.words[0]));
        }
    }
    // The tracks the views ask for: 1 galaxy and systems, 2 city, 3 battle, 4 start screen; and
    // every track a script asks for.
    std::set<int> wanted = {1, 2, 3, 4};
    const std::regex play(R"(playMusic\(\s*([0-9]+)\s*\))");
    for (const Line& l : Lines("universe"))
        for (std::sregex_iterator m(l.text.begin(), l.text.end(), play), end; m != end; ++m)
            wanted.insert(std::stoi((*m)[1]));
    for (int track : wanted)
        EXPECT_TRUE(tracks.count(track)) << "music track " << track << " is asked for and not defined";
    // The radio's frame and the silent message that cuts it short.
    for (const char* name : {"communication/static_noise_04.wav", "communication/comm_start.wav",
                             "communication/comm out.wav", "communication/radioswitch.wav", "dialogs/NA.wav"})
        EXPECT_TRUE(InBin(std::string("sound/") + name)) << name;
}

// The voice of a line is sound\dialogs\<key>.wav: the key of a speaker's text is that text looked
// up once (dialogs.ini), the default speaker's key is given as is, a briefing's and a radio
// message's key is its text key. The battle computer's reports are sound\speech\<name>.wav.
TEST(DemoDataNames, EveryDialogLineBriefingAndMessageHasItsVoice)
{
    const std::map<std::string, std::string> texts = Texts();
    std::vector<std::pair<std::string, std::string>> voices; // key, where
    for (const Line& l : Lines("universe/texts"))
        if (l.file == "universe/texts/dialogs.ini") {
            if (l.words[0] == "text" && l.words.size() == 2) {
                const auto t = texts.find(l.words[1]);
                ASSERT_NE(t, texts.end()) << Where(l) << " " << l.words[1];
                voices.emplace_back(t->second, Where(l));
            } else if (l.words[0] == "NullNPC" && l.words.size() == 3) {
                voices.emplace_back(l.words[2], Where(l));
            }
        }
    const std::regex message(R"(message\(\s*[^,()]+,\s*([A-Za-z_0-9]+))");
    const std::regex warning(R"(Warningsound\(\s*([A-Za-z_0-9]+)\s*\))");
    int reports = 0;
    for (const Line& l : Lines("universe")) {
        if (l.words[0] == "Brief" && l.words.size() >= 2)
            voices.emplace_back(l.words[1], Where(l));
        for (std::sregex_iterator m(l.text.begin(), l.text.end(), message), end; m != end; ++m)
            voices.emplace_back((*m)[1], Where(l));
        for (std::sregex_iterator m(l.text.begin(), l.text.end(), warning), end; m != end; ++m, ++reports)
            EXPECT_TRUE(InBin("sound/speech/" + std::string((*m)[1]) + ".wav")) << Where(l) << " " << (*m)[1];
    }
    EXPECT_GE(voices.size(), 20u);
    EXPECT_GE(reports, 1);
    for (const auto& [key, where] : voices) {
        EXPECT_TRUE(IsName(key)) << where << ": the voice key \"" << key << "\" is a sentence, not a file name";
        EXPECT_TRUE(InBin("sound/dialogs/" + key + ".wav")) << where << " " << key;
    }
}

// Every text key the game looks up for the screen has its text in both columns of texts.ini
// (English and German): a key without one would show itself in place of its text. The keys
// are those of the windows (a component's text, a frame's or button's title, an edit box's
// text), of the missions (objectives, briefings, evaluation lines, radio messages, captions,
// lessons, mails, navigation points), of the dialogs and the diplomacy proposals (whose names
// title them in the inbox and on the Events page), and the names of the universe's records
// (races, theories, constructions, ship classes, device types) with the description of each
// record a player may research or build.
TEST(DemoDataNames, EveryTextKeyTheGameShowsHasItsTextInBothLanguages)
{
    // texts.ini: key (compared without regard to case, as the game does) -> both texts.
    std::map<std::string, std::pair<std::string, std::string>> texts;
    auto fold = [](std::string key) {
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return key;
    };
    for (const Line& l : Lines("universe/texts"))
        if (l.file == "universe/texts/texts.ini" && l.words[0] == "name" && l.words.size() >= 4)
            texts[fold(l.words[1])] = {l.words[2], l.words[3]};
    ASSERT_GT(texts.size(), 500u);

    std::map<std::string, std::string> keys; // key -> where it is named
    auto add = [&](const std::string& key, const std::string& where) {
        if (!key.empty())
            keys.emplace(key, where);
    };

    // The windows of the screens and their containers (the toolkit's sample window and its
    // stand-alone pieces are not shown by the game).
    const std::set<std::string> kinds = {"BUTTON", "EDITBOX", "LISTBOX", "STATUS", "ICON",    "MESH",  "BOUNDER",
                                         "GRID",   "NPC",     "CONTAINER", "SLIDER", "ARROWBOX", "EDENY", "CLOSING"};
    for (const Line& l : Lines("gui")) {
        const bool window = l.file.size() > 4 && l.file.compare(l.file.size() - 4, 4, ".gui") == 0;
        if ((!window && l.file.rfind("gui/containers/", 0) != 0) || l.file == "gui/guitest.gui")
            continue;
        const std::vector<std::string>& w = l.words;
        if (kinds.count(w[0]) && w.size() >= 7)
            add(w[6], Where(l));
        else if (w[0] == "Component" && w.size() >= 8)
            add(w[7], Where(l));
        else if ((w[0] == "Title" || w[0] == "Text") && w.size() >= 2)
            add(w.back(), Where(l));
    }

    // What the missions, the strategy rules and the scripts put on the screen.
    const std::regex shown[] = {
        std::regex(R"(message\(\s*[^,()]+,\s*([A-Za-z_0-9]+))"),
        std::regex(R"(\btitle(?:notime)?\(\s*[^,()]+,\s*[^,()]+,\s*[^,()]+,\s*([A-Za-z_0-9]+)\s*\))"),
        std::regex(R"(\btutorial(?:XY)?\(\s*[^,()]+,\s*[^,()]+,\s*([A-Za-z_0-9]+))"),
        std::regex(R"(\b(?:consequence|conclusion)\(\s*([A-Za-z_0-9]+)\s*\))"),
        std::regex(R"(setstorymission\(.*,\s*[0-9]+\s*,\s*([A-Za-z_0-9]+)\s*,\s*[0-9]+\s*\))"),
        std::regex(R"(\bmail\(.*,\s*[0-9]+\s*,\s*([A-Za-z_0-9]+)\s*,\s*([A-Za-z_0-9]+)\s*\))"),
        std::regex(R"(theoryFreeze\(\s*[^,()]+,\s*[^,()]+,\s*([A-Za-z_0-9]+)\s*\))"),
        std::regex(R"(addNavigPoint\(\s*([A-Za-z_0-9]+))"),
    };
    std::string section;
    for (const Line& l : Lines("universe")) {
        if (l.file == "universe/texts/texts.ini")
            continue;
        for (const std::regex& r : shown)
            for (std::sregex_iterator m(l.text.begin(), l.text.end(), r), end; m != end; ++m)
                for (size_t g = 1; g < m->size(); ++g)
                    add((*m)[g], Where(l));
        const std::vector<std::string>& w = l.words;
        if (l.file.rfind("universe/missions/", 0) == 0) {
            if (w[0] == "OBJECTIVES" || w[0] == "CONSEQUENCES" || w[0] == "CONCLUSIONS") {
                section = w[0];
                continue;
            }
            if (section == "OBJECTIVES" && (w[0] == "end" || w[0] == "END"))
                section.clear();
            else if (section == "OBJECTIVES" && w.size() >= 4)
                for (size_t i = w.size() - 3; i < w.size(); ++i)
                    add(w[i], Where(l));
            else if (!section.empty() && w[0] == "text" && w.size() >= 2)
                add(w[1], Where(l));
            if (w[0] == "Brief" && w.size() >= 2)
                add(w[1], Where(l));
        }
        if (l.file == "universe/texts/dialogs.ini") {
            // A speaker's text key names the key of the line, which has a text of its own.
            if (w[0] == "text" && w.size() == 2) {
                add(w[1], Where(l));
                const auto t = texts.find(fold(w[1]));
                if (t != texts.end())
                    add(t->second.first, Where(l) + " (the line of " + w[1] + ")");
            } else if (w[0] == "NullNPC" && w.size() == 3) {
                add(w[2], Where(l));
            } else if (w.size() == 2 && l.text.find_first_not_of(" \t") == l.text.find('"')) {
                add(w[0], Where(l)); // an option: "label" event
            }
        }
        if (l.file == "universe/texts/diplomacy.ini" && w.size() >= 2 &&
            (w[0] == "name" || w[0] == "Text" || w[0] == "option" || w[0] == "option_choosen_text"))
            add(w[1], Where(l));
    }

    // The records' names, and the description of each one a player may take up.
    struct Table {
        const char* file;
        const char* block; // the keyword that opens a record ("" any)
        bool described;
    };
    const Table tables[] = {
        {"universe/tactics/races.ini", "", false},        {"universe/strategy/theories.ini", "THEORY", true},
        {"universe/strategy/constructions.ini", "CONSTRUCTION", true}, {"universe/strategy/technologies.ini", "DEVICETYPE", true},
        {"universe/tactics/tacticstypes.ini", "DEVICETYPE", true},     {"universe/tactics/shiptypes.ini", "SHIPCLASS", true},
    };
    int records = 0;
    for (const Table& t : tables) {
        std::string name, where;
        bool inventable = true;
        auto close = [&] {
            if (name.empty())
                return;
            ++records;
            add(name, where);
            if (t.described && inventable)
                add(name + " desc", where + " (the description)");
            name.clear();
        };
        for (const Line& l : Lines(std::string(t.file).substr(0, std::string(t.file).rfind('/')))) {
            if (l.file != t.file)
                continue;
            const std::vector<std::string>& w = l.words;
            if (*t.block && w[0] == t.block) {
                close();
                inventable = true;
            } else if (w[0] == "Name" && w.size() >= 2) {
                if (!*t.block)
                    close();
                name = w[1];
                where = Where(l);
            } else if (w[0] == "bNotReallyInventable") {
                inventable = false;
            }
        }
        close();
    }
    EXPECT_GT(records, 60);
    EXPECT_GT(keys.size(), 400u) << "the scan found the keys";

    for (const auto& [key, where] : keys) {
        const auto t = texts.find(fold(key));
        if (t == texts.end()) {
            ADD_FAILURE() << where << ": \"" << key << "\" has no text";
            continue;
        }
        EXPECT_FALSE(t->second.first.empty()) << where << ": \"" << key << "\" has no English text";
        EXPECT_FALSE(t->second.second.empty()) << where << ": \"" << key << "\" has no German text";
    }
}

} // namespace demodatanames_test
