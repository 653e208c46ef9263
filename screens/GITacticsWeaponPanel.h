#pragma once
// The weapon panels of the tactical interface's bottom group: two columns of four, on the
// weapon page of the first selected ship. The left column (keys 1 to 4) takes the ship's
// weapons in device-list order up to the first launcher; the right column (keys 5 to 8)
// goes on from there, launchers included, and gives bomber and boarding-craft launchers
// their attack, patrol and return controls. Each panel shows the weapon's name (with its
// ammunition), its charge, its condition, the switched-on glow and its target's letter.

#include "screens/GITacticsPanel.h"

class TWeapon;

class GITacticsWeaponLPanel : public GITacticsIconPanel {
public:
    const char* GetName() override { return "Tactics_Weapon_L"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    using GITacticsIconPanel::Init;
    // The icon panel's Init, the weapon controls, the charge bar's clip, the hotkey.
    bool Init(GITactics* owner, float x, float y, int key);
    void Update(float dt) override;
    void UpdateBars() override;
    // Switches the weapon on (onto the scene's target) or off.
    void Activate() override;
    // The manual fire-at toggle: the next pick in the 3D view aims this weapon.
    void ActivateAlt() override;
    const char* GetTutorialName() override;

    DGuiIcon* targetBorder = nullptr;

protected:
    TWeapon* Weapon() const;
    // The target's letter and colour (hidden when show is false).
    void ShowTarget(bool show);
};

class GITacticsWeaponRPanel : public GITacticsWeaponLPanel {
public:
    const char* GetName() override { return "Tactics_Weapon_R"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    using GITacticsWeaponLPanel::Init;
    bool Init(GITactics* owner, float x, float y, int key);
    void Update(float dt) override;
    void UpdateBars() override;
    // An ordinary weapon as on the left; a bomber launcher attacks, retargets or recalls;
    // a boarding-craft launcher attacks or recalls.
    void Activate() override;

    DGuiButton* attackButton = nullptr;
    DGuiButton* patrolButton = nullptr;
    DGuiButton* backButton = nullptr;
    DGuiIcon* attackLabel = nullptr;
    DGuiIcon* patrolLabel = nullptr;
    DGuiIcon* backLabel = nullptr;
    DGuiIcon* bombState = nullptr;
    bool labelsShown = false;

private:
    void ShowLabels(bool on);
};

// Weapon and launcher helpers shared with the command panel.
// The launch kind of a launcher's boats (4, 5, 8, 9), 0 for any other weapon.
int LaunchKind(const TDevice* device);
// The scene's pending fire-at device: this weapon, or cleared when it already was.
void ToggleFireAt(TScene* scene, TDevice* device);
