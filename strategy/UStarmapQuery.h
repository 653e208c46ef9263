#pragma once
// Queries 20 to 23 of the galaxy map: shown, roll, position and icon name of a star system.

#include "script/ScriptObject.h"

#include <string>
#include <vector>

struct StarmapQuery : EntityQuery {
    float values[3] = {};
    std::vector<std::string>* strings = nullptr;
    explicit StarmapQuery(int32_t code) : EntityQuery(code) {}
};
