#include "platform/PWindow.h"

#include "platform/PCodePage.h"
#include "platform/PKeys.h"

#include <SDL.h>

namespace {

struct NullDesktop {
    bool selected = false;
    int width = 1024;
    int height = 768;
    int bits = 32;
};
NullDesktop g_null;

// SDL keeps a count of subsystem users, so each holder initialises and quits on its own.
// When no display can be opened SDL falls back to its window-less drivers; the game would
// then run on where nobody sees it. Those drivers serve only when asked for by name
// (SDL_VIDEODRIVER=offscreen runs the game headless).
//
// Once a driver is up it stays up until the process ends (one user more than the holders):
// SDL's X11 driver, started again after it was stopped, now and then fails to come back
// although the display answers, and SDL then falls back to the window-less driver. The
// desktop questions and the window each hold the video, one after another, at start-up.
bool VideoUp()
{
    static bool kept = false;
    if (kept)
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // A display that is there but slow to answer the first time gets a few more tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0)
            SDL_Delay(50u << attempt);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool windowless =
            driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (!windowless || (asked && SDL_strcasestr(asked, driver))) {
            kept = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; // the process's own user
            return true;
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // Without a display named there is nothing to wait for.
        const char* x = SDL_getenv("DISPLAY");
        const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
        if (!(x && *x) && !(wayland && *wayland))
            break;
    }
    SDL_SetError("no display to open a window on (SDL_VIDEODRIVER=offscreen runs the game without one)");
    return false;
}

bool HoldVideo() { return VideoUp(); }
void ReleaseVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

bool DesktopMode(SDL_DisplayMode& mode)
{
    if (!HoldVideo())
        return false;
    bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0;
    ReleaseVideo();
    return ok;
}

} // namespace

void PWindow::SelectNullBackend(int desktopWidth, int desktopHeight, int desktopBits)
{
    g_null.selected = true;
    g_null.width = desktopWidth;
    g_null.height = desktopHeight;
    g_null.bits = desktopBits;
}

void PWindow::SelectSdlBackend() { g_null.selected = false; }

bool PWindow::GetDesktopSize(int& width, int& height)
{
    if (g_null.selected) {
        width = g_null.width;
        height = g_null.height;
        return true;
    }
    SDL_DisplayMode mode;
    if (!DesktopMode(mode))
        return false;
    width = mode.w;
    height = mode.h;
    return true;
}

int PWindow::GetDesktopBits()
{
    if (g_null.selected)
        return g_null.bits;
    SDL_DisplayMode mode;
    if (!DesktopMode(mode))
        return 0;
    // 24-bit true colour is stored in 32-bit pixels.
    int bits = SDL_BITSPERPIXEL(mode.format);
    return bits >= 24 ? 32 : bits;
}

const char* PWindow::LastError()
{
    if (g_null.selected)
        return "no display (null window backend)";
    const char* e = SDL_GetError();
    return (e && *e) ? e : "unknown error";
}

PWindow::PWindow() : m_null(g_null.selected) {}

PWindow::~PWindow()
{
    m_proc = nullptr;
    Destroy();
}

bool PWindow::CreateFullscreen(const char* title, int width, int height, bool bits16, PWindowProc proc)
{
    return Open(title, width, height, true, bits16, false, proc);
}

bool PWindow::CreateWindowed(const char* title, int width, int height, bool framed, PWindowProc proc)
{
    return Open(title, width, height, false, false, framed, proc);
}

bool PWindow::Open(const char* title, int width, int height, bool fullscreen, bool bits16, bool framed,
                   PWindowProc proc)
{
    if (m_created || width <= 0 || height <= 0)
        return false;
    int deskW = 0, deskH = 0;
    if (!GetDesktopSize(deskW, deskH))
        return false;

    if (!m_null) {
        if (!HoldVideo())
            return false;
        m_videoHeld = true;
        // Keep running (and drawing) when another window takes the focus.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, bits16 ? 5 : 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, bits16 ? 6 : 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, bits16 ? 5 : 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // The renderer draws into targets of its own and only copies the finished picture
        // onto the window: the window needs no depth or stencil buffer of its own.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        if (fullscreen)
            flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
        else
            flags |= framed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS;
        std::string utf8 = PCodePage::Cp1252ToUtf8(title ? title : "");
        // Full screen: the window is made as large as the desktop at its top-left corner, so
        // that it covers the screen also where no window manager answers the request for
        // full screen below (a bare X server leaves the window as it was made).
        int x = fullscreen ? 0 : SDL_WINDOWPOS_UNDEFINED;
        m_sdl = SDL_CreateWindow(utf8.c_str(), x, x, fullscreen ? deskW : width, fullscreen ? deskH : height, flags);
        if (!m_sdl) {
            ReleaseVideo();
            m_videoHeld = false;
            return false;
        }
        if (fullscreen) {
            // Full screen on the desktop as it is: the monitor keeps its mode, and the back
            // buffer (of the size the settings ask for) is scaled into the window.
            if (SDL_SetWindowFullscreen(m_sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
                SDL_DestroyWindow(m_sdl);
                m_sdl = nullptr;
                ReleaseVideo();
                m_videoHeld = false;
                return false;
            }
        }
        if (!m_wakeEvent)
            m_wakeEvent = SDL_RegisterEvents(1);
        SDL_StartTextInput();
    }

    m_created = true;
    m_madeWidth = fullscreen ? deskW : width;
    m_madeHeight = fullscreen ? deskH : height;
    m_fullscreen = fullscreen;
    m_framed = !fullscreen && framed;
    m_width = width;
    m_height = height;
    m_proc = proc;
    if (fullscreen) {
        m_originX = 0;
        m_originY = 0;
        Show();
    } else {
        // Centre the whole window, frame included, rounding toward zero.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (m_sdl && SDL_GetWindowBordersSize(m_sdl, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0;
        m_originX = (deskW - (width + left + right)) / 2 + left;
        m_originY = (deskH - (height + top + bottom)) / 2 + top;
        if (m_sdl)
            SDL_SetWindowPosition(m_sdl, m_originX, m_originY);
    }
    return true;
}

void PWindow::Show()
{
    if (!m_created)
        return;
    m_shown = true;
    if (m_sdl) {
        SDL_ShowWindow(m_sdl);
        SDL_RaiseWindow(m_sdl);
    }
}

void PWindow::Destroy()
{
    if (!m_created)
        return;
    m_created = false;
    if (m_proc)
        m_proc(*this, WM_DESTROY, 0, 0);
    if (m_sdl) {
        SDL_DestroyWindow(m_sdl);
        m_sdl = nullptr;
    }
    if (m_videoHeld) {
        ReleaseVideo();
        m_videoHeld = false;
    }
    m_shown = false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_input.clear();
}

void PWindow::GetClientSize(int& width, int& height) const
{
    width = m_width;
    height = m_height;
    if (m_sdl && !m_fullscreen)
        SDL_GetWindowSize(m_sdl, &width, &height);
}

void PWindow::FitRect(int outerW, int outerH, int innerW, int innerH, int& x, int& y, int& w, int& h)
{
    if (outerW <= 0 || outerH <= 0 || innerW <= 0 || innerH <= 0) {
        x = y = 0;
        w = outerW > 0 ? outerW : 0;
        h = outerH > 0 ? outerH : 0;
        return;
    }
    // The wider of the two sets the scale; products in 64 bits.
    if (int64_t(outerW) * innerH <= int64_t(outerH) * innerW) {
        w = outerW;
        h = int(int64_t(outerW) * innerH / innerW);
    } else {
        h = outerH;
        w = int(int64_t(outerH) * innerW / innerH);
    }
    x = (outerW - w) / 2;
    y = (outerH - h) / 2;
}

// Full screen, and a framed window the player resized, show the back buffer scaled into the
// window (PGfxGLDevice's present): the mouse is taken back through the same fit.
void PWindow::WindowToClient(int& x, int& y) const
{
    if (!m_sdl || m_width <= 0 || m_height <= 0)
        return;
    int ww = 0, wh = 0, rx = 0, ry = 0, rw = 0, rh = 0;
    SDL_GetWindowSize(m_sdl, &ww, &wh);
    FitRect(ww, wh, m_width, m_height, rx, ry, rw, rh);
    if (rw <= 0 || rh <= 0)
        return;
    x = int(int64_t(x - rx) * m_width / rw);
    y = int(int64_t(y - ry) * m_height / rh);
}

void PWindow::ClientToWindow(int& x, int& y) const
{
    if (!m_sdl || m_width <= 0 || m_height <= 0)
        return;
    int ww = 0, wh = 0, rx = 0, ry = 0, rw = 0, rh = 0;
    SDL_GetWindowSize(m_sdl, &ww, &wh);
    FitRect(ww, wh, m_width, m_height, rx, ry, rw, rh);
    x = rx + int(int64_t(x) * rw / m_width);
    y = ry + int(int64_t(y) * rh / m_height);
}

void PWindow::GetClientOrigin(int& x, int& y) const
{
    x = m_originX;
    y = m_originY;
    if (m_sdl)
        SDL_GetWindowPosition(m_sdl, &x, &y);
}

bool PWindow::TakeMessage(PMsg& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_posted.empty()) {
        out = m_posted.front();
        m_posted.pop_front();
        return true;
    }
    if (!m_input.empty()) {
        out = m_input.front();
        m_input.pop_front();
        return true;
    }
    if (m_quit) {
        out = PMsg{WM_QUIT, static_cast<uint32_t>(m_exitCode), 0};
        return true;
    }
    return false;
}

bool PWindow::GetMessage(PMsg& out)
{
    for (;;) {
        PumpSdl(false);
        if (TakeMessage(out))
            return out.msg != WM_QUIT;
        if (!m_sdl || !PumpSdl(true)) {
            // Nothing can arrive any more (null backend, the window is gone, or no events).
            out = PMsg{WM_NULL, 0, 0};
            return true;
        }
    }
}

bool PWindow::PeekMessage(PMsg& out)
{
    PumpSdl(false);
    return TakeMessage(out);
}

void PWindow::PostMessage(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.push_back(PMsg{msg, wParam, lParam});
    }
    if (m_sdl && m_wakeEvent != static_cast<uint32_t>(-1)) {
        SDL_Event wake{};
        wake.type = m_wakeEvent;
        SDL_PushEvent(&wake);
    }
}

void PWindow::PostQuit(int exitCode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_quit)
        m_exitCode = exitCode;
    m_quit = true;
}

int32_t PWindow::DispatchMessage(const PMsg& msg)
{
    if (m_proc)
        return m_proc(*this, msg.msg, msg.wParam, msg.lParam);
    return DefaultProc(msg.msg, msg.wParam, msg.lParam);
}

int32_t PWindow::DefaultProc(uint32_t msg, uint32_t, int32_t)
{
    if (msg == WM_CLOSE)
        Destroy();
    return 0;
}

void PWindow::FeedInput(const PInputEvent& e)
{
    m_scratch.clear();
    m_translator.Translate(e, m_scratch);
    std::lock_guard<std::mutex> guard(m_lock);
    m_input.insert(m_input.end(), m_scratch.begin(), m_scratch.end());
}

bool PWindow::PumpSdl(bool wait)
{
    if (!m_sdl)
        return false;
    SDL_Event e;
    if (wait) {
        if (!SDL_WaitEvent(&e))
            return false;
        TranslateSdl(e);
    }
    while (m_sdl && SDL_PollEvent(&e))
        TranslateSdl(e);
    return true;
}

void PWindow::TranslateSdl(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT: {
        PInputEvent close;
        close.kind = PInputEvent::Close;
        FeedInput(close);
        break;
    }
    case SDL_WINDOWEVENT: {
        PInputEvent w;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            w.kind = PInputEvent::Close;
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            w.kind = PInputEvent::Focus;
            w.gained = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        } else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN) {
            w.kind = PInputEvent::Sight;
            w.gained = false;
        } else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                   e.window.event == SDL_WINDOWEVENT_MAXIMIZED) {
            w.kind = PInputEvent::Sight;
            w.gained = true;
        } else {
            break;
        }
        FeedInput(w);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keysym& k = e.key.keysym;
        uint32_t vk = PKeys::FromSdl(k.sym, k.scancode, (k.mod & KMOD_NUM) != 0);
        FeedInput(PInputEvent::Key(e.type == SDL_KEYDOWN, vk, e.key.repeat != 0, PKeys::IsRightModifier(k.sym)));
        break;
    }
    case SDL_TEXTINPUT:
        FeedInput(PInputEvent::Typed(e.text.text));
        break;
    case SDL_MOUSEMOTION: {
        int x = e.motion.x, y = e.motion.y;
        WindowToClient(x, y);
        FeedInput(PInputEvent::Move(x, y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        PInputEvent::Button b;
        if (e.button.button == SDL_BUTTON_LEFT)
            b = PInputEvent::Left;
        else if (e.button.button == SDL_BUTTON_RIGHT)
            b = PInputEvent::Right;
        else if (e.button.button == SDL_BUTTON_MIDDLE)
            b = PInputEvent::Middle;
        else
            break;
        int x = e.button.x, y = e.button.y;
        WindowToClient(x, y);
        if (e.type == SDL_MOUSEBUTTONDOWN)
            FeedInput(PInputEvent::Press(b, x, y, e.button.timestamp));
        else
            FeedInput(PInputEvent::Release(b, x, y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        int mx = 0, my = 0, ox = 0, oy = 0;
        SDL_GetMouseState(&mx, &my);
        WindowToClient(mx, my);
        GetClientOrigin(ox, oy);
        FeedInput(PInputEvent::WheelAt(notches, ox + mx, oy + my));
        break;
    }
    default:
        break;
    }
}

void PWindow::ShowCursor(bool show)
{
    m_cursorShown = show;
    if (m_sdl)
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void PWindow::SetCursorPos(int clientX, int clientY)
{
    ClientToWindow(clientX, clientY);
    if (m_sdl)
        SDL_WarpMouseInWindow(m_sdl, clientX, clientY);
}

bool PWindow::SetIcon(const void* bmpBytes, size_t size)
{
    if (!m_created || !bmpBytes || size == 0 || size > (1u << 24))
        return false;
    if (m_null)
        return m_hasIcon = true;
    SDL_RWops* rw = SDL_RWFromConstMem(bmpBytes, int(size));
    SDL_Surface* icon = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
    if (!icon)
        return false;
    SDL_SetWindowIcon(m_sdl, icon);
    SDL_FreeSurface(icon);
    return m_hasIcon = true;
}

void PWindow::ShowMessageBox(const char* title, const char* text)
{
    ++m_messageBoxes;
    if (m_null)
        return;
    std::string t = PCodePage::Cp1252ToUtf8(title ? title : "");
    std::string m = PCodePage::Cp1252ToUtf8(text ? text : "");
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, t.c_str(), m.c_str(), m_sdl);
}
