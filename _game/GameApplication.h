#pragma once
// The game's application: start-up of everything the game needs beside the engine, the
// per-frame work, input routing and the command line. One instance; g_gameApplication
// points to it while it lives.

#include "engine/DApplication.h"
#include "engine/DFile.h"
#include "engine/DRenderStats.h"
#include "tactics/TApplicationRequests.h"
#include "gui/GuiHost.h"
#include "screens/ScreenHost.h"

#include <cstdint>
#include <string>
#include <vector>

class DEfxBase;
class DFile;
class DStream;
class DTextOverlay;
class NpcPictureCache;
class DGuiManager;
class GVView;
class GIMsgBox;
class DTexture;
class DLoadingAnim;
class GIInterface;

class GameApplication : public DApplication,
                        public TApplicationRequests,
                        public GuiHost,
                        public ScreenHost {
public:
    // ---- what the interface asks of the game (GuiHost) ----
    DApplication* Application() override { return this; }
    DGuiManager* GuiManager() override { return guiManager; }
    DTextOverlay* MainOverlay() override { return mainOverlay; }
    DEfxBase* Effects() override { return effects; }

    // ---- what the screens ask of the game (ScreenHost) ----
    std::string TidySaveFolder() override;
    bool IsSaveFileName(const char* name) override { return IsSaveName(name); }
    std::string SaveFilePath(const char* name) override { return SavePath(name); }
    NpcPictureCache* PictureCache() override { return pictureCache; }

    // Ctrl+Shift+F8: toggles the statistics line.
    static constexpr uint32_t KeyStatistics = 0x30077;
    // The key of the statistics line's texts in the statistics overlay.
    static constexpr int32_t StatisticsKey = 10000;

    GameApplication();
    ~GameApplication() override;

    // The start-up failure for a texture it cannot go without: the texture's file and what
    // is wrong with it, when a load noted it after noted (LoadFailuresNoted); false.
    bool FailTexture(const char* name, uint64_t noted);
    bool Init() override;

    // What the tactical scenes ask of the application.
    DEfxBase* EffectSystem() const override { return effects; }
    DTextOverlay* MainTextOverlay() const override { return mainOverlay; }
    void Done() override;
    void Frame(float dt) override;
    bool Message(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    // The game's sound device (CWaveIO), with 3D sound.
    CWaveIO* StartSoundDevice(const PGuid* driver) override;
    void StopSoundDevice(CWaveIO* device) override;

    // The script start-up files: named constants, the global strategy rule set with the
    // universe pool and its variables, and the AI scripts. False ends start-up.
    bool InitScripts();
    // Creates the first view from the command line; false ends start-up.
    bool ParseCommandLine();
    void SetCursorType(int type);
    // The statistics line (frames of the last second, the renderer's counters, free texture
    // memory) at the top right, while it is switched on.
    void DrawStatistics();

    // ---- modal screens ----
    // Runs the screen in nested frames until it ends the run (EndModal); optionally hides
    // every other shown screen meanwhile. Input goes to the screen alone. Returns the result
    // the screen left, 0 when the program ended during the run.
    int RunModal(GIInterface* screen, bool hideOthers);
    // The message box with the texts of the two keys: mode 0 OK, 1 OK and Cancel, 3 Yes, No
    // and Cancel. Returns 1 OK, 2 Cancel, 6 Yes or 7 No.
    int MessageBox(const char* titleKey, const char* textKey, int mode) override;
    // What a modal screen calls to end its run with a result.
    void EndModal(int result) override;

    // What the GUI manager asks: key-downs go to no window; Esc's main menu.
    static bool GuiKeysHeldBack();
    static void GuiOpenMainMenu();
    // Draws the cursor quad at the mouse position (nothing without a cursor).
    void DrawCursor();

    // ---- saved games ----
    // Writes the strategic game to "save\<name>.sav" in the player's data folder (made when
    // missing; a folder that cannot be written is named on stderr and nothing changes): the
    // text sections of WriteSaveSections through a stream with zero-run coding. The file is
    // written beside the old one and takes its place only once complete and on the disk, so
    // a failed write leaves the old save as it was. False, with nothing changed, for a name
    // that is not a plain file name, without a universe or a main view, or when the file
    // cannot be written whole.
    bool SaveGame(const char* name) override;
    // Reads "save\<name>.sav" of the player's data folder. The file is read once, whole,
    // and its checksum line checked before anything of it goes into the game: a damaged save
    // is refused with the running game untouched. Then the battle scenes go, the universe is
    // emptied (Reset), the strategy rules' switches go back to their defaults, and the
    // sections are read. False when the file is missing (nothing changes) or does not read
    // whole; the running game is then read back as it was (or, failing that, a new game
    // starts from the database), never half loaded.
    bool LoadGame(const char* name) override;
    LoadRefusal LastLoadRefusal() override { return lastLoadRefusal; }
    // A fresh strategic game: a new universe pool with the strategy variables, the strategy
    // rules' switches and machines as their file has them, and the universe read anew from
    // the database. The view's scenes and the galaxy's markers go before, and every screen is
    // reset after, as after a load. False when the database does not load.
    bool NewGame() override;
    // The sections of a saved game, in their fixed order: "UNIVERSE", "VARS", "RULES",
    // "NPCS", "HISTORY", "RELATIONS", "RACES", then one "VARTREE" per variable set of the
    // running battle. Each is its keyword line, the body and "END".
    static void WriteSaveSections(DStream* stream);
    // Reads the sections of a saved game to the end of the file, each handed to its reader
    // after its keyword. True only when every section read whole (closed by its own end
    // before the file ends), none came twice, no unknown word stood between them and none of
    // the seven is missing. The caller empties the universe first.
    // Then "GVSPACE" ends the text part: with a main view its binary tail, which follows in
    // the file's text up to its end, is read and must read whole.
    static bool ReadSaveSections(DFile* file);
    // The binary tail after "GVSPACE" into the main view, from the file's text in memory: the
    // file is never opened again, so the tail is always the one of the text that was read.
    static bool ReadViewTail(DFile* file);
    // The whole game (sections and, with a main view, its tail) into a file, closed by the
    // checksum line; false when it cannot be written whole or the view cannot be saved in
    // its state.
    static bool WriteGameFile(const std::string& path);
    // What became of a saved game read from the disk.
    enum class SaveRead {
        Read, // whole, its checksum matching
        Unsealed, // whole, without a checksum line (a save from before saves had one): read as
                  // it is, it is taken only when the game writes back the very bytes it read
        Missing, // no file of that name
        Unreadable, // there, but no file a save can be (a folder, a pipe, far too large)
        Damaged, // its checksum does not match
    };
    // A saved game's bytes as they were read: the checksum line checked and taken off, the
    // rest made a text in memory (no include expansion) that holds the text part and the
    // view's binary tail, for ReadGameFile. file: null unless the result is Read or Unsealed.
    static SaveRead OpenSaveBytes(const char* path, const char* bytes, size_t size, DFilePtr& file);
    // The same for the file at path, read from the disk in one go; what is wrong is logged
    // (a file that is there but is no save also said on stderr).
    static SaveRead ReadSaveFile(const std::string& path, DFilePtr& file);
    // Empties the game and reads a saved one from the file of OpenSaveBytes; false when it
    // does not read whole (the game is then partly read).
    bool ReadGameFile(DFile* file);
    // Whether the game as it runs now writes exactly the bytes of a save's file (its text and
    // tail, without the checksum line): true also when the game cannot be written here (there
    // is nothing to compare with then).
    static bool WritesBack(const DFile& file);
    // Where the running game is put aside while another is loaded: a temporary of this
    // process's own (another running copy loading at the same time puts its game elsewhere).
    static std::string RunningGamePath();
    // A new universe pool (letter U) with the strategy variables, the global strategy rule
    // set's pool and the U slot; the set's old pool goes.
    static void InstallUniversePool();
    // The saved games' folder, "save\" in the player's data folder.
    static std::string SaveFolder();
    // "save\<name>.sav" in the player's data folder.
    static std::string SavePath(const char* name);
    // The temporary a save to path ("...\<name>.sav") is written into before it takes the
    // save's place: "<name>.sav.<process id>.tmp", so that copies of the game running side by
    // side never write into one file and each can tell whose temporary it meets.
    static std::string TemporaryPath(const std::string& path);
    // Whether a temporary of the save folder is left over from a save that will never end:
    // its writer is this process (which writes none while it looks), a process that is gone,
    // or one that started only after the file's last write (its id was handed out again).
    // A temporary of a copy still at work is never stale. One without a writer's id (made by
    // an older build) is stale once nothing wrote to it for kStaleTemporaryAge seconds.
    // Names that are no save temporaries are not stale.
    static bool IsStaleTemporary(const char* fileName, double secondsSinceWritten);
    static constexpr double kStaleTemporaryAge = 3600.0;
    // Removes the stale temporaries of the save folder (listings of "*.sav" never show
    // temporaries). Runs at start-up and before each save. Returns how many.
    static int RemoveStaleSaves();
    // A name a saved game may have: 1 to 200 characters, no folder separators, drive colon
    // or control characters, and not starting with a point.
    static bool IsSaveName(const char* name);

    // One step of the loading animation, while the game has one and is loading (the
    // texture, mesh and scene loaders call it after each thing they load).
    static void TickLoadingAnimation();

    // What the program's arguments ask for before anything starts.
    enum class ProgramRequest { Run, Help, Version, Unknown };
    // "--help", "-h" and "/?" ask for the usage, "--version" for the version; "--data=FOLDER"
    // (the installed game's launcher) names the data folder, given back in dataFolder and
    // taken off the arguments. Any other word that starts with "-", or with "/" without being
    // one of the game's own prefixes ("/c", "/s"), a debugging switch ("/log", "/shot",
    // "/frames:N") or a path (one that exists, or a word with a further "/"), is unknown and
    // named in bad. args gets what is left for the game.
    static ProgramRequest CheckArguments(int argc, const char* const* argv, std::vector<std::string>& args,
                                         std::string& dataFolder, std::string& bad);
    // The usage text (ends in a line feed) and the version line (without one).
    static std::string UsageText();
    static const char* VersionText();

    // The program entry's helpers. The command line is the arguments after the program name,
    // joined by blanks; an argument holding a blank is put in double quotes.
    static std::string BuildCommandLine(int argc, const char* const* argv);
    // Takes the debugging switches off the front of the command line, among the game's own
    // "/c " and "/s " prefixes: "/log " routes the logs to stderr, "/frames:N " closes the
    // window after N frames, and (when shot is given) "/shot " saves a screenshot of the last
    // of those frames (of the first without "/frames:"). framesGiven (when given) tells a
    // "/frames:0 " (no frame at all) from no "/frames:" (frames 0 either way). Returns the
    // command line the game sees.
    static std::string TakeDebugSwitches(const std::string& commandLine, bool& log, uint32_t& frames,
                                         bool* shot = nullptr, bool* framesGiven = nullptr);

    DEfxBase* effects = nullptr;
    DTextOverlay* mainOverlay = nullptr;
    DTextOverlay* statisticsOverlay = nullptr;
    NpcPictureCache* pictureCache = nullptr;
    DGuiManager* guiManager = nullptr;
    GVView* view = nullptr; // the current view; none ends the program at the next frame
    int32_t modalResult = 0;
    int32_t languageIndex = 0; // column of the text list ("GAMELANGUAGE")
    DRenderStats statistics; // maxima of the renderer's counters since the last line
    GIMsgBox* messageBox = nullptr;
    DTexture* cursorTexture = nullptr;
    int32_t cursorType = 0;
    float cursorRect[4] = {}; // left, top, width, height in texels; left < 0: no cursor
    float cursorHotspot[2] = {};
    DLoadingAnim* loadingAnimation = nullptr;
    bool loadingFlag = false; // start-up: loads tick the loading animation
    int32_t modalDepth = 0;
    // What the last load that did not load left of the game (LastLoadRefusal).
    LoadRefusal lastLoadRefusal = LoadRefusal::GameKept;
    GIInterface* modalScreen = nullptr;
    bool modalDone = false;
    bool statisticsOn = false;
    // Set by a run that does all its work during start-up ("txtlist"): start-up then ends
    // the program without a failure.
    bool doneAtStartup = false;
};

extern GameApplication* g_gameApplication;
