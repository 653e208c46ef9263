#pragma once
// The art generator's two halves: pictures (PNG sources under data/textures) and meshes
// (OBJ sources and side-files under data/meshes). Both write below the data folder given.

#include <string>

bool MakeTextures(const std::string& dataDir);
// The bump-mapping pictures alone: the illumination lookup, the hull's normal map and the
// planet surfaces' relief maps (textures/planets/bump).
bool MakeShaderArt(const std::string& dataDir);
bool MakeMeshes(const std::string& dataDir);
// The start screen's slides and logos (textures/misc).
bool MakeScreenArt(const std::string& dataDir);
// The GUI toolkit's pictures (frame pieces, knobs, gauges, arrows, button plates).
bool MakeInterface(const std::string& dataDir);
// The program's icon (data/icons/kestrune.png).
bool MakeIcon(const std::string& dataDir);
// The tactical interface's pictures (warning pictograms, tactic buttons, page switches,
// charge bar, ship class silhouettes).
bool MakeTacticsArt(const std::string& dataDir);
// The city on Halvar's surface: ground, hub, transport, buildings, tube and cloud pictures.
bool MakeCityArt(const std::string& dataDir);
