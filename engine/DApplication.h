#pragma once
// The application frame: program start-up, the window and its message pump, the frame clock
// and run modes, keyboard-modifier and mouse state, movie capture and screenshots.
//
// The game derives its application from DApplication and fills in the four virtual slots.
// There is one application object; g_application points to it while it lives.

#include "platform/PMsg.h"

#include <cstdint>
#include <string>

class PWindow;
class DSpace;
class CWaveIO;
class DFileSystem;
struct DFrameImage;
struct PGuid;

// Reads the back buffer (the renderer supplies it); false when there is nothing to read.
using DBackBufferReader = bool (*)(DFrameImage& out);

class DApplication {
public:
    // Key-modifier bits OR-ed into the key code of every key-down the game sees.
    static constexpr uint32_t ModShift = 0x10000;
    static constexpr uint32_t ModCtrl = 0x20000;
    static constexpr uint32_t ModAlt = 0x30000; // Alt sets both bits
    // Alt+F11 (and Shift+Ctrl+F11): taken by the frame, never reaches the game.
    static constexpr uint32_t KeyAltF11 = 0x3007A;

    DApplication();
    virtual ~DApplication();
    DApplication(const DApplication&) = delete;
    DApplication& operator=(const DApplication&) = delete;

    // The four slots the game fills in.
    virtual bool Init();                                                // last step of start-up
    virtual void Done();                                                // first step of shutdown
    virtual void Frame(float dt);                                       // once per frame
    virtual bool Message(uint32_t msg, uint32_t wParam, int32_t lParam); // true: handled

    // The sound device, which the sound system above the frame provides: 2 channels, 44100 Hz,
    // 16 bits, with 3D sound, started on the window after it shows, on the driver (null: the
    // default output); null when it cannot start. The frame alone has no sound (null). A class
    // that starts a device also ends it, through StopSoundDevice, before its own destruction is
    // over.
    virtual CWaveIO* StartSoundDevice(const PGuid* driver);
    virtual void StopSoundDevice(CWaveIO* device);

    // Brings the program up; false when a step fails (FailureText says which).
    bool Startup(const char* commandLine, const char* title, const char* colourSearchPath);
    void Shutdown();
    bool CreateAppWindow(const char* title);
    // Creates the renderer on the window with the display settings; false (none) on failure.
    bool StartRenderer();
    // Reads the list of the staged data files and names, one line each, those that are
    // missing or of another size (at most MaxDataFindings lines, then how many more).
    void CheckDataFiles();
    static constexpr size_t MaxDataFindings = 12;
    static int32_t WindowProc(PWindow& window, uint32_t msg, uint32_t wParam, int32_t lParam);
    bool HandleMessage(uint32_t msg, uint32_t wParam, int32_t lParam);
    // One pass of the message pump and, when due, one frame. False once the quit message has
    // been taken (and on every call after that). May be called from inside Frame or Message;
    // a close of the window taken by such a nested call ends it (false) without shutting the
    // game down under the callers, and the outermost call shuts it down.
    bool RunFrame();
    // Runs frames until the program ends, then deletes the application (this object).
    void Run();
    // Ends the program: no more frames, and a close request to the window.
    void Quit();
    void SetRunMode(int mode);
    void SetMousePos(int x, int y);
    void StartMovieCapture();

    // What made start-up fail, for the one line the program prints; empty when nothing did.
    const char* FailureText() const { return m_failure.c_str(); }
    // Records the first failure of start-up (printf-style) and returns false. A file that
    // cannot be loaded ("cannot load ...") is followed by where the data was searched.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The longest failure text before the data folder is added; longer ones end in "...".
    static constexpr size_t MaxFailureText = 240;
    // Where the data is mounted from: the archive file, or the folder of the loose files.
    std::string DataLocation() const;
    // A text for a message line: backslashes of game paths as "/", bytes outside printable
    // ASCII as \xNN.
    static std::string MessageText(const std::string& text);

    // Writes the back buffer as a 24-bit bitmap file; false without a back-buffer reader.
    bool SaveScreenshot(const char* path);
    void SetBackBufferReader(DBackBufferReader reader) { m_backBufferReader = reader; }

    // Debugging and tests: close the window after this many frames (0: never), as if the
    // player closed it; and a clock of one's own (counter, counts per second).
    void CloseAfterFrames(uint32_t frames) { m_closeAfterFrames = frames; }
    // Debugging: a screenshot of that frame (counted from 1; 0: none).
    void ScreenshotAtFrame(uint32_t frame) { m_shotAtFrame = frame; }
    void SetClockSource(int64_t (*counter)(), int64_t frequency);
    // How a frame out of sight waits (null: really sleeps); a test's clock may pass instead.
    void SetNap(void (*nap)(uint32_t milliseconds));
    // Milliseconds on the application's clock: the real one, or the one a test gave it.
    uint32_t ClockMilliseconds() const;

    // Back-buffer size from the display settings: the width is tripled with triple head; a
    // tripled window wider than the screen is narrowed to the screen, keeping its aspect.
    static void BackBufferSize(int width, int height, int tripleHead, int displayMode, int screenWidth,
                               int& outWidth, int& outHeight);
    // Whether a folder holds the game's data: the archive "<name>.dat" or the loose
    // "universe" folder.
    using DataCheck = bool (*)(const std::string& folder, const std::string& name);
    static bool HoldsGameData(const std::string& folder, const std::string& name);
    // Splits the program file's path into its folder (ending in "/") and its base name (lower
    // case, without extension). A program in a build folder named "debug" finds its data in
    // the folder above: the folder is cut before the first "debug/", unless the data is
    // beside the program itself (holdsData, HoldsGameData when none is given).
    static bool SplitProgramPath(const std::string& path, std::string& folder, std::string& name,
                                 DataCheck holdsData = nullptr);
    // A data folder given from outside (the installed game's launcher): the program runs
    // there instead of in its own folder. Empty: the program folder.
    void SetDataFolder(const std::string& folder) { m_dataFolder = folder; }
    // The data folder of every application made from now on that is given none (test
    // programs, which are built apart from the data).
    static void SetDefaultDataFolder(const std::string& folder);

    // ---- State read and set across the game (see the frame's description) ----
    bool cursorWarp = false; // pin the cursor at warpX/warpY on the next frame
    bool running = false;    // between a successful start-up and the start of shutdown
    std::string programName;   // lower case, no extension: names the archive
    std::string programFolder; // ends in "/"; the data's folder, current while the program runs
    std::string startFolder;   // the working directory at start-up, ending in "/" (Shutdown returns to it)
    std::string commandLine;
    int32_t width = 0, height = 0; // back-buffer size; three displays wide with triple head
    PWindow* window = nullptr;
    DSpace* space = nullptr;    // the renderer
    bool noShaders = false;     // a shader file failed: the renderer starts without shaders
    CWaveIO* waveIO = nullptr;  // the sound device; null when sound failed
    int64_t counterFrequency = 0;
    bool restartClock = false;
    int32_t runMode = 0; // 0 no frames, 1 one frame (dt 0) per waited message, 2 continuous
    int32_t framesLastSecond = 0; // non-zero only in the frame that starts a new second
    bool capturing = false;
    bool hideInterface = false;
    // The window is minimised or hidden: each frame first waits kOutOfSightFrameMs.
    bool outOfSight = false;
    static constexpr uint32_t kOutOfSightFrameMs = 100;
    int32_t mouseX = 0, mouseY = 0;
    int32_t mouseButtons = 0; // 1 left, 2 right
    int32_t prevMouseX = 0, prevMouseY = 0;
    int32_t prevMouseButtons = 0; // buttons as they were at the last release
    uint32_t keyModifiers = 0;    // ModShift, ModCtrl, ModAlt
    int32_t warpX = 0, warpY = 0;
    int64_t lastFrameTime = 0; // 0.1 ms
    int32_t framesThisSecond = 0;
    bool screenshotRequest = false;
    std::string moviePrefix;
    uint32_t movieFrame = 0;

    // The folder name below the player's data folder, made when missing and ending in "/";
    // empty (and said once on stderr) when it cannot be made or written.
    std::string UserFolder(const char* name);

private:
    std::string m_unwritable; // folders already reported as unwritable, ";"-separated
    std::string m_dataFolder;
    bool m_quitTaken = false;
    // RunFrame calls under way (a modal screen's loop runs frames inside a frame).
    int32_t m_frameDepth = 0;
    // The window was closed inside a nested frame: the nested loops end first, and the
    // outermost frame carries the close out once nothing on the stack uses the game.
    bool m_closePending = false;
    std::string m_failure;
    DFileSystem* m_madeFileSystem = nullptr; // the file system Startup made, if it made one
    DBackBufferReader m_backBufferReader = nullptr;
    // What became of a picture of the back buffer written to a file (WriteBmp).
    enum class PictureWrite { Written, NothingToRead, NotWritten };
    PictureWrite WritePicture(const char* path, bool durable);
    int64_t (*m_counter)() = nullptr;
    void (*m_nap)(uint32_t milliseconds) = nullptr;
    uint32_t m_closeAfterFrames = 0;
    uint32_t m_shotAtFrame = 0;
    uint32_t m_framesRun = 0;
};

// The one application, while it lives.
extern DApplication* g_application;
