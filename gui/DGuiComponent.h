#pragma once
// Base of the component kinds that make up a GUI window: the name, the kind code, the
// definition read from the GUI definition file (position, size, text, parent names,
// colours, depth, sound, flags, slide-in), the window that handles its events, its parent
// and clip parent, its shown, enabled and hovered states, a blink animator, a colour
// override, and the draw batches it fills each frame.
//
// Components draw in two phases inside the GUI manager's frame: Build appends geometry as
// batches (runs of vertices in the manager's one vertex pool, each with its primitive type,
// texture and blend mode) and Render replays them: into the manager's draw list, which joins
// them with other components' batches into few draw calls, or (outside the manager's frame)
// one draw call per batch. Coordinates
// given to the drawing primitives are in the virtual 1024 x 768 screen and are multiplied by
// the renderer's UI scale, unless a primitive says otherwise.

#include "engine/DAnimCurve.h"
#include "engine/DAnimValue.h"
#include "engine/DColor.h"
#include "platform/PGfxTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFile;
class DGuiManager;
class DGuiWindow;
class DPointList;
class DSpace;
class DTexture;
struct DGuiVertex;

// Kind codes of the components read from definition files.
enum : int32_t {
    GuiKindButton = 1000,
    GuiKindEditBox = 1001,
    GuiKindStatus = 1003,
    GuiKindIcon = 1004,
    GuiKindBounder = 1006,
    GuiKindLine = 1008,
    GuiKindNpc = 1010,
    GuiKindContainer = 1011,
    GuiKindSlider = 1012,
    GuiKindArrowBox = 1013,
    GuiKindEdeny = 1014,
    GuiKindClosing = 1015,
};

// GUI messages (the low 16 bits of what windows pass to components).
enum : uint32_t {
    GuiMsgKey = 0,          // a key-down, without its key code
    GuiMsgChar = 258,       // character << 16 | 258
    GuiMsgMove = 512,
    GuiMsgLeftDown = 513,
    GuiMsgLeftUp = 514,
    GuiMsgRightDown = 516,
    GuiMsgRightUp = 517,
    GuiMsgWheel = 522,      // wheel delta << 16 | 522
    GuiMsgEnter = 20000,    // the mouse came over the component
    GuiMsgLeave = 20001,    // the mouse left it
};

// The definition every kind's file entry begins with, copied into the component at Init.
struct DGuiComponentDef {
    float x = 0, y = 0; // relative to the window (or to the container holding it)
    int32_t w = 0, h = 0;
    std::string text; // the text of the text key (the key itself when the list lacks it)
    bool hasText = false;
    int32_t mouseSound = 0;
    bool useWindowColor = true;
    bool addWindowColor = true;
    DColor filter = {1, 1, 1, 1};
    DColor addColor = {0, 0, 0, 0};
    std::string parentName;     // the component it moves with (empty: the window)
    std::string clipParentName; // the component that clips it (empty: the parent)
    bool msgTransparent = false;
    float z = 0;
    float slideStart = 0, slideEnd = 0;
    float slideDuration = 0;
    int32_t slideKind = 0; // 0 none, 1 vertical, 2 horizontal
    bool fullViewport = false;
};

// One draw call of a component's frame.
struct DGuiBatch {
    int32_t type = 0; // primitive type: 1 points, 2 line list, 3 line strip, 4 triangles, 5 strip
    DTexture* texture = nullptr;
    int32_t blend = 0;
    uint16_t count = 0;
    uint16_t first = 0;
    uint8_t keepStage = 0;
};

// Callbacks a screen can set on a component.
class DGuiMouseListener {
public:
    virtual ~DGuiMouseListener() = default;
    virtual void OnEnter(class DGuiComponent*) {}
    virtual void OnLeftClick(class DGuiComponent*) {}
    virtual void OnRightClick(class DGuiComponent*) {}
    virtual void OnDoubleClick(class DGuiComponent*) {}
    virtual void OnLeave(class DGuiComponent*) {}
};

// Why the last GUI file read failed: the file, the line and what was wrong. Every reader of
// the toolkit records its failure here (and in the log) before it gives up.
struct DGuiLoadError {
    std::string file;
    uint32_t line = 0;
    std::string what;
};
const DGuiLoadError& GuiLastError();
// The first failure recorded since the last GuiClearError (a failed component leaves its
// remaining words to be read as kind keywords, which can record more failures after it).
const DGuiLoadError& GuiFirstError();
void GuiClearError();
// How many failures were recorded so far (it only grows): a reader compares it before and
// after a step to learn whether the step recorded its own failure.
uint32_t GuiFailCount();
// Notes the last component a window was asked for and did not have (until the next
// GuiClearError): file "gui\<window>.gui", what the component's name.
void GuiNoteMissingControl(const char* window, const char* component);
// The failure line of a screen that did not come up: the GUI file that failed with its line
// and what was wrong (a file of a panel inside the screen too), else the window that lacked
// a control and the control, else the screen's own file.
std::string GuiScreenFailure(const char* screen, bool hasWindow);
// Records a failure at the file's current line; returns false.
bool GuiFail(DFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Records a failure of a file that has no line to name (one that is missing, say).
bool GuiFailFile(const char* path, const char* what);
// Records a failure noted before (a file, its line and what was wrong) again.
bool GuiFailRecord(const DGuiLoadError& error);
// A colour-table reference "#n" (n 0..99); a bad reference fails with the file and line.
bool GuiReadColor(DFile* file, DColor* out);
// A texture named in a GUI file, from the renderer's cache; a missing one fails the read.
DTexture* GuiReadTexture(DFile* file, DSpace* space, const char* name);
// The next word of a block that "END" closes: 1 with a word in out, 0 at "END", -1 when the
// file ends first (the block is then recorded as not closed, with the file and line).
int GuiBlockWord(DFile* file, char* out, const char* block);
// How many blocks the end of a file cut off so far (it only grows).
uint32_t GuiCutCount();
// "<file>, line <n>: <what>" of a recorded failure ("<file>: <what>" without a line).
std::string GuiErrorText(const DGuiLoadError& error);

class DGuiComponent {
public:
    static constexpr int MaxBatches = 128;

    // The keyword loop of the keyword kinds: words until "END", each offered to kindWord
    // (word, failed) first (true: taken; false with failed set: a bad value, already
    // recorded), then to the common keywords; any other word fails the read with the file and
    // line. False when the read failed, also when the file ends before the END.
    template <class KindWord>
    static bool ReadKindWords(DFile* file, DGuiComponentDef& def, DGuiManager* manager, const char* kind,
                              KindWord kindWord)
    {
        char word[256];
        int next = 0;
        while ((next = NextKindWord(file, word, kind)) > 0) {
            bool failed = false;
            if (kindWord(static_cast<const char*>(word), failed))
                continue;
            if (failed || !CommonOrFail(file, word, def, manager, kind))
                return false;
        }
        return next == 0;
    }
    // The next word of a keyword list: 1 with a word, 0 at "END", -1 when the file ends
    // before the list's END (recorded as a failure).
    static int NextKindWord(DFile* file, char* word, const char* kind);
    // A common keyword, or a failure naming the unknown word with the file and line.
    static bool CommonOrFail(DFile* file, const char* word, DGuiComponentDef& def, DGuiManager* manager,
                             const char* kind);

    explicit DGuiComponent(DGuiManager* manager);
    virtual ~DGuiComponent();
    DGuiComponent(const DGuiComponent&) = delete;
    DGuiComponent& operator=(const DGuiComponent&) = delete;

    // ---- the virtual slots, in order ----
    virtual bool Build(float originX, float originY, float dt, const PGfxViewport* clip);
    virtual bool Render(const PGfxViewport* clip);
    virtual bool HitTest(float x, float y);
    virtual bool OnMessage(float x, float y, uint32_t msg, bool dbl);
    virtual void Show();
    virtual void Hide();
    virtual void Enable();
    virtual void Disable();
    virtual void SetUseWindowColor(bool on);
    virtual void SetAddWindowColor(bool on);
    virtual void SetFilter(const DColor& c);
    virtual void SetAddColor(const DColor& c);
    virtual void SetOverrideColor(const DColor& c);
    virtual void UseOverrideColor(bool on);
    virtual void SetParent(DGuiComponent* p);
    virtual void SetClipParent(DGuiComponent* p);
    virtual void SetBlink(bool on);
    virtual bool Contains(const DGuiComponent* other) const;
    virtual void SetMouseListener(DGuiMouseListener* l);
    virtual bool MoveBy(float dx, float dy);
    virtual void MoveTo(float x, float y);
    virtual void SetSize(int32_t w, int32_t h);
    virtual DGuiComponent* CloneAs(const char* name);
    virtual DGuiComponent* Clone();
    virtual void SetHandler(DGuiWindow* window);
    virtual void ClearHandler();
    virtual void PlayMoveSequence();
    virtual void ReverseMoveSequence();
    virtual void AfterLoad() {}
    virtual void Invalidate();

    // Takes an id, copies the name and definition, sets up the blink animator, the slide
    // curve (when the definition has a slide) and the batch records.
    bool Init(const char* name, const DGuiComponentDef& def);

    // ---- definition reading ----
    // The kind factory: the loader of the kind keyword (compared without case), or null for
    // a word that names no kind or a definition that fails.
    static DGuiComponent* Create(DFile* file, const char* keyword, const char* name, DGuiManager* manager);
    // The common keywords (Z, Filter, OnMouseSnd, DisableWFilter, DisableAWFilter, MsgTransp,
    // FullVP, HorMoveSequence, VerMoveSequence). False for any other word, and for a bad value
    // of a known word (then with the error recorded).
    static bool ParseKeyword(DFile* file, const char* word, DGuiComponentDef& def, DGuiManager* manager,
                             bool* failed = nullptr);
    static void DefaultDef(DGuiComponentDef& def);
    // x, y, w, h, the text key, the parent name and the clip-parent name.
    static bool ParseHeader(DGuiComponentDef& def, DFile* file);

    // ---- helpers ----
    DColor FinalColor(const DColor& base) const;
    void ToLocal(float& x, float& y) const;
    bool ParentAllowsDraw() const;
    bool Notify(int32_t code, uint32_t event);
    bool IsShown() const { return shown; }
    bool IsEnabled() const { return enabled; }
    const char* Name() const { return name; }
    // The text layer of the handler window, or null.
    class DTextLayer* Layer() const;

    // ---- draw batches ----
    void CountPrimitives(int type, uint32_t prims);
    DGuiVertex* AllocBatch(int n, int type, DTexture* texture, bool keepStage, int blend);
    // Draws the batches (or hands them to the manager's draw list while it gathers them).
    void DrawBatches(const PGfxViewport* clip);
    // Primitives a batch's vertices make (0 for an unknown type).
    static uint32_t PrimitivesOf(const DGuiBatch& b);
    static void IntersectViewports(PGfxViewport& out, const PGfxViewport* a, const PGfxViewport* b);
    static void ClipViewportToScreen(PGfxViewport& vp, DSpace* space);

    void DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, const DColor& c);
    void DrawHLine(float x, float y, float length, const DColor& c0, const DColor& c1);
    void DrawVLine(float x, float y, float length, const DColor& c0, const DColor& c1);
    void FillRectChecked(float x1, float y1, float x2, float y2, const DColor& c);
    void DrawRect(float x1, float y1, float x2, float y2, const DColor& c, DTexture* texture, bool snap);
    void DrawGradientRect(float x1, float y1, float x2, float y2, const DColor& tl, const DColor& tr,
                          const DColor& bl, const DColor& br, bool snap);
    void DrawFadeRect(float x1, float y1, float x2, float y2, const DColor& c, bool top);
    void DrawLace(float x1, float y1, float x2, float y2, const DColor& c);
    void DrawVizBar(float x1, float y1, float x2, float y2, const DColor& c, bool triangle);
    void DrawFrame(float x1, float y1, float x2, float y2, const DColor& c);
    void DrawGrid(float x, float y, float w, float h, int columns, int rows, const DColor& c);
    void DrawCutRect(float x, float y, float w, float h, bool cutTL, bool cutTR, bool cutBR, bool cutBL, float size,
                     const DColor& c, DTexture* texture);
    void DrawPolyline(float x, float y, const float* points, int count, const DColor& c);
    void DrawTrapezoid(float left, float baseY, float innerLeft, float topY, float innerRight, float right,
                       DTexture* texture, const DColor& c);
    void DrawArrowRibbon(float x1, float y1, float x2, float y2, const DColor& c, DTexture* texture);
    DGuiVertex* AllocQuad(DTexture* texture, bool keepStage, int blend);
    // Pixel coordinates; clip (pixels) or null; false (four zeroed vertices) when the quad
    // lies wholly outside the clip.
    static bool FillImageQuad(DGuiVertex* v, const DTexture* texture, float x1, float y1, float x2, float y2,
                              uint32_t colour, const PGfxViewport* clip, bool mirror);
    static bool FillRotatedImageQuad(DGuiVertex* v, const DTexture* texture, float x1, float y1, float x2, float y2,
                                     uint32_t colour, const PGfxViewport* clip, bool mirror, float angle);

    float Scale() const;

    // ---- fields ----
    DGuiComponent* next = nullptr;
    DGuiComponent* prev = nullptr;
    DGuiManager* manager = nullptr;
    DSpace* space = nullptr;
    DGuiWindow* handler = nullptr;
    // Grown as a frame asks for more (most components draw a few batches, never MaxBatches).
    std::vector<DGuiBatch> batches;
    bool batchesReady = false; // set by Init
    int32_t id = -1;
    char name[256] = {};
    DGuiComponentDef def;
    bool shown = false;
    bool enabled = false;
    bool hovered = false;
    bool stop = true;
    int32_t kind = 0;
    bool built = false;
    DGuiMouseListener* mouseListener = nullptr;
    bool dirty = false;
    bool intro = false;
    DGuiComponent* parent = nullptr;
    DGuiComponent* clipParent = nullptr;
    bool blink = false;
    float blinkValue = 0;
    // The component's own clip rectangle, in its own coordinates (0, 0 its top-left corner):
    // while on, only that part of it is drawn. The tactical panels show fractions with it.
    // Icons honour it.
    struct ClipRect {
        bool on = false;
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    } clipRect;
    std::unique_ptr<DAnimValue> blinkAnim;
    DColor overrideColor = {0, 0, 0, 0};
    bool useOverride = false;
    std::unique_ptr<DAnimCurve> slideCurve;
    float slideValue = 0;
    bool slideReversed = false;
    bool sliding = false;
    int32_t batchCount = 0;
};
