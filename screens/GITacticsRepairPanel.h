#pragma once
// Two small families of bottom-group panels. The close-range buttons (range classes 2, 3
// and 4, on the weapon page) order every selected ship to close on the scene's target at
// that range, or cancel the order when it already runs against that target. The repair
// panels (four columns of four, on the repair page) each list one damaged device of the
// first selected ship with its damage bar; a click marks or unmarks it for repair.

#include "screens/GITacticsPanel.h"

struct TOrder;

class GITacticsClosrngPanel : public GITacticsPanel {
public:
    const char* GetName() override { return "Tactics_Closrng"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    using GITacticsPanel::Init;
    // Note the order: the range class comes before the position.
    bool Init(GITactics* owner, int rangeClass, float x, float y);
    void Update(float dt) override;
    // Close on the target at this range, or cancel the running close-on order.
    void Activate() override;

    int32_t rangeClass = 0;
    DGuiIcon* arrow = nullptr;
};

class GITacticsRepairPanel : public GITacticsIconPanel {
public:
    ~GITacticsRepairPanel() override;
    const char* GetName() override { return "Tactics_Repair"; }
    using GITacticsIconPanel::Init;
    bool Init(GITactics* owner, float x, float y, int index);
    void Update(float dt) override;
    // Marks or unmarks the shown device for repair.
    void ToggleMark();

    DGuiIcon* background = nullptr;
    int32_t index = 0;
    std::unique_ptr<GITacticsItem> listener;

private:
    void InactiveLook();
};

// The ship's current order (the first of its order list), or null.
const TOrder* CurrentOrder(const TShip* ship);
