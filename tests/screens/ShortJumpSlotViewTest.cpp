// The demo battle's fold drive and the equipment screen's mount-slot view on the real game,
// headless: switching the drive on in the engine column throws the moving cruiser ahead
// through two small gates; the equipment screen shows the selected ship in the slot view's
// plain colours under its own lights, and a slot's devices blink when the slot is chosen.

#include "TacticsBattle.h"

#include "engine/DLight.h"
#include "engine/DMath.h"
#include "gui/DGuiWindow.h"
#include "screens/GITacticsDevicePanel.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "tactics/TShip.h"

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

using namespace gamerun;

namespace {

class ShortJumpSlotView : public TacticsBattle {
protected:
    void SetUp() override
    {
        TacticsBattle::SetUp();
        if (HasFatalFailure())
            return;
        // The battle AI stays out of the way: the ships do only what the test tells them.
        g_universe->aiSystem.Inactive = 1;
    }
    TShip* Own(const char* name)
    {
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->entity && s->entity->Name() && std::string(s->entity->Name()) == name)
                return s;
        return nullptr;
    }
    void SelectOnly(TShip* ship)
    {
        scene->DeselectAll();
        ship->Select(true);
        ASSERT_TRUE(game.Run(1.0f)); // the bottom group slides in for it
    }
    template <class T> std::vector<T*> Panels()
    {
        std::vector<T*> out;
        for (GITacticsPanel* p = screen->firstPanel; p; p = p->next)
            if (typeid(*p) == typeid(T))
                out.push_back(static_cast<T*>(p));
        return out;
    }
    void ClickWindow(DGuiWindow* w, float x, float y)
    {
        game.Click(int(w->def.x + x), int(w->def.y + w->yOffset + y));
    }
    int SmallGates()
    {
        int n = 0;
        for (DNode* node = scene->nodes.first; node; node = node->next)
            if (auto* gate = dynamic_cast<SceneGate*>(node))
                n += gate->kind == SceneGate::kSmallGate;
        return n;
    }
};

TEST_F(ShortJumpSlotView, TheFoldDriveThrowsTheMovingCruiserAheadThroughTwoSmallGates)
{
    TShip* cruiser = Own("Stillwater");
    ASSERT_NE(cruiser, nullptr);
    SelectOnly(cruiser);
    // The fold drive is the cruiser's second engine, in the engine column.
    GITacticsDevicePanel* drivePanel = nullptr;
    for (GITacticsEnginePanel* p : Panels<GITacticsEnginePanel>())
        if (p->device && p->device->Type() && p->device->Type()->Jump)
            drivePanel = p;
    ASSERT_NE(drivePanel, nullptr);
    ASSERT_TRUE(drivePanel->usable);

    // Standing still it cannot jump.
    ClickWindow(drivePanel->window, 60.0f, 12.0f);
    EXPECT_EQ(SmallGates(), 0);

    // Under way toward a point far ahead, it jumps there at once.
    const PVector3 start = cruiser->positionMover.position;
    const PVector3 goal = VecAdd(start, PVector3{12000.0f, 0.0f, 9000.0f});
    cruiser->MoveTo(goal);
    ASSERT_TRUE(Wait(3.0f));
    ASSERT_GT(VecLength(cruiser->positionMover.GetVelocity()), 0.0f);
    const PVector3 before = cruiser->positionMover.position;
    const float stored = cruiser->energy.systems[3].stored;
    ClickWindow(drivePanel->window, 60.0f, 12.0f);
    const PVector3 after = cruiser->positionMover.position;
    EXPECT_GT(VecLength(VecSub(after, before)), 8000.0f);
    EXPECT_LT(VecLength(VecSub(after, goal)), 2.0f * cruiser->Radius() + 500.0f);
    EXPECT_LT(cruiser->energy.systems[3].stored, stored + 1e-3f);
    // One gate at the edge of its shield where it was, one ahead where it came out, facing
    // each other's way; both close half a second later and go.
    std::vector<SceneGate*> gates;
    for (DNode* node = scene->nodes.first; node; node = node->next)
        if (auto* gate = dynamic_cast<SceneGate*>(node))
            if (gate->kind == SceneGate::kSmallGate)
                gates.push_back(gate);
    ASSERT_EQ(gates.size(), 2u);
    const float nearBefore = VecLength(VecSub(gates[0]->position, before));
    EXPECT_GT(nearBefore, 0.5f * cruiser->Radius());
    EXPECT_LT(nearBefore, 3.0f * cruiser->Radius());
    EXPECT_LT(VecLength(VecSub(gates[1]->position, after)), 3.0f * cruiser->Radius());
    EXPECT_LT(VecDot(gates[0]->direction, gates[1]->direction), -0.99f);
    EXPECT_TRUE(gates[0]->IsOpen() == false && gates[0]->closePending);
    ASSERT_TRUE(Wait(3.0f));
    EXPECT_EQ(SmallGates(), 0);
}

TEST_F(ShortJumpSlotView, TheEquipmentScreenShowsTheShipInTheSlotViewAndItsSlotBlinks)
{
    TShip* cruiser = Own("Stillwater");
    ASSERT_NE(cruiser, nullptr);
    SelectOnly(cruiser);
    // The camera turned to the cruiser's flank, a little above it: the slot view keeps the
    // camera's direction, and its two lights stand beside the hull, so the flank the camera
    // sees is the one a light shines on.
    const PMatrix& frame = cruiser->GetBoxWorld();
    const PVector3 side = VecUnit({frame._11, frame._12, frame._13}), up = VecUnit({frame._21, frame._22, frame._23});
    const PVector3 c = cruiser->Centre();
    scene->camera.SetFromPositions(VecAdd(c, VecScale(VecAdd(side, VecScale(up, 0.3f)), 3.0f * cruiser->Radius())), c, 0.0f);
    // The equipment screen (the system screen's equip button switches to its mode).
    g_mainView->SetMode(GVSpace::ModeEquip);
    ASSERT_TRUE(game.RunUntil([&] { return scene->slotViewActive; }, 3.0f));
    EXPECT_EQ(scene->focusShip, cruiser);
    ASSERT_TRUE(game.Run(1.0f)); // the camera settles on it
    const DFrameImage plain = game.Shot();
    ASSERT_TRUE(cruiser->screenBoxValid[0]);
    const float* box = cruiser->screenBox[0];
    const int cx = int((box[0] + box[2]) * 0.5f), cy = int((box[1] + box[3]) * 0.5f);
    // The hull in the slot view's orange: in the middle of the ship red above green above
    // blue.
    int orange = 0, samples = 0;
    for (int dy = -30; dy <= 30; dy += 6)
        for (int dx = -60; dx <= 60; dx += 6) {
            const uint32_t p = PixelAt(plain, cx + dx, cy + dy);
            ++samples;
            if (Red(p) > 90 && Red(p) > Green(p) + 25 && Green(p) > Blue(p) + 10)
                ++orange;
        }
    EXPECT_GT(orange, samples / 4) << orange << " of " << samples;
    // Its two lights were on while it was drawn, and are off again outside.
    ASSERT_NE(scene->slotLights[0], nullptr);
    ASSERT_NE(scene->slotLights[1], nullptr);
    EXPECT_FALSE(scene->slotLights[0]->enabled);

    // A slot with a weapon chosen: the camera turns to it and its devices blink bright.
    int slot = 0;
    for (TDevice* d = cruiser->devices.first; d && !slot; d = d->nextDevice)
        if (d->GetWeapon() && cruiser->mounts[d->mountSlot].frameCount > 0)
            slot = d->mountSlot;
    ASSERT_GT(slot, 0);
    scene->FocusMountSlot(slot);
    EXPECT_EQ(scene->slotViewSlot, slot);
    EXPECT_FALSE(scene->slotViewBlinking);
    ASSERT_TRUE(game.RunUntil([&] { return scene->slotViewBlinking; }, 2.0f));
    EXPECT_GT(scene->slotViewBlinkTime, 0.0f);

    // Leaving the screen ends the view; the picture of the battle comes back.
    g_mainView->SetMode(GVSpace::ModeTactics);
    game.Frame();
    EXPECT_FALSE(scene->slotViewActive);
    EXPECT_FALSE(scene->slotViewRequested);
}

} // namespace
