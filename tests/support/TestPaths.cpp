/*
 * Answers path queries from compile-time macros and builds scratch folders on disk. MakeLinkedData
 * fills a folder from MakeTempDir with a mirror of BinDir's tree, and both return an empty string
 * when mkdtemp fails.
 */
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
    // mkdtemp overwrites the six X's in place, so templ then holds the real name.
    if (!mkdtemp(templ.data()))
        return {};
    return templ;
}

std::string MakeLinkedData(const std::string& tag)
{
    namespace fs = std::filesystem;
    const std::string folder = MakeTempDir(tag);
    if (folder.empty())
        return {};
    const fs::path data = folder;
    // A relative link target would resolve from the link's own folder, so bin is made absolute.
    const fs::path bin = fs::absolute(BinDir());
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(bin, error)) {
        const fs::path to = data / fs::relative(entry.path(), bin);
        // The walk yields a folder before its contents, so each link's parent already exists.
        if (entry.is_directory())
            fs::create_directories(to, error);
        else
            fs::create_symlink(entry.path(), to, error);
        if (error) {
            fs::remove_all(data);
            return {};
        }
    }
    // If bin cannot be opened the loop never runs, and error is still set here.
    return error ? std::string() : folder;
}

} // namespace testpaths

std::string testpaths::ReadOnlyFolder(const std::string& root)
{
    const std::string shut = root + "/shut";
    std::filesystem::create_directories(shut);
    // Replaces the whole mode, giving 0550: listable and enterable, not writable.
    std::filesystem::permissions(shut, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                           std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
    return ::access(shut.c_str(), W_OK) == 0 ? std::string("/sys") : shut;
}
