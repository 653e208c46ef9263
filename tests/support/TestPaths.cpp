#include "TestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testpaths {

// The folders are known to this file alone, so that the test sources compile the same in
// every checkout and build folder.
std::string BinDir() { return KESTRUNE_BIN_DIR; }
std::string SourceDir() { return KESTRUNE_SOURCE_DIR; }
std::string SharedDir() { return KESTRUNE_SHARED_DIR; }

std::string MakeTempDir(const std::string& tag)
{
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / ("kestrune-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        return {};
    return templ;
}

} // namespace testpaths
