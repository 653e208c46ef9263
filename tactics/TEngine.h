#pragma once
// An engine: the ship device that drives the ship; its scene-file record is the device's.

#include "tactics/TDevice.h"

class TEngine : public TDevice {
public:
    TEngine() = default;
};
