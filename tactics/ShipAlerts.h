#pragma once
// A ship's alert block: twenty alert levels (0 none, 1 notice, 2 warning, 3 critical), each
// with a mute byte, and the summary level the tactical interface shows for the ship. The
// damage, energy and sensor code of the ship raise and clear the alerts by index.

#include <cstdint>

struct ShipAlerts {
    static constexpr int kCount = 20;

    // Stores a level (index >= 0) and recomputes the summary. mute > 0 clears the alert's
    // mute byte, mute < 0 sets it; mute < 1 with an unchanged level changes nothing. A
    // disabled block changes nothing. Index -1 only recomputes the summary.
    void Set(int index, int level, int mute);
    // Mutes every alert at level 2 and recomputes the summary.
    void Acknowledge();

    bool enabled = true;
    int32_t summary = 0;
    int32_t level[kCount] = {};
    uint8_t muted[kCount] = {};
};
