/*
 * Edits a working copy of the settings record and applies it while the screen is open. OnShow
 * copies the global record into working and backup, OnCommand turns a button or slider event into
 * a change of working, and Apply carries that to the renderer and the sound system and finally
 * into the global record. OK therefore has only to save the global record, while Cancel and Esc
 * copy backup into working and apply that. UpdateControls goes the other way, from working to the
 * controls, and is needed when several values change together.
 */
#include "screens/GIOptionScreen.h"

#include "engine/DApplication.h"
#include "gui/GuiHost.h"
#include "screens/ScreenHost.h"
#include "screens/ScreenView.h"
#include "engine/Log.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "engine/DSpace.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiWindow.h"
#include "screens/GIStartScrn.h"

#include <cstring>
#include <strings.h>

const GIOptionScreen::Resolution GIOptionScreen::kResolutions[4] = {
    {"Butt_640", "DispRes640", 640, 480},
    {"Butt_800", "DispRes800", 800, 600},
    {"Butt_1024", "DispRes1024", 1024, 768},
    {"Butt_1280", "DispRes1280", 1280, 960},
};

// Each row ties one bit of the flags to its button, so UpdateControls and OnCommand need no code
// per switch. The first five rows are the bits of kHardwareBits (0x01 + 0x02 + 0x04 + 0x08 + 0x10
// = 0x1F); a new row must keep its bit out of that mask unless the adapter has to report it.
const GIOptionScreen::FlagButton GIOptionScreen::kFlagButtons[15] = {
    {0x0001, "Butt_TriFil", "TriFilTxt"},
    {0x0002, "Butt_Aniso", "AnisoTxt"},
    {0x0004, "Butt_Reflection", "ReflectionTxt"},
    {0x0008, "Butt_Bump", "BumpTxt"},
    {0x0010, "Butt_Shadow", "ShadowTxt"},
    {0x0020, "Butt_BgrStars", nullptr},
    {0x0040, "Butt_Bgrconst", nullptr},
    {0x0080, "Butt_Fog", nullptr},
    {0x0100, "Butt_LensFlare", nullptr},
    {0x0200, "Butt_StripDraw", nullptr},
    {0x0400, "Butt_Shippcomb", nullptr},
    {0x0800, "Butt_ExpSparks", nullptr},
    {0x1000, "Butt_RotCanons", nullptr},
    {0x2000, "Butt_ShipDam", nullptr},
    {0x4000, "Butt_PlanetGlow", nullptr},
};

namespace {

// The adapter that offers the three-monitor modes.
constexpr uint32_t kTripleHeadDevice = 0x0527;
// The hardware feature bits: shown and applied only where the adapter has them.
constexpr uint32_t kHardwareBits = 0x1F;

// The index is shared: slider i shows and sets soundLevels[i], and Apply hands the same i to
// SetGroupLevel, so the order here must not change on its own.
const char* const kVolumeSliders[4] = {"SndvolSlider", "DlgvolSlider", "GuivolSlider", "MusicvolSlider"};

// A null on either side matches nothing, not even another null.
bool OptionIs(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Searches depth first: a child's own name is tested before its contents, and the first match ends
// the search. A frame keeps its contents in inner, so that case is told apart from the plain
// container; a component that is neither gives null.
DGuiComponent* FindIn(DGuiComponent* c, const char* name)
{
    if (!c)
        return nullptr;
    DGuiContainer* box = nullptr;
    if (auto* frame = dynamic_cast<DGuiBounder*>(c))
        box = frame->inner;
    else
        box = dynamic_cast<DGuiContainer*>(c);
    if (!box)
        return nullptr;
    for (DGuiComponent* child : box->children) {
        if (OptionIs(child->name, name))
            return child;
        if (DGuiComponent* found = FindIn(child, name))
            return found;
    }
    return nullptr;
}

DApplication* App() { return GuiHost::HostApplication(); }

bool HasSoundDevice() { return App() && App()->waveIO; }

} // namespace

bool GIOptionScreen::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    // OnShow takes both copies again; set here, they already hold the settings if a method runs
    // before the first showing.
    working = g_Settings;
    backup = working;
    return true;
}

DGuiComponent* GIOptionScreen::Find(const char* name) const
{
    if (!window || !name)
        return nullptr;
    if (DGuiComponent* c = window->FindComponent(name))
        return c;
    // The window's own lookup comes first; this walk then also goes into nested frames and
    // containers.
    for (DGuiComponent* c = window->first; c; c = c->next)
        if (DGuiComponent* found = FindIn(c, name))
            return found;
    return nullptr;
}

void GIOptionScreen::Refresh()
{
    if (visible)
        Hide();
    // Tests visible afresh, so a screen that was hidden at the call is opened too.
    if (!visible)
        Show();
}

uint32_t GIOptionScreen::QueryCaps() const
{
    DSpace* renderer = App() ? App()->space : space;
    // Without a renderer the answer is 0, which hides the five hardware switches.
    return renderer ? QueryDisplayCaps(renderer->system, uint32_t(working.adapter)) : 0u;
}

void GIOptionScreen::SetButton(const char* name, bool on)
{
    // A name that is missing from the window, or belongs to another kind of control, is passed
    // over.
    if (auto* b = dynamic_cast<DGuiButton*>(Find(name)))
        b->SetState(on ? 1 : 0);
}

void GIOptionScreen::SetSlider(const char* name, float value)
{
    // The record may hold a value beyond the slider's span: a gamma of 1.7 arrives as 1.2 and is
    // shown as 1. The record itself is not changed.
    if (auto* s = dynamic_cast<DGuiSlider*>(Find(name)))
        s->SetValue(value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value);
}

void GIOptionScreen::ShowNamed(const char* name, bool show)
{
    if (DGuiComponent* c = Find(name)) {
        if (show)
            c->Show();
        else
            c->Hide();
    }
}

void GIOptionScreen::UpdateControls()
{
    if (!window)
        return;
    caps = QueryCaps();
    DSpace* renderer = App() ? App()->space : space;

    // Resolution: the largest one stays hidden.
    ShowNamed("DispRes1280", false);
    ShowNamed("Butt_1280", false);
    // Width alone decides which button is lit; a width not in the table leaves them all dark.
    for (const Resolution& r : kResolutions)
        SetButton(r.button, r.width == working.width);

    // Window or full screen.
    SetButton("Butt_Windowed", working.mode == 2);

    // Three monitors: only an adapter that has them shows the controls.
    const bool triple = renderer && renderer->adapterDeviceId == kTripleHeadDevice;
    for (const char* name : {"TripleTxt0", "TripleTxt1", "TripleTxt2", "TripleTxt3", "Butt_Triple1", "Butt_Triple2",
                             "Butt_Triple3"})
        ShowNamed(name, triple);
    if (triple) {
        static const char* const kTriple[3] = {"Butt_Triple1", "Butt_Triple2", "Butt_Triple3"};
        for (int i = 0; i < 3; ++i)
            SetButton(kTriple[i], working.tripleHead == i);
    }

    // The slider's 0 to 1 stands for gamma 0.5 to 1.5, so a gamma of 1.0 sits at 0.5. OnCommand
    // adds the same 0.5 back; the two must change together.
    SetSlider("GammaSlider", working.gamma - 0.5f);
    static const char* const kPresets[4] = {"Butt_Quality1", "Butt_Quality2", "Butt_Quality3", "Butt_Quality4"};
    for (int i = 0; i < 4; ++i)
        SetButton(kPresets[i], working.preset == i);

    for (const FlagButton& f : kFlagButtons) {
        // With caps 0x05 the first and third rows are shown and the second, fourth and fifth
        // hidden, while bits from 0x20 up are shown whatever the adapter reports. The button still
        // takes its state from the record, so a wish the adapter cannot meet is kept, not cleared.
        const bool shown = !(f.bit & kHardwareBits) || (caps & f.bit);
        ShowNamed(f.button, shown);
        if (f.label)
            ShowNamed(f.label, shown);
        SetButton(f.button, (working.flags & f.bit) != 0);
    }
    // Detail levels 0, 1 and 2 land at 0, 0.5 and 1 on the slider.
    SetSlider("ModelDetSlider", float(working.meshQuality) * 0.5f);
    SetSlider("TexQualSlider", float(working.texQuality) * 0.5f);

    const bool sound = HasSoundDevice();
    for (const char* name : {"SoundKeret", "Butt_SndEnable", "SndEnableTxt", "SndvolTxt", "DlgvolTxt", "GuivolTxt",
                             "MusicvolTxt"})
        ShowNamed(name, sound);
    for (const char* name : kVolumeSliders)
        ShowNamed(name, sound);
    // Without a sound device the levels stay in the record untouched; just their controls are
    // hidden.
    if (sound) {
        SetButton("Butt_SndEnable", working.soundEnabled != 0);
        for (int i = 0; i < 4; ++i)
            SetSlider(kVolumeSliders[i], working.soundLevels[i]);
    }
}

void GIOptionScreen::Apply()
{
    DApplication* app = App();
    DSpace* renderer = app ? app->space : space;
    // 1.
    caps = QueryCaps();
    // A reference, not a copy: until the last step overwrites the global record it shows what was
    // in force before this call. The tests for a change below need that copy to come last.
    const DSettings& current = g_Settings;
    // 2.
    // The renderer takes the model and texture detail when it starts (DSpace::Init), and keeps
    // them for the whole run: a mesh or texture loaded later is made like those loaded before,
    // so a saved battle (the damage marks lie on the meshes' triangles) is the same in this run
    // and in the next one started with the same settings. A change waits for a restart; one
    // taken back (the resolution the game runs at chosen again) waits for nothing.
    const DSettings& running = renderer ? renderer->startedWith : backup;
    // With no renderer to ask, the comparison is with the values the screen was opened with.
    restartNeeded = working.width != running.width || working.tripleHead != running.tripleHead ||
                    working.height != running.height || working.mode != running.mode ||
                    working.meshQuality != running.meshQuality || working.texQuality != running.texQuality;
    if (renderer) {
        // 3. Texture stages 0 and 1: what the adapter can do of what the record asks.
        const uint32_t usable = working.flags & caps;
        // A bit set in the record but not in caps falls back to the plainer filter: anisotropic
        // becomes linear, and linear mip selection becomes point.
        for (int stage = 0; stage < 2; ++stage) {
            renderer->SetMipFilter(stage, (usable & DisplayCapTrilinear) ? PGFX_TEXF_LINEAR : PGFX_TEXF_POINT);
            renderer->SetFilter(stage, (usable & DisplayCapAnisotropic) ? PGFX_TEXF_ANISOTROPIC : PGFX_TEXF_LINEAR);
        }
        // 4. The environment map, bump map and shadow map switches.
        ScreenView* view = ScreenView::Main();
        const bool tactical = view && view->Tactical();
        const bool starSystem = view && view->SystemScene();
        struct Feature {
            uint32_t bit;
            bool* sw;
            bool usedNow;
        } features[] = {
            {DisplayCapEnvironmentMap, &renderer->envCubeMap, tactical},
            {DisplayCapBumpMap, &renderer->tangentStream, starSystem},
            {DisplayCapShadowMap, &renderer->shadowMap, tactical},
        };
        // The scene shown waits for a reload only while a switch it uses differs from what
        // it was when the screen opened (switched and switched back, it is the same scene).
        reloadNeeded = false;
        // Two comparisons with different bases: backup decides the reload, current decides the
        // switch. If the screen opened in a battle with shadows off, turning them on differs from
        // both, so the switch goes on and a reload is due; turning them off again equals backup
        // but differs from the last Apply, so the reload is withdrawn and the switch still goes
        // off.
        for (const Feature& f : features) {
            // A feature the adapter lacks leaves its switch alone and asks for no reload.
            if (!(caps & f.bit))
                continue;
            if (f.usedNow && ((working.flags ^ backup.flags) & f.bit) != 0)
                reloadNeeded = true;
            if (((working.flags ^ current.flags) & f.bit) != 0)
                *f.sw = (working.flags & f.bit) != 0;
        }
        // Derived from envCubeMap, so it has to follow the loop that may have changed it.
        renderer->cubeMapWithoutShaders = renderer->envCubeMap && !renderer->shadersAvailable;
        // 5.
        if (working.gamma != current.gamma)
            renderer->SetGamma(working.gamma);
    }
    DEfxBase* effects = app && GuiHost::Current() ? GuiHost::Current()->Effects() : nullptr;
    // 6.
    if (!working.soundEnabled && effects && effects->soundManager)
        effects->soundManager->StopAll();
    // 7.
    if (effects)
        for (int i = 0; i < 4; ++i)
            if (working.soundLevels[i] != current.soundLevels[i])
                effects->SetGroupLevel(i, working.soundLevels[i]);
    // 8.
    g_Settings = working;
}

void GIOptionScreen::ApplyPreset(int preset)
{
    // A preset the record refuses changes neither the controls nor the renderer.
    if (!working.ApplyPreset(preset))
        return;
    UpdateControls();
    Apply();
}

void GIOptionScreen::SetFlag(uint32_t bit, uint32_t event)
{
    // The button's state sits in the event's high word, so anything under 0x10000 means off:
    // 0x000003E8 (code 1000, state 0) clears the bit and 0x000103E8 sets it.
    if (event < 0x10000)
        working.flags &= ~bit;
    else
        working.flags |= bit;
    Apply();
}

void GIOptionScreen::OnShow()
{
    working = g_Settings;
    backup = working;
    UpdateControls();
    // The next Apply works both out again, so OK pressed without a change shows no message about a
    // restart or a reload.
    restartNeeded = reloadNeeded = false;
}

void GIOptionScreen::Back()
{
    if (visible)
        Hide();
    if (ScreenView::Main() && ScreenView::Main()->startScreen)
        ScreenView::Main()->startScreen->Open(GIStartScrn::KindMenu);
}

bool GIOptionScreen::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    if (msg != 256 || wParam != 27)
        return false;
    // The edits are already in the global record and the renderer, so restoring working alone
    // would not undo them; Apply has to carry the old values out again.
    working = backup;
    Apply();
    Back();
    return true;
}

bool GIOptionScreen::OnCommand(int code, const char* name, uint32_t event)
{
    if (code != 102 || !name)
        return false;
    // The low word is the kind of event and the high word its value: a slider position or a button
    // state.
    const uint32_t what = event & 0xFFFF;
    if (what < 1000)
        return false;
    const uint32_t value = event >> 16;

    if (what == 4000) {
        if (OptionIs(name, "GammaSlider")) {
            // The position runs from 0 to 65535: 0 gives 0.5 and 65535 gives 1.5.
            working.gamma = float(value) / 65535.0f + 0.5f;
        } else if (OptionIs(name, "TexQualSlider")) {
            // Here the high word is taken as the level itself and held to 0..2, not scaled like
            // gamma and the volumes.
            working.texQuality = int32_t(value > 2 ? 2 : value);
        } else if (OptionIs(name, "ModelDetSlider")) {
            working.meshQuality = int32_t(value > 2 ? 2 : value);
        } else {
            int level = -1;
            for (int i = 0; i < 4; ++i)
                if (OptionIs(name, kVolumeSliders[i]))
                    level = i;
            if (level < 0)
                return false;
            working.soundLevels[level] = float(value) / 65535.0f;
        }
        Apply();
        return true;
    }
    if (what != 1000 && what != 1001)
        return false;
    // A double click does not switch a button: the record follows the state the button
    // shows, not the event alone (which would read a double click on a lit switch as off).
    uint32_t shown = value;
    if (auto* b = dynamic_cast<DGuiButton*>(Find(name)))
        shown = uint32_t(b->state);
    // SetFlag reads the state from the high word, so the event is rebuilt with the state shown. A
    // double click (1001) that reports 0 on a button in state 1 becomes 0x000103E9, and the bit
    // stays set.
    event = (event & 0xFFFFu) | shown << 16;

    if (OptionIs(name, "Butt_Ok")) {
        // Accepted changes have already gone through Apply, so the global record is current and
        // nothing is copied here.
        const bool saved = g_Settings.Save();
        if (ScreenHost* host = ScreenHost::Current()) {
            // Settings that could not be written hold until the game ends: the player is told
            // so (and not that a change waits for a restart, which would undo it).
            if (!saved)
                host->MessageBox("GSS_Options", "GO_NotSaved", 0);
            else if (restartNeeded)
                host->MessageBox("GSS_Options", "GO_GameRes", 0);
            else if (reloadNeeded)
                host->MessageBox("GSS_Options", "GO_SceneRes", 0);
        }
        Back();
        return true;
    }
    if (OptionIs(name, "Butt_Cancel")) {
        working = backup;
        Apply();
        Back();
        return true;
    }
    if (OptionIs(name, "Butt_Defaults")) {
        // Touches working alone; backup keeps the opening values, so Cancel can still take the
        // defaults back.
        working.SetDefaults();
        UpdateControls();
        Apply();
        return true;
    }
    for (const Resolution& r : kResolutions)
        if (OptionIs(name, r.button)) {
            working.width = r.width;
            working.height = r.height;
            Apply();
            return true;
        }
    if (OptionIs(name, "Butt_Windowed")) {
        working.mode = shown ? 2 : 1;
        Apply();
        return true;
    }
    static const char* const kTriple[3] = {"Butt_Triple1", "Butt_Triple2", "Butt_Triple3"};
    for (int i = 0; i < 3; ++i)
        if (OptionIs(name, kTriple[i])) {
            // The button's place in the list is the stored value, the same pairing UpdateControls
            // uses to light it.
            working.tripleHead = i;
            Apply();
            return true;
        }
    static const char* const kPresets[4] = {"Butt_Quality1", "Butt_Quality2", "Butt_Quality3", "Butt_Quality4"};
    for (int i = 0; i < 4; ++i)
        if (OptionIs(name, kPresets[i])) {
            ApplyPreset(i);
            return true;
        }
    for (const FlagButton& f : kFlagButtons)
        if (OptionIs(name, f.button)) {
            SetFlag(f.bit, event);
            return true;
        }
    if (OptionIs(name, "Butt_SndEnable")) {
        working.soundEnabled = shown > 0 ? 1 : 0;
        Apply();
        return true;
    }
    return false;
}
