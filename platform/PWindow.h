#pragma once
// The game's one window and its message queue.
//
// The SDL backend opens a real window (always with OpenGL, for the graphics device) and turns
// SDL's events into the game's window messages (see PInputTranslator). The null backend,
// chosen process-wide with SelectNullBackend, opens nothing: it has a fixed desktop size and a
// message queue that tests fill with PostMessage and FeedInput.
//
// Message order: messages posted to the window first, then input in the order it happened;
// WM_QUIT comes when both are empty. Once posted, the quit stays: every later GetMessage and
// PeekMessage returns it again, so every nested message loop ends.

#include "platform/PInputTranslator.h"
#include "platform/PMsg.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;
class PWindow;

// The window procedure: every dispatched message goes through it.
using PWindowProc = int32_t (*)(PWindow& window, uint32_t msg, uint32_t wParam, int32_t lParam);

class PWindow {
public:
    // Every window and desktop query from now on uses the null backend with this desktop
    // size (tests), or the SDL backend again.
    static void SelectNullBackend(int desktopWidth, int desktopHeight, int desktopBits = 32);
    static void SelectSdlBackend();

    // Size and colour depth of the desktop (the primary display). False when no display
    // can be opened.
    static bool GetDesktopSize(int& width, int& height);
    static int GetDesktopBits();
    // Why the last window or display operation failed (for the start-up failure line).
    static const char* LastError();

    PWindow();
    ~PWindow();
    PWindow(const PWindow&) = delete;
    PWindow& operator=(const PWindow&) = delete;

    // Full screen: a borderless, topmost window at (0, 0) as large as the desktop, with or
    // without a window manager; the display keeps its mode, and the back buffer of width x
    // height (16 or 32 bits per pixel) is scaled into the window with its aspect kept. Shown
    // at once. Takes the keyboard focus.
    bool CreateFullscreen(const char* title, int width, int height, bool bits16, PWindowProc proc);
    // Windowed: a client area of exactly width x height, centred on the desktop, framed
    // (title bar, resizable) or bare; hidden until Show. Takes the keyboard focus.
    bool CreateWindowed(const char* title, int width, int height, bool framed, PWindowProc proc);
    bool IsCreated() const { return m_created; }
    bool IsFullscreen() const { return m_fullscreen; }
    bool IsFramed() const { return m_framed; }
    bool IsShown() const { return m_shown; }

    void Show();
    // Sends WM_DESTROY through the window procedure, then closes the window. The message
    // queue stays usable (the quit message is usually posted from WM_DESTROY).
    void Destroy();
    // Drops the window procedure: nothing is dispatched from now on (owner going away).
    void DetachProc() { m_proc = nullptr; }

    // The client area as the game sees it: the back-buffer size in full screen (where the
    // window covers the desktop and the picture is scaled into it), the window's own size
    // otherwise.
    void GetClientSize(int& width, int& height) const;
    // The size the window was made with: the desktop's in full screen (where no window
    // manager resizes it, this is what covers the screen), the client size otherwise.
    int MadeWidth() const { return m_madeWidth; }
    int MadeHeight() const { return m_madeHeight; }
    // Screen position of the client area's top-left corner.
    void GetClientOrigin(int& x, int& y) const;
    // The SDL window for the graphics device; null with the null backend or when closed.
    SDL_Window* SdlWindow() const { return m_sdl; }

    // Messages.
    bool GetMessage(PMsg& out);  // waits for a message; false for WM_QUIT (out holds it)
    bool PeekMessage(PMsg& out); // takes a waiting message, WM_QUIT included; false when none
    void PostMessage(uint32_t msg, uint32_t wParam, int32_t lParam);
    void PostQuit(int exitCode);
    int32_t DispatchMessage(const PMsg& msg);
    // What a window does with a message nobody handled: WM_CLOSE destroys the window.
    int32_t DefaultProc(uint32_t msg, uint32_t wParam, int32_t lParam);
    // Raw input as if it came from the desktop (tests; the SDL backend feeds its events here).
    void FeedInput(const PInputEvent& e);

    // Cursor and message box.
    void ShowCursor(bool show);
    bool CursorShown() const { return m_cursorShown; }
    // Moves the system cursor to a client position.
    void SetCursorPos(int clientX, int clientY);
    // The window's icon from a bitmap file's bytes (SDL reads BMP); false when it cannot be
    // read. The null backend only counts it.
    bool SetIcon(const void* bmpBytes, size_t size);
    bool HasIcon() const { return m_hasIcon; }
    // A modal message box with an OK button; title and text are Windows-1252.
    void ShowMessageBox(const char* title, const char* text);
    int MessageBoxCount() const { return m_messageBoxes; }

    // Where a picture of inner size shows in an area of outer size: scaled as large as it
    // fits with its aspect kept, centred, the rest left black.
    static void FitRect(int outerW, int outerH, int innerW, int innerH, int& x, int& y, int& w, int& h);
    // A point of the SDL window (in its own units) in back-buffer pixels, and back.
    void WindowToClient(int& x, int& y) const;
    void ClientToWindow(int& x, int& y) const;

private:
    bool Open(const char* title, int width, int height, bool fullscreen, bool bits16, bool framed, PWindowProc proc);
    bool TakeMessage(PMsg& out);
    bool PumpSdl(bool wait); // false when waiting failed
    void TranslateSdl(const SDL_Event& e);

    SDL_Window* m_sdl = nullptr;
    bool m_videoHeld = false;
    bool m_null = false;
    bool m_created = false;
    bool m_fullscreen = false;
    bool m_framed = false;
    bool m_shown = false;
    bool m_cursorShown = true;
    int m_width = 0, m_height = 0;
    int m_madeWidth = 0, m_madeHeight = 0;
    int m_originX = 0, m_originY = 0;
    PWindowProc m_proc = nullptr;
    int m_messageBoxes = 0;
    bool m_hasIcon = false;

    mutable std::mutex m_lock; // guards the queues and the quit flag
    std::deque<PMsg> m_posted;
    bool m_quit = false;
    int m_exitCode = 0;

    std::deque<PMsg> m_input;
    std::vector<PMsg> m_scratch;
    PInputTranslator m_translator;
    uint32_t m_wakeEvent = 0;
};
