/*
 * Groups child GUI components so that they scroll, clip, recolour and reveal as one. A definition
 * block becomes a container whose children come from the kind factory, or a named prototype is
 * deep-copied instead. Build works out the clip rectangle and places the children at the
 * container's origin minus the scroll offset; Render reuses that rectangle, so it relies on a
 * Build before it. Messages go the other way, with the scroll offset added back before children
 * are hit-tested. Changes such as showing, recolouring or reparenting are passed on to the
 * children, which the container owns.
 */
#include "gui/DGuiContainer.h"

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"
#include "gui/DGuiManager.h"
#include "gui/GIInterface.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <strings.h>

// The container owns its children, so a component handed to AddChild must not be deleted elsewhere
// or added to a second container.
DGuiContainer::~DGuiContainer()
{
    for (DGuiComponent* c : children)
        delete c;
    children.clear();
}

bool DGuiContainer::Init(const char* n, const DGuiComponentDef& d)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    kind = GuiKindContainer;
    stop = false;
    // The animator works on this object's own reveal member, so it has to be bound afresh in each
    // container, clones included.
    revealAnim = DAnimValue(&reveal);
    revealAnim.mode = DAnimValue::Stop;
    revealAnim.speed = 400.0f;
    Measure();
    return true;
}

// Returns a container the caller owns, or null. The object is made at the first word other than
// PreDefined, so a block that closes without any word leaves nothing to return and counts as a
// failure.
DGuiContainer* DGuiContainer::Create(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    DGuiContainer* c = nullptr;
    auto ensure = [&] {
        if (!c) {
            c = new DGuiContainer(manager);
            c->Init(name, def);
        }
    };
    char w[TokenSize];
    int next = 0;
    while ((next = GuiBlockWord(file, w, "CONTAINER")) > 0) {
        if (strcasecmp(w, "PreDefined") == 0) {
            char proto[TokenSize] = {};
            ReadQuotedString(file, proto);
            DGuiContainer* p = manager ? manager->FindPrototype(proto) : nullptr;
            // A prototype reference replaces whatever was read so far and ends the reading at
            // once. The copy keeps the prototype's position, size and children; only the filter
            // and the name come from this definition.
            delete c;
            if (!p) {
                GuiFail(file, "no container prototype %s", proto);
                return nullptr;
            }
            auto* copy = static_cast<DGuiContainer*>(p->Clone());
            if (!copy)
                return nullptr;
            copy->SetFilter(def.filter);
            std::snprintf(copy->name, sizeof copy->name, "%s", name ? name : "");
            return copy;
        }
        ensure();
        if (strcasecmp(w, "Clipper") == 0) {
            c->clipper = true;
            continue;
        }
        if (strcasecmp(w, "Efx") == 0) {
            int n = 0;
            if (!ReadInt(file, &n)) {
                GuiFail(file, "bad Efx value");
                delete c;
                return nullptr;
            }
            c->effect = n;
            // Only effects 1 and 2 are followed by a colour reference; for other numbers the next
            // word is read as an ordinary keyword or child kind.
            if (n == 1 || n == 2) {
                if (!GuiReadColor(file, &c->revealColor)) {
                    delete c;
                    return nullptr;
                }
                c->SetEfx(n);
            }
            continue;
        }
        bool failed = false;
        if (ParseKeyword(file, w, def, manager, &failed)) {
            // Init ran before this keyword was read and saw no slide, so the curve is built here:
            // slideStart at time 0, slideEnd at slideDuration. Once a curve exists, later slide
            // keywords do not change it.
            if (def.slideKind && !c->slideCurve) {
                c->def.slideKind = def.slideKind;
                c->def.slideStart = def.slideStart;
                c->def.slideEnd = def.slideEnd;
                c->def.slideDuration = def.slideDuration;
                c->slideCurve = std::make_unique<DAnimCurve>(&c->slideValue);
                c->slideCurve->AddKey(0.0f, def.slideStart);
                c->slideCurve->AddKey(def.slideDuration, def.slideEnd);
            }
            continue;
        }
        // ParseKeyword also returns false for a word it does not know. Without the failed flag,
        // that word is taken as the kind of a child.
        if (failed) {
            delete c;
            return nullptr;
        }
        // A child: its name and its kind's definition; one that cannot be read is left out.
        char childName[TokenSize] = {};
        ReadQuotedString(file, childName);
        // If the count has not moved after the call, the loader gave up without recording why, and
        // GuiLastError would name some older failure; a message is then made from the current file
        // position. Only the first left-out child is kept in leftOut.
        const uint32_t failures = GuiFailCount();
        DGuiComponent* child = DGuiComponent::Create(file, w, childName, manager);
        if (!child && c->leftOut.what.empty()) {
            if (GuiFailCount() != failures)
                c->leftOut = GuiLastError();
            else
                c->leftOut = DGuiLoadError{file->Path(), file->Line(), std::string("a definition of kind ") + w +
                                                                          " that cannot be read"};
        }
        c->AddChild(child);
    }
    // The file ended before the block's END; GuiBlockWord has already recorded that, so only the
    // partly filled container has to be freed.
    if (next < 0) {
        delete c;
        return nullptr;
    }
    if (!c)
        GuiFail(file, "an empty CONTAINER definition");
    return c;
}

// The file starts directly with the header fields, since the name comes from the caller. The file
// handle is released on return, whether or not the read succeeded.
DGuiContainer* DGuiContainer::LoadFile(DGuiManager* manager, const char* name, const char* path)
{
    if (!g_FileSystem || !path)
        return nullptr;
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    return file ? Create(manager, name, file.get()) : nullptr;
}

// ---- children -------------------------------------------------------------------------------

void DGuiContainer::AddChild(DGuiComponent* c)
{
    // Null is accepted, so callers can pass on the result of a failed Create or Clone unchecked.
    if (!c)
        return;
    children.push_back(c);
    if (!c->handler && handler)
        c->SetHandler(handler);
    Measure();
}

// Looks at direct children only, ignoring case; with duplicate names the one added first wins.
DGuiComponent* DGuiContainer::FindChild(const char* n) const
{
    if (n)
        for (DGuiComponent* c : children)
            if (strcasecmp(c->name, n) == 0)
                return c;
    return nullptr;
}

// Out-of-range indexes are clamped to the first or last child, so a non-null result does not prove
// that the index exists. Null means there are no children.
DGuiComponent* DGuiContainer::GetChild(int index) const
{
    if (children.empty())
        return nullptr;
    if (index <= 0)
        return children.front();
    if (size_t(index) >= children.size())
        return children.back();
    return children[size_t(index)];
}

void DGuiContainer::Measure()
{
    // The extent runs from the container's origin to the furthest right and bottom edges, rounded
    // up: a child at x 10.5 with width 20 gives contentW 31.
    float r = -FLT_MAX, b = -FLT_MAX;
    for (const DGuiComponent* c : children) {
        r = std::max(r, c->def.x + float(c->def.w));
        b = std::max(b, c->def.y + float(c->def.h));
    }
    // An empty container measures 1 x 1.
    contentW = children.empty() ? 1 : int32_t(std::ceil(r));
    contentH = children.empty() ? 1 : int32_t(std::ceil(b));
}

void DGuiContainer::SetScroll(float x, float y)
{
    // Only y is limited, so that the view stops at the end of the content: with contentH 300 and
    // def.h 100, a y of 250 becomes 200. Content shorter than the view cannot scroll vertically.
    const float most = std::max(0.0f, float(contentH - def.h));
    y = std::clamp(y, 0.0f, most);
    if (x != scrollX || y != scrollY) {
        scrollX = x;
        scrollY = y;
        for (DGuiComponent* c : children)
            c->Invalidate();
    }
}

void DGuiContainer::FitToContent()
{
    Measure();
    SetSize(contentW, contentH);
}

void DGuiContainer::SetEfx(int k)
{
    effect = k;
    revealAnim.min = 0.0f;
    revealAnim.speed = 400.0f;
    if (k == 1)
        revealAnim.max = float(def.w);
    else if (k == 2)
        revealAnim.max = float(def.h);
}

// Only arms the reveal; Build advances it while intro is set.
void DGuiContainer::StartEfx()
{
    if (effect != 1 && effect != 2)
        return;
    reveal = 0.0f;
    revealAnim.state = DAnimValue::Rising;
    intro = true;
}

// Parent names are looked up among the siblings, so all children must have been added first. A
// name that matches none sets a null parent, and without a clip-parent name the parent also clips.
void DGuiContainer::ResolveParents()
{
    for (DGuiComponent* c : children) {
        if (c->def.parentName.empty())
            continue;
        DGuiComponent* p = FindChild(c->def.parentName.c_str());
        c->SetParent(p);
        c->SetClipParent(!c->def.clipParentName.empty() ? FindChild(c->def.clipParentName.c_str()) : p);
    }
}

// ---- slots ----------------------------------------------------------------------------------

const PGfxViewport* DGuiContainer::ChildClip(const PGfxViewport* received)
{
    // A running reveal overrides any clip from outside. Otherwise a received clip wins, and a
    // clipper's own rectangle serves only when none came in. The result may point at the viewport
    // member, which the next Build can overwrite.
    if (intro && (effect == 1 || effect == 2))
        return &viewport;
    if (clipper)
        return received ? received : &viewport;
    return received;
}

bool DGuiContainer::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    const float X = ox + def.x, Y = oy + def.y;
    // The viewport fields are unsigned, so a negative origin is raised to 0 before the cast.
    const uint32_t x0 = uint32_t(std::max(0.0f, X)), y0 = uint32_t(std::max(0.0f, Y));
    if (intro && (effect == 1 || effect == 2)) {
        revealAnim.Update(dt);
        // For effect 1 with X 100 and reveal 50.4, v is 50: the viewport starts at 100 and is 50
        // wide, and the fade band runs from 130 to 149, just inside the moving edge. Effect 2 does
        // the same downwards.
        const float v = std::round(reveal);
        if (effect == 1) {
            viewport = {x0, y0, uint32_t(std::max(0.0f, v)), uint32_t(std::max(0, def.h)), 0.0f, 1.0f};
            DrawFadeRect(X + v - 20.0f, Y, X + v - 1.0f, Y + float(def.h), revealColor, false);
        } else {
            viewport = {x0, y0, uint32_t(std::max(0, def.w)), uint32_t(std::max(0.0f, v)), 0.0f, 1.0f};
            DrawFadeRect(X, Y + v - 20.0f, X + float(def.w), Y + v - 1.0f, revealColor, true);
        }
        for (DGuiComponent* c : children)
            c->Invalidate();
        // Clearing intro before ChildClip is called means that the frame which finishes the reveal
        // already gives the children their normal clip.
        if (revealAnim.state == DAnimValue::Idle)
            intro = false;
    } else if (clipper) {
        viewport = {x0, y0, uint32_t(std::max(0, def.w)), uint32_t(std::max(0, def.h)), 0.0f, 1.0f};
    }
    const PGfxViewport* childClip = ChildClip(clip);
    if (intro && (effect == 1 || effect == 2))
        childClip = &viewport;
    for (DGuiComponent* c : children)
        c->Build(X - scrollX, Y - scrollY, dt, childClip);
    return true;
}

bool DGuiContainer::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    const PGfxViewport* childClip = ChildClip(clip);
    for (DGuiComponent* c : children)
        c->Render(childClip);
    // The container's own batches, which include the reveal's fade band, are submitted after the
    // children and without a clip.
    DrawBatches(nullptr);
    return true;
}

bool DGuiContainer::OnMessage(float x, float y, uint32_t msg, bool dbl)
{
    if (!DGuiComponent::OnMessage(x, y, msg, dbl))
        return false;
    ToLocal(x, y);
    // Undoes the shift Build applied: with scrollY 30, a child at y 50 appears at 20, and a
    // pointer at local y 20 is tested as 50.
    x += scrollX;
    y += scrollY;
    const uint32_t low = msg & 0xFFFFu;
    bool any = false;
    for (DGuiComponent* c : children) {
        if (msg == GuiMsgMove || msg == GuiMsgEnter || msg == GuiMsgLeave) {
            // Enter and leave are derived per child by comparing the hit test with its hovered
            // flag, so a child hears of each only when the pointer crosses its edge.
            const bool hit = c->shown && c->HitTest(x, y);
            if (hit && !c->hovered) {
                c->OnMessage(x, y, GuiMsgEnter, false);
                ShowTooltipFor(c);
            } else if (!hit && c->hovered) {
                c->OnMessage(x, y, GuiMsgLeave, false);
            }
            if (msg == GuiMsgMove)
                any = c->OnMessage(x, y, msg, dbl) || any;
            else
                any = true;
        } else if (low == GuiMsgLeftDown || low == GuiMsgLeftUp || low == GuiMsgRightDown || low == GuiMsgRightUp) {
            // Button messages go to every child under the pointer, overlapping ones included.
            // Calling OnMessage before "|| any" keeps an earlier true from short-circuiting the
            // later calls.
            if (c->HitTest(x, y))
                any = c->OnMessage(x, y, msg, dbl) || any;
        } else {
            // Keys, characters and the wheel reach every child without a hit test.
            any = c->OnMessage(x, y, msg, dbl) || any;
        }
    }
    return any;
}

void DGuiContainer::Show()
{
    // Checked before the base Show, so that showing a container that is already visible does not
    // restart its reveal.
    if (!shown)
        StartEfx();
    DGuiComponent::Show();
    for (DGuiComponent* c : children)
        c->Show();
}

void DGuiContainer::Hide()
{
    DGuiComponent::Hide();
    for (DGuiComponent* c : children)
        c->Hide();
}

// Enable and Disable act on the children alone; the container's own enabled flag is left as it
// was.
void DGuiContainer::Enable()
{
    for (DGuiComponent* c : children)
        c->Enable();
}

void DGuiContainer::Disable()
{
    for (DGuiComponent* c : children)
        c->Disable();
}

void DGuiContainer::SetFilter(const DColor& col)
{
    // The old colour is copied first because the base call replaces def.filter, and the comparison
    // below needs both.
    const DColor old = def.filter;
    DGuiComponent::SetFilter(col);
    if (old.r != col.r || old.g != col.g || old.b != col.b || old.a != col.a)
        for (DGuiComponent* c : children)
            c->Invalidate();
    for (DGuiComponent* c : children)
        c->SetFilter(col);
}

void DGuiContainer::SetOverrideColor(const DColor& col)
{
    for (DGuiComponent* c : children)
        c->SetOverrideColor(col);
}

void DGuiContainer::UseOverrideColor(bool on)
{
    for (DGuiComponent* c : children)
        c->UseOverrideColor(on);
}

// Children get the same outer parent, not the container itself. This replaces sibling links made
// by ResolveParents, so that has to run afterwards if they are to hold; the same goes for
// SetClipParent.
void DGuiContainer::SetParent(DGuiComponent* p)
{
    DGuiComponent::SetParent(p);
    for (DGuiComponent* c : children)
        c->SetParent(p);
}

void DGuiContainer::SetClipParent(DGuiComponent* p)
{
    DGuiComponent::SetClipParent(p);
    for (DGuiComponent* c : children)
        c->SetClipParent(p);
}

bool DGuiContainer::MoveBy(float dx, float dy)
{
    if (!DGuiComponent::MoveBy(dx, dy))
        return false;
    // Child positions are relative to the container, so their definitions stay unchanged and they
    // are only marked for rebuilding at the new origin.
    for (DGuiComponent* c : children)
        c->dirty = true;
    return true;
}

void DGuiContainer::SetSize(int32_t w, int32_t h)
{
    def.w = w;
    def.h = h;
    for (DGuiComponent* c : children)
        c->Invalidate();
    // The reveal ends at the container's edge, so its end value has to follow the new width or
    // height.
    if (effect == 1)
        revealAnim.max = float(w);
    else if (effect == 2)
        revealAnim.max = float(h);
}

// Makes a deep copy that the caller owns. SetEfx comes after Init because it takes the reveal's
// end value from the copied size. Scroll position, handler and a reveal in progress are not
// carried over.
DGuiComponent* DGuiContainer::Clone()
{
    auto* c = new DGuiContainer(manager);
    c->Init(name, def);
    c->clipper = clipper;
    c->revealColor = revealColor;
    c->SetEfx(effect);
    for (DGuiComponent* child : children)
        c->AddChild(child->Clone());
    return c;
}

void DGuiContainer::SetHandler(DGuiWindow* w)
{
    DGuiComponent::SetHandler(w);
    for (DGuiComponent* c : children)
        c->SetHandler(w);
}

void DGuiContainer::ClearHandler()
{
    DGuiComponent::ClearHandler();
    for (DGuiComponent* c : children)
        c->ClearHandler();
}

void DGuiContainer::Invalidate()
{
    for (DGuiComponent* c : children)
        c->Invalidate();
}
