#pragma once
// Constants of the angle arithmetic shared by the scene, map and battle code.

inline constexpr float kPi = 3.14159265358979f;
