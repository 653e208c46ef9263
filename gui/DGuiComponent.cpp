/*
 * Provides what GUI components share: error records and reading helpers for definition files, and
 * the base behaviour of a component. Loading goes from DefaultDef through ParseHeader and the
 * keywords to Init; a failure is recorded in file-wide state that lasts until GuiClearError. In a
 * frame, Build must succeed before Render draws, and derived classes call these base versions
 * first and stop when they return false. A component does nothing without a handler window.
 * Setters mark it dirty when a value changes, and FinalColor combines its colours with the
 * window's.
 */
#include "gui/DGuiComponent.h"

#include "engine/DLoadFailure.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/TextValues.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"
#include "platform/PPath.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

// ---- reading helpers ------------------------------------------------------------------------

namespace {
// Held inside functions, the records are created at first use and so are ready even for a call
// made during static initialisation.
DGuiLoadError& LastError()
{
    static DGuiLoadError error;
    return error;
}
DGuiLoadError& FirstError()
{
    static DGuiLoadError error;
    return error;
}
// Both counters only go up and GuiClearError leaves them alone, so a caller can compare the values
// before and after a load. A cut file counts in both.
uint32_t failCount = 0;
uint32_t cutCount = 0;
DGuiLoadError& MissingControl()
{
    static DGuiLoadError missing;
    return missing;
}
} // namespace

// Remembers just the latest miss, overwriting the one before.
void GuiNoteMissingControl(const char* window, const char* component)
{
    // Screens ask for optional controls every frame: the strings keep their room, so a
    // lookup that misses allocates nothing once they have grown.
    DGuiLoadError& m = MissingControl();
    m.file.assign("gui\\").append(window ? window : "").append(".gui");
    m.what.assign(component ? component : "");
}

// Picks the most specific reason there is: a recorded load error, then a missing window, then the
// last control not found, then a general sentence. An error recorded without a file name is passed
// over.
std::string GuiScreenFailure(const char* screen, bool hasWindow)
{
    const char* name = screen ? screen : "";
    const DGuiLoadError& e = GuiFirstError();
    if (!e.file.empty() && !e.what.empty())
        return "cannot load " + GuiErrorText(e);
    if (!hasWindow)
        return std::string("cannot load gui\\") + name + ".gui";
    const DGuiLoadError& m = MissingControl();
    if (!m.what.empty())
        return m.file + " lacks the control \"" + m.what + "\" its screen needs";
    return std::string("gui\\") + name + ".gui lacks a control the screen needs";
}

uint32_t GuiFailCount() { return failCount; }
uint32_t GuiCutCount() { return cutCount; }

const DGuiLoadError& GuiLastError() { return LastError(); }
// The reference points at the live record, which the next failure or GuiClearError may change;
// copy it to keep it.
const DGuiLoadError& GuiFirstError() { return FirstError().what.empty() ? LastError() : FirstError(); }
void GuiClearError()
{
    LastError() = DGuiLoadError();
    FirstError() = DGuiLoadError();
    MissingControl() = DGuiLoadError();
}

// Returns false in every case, so that a reader can be written as ReadInt(...) || GuiFail(...).
// The text is cut at 511 characters. The last error is replaced each time, while the first one
// stays until GuiClearError.
bool GuiFail(DFile* file, const char* format, ...)
{
    char what[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    ++failCount;
    DGuiLoadError& e = LastError();
    e.file = file ? file->Path() : "";
    e.line = file ? file->Line() : 0;
    e.what = what;
    if (FirstError().what.empty())
        FirstError() = e;
    LogPrint("ERROR: %s (%s, line %u)", what, e.file.c_str(), e.line);
    if (file)
        file->ReportError();
    return false;
}

// Records an error that was filled in elsewhere, under the same rules as GuiFail, but without a
// DFile to report to.
bool GuiFailRecord(const DGuiLoadError& error)
{
    ++failCount;
    LastError() = error;
    if (FirstError().what.empty())
        FirstError() = error;
    LogPrint("ERROR: %s (%s, line %u)", error.what.c_str(), error.file.c_str(), error.line);
    return false;
}

bool GuiFailFile(const char* path, const char* what)
{
    ++failCount;
    DGuiLoadError& e = LastError();
    e.file = path ? path : "";
    e.line = 0;
    e.what = what ? what : "";
    if (FirstError().what.empty())
        FirstError() = e;
    LogPrint("ERROR: %s (%s)", e.what.c_str(), e.file.c_str());
    return false;
}

// Reads a reference such as #12 and copies that entry of the colour table. On failure the error is
// already recorded and out is unchanged, so callers need not report it again.
bool GuiReadColor(DFile* file, DColor* out)
{
    char token[TokenSize];
    if (!ReadToken(file, token))
        return GuiFail(file, "missing colour reference");
    char* end = nullptr;
    const long index = token[0] == '#' ? std::strtol(token + 1, &end, 10) : -1;
    // The '#' test must come first, since end is null without it. A lone # fails because no digit
    // was read, and #12x because something follows the number.
    if (token[0] != '#' || end == token + 1 || *end != 0 || index < 0 || index >= DGuiManager::ColorCount)
        return GuiFail(file, "bad colour reference %s (#0..#%d)", token, DGuiManager::ColorCount - 1);
    *out = DGuiManager::colors[index];
    // An entry the colour table lacks (a table cut short) is the table's fault: the table is
    // named once, with the first place that uses such an entry.
    if (!DGuiManager::ColorDefined(int(index)) && !DGuiManager::colorMissNamed) {
        DGuiManager::colorMissNamed = true;
        LogWarning("gui/defcolors.ini defines no colour #%ld (%s, line %u uses it, and maybe more); such colours "
                   "show as nothing",
                   index, PPath::ToNative(file->Path()).c_str(), file->Line());
    }
    return true;
}

DTexture* GuiReadTexture(DFile* file, DSpace* space, const char* name)
{
    // The last load failure may belong to an earlier texture. Its text is used only if the count
    // changed during this call.
    const uint64_t noted = LoadFailuresNoted();
    DTexture* t = space && name && *name ? space->GetTexture(name) : nullptr;
    // The texture's own file and what is wrong with it, when its load said so.
    if (!t && LoadFailuresNoted() != noted)
        GuiFail(file, "missing texture %s (%s)", name, LastLoadFailure().Text().c_str());
    else if (!t)
        GuiFail(file, "missing texture %s", name ? name : "");
    return t;
}

// Gives 1 for a word, 0 for END in any case of letters, and -1 when the file stops inside the
// block, which has then been reported.
int GuiBlockWord(DFile* file, char* out, const char* block)
{
    if (!ReadToken(file, out)) {
        ++cutCount;
        GuiFail(file, "the file ends inside a %s block (no END)", block ? block : "");
        return -1;
    }
    return strcasecmp(out, "END") == 0 ? 0 : 1;
}

std::string GuiErrorText(const DGuiLoadError& error)
{
    char line[40] = "";
    if (error.line)
        std::snprintf(line, sizeof line, ", line %u", error.line);
    return error.file + line + ": " + error.what;
}

// ---- life ---------------------------------------------------------------------------------

DGuiComponent::DGuiComponent(DGuiManager* m) : manager(m), space(m ? m->space : nullptr) {}

DGuiComponent::~DGuiComponent()
{
    ForgetTooltipOf(this);
    // The id is -1 for a component initialised without a manager, and then there is nothing to
    // give back.
    if (manager && id >= 0)
        manager->FreeComponentId(id);
}

// Call it once for each object: a second call would take another id and lose the first. A null
// name leaves the name as it was, which suits inner parts like a button's icon.
bool DGuiComponent::Init(const char* n, const DGuiComponentDef& d)
{
    id = manager ? manager->NewComponentId() : -1;
    if (n)
        std::snprintf(name, sizeof name, "%s", n);
    def = d;
    enabled = true;
    dirty = true;
    // The value runs between 0 and 2 and Render hides a blinking component below 1, so it is
    // visible for half of the cycle. The animation is given the address of a member, so a
    // component must not be copied as an object.
    blinkAnim = std::make_unique<DAnimValue>(&blinkValue);
    blinkAnim->state = DAnimValue::Rising;
    blinkAnim->mode = DAnimValue::PingPong;
    blinkAnim->min = 0.0f;
    blinkAnim->max = 2.0f;
    blinkAnim->speed = 5.0f;
    slideCurve.reset();
    // Kind 1 slides y and kind 2 slides x. HorMoveSequence with -200 and 10 puts x at -200 at time
    // 0 and at 10 at time 0.3.
    if (def.slideKind == 1 || def.slideKind == 2) {
        slideCurve = std::make_unique<DAnimCurve>(&slideValue);
        slideCurve->AddKey(0.0f, def.slideStart);
        slideCurve->AddKey(def.slideDuration, def.slideEnd);
    }
    batchesReady = true;
    return true;
}

float DGuiComponent::Scale() const { return space ? space->uiScale : 1.0f; }

DTextLayer* DGuiComponent::Layer() const { return handler ? handler->textLayer : nullptr; }

// ---- slots --------------------------------------------------------------------------------

bool DGuiComponent::Build(float, float, float dt, const PGfxViewport*)
{
    // A false result tells the derived Build to stop before it draws.
    if (!handler || !shown)
        return false;
    if (blinkAnim)
        blinkAnim->Update(dt);
    if (slideCurve) {
        // A component waits while its parent plays its intro or slides, and starts when the parent
        // has come to rest. A reversed slide is left alone, or it would be turned round again in
        // each frame.
        const bool parentBusy = parent && (parent->intro || parent->sliding);
        if (!slideReversed && !parentBusy)
            slideCurve->state = DAnimValue::Rising;
        slideCurve->Update(dt);
        sliding = slideCurve->state != DAnimValue::Idle;
        // MoveTo goes through the virtual MoveBy, so a button's hit area slides with it. When the
        // slide has stopped, the distance is zero and nothing is marked dirty.
        if (def.slideKind == 1)
            MoveTo(def.x, slideValue);
        else
            MoveTo(slideValue, def.y);
    }
    built = true;
    // Drops the batches of the previous frame, so derived classes must add theirs after this call.
    batchCount = 0;
    return true;
}

bool DGuiComponent::Render(const PGfxViewport*)
{
    if (!handler || !shown || !built)
        return false;
    // Cleared before the blink test, so that one Build allows at most one Render even if the blink
    // hides the component.
    built = false;
    if (blink && blinkValue < 1.0f)
        return false;
    return ParentAllowsDraw();
}

bool DGuiComponent::HitTest(float x, float y)
{
    ToLocal(x, y);
    // The far edges count as inside: x 10.6 with width 20 is rounded to 11 and takes 11 to 31.
    return x >= 0.0f && x <= float(def.w) && y >= 0.0f && y <= float(def.h);
}

// Does the common part of a message and returns true if a derived class may go on with it. Presses
// and releases pass only while the pointer is over the component.
bool DGuiComponent::OnMessage(float, float, uint32_t msg, bool)
{
    if (!handler || !shown || !enabled || def.msgTransparent)
        return false;
    // The switch looks at the low 16 bits alone, so the enter and leave cases compare the full
    // value again before they act.
    switch (msg & 0xFFFFu) {
    case GuiMsgLeftDown:
    case GuiMsgLeftUp:
    case GuiMsgRightDown:
    case GuiMsgRightUp:
        return hovered;
    case GuiMsgEnter & 0xFFFFu:
        if (msg != GuiMsgEnter)
            return false;
        // The window is told before hovered changes, the listener after it.
        Notify(102, GuiMsgEnter);
        hovered = true;
        if (def.mouseSound)
            DGuiManager::PlaySound(def.mouseSound);
        if (mouseListener)
            mouseListener->OnEnter(this);
        return true;
    case GuiMsgLeave & 0xFFFFu:
        if (msg != GuiMsgLeave)
            return false;
        Notify(102, GuiMsgLeave);
        hovered = false;
        if (mouseListener)
            mouseListener->OnLeave(this);
        return true;
    case 256:
    case GuiMsgChar:
    case GuiMsgMove:
    case GuiMsgWheel:
        return true;
    default:
        return false;
    }
}

void DGuiComponent::Show()
{
    if (shown)
        return;
    if (slideCurve) {
        // Rewinds the slide but leaves it idle, so that Build can hold it back until the parent is
        // at rest. A component already shown returns above and does not slide again.
        slideCurve->SetTime(0, 0.0f);
        slideCurve->state = DAnimValue::Idle;
    }
    slideReversed = false;
    shown = true;
}

void DGuiComponent::Hide()
{
    // The control under the pointer goes: what is under it now is tracked at the next frame.
    if (shown && hovered && manager)
        manager->hoverStale = true;
    shown = false;
}

void DGuiComponent::Enable()
{
    // Rebuilds only on a real change; Invalidate is virtual and reaches the inner parts of derived
    // classes.
    if (!enabled) {
        enabled = true;
        Invalidate();
    }
}

void DGuiComponent::Disable()
{
    if (enabled) {
        enabled = false;
        Invalidate();
    }
}

void DGuiComponent::SetUseWindowColor(bool on) { def.useWindowColor = on; }
void DGuiComponent::SetAddWindowColor(bool on) { def.addWindowColor = on; }

namespace {
bool SameColor(const DColor& a, const DColor& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
} // namespace

void DGuiComponent::SetFilter(const DColor& c)
{
    if (!SameColor(def.filter, c)) {
        def.filter = c;
        Invalidate();
    }
}

// A button with a hover effect calls this in every frame, so the comparison spares it a rebuild
// while the colour stays the same.
void DGuiComponent::SetAddColor(const DColor& c)
{
    if (!SameColor(def.addColor, c)) {
        def.addColor = c;
        Invalidate();
    }
}

void DGuiComponent::SetOverrideColor(const DColor& c)
{
    if (!SameColor(overrideColor, c)) {
        overrideColor = c;
        Invalidate();
    }
}

void DGuiComponent::UseOverrideColor(bool on)
{
    if (useOverride != on) {
        useOverride = on;
        Invalidate();
    }
}

void DGuiComponent::SetParent(DGuiComponent* p) { parent = p; }
void DGuiComponent::SetClipParent(DGuiComponent* p) { clipParent = p; }
void DGuiComponent::SetBlink(bool on) { blink = on; }

bool DGuiComponent::Contains(const DGuiComponent* o) const
{
    // Only a BOUNDER can contain others. Both positions must be in the same coordinates, and
    // touching edges count: a frame at 0 with width 100 holds a part at 90 that is 10 wide, but
    // not one that is 11 wide.
    if (kind != GuiKindBounder || !o || o == this)
        return false;
    return o->def.x >= def.x && o->def.y >= def.y && o->def.x + float(o->def.w) <= def.x + float(def.w) &&
           o->def.y + float(o->def.h) <= def.y + float(def.h);
}

void DGuiComponent::SetMouseListener(DGuiMouseListener* l) { mouseListener = l; }

// Returns false when there is nothing to move, which lets overrides skip their own part.
bool DGuiComponent::MoveBy(float dx, float dy)
{
    if (dx == 0.0f && dy == 0.0f)
        return false;
    def.x += dx;
    def.y += dy;
    dirty = true;
    return true;
}

void DGuiComponent::MoveTo(float x, float y) { MoveBy(x - def.x, y - def.y); }

void DGuiComponent::SetSize(int32_t w, int32_t h)
{
    def.w = w;
    def.h = h;
    Invalidate();
}

DGuiComponent* DGuiComponent::CloneAs(const char* n)
{
    // Null when the type has no Clone of its own; otherwise the copy takes the new name, cut to
    // fit if it is too long.
    DGuiComponent* c = Clone();
    if (c && n)
        std::snprintf(c->name, sizeof c->name, "%s", n);
    return c;
}

DGuiComponent* DGuiComponent::Clone() { return nullptr; }
void DGuiComponent::SetHandler(DGuiWindow* w) { handler = w; }
void DGuiComponent::ClearHandler() { handler = nullptr; }

void DGuiComponent::PlayMoveSequence()
{
    if (slideCurve)
        slideCurve->state = DAnimValue::Rising;
    slideReversed = false;
}

void DGuiComponent::ReverseMoveSequence()
{
    // slideReversed has to go with the falling state, because Build would otherwise set the curve
    // to rising in the next frame.
    if (slideCurve)
        slideCurve->state = DAnimValue::Falling;
    slideReversed = true;
}

void DGuiComponent::Invalidate() { dirty = true; }

// ---- helpers ------------------------------------------------------------------------------

DColor DGuiComponent::FinalColor(const DColor& base) const
{
    // An override replaces the whole calculation, the disabled dimming included.
    if (useOverride)
        return overrideColor;
    DColor f = def.filter;
    if (def.useWindowColor && handler) {
        const DColor w = handler->GetColor();
        f = {f.r * w.r, f.g * w.g, f.b * w.b, f.a * w.a};
        // Dimming halves the colour but not the alpha, and belongs to the window colour: a
        // component with DisableWFilter is not dimmed. With filter 1, window 0.8 and base 0.5 a
        // disabled component gets 0.2 in place of 0.4, before the added colours.
        if (!handler->enabled || !enabled) {
            f.r *= 0.5f;
            f.g *= 0.5f;
            f.b *= 0.5f;
        }
    }
    DColor c = {f.r * base.r, f.g * base.g, f.b * base.b, f.a * base.a};
    if (def.addWindowColor && handler) {
        const DColor a = handler->GetAddColor();
        c = {c.r + a.r, c.g + a.g, c.b + a.b, c.a + a.a};
    }
    // Added colours come last and are not dimmed or multiplied. The sum is not limited to 1 here.
    return {c.r + def.addColor.r, c.g + def.addColor.g, c.b + def.addColor.b, c.a + def.addColor.a};
}

void DGuiComponent::ToLocal(float& x, float& y) const
{
    // Rounds the position to the nearest whole number, for positions from 0 up: 10.4 becomes 10
    // and 10.6 becomes 11.
    x -= float(int32_t(def.x + 0.5f));
    y -= float(int32_t(def.y + 0.5f));
}

bool DGuiComponent::ParentAllowsDraw() const
{
    // Asks the direct parent alone; an intro further up is not looked at.
    return !(parent && (parent->kind == GuiKindBounder || parent->kind == GuiKindLine) && parent->intro);
}

bool DGuiComponent::Notify(int32_t code, uint32_t event)
{
    if (!handler || !shown)
        return false;
    return handler->Notify(code, name, event);
}

// ---- definition reading -------------------------------------------------------------------

void DGuiComponent::DefaultDef(DGuiComponentDef& def)
{
    // Call this before ParseHeader, as header and keywords fill in only part of the definition.
    // FinalColor multiplies by the filter, so white leaves colours as they are.
    def = DGuiComponentDef();
    def.useWindowColor = def.addWindowColor = true;
    def.filter = {1, 1, 1, 1};
    def.addColor = {0, 0, 0, 0};
    def.msgTransparent = false;
}

// The header has no keywords and depends on its order: x, y, width, height, text key, parent name,
// clip parent name. After a failure def may be partly filled.
bool DGuiComponent::ParseHeader(DGuiComponentDef& def, DFile* file)
{
    int w = 0, h = 0;
    char key[TokenSize] = {};
    if (!ReadFloat(file, &def.x) || !ReadFloat(file, &def.y) || !ReadInt(file, &w) || !ReadInt(file, &h))
        return GuiFail(file, "bad component position or size");
    def.w = w;
    def.h = h;
    if (!ReadString(file, key, true, sizeof key))
        return GuiFail(file, "missing text key");
    // An empty key means a component without text, and no lookup is made for it.
    def.hasText = key[0] != 0;
    def.text = def.hasText ? TextList::Lookup(key) : "";
    char parent[256], clipParent[256];
    if (!ReadQuotedString(file, parent, true, sizeof parent) ||
        !ReadQuotedString(file, clipParent, true, sizeof clipParent))
        return GuiFail(file, "missing parent name");
    def.parentName = parent;
    def.clipParentName = clipParent;
    return true;
}

// Handles the keywords common to the component kinds. False with failed untouched means an unknown
// word; false with failed set means a bad value that has been reported. failed is never cleared
// here, so the caller must start it at false.
bool DGuiComponent::ParseKeyword(DFile* file, const char* word, DGuiComponentDef& def, DGuiManager* manager,
                                 bool* failed)
{
    auto bad = [&](const char* what) {
        if (failed)
            *failed = true;
        return GuiFail(file, "bad value of %s", what);
    };
    if (strcasecmp(word, "Z") == 0)
        return ReadFloat(file, &def.z) || bad(word);
    if (strcasecmp(word, "Filter") == 0) {
        // GuiReadColor has reported the error itself; going through bad would record it twice.
        if (!GuiReadColor(file, &def.filter)) {
            if (failed)
                *failed = true;
            return false;
        }
        return true;
    }
    if (strcasecmp(word, "OnMouseSnd") == 0) {
        int v = 0;
        if (!ReadInt(file, &v))
            return bad(word);
        def.mouseSound = v;
        return true;
    }
    if (strcasecmp(word, "DisableWFilter") == 0) {
        def.useWindowColor = false;
        return true;
    }
    if (strcasecmp(word, "DisableAWFilter") == 0) {
        def.addWindowColor = false;
        return true;
    }
    if (strcasecmp(word, "MsgTransp") == 0) {
        def.msgTransparent = true;
        return true;
    }
    if (strcasecmp(word, "FullVP") == 0) {
        // Without tripleHead the word is accepted but has no effect, so one definition file serves
        // both setups.
        if (manager && manager->space && manager->space->tripleHead != 0)
            def.fullViewport = true;
        return true;
    }
    const bool hor = strcasecmp(word, "HorMoveSequence") == 0;
    if (hor || strcasecmp(word, "VerMoveSequence") == 0) {
        // There is room for one slide only: if a definition has both sequences, the later one
        // replaces the earlier.
        if (!ReadFloat(file, &def.slideStart) || !ReadFloat(file, &def.slideEnd))
            return bad(word);
        def.slideKind = hor ? 2 : 1;
        def.slideDuration = 0.3f;
        return true;
    }
    return false;
}

int DGuiComponent::NextKindWord(DFile* file, char* word, const char* kind)
{
    return GuiBlockWord(file, word, kind);
}

bool DGuiComponent::CommonOrFail(DFile* file, const char* word, DGuiComponentDef& def, DGuiManager* manager,
                                 const char* kind)
{
    bool failed = false;
    if (ParseKeyword(file, word, def, manager, &failed))
        return true;
    // A bad value was reported where it was read, so only an unknown word still needs its error
    // here.
    if (!failed)
        GuiFail(file, "unknown %s keyword %s", kind, word);
    return false;
}
