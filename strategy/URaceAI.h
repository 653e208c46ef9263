#pragma once
// The battle AI attitude of one race (the RACEAI section), owned by the race.

#include <cstdint>

class DFile;
class URace;

class URaceAI {
public:
    // The record and the race point at each other.
    void Bind(URace* race);
    // When the race still points at this record, it forgets it (without freeing it).
    void Unbind();
    // The RACEAI section: up to "RACEAI" again or the end of the file.
    bool ReadSection(DFile* file);

    URace* race = nullptr;
    float Attitude[4] = {};
    float spare1 = 0.0f;
    float SystemPriority[4] = {}; // 1..3 used
    float spare2 = 0.0f;
};
