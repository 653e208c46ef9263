#pragma once
// One screen's set of components, loaded from a GUI definition file "gui\<name>.gui": shown
// and hidden as a whole, built and drawn each frame in depth order, routing mouse and
// keyboard messages to its components and forwarding their events to the screen that
// listens to it (GIInterface::OnCommand):
//   100 shown, 101 hidden, 102 a component's event (its name and event value), 103 the
//   "###CLOSE###" component reported 1000 or 1002 exactly, 110/111 a left press (single,
//   double) outside the window, 112/113 a right press outside it.
//
// File: the header x y w h ownTextLayer caption [colour1 colour2 "text" number halign valign
// textColour], then component definitions (a kind keyword, a quoted name and the kind's
// definition) and RADIOBUTTONS blocks of BUTTON definitions closed by END.

#include "engine/DColor.h"

#include <cstdint>

class DFile;
class DGuiComponent;
class DGuiManager;
class DTextLayer;
class GIInterface;

struct DGuiWindowDef {
    float x = 0, y = 0;
    int32_t w = 0, h = 0;
    bool ownTextLayer = false;
    bool caption = false;
    char captionText[258] = {};
    int32_t captionNumber = 0;
    int32_t captionHAlign = 0; // 0 left, 1 centre, 2 right
    int32_t captionVAlign = 0; // 0 top, 4 centre, 8 bottom
    DColor captionTextColor = {0, 0, 0, 0};
    DColor captionColor1 = {0, 0, 0, 0};
    DColor captionColor2 = {0, 0, 0, 0};
};

class DGuiWindow {
public:
    explicit DGuiWindow(DGuiManager* manager);
    // Hides the window, then deletes every component.
    virtual ~DGuiWindow();
    DGuiWindow(const DGuiWindow&) = delete;
    DGuiWindow& operator=(const DGuiWindow&) = delete;

    virtual bool Build(float dt);
    virtual bool Render();
    // x, y in the virtual screen; msg the GUI message.
    virtual bool OnMessage(int x, int y, uint32_t msg, bool dbl);
    virtual bool Show();
    virtual void Hide();
    virtual void Enable();
    virtual void Disable();
    virtual void SetColor(const DColor& c);
    virtual void SetAddColor(const DColor& c);
    virtual DColor GetColor() const { return color; }
    virtual DColor GetAddColor() const { return addColor; }
    virtual void MoveBy(float dx, float dy);
    virtual bool Notify(int32_t code, const char* componentName, uint32_t event);

    // Copies the name and header, stores the listener, adds the manager's offsets; hidden,
    // enabled, colour white.
    bool Init(const char* name, const DGuiWindowDef& def, GIInterface* listener);
    // The component definitions of the file's body, then the parents and AfterLoad. False
    // (with the failure recorded) when the file ends inside a definition or a block.
    bool LoadComponents(const char* name, GIInterface* listener, DFile* file);
    // One RADIOBUTTONS block; *cut is set when the file ends before the block's END.
    bool LoadRadioButtons(DGuiManager* manager, DFile* file, bool* cut = nullptr);
    void ResolveParents();
    // Reads the header of a GUI definition file. False, with the file and line recorded, when
    // a value is missing or unreadable (the file holds less than a header) or out of range
    // (a corner beyond +-MaxCoordinate, a size outside 0..MaxSize).
    static bool ReadHeader(DFile* file, DGuiWindowDef& def);
    static constexpr float MaxCoordinate = 16384.0f;
    static constexpr int32_t MaxSize = 16384;

    void AddComponent(DGuiComponent* c);
    void RemoveComponent(DGuiComponent* c);
    DGuiComponent* FindComponent(const char* name) const;
    void SortByZ();
    bool TrackHover(bool covered, bool button);

    bool IsShown() const { return shown; }
    float X() const { return def.x; }
    float Y() const { return def.y; }

    DGuiWindow* prev = nullptr; // links in the manager's shown list
    DGuiWindow* next = nullptr;
    DGuiManager* manager = nullptr;
    DTextLayer* textLayer = nullptr;
    DGuiWindowDef def;
    char name[256] = {};
    GIInterface* listener = nullptr;
    bool shown = false;
    bool enabled = false;
    bool noHover = false;
    float z = 0;
    bool mouseInside = false;
    bool mouseInsideBefore = false;
    DColor color = {1, 1, 1, 1};
    DColor addColor = {0, 0, 0, 0};
    bool dirty = false;
    DGuiComponent* first = nullptr;
    DGuiComponent* last = nullptr;
    int32_t count = 0;
    float yOffset = 0;
};
