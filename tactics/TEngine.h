#pragma once
// An engine: the ship device that drives the ship. One engine at a time is the ship's active
// engine; switching another on switches it off. A jump engine never becomes the drive: it
// charges the ship's jump instead.

#include "tactics/TDevice.h"

class TEngine : public TDevice {
public:
    TEngine() = default;

    bool Init(TShip* ship, UDevice* entity) override;
    void SetActive(bool on) override;
    bool GetVar(float* out, const char* name) override;
};
