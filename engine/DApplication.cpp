#include "engine/DApplication.h"

#include "engine/Log.h"
#include "engine/DColor.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DFrameImage.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PAudioOut.h"
#include "platform/PClock.h"
#include "platform/PDriverCache.h"
#include "platform/PGuid.h"
#include "platform/PKeys.h"
#include "platform/PMemory.h"
#include "platform/PPath.h"
#include "platform/PWindow.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

DApplication* g_application = nullptr;

namespace {
void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }


// Room the heap is reserved with at start-up (more than a battle holds).
constexpr size_t kHeapReserve = size_t(256) << 20;

// The system cursor is visible until start-up hides it.
bool g_cursorShown = true;

// The modifier bits a Shift, Ctrl or Alt key stands for; 0 for other keys.
uint32_t ModifierBits(uint32_t vk)
{
    switch (vk) {
    case VK_SHIFT:
        return DApplication::ModShift;
    case VK_CONTROL:
        return DApplication::ModCtrl;
    case VK_MENU:
        return DApplication::ModAlt;
    default:
        return 0;
    }
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The renderer's back buffer, for screenshots and movie frames.
bool ReadRendererBackBuffer(DFrameImage& out)
{
    return g_application && g_application->space && g_application->space->ReadBackBuffer(out);
}

std::string FormatLocalTime(const char* format)
{
    std::tm now = PClock::LocalTime(PClock::Now());
    char text[260];
    size_t n = std::strftime(text, sizeof(text), format, &now);
    return std::string(text, n);
}

} // namespace

namespace {
std::string& DefaultDataFolder()
{
    static std::string folder;
    return folder;
}
} // namespace

void DApplication::SetDefaultDataFolder(const std::string& folder) { DefaultDataFolder() = folder; }

DApplication::DApplication() : m_dataFolder(DefaultDataFolder()), m_counter(&PClock::Counter), m_nap(&SleepMilliseconds)
{
    g_application = this;
}

DApplication::~DApplication()
{
    // An application deleted without a shutdown still lets go of its devices (the sound
    // device went with the class that started it).
    delete space; // before the window its device draws on
    space = nullptr;
    if (m_madeFileSystem && g_FileSystem == m_madeFileSystem) {
        delete g_FileSystem;
        g_FileSystem = nullptr;
    }
    m_madeFileSystem = nullptr;
    if (window) {
        window->DetachProc();
        delete window;
        window = nullptr;
    }
    if (g_application == this)
        g_application = nullptr;
}

bool DApplication::Init() { return true; }
void DApplication::Done() {}
void DApplication::Frame(float) {}
bool DApplication::Message(uint32_t, uint32_t, int32_t) { return false; }

CWaveIO* DApplication::StartSoundDevice(const PGuid*) { return nullptr; }

void DApplication::StopSoundDevice(CWaveIO*) {}

bool DApplication::Fail(const char* format, ...)
{
    if (m_failure.empty() && format) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        // What a damaged file's bytes make of the line (a long token echoed, each byte shown
        // as \xNN) is cut: the file and line come first and stay.
        std::string line = MessageText(text);
        if (line.size() > MaxFailureText) {
            size_t cut = MaxFailureText;
            const size_t escape = line.rfind("\\x", cut);
            if (escape != std::string::npos && escape + 4 > cut)
                cut = escape;
            line = line.substr(0, cut) + "...";
        }
        // A file that does not load is looked for in the mounted data: say where that is.
        if (line.rfind("cannot load ", 0) == 0 && g_FileSystem && g_FileSystem->IsMounted())
            line += " (data in " + MessageText(DataLocation()) + ")";
        m_failure = line;
    }
    return false;
}

std::string DApplication::DataLocation() const
{
    if (g_FileSystem && !g_FileSystem->IsLooseFiles() && g_FileSystem->ArchivePath()[0])
        return g_FileSystem->ArchivePath();
    std::string cwd = PPath::GetCwd();
    return cwd.empty() ? programFolder : cwd;
}

std::string DApplication::MessageText(const std::string& text)
{
    // The game's paths use backslashes; messages show them as the system writes them. Bytes
    // outside printable ASCII (a damaged file's control characters, say) are shown as \xNN.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += '/';
        } else if (u < 0x20 || u >= 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void DApplication::SetNap(void (*nap)(uint32_t milliseconds)) { m_nap = nap ? nap : &SleepMilliseconds; }

void DApplication::SetClockSource(int64_t (*counter)(), int64_t frequency)
{
    m_counter = counter ? counter : &PClock::Counter;
    counterFrequency = counter ? frequency : PClock::Frequency();
    restartClock = true;
}

void DApplication::BackBufferSize(int w, int h, int tripleHead, int displayMode, int screenWidth, int& outWidth,
                                  int& outHeight)
{
    if (tripleHead != 0) {
        w *= 3;
        if (displayMode == 2 && screenWidth > 0 && w > screenWidth) {
            h = static_cast<int>(static_cast<int64_t>(h) * screenWidth / w);
            w = screenWidth;
        }
    }
    outWidth = w;
    outHeight = h;
}

uint32_t DApplication::ClockMilliseconds() const
{
    const uint64_t frequency = static_cast<uint64_t>(counterFrequency > 0 ? counterFrequency : 1);
    const uint64_t now = static_cast<uint64_t>(m_counter ? m_counter() : 0);
    return static_cast<uint32_t>(now / frequency * 1000u + now % frequency * 1000u / frequency);
}

bool DApplication::HoldsGameData(const std::string& folder, const std::string& name)
{
    struct stat st;
    return (::stat((folder + name + ".dat").c_str(), &st) == 0 && S_ISREG(st.st_mode)) ||
           (::stat((folder + "universe").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool DApplication::SplitProgramPath(const std::string& path, std::string& folder, std::string& name,
                                    DataCheck holdsData)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= path.size())
        return false;
    folder = path.substr(0, slash + 1);
    std::string base = path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    for (char& c : base)
        c = LowerAscii(c);
    name = base;

    // A build folder named "debug" is not where the data lives: the folder above it is,
    // unless the data is right there (a complete game copied into a folder named so).
    if ((holdsData ? holdsData : &HoldsGameData)(folder, name))
        return true;
    for (size_t at = 0; at + 7 <= folder.size(); ++at) {
        if (folder[at] != '/')
            continue;
        static const char kDebug[] = "debug/";
        bool match = true;
        for (size_t i = 0; i < 6 && match; ++i)
            match = LowerAscii(folder[at + 1 + i]) == kDebug[i];
        if (match) {
            folder.resize(at + 1);
            break;
        }
    }
    return true;
}

bool DApplication::Startup(const char* cmdLine, const char* title, const char* colourSearchPath)
{
    // The heap the start-up fills is reserved ahead in large pages (where the system has
    // them): mapping it one small page at a time can cost more than the loading itself.
    PMemory::PrepareHeap(kHeapReserve);
    // 1. Program name and folder; the program folder becomes the current directory.
    if (!SplitProgramPath(PPath::ProgramFile(), programFolder, programName))
        return Fail("cannot find the program file");
    if (!m_dataFolder.empty()) {
        programFolder = PPath::FullPath(m_dataFolder.c_str());
        if (programFolder.back() != '/')
            programFolder += '/';
    }
    startFolder = PPath::GetCwd();
    if (startFolder.empty())
        startFolder = programFolder;
    if (!PPath::SetCwd(programFolder.c_str()))
        return Fail("cannot enter the data folder %s", programFolder.c_str());

    // 2.
    LogPrint("initializing DApplication");
    LogIndent();
    // The start-up's lines stay indented until it ends, also when it fails part way.
    struct Unindent {
        ~Unindent() { LogUnindent(); }
    } unindent;
    // The OpenGL driver's own shader cache, before anything starts the driver: a cache
    // folder without room would bring the program down inside the driver.
    if (const std::string cacheOff = PDriverCache::Prepare(); !cacheOff.empty())
        LogWarning("%s", cacheOff.c_str());

    // 3. Settings record (a missing key leaves the defaults).
    g_Settings.Load();

    // 4. Back-buffer size.
    int screenW = 0, screenH = 0;
    const bool haveDesktop = PWindow::GetDesktopSize(screenW, screenH);
    BackBufferSize(g_Settings.width, g_Settings.height, g_Settings.tripleHead, g_Settings.mode, screenW, width,
                   height);
    if (width <= 0 || height <= 0) {
        // No window can have that size: the defaults serve, as after a renderer failure.
        LogPrint("bad display size %d x %d, using the defaults", width, height);
        g_Settings.SetDefaults();
        BackBufferSize(g_Settings.width, g_Settings.height, g_Settings.tripleHead, g_Settings.mode, screenW, width,
                       height);
    }

    // 5.
    commandLine = cmdLine ? cmdLine : "";
    if (!counterFrequency)
        counterFrequency = PClock::Frequency();

    // 6. File system: the archive beside the program, else loose files.
    if (!g_FileSystem)
        g_FileSystem = m_madeFileSystem = new DFileSystem();
    std::string archive = programFolder + programName + ".dat";
    if (!g_FileSystem->Init(archive.c_str(), programName.c_str()) && !g_FileSystem->Init(nullptr, nullptr))
        return Fail("cannot mount the data (neither %s nor loose files)", archive.c_str());
    LogPrint("data from %s", g_FileSystem->IsLooseFiles() ? "loose files" : archive.c_str());
    CheckDataFiles();

    // 7. Blackbody colour table.
    if (!LoadBlackbodyTable(colourSearchPath))
        return Fail("cannot load universe\\engine\\planck.col");

    // 8. The window. One the settings' size or mode cannot have is tried once more with the
    //    defaults (in memory only, as for the renderer below).
    if (!CreateAppWindow(title)) {
        DSettings defaults;
        defaults.SetDefaults();
        if (!haveDesktop || (g_Settings.width == defaults.width && g_Settings.height == defaults.height &&
                                       g_Settings.mode == defaults.mode && g_Settings.tripleHead == 0))
            return Fail("cannot create the window: %s", PWindow::LastError());
        LogWarning("cannot create a window of %d x %d (%s); using the default settings", width, height,
                   PWindow::LastError());
        g_Settings.SetDefaults();
        BackBufferSize(g_Settings.width, g_Settings.height, g_Settings.tripleHead, g_Settings.mode, screenW, width,
                       height);
        if (!CreateAppWindow(title))
            return Fail("cannot create the window: %s", PWindow::LastError());
    }

    // 9. The renderer. When it fails, the settings fall back to their defaults (in memory
    //    only) and it is tried once more: steps 4 to 9 again, with the same window, file
    //    system and colour table.
    if (!StartRenderer()) {
        LogPrint("the renderer failed, trying the default settings");
        g_Settings.SetDefaults();
        BackBufferSize(g_Settings.width, g_Settings.height, g_Settings.tripleHead, g_Settings.mode, screenW, width,
                       height);
        if (!StartRenderer())
            return Fail("cannot start the renderer");
    }
    SetBackBufferReader(&ReadRendererBackBuffer);

    // 10.
    window->Show();

    // 11. The sound device (2 channels, 44100 Hz, 16 bits, with 3D sound) on the chosen driver
    //     (all zeros: the default output). Without it the game runs silent.
    {
        PGuid driver;
        std::memcpy(driver.bytes, g_Settings.soundDriver, sizeof(driver.bytes));
        waveIO = StartSoundDevice(driver.IsZero() ? nullptr : &driver);
        if (!waveIO && !driver.IsZero()) {
            // A device chosen once and gone since (or a damaged value): the default one serves.
            LogWarning("the sound device of the settings is not there; using the default one");
            waveIO = StartSoundDevice(nullptr);
        }
        if (!waveIO)
            LogPrint("no sound device: running without sound");
    }

    // 12.
    window->ShowCursor(false);
    g_cursorShown = false;
    SetMousePos(0, 0);

    // 13.
    if (!Init())
        return Fail("the game could not start");
    // What start-up freed (read files, proved sounds, the driver's compile room) goes back
    // before the frames run, instead of staying in the heap's large pages.
    PMemory::GiveBackFreeRoom();
    running = true;
    return true;
}

void DApplication::CheckDataFiles()
{
    // The build lists every data file it staged: one that is missing, or of another size, is
    // named here, whether or not this run comes to read it. Files the list does not name (a
    // player's own) are none of its business.
    std::string error;
    const int list = g_FileSystem->LoadFileList(error);
    if (list < 0) {
        LogWarning("%s %s; the data files are not checked against it", DFileList::FileName, error.c_str());
        return;
    }
    if (list == 0) {
        LogPrint("no %s: the data files are not checked", DFileList::FileName);
        return;
    }
    const std::vector<std::string> findings = g_FileSystem->CheckFileList();
    LogPrint("%s: %zu files listed, %zu missing or of another size", DFileList::FileName,
             g_FileSystem->FileList().Entries().size(), findings.size());
    for (size_t i = 0; i < findings.size() && i < MaxDataFindings; ++i)
        LogWarning("%s", findings[i].c_str());
    if (findings.size() > MaxDataFindings)
        LogWarning("and %zu more of the files the build staged are missing or of another size",
                   findings.size() - MaxDataFindings);
}

bool DApplication::StartRenderer()
{
    delete space;
    space = new DSpace();
    space->allowShaders = !noShaders;
    if (space->Init(window, g_Settings.adapter, width, height, g_Settings.mode, true)) {
        // A machine that has never drawn a battle learns its kinds of draw from the list.
        std::string error;
        if (!space->SeedDrawKinds(error))
            LogWarning("misc/drawkinds.txt: %s; a first battle builds its kinds of draw while it is played",
                       error.c_str());
        return true;
    }
    // A shader file that is missing or not a program: the next attempt goes without shaders
    // (the default settings alone would fail on it again).
    if (space->shaderFailure) {
        LogWarning("%s is missing or not a shader program; going on without shaders",
                   space->shaderFailureFile ? space->shaderFailureFile : "a shader file");
        noShaders = true;
    }
    delete space;
    space = nullptr;
    return false;
}

void DApplication::Shutdown()
{
    running = false;
    Done();
    if (waveIO) {
        StopSoundDevice(waveIO);
        waveIO = nullptr;
    }
    // The renderer goes here, left null.
    delete space; // destroys everything the renderer holds
    space = nullptr;
    delete g_FileSystem;
    g_FileSystem = nullptr;
    m_madeFileSystem = nullptr;
    // Back to the working directory start-up found: whoever started the game (a test that ran
    // it on data of its own, since removed) is left where it was.
    if (!startFolder.empty()) {
        PPath::SetCwd(startFolder.c_str());
        startFolder.clear();
    }
}

bool DApplication::CreateAppWindow(const char* title)
{
    if (window)
        return false;
    const int displayMode = g_Settings.mode;
    auto* w = new PWindow();
    bool ok;
    if (displayMode != 2) {
        ok = w->CreateFullscreen(title, width, height, displayMode == 0, &DApplication::WindowProc);
    } else {
        int deskW = 0, deskH = 0;
        PWindow::GetDesktopSize(deskW, deskH);
        ok = w->CreateWindowed(title, width, height, deskH > height, &DApplication::WindowProc);
    }
    if (!ok) {
        delete w;
        return false;
    }
    window = w;
    // The program's icon, from the data (a game without it just has the desktop's default).
    if (g_FileSystem) {
        DFilePtr icon(g_FileSystem->Open("misc\\icon.bmp", nullptr, false, false, nullptr, false));
        std::vector<uint8_t> bytes(icon ? icon->Size() : 0);
        if (!icon || bytes.empty() || icon->Read(bytes.data(), uint32_t(bytes.size())) != bytes.size() ||
            !window->SetIcon(bytes.data(), bytes.size()))
            LogPrint("no window icon (misc\\icon.bmp)");
    }
    return true;
}

int32_t DApplication::WindowProc(PWindow& wnd, uint32_t msg, uint32_t wParam, int32_t lParam)
{
    switch (msg) {
    case WM_DESTROY:
        wnd.PostQuit(0);
        return 0;
    case WM_CLOSE:
        // Inside a nested frame loop the callers around it still use the game's screens:
        // the close waits for the outermost frame.
        if (g_application && g_application->m_frameDepth > 1) {
            g_application->m_closePending = true;
            return 0;
        }
        if (g_application)
            g_application->Shutdown();
        return wnd.DefaultProc(msg, wParam, lParam);
    case WM_NCHITTEST:
        if (g_cursorShown) {
            g_cursorShown = false;
            wnd.ShowCursor(false);
        }
        break;
    default:
        break;
    }
    if (g_application && g_application->HandleMessage(msg, wParam, lParam))
        return 0;
    return wnd.DefaultProc(msg, wParam, lParam);
}

bool DApplication::HandleMessage(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    if (!running)
        return false;
    switch (msg) {
    case WM_KEYDOWN:
        if (uint32_t bits = ModifierBits(wParam)) {
            keyModifiers |= bits;
        } else {
            wParam |= keyModifiers;
            if (wParam == KeyAltF11)
                return true;
        }
        break;
    case WM_KEYUP:
        keyModifiers &= ~ModifierBits(wParam);
        break;
    case WM_SYSKEYUP:
        // A modifier let go while Alt was down must not stay set.
        keyModifiers &= ~ModifierBits(wParam);
        return true;
    case WM_SYSKEYDOWN:
        return true;
    case WM_SIZE:
        // The frame's own business: how fast to draw (see RunFrame).
        outOfSight = wParam == SIZE_MINIMIZED;
        return true;
    case WM_MOUSEMOVE:
        prevMouseX = mouseX;
        prevMouseY = mouseY;
        mouseX = PPointX(lParam);
        mouseY = PPointY(lParam);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        mouseButtons |= 1;
        break;
    case WM_LBUTTONUP:
        prevMouseButtons = mouseButtons;
        mouseButtons &= ~1;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        mouseButtons |= 2;
        break;
    case WM_RBUTTONUP:
        prevMouseButtons = mouseButtons;
        mouseButtons &= ~2;
        break;
    default:
        break;
    }
    return Message(msg, wParam, lParam);
}

bool DApplication::RunFrame()
{
    if (m_quitTaken || !window)
        return false;
    // A close taken inside a nested loop: every nested loop ends, the outermost frame closes.
    if (m_closePending) {
        if (m_frameDepth > 0)
            return false;
        m_closePending = false;
        window->PostMessage(WM_CLOSE, 0, 0);
    }
    struct Depth {
        int32_t& depth;
        explicit Depth(int32_t& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(m_frameDepth);

    // 1.-2. The message pump.
    PMsg m;
    if (runMode == 0 || runMode == 1) {
        if (!window->GetMessage(m)) {
            m_quitTaken = true;
            return false;
        }
        window->DispatchMessage(m);
        if (m_closePending && m_frameDepth > 1)
            return false;
    }
    while (window->PeekMessage(m)) {
        if (m.msg == WM_QUIT) {
            m_quitTaken = true;
            return false;
        }
        window->DispatchMessage(m);
        if (m_closePending && m_frameDepth > 1)
            return false;
    }

    // 4. Cursor warp.
    if (cursorWarp) {
        SetMousePos(warpX, warpY);
        cursorWarp = false;
    } else {
        warpX = mouseX;
        warpY = mouseY;
    }

    // 5.
    if (!running || runMode == 0)
        return true;

    // A window out of sight (minimised or hidden) goes on with the game at a few frames a
    // second instead of drawing as fast as the machine can; a captured movie keeps its pace.
    if (outOfSight && !capturing && m_nap)
        m_nap(kOutOfSightFrameMs);

    // 6. A long load in the renderer restarts the clock.
    if (space && space->clockReset) {
        restartClock = true;
        space->clockReset = false;
    }

    // 7.-9. Frame time.
    const int64_t now = m_counter() * 10000 / (counterFrequency > 0 ? counterFrequency : 1);
    if (restartClock) {
        lastFrameTime = now;
        restartClock = false;
    }
    if (now / 10000 != lastFrameTime / 10000) {
        framesLastSecond = framesThisSecond;
        framesThisSecond = 0;
    } else {
        framesLastSecond = 0;
    }
    float dt = static_cast<float>(static_cast<double>(now - lastFrameTime) * 0.0001);
    if (dt > 1.0f)
        dt = 1.0f;

    // 10.
    if (space) {
        space->stats.Clear();
        space->SetMonitor(0);
        space->BeginFrame();
    }

    // 11.
    if (capturing)
        Frame(1.0f / 24.0f);
    else
        Frame(runMode == 2 ? dt : 0.0f);

    // 12.
    if (space)
        space->EndFrame();

    // 13.-14. Screenshot and movie frame.
    if (m_shotAtFrame && m_framesRun + 1 == m_shotAtFrame)
        screenshotRequest = true;
    if (screenshotRequest) {
        // Into "screenshots" of the player's data folder, made when missing. A picture that
        // cannot be written whole (a full disk) leaves no part of itself, and is named.
        const std::string folder = UserFolder("screenshots");
        if (!folder.empty()) {
            const std::string path = folder + FormatLocalTime("kestrune shot %m%d %H%M%S.bmp");
            if (WritePicture(path.c_str(), true) == PictureWrite::NotWritten)
                LogWarning("cannot write the screenshot %s", PPath::ToNative(path.c_str()).c_str());
        }
        screenshotRequest = false;
    }
    if (capturing) {
        char name[32];
        std::snprintf(name, sizeof(name), "%05u.bmp", movieFrame);
        // The first frame that cannot be written is named, and the capture runs on without
        // writing: a full disk would refuse every frame after it.
        if (!moviePrefix.empty() && WritePicture((moviePrefix + name).c_str(), false) == PictureWrite::NotWritten) {
            LogWarning("cannot write the movie frame %s; the capture goes on without writing frames",
                       PPath::ToNative((moviePrefix + name).c_str()).c_str());
            moviePrefix.clear();
        }
        ++movieFrame;
    }

    // 15.
    if (space)
        space->Present();
    lastFrameTime = now;
    ++framesThisSecond;

    ++m_framesRun;
    if (m_closeAfterFrames && m_framesRun == m_closeAfterFrames && window)
        window->PostMessage(WM_CLOSE, 0, 0);
    return true;
}

void DApplication::Run()
{
    while (RunFrame()) {
    }
    // The program ends with this: its sound stops at once, without waiting for the audio
    // thread to play out what it holds.
    PSdlAudioOut::EndWithProcess();
    delete this;
}

void DApplication::Quit()
{
    SetRunMode(0);
    if (window)
        window->PostMessage(WM_CLOSE, 0, 0);
}

void DApplication::SetRunMode(int mode)
{
    runMode = mode;
    restartClock = true;
}

void DApplication::SetMousePos(int x, int y)
{
    mouseX = prevMouseX = x;
    mouseY = prevMouseY = y;
    if (window)
        window->SetCursorPos(x, y);
}

std::string DApplication::UserFolder(const char* name)
{
    const std::string data = PPath::UserDataFolder();
    const std::string folder = data.empty() ? std::string() : data + name + "/";
    if (folder.empty() || !PPath::MakeFolders(folder)) {
        // Said once per folder: a capture would otherwise say it every frame.
        if (m_unwritable.find(name) == std::string::npos) {
            m_unwritable += std::string(name) + ";";
            LogWarning("cannot write into %s", folder.empty() ? "the player's data folder (no home folder)" : folder.c_str());
        }
        return {};
    }
    return folder;
}

void DApplication::StartMovieCapture()
{
    // A folder of its own in "movies" of the player's data folder (both made when missing).
    // When it cannot be made the game still runs as a capture, without writing frames.
    std::string folder = UserFolder("movies");
    if (!folder.empty()) {
        folder += FormatLocalTime("kestrune seq %m%d %H%M%S");
        if (!PPath::MakeFolders(folder)) {
            LogWarning("cannot write into %s", folder.c_str());
            folder.clear();
        }
    }
    moviePrefix = folder.empty() ? std::string() : folder + "/seq"; // empty: no frames written
    movieFrame = 0;
    capturing = true;
    hideInterface = true;
}

bool DApplication::SaveScreenshot(const char* path) { return WritePicture(path, true) == PictureWrite::Written; }

DApplication::PictureWrite DApplication::WritePicture(const char* path, bool durable)
{
    DFrameImage image;
    if (!m_backBufferReader || !m_backBufferReader(image))
        return PictureWrite::NothingToRead;
    return image.WriteBmp(path, durable) ? PictureWrite::Written : PictureWrite::NotWritten;
}
