#pragma once
// The shield, engine and support columns of the tactical interface's bottom group: four
// panels each on the weapon page of the first selected ship. Every panel takes the next
// device of its kind, shows its name, condition and switched-on glow, and switches it on or
// off on a click or on the device type's own hotkey.

#include "screens/GITacticsPanel.h"

// The shared mechanism of the three columns.
class GITacticsDevicePanel : public GITacticsIconPanel {
public:
    // The icon panel's Init, the Connect icon, the column's slide.
    bool Init(GITactics* owner, float x, float y) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void Update(float dt) override;
    // Switches the device on or off.
    void Activate() override;
    const char* GetTutorialName() override;

protected:
    // The device kind of the column, and its cursor among the owner's pass cursors.
    virtual int Kind() const = 0;
    virtual TDevice*& Cursor() = 0;
    // The button shows the pressed state for a switched-on device (support only).
    virtual bool ButtonFollowsActive() const { return false; }
};

class GITacticsShieldPanel : public GITacticsDevicePanel {
public:
    ~GITacticsShieldPanel() override;
    const char* GetName() override { return "Tactics_Shield"; }
    bool Init(GITactics* owner, float x, float y) override;
    // Clicks come through the listener.
    bool OnCommand(int code, const char* name, uint32_t event) override;

    std::unique_ptr<GITacticsItem> listener;

protected:
    int Kind() const override { return DeviceKindShield; }
    TDevice*& Cursor() override;

private:
    static constexpr int DeviceKindShield = 2;
};

class GITacticsEnginePanel : public GITacticsDevicePanel {
public:
    const char* GetName() override { return "Tactics_Engine"; }
    using GITacticsDevicePanel::Init;
    bool Init(GITactics* owner, float x, float y, int index);
    int32_t index = 0;

protected:
    int Kind() const override { return 3; }
    TDevice*& Cursor() override;
};

class GITacticsSuppRPanel : public GITacticsDevicePanel {
public:
    const char* GetName() override { return "Tactics_Supp_R"; }
    using GITacticsDevicePanel::Init;
    bool Init(GITactics* owner, float x, float y, int index);
    int32_t index = 0;

protected:
    int Kind() const override { return 4; }
    TDevice*& Cursor() override;
    bool ButtonFollowsActive() const override { return true; }
};
