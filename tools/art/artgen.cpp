// artgen: draws the game's original art sources into data/ (PNG pictures, OBJ meshes and
// their side-files). The output is committed; run it again after changing the generator:
//   artgen <data folder> [textures|meshes|interface|screens|icon|tactics|city]

#include "tools/art/ArtGen.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: artgen <data folder> [textures|meshes|interface|screens|icon|tactics|city|shaders]\n");
        return 2;
    }
    std::string dir = argv[1], only = argc > 2 ? argv[2] : "";
    bool ok = true;
    if (only.empty() || only == "textures")
        ok = MakeTextures(dir) && ok;
    if (only.empty() || only == "meshes")
        ok = MakeMeshes(dir) && ok;
    if (only.empty() || only == "screens")
        ok = MakeScreenArt(dir) && ok;
    if (only.empty() || only == "interface")
        ok = MakeInterface(dir) && ok;
    if (only.empty() || only == "icon")
        ok = MakeIcon(dir) && ok;
    if (only.empty() || only == "tactics")
        ok = MakeTacticsArt(dir) && ok;
    if (only.empty() || only == "city")
        ok = MakeCityArt(dir) && ok;
    if (only == "shaders") // (part of "textures")
        ok = MakeShaderArt(dir) && ok;
    return ok ? 0 : 1;
}
