#pragma once
// A GUI manager on a test renderer (the null device, or OpenGL in SDL's offscreen window)
// with the staged data's fonts, colours, shapes and prototypes; screens that record what
// their windows tell them; components that record what they are offered; GUI files written
// for one test into the program folder's gui folder.

#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include "engine/DFrameImage.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"

#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

struct Rig {
    rendertest::LooseFiles files;
    rendertest::NullSpace null;
    rendertest::GLSpace gl;
    DSpace* space = nullptr;
    std::unique_ptr<DGuiManager> manager;

    Rig() { DGuiManager::KeysHeldBack = [] { return false; }; }
    ~Rig()
    {
        manager.reset();
        DGuiManager::KeysHeldBack = nullptr;
        DGuiManager::OpenMainMenu = nullptr;
    }
    // A manager on the null device (1024 x 768 unless said otherwise), Init run.
    bool OpenNull(int width = 1024, int height = 768)
    {
        if (!null.Open(1, width, height))
            return false;
        space = null.space.get();
        return Start();
    }
    // The same on OpenGL; false when no context can be made.
    bool OpenGL(int width, int height)
    {
        if (!gl.Open(width, height))
            return false;
        space = gl.space.get();
        return Start();
    }
    bool Start()
    {
        DGuiManager::ResetColors();
        manager = std::make_unique<DGuiManager>(space, nullptr, 1024, 768, 32);
        return manager->Init();
    }
    // One GUI frame between BeginFrame and EndFrame.
    void Frame(float dt = 0.0f)
    {
        space->BeginFrame();
        manager->Frame(dt);
        space->EndFrame();
    }
    DFrameImage Read()
    {
        DFrameImage img;
        space->ReadBackBuffer(img);
        return img;
    }
};

inline uint32_t Pixel(const DFrameImage& img, int x, int y)
{
    if (x < 0 || y < 0 || x >= int(img.width) || y >= int(img.height))
        return 0;
    return img.pixels[size_t(y) * img.width + size_t(x)] & 0xFFFFFFu;
}
inline int Red(uint32_t p) { return int((p >> 16) & 255); }
inline int Green(uint32_t p) { return int((p >> 8) & 255); }
inline int Blue(uint32_t p) { return int(p & 255); }

// A screen that records its window's events and the raw input it is offered.
struct Event {
    int code;
    std::string name;
    uint32_t event;
};
struct Screen : GIInterface {
    std::string name = "probe";
    std::vector<Event> events;
    std::vector<uint32_t> inputs;
    bool takeCommands = true;
    const char* GetName() override { return name.c_str(); }
    bool OnCommand(int code, const char* n, uint32_t event) override
    {
        events.push_back({code, n ? n : "", event});
        return takeCommands;
    }
    bool OnInput(uint32_t msg, uint32_t, int32_t) override
    {
        inputs.push_back(msg);
        return false;
    }
    // The events of one code (102 unless said), in order.
    std::vector<uint32_t> Of(const std::string& component, int code = 102) const
    {
        std::vector<uint32_t> out;
        for (const Event& e : events)
            if (e.code == code && e.name == component)
                out.push_back(e.event);
        return out;
    }
};

// A component that records the messages it is offered and those its base part accepts
// (presses only while hovered), and consumes what it accepts unless told not to.
struct Probe : DGuiComponent {
    std::vector<uint32_t> offered, msgs;
    bool consume = true;
    explicit Probe(DGuiManager* m) : DGuiComponent(m) {}
    bool OnMessage(float x, float y, uint32_t msg, bool dbl) override
    {
        const bool base = DGuiComponent::OnMessage(x, y, msg, dbl);
        offered.push_back(msg);
        if (base)
            msgs.push_back(msg);
        return base && consume;
    }
};

inline DGuiComponentDef Rect(float x, float y, int w, int h, float z = 0)
{
    DGuiComponentDef d;
    DGuiComponent::DefaultDef(d);
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    d.z = z;
    return d;
}

// A window in code at (x, y) of w x h and depth z, listening to screen.
inline DGuiWindow* MakeWindow(DGuiManager* m, Screen* screen, const char* name, float x, float y, int w, int h,
                              float z = 0)
{
    DGuiWindowDef d;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    auto* win = new DGuiWindow(m);
    win->Init(name, d, screen);
    win->z = z;
    if (screen)
        screen->window = win;
    return win;
}

// A GUI file "gui\<name>.gui" (or any other path below the program folder) written for one
// test and removed again; text given with "\n" line ends is written with CRLF.
struct TempFile {
    std::string path;
    TempFile(const std::string& relative, const std::string& text) : path(testpaths::BinDir() + "/" + relative)
    {
        std::string crlf;
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        std::ofstream(path, std::ios::binary) << crlf;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// A window file "gui\_t_<tag>_<pid>.gui" for one test; the process id keeps tests that run
// side by side from writing or removing each other's files. `name` is what LoadWindow takes.
struct GuiFile {
    std::string name;
    TempFile file;
    GuiFile(const std::string& tag, const std::string& text)
        : name("_t_" + tag + "_" + std::to_string(getpid())), file("gui/" + name + ".gui", text)
    {
    }
};

} // namespace guitest
