// The equipment screen on the real game, headless: the system screen's equip button takes the
// view into the courier Tallow's location in mode 13; devices are dragged with posted mouse
// input between the rows Equip.gui defines, and the slot rows are read back as pixels. A
// device dragged onto a free slot is mounted in the universe and on the ship of the scene,
// one dragged out goes into the cargo, a slot that does not take a device refuses it.

#include "SystemScreenFixture.h"

#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "screens/GIDate.h"
#include "screens/GIDragDrop.h"
#include "screens/GIEquip.h"
#include "screens/GISystemPanels.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <functional>
#include <string>

using namespace gamerun;

namespace {

// Text light of a list row: how many pixels of GUI text colour 7 lie in a band of the row
// from x0 to x1 (window pixels).
int TextPixels(const DFrameImage& image, int x0, int x1, int y0, int y1, int minBlue = 200)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = PixelAt(image, x, y);
            if (Blue(p) >= minBlue && Green(p) >= minBlue - 20)
                ++n;
        }
    return n;
}

class EquipScreen : public SystemScreenFixture {
protected:
    void SetUp() override
    {
        SystemScreenFixture::SetUp();
        if (HasFatalFailure())
            return;
        tallow = dynamic_cast<UShip*>(g_universe->FindByName("Tallow"));
        ASSERT_NE(tallow, nullptr);
        // The courier: slot 1 takes engines and holds its ion thruster, slot 2 takes shields.
        ASSERT_NE(tallow->slots[1], nullptr);
        ASSERT_EQ(tallow->slots[2], nullptr);

        // The ship panel shows the courier; its equip button takes the view into the location.
        screen->shipPanel->SetEntity(tallow);
        game.Run(0.1f);
        DGuiButton* button = screen->shipPanel->eqButt;
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShown());
        int x = 0, y = 0;
        Centre(button, x, y);
        game.Move(x + 200, y);
        game.Frame();
        game.Click(x, y);
        EXPECT_TRUE(g_mainView->equipOnEntry);
        ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateLocation && g_mainView->mode == GVSpace::ModeEquip; }, 20.0f));
        // The request is used up by this entry.
        EXPECT_FALSE(g_mainView->equipOnEntry);
        equip = static_cast<GIEquip*>(g_mainView->equipScreen);
        ASSERT_NE(equip, nullptr);
        ASSERT_TRUE(equip->visible);
        ASSERT_NE(equip->slotList, nullptr);
        game.Run(0.5f);
    }

    // Window pixels of row n of a list inside a frame of style 2 (content 10 right of and 15
    // below the frame's corner).
    void RowPoint(const DGuiListBox* list, int row, int& x, int& y)
    {
        const DGuiComponent* frame = FrameOf(list);
        x = int(frame->def.x + 10.0f + list->def.x + float(list->def.w) / 2.0f);
        y = int(frame->def.y + 15.0f + list->def.y + float(row * (list->list.cellHeight + list->list.cellDy)) +
                float(list->list.cellHeight) / 2.0f);
    }
    int RowLeft(const DGuiListBox* list) { return int(FrameOf(list)->def.x + 10.0f + list->def.x); }
    // The frame (top-level BOUNDER of the window) that holds a list.
    const DGuiComponent* FrameOf(const DGuiListBox* list)
    {
        for (DGuiComponent* c = equip->window->first; c; c = c->next)
            if (auto* frame = dynamic_cast<DGuiBounder*>(c); frame && frame->FindChild(list->name) == list)
                return frame;
        ADD_FAILURE() << "no frame holds " << list->name;
        return list;
    }

    // Presses on a row, carries it across in a few moves and lets go at (tx, ty).
    void Drag(const DGuiListBox* from, int row, int tx, int ty, const std::function<void()>& whileHeld = {})
    {
        int x = 0, y = 0;
        RowPoint(from, row, x, y);
        game.Move(x, y);
        game.Frame();
        game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        game.Frame();
        for (int i = 1; i <= 5; ++i) {
            game.Post(WM_MOUSEMOVE, 1, GameRun::Point(x + (tx - x) * i / 5, y + (ty - y) * i / 5));
            game.Frame();
        }
        if (whileHeld)
            whileHeld();
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(tx, ty));
        game.Frame();
        game.Run(0.1f);
    }
    void DragToSlotRow(const DGuiListBox* from, int row, int slotRow, const std::function<void()>& whileHeld = {})
    {
        int tx = 0, ty = 0;
        RowPoint(equip->slotList->list, slotRow, tx, ty);
        Drag(from, row, tx, ty, whileHeld);
    }
    // A cell's text as shown (the lists write in capitals).
    static std::string RowText(const DGuiListBox* list, int row, int column = 0)
    {
        auto* cell = dynamic_cast<DGuiEditBox*>(list->GetCell(column, row));
        return cell && cell->Text() ? cell->Text() : "";
    }
    TShip* SceneShip() { return g_mainView->tactical ? g_mainView->tactical->FindShip(tallow) : nullptr; }
    // The scene's ship carries a device of the type in that mount slot.
    bool SceneShipCarries(int slot, int type)
    {
        TShip* ship = SceneShip();
        if (!ship)
            return false;
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            if (d->mountSlot == slot && d->entity && d->entity->TypeIndex() == type)
                return true;
        return false;
    }
    int Cargo(int type) { return tallow->cargo ? tallow->cargo[200 + type] : 0; }
    // Text pixels in the name part of a slot row (right of "n. ").
    int SlotNameLight(int row)
    {
        game.Move(600, 300); // the mouse away from the lists
        game.Run(0.6f);
        const DFrameImage shot = game.Shot();
        int x = 0, y = 0;
        const DGuiListBox* list = equip->slotList->list;
        RowPoint(list, row, x, y);
        const int left = RowLeft(list);
        return TextPixels(shot, left + 70, left + 200, y - 8, y + 8);
    }

    UShip* tallow = nullptr;
    GIEquip* equip = nullptr;
};

TEST_F(EquipScreen, TheEquipButtonShowsTheShipInTheSlotViewWithWhatItMayCarry)
{
    EXPECT_EQ(equip->ship, tallow);
    EXPECT_TRUE(g_mainView->date->visible);
    EXPECT_FALSE(screen->visible);
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->slotViewRequested);
    ASSERT_NE(SceneShip(), nullptr);
    EXPECT_EQ(scene->firstSelected, SceneShip());
    EXPECT_EQ(scene->selectedCount, 1);
    // The date bar's list buttons make room.
    DGuiComponent* events = g_mainView->date->window->FindComponent("Events");
    ASSERT_NE(events, nullptr);
    EXPECT_FALSE(events->IsShown());

    // The ship's name and class, and where it is.
    EXPECT_EQ(RowText(equip->shipName, 0, 1), "TALLOW");
    EXPECT_FALSE(RowText(equip->position, 1, 1).empty());

    // The courier's slots: the engine slot 1 with its thruster, the free shield slot 2.
    const DGuiListBox* slots = equip->slotList->list;
    ASSERT_EQ(slots->RowCount(), 2);
    EXPECT_EQ(RowText(slots, 0), "1. ION THRUSTER");
    EXPECT_EQ(RowText(slots, 1), "2. EMPTY");
    EXPECT_EQ(equip->slotList->SlotOfRow(1), 2);
    EXPECT_EQ(equip->slotList->SlotOfRow(2), -1);
    // What it may carry: no weapon and no support device fits a courier, even researched.
    GIEquipSlotsPanel* panel = equip->devicePanel;
    EXPECT_TRUE(panel->types[0].empty());
    EXPECT_TRUE(panel->types[3].empty());
    ASSERT_FALSE(panel->types[1].empty());
    EXPECT_EQ(panel->types[1][0]->id, 3);
    ASSERT_FALSE(panel->types[2].empty());
    EXPECT_EQ(panel->types[2][0]->id, 4);
    EXPECT_EQ(RowText(panel->lists[1], 0), "DEFLECTOR SHIELD");
    for (const auto& list : panel->types)
        for (UDeviceType* type : list)
            EXPECT_FALSE(type->Alien) << type->Name;

    // The mouse over the shield slot's row turns the camera to that mount.
    int x = 0, y = 0;
    RowPoint(slots, 1, x, y);
    game.Move(x, y);
    game.Run(0.2f);
    // (A mount without a fire position in the mesh has nothing to look at.)
    const int expected = SceneShip()->mounts[2].frameCount > 0 ? 2 : 0;
    EXPECT_EQ(scene->slotViewSlot, expected);

    // The date bar's back button returns to the system view and ends the slot view.
    DGuiComponent* back = g_mainView->date->backButt;
    ASSERT_NE(back, nullptr);
    game.Move(int(back->def.x + back->def.w / 2 + 200), 712 + int(back->def.y + back->def.h / 2));
    game.Frame();
    game.Click(int(back->def.x + back->def.w / 2), 712 + int(back->def.y + back->def.h / 2));
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    EXPECT_FALSE(equip->visible);
    EXPECT_FALSE(scene->slotViewRequested);
    game.Run(0.1f);
    EXPECT_TRUE(events->IsShown());
}

TEST_F(EquipScreen, DevicesMoveBetweenTheListsTheSlotsAndTheCargo)
{
    const DGuiListBox* slots = equip->slotList->list;
    const DGuiListBox* shields = equip->devicePanel->lists[1];
    const DGuiListBox* gear = equip->devicePanel->lists[2];
    ASSERT_TRUE(SceneShipCarries(1, 4));
    game.Run(1.0f);
    const int emptyLight = SlotNameLight(1);

    // 1. The thruster dragged out of slot 1 and let go over the scene: it leaves the ship
    //    (also the one in the scene) at once and lies in the cargo.
    Drag(slots, 0, 560, 380);
    EXPECT_EQ(tallow->slots[1], nullptr);
    EXPECT_EQ(Cargo(4), 1);
    EXPECT_FALSE(SceneShipCarries(1, 4));
    EXPECT_EQ(RowText(slots, 0), "1. EMPTY");
    EXPECT_EQ(equip->draggedType, nullptr);
    EXPECT_FALSE(g_mainView->dragScreen->visible);
    EXPECT_EQ(g_mainView->tactical->firstSelected, SceneShip());

    // 2. A shield carried over the slots: only the shield slot's row stays lit; let go on
    //    the engine slot, it is refused.
    int lightEngineRow = -1, lightShieldRow = -1;
    DragToSlotRow(shields, 0, 0, [&] {
        EXPECT_TRUE(g_mainView->dragScreen->visible);
        ASSERT_NE(equip->draggedType, nullptr);
        EXPECT_EQ(equip->draggedType->id, 3);
        EXPECT_FALSE(slots->IsRowEnabled(0));
        EXPECT_TRUE(slots->IsRowEnabled(1));
        game.Frame();
        const DFrameImage shot = game.Shot();
        const int left = RowLeft(slots);
        int x = 0, y0 = 0, y1 = 0;
        RowPoint(slots, 0, x, y0);
        RowPoint(slots, 1, x, y1);
        lightEngineRow = MaxBrightness(shot, left, y0 - 8, left + 60, y0 + 8);
        lightShieldRow = MaxBrightness(shot, left, y1 - 8, left + 60, y1 + 8);
    });
    EXPECT_LT(lightEngineRow + 100, lightShieldRow);
    EXPECT_EQ(tallow->slots[1], nullptr);
    EXPECT_EQ(tallow->slots[2], nullptr);
    EXPECT_EQ(RowText(slots, 0), "1. EMPTY");
    EXPECT_TRUE(slots->IsRowEnabled(0)); // the highlight is gone with the drag

    // 3. Let go on the free shield slot: mounted in the universe and on the scene's ship.
    DragToSlotRow(shields, 0, 1);
    ASSERT_NE(tallow->slots[2], nullptr);
    EXPECT_EQ(tallow->slots[2]->TypeIndex(), 3);
    EXPECT_TRUE(SceneShipCarries(2, 3));
    EXPECT_EQ(RowText(slots, 1), "2. DEFLECTOR SHIELD");
    EXPECT_GT(SlotNameLight(1), emptyLight + 20);

    // 4. The thruster goes back into slot 1, out of the cargo.
    DragToSlotRow(gear, 0, 0);
    ASSERT_NE(tallow->slots[1], nullptr);
    EXPECT_EQ(tallow->slots[1]->TypeIndex(), 4);
    EXPECT_EQ(Cargo(4), 0);
    EXPECT_TRUE(SceneShipCarries(1, 4));

    // 5. A double click on the shield's slot takes it off; one on the shield type lets the
    //    ship choose the slot that takes it.
    int x = 0, y = 0;
    RowPoint(slots, 1, x, y);
    game.DoubleClick(x, y);
    game.Run(0.1f);
    EXPECT_EQ(tallow->slots[2], nullptr);
    EXPECT_EQ(Cargo(3), 1);
    EXPECT_FALSE(SceneShipCarries(2, 3));
    RowPoint(shields, 0, x, y);
    game.DoubleClick(x, y);
    game.Run(0.1f);
    ASSERT_NE(tallow->slots[2], nullptr);
    EXPECT_EQ(tallow->slots[2]->TypeIndex(), 3);
    EXPECT_EQ(Cargo(3), 0);
    EXPECT_TRUE(SceneShipCarries(2, 3));
    EXPECT_EQ(tallow->slots[1]->TypeIndex(), 4);
    // A second shield finds no slot: nothing changes.
    game.DoubleClick(x, y);
    game.Run(0.1f);
    int devices = 0;
    for (UDevice* d : tallow->slots)
        devices += d ? 1 : 0;
    EXPECT_EQ(devices, 2);
    EXPECT_FALSE(g_mainView->dragScreen->visible);

    // The ship going away while the screen shows it: the screen lets go of it, and a double
    // click on a type afterwards changes nothing.
    g_mainView->ForgetObject(tallow);
    EXPECT_EQ(equip->ship, nullptr);
    EXPECT_EQ(slots->RowCount(), 0);
    EXPECT_FALSE(equip->devicePanel->visible);
    EXPECT_FALSE(equip->Mount(g_universe->GetDeviceType(3), 0));
    game.Run(0.1f);
}

} // namespace
