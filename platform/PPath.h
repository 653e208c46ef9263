#pragma once
// Paths as the game writes them ("textures\meshes\", "gui/defcolors.ini", "..\screenshots\")
// and as the file system holds them. Game paths take "\" or "/" as separators and name files
// without regard to case; ToNative resolves each component against the real tree, keeping a
// cache of folder scans that every write or folder creation through the platform layer clears.

#include <string>

namespace PPath {

// Full path of the running program file.
std::string ProgramFile();

// Current folder, ending in "/"; empty when it cannot be read.
std::string GetCwd();
// Makes the folder (a game path) current. False when it does not exist.
bool SetCwd(const char* gamePath);

// Full native path of a game path: absolute paths stay, relative ones are taken from base
// (a native folder; the current folder when null or empty). "." and ".." are folded.
std::string FullPath(const char* gamePath, const char* base = nullptr);

// Whether a native path names something that exists (a file, a folder, anything).
bool PathExists(const char* nativePath);

// The size in bytes of the regular file a native path names; -1 when there is none.
long long FileSize(const char* nativePath);

// Creates one folder (its parent must exist). False when it could not be created; an
// existing folder also gives false, as the game's callers expect of folder creation.
bool CreateDir(const char* gamePath);

// Puts the file from in place of the file to (both game paths, normally in one folder) in
// one step: a reader sees either the old file or the new one, never a part. The folder's
// entry is made durable before it returns unless durable is false (files that are cheap to
// lose and many, such as the frames of a movie capture). False when it could not be done
// (the old file then stands unchanged).
bool ReplaceFile(const char* from, const char* to, bool durable = true);
// Deletes a file. False when it could not be deleted (or did not exist).
bool RemoveFile(const char* gamePath);

// The native path for a game path: separators become "/", and each component that exists
// in a different case on disk is replaced by the name found there. Components that do not
// exist are kept as written (so a new file is created with the name the game gave it).
std::string ToNative(const char* gamePath);

// Forgets every cached folder scan. Called by the platform layer whenever it creates a
// file or a folder; anything else that changes the tree behind the game's back calls it too.
void InvalidateCache();

// The player's own folders, each ending in "/": the settings live in the config folder
// ($XDG_CONFIG_HOME/kestrune/, else ~/.config/kestrune/); saved games, screenshots and
// captured movies in the data folder (SDL_GetPrefPath: $XDG_DATA_HOME/kestrune/, else
// ~/.local/share/kestrune/). The config folder is only named here, never made; SDL makes the
// data folder when it can. Empty when the system names no home for the player.
std::string UserConfigFolder();
std::string UserDataFolder();
// The folder for what the program keeps only to start faster ($XDG_CACHE_HOME/kestrune/, else
// ~/.cache/kestrune/), ending in "/"; named only, never made. Empty without a home.
std::string UserCacheFolder();
// Puts the player's folders elsewhere (tests, a portable copy); an empty path goes back to
// the player's own.
void SetUserFolders(const std::string& configFolder, const std::string& dataFolder);
// Makes a native folder and every missing folder above it. True when it then exists as a
// folder this program may write into.
bool MakeFolders(const std::string& nativeFolder);

// ASCII-only case-insensitive equality, the rule of file names and archive paths.
bool EqualNoCase(const char* a, const char* b);

} // namespace PPath
