// Every file the demo data names is there in the program folder the build makes: the meshes
// and textures of bodies, ships, cities and icons, the interface's pictures, the sounds and
// music tracks of sound.ini, the voices of every dialog line, briefing and radio message, the
// battle computer's reports the scripts ask for. And the keywords of a mission's scene read as
// names: a pose's last word names the surface the body wears, not a sentence about it.

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace demodatanames_test
