/*
 * Tests the place of Mesa's shader cache by really occupying space there, and switches the cache
 * off when that fails. Prepare drives the chain: it asks TurnedOff, takes the path from Folder,
 * lets Try write a temporary file and turns a failed Trial into a message. The decision reaches
 * the driver through the process environment, so Prepare has to run before the driver reads it.
 */
#include "platform/PDriverCache.h"

#include "platform/PPath.h"
#include "platform/PProcess.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <strings.h>

namespace PDriverCache {

namespace {

// A variable set to nothing counts as unset, so the search in Folder goes on to the next name.
const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The driver's reading of a switch: "true", "yes", "1" and the like.
bool IsOn(const char* value)
{
    return value && (strcasecmp(value, "true") == 0 || strcasecmp(value, "yes") == 0 ||
                     strcasecmp(value, "y") == 0 || std::strcmp(value, "1") == 0);
}

// Writes count zero bytes (where the file system cannot reserve room in one step).
bool WriteZeros(int fd, uint64_t count)
{
    std::vector<char> block(64 << 10, 0);
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, block.size()));
        const ssize_t done = ::write(fd, block.data(), n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        count -= static_cast<uint64_t>(done);
    }
    // A file system may assign blocks only when data goes to disk, so a lack of room can first
    // show up in fsync.
    return ::fsync(fd) == 0;
}

} // namespace

std::string Folder()
{
    for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME"})
        if (const char* folder = Variable(name))
            return folder;
    const char* home = Variable("HOME");
    // Without HOME the user database is asked; no entry there leaves the result empty, which Try
    // reports as NoFolder.
    if (!home) {
        const passwd* user = ::getpwuid(::getuid());
        home = user && user->pw_dir && *user->pw_dir ? user->pw_dir : nullptr;
    }
    return home ? std::string(home) + "/.cache" : std::string();
}

bool TurnedOff()
{
    return IsOn(Variable("MESA_SHADER_CACHE_DISABLE")) || IsOn(Variable("MESA_GLSL_CACHE_DISABLE"));
}

Trial Try(const std::string& folder, uint64_t bytes)
{
    if (folder.empty() || !PPath::MakeFolders(folder))
        return Trial::NoFolder;
    // The process id keeps two running copies from using the same probe file.
    const std::string probe = folder + "/.kestrune-room." + std::to_string(PProcess::CurrentId());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // A disk with no room left may refuse even the empty file.
        const int e = errno;
        return e == ENOSPC || e == EDQUOT ? Trial::NoRoom : Trial::ReadOnly;
    }
    // posix_fallocate returns its error code and does not set errno, so the result itself is
    // compared below.
    int result = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    bool ok = result == 0;
    // File systems that cannot reserve room ahead take the bytes themselves.
    if (result == EOPNOTSUPP || result == EINVAL)
        ok = WriteZeros(fd, bytes);
    ::close(fd);
    ::unlink(probe.c_str());
    return ok ? Trial::Taken : Trial::NoRoom;
}

std::string Prepare()
{
    // The initializer runs once, even when threads call together; later calls return the same text
    // without touching the disk.
    static const std::string said = [] {
        if (TurnedOff())
            return std::string();
        const std::string folder = Folder();
        const Trial trial = Try(folder, kRoomNeeded);
        if (trial == Trial::Taken)
            return std::string();
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        ::setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
        const char* why = trial == Trial::NoFolder ? " cannot be made"
                          : trial == Trial::ReadOnly ? " cannot be written"
                                                     : " has no room";
        return "the cache folder " + (folder.empty() ? std::string("(no home folder)") : folder) + why +
               "; the graphics driver's shader cache is off for this run";
    }();
    return said;
}

} // namespace PDriverCache
