// mshwrite: writes the game's ".msh" mesh files.
//
//   mshwrite <side-file.src> <out.msh>   converts the side-file and the OBJ it names
//   mshwrite --info <file.msh>           lists what a mesh file holds

#include "tools/MshReader.h"
#include "tools/MshWriter.h"

#include <cstdio>
#include <string>

namespace {

// Returns 1 so that a caller can report and leave in one statement; a wrong command line gives 2
// instead.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "mshwrite: %s\n", message.c_str());
    return 1;
}

// Prints only after the whole load has succeeded, so a failed one leaves standard output empty.
// Levels, parts and point sets are nested under their group; frames and ranges follow as flat
// lists.
int Info(const std::string& path)
{
    MshReader mesh;
    std::string error;
    if (!mesh.Load(path, error))
        return Fail(error);
    std::printf("%s: %zu vertices, %zu indices, %zu groups, %zu frames, %zu ranges\n", path.c_str(),
                mesh.vertices.size(), mesh.indices.size(), mesh.groups.size(), mesh.frames.size(), mesh.ranges.size());
    for (const MshGroup& g : mesh.groups) {
        std::printf("  group %u\n", g.id);
        for (const MshLevel& l : g.levels) {
            std::printf("    level at %g\n", l.distance);
            // The vertices show as first+count: 100+24 means 100 to 123.
            for (const MshPart& p : l.parts)
                std::printf("      part kind %u, %u primitives, vertices %u+%u, texture \"%s\", blend %u\n", p.kind,
                            p.primitives, p.firstVertex, p.vertexCount, p.texture.c_str(), p.blend);
        }
        for (const MeshPointSet& s : g.pointSets)
            std::printf("    points \"%s\": %zu\n", s.name.c_str(), s.points.size());
    }
    for (const MeshFrame& f : mesh.frames)
        std::printf("  frame %u \"%s\" parent %u group %d, %zu tracks\n", f.id, f.name.c_str(), f.parent, f.group,
                    f.tracks.size());
    for (const MeshRange& r : mesh.ranges)
        std::printf("  range \"%s\" %g..%g\n", r.name.c_str(), r.start, r.end);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the dash test below, which would turn --info away as an unknown option.
    if (argc == 3 && std::string(argv[1]) == "--info")
        return Info(argv[2]);
    // The count is tested first, so argv[1] exists when its first character is read. A side-file
    // whose name starts with a dash needs a path before it, such as ./-a.src.
    if (argc != 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: mshwrite side-file.src out.msh\n       mshwrite --info file.msh\n");
        return 2;
    }
    std::string error;
    if (!MshWriter::Convert(argv[1], argv[2], error))
        return Fail(error);
    return 0;
}
