// The tactical panels on the real game in the demo battle at Ashmere, driven by posted
// clicks and keys and read back from the frame: the weapons fire on their keys, the energy
// gauges set the shares, the device columns switch devices, the target's devices take
// marks, the tactic buttons give and cancel the player commands, close range and repair,
// the status messages and page switches.

#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "platform/PKeys.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "engine/DApplication.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiStatus.h"
#include "gui/DGuiWindow.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsDevicePanel.h"
#include "screens/GITacticsEnergyPanel.h"
#include "screens/GITacticsRepairPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITacticsTargDevPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/GITacticsWeaponPanel.h"
#include "screens/PlayerCommand.h"
#include "screens/TacticalWarning.h"
#include "TacticsBattle.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UDevice.h"
#include "strategy/UEffect.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TFormation.h"
#include "tactics/TShip.h"
#include "tactics/TWarningSet.h"
#include "tactics/TWeapon.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <typeinfo>
#include <vector>

using namespace gamerun;

namespace {

class TacticsPanels : public TacticsBattle {
protected:
    void SetUp() override
    {
        TacticsBattle::SetUp();
        if (HasFatalFailure())
            return;
        // The battle AI stays out of the way: the ships do only what the panels tell them.
        g_universe->aiSystem.Inactive = 1;
        ASSERT_GT(screen->ownCount, 0);
        ASSERT_GT(screen->targetCount, 0);
        own = screen->ownList[0];
        target = screen->targetList[0];
        player = g_universe->PlayersRace();
    }
    // Selects the first own ship by a click on its list panel and targets the first target
    // by a click on its list panel; the groups slide in.
    void SelectAndTarget()
    {
        ClickWindow(screen->shipPanels[0]->window, 90, 20);
        ASSERT_TRUE(game.Run(0.6f));
        ClickWindow(screen->targetPanels[0]->window, 60, 20);
        ASSERT_TRUE(game.Run(0.8f));
        ASSERT_EQ(scene->firstSelected, own);
        ASSERT_EQ(scene->playerTarget, target);
    }
    // A click at a point of a panel's window, in interface units (the window is 1024 x 768).
    void ClickWindow(DGuiWindow* w, float x, float y)
    {
        game.Click(int(w->def.x + x), int(w->def.y + w->yOffset + y));
    }
    template <class T> std::vector<T*> Panels()
    {
        std::vector<T*> out;
        for (GITacticsPanel* p = screen->firstPanel; p; p = p->next)
            if (typeid(*p) == typeid(T))
                out.push_back(static_cast<T*>(p));
        return out;
    }
    // The page button of the bottom panels that shows the given page (0 weapons, 1 repair,
    // 2 commands, 3 status).
    GITacticsSwitchPanel* PageButton(int page)
    {
        for (auto* p : Panels<GITacticsSwitchPanel>())
            if (p->buttonIndex == page)
                return p;
        return nullptr;
    }
    // The frame's pixel at the centre of an icon of a panel's window.
    uint32_t PixelOf(const DFrameImage& image, GITacticsPanel* panel, DGuiComponent* c, float dx = 0.0f)
    {
        const int x = int(panel->window->def.x + c->def.x + dx);
        const int y = int(panel->window->def.y + panel->window->yOffset + c->def.y);
        return image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
    }
    static int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
    // Whether a bright red-channel pixel stands on the icon's middle row between two offsets
    // from its centre (bars are dashed, so a single pixel may fall into a gap).
    bool LitBetween(const DFrameImage& image, GITacticsPanel* panel, DGuiComponent* c, float from, float to)
    {
        for (float dx = from; dx <= to; dx += 1.0f)
            if (Red(PixelOf(image, panel, c, dx)) > 150)
                return true;
        return false;
    }
    // Two more pulse lasers and a bomber bay with four bombers join the flagship's three
    // lasers and its cannon: its seven weapons in their order, the bay last.
    void AddGunsAndABomberBay(std::vector<TDevice*>& weapons)
    {
        const int laser = own->FindDeviceOfKind(DeviceWeapon, false)->Type()->id;
        int bay = 0;
        for (int t = 1; t < 300 && !bay; ++t)
            if (g_universe->deviceTypes[t].id && g_universe->deviceTypes[t].End.a == 5)
                bay = t;
        ASSERT_NE(bay, 0) << "the demo data has a bomber bay";
        UShip* e = own->ShipEntity();
        int slot = UShip::kSlots - 1;
        for (int type : {laser, laser, bay}) {
            while (slot > 0 && e->slots[slot])
                --slot;
            auto* d = new UDevice();
            d->Init();
            ASSERT_TRUE(d->SetType(type));
            ASSERT_TRUE(d->SetParent(e, slot));
            ASSERT_NE(own->CreateDevice(d), nullptr);
        }
        for (TDevice* d = own->devices.first; d; d = d->nextDevice)
            if (d->kind == DeviceWeapon)
                weapons.push_back(d);
        ASSERT_EQ(weapons.size(), 7u);
        auto* launcher = dynamic_cast<TWeapon*>(weapons[6]);
        ASSERT_NE(launcher, nullptr);
        ASSERT_TRUE(launcher->IsLauncher()) << "the bay comes last in the device list";
        launcher->entity->Count = 4;
    }
    
    TShip* own = nullptr;
    TShip* target = nullptr;
    int player = -1;
};

} // namespace

TEST_F(TacticsPanels, KeyOneSwitchesTheFirstWeaponOnAndItFiresWhenItsChargeBarIsFull)
{
    SelectAndTarget();
    auto left = Panels<GITacticsWeaponLPanel>();
    ASSERT_EQ(left.size(), 4u);
    GITacticsWeaponLPanel* panel = left[0];
    auto* weapon = dynamic_cast<TWeapon*>(panel->device);
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon, own->FindDeviceOfKind(DeviceWeapon, false));
    EXPECT_STRCASEEQ(panel->nameBox->Text(), weapon->Type()->Name);
    EXPECT_FALSE(weapon->Active());
    // Nothing charges while the weapon is off: the bar is empty.
    EXPECT_EQ(panel->storedBar->clipRect.left, panel->storedBar->def.w);
    EXPECT_FALSE(LitBetween(game.Shot(), panel, panel->storedBar, 0.0f, 40.0f));

    // The target comes within the weapon's reach, then key 1.
    target->Place(VecAdd(own->Centre(), {0.0f, 0.0f, 1500.0f}), {0.0f, 0.0f, 0.0f});
    game.Key('1');
    EXPECT_TRUE(weapon->Active());
    EXPECT_EQ(weapon->designatedTarget, target);
    EXPECT_STRCASEEQ(panel->targetBox->Text(), target->GetGroupLetter(player));

    // The bar fills from its right end as the energy system charges the weapon; the frame
    // shows the charge colour there. The salvo leaves within the sub-step that completes the
    // charge (a beam's shot lives no longer than that sub-step), so it shows as the charge
    // falling to nothing while the weapon stays on and undamaged.
    const float full = weapon->Type()->EnergyIn;
    const float damage = weapon->entity->HPrecent;
    bool barLit = false;
    float last = weapon->charge;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (panel->storedBar->clipRect.left < panel->storedBar->def.w / 2)
                barLit = barLit || LitBetween(game.Shot(), panel, panel->storedBar, 0.0f, 40.0f);
            const bool fired = last > 0.0f && weapon->charge == 0.0f && weapon->Active();
            last = weapon->charge;
            return fired;
        },
        10.0f))
        << weapon->charge << " of " << full;
    EXPECT_EQ(weapon->entity->HPrecent, damage);
    EXPECT_TRUE(barLit);
    // The salvo took the charge: the bar empties again.
    game.Frame();
    EXPECT_LT(weapon->charge, full);
    EXPECT_GT(panel->storedBar->clipRect.left, panel->storedBar->def.w / 2);

    // Key 1 again switches it off; with another target it would switch on onto that one.
    game.Key('1');
    EXPECT_FALSE(weapon->Active());
}

TEST_F(TacticsPanels, EnergyGaugesSetTheSharesByClickAndHotkey)
{
    SelectAndTarget();
    auto energy = Panels<GITacticsEnergyPanel>();
    ASSERT_EQ(energy.size(), 4u);
    TShipEnergy& e = own->energy;
    const float maxOver = g_universe->energy.MaxOver;
    GITacticsEnergyPanel* weapons = energy[0];
    ASSERT_TRUE(weapons->hasShip);
    // A click a quarter of the way up the weapon gauge asks for a quarter of the maximum.
    const DGuiComponent* b = weapons->levelButton;
    ClickWindow(weapons->window, b->def.x + 8.0f, b->def.y + float(b->def.h) * 0.75f);
    const float sum = e.systems[1].share + e.systems[2].share + e.systems[3].share;
    EXPECT_NEAR(e.systems[1].share, 0.25f * maxOver / e.level, 0.05f);
    EXPECT_NEAR(sum, float(e.systemCount - 1), 1e-3f); // the others took up the rest
    // The gauge shows the share.
    game.Frame();
    EXPECT_NEAR(weapons->gauge->BarFill, e.systems[1].share / maxOver, 1e-4f);

    // The weapon hotkey adds a twentieth; the support hotkey puts the three back to 1.
    const float before = e.systems[1].share;
    game.Key(uint32_t(weapons->hotkey));
    EXPECT_NEAR(e.systems[1].share, before + 0.05f, 1e-4f);
    game.Key(uint32_t(energy[3]->hotkey));
    for (int s = 1; s <= 3; ++s) {
        if (e.systems[s].present) {
            EXPECT_FLOAT_EQ(e.systems[s].share, 1.0f) << s;
        }
    }

    // The shares reach the charging: weapons at the maximum get more energy a tick.
    game.Run(1.0f);
    const float normal = e.systems[1].assigned;
    ClickWindow(weapons->window, b->def.x + 8.0f, b->def.y + 1.0f);
    game.Run(1.0f);
    EXPECT_GT(e.systems[1].assigned, normal);

    // The support gauge ignores clicks.
    const float support = e.systems[4].share;
    ClickWindow(energy[3]->window, b->def.x + 8.0f, b->def.y + 4.0f);
    EXPECT_EQ(e.systems[4].share, support);
}

TEST_F(TacticsPanels, ShieldEngineAndSupportPanelsSwitchTheirDevices)
{
    SelectAndTarget();
    struct Column {
        std::vector<GITacticsDevicePanel*> panels;
        int kind;
    };
    std::vector<Column> columns;
    columns.push_back({{}, DeviceShield});
    for (auto* p : Panels<GITacticsShieldPanel>())
        columns.back().panels.push_back(p);
    columns.push_back({{}, DeviceEngine});
    for (auto* p : Panels<GITacticsEnginePanel>())
        columns.back().panels.push_back(p);
    columns.push_back({{}, DeviceSupport});
    for (auto* p : Panels<GITacticsSuppRPanel>())
        columns.back().panels.push_back(p);
    for (const Column& c : columns) {
        ASSERT_EQ(c.panels.size(), 4u);
        GITacticsDevicePanel* first = c.panels[0];
        TDevice* device = own->FindDeviceOfKind(c.kind, false);
        ASSERT_NE(device, nullptr) << c.kind;
        ASSERT_EQ(first->device, device) << c.kind;
        const bool was = device->Active();
        ClickWindow(first->window, 60.0f, 12.0f);
        EXPECT_NE(device->Active(), was) << c.kind;
        game.Frame();
        EXPECT_EQ(first->active, device->Active()) << c.kind;
        EXPECT_EQ(first->glowIcon->IsShown(), device->Active()) << c.kind;
        if (!device->Active()) {
            ClickWindow(first->window, 60.0f, 12.0f);
            game.Frame();
        }
        ASSERT_TRUE(first->glowIcon->IsShown()) << c.kind;
        {
            // Switched on, the device's name is written in black on its lit face: the face
            // around the letters is light, so the name reads.
            const DFrameImage shot = game.Shot();
            DGuiComponent* name = first->nameBox;
            const int x0 = int(first->window->def.x + name->def.x), y0 = int(first->window->def.y + first->window->yOffset + name->def.y);
            std::vector<int> light;
            int darkest = 765;
            for (int y = y0; y < y0 + name->def.h; ++y)
                for (int x = x0; x < x0 + name->def.w; ++x) {
                    light.push_back(Brightness(PixelAt(shot, x, y)));
                    darkest = std::min(darkest, light.back());
                }
            std::nth_element(light.begin(), light.begin() + light.size() / 2, light.end());
            EXPECT_GT(light[light.size() / 2], 380) << c.kind << ": the face behind the name";
            EXPECT_LT(darkest, 150) << c.kind << ": the letters";
        }
        if (device->Active() != was)
            ClickWindow(first->window, 60.0f, 12.0f);
        EXPECT_EQ(device->Active(), was) << c.kind;
        // Panels past the ship's devices of the kind stay greyed.
        int count = 0;
        for (TDevice* d = own->devices.first; d; d = d->nextDevice)
            count += d->kind == c.kind;
        for (size_t i = size_t(count); i < c.panels.size(); ++i) {
            EXPECT_FALSE(c.panels[i]->usable) << c.kind << " " << i;
        }
    }
}

TEST_F(TacticsPanels, TheTargetsScannedDevicesAreListedAndMarkedAsTargets)
{
    SelectAndTarget();
    auto left = Panels<GITacticsTargDevLPanel>();
    auto right = Panels<GITacticsTargDevRPanel>();
    ASSERT_EQ(left.size() + right.size(), 20u);
    // The panels in their creation order fill each row left, left, right, right.
    std::vector<GITacticsTargDevLPanel*> all;
    for (GITacticsPanel* p = screen->firstPanel; p; p = p->next)
        if (auto* t = dynamic_cast<GITacticsTargDevLPanel*>(p))
            all.push_back(t);
    int listed = 0;
    TDevice* d = target->devices.first;
    for (GITacticsTargDevLPanel* p : all) {
        while (d && d->entity->knownTo[player] == 0)
            d = d->nextDevice;
        EXPECT_EQ(p->device, d) << p->index;
        if (d) {
            EXPECT_STRCASEEQ(p->nameBox->Text(), d->Type()->Name);
            ++listed;
            d = d->nextDevice;
        } else {
            EXPECT_STRCASEEQ(p->nameBox->Text(), "---");
        }
    }
    ASSERT_GT(listed, 0);
    // The wing comes down just far enough for the rows in use.
    const int rows = (listed + 3) / 4;
    EXPECT_EQ(screen->targetDeviceRows, rows);
    EXPECT_FLOAT_EQ(screen->topSlides[0]->to, -10.0f - float(5 - rows) * 15.0f - 5.0f);

    // A click marks the device as the player's target, a second one clears the mark.
    GITacticsTargDevLPanel* first = all[0];
    ASSERT_TRUE(first->usable);
    ClickWindow(first->window, 45.0f, 10.0f);
    EXPECT_TRUE(first->device->focus[player]);
    game.Frame();
    EXPECT_EQ(first->backIcon->states[0].colour.r, GuiColour(13).r);
    ClickWindow(first->window, 45.0f, 10.0f);
    EXPECT_FALSE(first->device->focus[player]);
}

namespace {

// What the Part's rules give for a ship, worked out here from its devices: the rating
// table of the player commands.
struct Expected {
    const char* command;
    float rating;
};

} // namespace

TEST_F(TacticsPanels, PlayerCommandsRateTheShipFromItsWorkingDevices)
{
    // The flagship carries three pulse lasers and a plasma cannon (hull weapons), two
    // shields, an ion thruster, a sensor array and an ECM suite.
    const UShipClass* c = own->ShipClass();
    ASSERT_NE(c, nullptr);
    float hull = 0.0f, detected = c->DetectBase;
    for (TDevice* d = own->devices.first; d; d = d->nextDevice) {
        const UDeviceType* t = d->Type();
        if (d->kind == DeviceWeapon && t->Purpose[2])
            hull += t->GetChargeTime() * t->DamageHull;
        if (t->Detected > 1.0f)
            detected *= t->Detected;
    }
    const float hullRating = hull >= 500 ? 1.0f : hull >= 250 ? 0.5f : hull >= 20 ? 0.25f : 0.0f;
    const float stealth = detected >= 1.7f ? 1.0f : detected >= 1.1f ? 0.5f : 0.0f;
    const float speed = c->Velocity; // the ion thruster's factor is 1
    const float mobility = speed >= 450 ? 1.0f : speed >= 300 ? 0.5f : 0.25f;
    const Expected table[] = {
        {"Player_DrainShield", 0.0f}, {"Player_AttackDevice", 0.0f}, {"Player_DestroyHull", hullRating},
        {"Player_Artillery", 0.0f},   {"Player_Bombers", 0.0f},      {"Player_Recon", 0.0f},
        {"Player_Close", mobility},   {"Player_Runaway", mobility},  {"Player_Stealth", stealth},
    };
    ASSERT_EQ(PlayerCommand::All().size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        PlayerCommand* command = PlayerCommand::All()[i];
        EXPECT_STREQ(command->GetName(), table[i].command); // the registry's order
        EXPECT_FLOAT_EQ(command->Rate(own), table[i].rating) << table[i].command;
    }
    EXPECT_EQ(PlayerCommand::Find("PLAYER_close"), PlayerCommand::All()[6]);
    EXPECT_EQ(PlayerCommand::Find("Player_Nothing"), nullptr);

    // All engines lost: close, run away and recon rate 0 whatever the engines are.
    own->alerts.Set(10, 2, 0);
    EXPECT_EQ(PlayerCommand::Find("Player_Close")->Rate(own), 0.0f);
    EXPECT_EQ(PlayerCommand::Find("Player_Runaway")->Rate(own), 0.0f);
    own->alerts.Set(10, 0, 0);
    // Nothing working: no weapon counts, and without an engine the mobility is the least.
    std::vector<int> states;
    for (TDevice* d = own->devices.first; d; d = d->nextDevice) {
        states.push_back(d->damageState);
        d->damageState = 1;
    }
    EXPECT_EQ(PlayerCommand::Find("Player_DestroyHull")->Rate(own), 0.0f);
    EXPECT_EQ(PlayerCommand::Find("Player_Close")->Rate(own), 0.25f);
    EXPECT_EQ(PlayerCommand::Find("Player_Stealth")->Rate(own), c->DetectBase >= 1.1f ? 0.5f : 0.0f);
    size_t k = 0;
    for (TDevice* d = own->devices.first; d; d = d->nextDevice)
        d->damageState = states[k++];
}

// Two ships united by the Formation button; the follower, picked on its row, is given Close
// In of its own on the command page: it flies the command and follows no one, and stays in
// the formation. The own-ship list shows every ship once, the member under its leader.
TEST_F(TacticsPanels, AFormationMemberGivenACommandOfItsOwnIsListedOnceUnderItsLeader)
{
    ASSERT_GE(screen->ownCount, 2);
    TShip* second = screen->ownList[1];
    auto slideAtRest = [&] { return !screen->bottomSlide->Moving() && !screen->bottomSlide->atStart; };
    auto rowOf = [&](TShip* ship) -> GITacticsShipPanel* {
        for (GITacticsShipPanel* p : screen->shipPanels)
            if (p && p->ship == ship)
                return p;
        return nullptr;
    };
    // The first ship picked by a click on its row, the second added with Ctrl, and the
    // Formation button on the first one's row.
    ClickWindow(screen->shipPanels[0]->window, 90.0f, 20.0f);
    ASSERT_TRUE(game.RunUntil(slideAtRest, 3.0f));
    game.Post(WM_KEYDOWN, VK_CONTROL, 0);
    game.Frame();
    ClickWindow(screen->shipPanels[1]->window, 90.0f, 20.0f);
    game.Post(WM_KEYUP, VK_CONTROL, 0);
    game.Frame();
    ASSERT_EQ(scene->selectedCount, 2);
    ClickWindow(screen->shipPanels[0]->window, 158.0f, 30.0f);
    TFormation* formation = own->formation;
    ASSERT_NE(formation, nullptr);
    ASSERT_EQ(second->formation, formation);
    TShip* leader = formation->leader;
    ASSERT_TRUE(leader == own || leader == second);
    TShip* follower = leader == own ? second : own;
    ASSERT_TRUE(ShipAI::Of(follower->shipAI)->IsFollowing());

    // The follower and the first target picked on their rows, then Close In.
    ASSERT_NE(rowOf(follower), nullptr);
    ClickWindow(rowOf(follower)->window, 90.0f, 20.0f);
    ASSERT_TRUE(game.RunUntil(slideAtRest, 3.0f));
    ClickWindow(screen->targetPanels[0]->window, 60.0f, 20.0f);
    ASSERT_TRUE(game.Run(0.8f));
    ASSERT_EQ(scene->firstSelected, follower);
    GITacticsSwitchPanel* commandPage = PageButton(2);
    ASSERT_NE(commandPage, nullptr);
    ClickWindow(commandPage->window, 20.0f, 16.0f);
    ASSERT_TRUE(game.RunUntil(slideAtRest, 3.0f));
    GITacticsCommandPanel* close = Panels<GITacticsCommandPanel>()[0];
    ASSERT_STREQ(close->command->GetName(), "Player_Close");
    ClickWindow(close->window, 25.0f, 15.0f);
    ASSERT_NE(follower->command, nullptr);
    ASSERT_TRUE(game.Run(0.3f));
    EXPECT_EQ(follower->formation, formation);
    EXPECT_FALSE(ShipAI::Of(follower->shipAI)->IsFollowing());

    int ownShips = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        ownShips += s->RaceIndex() == player && s->Can(CapSelectable);
    EXPECT_EQ(screen->ownCount, std::min(ownShips, int(std::size(screen->ownList))));
    for (int i = 0; i < screen->ownCount; ++i)
        EXPECT_EQ(std::count(screen->ownList, screen->ownList + screen->ownCount, screen->ownList[i]), 1)
            << "row " << i << " repeats a ship";
    const auto at = [&](TShip* ship) { return std::find(screen->ownList, screen->ownList + screen->ownCount, ship) - screen->ownList; };
    EXPECT_EQ(at(follower), at(leader) + 1);
    // Each row's panel shows its own ship.
    for (int i = 0; i < screen->ownCount && i < GITactics::kShipPanels; ++i)
        EXPECT_EQ(screen->shipPanels[i]->ship, screen->ownList[i]) << "row " << i;
}

TEST_F(TacticsPanels, TacticButtonsGiveAndCancelTheCommandOnTheCommandPage)
{
    SelectAndTarget();
    GITacticsSwitchPanel* commandPage = PageButton(2);
    ASSERT_NE(commandPage, nullptr);
    auto buttons = Panels<GITacticsCommandPanel>();
    ASSERT_EQ(buttons.size(), 9u);
    EXPECT_FALSE(buttons[0]->visible); // hidden on the weapon page

    ClickWindow(commandPage->window, 20.0f, 16.0f);
    EXPECT_EQ(own->statusPage, 2);
    ASSERT_TRUE(game.Run(1.0f)); // the group slides out and back in
    GITacticsCommandPanel* close = buttons[0];
    ASSERT_STREQ(close->command->GetName(), "Player_Close");
    ASSERT_TRUE(close->visible);
    ASSERT_TRUE(close->usable);
    EXPECT_EQ(close->rating, close->command->Rate(own));
    EXPECT_STRCASEEQ(screen->statusPanel->commandName->Text(), "No Task");

    // Hovering names the command; a click gives it to the selected ship against the target.
    game.Move(int(close->window->def.x + 25), int(close->window->def.y + close->window->yOffset + 15));
    game.Frame();
    game.Frame();
    EXPECT_EQ(screen->statusPanel->hoveredCommand, close);
    // By the name the player reads, not the command's file name; every command has one.
    EXPECT_STRCASEEQ(screen->statusPanel->commandName->Text(), TextList::Lookup("Player_Close"));
    for (GITacticsCommandPanel* b : buttons)
        EXPECT_STRNE(TextList::Lookup(b->command->GetName()), b->command->GetName());
    ClickWindow(close->window, 25.0f, 15.0f);
    ASSERT_NE(own->command, nullptr);
    EXPECT_STREQ(own->command->GetName(), "Player_Close");
    EXPECT_TRUE(own->playerCommand);
    ASSERT_TRUE(game.Run(0.3f));
    EXPECT_EQ(CommandTarget(own), target);
    EXPECT_TRUE(close->running);
    EXPECT_EQ(close->border->current, 1);
    EXPECT_TRUE(screen->statusPanel->commandTarget->IsShown());

    // The same button against the same target cancels it.
    ClickWindow(close->window, 25.0f, 15.0f);
    EXPECT_EQ(own->command, nullptr);
    game.Frame();
    EXPECT_FALSE(close->running);

    // Without a target a command that is not running cannot be given.
    scene->playerTarget = nullptr;
    game.Frame();
    EXPECT_FALSE(close->usable);
    EXPECT_FALSE(close->window->enabled);
}

// The tactic buttons' pictures stay inside their buttons: nothing of them reaches into the
// gaps of the grid or over the ship box right of the third column. What a picture draws is
// told by a frame without it: the battle is paused and the two frames differ only there.
TEST_F(TacticsPanels, TacticButtonPicturesStayInsideTheirButtons)
{
    SelectAndTarget();
    GITacticsSwitchPanel* commandPage = PageButton(2);
    ASSERT_NE(commandPage, nullptr);
    ClickWindow(commandPage->window, 20.0f, 16.0f);
    ASSERT_TRUE(game.Run(1.0f));
    auto buttons = Panels<GITacticsCommandPanel>();
    ASSERT_EQ(buttons.size(), 9u);
    // A picture of full light on every button, whatever the ship can do (the buttons are
    // left as they are while the group is not live).
    screen->bottomLive = false;
    for (GITacticsCommandPanel* b : buttons) {
        ASSERT_TRUE(b->visible);
        for (int s = 0; s < 2; ++s)
            b->activateButton->icon->SetStateColor(s, DColor{1.0f, 1.0f, 1.0f, 1.0f});
    }
    scene->paused = true;
    game.Run(0.2f);
    const DFrameImage with = game.Shot();
    for (GITacticsCommandPanel* b : buttons)
        for (int s = 0; s < 2; ++s)
            b->activateButton->SetStatePicture("", s);
    game.Frame();
    const DFrameImage without = game.Shot();

    struct Box {
        int x0, y0, x1, y1;
        bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    };
    std::vector<Box> boxes;
    for (GITacticsCommandPanel* b : buttons) {
        const int x0 = int(b->window->def.x), y0 = int(b->window->def.y + b->window->yOffset);
        boxes.push_back({x0, y0, x0 + b->window->def.w, y0 + b->window->def.h});
    }
    auto changed = [&](int x, int y) {
        return std::abs(Brightness(PixelAt(with, x, y)) - Brightness(PixelAt(without, x, y))) > 60;
    };
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(buttons[i]->command ? buttons[i]->command->GetName() : "?");
        const Box& b = boxes[i];
        int inside = 0, outside = 0;
        for (int y = b.y0 - 9; y < b.y1 + 9; ++y)
            for (int x = b.x0 - 9; x < b.x1 + 9; ++x) {
                if (b.Holds(x, y))
                    inside += changed(x, y);
                else if (std::none_of(boxes.begin(), boxes.end(), [&](const Box& o) { return o.Holds(x, y); }))
                    outside += changed(x, y);
            }
        EXPECT_GT(inside, 20) << "no picture on the button";
        EXPECT_EQ(outside, 0) << "the picture reaches out of the button at " << b.x0 << "," << b.y0;
    }
    // The grid ends left of the ship box.
    const float frameX = screen->window->def.x + screen->ControlX("Status_commandframe");
    for (GITacticsCommandPanel* b : buttons)
        EXPECT_LE(b->window->def.x + float(b->window->def.w), frameX);
}

TEST_F(TacticsPanels, CloseRangeButtonsOrderTheCloseOnAndRepairPanelsMarkDevices)
{
    SelectAndTarget();
    auto ranges = Panels<GITacticsClosrngPanel>();
    ASSERT_EQ(ranges.size(), 3u);
    GITacticsClosrngPanel* shortRange = ranges[0];
    ASSERT_EQ(shortRange->rangeClass, 2);
    // Its hotkey gives the order; the arrow lights and the close-on display follows.
    game.Key(uint32_t(shortRange->hotkey));
    const TOrder* order = CurrentOrder(own);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->kind, 2);
    EXPECT_EQ(order->rangeClass, 2);
    EXPECT_EQ(order->target, target);
    game.Frame();
    EXPECT_TRUE(shortRange->active);
    EXPECT_EQ(shortRange->arrow->def.filter.r, GuiColour(26).r);
    EXPECT_STRCASEEQ(screen->statusPanel->closingTarget->Text(), target->GetGroupLetter(player));
    const int rc = own->RangeClassTo(target);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(screen->statusPanel->closing->marks[i], rc == i + 2 ? 1 : 0) << i;
    // The same button again cancels the order.
    ClickWindow(shortRange->window, 50.0f, 11.0f);
    EXPECT_EQ(CurrentOrder(own), nullptr);

    // A damaged device appears on the repair page; a click marks it for repair.
    TDevice* shield = own->FindDeviceOfKind(DeviceShield, false);
    ASSERT_NE(shield, nullptr);
    shield->entity->HPrecent = 0.1f * shield->HPmax();
    GITacticsSwitchPanel* repairPage = PageButton(1);
    ASSERT_NE(repairPage, nullptr);
    ASSERT_TRUE(game.RunUntil([&] { return shield->damageRatio > 0.0f && repairPage->usable; }, 2.0f));
    ClickWindow(repairPage->window, 20.0f, 16.0f);
    ASSERT_TRUE(game.Run(1.0f));
    auto repair = Panels<GITacticsRepairPanel>();
    ASSERT_EQ(repair.size(), 16u);
    EXPECT_EQ(repair[0]->device, shield);
    EXPECT_TRUE(repair[0]->visible);
    EXPECT_EQ(screen->repairColumns, 1);
    ClickWindow(repair[0]->window, 85.0f, 11.0f);
    EXPECT_TRUE(shield->repairMark);
    ClickWindow(repair[0]->window, 85.0f, 11.0f);
    EXPECT_FALSE(shield->repairMark);
}

TEST_F(TacticsPanels, StatusMessagesCycleThroughTheShipsIndicatorsAndThePageButtonsSlideTheGroup)
{
    SelectAndTarget();
    GITacticsStatusPanel* status = screen->statusPanel;
    // Two messages: each stays two seconds in a four-second cycle.
    FindShipIndicator(own, "arrived")->Show();
    FindShipIndicator(own, "taskcompleted")->Show();
    ASSERT_EQ(own->activeIndicators.size(), 2u);
    status->messageTimer = 0.0f;
    game.Frame();
    auto text = [&] { return std::string(dynamic_cast<DGuiEditBox*>(status->messageList->GetCell(0, 0))->Text()); };
    EXPECT_TRUE(status->messageList->IsShown());
    EXPECT_STRCASEEQ(text().c_str(), "In position");
    Wait(2.0f);
    EXPECT_STRCASEEQ(text().c_str(), "Task Completed");
    Wait(2.0f);
    EXPECT_STRCASEEQ(text().c_str(), "In position");

    // The page 0 button on page 0 does nothing; the repair button stays greyed while no
    // device is damaged; page 2 slides the group out and in.
    GITacticsSwitchPanel* buttons[4] = {};
    for (auto* p : Panels<GITacticsSwitchPanel>())
        buttons[p->buttonIndex] = p;
    ClickWindow(buttons[0]->window, 20.0f, 16.0f);
    EXPECT_TRUE(screen->bottomLive);
    EXPECT_FALSE(buttons[1]->usable);
    ClickWindow(buttons[2]->window, 20.0f, 16.0f);
    EXPECT_EQ(own->statusPage, 2);
    EXPECT_FALSE(screen->bottomLive);
    EXPECT_TRUE(screen->bottomSlide->Moving());
    ASSERT_TRUE(game.RunUntil([&] { return screen->bottomLive; }, 2.0f));
    game.Run(0.6f);
    EXPECT_EQ(std::lround(screen->bottomSlide->value), 615);
    EXPECT_TRUE(status->commandFrame->IsShown());
    EXPECT_FALSE(status->weaponTitle->IsShown());
}

// The status messages are text keys: in a German game they read in German, not as the
// English words they are keyed by.
TEST_F(TacticsPanels, StatusMessagesReadInTheGamesLanguage)
{
    SelectAndTarget();
    ASSERT_TRUE(TextList::LoadFile("universe\\texts\\texts.ini", 1));
    struct English {
        ~English() { TextList::LoadFile("universe\\texts\\texts.ini", 0); }
    } back;
    GITacticsStatusPanel* status = screen->statusPanel;
    FindShipIndicator(own, "arrived")->Show();
    FindShipIndicator(own, "taskfailed")->Show();
    ASSERT_EQ(own->activeIndicators.size(), 2u);
    status->messageTimer = 0.0f;
    game.Frame();
    auto text = [&] { return std::string(dynamic_cast<DGuiEditBox*>(status->messageList->GetCell(0, 0))->Text()); };
    EXPECT_STRCASEEQ(text().c_str(), "In Position");
    Wait(2.0f);
    EXPECT_STRCASEEQ(text().c_str(), "Auftrag gescheitert");
}

TEST_F(TacticsPanels, ACollapsedShieldShowsItsWarningBesideTheHudBoxSpeaksOnceAndRaisesItsEvent)
{
    ASSERT_TRUE(own->screenBoxValid[0]) << "the demo's first ship is in view";
    TacticalWarning* shield = FindShipIndicator(own, "shieldwarning");
    ASSERT_NE(shield, nullptr);
    ASSERT_NE(shield->icon, nullptr);
    EXPECT_FALSE(shield->IconShown());
    TSpokenWarning* collapsed = scene->warnings->Find("shieldcollapsed");
    TSpokenWarning* disabled = scene->warnings->Find("shielddisabled");
    ASSERT_NE(collapsed, nullptr);
    ASSERT_NE(disabled, nullptr);
    MissionEvents events("Warning_shielddisabled");

    // The shields collapse: without energy the shield system falls below its collapse
    // level; the indicator comes up highlighted beside the box.
    own->SetSystemLevel(2, 0.0f, 0.0f);
    own->energy.systems[2].stored = 0.0f;
    ASSERT_TRUE(game.RunUntil([&] { return own->alerts.level[6] != 0; }, 2.0f));
    // The speech channel says one report at a time, and a report that waits too long for it
    // is dropped: whatever the battle is saying just now (it ends by the sound's own clock,
    // which a busy machine slows down) is cut short, and nothing else waits.
    if (g_gameApplication && g_gameApplication->effects && g_gameApplication->effects->soundManager)
        g_gameApplication->effects->soundManager->StopVoice(1);
    scene->warnings->current = nullptr;
    for (const auto& w : scene->warnings->warnings)
        if (w.get() != collapsed && w.get() != disabled)
            w->Clear();
    game.Frame();
    EXPECT_TRUE(shield->IconShown());
    EXPECT_EQ(shield->state, TacticalWarning::Highlighted);
    const float scale = g_application->space->uiScale;
    const float boxLeft = own->screenBox[0][0] / scale, boxRight = own->screenBox[0][2] / scale;
    const float boxTop = own->screenBox[0][1] / scale;
    const float iconX = shield->icon->def.x; // the container's top left corner
    if (boxLeft >= 512.0f) {
        EXPECT_NEAR(iconX + shield->GetWidth(), boxLeft, 1.0f);
    } else {
        EXPECT_NEAR(iconX, boxRight, 1.0f);
    }
    EXPECT_NEAR(shield->icon->def.y, boxTop, 1.0f);
    // The colour blends to yellow in a second; the frame shows it there.
    game.Run(1.2f);
    EXPECT_FLOAT_EQ(shield->colour.r, 1.0f);
    EXPECT_FLOAT_EQ(shield->colour.g, 1.0f);
    const DFrameImage image = game.Shot();
    const int px = int((shield->icon->def.x + float(shield->icon->def.w >> 1)) * scale);
    const int py = int((shield->icon->def.y + float(shield->icon->def.h >> 1)) * scale);
    bool yellow = false;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
            const uint32_t p = image.pixels[size_t(py + dy) * size_t(image.width) + size_t(px + dx)];
            yellow = yellow || (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) < 120);
        }
    EXPECT_TRUE(yellow);
    // Spoken once, however long the shields stay down; no event without the ship.
    EXPECT_EQ(collapsed->playbacks, 1);
    Wait(2.0f);
    EXPECT_EQ(collapsed->playbacks, 1);
    EXPECT_EQ(events.Seen(), 0);

    // A shield switched off on top (level 2): red, "shielddisabled" for the ship with its
    // event; the alert is taken back by the indicator.
    own->alerts.Set(12, 2, 0);
    game.Frame();
    EXPECT_EQ(shield->state, TacticalWarning::Shown);
    EXPECT_EQ(own->alerts.level[12], 0);
    EXPECT_EQ(events.Seen(), 1);
    EXPECT_TRUE(disabled->pending);
    // The red stays at least five seconds, then back to yellow while the collapse lasts.
    Wait(4.0f);
    EXPECT_EQ(shield->state, TacticalWarning::Shown);
    Wait(1.5f);
    EXPECT_EQ(shield->state, TacticalWarning::Highlighted);

    // The shields come back: the icon fades out in two seconds and leaves the messages.
    own->EqualizeSystemLevels();
    own->energy.systems[2].stored = 1e6f;
    ASSERT_TRUE(game.RunUntil([&] { return own->alerts.level[6] == 0; }, 2.0f));
    game.Frame();
    EXPECT_EQ(shield->state, TacticalWarning::FadingOut);
    Wait(2.2f);
    EXPECT_FALSE(shield->IconShown());
    EXPECT_TRUE(std::find(own->activeIndicators.begin(), own->activeIndicators.end(), shield) ==
                own->activeIndicators.end());
}

TEST_F(TacticsPanels, AShipOutOfViewPutsItsWarningIconsAwayWhateverShowsThem)
{
    TacticalWarning* arrived = FindShipIndicator(own, "arrived");
    TacticalWarning* shield = FindShipIndicator(own, "shieldwarning");
    ASSERT_NE(arrived, nullptr);
    ASSERT_NE(shield, nullptr);
    ASSERT_NE(arrived->icon, nullptr);
    // The camera stays where it is and the ship goes far behind the far plane.
    scene->FocusCamera(nullptr, false, 0.0f);
    own->Place({0.0f, 0.0f, 2.0e6f}, {0.0f, 0.0f, 0.0f});
    game.Frame();
    game.Frame();
    ASSERT_FALSE(own->screenBoxValid[0]);
    auto anyShown = [&] {
        for (TShipIndicator* w : own->indicators)
            if (w->IconShown())
                return true;
        return false;
    };
    EXPECT_FALSE(anyShown());
    // A script brings an indicator up out of view: its icon goes at the next frame.
    arrived->Show();
    EXPECT_TRUE(arrived->IconShown());
    game.Frame();
    EXPECT_FALSE(arrived->IconShown());
    // The tactical screen shown anew shows every part of its window, the icons too.
    screen->Hide();
    screen->Show();
    EXPECT_TRUE(shield->IconShown());
    game.Frame();
    EXPECT_FALSE(anyShown());
}

TEST_F(TacticsPanels, TheFormationButtonFormsTheSelectionAndAManeuverWeaponHandsTheLeadToItsShip)
{
    ASSERT_GE(screen->ownCount, 2);
    TShip* second = screen->ownList[1];
    scene->DeselectAll();
    own->Select(true);
    second->Select(true);
    game.Frame();

    // The button on the first ship's row: both selected ships form up; the mission hears it
    // and the formation's leader stays selected alone.
    std::unique_ptr<MissionEvents> events = std::make_unique<MissionEvents>("Formation");
    ClickWindow(screen->shipPanels[0]->window, 158.0f, 30.0f);
    TFormation* formation = own->formation;
    ASSERT_NE(formation, nullptr);
    EXPECT_EQ(second->formation, formation);
    EXPECT_EQ(formation->memberCount, 2);
    EXPECT_EQ(events->Seen(), 1);
    ASSERT_NE(formation->leader, nullptr);
    EXPECT_EQ(scene->firstSelected, formation->leader);
    EXPECT_EQ(scene->selectedCount, 1);
    events.reset();

    // A weapon whose type flies maneuver 1: a click on its switch makes its ship the leader.
    TShip* follower = formation->leader == own ? second : own;
    ClickWindow(screen->shipPanels[follower == own ? 0 : 1]->window, 90.0f, 20.0f);
    ASSERT_TRUE(game.Run(1.0f));
    ASSERT_EQ(scene->firstSelected, follower);
    GITacticsWeaponLPanel* panel = Panels<GITacticsWeaponLPanel>()[0];
    ASSERT_NE(panel->device, nullptr);
    ASSERT_EQ(panel->device->ship, follower);
    auto* type = const_cast<UDeviceType*>(panel->device->Type());
    const int32_t maneuver = type->Maneuver;
    type->Maneuver = 1;
    ClickWindow(panel->window, 80.0f, 12.0f);
    EXPECT_EQ(formation->maneuverDevice, panel->device);
    EXPECT_EQ(formation->leader, follower);
    ASSERT_NE(formation->currentManeuver, nullptr);
    EXPECT_EQ(formation->currentManeuver, TFormation::ManeuverRecord(1));
    type->Maneuver = maneuver;

    // A selected ship of one formation that forms a new one leaves the old one first; the
    // old one, left with a single ship, ends.
    if (screen->ownCount >= 3) {
        TShip* third = screen->ownList[2];
        scene->DeselectAll();
        second->Select(true);
        third->Select(true);
        ClickWindow(screen->shipPanels[2]->window, 158.0f, 30.0f);
        ASSERT_NE(third->formation, nullptr);
        EXPECT_EQ(second->formation, third->formation);
        EXPECT_EQ(third->formation->memberCount, 2);
        ASSERT_TRUE(game.Run(0.3f));
        EXPECT_EQ(own->formation, nullptr);
        EXPECT_EQ(scene->formationCount, 1);
    }

    // The button on any member's row dissolves the formation; the mission hears it again.
    events = std::make_unique<MissionEvents>("Formation");
    ClickWindow(screen->shipPanels[1]->window, 158.0f, 30.0f);
    EXPECT_EQ(own->formation, nullptr);
    EXPECT_EQ(second->formation, nullptr);
    EXPECT_EQ(scene->formationCount, 0);
    EXPECT_EQ(events->Seen(), 1);
    events.reset();

    // A scene holds four formations: a fifth is refused without a word. (Formations of
    // fewer than two ships end on their next update, so the button is pressed at once.)
    std::vector<TFormation*> others;
    for (int i = 0; i < TFormation::kMaxIndices; ++i) {
        others.push_back(new TFormation());
        ASSERT_TRUE(others.back()->Init(scene));
    }
    scene->DeselectAll();
    own->Select(true);
    second->Select(true);
    events = std::make_unique<MissionEvents>("Formation");
    EXPECT_TRUE(screen->shipPanels[0]->OnCommand(102, "Formation", 1000));
    EXPECT_EQ(own->formation, nullptr);
    EXPECT_EQ(scene->formationCount, TFormation::kMaxIndices);
    EXPECT_EQ(events->Seen(), 0);
    EXPECT_EQ(scene->selectedCount, 2);
    for (TFormation* f : others)
        delete f;
}

TEST_F(TacticsPanels, EachPlayerCommandBindsItsScriptWhichSteersThePilotAroundTheTarget)
{
    // What each command's script lays on the pilot: the unit state and the band around the
    // target it keeps to (inner edge, middle).
    struct Case {
        const char* command;
        int unitState;
        float inner, middle;
    };
    const Case cases[] = {
        {"Player_DrainShield", 2, 2000, 6000},  {"Player_AttackDevice", 2, 1000, 3500},
        {"Player_DestroyHull", 2, 0, 3000},     {"Player_Artillery", 2, 9000, 20000},
        {"Player_Bombers", 2, 9000, 18000},     {"Player_Recon", 1, 9000, 14000},
        {"Player_Close", 2, 0, 2500},           {"Player_Runaway", 1, 22000, 40000},
        {"Player_Stealth", 0, 15000, 30000},
    };
    ASSERT_NE(own->shipAI, nullptr);
    ShipPilot* pilot = ShipAI::Of(own->shipAI)->pilot.get();
    ASSERT_NE(pilot, nullptr);
    for (const Case& c : cases) {
        PlayerCommand* command = PlayerCommand::Find(c.command);
        ASSERT_NE(command, nullptr) << c.command;
        pilot->territory.centre = nullptr;
        pilot->unitState = -1;
        command->Issue(own, target);
        ASSERT_NE(own->command, nullptr) << c.command << " has a script";
        EXPECT_STREQ(own->command->GetName(), c.command);
        EXPECT_TRUE(own->playerCommand);
        float id = 0.0f;
        EXPECT_TRUE(own->GetVar(&id, "commandid"));
        EXPECT_EQ(id, 100.0f) << c.command;
        ASSERT_TRUE(game.Run(0.3f));
        EXPECT_EQ(CommandTarget(own), target) << c.command;
        EXPECT_EQ(pilot->unitState, c.unitState) << c.command;
        EXPECT_EQ(pilot->territory.centre, static_cast<ScriptObject*>(target)) << c.command;
        EXPECT_FLOAT_EQ(pilot->territory.inner, c.inner) << c.command;
        EXPECT_FLOAT_EQ(pilot->territory.middle, c.middle) << c.command;
        own->ClearCommand();
        EXPECT_EQ(own->command, nullptr) << c.command;
    }
    // Nothing without a ship or a target.
    PlayerCommand::Find("Player_Close")->Issue(own, nullptr);
    EXPECT_EQ(own->command, nullptr);
    PlayerCommand::Find("Player_Close")->Issue(nullptr, target);
}

TEST_F(TacticsPanels, SixGunsFillTheLeftColumnAndGoOnInTheRightOneBeforeTheBomberBayWhoseKeyAttacksAndRecalls)
{
    std::vector<TDevice*> weapons;
    ASSERT_NO_FATAL_FAILURE(AddGunsAndABomberBay(weapons));
    auto* launcher = static_cast<TWeapon*>(weapons[6]);

    SelectAndTarget();
    auto left = Panels<GITacticsWeaponLPanel>();
    auto right = Panels<GITacticsWeaponRPanel>();
    ASSERT_EQ(left.size(), 4u);
    ASSERT_EQ(right.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(left[i]->device, weapons[i]) << "left " << i;
    EXPECT_EQ(right[0]->device, weapons[4]);
    EXPECT_EQ(right[1]->device, weapons[5]);
    EXPECT_EQ(right[2]->device, launcher);
    EXPECT_EQ(right[3]->device, nullptr);
    EXPECT_FALSE(right[3]->usable);
    EXPECT_STREQ(right[3]->nameBox->Text(), "---");
    EXPECT_STRCASEEQ(right[2]->indexBox->Text(), "7");

    // Key 7 sends the bombers at the target; again on the same target it recalls them.
    ASSERT_EQ(launcher->mode, 0);
    game.Key('7');
    EXPECT_EQ(launcher->mode, 1);
    EXPECT_EQ(launcher->designatedTarget, target);
    game.Frame();
    EXPECT_TRUE(right[2]->targetBox->IsShown());
    game.Key('7');
    EXPECT_EQ(launcher->mode, 0);
    EXPECT_EQ(launcher->designatedTarget, nullptr);
    // Under the mouse the bay's row trades its name for the three launch labels; the
    // patrol button sends the bombers out on patrol, the back button calls them home.
    game.Move(int(right[2]->window->def.x + 160), int(right[2]->window->def.y + right[2]->window->yOffset + 12));
    game.Frame();
    EXPECT_TRUE(right[2]->labelsShown);
    EXPECT_FALSE(right[2]->nameBox->IsShown());
    EXPECT_TRUE(right[2]->patrolLabel->IsShown());
    ClickWindow(right[2]->window, 96.0f, 12.0f);
    EXPECT_EQ(launcher->mode, 2);
    EXPECT_EQ(launcher->designatedTarget, target);
    ClickWindow(right[2]->window, 136.0f, 12.0f);
    EXPECT_EQ(launcher->mode, 0);
    game.Move(500, 300);
    game.Frame();
    EXPECT_FALSE(right[2]->labelsShown);
    EXPECT_TRUE(right[2]->nameBox->IsShown());

    // In attack mode against another target the key turns them onto the new one.
    game.Key('7');
    ASSERT_GE(screen->targetCount, 2);
    TShip* other = screen->targetList[1];
    scene->playerTarget = other;
    game.Key('7');
    EXPECT_EQ(launcher->mode, 1);
    EXPECT_EQ(launcher->designatedTarget, other);
}

// The bay's row shows its name alone, also once the weapon page comes back from another page
// (a panel shown again shows every control it has): the three launch labels, which lie over
// the name, come up only under the mouse.
TEST_F(TacticsPanels, TheBomberBaysLaunchLabelsStayAwayFromItsNameOnceTheWeaponPageComesBack)
{
    std::vector<TDevice*> weapons;
    ASSERT_NO_FATAL_FAILURE(AddGunsAndABomberBay(weapons));
    SelectAndTarget();
    GITacticsWeaponRPanel* bay = Panels<GITacticsWeaponRPanel>()[2];
    ASSERT_EQ(bay->device, weapons[6]);
    GITacticsSwitchPanel* weaponPage = PageButton(0);
    GITacticsSwitchPanel* commandPage = PageButton(2);
    ASSERT_NE(weaponPage, nullptr);
    ASSERT_NE(commandPage, nullptr);
    // Twice: the second time the labels have been up under the mouse before.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ClickWindow(commandPage->window, 20.0f, 16.0f);
        ASSERT_TRUE(game.Run(1.0f));
        ASSERT_EQ(own->statusPage, 2);
        ASSERT_FALSE(bay->visible);
        ClickWindow(weaponPage->window, 20.0f, 16.0f);
        ASSERT_TRUE(game.Run(1.0f));
        ASSERT_EQ(own->statusPage, 0);
        ASSERT_TRUE(bay->visible);
        EXPECT_FALSE(bay->labelsShown);
        EXPECT_TRUE(bay->nameBox->IsShown());
        for (DGuiIcon* label : {bay->attackLabel, bay->patrolLabel, bay->backLabel})
            EXPECT_FALSE(label->IsShown()) << "a launch label lies over the bay's name";
        // Under the mouse the row trades its name for the labels, as always.
        game.Move(int(bay->window->def.x + 160), int(bay->window->def.y + bay->window->yOffset + 12));
        game.Frame();
        EXPECT_TRUE(bay->labelsShown);
        EXPECT_FALSE(bay->nameBox->IsShown());
        EXPECT_TRUE(bay->patrolLabel->IsShown());
        game.Move(500, 300);
        game.Frame();
    }
}

// The environment gauges at the bottom right: hidden in clear space; with a hazard area round
// the selected ship both gauges and their frames come up, the second filled to half the
// hazard's level; with nothing selected they are empty and gone again.
TEST_F(TacticsPanels, TheEnvironmentGaugesShowTheHazardRoundTheSelectedShip)
{
    SelectAndTarget();
    auto envs = Panels<GITacticsEnvPanel>();
    ASSERT_EQ(envs.size(), 1u);
    GITacticsEnvPanel* env = envs[0];
    DGuiComponent* controls[] = {screen->window->FindComponent("Env_Effect1"), screen->window->FindComponent("Env_frame1"),
                                 screen->window->FindComponent("Env_Effect2"), screen->window->FindComponent("Env_frame2")};
    for (DGuiComponent* c : controls)
        ASSERT_NE(c, nullptr);
    ASSERT_EQ(scene->EnvironmentLevel(own->Centre(), 2), 0.0f) << "the battle starts in clear space";
    game.Run(0.2f);
    EXPECT_FALSE(env->visible);
    for (DGuiComponent* c : controls)
        EXPECT_FALSE(c->IsShown()) << c->name;

    // A hazard area round the ship: full strength within 5000, none beyond 10000.
    struct Hazard {
        TScene* scene;
        UEffect* effect = new UEffect();
        ~Hazard()
        {
            scene->RemoveAreaEffect(effect);
            delete effect;
        }
    } hazard{scene};
    ASSERT_TRUE(hazard.effect->Init());
    hazard.effect->Category = 2;
    const PVector3 c = own->Centre();
    hazard.effect->Center[0] = c.x;
    hazard.effect->Center[1] = c.y;
    hazard.effect->Center[2] = c.z;
    hazard.effect->Radius = 5000.0f;
    hazard.effect->DecayType = 1;
    hazard.effect->DecayRad = 10000.0f;
    hazard.effect->Strength = 0.6f;
    scene->AddAreaEffect(hazard.effect);
    game.Run(0.2f);
    EXPECT_TRUE(env->visible);
    for (DGuiComponent* comp : controls)
        EXPECT_TRUE(comp->IsShown()) << comp->name;
    float value = -1.0f;
    env->effectBar2->GetValue(&value);
    EXPECT_NEAR(value, 0.5f * scene->EnvironmentLevel(own->Centre(), 2), 1e-4f);
    EXPECT_NEAR(value, 0.3f, 0.05f);
    env->effectBar1->GetValue(&value);
    EXPECT_NEAR(value, 0.5f * scene->EnvironmentLevel(own->Centre(), 1), 1e-4f);
    // On screen the second gauge is filled over its first third or so, and dark beyond.
    const DFrameImage shot = game.Shot();
    const DGuiComponent* bar = controls[2];
    const int x0 = int(bar->def.x), y0 = int(bar->def.y), w = bar->def.w, h = bar->def.h;
    const int filled = MaxBrightness(shot, x0 + 2, y0 + 2, x0 + w / 5, y0 + h - 2);
    const int empty = MaxBrightness(shot, x0 + w / 2, y0 + 2, x0 + w - 4, y0 + h - 2);
    EXPECT_GT(filled, 200);
    EXPECT_GT(filled, empty + 100);

    // Nothing selected: the gauges empty and go.
    scene->DeselectAll();
    game.Run(0.2f);
    EXPECT_FALSE(env->visible);
    for (DGuiComponent* comp : controls)
        EXPECT_FALSE(comp->IsShown()) << comp->name;
    env->effectBar2->GetValue(&value);
    EXPECT_EQ(value, 0.0f);
}

// The caption beside the target: a click on the target in space brings it up at the right edge
// of the target's screen box, typing out its name, race, class and distance; an unidentified
// target keeps its race and class to itself, and a caption without a selected ship has no
// distance. When the target leaves the screen the caption goes, and it stays away when the
// target is back (until the next click asks for it).
TEST_F(TacticsPanels, TheTargetCaptionFollowsTheTargetAndSaysWhatThePlayerKnows)
{
    SelectAndTarget();
    auto captions = Panels<GITacticsTargetInfoPanel>();
    ASSERT_EQ(captions.size(), 1u);
    GITacticsTargetInfoPanel* caption = captions[0];
    DGuiListBox* list = caption->infoList;
    ASSERT_NE(list, nullptr);
    auto Upper = [](std::string text) {
        for (char& ch : text)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return text;
    };
    auto cell = [&](int row) {
        char text[256] = {};
        if (auto* box = dynamic_cast<DGuiEditBox*>(list->GetCell(0, row)))
            box->GetText(text, sizeof text);
        return std::string(text);
    };
    // The target in plain view, clear of the panels at the screen's edges, with room for the
    // caption on its right: on the way from the camera to what it looks at, to one side of the
    // own ship there and below it.
    auto placeInView = [&] {
        ASSERT_TRUE(game.RunUntil([&] { return !scene->camera.orbit.running && !scene->camera.target.running; }, 5.0f));
        for (float sideways : {-0.15f, 0.15f}) {
            const PVector3 eye = scene->camera.Eye();
            const PVector3 ahead = VecSub(scene->camera.Target(), eye);
            const float d = VecLength(ahead);
            const PVector3 side = VecScale(VecUnit(VecCross(PVector3{0.0f, 1.0f, 0.0f}, ahead)), d * sideways);
            const PVector3 down = {0.0f, -d * 0.08f, 0.0f};
            target->Place(VecAdd(VecAdd(eye, VecScale(ahead, 0.4f)), VecAdd(side, down)),
                          target->orientationMover.position);
            game.Frame();
            game.Frame();
            const float* box = target->screenBox[0];
            const float x = (box[0] + box[2]) / 2.0f, y = (box[1] + box[3]) / 2.0f;
            if (target->screenBoxValid[0] && x > 150.0f && x < 600.0f && y > 200.0f && y < 560.0f)
                return;
        }
        FAIL() << "the target does not come into plain view";
    };
    auto clickTarget = [&] {
        placeInView();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(target->screenBoxValid[0]);
        const int x = int((target->screenBox[0][0] + target->screenBox[0][2]) / 2.0f);
        const int y = int((target->screenBox[0][1] + target->screenBox[0][3]) / 2.0f);
        // From elsewhere, as a hand would come.
        game.Move(x + 150, y + 150);
        game.Frame();
        game.Move(x, y);
        game.Frame();
        ASSERT_EQ(scene->hoverShip, target) << x << "," << y;
        game.Click(x, y);
        ASSERT_TRUE(game.Run(1.0f)); // the lines type out
    };

    struct Case {
        bool identified;
        bool selected;
    };
    const Case cases[] = {{true, true}, {false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.identified ? "identified, own ship selected" : "unidentified, nothing selected");
        // The target is clicked while the player knows it (an unknown ship takes no clicks);
        // then, held still so that no sensor tick identifies it again, it is forgotten and
        // the caption asked to write itself anew, as a click asks.
        clickTarget();
        if (!k.identified) {
            scene->paused = true;
            target->identifiedBy[player] = 0;
        }
        if (!k.selected)
            scene->DeselectAll();
        if (!k.identified || !k.selected) {
            caption->refresh = true;
            ASSERT_TRUE(game.Run(1.0f));
        }
        ASSERT_EQ(scene->playerTarget, target);
        EXPECT_TRUE(list->IsShown());
        // (The list shows its texts in capitals.)
        EXPECT_EQ(cell(0), Upper(std::string("Name: ") + target->DisplayNameFor(player) + ":"));
        EXPECT_EQ(cell(1), Upper(std::string("Race: ") + (k.identified ? target->RaceNameFor(player) : "")));
        EXPECT_EQ(cell(2), Upper(std::string("Class: ") + (k.identified ? ShipClassText(target) : "")));
        if (k.selected)
            EXPECT_EQ(cell(3), Upper("Distance: " + std::to_string(ShipDistanceK(own, target))));
        else
            EXPECT_EQ(cell(3), "");
        // The caption stands at the box's right edge, level with its top, and is drawn there.
        EXPECT_NEAR(list->def.x, target->screenBox[0][2], 10.0f);
        EXPECT_NEAR(list->def.y, target->screenBox[0][1], 10.0f);
        const DFrameImage shot = game.Shot();
        const int lx = int(screen->window->def.x + list->def.x);
        const int ly = int(screen->window->def.y + screen->window->yOffset + list->def.y);
        EXPECT_GT(MaxBrightness(shot, lx, ly, lx + 160, ly + 60), 300);
        if (!k.selected)
            own->Select(true);
        scene->paused = false;
        target->identifiedBy[player] = 1;
    }

    // Off the screen: the caption goes; back on it, it stays away.
    const PVector3 home = target->Centre();
    const PVector3 eye = scene->camera.Eye();
    // (Just behind the camera: near enough for the player's ships to keep it detected.)
    const PVector3 behind = VecAdd(eye, VecScale(VecSub(eye, home), 0.3f));
    target->Place(behind, target->orientationMover.position);
    ASSERT_TRUE(game.Run(0.3f));
    EXPECT_FALSE(target->screenBoxValid[0]);
    EXPECT_FALSE(list->IsShown());
    target->Place(home, target->orientationMover.position);
    ASSERT_TRUE(game.Run(0.3f));
    ASSERT_TRUE(target->screenBoxValid[0]);
    EXPECT_FALSE(list->IsShown());
    EXPECT_EQ(scene->playerTarget, target);
}
