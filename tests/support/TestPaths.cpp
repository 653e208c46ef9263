#include "TestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testpaths {

std::string MakeTempDir(const std::string& tag)
{
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / ("kestrune-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        return {};
    return templ;
}

} // namespace testpaths
