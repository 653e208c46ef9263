/*
 * Turns paths written with either slash and in any letter case into names found on disk, and does
 * file and folder work on them. ToNative walks a game path component by component and asks Scan
 * for a folder listing only where the exact spelling is missing. The listings sit in a cache
 * shared by all callers, so CreateDir, MakeFolders, ReplaceFile, RemoveFile and SetCwd end their
 * change with InvalidateCache. The player's folders come from the environment or SDL unless
 * SetUserFolders has set overrides, which have a mutex of their own.
 */
#include "platform/PPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Guards g_scans. ToNative and InvalidateCache both lock it and it is not recursive, so neither
// may be called while it is held.
std::mutex g_cacheMutex;
// Native folder path -> the names it holds, as read by the last scan.
std::unordered_map<std::string, std::vector<std::string>> g_scans;
// Scans of folders that change quickly (a save folder) never grow the cache without bound.
constexpr size_t MaxCachedFolders = 4096;

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as present and
    // keeps its spelling.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entries of a native folder, from the cache or a fresh scan. Empty when unreadable.
const std::vector<std::string>* Scan(const std::string& folder)
{
    // The caller must hold g_cacheMutex, and the returned pointer is good only until the cache is
    // next cleared.
    auto it = g_scans.find(folder);
    if (it != g_scans.end())
        return &it->second;
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    // A folder that cannot be opened is not cached, so a later call tries it again.
    if (!dir)
        return nullptr;
    while (dirent* ent = ::readdir(dir)) {
        if (ent->d_name[0] == '.' && (ent->d_name[1] == 0 || (ent->d_name[1] == '.' && ent->d_name[2] == 0)))
            continue;
        names.emplace_back(ent->d_name);
    }
    ::closedir(dir);
    // The whole cache is dropped when full. This has to come before the emplace, or the pointer
    // returned below would dangle.
    if (g_scans.size() >= MaxCachedFolders)
        g_scans.clear();
    return &g_scans.emplace(folder, std::move(names)).first->second;
}

} // namespace

namespace PPath {

bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
        // Both characters are equal here, so a zero in a means that both strings end together.
        if (!*a)
            return true;
    }
}

std::string ProgramFile()
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero; the string is built from the returned length instead.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

namespace {
const char kUserFolderName[] = "kestrune";
std::mutex g_userMutex;
std::string g_configOverride, g_dataOverride;

std::string WithSlash(std::string s)
{
    // An empty string stays empty, which SetUserFolders relies on to switch an override off.
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::string XdgBase(const char* variable, const char* fallback)
{
    const char* v = std::getenv(variable);
    if (v && v[0] == '/')
        return WithSlash(v);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return WithSlash(home) + fallback;
    return {};
}
} // namespace

std::string UserConfigFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_userMutex);
        if (!g_configOverride.empty())
            return g_configOverride;
    }
    // With no XDG_CONFIG_HOME and HOME=/home/u this gives /home/u/.config/, and the result is
    // /home/u/.config/kestrune/.
    std::string base = XdgBase("XDG_CONFIG_HOME", ".config/");
    return base.empty() ? base : base + kUserFolderName + "/";
}

std::string UserDataFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_userMutex);
        if (!g_dataOverride.empty())
            return g_dataOverride;
    }
    if (char* pref = SDL_GetPrefPath("", kUserFolderName)) {
        // SDL hands over an allocated string, so it is copied before being freed.
        std::string out = WithSlash(pref);
        SDL_free(pref);
        return out;
    }
    // SDL could not make it: the same place by the same rule, for the caller to report.
    std::string base = XdgBase("XDG_DATA_HOME", ".local/share/");
    return base.empty() ? base : base + kUserFolderName + "/";
}

std::string UserCacheFolder()
{
    std::string base = XdgBase("XDG_CACHE_HOME", ".cache/");
    return base.empty() ? base : base + kUserFolderName + "/";
}

void SetUserFolders(const std::string& configFolder, const std::string& dataFolder)
{
    std::lock_guard<std::mutex> lock(g_userMutex);
    g_configOverride = WithSlash(configFolder);
    g_dataOverride = WithSlash(dataFolder);
}

bool MakeFolders(const std::string& nativeFolder)
{
    if (nativeFolder.empty())
        return false;
    std::string path;
    size_t at = 0;
    // Each prefix is tried from the top down, since mkdir makes one level only: "/a/b" tries "/a"
    // and then "/a/b". The empty prefix before a leading slash is skipped.
    while (at <= nativeFolder.size()) {
        size_t slash = nativeFolder.find('/', at);
        if (slash == std::string::npos)
            slash = nativeFolder.size();
        path = nativeFolder.substr(0, slash);
        if (!path.empty())
            ::mkdir(path.c_str(), 0755); // an existing one is fine; the test below decides
        at = slash + 1;
    }
    InvalidateCache();
    struct stat st;
    // The mkdir results are ignored; what counts is that the path is now a folder this process can
    // write to and enter.
    return ::stat(nativeFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(nativeFolder.c_str(), W_OK | X_OK) == 0;
}

bool PathExists(const char* nativePath)
{
    // The path is used as given, without case matching. stat follows links, so a link to a missing
    // target gives false.
    struct stat st;
    return nativePath && *nativePath && ::stat(nativePath, &st) == 0;
}

long long FileSize(const char* nativePath)
{
    struct stat st;
    if (!nativePath || !*nativePath || ::stat(nativePath, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

std::string GetCwd()
{
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof(buf)))
        return {};
    std::string out(buf);
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

bool SetCwd(const char* gamePath)
{
    if (!gamePath)
        return false;
    bool ok = ::chdir(ToNative(gamePath).c_str()) == 0;
    // Relative folder scans were taken from the old current folder.
    InvalidateCache();
    return ok;
}

std::string FullPath(const char* gamePath, const char* base)
{
    std::string path = gamePath ? gamePath : "";
    // Separators are unified first, because the folding below splits on "/" alone.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::string root;
    if (path.empty() || path[0] != '/') {
        root = (base && *base) ? base : GetCwd();
        for (char& c : root)
            if (c == '\\')
                c = '/';
        if (!root.empty() && root.back() != '/')
            root += '/';
    }
    std::string joined = root + path;
    // Fold "." and ".." components.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos)
            j = joined.size();
        std::string part = joined.substr(i, j - i);
        // The folding works on the text alone: "/a/b/../c" becomes "/a/c" even if b is a link to
        // another place. A ".." with nothing left to remove is dropped, so the path never climbs
        // above the root.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    if (out.empty())
        out = "/";
    // The split loses a trailing slash, so it is put back for callers that append a file name.
    if (!joined.empty() && joined.back() == '/' && out.back() != '/')
        out += '/';
    return ToNative(out.c_str());
}

bool CreateDir(const char* gamePath)
{
    if (!gamePath || !*gamePath)
        return false;
    std::string native = ToNative(gamePath);
    // Trailing slashes are cut so that mkdir gets the plain folder name; a lone "/" is kept.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    bool ok = ::mkdir(native.c_str(), 0755) == 0;
    InvalidateCache();
    return ok;
}

bool ReplaceFile(const char* from, const char* to, bool durable)
{
    if (!from || !*from || !to || !*to)
        return false;
    std::string source = ToNative(from);
    // The target is matched against the disk too, so an existing file whose name differs only in
    // case is replaced instead of gaining a twin.
    std::string target = ToNative(to);
    bool ok = ::rename(source.c_str(), target.c_str()) == 0;
    InvalidateCache();
    if (!ok || !durable)
        return ok;
    // The rename itself survives a crash once the folder is synced.
    std::string folder = target;
    size_t slash = folder.rfind('/');
    // The target's parent folder: "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives ".".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename is already done at this point, so a folder that cannot be opened does not turn
    // the result into a failure.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

bool RemoveFile(const char* gamePath)
{
    if (!gamePath || !*gamePath)
        return false;
    bool ok = ::unlink(ToNative(gamePath).c_str()) == 0;
    InvalidateCache();
    return ok;
}

std::string ToNative(const char* gamePath)
{
    if (!gamePath)
        return {};
    std::string out;
    const char* p = gamePath;
    // A run of leading separators becomes a single "/", which marks the path as absolute.
    if (IsSeparator(*p)) {
        out = "/";
        while (IsSeparator(*p))
            ++p;
    }
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    bool resolving = true; // once a component is missing, the rest cannot exist either
    while (*p) {
        const char* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        std::string part(p, end);
        // If the disk holds "Textures/Wall.dds", then "textures\wall.dds" comes out as
        // "Textures/Wall.dds". "." and ".." are copied through unchanged.
        if (resolving && part != "." && part != "..") {
            std::string candidate = out + part;
            // The exact spelling is tested on disk first, so it wins over other spellings and
            // needs no folder scan.
            if (!Exists(candidate)) {
                const std::vector<std::string>* names = Scan(out.empty() ? std::string() : out);
                bool found = false;
                if (names) {
                    for (const std::string& name : *names) {
                        // Where several names differ only in case, the first one in the folder's
                        // listing order is taken.
                        if (EqualNoCase(name.c_str(), part.c_str())) {
                            part = name;
                            found = true;
                            break;
                        }
                    }
                }
                resolving = found;
            }
        }
        out += part;
        p = end;
        if (*p) {
            // Runs of separators shrink to one, and a trailing one is kept.
            out += '/';
            while (IsSeparator(*p))
                ++p;
        }
    }
    return out;
}

void InvalidateCache()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_scans.clear();
}

} // namespace PPath
