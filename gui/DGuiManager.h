#pragma once
// The one object that runs the 2D interface. It owns what all windows share: the colour
// table read from "gui/defcolors.ini", the shape files under "gui\shapes\", the container
// prototypes under "gui\containers\", the text layers, the 32000-vertex pool every component
// writes its geometry into, and the 10000 component ids. Each frame it lets every shown
// window build, sorts the windows by depth and draws them. It takes every window message
// first and routes mouse and keyboard input to the windows, tracks which components the
// mouse is over, and opens the start screen's main menu on Esc. The exclusive flag, set by
// the application's modal run, restricts input to the top window.
//
// All coordinates are in the virtual 1024 x 768 screen; the renderer's UI scale (screen
// height / 768) turns them into pixels.

#include "engine/DColor.h"
#include "gui/DGuiDrawList.h"
#include "gui/DGuiVertexPool.h"

#include <cstdint>
#include <string>
#include <vector>

class CWaveIO;
class DFile;
class DGuiContainer;
class DGuiWindow;
class DShapeFile;
class DSpace;
class DTextLayer;
class DTexture;
class GIInterface;

class DGuiManager {
public:
    static constexpr int ColorCount = 100;
    static constexpr int MaxComponents = 10000;
    static constexpr uint32_t PoolCapacity = 32000;
    static constexpr int FontRows = 10;
    // The built-in font table: a text layer's font number is the row (empty rows skipped).
    static const char* const FontTable[FontRows];

    // The colour table: entry 0 black, 1 white, 2..99 from "gui/defcolors.ini".
    static DColor colors[ColorCount];
    // Entries 2..99 back to (0, 0, 0, 0), none of them defined.
    static void ResetColors();
    // True for 0 and 1, and for an entry the table read defines; true for every entry
    // while no table has been read (the windows of a game without one are all unlit).
    static bool ColorDefined(int index);

    // What the manager asks of the rest of the game about key-downs. KeysHeldBack: true
    // while key-downs go to no window (no main view, the start screen's state, the start or
    // options screen visible, the main view's blocking flag). OpenMainMenu: the start screen
    // at its main menu (on Esc). The game application installs both; without them keys are
    // held back only while no main view exists and Esc opens nothing.
    static bool (*KeysHeldBack)();
    static void (*OpenMainMenu)();
    // Set by the main view while it is the game's main view: without KeysHeldBack, keys are
    // held back while it is clear.
    static bool mainViewOpen;
    // Plays an interface sound through the game's sound manager (nothing without one).
    static void PlaySound(int number);

    DGuiManager(DSpace* space, CWaveIO* sound, int width, int height, int colourDepth);
    ~DGuiManager();
    DGuiManager(const DGuiManager&) = delete;
    DGuiManager& operator=(const DGuiManager&) = delete;

    // Colours (a failure is ignored), the vertex pool and the own text layer (false when
    // either fails), the shapes and the container prototypes.
    bool Init();
    void Frame(float dt);
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam);
    bool UpdateHover(int32_t lParam, bool button);
    // The hover tracked again where the mouse last was, once it has been anywhere: what is
    // under the pointer changes without a move when a list scrolls under it or windows and
    // controls come and go. Screens hear of no move.
    void RetrackHover();
    void SortWindows();
    void AddShownWindow(DGuiWindow* w);
    void RemoveShownWindow(DGuiWindow* w);
    DShapeFile* FindShape(const char* name) const;
    // FindShape for a shape that a GUI file (usedBy, at its current line) or the toolkit
    // itself (usedBy null) names: a missing one is named in a warning, once.
    DShapeFile* NeedShape(const char* name, DFile* usedBy) const;
    DGuiContainer* FindPrototype(const char* name) const;
    // The prototype a screen cannot go without: when it is not there, the GUI error names
    // its file ("gui\containers\<name>.cont", in lower case) as not found, replacing what
    // was noted before, and the result is null.
    DGuiContainer* NeedPrototype(const char* name) const;
    // A prototype that is there but lacks what a screen needs of it (what: "its button and
    // caption"): the GUI error names the prototype's file, with the line of the definition
    // its reading left out when there is one, replacing what was noted before. False.
    bool PrototypeLacks(const DGuiContainer* prototype, const char* what) const;
    int32_t NewComponentId();
    void FreeComponentId(int32_t id);
    // Stage 0 off and the vertex format 0x144, for components that draw by other means.
    void SetGuiStream();
    void SetBlendMode(int mode);
    // Draws the batches the windows handed over so far: called by whatever draws by other
    // means while the windows are drawn, before it draws.
    void FlushDraws() { drawList.Flush(); }
    DTextLayer* CreateTextLayer();
    // The most recently created window text layer, or null.
    DTextLayer* LatestWindowLayer() const { return textLayers.empty() ? nullptr : textLayers.back(); }
    float TextWidthRange(int font, int size, const char* first, const char* end, DTextLayer* layer, float scale);
    bool LoadDefColors(const char* path = "gui/defcolors.ini");
    mutable std::vector<std::string> missingShapesNamed;
    static bool colorDefined[ColorCount];
    static bool colorTableRead;
    // Set once a colour the table lacks has been named (cleared when a table is read).
    static bool colorMissNamed;
    void LoadShapes(const char* base, const char* sub);
    // Every container prototype file of the folder and its subfolders; false when one does
    // not load (its failure recorded with the file and line), the others still load.
    bool LoadPrototypes(const char* base, const char* sub);
    // "gui\<fileName>.gui" as a window named windowName with its listener; null when the
    // file is missing.
    DGuiWindow* LoadWindow(const char* windowName, GIInterface* listener, const char* fileName);

    // Textures the bar primitives draw with (from the renderer's cache, kept).
    DTexture* LaceTexture();
    DTexture* VizBarTexture();

    DSpace* space = nullptr;
    CWaveIO* sound = nullptr;
    int32_t width = 1024, height = 768;
    int32_t colourDepth = 32;
    int32_t xOffset = 0, yOffset = 0;
    uint16_t usedVertices = 0;
    int32_t idCount = 0;
    uint8_t idSlots[MaxComponents] = {};
    DGuiVertexPool pool;
    DGuiVertex* lockedVertices = nullptr;
    // The frame's draws of all windows, gathered into few draw calls while they are drawn.
    DGuiDrawList drawList;
    std::vector<DTextLayer*> textLayers;
    DTextLayer* ownLayer = nullptr;
    std::vector<DShapeFile*> shapes;
    DGuiWindow* firstShown = nullptr;
    DGuiWindow* lastShown = nullptr;
    std::vector<DGuiContainer*> prototypes;
    int32_t mouseX = 0, mouseY = 0;
    DGuiWindow* cursor = nullptr;
    DGuiWindow* capture = nullptr;
    bool exclusive = false;
    // The mouse has been seen (a move or a press); hoverStale: what is under it may have
    // changed since the last tracking (a window shown or hidden, a control hidden), tracked
    // again at the start of the next frame.
    bool pointerSeen = false;
    bool hoverStale = false;

private:
    // The windows track the mouse; quiet: no window's screen hears of a move.
    void TrackWindows(bool button, bool quiet);
    template <class Loader>
    void Walk(const char* base, const char* sub, const char* extension, Loader load);
    DTexture* m_lace = nullptr;
    DTexture* m_vizbar = nullptr;
};
