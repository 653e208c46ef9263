// The real program, started headless the way a player starts it.

#include "effects/CWaveFile.h"
#include "engine/DApplication.h"
#include "script/ScriptFunction.h"
#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the program found in folder with the given arguments; its stderr is kept. The
// player's folders are a fresh home of the run's own unless extraEnv names them.
Outcome RunKestrune(const std::string& folder, const std::string& args, const std::string& audio = "dummy",
                    const std::string& extraEnv = "", const std::string& video = "offscreen")
{
    const std::string scratch = testpaths::MakeTempDir("stderr");
    std::string errFile = scratch + "/err.txt";
    std::string home;
    if (extraEnv.find("XDG_DATA_HOME") == std::string::npos)
        home = "XDG_CONFIG_HOME='" + scratch + "/config' XDG_DATA_HOME='" + scratch + "/data' ";
    std::string cmd = "cd '" + folder + "' && " + home + extraEnv + " SDL_VIDEODRIVER=" + video + " SDL_AUDIODRIVER=" + audio +
                      " timeout 60 ./kestrune " + args + " >/dev/null 2>'" + errFile + "'";
    int raw = std::system(cmd.c_str());
    Outcome out;
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    out.err = text.str();
    fs::remove_all(fs::path(errFile).parent_path());
    return out;
}

// A program folder of its own holding a copy of the program (and what the test adds).
struct ProgramCopy {
    std::string folder = testpaths::MakeTempDir("program");
    ProgramCopy() { fs::copy_file(fs::path(testpaths::BinDir()) / "kestrune", fs::path(folder) / "kestrune"); }
    ~ProgramCopy() { fs::remove_all(folder); }

    // The build's data folders, linked in, except one that is copied so a test may damage it.
    void AddData(const std::string& copied)
    {
        for (const auto& entry : fs::directory_iterator(testpaths::BinDir())) {
            if (!entry.is_directory())
                continue;
            fs::path to = fs::path(folder) / entry.path().filename();
            if (entry.path().filename() == copied)
                CopyTree(entry.path(), to);
            else
                fs::create_directory_symlink(entry.path(), to);
        }
    }

    // Copies a data folder file by file. A test program running beside this one may write a
    // file of its own into the build's folder and remove it again (the GUI tests' windows,
    // gui/_t_<tag>_<pid>.gui): one that is gone by the time it would be copied was never
    // part of the data and is passed over; any other failure to copy still throws.
    static void CopyTree(const fs::path& from, const fs::path& to)
    {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            const fs::path target = to / entry.path().filename();
            std::error_code error;
            if (entry.is_directory(error)) {
                CopyTree(entry.path(), target);
                continue;
            }
            fs::copy_file(entry.path(), target, error);
            if (error && fs::exists(entry.path()))
                throw fs::filesystem_error("cannot copy", entry.path(), target, error);
        }
    }
};

int Lines(const std::string& s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

} // namespace

TEST(KestruneProgram, OpensItsWindowRunsFramesAndEndsCleanly)
{
    Outcome r = RunKestrune(testpaths::BinDir(), "/frames:5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(KestruneProgram, LogSwitchWritesTheLogsToStderr)
{
    Outcome r = RunKestrune(testpaths::BinDir(), "/log /frames:2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("initializing DApplication"), std::string::npos) << r.err;
}

TEST(KestruneProgram, PlaysThroughTheAudioDriverOrRunsSilentWithoutOne)
{
    Outcome withSound = RunKestrune(testpaths::BinDir(), "/log /frames:3");
    EXPECT_EQ(withSound.status, 0) << withSound.err;
    EXPECT_NE(withSound.err.find("initializing CWaveIO"), std::string::npos) << withSound.err;
    EXPECT_EQ(withSound.err.find("no sound device"), std::string::npos) << withSound.err;

    // No audio device at all: the game still starts, runs and ends cleanly, without sound.
    // (SDL loads and unloads audio libraries while it looks for a device; in a sanitizer
    // build the leak checker's walk of their thread-local storage then fails at exit, so
    // leak checking is left to the other program tests here.)
    Outcome silent = RunKestrune(testpaths::BinDir(), "/log /frames:3", "no-such-driver", "ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(silent.status, 0) << silent.err;
    EXPECT_NE(silent.err.find("no sound device"), std::string::npos) << silent.err;
}

TEST(KestruneProgram, WithoutADisplayItSaysSoInsteadOfRunningUnseen)
{
    // A console with a graphics device of its own could open the game there.
    if (fs::exists("/dev/dri"))
        GTEST_SKIP() << "this machine may show the game on its console";
    // No display to reach and no driver asked for: SDL would fall back to a window-less
    // driver, and the game would run on where nobody sees it.
    Outcome r = RunKestrune(testpaths::BinDir(), "/frames:5", "dummy",
                            "DISPLAY=:4711 WAYLAND_DISPLAY=no-such-display ASAN_OPTIONS=detect_leaks=0", "");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    // (Asked for by name, the window-less driver runs it: every other test here does so.)
}

TEST(KestruneProgram, AFileItCannotShowEndsAfterTheFirstFrame)
{
    Outcome r = RunKestrune(testpaths::BinDir(), "readme.txt");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(KestruneProgram, TheFileBrowserRunsOnATextureOrMeshUntilItIsClosed)
{
    // A mesh of the demo and a damaged texture: each keeps the browser open for every frame
    // asked for (the screenshot of the last one is taken), and the program ends cleanly.
    // Any other file ends the program at its first frame: no screenshot.
    const std::string folder = testpaths::MakeTempDir("browse");
    fs::copy_file(fs::path(testpaths::BinDir()) / "meshes/ships/wasp.msh", fs::path(folder) / "wasp.msh");
    std::ofstream(fs::path(folder) / "broken.tex") << "TEX1999C";
    std::ofstream(fs::path(folder) / "notes.txt") << "notes";
    struct Case {
        const char* file;
        bool shows;
    };
    for (const Case& c : {Case{"wasp.msh", true}, Case{"broken.tex", true}, Case{"notes.txt", false}}) {
        const std::string home = folder + "/home-" + c.file;
        const std::string env = "XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home + "/data'";
        Outcome r = RunKestrune(testpaths::BinDir(), "/frames:20 /shot '" + folder + "/" + c.file + "'", "dummy", env);
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
        const fs::path shots = fs::path(home) / "data" / "kestrune" / "screenshots";
        const bool shot = fs::exists(shots) && !fs::is_empty(shots);
        EXPECT_EQ(shot, c.shows) << c.file;
    }
    fs::remove_all(folder);
}

TEST(KestruneProgram, TxtlistWritesTheTextIdentifierHeaderAndEnds)
{
    // A program folder with a "vc/_game" folder beside it, as in the source tree.
    std::string root = testpaths::MakeTempDir("txtlist");
    fs::path prog = fs::path(root) / "prog";
    fs::create_directories(prog);
    fs::copy_file(fs::path(testpaths::BinDir()) / "kestrune", prog / "kestrune");
    for (const auto& entry : fs::directory_iterator(testpaths::BinDir()))
        if (entry.is_directory())
            fs::create_directory_symlink(entry.path(), prog / entry.path().filename());

    // Without the folder the header cannot be written: start-up says so on one line.
    Outcome missing = RunKestrune(prog.string(), "txtlist");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kestrune: cannot write ../vc/_game/txtlist.h\n");

    fs::create_directories(fs::path(root) / "vc" / "_game");
    Outcome r = RunKestrune(prog.string(), "txtlist");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream in(fs::path(root) / "vc" / "_game" / "txtlist.h");
    std::stringstream text;
    text << in.rdbuf();
    fs::remove_all(root);
    const std::string header = text.str();
    EXPECT_EQ(header.rfind("#ifndef _TXTLIST_H_\n#define _TXTLIST_H_\n\n", 0), 0u) << header;
    // The first entries of the demo's texts, numbered in file order.
    EXPECT_NE(header.find("#define T_T_BACK                         0\n"), std::string::npos) << header;
    EXPECT_NE(header.find("#define T_T_TURN                         1\n"), std::string::npos) << header;
    EXPECT_NE(header.find("#define T_CLEAR___CLOSE "), std::string::npos) << header;
    EXPECT_NE(header.find("\n\n#endif //_TXTLIST_H_\n"), std::string::npos);
}

TEST(KestruneProgram, RunsFromTheArchiveAlone)
{
    ProgramCopy copy;
    std::string pack = "'" + testpaths::BinDir() + "/kestrune_pack' '" + copy.folder + "/kestrune.dat' '" +
                       testpaths::BinDir() + "' kestrune -x save -x screenshots -x movies";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    Outcome r = RunKestrune(copy.folder, "/log /frames:3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("data from " + copy.folder + "/kestrune.dat"), std::string::npos) << r.err;
    // The list of the staged files came with the data, which holds every one of them whole.
    EXPECT_NE(r.err.find(" missing or of another size\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("files listed, 0 missing or of another size\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("kestrune: "), std::string::npos) << r.err;
}

TEST(KestruneProgram, ADamagedArchiveFallsBackToTheLooseFiles)
{
    ProgramCopy copy;
    copy.AddData("");
    {
        std::ofstream damaged(fs::path(copy.folder) / "kestrune.dat", std::ios::binary);
        damaged << "kestrune but not an archive at all";
    }
    Outcome r = RunKestrune(copy.folder, "/log /frames:3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("data from loose files"), std::string::npos) << r.err;

    // Without the loose files the damaged archive is all there is: start-up says what failed.
    for (const auto& entry : fs::directory_iterator(copy.folder))
        if (fs::is_symlink(entry.symlink_status()))
            fs::remove(entry.path());
    Outcome bare = RunKestrune(copy.folder, "");
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(Lines(bare.err), 1) << bare.err;
}

TEST(KestruneProgram, WithoutItsDataItSaysWhatIsMissing)
{
    ProgramCopy copy;
    Outcome r = RunKestrune(copy.folder, "");
    EXPECT_EQ(r.status, 1);
    // The line names the file and where the data was searched.
    EXPECT_EQ(r.err, "kestrune: cannot load universe/engine/planck.col (data in " + copy.folder + "/)\n");
}

TEST(KestruneProgram, StartUpReadsTheWholeUniverse)
{
    Outcome r = RunKestrune(testpaths::BinDir(), "/log /frames:5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("initializing UUniverse"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("reading \"universe\\units\\omsuri.ini\""), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("*****"), std::string::npos) << r.err;
}

TEST(KestruneProgram, StartsWithTheEffectSystemAndItsSounds)
{
    Outcome r = RunKestrune(testpaths::BinDir(), "/log /frames:3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("initializing DEfxBase"), std::string::npos) << r.err;
    for (const char* file : {"rendering.ini", "sound.ini", "efx.ini"})
        EXPECT_NE(r.err.find(std::string("reading \"universe\\engine\\") + file + "\""), std::string::npos) << file;
    EXPECT_NE(r.err.find("loading texture \"fx\\expring\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("loading sound \"effects\\explosion_b.wav\""), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("*****"), std::string::npos) << r.err;

    // A bad effect file ends start-up naming the file and the line.
    {
        ProgramCopy copy;
        copy.AddData("universe");
        std::ofstream(fs::path(copy.folder) / "universe" / "engine" / "efx.ini", std::ios::app) << "\r\nEFX 300\r\nEFX\r\n";
        Outcome bad = RunKestrune(copy.folder, "");
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find("kestrune: cannot load universe/engine/efx.ini, line "), std::string::npos) << bad.err;
        EXPECT_EQ(Lines(bad.err), 1) << bad.err;
    }

    // An effect file cut inside a block ends start-up too, naming the block left open.
    {
        ProgramCopy copy;
        copy.AddData("universe");
        const fs::path efx = fs::path(copy.folder) / "universe" / "engine" / "sound.ini";
        std::string text;
        {
            std::ifstream in(efx, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t sounds = text.find("\nSOUNDS\r\n");
        ASSERT_NE(sounds, std::string::npos);
        std::ofstream(efx, std::ios::binary | std::ios::trunc) << text.substr(0, sounds + 40);
        Outcome cut = RunKestrune(copy.folder, "");
        EXPECT_EQ(cut.status, 1);
        EXPECT_NE(cut.err.find("sound.ini, line "), std::string::npos) << cut.err;
        EXPECT_NE(cut.err.find("the block SOUNDS is closed"), std::string::npos) << cut.err;
        EXPECT_EQ(Lines(cut.err), 1) << cut.err;
    }

    // A sound that sound.ini lists must be there when sound plays, and only then; so must
    // the radio's own sounds. The line names the file with its folder, and the line of
    // sound.ini that lists it (a damaged sound.ini lists a file that was never there).
    ProgramCopy copy;
    copy.AddData("sound");
    fs::remove(fs::path(copy.folder) / "sound" / "effects" / "laser.wav");
    Outcome missing = RunKestrune(copy.folder, "");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load universe/engine/sound.ini, line 26: sound 30, sound/effects/laser.wav, "
                               "is missing or not a sound the device can play"),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(Lines(missing.err), 1) << missing.err;
    std::ofstream(fs::path(copy.folder) / "sound" / "communication" / "radioswitch.wav", std::ios::trunc) << "RIFF";
    Outcome radio = RunKestrune(copy.folder, "");
    EXPECT_EQ(radio.status, 1);
    EXPECT_NE(radio.err.find("cannot load sound/communication/radioswitch.wav"), std::string::npos) << radio.err;
    EXPECT_EQ(Lines(radio.err), 1) << radio.err;
    Outcome silent = RunKestrune(copy.folder, "/frames:2", "no-such-driver", "ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(silent.status, 0) << silent.err;
}

TEST(KestruneProgram, AUniverseThatDoesNotLoadEndsStartUp)
{
    ProgramCopy copy;
    copy.AddData("universe");
    std::ofstream(fs::path(copy.folder) / "universe" / "tactics" / "races.ini", std::ios::app) << "\r\nRACE 50\r\nEND\r\n";
    Outcome r = RunKestrune(copy.folder, "/log /frames:5");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("races.ini"), std::string::npos) << r.err;
}

TEST(KestruneProgram, ADeletedOrCutSystemFileIsNamedWithWhatDoesNotResolve)
{
    // A system file deleted leaves what leads into it (a fleet's way) without its place; one
    // cut in half ends inside a section. The one line names the file (never an empty name), and the
    // entity whose links do not resolve.
    struct Case {
        const char* system;
        bool cut;
        const char* says;
    } cases[] = {
        // The missing file's folder comes first, then the file whose links name what it held.
        {"lanterne.system", false,
         "cannot load universe/systems/: no system holds the target \"Tallowmere\" (the links of \"Silver Caravan\" "
         "do not resolve in universe/systems/omsur.system) (data in "},
        {"cinderfall.system", true, "cannot load universe/systems/cinderfall.system, line "},
        // The movie's planet lives in Halvan: the mission that shows it names what it misses.
        {"halvan.system", false,
         "cannot load universe/systems/: no system holds the scene's celestial \"Orrin\" "
         "(universe/missions/moviemode.ini, line 20 names it)"},
    };
    for (const Case& c : cases) {
        ProgramCopy copy;
        copy.AddData("universe");
        const fs::path file = fs::path(copy.folder) / "universe" / "systems" / c.system;
        if (c.cut) {
            std::string text;
            {
                std::ifstream in(file, std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), {});
            }
            // The file ends in the middle of a keyword of a planet's section.
            const size_t section = text.find("CELESTIAL", text.find("CELESTIAL") + 1);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, text.find("OrbitRad", section) + 5);
        } else {
            fs::remove(file);
        }
        Outcome r = RunKestrune(copy.folder, "/frames:1");
        EXPECT_EQ(r.status, 1) << c.system;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot load ,"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot load :"), std::string::npos) << r.err;
    }
}

TEST(KestruneProgram, AMissingOrDamagedScreenFileEndsStartUpNamingIt)
{
    struct Case {
        const char* file;
        const char* find;    // null: the file is deleted; "": it is cut in half
        const char* replace; // what replaces the first find
        const char* says;
    } cases[] = {
        {"Date.gui", nullptr, nullptr, "kestrune: cannot load gui/Date.gui: file not found (data in "},
        {"MsgBox.gui", nullptr, nullptr, "kestrune: cannot load gui/MsgBox.gui: file not found (data in "},
        {"Evaluation.gui", "", nullptr, "kestrune: cannot load gui/Evaluation.gui, line "},
        {"Startscrn.gui", "CellHeight 34", "Rowz 3", "kestrune: cannot load gui/Startscrn.gui, line "},
        {"Evaluation.gui", "BUTTON \"Close\"", "BUTTON \"Shut\"",
         "kestrune: gui/Evaluation.gui lacks the control \"Close\" its screen needs"},
        // A panel of the tactical screen names itself, not the screen.
        {"Tactics_Ship.gui", nullptr, nullptr, "kestrune: cannot load gui/Tactics_Ship.gui: file not found (data in "},
        {"Tactics_Weapon_L.gui", "", nullptr, "kestrune: cannot load gui/Tactics_Weapon_L.gui, line "},
        {"Tactics_Target.gui", "\"Name\"", "\"Nome\"", "kestrune: gui/Tactics_Target.gui lacks the control \"Name\""},
        // Screens whose windows hold little: missing, halved or not a window file at all.
        {"Zoom.gui", nullptr, nullptr, "kestrune: cannot load gui/Zoom.gui: file not found (data in "},
        {"Zoom.gui", "", nullptr, "kestrune: cannot load gui/Zoom.gui, line "},
        {"dragdrop.gui", "0 0 64 64", "\x01\x9c\xff\x07 junk", "kestrune: cannot load gui/dragdrop.gui, line 2: "},
        {"tooltip.gui", "", nullptr, "kestrune: cannot load gui/tooltip.gui, line "},
        // The prototype of the galaxy map's system icons names itself, not the map.
        {"containers/systemicon.cont", "", nullptr, "kestrune: cannot load gui/containers/systemicon.cont, line "},
        // So does the battle dialog's answer button whose button definition is damaged (its
        // copies would lack the button), not the dialog's window.
        {"containers/dialogoption.cont", "BUTTON \"butt\" 0 0 100 22 \"\" \"\" \"\"",
         "BUTTON \"butt\" 0 0 100 2!S\xf2" "er/U",
         "kestrune: cannot load gui/containers/dialogoption.cont, line 5: "},
    };
    for (const Case& c : cases) {
        ProgramCopy copy;
        copy.AddData("gui");
        const fs::path file = fs::path(copy.folder) / "gui" / c.file;
        if (!c.find) {
            fs::remove(file);
        } else {
            std::string text;
            {
                std::ifstream in(file, std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), {});
            }
            if (!*c.find) {
                text.resize(text.size() / 2);
            } else {
                const size_t at = text.find(c.find);
                ASSERT_NE(at, std::string::npos) << c.find;
                text.replace(at, std::strlen(c.find), c.replace);
            }
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        }
        Outcome r = RunKestrune(copy.folder, "/frames:1");
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    }
}

namespace {

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How a test damages a file of the copied data folder.
struct Damage {
    const char* file;   // below the program folder
    const char* cutAt;  // null: deleted; "": cut in half; else cut just before this text
    const char* args;   // the program's arguments
    int status;         // 1: start-up ends; 0: the game goes on after the line
    const char* says;   // what the one line about the file holds
};

// Damages the file in a copy of its data folder and runs the program there: the run says
// exactly one line about it, which names the file at fault.
void ExpectNamed(const Damage& d)
{
    SCOPED_TRACE(std::string(d.file) + (d.cutAt ? (*d.cutAt ? " cut before a component" : " halved") : " deleted"));
    ProgramCopy copy;
    const std::string path = d.file;
    copy.AddData(path.substr(0, path.find('/')));
    const fs::path file = fs::path(copy.folder) / d.file;
    if (!d.cutAt) {
        ASSERT_TRUE(fs::remove(file));
    } else {
        std::string text = ReadAll(file);
        const size_t at = *d.cutAt ? text.find(d.cutAt) : text.size() / 2;
        ASSERT_NE(at, std::string::npos) << d.cutAt;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, at);
    }
    Outcome r = RunKestrune(copy.folder, d.args);
    EXPECT_EQ(r.status, d.status) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("kestrune: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(d.says), std::string::npos) << r.err;
}

} // namespace

// A file cut short is named with the line where it ends (or what it lacks), never taken for
// a shorter whole file; where the game can go on without it, it says so and goes on.
TEST(KestruneProgram, AFileCutShortIsNamedWhereItEnds)
{
    const Damage cases[] = {
        {"universe/consts.ini", "", "/frames:1", 1,
         "cannot load universe/consts.ini, line 15: the file ends before the \"end\" of its constants"},
        {"universe/strategy/variables.ini", "", "/frames:1", 0,
         "universe/strategy/variables.ini, line 6: the file ends before its \"end\"; the strategy rules start"},
        {"universe/engine/rendering.ini", "", "/frames:1", 1,
         "cannot load universe/engine/rendering.ini, line 5: the file holds no RENDERING block"},
        {"universe/texts/language.ini", "", "/frames:1", 1,
         "cannot load universe/texts/language.ini: no GAMELANGUAGE chooses the language of the texts"},
        {"universe/tactics/tacticsai.ini", "", "/frames:1", 1,
         "cannot load universe/tactics/tacticsai.ini, line 70: UNITTYPE: the file ends before the UNITTYPE"},
        {"universe/strategy/colonytypes.ini", "    BuildingWorks 6", "/frames:1", 1,
         "cannot load universe/strategy/colonytypes.ini, line 20: COLONYDESC: the file ends before the end that "
         "closes its block"},
        {"universe/units/omsuri.ini", "", "/frames:1", 1,
         "cannot load universe/units/omsuri.ini, line 11: UNIT: the file ends before the end that closes its block"},
        {"universe/conduits/ashenway.conduit", "", "/frames:1", 1,
         "cannot load universe/conduits/ashenway.conduit: the conduit has 0 of its two gates"},
        // Files that other files point into name themselves, not the file that points.
        {"universe/strategy/NPCs.ini", "", "/frames:1", 1,
         "cannot load universe/strategy/NPCs.ini, line 42: NPC: the file ends before the end"},
        {"universe/strategy/technologies.ini", "", "/frames:1", 1,
         "cannot load universe/strategy/technologies.ini, line 90: DEVICETYPE: the file ends before the DEVICETYPE"},
        // A window file that ends between two components lacks the later ones.
        {"gui/Starmap.gui", "BUTTON \"galaxy_fleetbutt\"", "/frames:1", 1,
         "gui/Starmap.gui lacks the control \"galaxy_fleetbutt\" its screen needs"},
        // The colour table cut inside a record, or between two: the colours the windows use
        // and the table lacks are named.
        {"gui/defcolors.ini", "", "/frames:1", 0,
         "gui/defcolors.ini, line 27: colour 22 lacks its red, green, blue and alpha values"},
        {"gui/defcolors.ini", "// The tactical interface.", "/frames:1", 0, "gui/defcolors.ini defines no colour #2"},
        {"gui/shapes/uparrow.s", "", "/frames:1", 0,
         "gui/shapes/uparrow.s is cut short (it holds less than its counts announce)"},
        {"gui/shapes/downarrow.s", "", "/frames:1", 0, "gui/shapes/downarrow.s is cut short"},
        // A music track plays as far as its file goes: the start screen's, and a battle's.
        {"music/still_water.mp3", "", "/frames:1", 0,
         "music/still_water.mp3 is cut short (damaged); music track 4 plays as far as the file goes"},
        {"music/ember_line.mp3", "", "/frames:1 Ashmere", 0,
         "music/ember_line.mp3 is cut short (damaged); music track 3 plays as far as the file goes"},
    };
    for (const Damage& d : cases)
        ExpectNamed(d);
}

// A file that is not there is named by the place it belongs in, then the file that names
// what it held; a prototype a screen copies ends start-up naming its file.
TEST(KestruneProgram, AMissingFileIsNamedWhereItBelongs)
{
    const Damage cases[] = {
        {"gui/containers/systemicon.cont", nullptr, "/frames:1", 1,
         "cannot load gui/containers/systemicon.cont: file not found"},
        {"gui/containers/dialogoption.cont", nullptr, "/frames:1", 1,
         "cannot load gui/containers/dialogoption.cont: file not found"},
        {"gui/containers/planeticon.cont", nullptr, "/frames:1", 1,
         "cannot load gui/containers/planeticon.cont: file not found"},
        {"gui/containers/systemname.cont", nullptr, "/frames:1", 1,
         "cannot load gui/containers/systemname.cont: file not found"},
        // The battle's indicators, also one whose name the code writes in another case.
        {"gui/containers/ammo.cont", nullptr, "/frames:1", 1, "cannot load gui/containers/ammo.cont: file not found"},
        {"gui/containers/radiation.cont", nullptr, "/frames:1", 1,
         "cannot load gui/containers/radiation.cont: file not found"},
        {"gui/containers/docktargetshielded.cont", nullptr, "/frames:1", 1,
         "cannot load gui/containers/docktargetshielded.cont: file not found"},
        {"universe/scripts/guildfactor.script", nullptr, "/frames:1", 1,
         "cannot load universe/scripts/: no script file is named \"GuildFactor\" (universe/units/omsuri.ini, line 13 "
         "names it)"},
        {"universe/systems/drossa.system", nullptr, "/frames:1", 1,
         "cannot load universe/systems/: no system holds the location \"Gorrow\" (universe/units/drossk.ini, line 5 "
         "names it)"},
        // (The Brood's unit at Skerra asks for it before the Drossk Spiral does.)
        {"universe/systems/umbrel.system", nullptr, "/frames:1", 1,
         "cannot load universe/systems/: no system holds the location \"Skerra\" (universe/units/drossk.ini, line 31 "
         "names it)"},
        // The menu's demo and film are missions the game goes on without.
        {"universe/missions/ashmere.ini", nullptr, "/frames:1", 0,
         "universe/missions/: no file holds mission 51; the menu's demo goes without it"},
        {"universe/missions/moviemode.ini", nullptr, "/frames:1", 0,
         "universe/missions/: no file holds mission 50; the menu's film goes without it"},
    };
    for (const Damage& d : cases)
        ExpectNamed(d);
}

// Files of folders the universe merely scans (no other file names them or what they hold) may
// be gone: the game starts without them. Beside the build's list of the staged files it names
// each that is missing, and one cut short, whether or not the run reads it; a file of the
// player's own that the list does not name loads without a word. Without the list (a data
// folder put together by hand) nothing is named, and /log lists what each such folder held.
// (Few starts: each costs the whole program's start-up.)
TEST(KestruneProgram, AStagedFileThatIsMissingOrCutIsNamedAndAPlayersOwnFileLoads)
{
    ProgramCopy copy;
    copy.AddData("universe");
    const fs::path data(copy.folder);
    ASSERT_TRUE(fs::remove(data / "universe/conduits/ashenway.conduit"));
    // The player's own unit for the guilds stands in for the one the build staged.
    fs::rename(data / "universe/units/omsuri.ini", data / "universe/units/myomsuri.ini");
    const std::string command = ReadAll(data / "universe/aicommands/broodboard.command");
    std::ofstream(data / "universe/aicommands/broodboard.command", std::ios::binary | std::ios::trunc)
        << command.substr(0, command.size() / 2);

    const Outcome bare = RunKestrune(copy.folder, "/log /frames:1");
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.err.find("kestrune: "), std::string::npos) << bare.err;
    EXPECT_NE(bare.err.find("no datafiles.txt: the data files are not checked"), std::string::npos) << bare.err;
    EXPECT_NE(bare.err.find("universe\\conduits\\: 3 files read: amberrun.conduit, drosskspiral.conduit, "
                            "silverthread.conduit\n"),
              std::string::npos)
        << bare.err;
    EXPECT_NE(bare.err.find("universe\\units\\: 2 files read: drossk.ini, myomsuri.ini\n"), std::string::npos)
        << bare.err;

    fs::copy_file(fs::path(testpaths::BinDir()) / "datafiles.txt", data / "datafiles.txt");
    const Outcome listed = RunKestrune(copy.folder, "/frames:1");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "kestrune: universe/aicommands/broodboard.command holds " +
                              std::to_string(command.size() / 2) + " bytes, not the " +
                              std::to_string(command.size()) +
                              " the build staged (cut short or damaged)\n"
                              "kestrune: universe/conduits/ashenway.conduit is missing\n"
                              "kestrune: universe/units/omsuri.ini is missing\n");
}

// A texture start-up cannot go without, missing or damaged, is named by its file as the build
// staged it, whoever asked for it: a window file's picture, the cursor.
TEST(KestruneProgram, ATextureThatDoesNotLoadIsNamedByItsFile)
{
    const struct {
        const char* file;
        bool halved;
        const char* says;
    } cases[] = {
        {"textures/icons/button.tex", false,
         "missing texture icons/button (textures/icons/button.tex: file not found) (data in "},
        {"textures/misc/cursors.tex", false,
         "kestrune: cannot load textures/misc/cursors.tex: file not found (the texture misc/cursors) (data in "},
        {"textures/misc/cursors.tex", true,
         "kestrune: cannot load textures/misc/cursors.tex: not a texture this device can use (cut short or "
         "damaged) (the texture misc/cursors) (data in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramCopy copy;
        copy.AddData("textures");
        fs::copy_file(fs::path(testpaths::BinDir()) / "datafiles.txt", fs::path(copy.folder) / "datafiles.txt");
        const fs::path file = fs::path(copy.folder) / c.file;
        if (c.halved) {
            const std::string bytes = ReadAll(file);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
        } else {
            ASSERT_TRUE(fs::remove(file));
        }
        const Outcome r = RunKestrune(copy.folder, "/frames:1");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), 2) << r.err;
        EXPECT_EQ(r.err.rfind(std::string("kestrune: ") + c.file, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The archive carries the list of the files packed into it: an archive packed from data that
// lacked a file names it as the loose files do, and an intact one names nothing.
TEST(KestruneProgram, AnArchiveCarriesTheListOfTheStagedFiles)
{
    ProgramCopy copy;
    copy.AddData("gui");
    ASSERT_TRUE(fs::remove(fs::path(copy.folder) / "gui/shapes/uparrow.s"));
    for (const auto& entry : fs::directory_iterator(testpaths::BinDir()))
        if (entry.is_directory() && !fs::exists(fs::path(copy.folder) / entry.path().filename()))
            fs::create_directory_symlink(entry.path(), fs::path(copy.folder) / entry.path().filename());
    fs::copy_file(fs::path(testpaths::BinDir()) / "datafiles.txt", fs::path(copy.folder) / "datafiles.txt");
    const fs::path packed = fs::path(copy.folder) / "packed";
    fs::create_directory(packed);
    fs::copy_file(fs::path(testpaths::BinDir()) / "kestrune", packed / "kestrune");
    const std::string pack = "'" + testpaths::BinDir() + "/kestrune_pack' '" + (packed / "kestrune.dat").string() +
                             "' '" + copy.folder + "' kestrune -x packed";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    const Outcome r = RunKestrune(packed.string(), "/log /frames:1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("data from " + packed.string() + "/kestrune.dat"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kestrune: gui/shapes/uparrow.s is missing\n"), std::string::npos) << r.err;
}

// A damaged binary file deep below a start-up step (the galaxy's star cloud, the meshes of a
// battle's ships) is named in the one line, not only the step; and a line that would echo a
// long run of a damaged file's bytes is cut short.
TEST(KestruneProgram, ADamagedMeshOrStarCloudIsNamedAndEchoedBytesAreCapped)
{
    struct Case {
        const char* folder;
        const char* file; // cut in half; null: every ship mesh is cut in half
        const char* args;
        const char* says;
    } cases[] = {
        {"meshes", "meshes/cosmic/galaxy.cos", "/frames:1",
         "kestrune: cannot load meshes/cosmic/galaxy.cos: does not read whole (cut short or damaged) (the galaxy scene)"},
        {"meshes", nullptr, "/frames:1 Ashmere", "kestrune: cannot load meshes/ships/"},
    };
    for (const Case& c : cases) {
        ProgramCopy copy;
        copy.AddData(c.folder);
        std::vector<fs::path> files;
        if (c.file)
            files.push_back(fs::path(copy.folder) / c.file);
        else
            for (const auto& e : fs::directory_iterator(fs::path(copy.folder) / "meshes" / "ships"))
                if (e.path().extension() == ".msh")
                    files.push_back(e.path());
        for (const fs::path& file : files) {
            std::string bytes;
            {
                std::ifstream in(file, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
        }
        Outcome r = RunKestrune(copy.folder, c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        if (!c.file) {
            EXPECT_NE(r.err.find(".msh: not a mesh (cut short or damaged) (the scene at Ashmere)"), std::string::npos)
                << r.err;
        }
    }
    // A window file whose kind word is a long run of bytes that are no text (each shown as
    // \xNN): the line names the file and its line, and stops well short of echoing them all.
    ProgramCopy copy;
    copy.AddData("gui");
    std::ofstream(fs::path(copy.folder) / "gui" / "Date.gui", std::ios::binary | std::ios::trunc)
        << "0 0 100 100 false false\n" + std::string(600, '\x80') + " \"x\"\n";
    Outcome r = RunKestrune(copy.folder, "/frames:1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("kestrune: cannot load gui/Date.gui, line ", 0), 0u) << r.err;
    const size_t data = r.err.find(" (data in ");
    ASSERT_NE(data, std::string::npos) << r.err;
    EXPECT_LE(data, std::string("kestrune: ").size() + DApplication::MaxFailureText + 3) << r.err;
}

// The music heard at the start screen: through SDL's disk audio driver, the first seconds
// of the program's sound hold the start screen's track (4 of sound.ini) as the game's own
// decoder reads the MP3.
TEST(KestruneProgram, TheStartScreenPlaysTheMusicTrack)
{
    const std::string dir = testpaths::MakeTempDir("diskaudio");
    const std::string raw = dir + "/out.raw";
    Outcome r = RunKestrune(testpaths::BinDir(), "/frames:120", "disk", "SDL_DISKAUDIOFILE='" + raw + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> out;
    {
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out.resize(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    }
    fs::remove_all(dir);

    // The track as the game decodes it (stereo 44100 Hz like the mixer's output).
    rendertest::LooseFiles files;
    CWaveFile track;
    ASSERT_TRUE(track.Open("music\\still_water.mp3"));
    ASSERT_EQ(track.m_format.channels, 2);
    std::vector<int16_t> decoded(44100 * 2 * 4);
    decoded.resize(track.Read(decoded.data(), uint32_t(decoded.size() * 2)) / 2);
    ASSERT_GT(decoded.size(), 44100u * 2);

    // Sound, not silence: the first sample above the noise floor.
    size_t first = 0;
    while (first < out.size() && std::abs(out[first]) < 64)
        ++first;
    ASSERT_LT(first + 2205 * 2 + 4096 * 2, out.size()) << "the output holds no music";

    // A stretch of the output matches the track at some offset (normalised correlation of
    // the left channel; the group's volume only scales it).
    // The track starts where the sound does, so the stretch lies within its first seconds.
    const size_t start = (first / 2 + 2205) * 2, n = 4096;
    double best = 0.0;
    for (size_t o = 0; o + n * 2 < decoded.size() && o < 44100 * 2 * 2; o += 2) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < n; i += 2) {
            const double x = out[start + i * 2], y = decoded[o + i * 2];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    EXPECT_GT(best, 0.95);
}

TEST(KestruneProgram, StartsWithEveryRegisteredBuiltin)
{
    // The program checks at start-up that every built-in is reachable by its name; it has
    // as many as this test program, which links the same libraries.
    Outcome r = RunKestrune(testpaths::BinDir(), "/log /frames:2");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string line = std::to_string(RegisteredFunctionCount()) + " built-in functions registered";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Loading ruleset from universe\\strategy\\rules.ini"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Loading ruleset from universe\\tactics\\subroutines.ini"), std::string::npos) << r.err;
}

TEST(KestruneProgram, ADamagedRuleFileEndsStartupNamingTheFile)
{
    struct Case {
        const char* file;
        const char* damage;
        const char* says;
    } cases[] = {
        {"universe/strategy/rules.ini", "Rulez\r\n", "universe/strategy/rules.ini, line 1: Not rule Rulez"},
        {"universe/aitactics/standard.tactic", "Rule Event a Action \"max(1)\" end\r\n",
         "universe/aitactics/standard.tactic, line 1: bad action"},
        // Control bytes of a damaged file reach the terminal escaped, never as they are.
        {"universe/strategy/rules.ini", "\x1b[2J\x07\xff\r\n", "line 1: Not rule \\x1B[2J\\x07\\xFF"},
    };
    for (const Case& c : cases) {
        ProgramCopy copy;
        copy.AddData("universe");
        fs::path damaged = fs::path(copy.folder) / c.file;
        std::ifstream in(damaged, std::ios::binary);
        std::stringstream text;
        text << c.damage << in.rdbuf();
        in.close();
        std::ofstream(damaged, std::ios::binary) << text.str();

        Outcome r = RunKestrune(copy.folder, "/frames:2");
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        for (char ch : r.err.substr(0, r.err.size() - 1))
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(static_cast<unsigned char>(ch)) << " in " << r.err;

        // The log quotes the file too, escaped in the same way.
        if (std::string(c.damage).find('\x1b') != std::string::npos) {
            Outcome logged = RunKestrune(copy.folder, "/log /frames:2");
            EXPECT_EQ(logged.err.find('\x1b'), std::string::npos);
            EXPECT_NE(logged.err.find("\\x1B"), std::string::npos) << logged.err;
        }
    }
}

TEST(KestruneProgram, ShotSwitchSavesAFrameWithTheCursorAfterTheLoadingAnimation)
{
    // A program folder of its own, and a player's home without a data folder yet: the
    // screenshot goes into "screenshots" there, made with the folders above it.
    std::string root = testpaths::MakeTempDir("shot");
    fs::path prog = fs::path(root) / "prog";
    fs::create_directories(prog);
    fs::copy_file(fs::path(testpaths::BinDir()) / "kestrune", prog / "kestrune");
    std::string pack = "'" + testpaths::BinDir() + "/kestrune_pack' '" + (prog / "kestrune.dat").string() + "' '" +
                       testpaths::BinDir() + "' kestrune -x save -x screenshots -x movies";
    ASSERT_EQ(std::system(pack.c_str()), 0);

    Outcome r = RunKestrune(prog.string(), "/log /shot /frames:3", "dummy",
                            "XDG_CONFIG_HOME='" + root + "/config' XDG_DATA_HOME='" + root + "/data'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("loading animation shows frame 0"), std::string::npos) << r.err;

    std::vector<fs::path> shots;
    ASSERT_TRUE(fs::is_directory(fs::path(root) / "data" / "kestrune" / "screenshots"));
    for (const auto& e : fs::directory_iterator(fs::path(root) / "data" / "kestrune" / "screenshots"))
        shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u);
    std::ifstream in(shots[0], std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(root);
    ASSERT_GT(f.size(), 54u);
    auto u32 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24); };
    const uint32_t w = u32(18), h = u32(22), row = (w * 3 + 3) & ~3u;
    ASSERT_EQ(f.size(), 54u + size_t(row) * h);
    auto brightest = [&](uint32_t x, uint32_t y) {
        size_t at = 54 + size_t(h - 1 - y) * row + size_t(x) * 3;
        return std::max({f[at], f[at + 1], f[at + 2]});
    };
    // The cursor at the top left, where the mouse starts; the rest of the frame is black. (The
    // program runs on the real clock: on a busy machine the start screen's picture may have
    // begun to fade in by the third frame, a few steps above black.)
    int cursor = 0, elsewhere = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (x < 32 && y < 40)
                cursor += brightest(x, y) != 0;
            else
                elsewhere += brightest(x, y) > 24;
        }
    EXPECT_GT(cursor, 50);
    EXPECT_EQ(elsewhere, 0);
}

// "/shot" on a disk that has no room for the picture: no part of a picture is left in the
// folder, the program says so in one line, and it ends as it would have.
TEST(KestruneProgram, AShotTheDiskHasNoRoomForIsNamedAndLeavesNoPart)
{
    const std::string root = testpaths::MakeTempDir("fullshot");
    // Files of the program stop growing at half a megabyte (a 1024 x 768 picture takes 2.4);
    // the signal a process gets for it is ignored, as the one for a full disk is not sent.
    const std::string full = "trap '' XFSZ; ulimit -f 1000; XDG_CONFIG_HOME='" + root + "/config' XDG_DATA_HOME='" +
                             root + "/data'";
    Outcome r = RunKestrune(testpaths::BinDir(), "/shot /frames:3", "dummy", full);
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path shots = fs::path(root) / "data" / "kestrune" / "screenshots";
    const std::string line = "kestrune: cannot write the screenshot " + shots.string() + "/kestrune shot ";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << r.err;
    ASSERT_TRUE(fs::is_directory(shots));
    EXPECT_TRUE(fs::is_empty(shots));
    fs::remove_all(root);
}

// A cache folder that has no room, cannot be made or cannot be written: the OpenGL driver's own
// shader cache is turned off before the driver starts (it would bring the program down writing
// into it), the program says so, and why, in one line and runs. With room, nothing is said.
TEST(KestruneProgram, ACacheFolderWithoutRoomTurnsTheDriversShaderCacheOff)
{
    const std::string root = testpaths::MakeTempDir("cachefull");
    std::ofstream(root + "/file") << "in the way";
    // The driver's variables as this test sets them, whatever the environment it runs in.
    const std::string home = "unset MESA_SHADER_CACHE_DIR MESA_GLSL_CACHE_DIR MESA_SHADER_CACHE_DISABLE "
                             "MESA_GLSL_CACHE_DISABLE; XDG_CONFIG_HOME='" +
                             root + "/config' XDG_DATA_HOME='" + root + "/data' ";
    const std::string fine = root + "/cache";
    const std::string unmade = root + "/file/cache";
    const std::string shut = testpaths::ReadOnlyFolder(root);
    struct Case {
        const char* what;
        std::string env;
        std::string folder; // named in the line; empty: no line
        const char* why;
    } cases[] = {
        {"room", home + "XDG_CACHE_HOME='" + fine + "'", "", ""},
        {"no folder", home + "XDG_CACHE_HOME='" + unmade + "'", unmade, "cannot be made"},
        {"the driver's own folder", home + "XDG_CACHE_HOME='" + fine + "' MESA_SHADER_CACHE_DIR='" + unmade + "'",
         unmade, "cannot be made"},
        {"a read-only folder", home + "XDG_CACHE_HOME='" + fine + "' MESA_SHADER_CACHE_DIR='" + shut + "'", shut,
         "cannot be written"},
        // Files stop growing at half a megabyte.
        {"a full disk", "trap '' XFSZ; ulimit -f 1000; " + home + "XDG_CACHE_HOME='" + fine + "'", fine,
         "has no room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = RunKestrune(testpaths::BinDir(), "/frames:20 starmap", "dummy", c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string line = "kestrune: the cache folder " + c.folder + " " + c.why +
                                 "; the graphics driver's shader cache is off for this run\n";
        if (c.folder.empty()) {
            EXPECT_EQ(r.err.find("shader cache"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("shader cache"), r.err.rfind("shader cache")) << r.err;
        }
    }
    fs::remove_all(root);
}

// "/frames:0" (a count a script worked out to be 0): the game starts and closes again before
// its first frame, with status 0, at once; with "/shot" it says there is no frame to take.
TEST(KestruneProgram, NoFramesAskedForClosesBeforeTheFirstFrame)
{
    const struct {
        const char* args;
        const char* said; // a line on stderr, or none
    } cases[] = {
        {"/frames:0 starmap", nullptr},
        {"/frames:0 /shot starmap", "kestrune: /frames:0 draws no frame: no screenshot is taken\n"},
        {"/FRAMES:00", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string data = testpaths::MakeTempDir("noframe");
        Outcome r = RunKestrune(testpaths::BinDir(), c.args, "dummy",
                                "XDG_CONFIG_HOME='" + data + "/config' XDG_DATA_HOME='" + data + "/data'");
        EXPECT_EQ(r.status, 0) << r.err; // timeout's 124 when it runs on
        if (c.said)
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("kestrune:"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(data + "/data/kestrune/screenshots") &&
                     !fs::is_empty(data + "/data/kestrune/screenshots"));
        fs::remove_all(data);
    }
}
