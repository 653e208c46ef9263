#pragma once
// A shield: the ship device that raises the ship's shields. Its strength comes from the
// ship's energy system; a shield whose type hides the ship (Detected above 1) makes the
// player's own ships shimmer while it is on.

#include "tactics/TDevice.h"

class TShield : public TDevice {
public:
    static constexpr uint32_t kBlockSize = 359;

    TShield() = default;

    bool Init(TShip* ship, UDevice* entity) override;
    // Switches, marks the ship's shields as changed and shows the type's on or off effect.
    void SetActive(bool on) override;
    bool GetVar(float* out, const char* name) override;
    // The device update, then the cloak flicker.
    void Update(float dt) override;

    float cloakFade = 0.0f; // 0..1

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;
};
