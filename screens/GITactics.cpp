#include "screens/GITactics.h"
#include "screens/TacticalWarning.h"

#include "screens/ScreenView.h"
#include "engine/Log.h"
#include "engine/DAnimValue.h"
#include "engine/DApplication.h"
#include "engine/DMath.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "engine/TextValues.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "platform/PMsg.h"
#include "screens/GIInfoPanel.h"
#include "screens/GINpcDialog.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsDevicePanel.h"
#include "screens/GITacticsEnergyPanel.h"
#include "screens/GITacticsPanel.h"
#include "screens/GITacticsRepairPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITacticsTargDevPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/GITacticsWeaponPanel.h"
#include "script/EventDispatch.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "ai/ShipAI.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kOrbitPerPixel = 0.007853982f;
constexpr float kRollPerPixel = 0.015707964f;
constexpr float kBandLimit = 640.0f;

DSpace* Renderer() { return g_application ? g_application->space : nullptr; }
float TacticsUiScale()
{
    DSpace* s = Renderer();
    return s && s->uiScale > 0.0f ? s->uiScale : 1.0f;
}
// The origin x of the GUI area (a third of the window in the three-view mode).
float OriginX()
{
    DSpace* s = Renderer();
    return s && s->tripleHead == 2 ? float(s->width) / 3.0f / TacticsUiScale() : 0.0f;
}
int ClassNumber(TShip* ship) { return ship->entity ? ship->entity->GetClassIndex() : 0; }

// Keys of the universe's SHORTCUTS block.
enum Shortcut { RepairMode = 3, ControlMode = 4, CommandMode = 5, TargetView = 6, MissileFire = 7, TripleMode = 8 };
bool IsShortcut(uint32_t key, Shortcut which)
{
    return g_universe && g_universe->shortcuts.keys[which] != 0 && uint32_t(g_universe->shortcuts.keys[which]) == key;
}

} // namespace

GITactics* TacticsScreen()
{
    return ScreenView::Main() ? dynamic_cast<GITactics*>(ScreenView::Main()->tacticsScreen) : nullptr;
}

GITactics::GITactics() = default;

GITactics::~GITactics()
{
    // The panels go in list order: none may reach another through these pointers then.
    targetStatusPanel = nullptr;
    statusPanel = nullptr;
    targetInfoPanel = nullptr;
    std::fill(std::begin(shipPanels), std::end(shipPanels), nullptr);
    std::fill(std::begin(targetPanels), std::end(targetPanels), nullptr);
    while (firstPanel) {
        GITacticsPanel* p = firstPanel;
        delete p; // unlinks itself
        if (firstPanel == p)
            RemovePanel(p);
    }
    delete bottomSlide;
    delete topSlides[0];
    delete topSlides[1];
    delete bottomGroup;
    delete topGroups[0];
    delete topGroups[1];
}

void GITactics::AddPanel(GITacticsPanel* panel)
{
    panel->next = nullptr;
    if (lastPanel)
        lastPanel->next = panel;
    else
        firstPanel = panel;
    lastPanel = panel;
    ++panelCount;
}

void GITactics::RemovePanel(GITacticsPanel* panel)
{
    GITacticsPanel* before = nullptr;
    for (GITacticsPanel* p = firstPanel; p; before = p, p = p->next) {
        if (p != panel)
            continue;
        (before ? before->next : firstPanel) = p->next;
        if (lastPanel == p)
            lastPanel = before;
        p->next = nullptr;
        p->owner = nullptr;
        --panelCount;
        return;
    }
}

DGuiComponent* GITactics::Control(const char* name) { return window ? window->FindComponent(name) : nullptr; }
float GITactics::ControlX(const char* name)
{
    DGuiComponent* c = Control(name);
    return c ? c->def.x : 0.0f;
}
float GITactics::ControlY(const char* name)
{
    DGuiComponent* c = Control(name);
    return c ? c->def.y : 0.0f;
}

// ---- Init ------------------------------------------------------------------------------------

bool GITactics::Init()
{
    LogPrint("initializing GITactics");
    if (!GIInterface::Init() || !window)
        return false;
    // The ships' indicators are copies of prototypes: one missing would leave a battle's
    // ships without that indicator.
    for (const char* const* name = TacticalWarning::IconPrototypes(); *name; ++name)
        if (!window->manager || !window->manager->NeedPrototype(*name))
            return false;
    bottomGroup = new GIInfoPanel(this);
    topGroups[0] = new GIInfoPanel(this);
    topGroups[1] = new GIInfoPanel(this);
    bottomSlide = new PanelGroupSlide(bottomGroup, 840.0f, kBottomShown);
    topSlides[0] = new PanelGroupSlide(topGroups[0], -200.0f, -10.0f);
    topSlides[1] = new PanelGroupSlide(topGroups[1], -200.0f, -10.0f);
    if (!CreatePanels())
        return false;
    pauseText = Control("PauseText");
    if (pauseText)
        pauseText->SetBlink(true);
    return true;
}

bool GITactics::CreatePanels()
{
    const float X0 = OriginX();
    const float B = kBottomShown;
    // Panels append themselves to the list in their Init; one that fails is deleted here.
    auto made = [](GITacticsPanel* p, bool ok) {
        if (!ok)
            delete p;
        return ok;
    };
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            auto* p = new GITacticsRepairPanel();
            if (!made(p, p->Init(this, X0 + 180.0f * float(c) + 20.0f, 25.0f * float(r) + 645.0f, 4 * c + r)))
                return false;
        }
    statusPanel = new GITacticsStatusPanel();
    if (!statusPanel->Init(this))
        return false;
    targetStatusPanel = new GITacticsTargStatPanel();
    if (!targetStatusPanel->Init(this))
        return false;
    static const float kSwitchY[4] = {410.0f, 460.0f, 495.0f, 530.0f};
    static const int kSwitchIndex[4] = {3, 2, 0, 1};
    for (int k = 0; k < 4; ++k) {
        auto* p = new GITacticsSwitchPanel();
        if (!made(p, p->Init(this, X0 + 10.0f, kSwitchY[k], kSwitchIndex[k])))
            return false;
    }
    // The command buttons in their grid on the command page.
    const float gx = X0 + ControlX("Status_commandframe") - 180.0f;
    const float gy = ControlY("Status_commandframe") + B - 20.0f;
    static const struct {
        const char* name;
        int column, row;
    } kCommands[9] = {{"Close", 0, 0},   {"Runaway", 0, 1},   {"Recon", 0, 2},       {"Bombers", 0, 3},
                      {"Stealth", 1, 0}, {"Artillery", 1, 3}, {"DrainShield", 2, 0}, {"DestroyHull", 2, 1},
                      {"AttackDevice", 2, 2}};
    for (const auto& c : kCommands) {
        auto* p = new GITacticsCommandPanel();
        if (!made(p, p->Init(this, gx + 10.0f + 60.0f * float(c.column), gy + 32.0f * float(c.row), c.name)))
            return false;
    }
    const float wx = X0 + ControlX("Status_Wframe");
    const float sx = X0 + ControlX("Status_sframe");
    const float ex = X0 + ControlX("Status_eframe");
    const float ux = X0 + ControlX("Status_supframe");
    const float energyX[4] = {wx - 190.0f + 175.5f, sx - 48.0f - 20.5f, ex - 48.0f - 20.5f, ux - 48.0f - 20.5f};
    for (int k = 0; k < 4; ++k) {
        auto* p = new GITacticsEnergyPanel();
        if (!made(p, p->Init(this, energyX[k], B + 23.0f, k + 1)))
            return false;
    }
    for (int k = 0; k < 4; ++k) {
        auto* p = new GITacticsWeaponLPanel();
        if (!made(p, p->Init(this, wx - 190.0f + 8.0f, B + 45.0f + 26.0f * float(k), 49 + k)))
            return false;
    }
    for (int k = 0; k < 4; ++k) {
        auto* p = new GITacticsWeaponRPanel();
        if (!made(p, p->Init(this, wx - 190.0f + 185.0f, B + 45.0f + 26.0f * float(k), 53 + k)))
            return false;
    }
    for (int k = 0; k < 4; ++k) {
        auto* p = new GITacticsShieldPanel();
        if (!made(p, p->Init(this, sx - 48.0f, B + 45.0f + 26.0f * float(k))))
            return false;
    }
    for (int k = 0; k < 4; ++k) {
        auto* p = new GITacticsEnginePanel();
        if (!made(p, p->Init(this, ex - 48.0f, B + 45.0f + 26.0f * float(k), k)))
            return false;
    }
    for (int k = 0; k < 4; ++k) {
        auto* p = new GITacticsSuppRPanel();
        if (!made(p, p->Init(this, ux - 48.0f, B + 45.0f + 26.0f * float(k), k)))
            return false;
    }
    const float cx = X0 + ControlX("Status_ClosingBorder") + 20.0f;
    for (int c = 2; c <= 4; ++c) {
        auto* p = new GITacticsClosrngPanel();
        if (!made(p, p->Init(this, c, cx, 25.0f * float(c) + 620.0f)))
            return false;
    }
    const float lx = X0 + ControlX("TargStat_LeftPanel");
    const float rx = X0 + ControlX("TargStat_RightPanel");
    for (int r = 0; r < 5; ++r) {
        const float y = 63.0f - 15.0f * float(r);
        const float xs[4] = {lx + 5.0f, lx + 98.0f, rx + 5.0f, rx + 98.0f};
        for (int k = 0; k < 4; ++k) {
            GITacticsTargDevLPanel* p = k < 2 ? new GITacticsTargDevLPanel() : new GITacticsTargDevRPanel();
            if (!made(p, p->Init(this, xs[k], y, 5 * r + k)))
                return false;
        }
    }
    for (int i = 0; i < kShipPanels; ++i) {
        auto* p = new GITacticsShipPanel();
        shipPanels[i] = p;
        if (!p->Init(this, 10.0f, 10.0f + 45.0f * float(i), i))
            return false;
        auto& s = shipSlides[i];
        s = std::make_unique<DAnimValue>(&p->slideX);
        // Put away, the panel stands wholly beyond the left edge, also when it follows a
        // formation leader 20 units further right: a window wider than 130 units parks
        // further out than the usual 150.
        const float width = p->window ? float(p->window->def.w) : 0.0f;
        s->min = std::min(X0 - 150.0f, X0 - 20.0f - width);
        s->max = X0 - 25.0f;
        s->speed = 1500.0f;
        s->mode = DAnimValue::Stop;
        p->slideX = s->max;
    }
    for (int i = 0; i < kTargetPanels; ++i) {
        auto* p = new GITacticsTargetPanel();
        targetPanels[i] = p;
        if (!p->Init(this, 903.0f, 10.0f + 45.0f * float(i), i))
            return false;
        auto& s = targetSlides[i];
        s = std::make_unique<DAnimValue>(&p->slideX);
        s->min = X0 + 925.0f;
        s->max = X0 + 1025.0f;
        s->speed = 1500.0f;
        s->mode = DAnimValue::Stop;
        p->slideX = s->min;
    }
    targetInfoPanel = new GITacticsTargetInfoPanel();
    if (!targetInfoPanel->Init(this, 0.0f, 0.0f))
        return false;
    auto* env = new GITacticsEnvPanel();
    return env->Init(this);
}

// ---- the lists -------------------------------------------------------------------------------

void GITactics::BuildTargetList()
{
    targetCount = 0;
    if (!scene)
        return;
    const int player = PlayerRace();
    if (player < 0 || player >= TShip::kRaces)
        return;
    auto listed = [&](TShip* s) {
        return s->Can(CapTargetable) && s->RaceIndex() != player && s->detectedBy[player];
    };
    // 1. Identified ships, by their group letter.
    for (TShip* s = scene->firstShip; s && targetCount < kListSize; s = s->nextShip) {
        if (!listed(s) || s->identifiedBy[player] == 0)
            continue;
        if (ClassNumber(s) != 0 && s->identifiedBy[player] <= 0)
            continue;
        const int n = s->groupNumbers[player];
        int at = targetCount;
        while (at > 0 && targetList[at - 1]->groupNumbers[player] > n)
            --at;
        std::memmove(&targetList[at + 1], &targetList[at], sizeof(TShip*) * size_t(targetCount - at));
        targetList[at] = s;
        ++targetCount;
    }
    // 2. Detected, not identified.
    for (TShip* s = scene->firstShip; s && targetCount < kListSize; s = s->nextShip)
        if (listed(s) && s->identifiedBy[player] == 0)
            targetList[targetCount++] = s;
    // 3. Own wrecks.
    for (TShip* s = scene->firstShip; s && targetCount < kListSize; s = s->nextShip)
        if (s->RaceIndex() == player && s->entity && s->entity->Behaviour == 2)
            targetList[targetCount++] = s;
}

void GITactics::BuildOwnList()
{
    ownCount = 0;
    if (!scene)
        return;
    const int player = PlayerRace();
    auto own = [&](TShip* s) { return s->Can(CapSelectable) && s->RaceIndex() == player; };
    auto listedAlready = [&](TShip* s) { return std::find(ownList, ownList + ownCount, s) != ownList + ownCount; };
    // 1. Formation leaders (the ship whose pilot leads), each followed by its members. A
    // member that follows no one (the player gave it a command of its own) stays in the
    // formation and is listed under its leader, once.
    for (TShip* s = scene->firstShip; s && ownCount < kListSize; s = s->nextShip) {
        if (!own(s) || !s->formation || !s->shipAI || !ShipAI::Of(s->shipAI)->IsFormationLeader() || listedAlready(s))
            continue;
        ownList[ownCount++] = s;
        for (TShip* m = scene->firstShip; m && ownCount < kListSize; m = m->nextShip)
            if (m != s && own(m) && m->formation == s->formation && !listedAlready(m))
                ownList[ownCount++] = m;
    }
    // 2. The ships in no formation (and members whose leader is not listed).
    for (TShip* s = scene->firstShip; s && ownCount < kListSize; s = s->nextShip)
        if (own(s) && !listedAlready(s))
            ownList[ownCount++] = s;
}

void GITactics::RefreshLists(float dt)
{
    lastDevice = lastWeapon = lastShield = lastEngine = lastSupport = lastTargetDevice = lastRepair = nullptr;
    targetDeviceRows = repairColumns = 0;
    targetCount = ownCount = 0;
    BuildTargetList();
    BuildOwnList();
    if (targetScroll > 0 && targetScroll >= targetCount)
        targetScroll = std::max(0, targetScroll - kTargetPanels);
    targetCursor = targetScroll;
    ownCursor = 0;
    for (GITacticsPanel* p = firstPanel; p; p = p->next)
        p->Update(dt);
    ClearOverlayDebugText(overlay);
}

// ---- show, hide, tick ---------------------------------------------------------------------------

void GITactics::OnShow()
{
    scene = ScreenView::Main() ? ScreenView::Main()->Tactical() : nullptr;
    if (!scene) {
        visible = false;
        if (window)
            window->Hide();
        OnHide();
        return;
    }
    for (GITacticsPanel* p = firstPanel; p; p = p->next) {
        p->scene = scene;
        p->Show();
    }
    scene->hudMarksShown = true;
    if (DSpace* s = Renderer(); s && thirdsAsked) {
        s->ShowThirds(true);
        scene->projectionDirty = true;
    }
    // The window showed every part, the warning icons of the ships out of view too: they
    // go away again at their ships' next update.
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        s->indicatorIconsAway = 0;
    for (TShip* s = scene->firstReserve; s; s = s->nextShip)
        s->indicatorIconsAway = 0;
    band.left = 10000;
    bandActive = false;
    if (g_application) {
        lastMouseX = g_application->mouseX;
        lastMouseY = g_application->mouseY;
    }
    RefreshLists(0.0f);
    ShowComponent(pauseText, scene->paused);
    bottomSlide->Reset();
    topSlides[0]->Reset();
    topSlides[1]->Reset();
    bottomLive = topLive = true;
    for (int i = 0; i < kTargetPanels; ++i) {
        targetSlides[i]->SetValue(DAnimValue::FromMax, 0.0f);
        targetSlides[i]->state = DAnimValue::Idle;
    }
    targetSlides[0]->state = DAnimValue::Falling;
    for (int i = 0; i < kShipPanels; ++i) {
        shipSlides[i]->SetValue(DAnimValue::FromMin, 0.0f);
        shipSlides[i]->state = DAnimValue::Idle;
    }
    shipSlides[0]->state = DAnimValue::Rising;
    // The dialog strip takes its tactical layout; the next line shows it again. Lines still
    // queued show at once: the screen comes back over a battle that went on (after the menu,
    // say), and a question waiting for its answer would otherwise stand hidden with its
    // countdown held for good, its answer and its expiry never given.
    if (GINpcDialog* dialogs = ScreenView::Main()->dialogScreen) {
        dialogs->SetLayout(0);
        dialogs->Hide();
        if (!dialogs->QueueList().empty())
            dialogs->Show();
    }
}

void GITactics::ForgetBattle()
{
    scene = nullptr;
    thirdsAsked = false;
    lastDevice = lastWeapon = lastShield = lastEngine = lastSupport = lastTargetDevice = lastRepair = nullptr;
    for (TShip*& s : targetList)
        s = nullptr;
    for (TShip*& s : ownList)
        s = nullptr;
    targetCount = ownCount = 0;
    for (GITacticsPanel* p = firstPanel; p; p = p->next)
        p->ForgetBattle();
}

void GITactics::ForgetShip(TShip* gone)
{
    if (!gone)
        return;
    // The lists keep their order without the ship.
    auto drop = [gone](TShip** list, int32_t& count) {
        count = int32_t(std::remove(list, list + count, gone) - list);
        std::fill(list + count, list + kListSize, nullptr);
    };
    drop(targetList, targetCount);
    drop(ownList, ownCount);
    for (TDevice** cursor : {&lastDevice, &lastWeapon, &lastShield, &lastEngine, &lastSupport, &lastTargetDevice, &lastRepair})
        if (*cursor && (*cursor)->ship == gone)
            *cursor = nullptr;
    for (GITacticsPanel* p = firstPanel; p; p = p->next)
        p->ForgetShip(gone);
}

void GITactics::OnHide()
{
    // The views asked for on one screen are the battle screen's: another screen shows its
    // scene across the whole window, through a lens as wide as the window (the third's lens
    // would stretch the picture over it).
    if (DSpace* s = Renderer(); s && thirdsAsked) {
        s->ShowThirds(false);
        if (TScene* shown = ScreenView::Main() ? ScreenView::Main()->Tactical() : nullptr)
            shown->projectionDirty = true;
    }
    for (GITacticsPanel* p = firstPanel; p; p = p->next)
        p->Hide();
    // The scene's marks of ships and gates go with the rest of the interface.
    if (TScene* shown = ScreenView::Main() ? ScreenView::Main()->Tactical() : nullptr)
        shown->hudMarksShown = false;
    ClearOverlayDebugText(overlay);
}

void GITactics::HideHud()
{
    if (hudHidden)
        return;
    hudHidden = true;
    topSlides[0]->SlideOut();
    topSlides[1]->SlideOut();
    bottomSlide->SlideOut();
    targetSlides[0]->state = DAnimValue::Rising;
    shipSlides[0]->state = DAnimValue::Falling;
}

void GITactics::ShowHud()
{
    if (!hudHidden)
        return;
    hudHidden = false;
    targetSlides[0]->state = DAnimValue::Falling;
    shipSlides[0]->state = DAnimValue::Rising;
}

// One slide starts per frame: the first idle one whose predecessor stands at an end that
// it does not stand at itself follows it there.
void GITactics::Cascade(std::unique_ptr<DAnimValue>* slides, int count, bool minFirst, float dt)
{
    for (int i = 1; i < count; ++i) {
        DAnimValue& s = *slides[i];
        const DAnimValue& before = *slides[i - 1];
        if (s.state != DAnimValue::Idle)
            continue;
        const bool toMax = before.IsAtMax() && !s.IsAtMax();
        const bool toMin = before.IsAtMin() && !s.IsAtMin();
        if (minFirst ? toMin : toMax) {
            s.state = minFirst ? DAnimValue::Falling : DAnimValue::Rising;
            break;
        }
        if (minFirst ? toMax : toMin) {
            s.state = minFirst ? DAnimValue::Rising : DAnimValue::Falling;
            break;
        }
    }
    for (int i = 0; i < count; ++i)
        slides[i]->Update(dt);
}

void GITactics::GroupMovePoint()
{
    DSpace* s = Renderer();
    if (!s || !g_application || s->width <= 0 || s->height <= 0)
        return;
    const float mx = float(g_application->mouseX), my = float(g_application->mouseY);
    float left = 0.0f, width = float(s->width);
    int viewportIndex = 0;
    if (s->Thirds()) {
        width = float(s->width) / 3.0f;
        viewportIndex = scene->fixedViewport ? 2 : int(mx / width) + 1;
        left = float(viewportIndex - 1) * width;
    }
    const PVector3 ndc = {2.0f * (mx - left) / width - 1.0f, 1.0f - 2.0f * my / float(s->height), 1.0f};
    PMatrix inverseProjection, inverseView;
    float det = 0.0f;
    PMatrixInverse(&inverseProjection, &det, &scene->projection);
    PMatrixInverse(&inverseView, &det, &scene->slotView[viewportIndex]);
    PVector3 inView, direction;
    PVec3TransformCoord(&inView, &ndc, &inverseProjection);
    PVec3TransformNormal(&direction, &inView, &inverseView);
    PVec3Normalize(&direction, &direction);
    scene->groupTarget = VecAdd(scene->slotEye[viewportIndex], VecScale(direction, groupMoveDistance));
}

void GITactics::Tick(float dt)
{
    if (!scene)
        return;
    Cascade(targetSlides, kTargetPanels, false, dt);
    Cascade(shipSlides, kShipPanels, true, dt);
    if (scene->groupMove)
        GroupMovePoint();
    if (scene->firstSelected && bottomSlide->atStart && !bottomSlide->Moving() && !hudHidden) {
        bottomSlide->SlideIn();
        bottomLive = true;
    }
    for (PanelGroupSlide* top : topSlides)
        if (scene->playerTarget && top->atStart && !top->Moving() && !hudHidden) {
            top->SlideIn();
            topLive = true;
        }
    bottomSlide->Update(dt);
    topSlides[0]->Update(dt);
    topSlides[1]->Update(dt);
    RefreshLists(dt);
    for (GITacticsPanel* p = firstPanel; p; p = p->next)
        p->UpdateBars();
    if (scene->aiExpired[0] || scene->aiExpired[1] || scene->aiExpired[2])
        ClearOverlayDebugText(overlay);
    float level = 0.0f;
    ScriptObject* pool = GetPool('M');
    guiLevel = pool && pool->GetVar(&level, "GUILevel") ? int(level) : 0;
}

// ---- selection -------------------------------------------------------------------------------

void GITactics::ClickShip(TShip* ship)
{
    const int player = PlayerRace();
    if (ship && scene && ship->RaceIndex() != player) {
        if (!ship->Can(CapTargetable) || topSlides[0]->Moving() || topSlides[1]->Moving())
            return;
        if (ship != scene->playerTarget) {
            topSlides[0]->SlideOut();
            topSlides[1]->SlideOut();
            topLive = false;
        }
        scene->playerTarget = ship;
        DSpace* s = Renderer();
        pickViewport = s && s->Thirds() && s->width >= 3 && g_application
                           ? int(g_application->mouseX / (s->width / 3)) + 1
                           : 0;
        if (scene->sceneLive && scene->guiEventsEnabled) {
            VarTree params;
            params.SetVar("location", float(ship->GetId()));
            SendUnitEvent(ship, &params, "EnemySelected");
        }
        if (g_application)
            g_application->mouseButtons = 0;
        return;
    }
    if (ship && scene) {
        if (!ship->Can(CapSelectable) || bottomSlide->Moving())
            return;
        const bool ctrl = g_application && (g_application->keyModifiers & DApplication::ModCtrl);
        if (ctrl) {
            if (!ship->selected)
                ship->Select(true);
            else if (scene->selectedCount > 1)
                ship->Select(false);
        } else {
            if (ship != scene->firstSelected) {
                bottomSlide->SlideOut();
                bottomLive = false;
            }
            scene->DeselectAll();
            ship->Select(true);
        }
    }
    if (g_application) {
        bandStartX = g_application->mouseX;
        bandStartY = g_application->mouseY;
    }
}

void GITactics::FocusShip(TShip* ship)
{
    if (!scene)
        return;
    const int player = PlayerRace();
    if (!ship || (ClassNumber(ship) != 0 && (ship->RaceIndex() == player || ship->KnownTo(player)) && !ship->beamCage))
        scene->FocusCamera(ship, false, 0.5f);
}

void GITactics::ToggleGate(SceneGate* gate)
{
    if (scene)
        scene->selectedGate = scene->selectedGate == gate ? nullptr : gate;
}

// ---- input -------------------------------------------------------------------------------------

bool GITactics::HandleShortcut(uint32_t key)
{
    if (IsShortcut(key, RepairMode) || IsShortcut(key, ControlMode) || IsShortcut(key, CommandMode))
        return true;
    if (IsShortcut(key, TargetView)) {
        scene->targetViewObject = scene->targetViewObject ? nullptr : scene->playerTarget;
        return true;
    }
    if (IsShortcut(key, MissileFire)) {
        // The missile the chase camera follows ends where it is.
        if (scene->chaseShip && scene->chaseShip->boatShot)
            scene->chaseShip->boatShot->Detonate();
        return true;
    }
    if (IsShortcut(key, TripleMode)) {
        DSpace* s = Renderer();
        if (s && s->tripleHead != 2) {
            // One screen: the key opens the three views across it, then lets the left one
            // frame every known ship, then closes them again.
            if (!s->Thirds()) {
                thirdsAsked = true;
                scene->fixedViewport = 0;
            } else if (!scene->fixedViewport) {
                scene->fixedViewport = 1;
            } else {
                thirdsAsked = false;
                scene->fixedViewport = 0;
            }
            s->ShowThirds(thirdsAsked);
            scene->projectionDirty = true;
        } else {
            scene->fixedViewport = scene->fixedViewport ? 0 : 1;
        }
        return true;
    }
    for (GITacticsPanel* p = firstPanel; p; p = p->next) {
        if (!p->usable || p->hotkey == 0 || uint32_t(p->hotkey) != key)
            continue;
        if (altHeld)
            p->ActivateAlt();
        else
            p->Activate();
        return true;
    }
    return false;
}

bool GITactics::SendKeyEvent(uint32_t key)
{
    if (!scene->sceneLive || !g_missionRuleSet)
        return false;
    char name[64];
    if (!FormatKeyName(name, int(key), true, sizeof name))
        return false;
    VarTree params;
    g_missionRuleSet->EventF("%s", &params, name);
    return true;
}

void GITactics::KeyDown(uint32_t wParam)
{
    if (wParam == 13) {
        if (hudHidden)
            ShowHud();
        else
            HideHud();
    }
    if (!HandleShortcut(wParam))
        SendKeyEvent(wParam);
}

void GITactics::MouseMove()
{
    if (!g_application)
        return;
    groupMoveCommit = true;
    scene->PickShipAt(-1.0f, -1.0f);
    scene->PickGateAt(-1.0f, -1.0f);
    const float s = TacticsUiScale();
    // The window's hover tracking hands the screen the same move again: the motion is
    // measured from the position the screen saw last, so it counts once.
    const float dx = float(g_application->mouseX - lastMouseX) / s;
    const float dy = float(g_application->mouseY - lastMouseY) / s;
    lastMouseX = g_application->mouseX;
    lastMouseY = g_application->mouseY;
    const int buttons = g_application->mouseButtons;
    const bool ctrl = (g_application->keyModifiers & DApplication::ModCtrl) != 0;
    if ((buttons & 2) && (buttons & 1)) {
        scene->camera.Orbit(0.5f, {0.0f, 0.0f, dy / 70.0f});
    } else if ((buttons & 2) && ctrl) {
        scene->camera.Roll(0.5f, dy * kRollPerPixel);
    } else if (buttons & 2) {
        scene->camera.Orbit(0.5f, {dy * kOrbitPerPixel, dx * kOrbitPerPixel, 0.0f});
    } else if ((buttons & 1) && scene->groupMove) {
        groupMoveDistance = std::clamp(groupMoveDistance * std::exp(-dy / 70.0f), 1000.0f, 50000.0f);
        g_application->cursorWarp = true;
    } else if (!buttons) {
        scene->PickShipAt(float(g_application->mouseX), float(g_application->mouseY));
        if (scene->guiEnable[0])
            scene->PickGateAt(float(g_application->mouseX), float(g_application->mouseY));
    }
    if (scene->groupMove) {
        bandActive = false;
    } else if (bandActive) {
        const int x = g_application->mouseX;
        const int limit = int(kBandLimit * s);
        const int y = g_application->mouseY >= limit ? limit : g_application->mouseY;
        band = {std::min(bandStartX, x), std::min(bandStartY, y), std::max(bandStartX, x), std::max(bandStartY, y)};
        scene->SelectInRect(float(band.left), float(band.top), float(band.right), float(band.bottom));
    }
}

void GITactics::LeftPress()
{
    TShip* hover = scene->hoverShip;
    ClickShip(hover);
    if (hover && hover->RaceIndex() != PlayerRace()) {
        if (g_application)
            g_application->mouseButtons = 0;
        if (targetInfoPanel)
            targetInfoPanel->refresh = true;
    }
    if (g_application && float(g_application->mouseY) < kBandLimit * TacticsUiScale()) {
        bandStartX = g_application->mouseX;
        bandStartY = g_application->mouseY;
        band = {bandStartX, bandStartY, bandStartX, bandStartY};
        bandActive = true;
    }
    if (scene->hoverGate)
        ToggleGate(scene->hoverGate);
}

bool GITactics::OnInput(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    if (!scene)
        return false;
    for (GITacticsPanel* p = firstPanel; p; p = p->next)
        if (p->hasShip && p->usable && p->OnInput(msg, wParam, lParam))
            return true;
    const uint32_t modifiers = g_application ? g_application->keyModifiers : 0;
    const int buttons = g_application ? g_application->mouseButtons : 0;
    switch (msg) {
    case WM_KEYDOWN:
        if (wParam == 16) {
            if (modifiers == DApplication::ModShift && !scene->groupMove && scene->firstSelected) {
                groupMoveDistance = std::clamp(
                    VecLength(VecSub(scene->firstSelected->Centre(), scene->slotEye[0])), 1000.0f, 50000.0f);
                scene->BeginGroupMove();
                groupMoveCommit = false;
            }
            return true;
        }
        // Pause, and Caps Lock as on the location page: the battle stops or goes on, the
        // notice saying so.
        if (wParam == 19 || wParam == 20) {
            const bool pause = !scene->paused;
            ShowComponent(pauseText, pause);
            if (GINpcDialog* dialogs = ScreenView::Main() ? ScreenView::Main()->dialogScreen : nullptr)
                pause ? dialogs->PausePortrait() : dialogs->ResumePortrait();
            scene->paused = pause;
            return true;
        }
        if (wParam == 27) {
            if (scene->battleOver && ScreenView::Main())
                ScreenView::Main()->ZoomOut();
            return true;
        }
        if (wParam == 109) {
            altHeld = true;
            return true;
        }
        KeyDown(wParam);
        return true;
    case WM_KEYUP:
        if ((wParam & 0xFFFFu) == 16)
            scene->EndGroupMove(groupMoveCommit);
        else if ((wParam & 0xFFFFu) == 109)
            altHeld = false;
        return true;
    case WM_MOUSEMOVE:
        MouseMove();
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (scene->groupMove || (buttons & 2))
            return true;
        if (msg == WM_LBUTTONDBLCLK && !(modifiers & DApplication::ModCtrl)) {
            // A double click on a gate sends the selected ships out through it.
            if (scene->hoverGate && !scene->hoverShip) {
                scene->selectedGate = scene->hoverGate;
                scene->OrderJumpThrough(scene->hoverGate);
                return true;
            }
            FocusShip(scene->hoverShip);
            return true;
        }
        LeftPress();
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        band.left = 10000;
        bandActive = false;
        return true;
    case WM_MOUSEWHEEL: {
        const int delta = int16_t(wParam >> 16);
        scene->camera.Orbit(0.5f, {0.0f, 0.0f, -float(delta) * 0.0025f});
        return true;
    }
    default:
        return false;
    }
}

bool GITactics::OnCommand(int code, const char* name, uint32_t event)
{
    if (!name)
        return false;
    if (code == 102 && statusPanel && strcasecmp(name, "TargetLetter") == 0) {
        TShip* s = statusPanel->ship;
        const uint32_t e = event & 0xFFFFu;
        if (e == 1000)
            ClickShip(s);
        else if (e == 1001)
            FocusShip(s);
        else if (e == 1002 && s && scene)
            scene->CameraTurnTo(s->Centre(), 0.5f);
    }
    if (GIInterface::OnCommand(code, name, event))
        return true;
    for (GITacticsPanel* p = firstPanel; p; p = p->next)
        if (!p->window && p->hasShip && p->usable && p->OnCommand(code, name, event))
            return true;
    return false;
}

// ---- overlay -------------------------------------------------------------------------------------

void GITactics::RenderOverlay()
{
    if (!scene || (g_application && g_application->hideInterface))
        return;
    if (!bandActive || band.left == 10000)
        return;
    DSpace* s = Renderer();
    if (!s)
        return;
    if (!bandShape) {
        bandShape = std::make_unique<DShapes>();
        if (!bandShape->Init(s)) {
            bandShape.reset();
            return;
        }
    }
    DShapes& box = *bandShape;
    const float k = 1.0f / TacticsUiScale();
    box.Clear();
    box.lineWidth = 1.0f;
    box.colour = GuiColour(2);
    box.MoveTo(float(band.left) * k, float(band.top) * k);
    box.LineTo(float(band.right) * k, float(band.top) * k);
    box.LineTo(float(band.right) * k, float(band.bottom) * k);
    box.LineTo(float(band.left) * k, float(band.bottom) * k);
    box.LineTo(float(band.left) * k, float(band.top) * k);
    if (box.Build(0.0f, 0.0f, 1.0f, {1, 1, 1, 1}))
        box.Render();
}
