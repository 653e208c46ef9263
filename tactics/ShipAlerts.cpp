/*
 * Keeps a ship's alert levels and their summary: Set stores one level and rescans them all, and
 * Acknowledge mutes warnings, then rescans through Set.
 */
#include "tactics/ShipAlerts.h"

void ShipAlerts::Set(int index, int newLevel, int mute)
{
    if (!enabled)
        return;
    if (index >= kCount)
        return;
    if (index >= 0) {
        if (mute < 1 && level[index] == newLevel)
            return;
        level[index] = newLevel;
        if (mute > 0)
            muted[index] = 0;
        else if (mute < 0)
            muted[index] = 1;
    }
    // Level 3 counts even when muted; levels 0 and 1 drop the mute.
    summary = 0;
    for (int i = 0; i < kCount; ++i) {
        if (level[i] >= 3)
            summary = 3;
        else if (level[i] == 2 && summary < 3 && !muted[i])
            summary = 2;
        else if (level[i] <= 1)
            muted[i] = 0;
    }
}

void ShipAlerts::Acknowledge()
{
    for (int i = 0; i < kCount; ++i)
        if (level[i] == 2)
            muted[i] = 1;
    Set(-1, 0, 0);
}
