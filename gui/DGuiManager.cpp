/*
 * Runs the shared side of the 2D interface: at start it reads colours, shapes and container
 * prototypes, then each frame the shown windows write vertices into one locked pool and are sorted
 * and drawn. The shown windows form a doubly linked list whose tail is the top, so drawing walks
 * it from firstShown and input from lastShown. A mouse press first settles which window has the
 * pointer (capture) and goes there before the others are asked. Changes to the list mark the hover
 * stale, and the next Frame tracks it again. Init must succeed before Frame, which locks the pool
 * that Init sets up.
 */
#include "gui/DGuiManager.h"

#include "engine/Log.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "engine/DFile.h"
#include "engine/DFileFind.h"
#include "engine/DFileSystem.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/TextValues.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiWindow.h"
#include "gui/DShapeFile.h"
#include "gui/DTextLayer.h"
#include "gui/GIInterface.h"
#include "gui/GuiHost.h"
#include "platform/PMsg.h"
#include "platform/PPath.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

const char* const DGuiManager::FontTable[FontRows] = {"fonts\\ocr", "fonts\\aero_1glow", "fonts\\aero_1glow", "", "", "",
                                                      "",          "",                   "",                   ""};

namespace {
struct ColorTableInit {
    ColorTableInit() { DGuiManager::ResetColors(); }
};
} // namespace

DColor DGuiManager::colors[ColorCount];
// Stands after colors so that its constructor runs once that array is initialised. The flags below
// are plain constants set before any constructor runs, so what ResetColors writes to them is not
// overwritten.
static ColorTableInit s_colorTableInit;

bool DGuiManager::colorDefined[ColorCount];
bool DGuiManager::colorTableRead = false;
bool DGuiManager::colorMissNamed = false;

void DGuiManager::ResetColors()
{
    colors[0] = {0, 0, 0, 1};
    colors[1] = {1, 1, 1, 1};
    for (int i = 2; i < ColorCount; ++i)
        colors[i] = {0, 0, 0, 0};
    for (int i = 0; i < ColorCount; ++i)
        colorDefined[i] = i < 2;
    colorTableRead = false;
}

bool (*DGuiManager::KeysHeldBack)() = nullptr;
bool DGuiManager::mainViewOpen = false;
void (*DGuiManager::OpenMainMenu)() = nullptr;

// Number 0 means no sound. Without a current host, its effects or their sound manager the call
// does nothing, so controls may call it at any time.
void DGuiManager::PlaySound(int number)
{
    DEfxBase* effects = GuiHost::Current() ? GuiHost::Current()->Effects() : nullptr;
    if (number && effects && effects->soundManager)
        effects->soundManager->PlaySound(nullptr, number, 0, 1.0f);
}

DGuiManager::DGuiManager(DSpace* s, CWaveIO* snd, int w, int h, int depth)
    : space(s), sound(snd), width(w), height(h), colourDepth(depth)
{
}

DGuiManager::~DGuiManager()
{
    // Windows go before the shapes, prototypes, text layers and pool, so whatever they still reach
    // through the manager while being destroyed exists.
    while (firstShown)
        delete firstShown; // its destruction hides it, which takes it off the list
    for (DShapeFile* s : shapes)
        delete s;
    shapes.clear();
    for (DGuiContainer* p : prototypes)
        delete p;
    prototypes.clear();
    for (DTextLayer* l : textLayers)
        delete l;
    textLayers.clear();
    pool.Free();
    delete ownLayer;
    ownLayer = nullptr;
    // These two are fetched only when first asked for, so either may still be null here.
    if (m_lace)
        m_lace->Release();
    if (m_vizbar)
        m_vizbar->Release();
}

bool DGuiManager::Init()
{
    // Without its colour table the interface still starts, but most of it is transparent.
    if (!LoadDefColors()) {
        const DGuiLoadError& e = GuiFirstError();
        if (e.file.empty())
            LogWarning("gui/defcolors.ini is missing; the interface goes without its colours");
        else
            LogWarning("%s; the interface goes without its colours", GuiErrorText(e).c_str());
    }
    if (!pool.Init(space, PoolCapacity))
        return false;
    ownLayer = CreateTextLayer();
    if (!ownLayer)
        return false;
    // Shapes are loaded before the prototypes, so a container file that names a shape while it
    // loads can find it in the list.
    LoadShapes("gui\\shapes\\", "");
    // A prototype that does not load fails the start: the windows that copy it would
    // otherwise fail in its place, naming themselves.
    return LoadPrototypes("gui\\containers\\", "");
}

// The layer belongs to the caller and is not entered in textLayers; the destructor deletes
// ownLayer separately for that reason. One font that cannot be added gives up the whole layer.
DTextLayer* DGuiManager::CreateTextLayer()
{
    auto* layer = new DTextLayer();
    layer->Init(space);
    for (const char* font : FontTable)
        if (font[0] && !layer->AddFont(font)) {
            delete layer;
            return nullptr;
        }
    return layer;
}

// With a layer passed in, font, size and scale are ignored and the layer's own settings count.
// Without one they are written to ownLayer, which keeps them until the next such call. Before Init
// has made ownLayer the width is 0.
float DGuiManager::TextWidthRange(int font, int size, const char* first, const char* end, DTextLayer* layer,
                                  float scale)
{
    if (!layer) {
        layer = ownLayer;
        if (!layer)
            return 0.0f;
        layer->font = font;
        layer->size = float(size);
        layer->scale = scale;
    }
    return layer->TextWidthRange(first, end);
}

// ---- ids --------------------------------------------------------------------------------------

int32_t DGuiManager::NewComponentId()
{
    ++idCount;
    // Takes the lowest free slot, so ids are reused: with 0, 1 and 2 taken and 1 freed, the next
    // id is 1. When all slots are taken the result is MaxComponents, which is no valid slot and
    // which FreeComponentId ignores.
    for (int i = 0; i < MaxComponents; ++i)
        if (!idSlots[i]) {
            idSlots[i] = 1;
            return i;
        }
    return MaxComponents;
}

void DGuiManager::FreeComponentId(int32_t id)
{
    if (id < 0 || id >= MaxComponents)
        return;
    idSlots[id] = 0;
    --idCount;
}

// ---- colours, shapes and prototypes -----------------------------------------------------------

bool DGuiManager::LoadDefColors(const char* path)
{
    // Entries are written straight into the shared table as they are read. A failure further down
    // therefore leaves the earlier ones in place, and a repeated index takes the values of its
    // last record.
    if (!g_FileSystem)
        return false;
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    if (!file)
        return false;
    colorMissNamed = false;
    for (;;) {
        char token[TokenSize];
        if (!ReadToken(file.get(), token)) {
            // Running out of tokens between records is the one successful end. Only here does the
            // table count as read; after a failed first read ColorDefined still answers true for
            // every valid index.
            colorTableRead = true;
            return true;
        }
        char* end = nullptr;
        const long index = std::strtol(token, &end, 10);
        // The whole token has to be a number: "12" passes, while "12a" stops at the letter and
        // "red" has no digits at all.
        if (end == token || *end != 0) {
            GuiFail(file.get(), "not a colour index: %s", token);
            return false;
        }
        // Entries 0 and 1 are the fixed black and white, so a file may not redefine them. The
        // check also keeps the index inside the array before it is used below.
        if (index < 2 || index > ColorCount - 1) {
            LogPrint("ERROR: Color index error - 2..%d", ColorCount - 1);
            GuiFail(file.get(), "colour index %ld outside 2..%d", index, ColorCount - 1);
            return false;
        }
        // A record is the index and its four values: the file ends inside one that it cut.
        DColor& c = colors[index];
        if (!ReadFloat(file.get(), &c.r) || !ReadFloat(file.get(), &c.g) || !ReadFloat(file.get(), &c.b) ||
            !ReadFloat(file.get(), &c.a)) {
            LogPrint("ERROR: Syntax error - color record : #Colornum R G B A");
            GuiFail(file.get(), "colour %ld lacks its red, green, blue and alpha values", index);
            return false;
        }
        colorDefined[index] = true;
    }
}

bool DGuiManager::ColorDefined(int index)
{
    return index >= 0 && index < ColorCount && (colorDefined[index] || !colorTableRead);
}

// Calls load for each file under base + sub whose name ends in the extension, in any letter case,
// and descends into subfolders. With base "gui\shapes\", sub "icons\" and a file "Arrow.s", load
// gets "icons\Arrow", "gui\shapes\icons\Arrow" and "gui\shapes\icons\Arrow.s". The name passed on
// is thus relative to base and is what lookups by name have to use.
template <class Loader>
void DGuiManager::Walk(const char* base, const char* sub, const char* extension, Loader load)
{
    if (!g_FileSystem)
        return;
    const std::string folder = std::string(base) + sub;
    struct Entry {
        std::string name;
        bool dir;
    };
    // The folder is listed completely and the search closed at the end of the block, so no search
    // is open while files are loaded or subfolders walked.
    std::vector<Entry> entries;
    {
        DFileFindPtr find(g_FileSystem->FindFirst(folder.c_str(), nullptr, false));
        if (!find)
            return;
        do
            entries.push_back({find->Name(), find->IsDir()});
        while (find->Next());
    }
    const size_t extLen = std::strlen(extension);
    for (const Entry& e : entries) {
        if (e.dir) {
            Walk(base, (std::string(sub) + e.name + "\\").c_str(), extension, load);
            continue;
        }
        // The length test comes first: a name shorter than the extension would make the pointer
        // start before the string.
        if (e.name.size() < extLen || strcasecmp(e.name.c_str() + e.name.size() - extLen, extension) != 0)
            continue;
        // The stem ends at the first dot, not the last.
        const std::string stem = e.name.substr(0, e.name.find('.'));
        load(std::string(sub) + stem, folder + stem, folder + e.name);
    }
}

void DGuiManager::LoadShapes(const char* base, const char* sub)
{
    Walk(base, sub, ".s", [this](const std::string& name, const std::string& pathNoExt, const std::string& path) {
        bool whole = true;
        DShapeFile* s = DShapeFile::Load(name.c_str(), pathNoExt.c_str(), &whole);
        // A shape that was cut short is still kept and can be found by name; only the warning
        // below tells it from a whole one.
        if (s)
            shapes.push_back(s);
        if (!s || !whole)
            LogWarning("%s is %s; the buttons it animates go without it", PPath::ToNative(path.c_str()).c_str(),
                       s ? "cut short (it holds less than its counts announce)" : "not a shape file");
        else
            LogPrint("shape %s", name.c_str());
    });
}

bool DGuiManager::LoadPrototypes(const char* base, const char* sub)
{
    bool all = true;
    Walk(base, sub, ".cont", [this, &all](const std::string& name, const std::string&, const std::string& path) {
        // The count before loading shows afterwards whether LoadFile recorded a reason of its own.
        // If it did not, a general one is added, so a failed prototype never goes without an
        // error.
        const uint32_t failures = GuiFailCount();
        if (DGuiContainer* c = DGuiContainer::LoadFile(this, name.c_str(), path.c_str())) {
            LogPrint("container prototype %s", name.c_str());
            prototypes.push_back(c);
            return;
        }
        if (GuiFailCount() == failures)
            GuiFailFile(path.c_str(), "not a container definition");
        all = false;
    });
    return all;
}

DShapeFile* DGuiManager::FindShape(const char* name) const
{
    // Letter case is ignored and the first match in load order wins. A null name finds nothing.
    if (name)
        for (DShapeFile* s : shapes)
            if (strcasecmp(s->name, name) == 0)
                return s;
    return nullptr;
}

DGuiContainer* DGuiManager::FindPrototype(const char* name) const
{
    if (name)
        for (DGuiContainer* c : prototypes)
            if (strcasecmp(c->name, name) == 0)
                return c;
    return nullptr;
}

DShapeFile* DGuiManager::NeedShape(const char* name, DFile* usedBy) const
{
    DShapeFile* found = FindShape(name);
    // An empty or null name means that no shape was asked for, so it gives null without a warning.
    if (found || !name || !*name)
        return found;
    // Named once per shape: every button of a list may ask for the same one.
    for (const std::string& named : missingShapesNamed)
        if (strcasecmp(named.c_str(), name) == 0)
            return nullptr;
    missingShapesNamed.emplace_back(name);
    if (usedBy)
        LogWarning("gui/shapes/%s.s is missing (%s, line %u names it); the button goes without it", name,
                   PPath::ToNative(usedBy->Path()).c_str(), usedBy->Line());
    else
        LogWarning("gui/shapes/%s.s is missing; the scrolling frames' arrows go without it", name);
    return nullptr;
}

DGuiContainer* DGuiManager::NeedPrototype(const char* name) const
{
    if (DGuiContainer* found = FindPrototype(name))
        return found;
    std::string path = "gui\\containers\\";
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    for (const char* c = name ? name : ""; *c; ++c)
        path += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    path += ".cont";
    // Cleared first so that the error reported is this missing file and not an older failure that
    // was noted earlier.
    GuiClearError();
    GuiFailFile(path.c_str(), "file not found");
    return nullptr;
}

bool DGuiManager::PrototypeLacks(const DGuiContainer* prototype, const char* what) const
{
    // The old error goes even when prototype is null. In that case nothing new is recorded, so the
    // caller has to have reported the missing prototype by other means.
    GuiClearError();
    if (!prototype)
        return false;
    if (!prototype->leftOut.what.empty()) {
        // Works on a copy: the note about what is lacking is added for this one report, and the
        // prototype's own record stays as its loading left it.
        DGuiLoadError e = prototype->leftOut;
        e.what += std::string("; the prototype lacks ") + (what ? what : "a control");
        return GuiFailRecord(e);
    }
    std::string path = "gui\\containers\\";
    for (const char* c = prototype->name; *c; ++c)
        path += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    path += ".cont";
    GuiFailFile(path.c_str(), (std::string("the prototype lacks ") + (what ? what : "a control")).c_str());
    return false;
}

// Reads the header first, as the window is initialised from it, and then the components from the
// same open file. Null also comes back when the header or a component does not load. The window
// returned is not yet in the shown list; AddShownWindow puts it there.
DGuiWindow* DGuiManager::LoadWindow(const char* windowName, GIInterface* listener, const char* fileName)
{
    if (!g_FileSystem || !fileName)
        return nullptr;
    char path[300];
    std::snprintf(path, sizeof path, "gui\\%s.gui", fileName);
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    if (!file)
        return nullptr;
    DGuiWindowDef def;
    if (!DGuiWindow::ReadHeader(file.get(), def))
        return nullptr;
    auto* w = new DGuiWindow(this);
    w->Init(windowName, def, listener);
    if (!w->LoadComponents(windowName, listener, file.get())) {
        delete w;
        return nullptr;
    }
    return w;
}

DTexture* DGuiManager::LaceTexture()
{
    // Fetched on first use. If the texture could not be had, the pointer stays null and the next
    // call asks again.
    if (!m_lace && space)
        m_lace = space->GetTexture("fx\\lace");
    return m_lace;
}

DTexture* DGuiManager::VizBarTexture()
{
    if (!m_vizbar && space)
        m_vizbar = space->GetTexture("fx\\vizbar");
    return m_vizbar;
}

// ---- shown windows ------------------------------------------------------------------------

void DGuiManager::AddShownWindow(DGuiWindow* w)
{
    // A window already in the list stays where it is; linking it twice would break the chain.
    for (DGuiWindow* o = firstShown; o; o = o->next)
        if (o == w)
            return;
    // New windows join at the tail, which is the top. SortWindows is stable, so among windows of
    // equal Z the one shown last stays in front.
    w->prev = lastShown;
    w->next = nullptr;
    if (lastShown)
        lastShown->next = w;
    else
        firstShown = w;
    lastShown = w;
    hoverStale = true;
}

// The list is searched first, so removing a window that is not shown changes nothing, neither the
// ends of the list nor the hover.
void DGuiManager::RemoveShownWindow(DGuiWindow* w)
{
    bool found = false;
    for (DGuiWindow* o = firstShown; o; o = o->next)
        if (o == w)
            found = true;
    if (!found)
        return;
    if (w->prev)
        w->prev->next = w->next;
    else
        firstShown = w->next;
    if (w->next)
        w->next->prev = w->prev;
    else
        lastShown = w->prev;
    w->prev = w->next = nullptr;
    hoverStale = true;
    // capture and cursor must not outlive the window's place in the list, since the window may be
    // deleted right after this.
    if (capture == w)
        capture = nullptr;
    if (cursor == w)
        cursor = nullptr;
}

void DGuiManager::SortWindows()
{
    // A stable insertion sort of the shown list into ascending Z (nothing allocated).
    DGuiWindow* w = firstShown ? firstShown->next : nullptr;
    while (w) {
        DGuiWindow* next = w->next;
        DGuiWindow* p = w->prev;
        // Only a window lower than its predecessor moves. For Z values 1, 3, 2 the last one is
        // unlinked, which makes 3 the tail, then p steps back over 3 to 1 and the window goes in
        // between, giving 1, 2, 3. The strict comparison leaves equal values in their order.
        if (p->z > w->z) {
            p->next = next;
            if (next)
                next->prev = p;
            else
                lastShown = p;
            while (p && p->z > w->z)
                p = p->prev;
            w->prev = p;
            w->next = p ? p->next : firstShown;
            if (p)
                p->next = w;
            else
                firstShown = w;
            // w->next is never null here: the window moved in front of at least one other.
            w->next->prev = w;
        }
        w = next;
    }
}

// ---- frame --------------------------------------------------------------------------------

void DGuiManager::SetGuiStream()
{
    if (!space)
        return;
    space->DisableStage(0);
    if (space->device)
        space->device->SetVertexShader(DGuiVertexPool::Fvf);
}

void DGuiManager::SetBlendMode(int mode)
{
    if (space)
        space->SetBlendMode(mode);
}

void DGuiManager::Frame(float dt)
{
    // A texture a control takes the first time it draws (a bar style's pattern, say) is a
    // short part of this frame, not a long load: the frame clock runs on. Were it restarted,
    // the next frame would pass no game time, and how the interface looks would shift every
    // later frame of a battle against the game's own time.
    const bool clockReset = space && space->clockReset;
    // Done before the windows build, so that controls draw this frame with the right hover state.
    if (hoverStale)
        RetrackHover();
    pool.Reset();
    lockedVertices = pool.Lock();
    DGuiVertex* const frameVertices = lockedVertices;
    usedVertices = 0;
    // A window's build may hide windows (and so unlink them): walk a copy.
    std::vector<DGuiWindow*> list;
    for (DGuiWindow* w = firstShown; w; w = w->next)
        list.push_back(w);
    for (DGuiWindow* w : list)
        w->Build(dt);
    pool.Unlock();
    // Null outside the build phase: vertices can be written only between Lock and Unlock.
    lockedVertices = nullptr;
    // Sorted after building, because a build may show windows or change their Z. Drawing then goes
    // from low to high, and higher windows cover lower ones.
    SortWindows();
    SetGuiStream();
    // The pool keeps its contents once unlocked: the draw list reads them from there.
    drawList.Begin(space, frameVertices, usedVertices);
    for (DGuiWindow* w = firstShown; w; w = w->next)
        w->Render();
    drawList.End();
    SetBlendMode(0);
    if (space)
        space->clockReset = clockReset;
}

// ---- input --------------------------------------------------------------------------------

bool DGuiManager::UpdateHover(int32_t lParam, bool button)
{
    const float scale = space && space->uiScale > 0.0f ? space->uiScale : 1.0f;
    // The point's halves are signed: a pointer dragged past the window's left or top edge
    // (the window keeps the mouse while a button is held) stands left of or above every
    // control, not far to the right or below.
    mouseX = int32_t(std::floor(float(PPointX(lParam)) / scale + 0.5f));
    mouseY = int32_t(std::floor(float(PPointY(lParam)) / scale + 0.5f));
    pointerSeen = true;
    TrackWindows(button, false);
    return capture != nullptr && !exclusive;
}

void DGuiManager::RetrackHover()
{
    hoverStale = false;
    // Both flags are set because TrackWindows hands quiet only to the exclusive window and button
    // to all the others.
    if (pointerSeen)
        TrackWindows(true, true);
}

// Works out which window has the pointer and stores it in capture. Going from the top down, the
// first window whose TrackHover accepts the point becomes the taker. Those below are still
// tracked, as covered, so that they can drop a hover they had.
void DGuiManager::TrackWindows(bool button, bool quiet)
{
    // Tracking may show or hide windows (an entered control's screen reacts): what it
    // changes is tracked at the next change, not again now.
    struct Clear {
        bool& stale;
        ~Clear() { stale = false; }
    } clear{hoverStale};
    if (exclusive) {
        // In exclusive mode the top window gets the input wherever the pointer is, and the others
        // are tracked as covered.
        capture = lastShown;
        if (capture)
            capture->TrackHover(false, quiet);
        for (DGuiWindow* w = lastShown ? lastShown->prev : nullptr; w; w = w->prev)
            w->TrackHover(true, button);
        return;
    }
    SortWindows();
    bool covered = false;
    DGuiWindow* taker = nullptr;
    for (DGuiWindow* w = lastShown; w;) {
        // Read before the call, because TrackHover may hide w, which clears its links.
        DGuiWindow* below = w->prev;
        if (w->TrackHover(covered, button) && !covered) {
            covered = true;
            taker = w;
        }
        w = below;
    }
    if (taker) {
        capture = taker;
        return;
    }
    ShowTooltipFor(nullptr);
    capture = nullptr;
}

namespace {
// Stands in while no KeysHeldBack is installed: keys are held back without a main view, or while
// one of the two named screens is registered and visible.
bool DefaultKeysHeldBack()
{
    if (!DGuiManager::mainViewOpen)
        return true;
    for (const char* screen : {"Startscrn", "OptionScreen"})
        for (GIInterface* s : GIInterface::Registry())
            if (s->visible && strcasecmp(s->GetName(), screen) == 0)
                return true;
    return false;
}
} // namespace

// The cases are the Win32 message numbers: key down, character, mouse move, left and right button,
// and wheel. A button message or the wheel goes to capture first; if that window declines, the
// windows are asked from the top down. True tells the caller that the message was used.
bool DGuiManager::OnInput(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    uint32_t guiMsg = 0;
    bool dbl = false;
    bool answer = false;
    switch (msg) {
    case 256: {
        const bool held = KeysHeldBack ? KeysHeldBack() : DefaultKeysHeldBack();
        if (held)
            return false;
        if (wParam == 27) {
            // Esc counts as used even when no OpenMainMenu is installed, so it reaches no window.
            if (OpenMainMenu)
                OpenMainMenu();
            return true;
        }
        guiMsg = GuiMsgKey;
        break;
    }
    case 258:
        // The character travels in the upper half and the message number in the lower: 'A' (65)
        // gives 65 * 65536 + 258 = 4260098.
        guiMsg = ((wParam & 0xFFFFu) << 16) | 258u;
        break;
    case 512:
        guiMsg = 512;
        answer = UpdateHover(lParam, false);
        break;
    case 513:
    case 515:
        // A double click is passed on as an ordinary press with dbl set, so a control that ignores
        // dbl sees two presses.
        guiMsg = 513;
        dbl = msg == 515;
        break;
    case 514:
        guiMsg = 514;
        break;
    case 516:
    case 518:
        guiMsg = 516;
        dbl = msg == 518;
        break;
    case 517:
        guiMsg = 517;
        break;
    case 522:
        // The upper half keeps the wheel movement as it came in: 0x00780000 becomes 0x0078020A.
        guiMsg = (wParam & 0xFFFF0000u) | 522u;
        // A list scrolled under the pointer shows other rows there.
        hoverStale = true;
        break;
    default:
        return false;
    }
    const bool pointer = msg >= 513 && msg <= 518;
    // A button message brings its own position, so the hover and capture are settled for that
    // point first. The wheel skips this and goes to the window and position of the last tracking.
    if (pointer)
        UpdateHover(lParam, true);
    if ((pointer || msg == 522) && capture) {
        // The windows shown before the press: one that the press itself opens (the mail
        // button opens the inbox) has not been pressed beside.
        std::vector<DGuiWindow*> before;
        for (DGuiWindow* w = firstShown; w; w = w->next)
            if (w != capture)
                before.push_back(w);
        if (capture->OnMessage(mouseX, mouseY, guiMsg, dbl)) {
            // The others learn of a press beside them.
            if (guiMsg == 513 || guiMsg == 516) {
                const uint32_t outside = guiMsg == 513 ? (dbl ? 111u : 110u) : (dbl ? 113u : 112u);
                // Walks the list as it is after the press and uses the copy only for comparison,
                // so a window that the press closed is not touched. The codes are 110 and 111 for
                // a left press and double click, 112 and 113 for the right.
                for (DGuiWindow* w = firstShown; w; w = w->next)
                    if (std::find(before.begin(), before.end(), w) != before.end())
                        w->OnMessage(mouseX, mouseY, outside, dbl);
            }
            return true;
        }
    }
    // Only the top window is asked, and a move is answered false whatever that window says.
    if (exclusive) {
        if (lastShown && lastShown->OnMessage(mouseX, mouseY, guiMsg, dbl))
            answer = true;
        return msg == 512 ? false : answer;
    }
    // A copy, since a window's reaction may change the list. The first window that takes the
    // message ends the walk, but the result stays as it was: true only for a move over a window.
    std::vector<DGuiWindow*> list;
    for (DGuiWindow* w = lastShown; w; w = w->prev)
        list.push_back(w);
    for (DGuiWindow* w : list) {
        cursor = w;
        if (w->OnMessage(mouseX, mouseY, guiMsg, dbl))
            break;
    }
    cursor = nullptr;
    return answer;
}
