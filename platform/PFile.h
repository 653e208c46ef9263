#pragma once
// One open file on disk, read or written from start to end: the handle behind the game's
// loose data files, the resource archive and the save games. Paths are game paths (see
// PPath::ToNative). Only regular files open; a folder never does.

#include <cstdint>
#include <cstdio>
#include <string>

class PFile {
public:
    PFile() = default;
    ~PFile() { Close(); }
    PFile(const PFile&) = delete;
    PFile& operator=(const PFile&) = delete;

    // Opens an existing file for reading, shared with other readers. False when missing.
    bool OpenRead(const char* path);
    // The same for a native path, as a stdio stream ("rb"); null when missing or no regular
    // file. Never waits, as the ordinary open would on a pipe that nothing writes into.
    static std::FILE* OpenNativeStream(const char* nativePath);
    // Creates the file (or empties an existing one) for writing.
    bool CreateWrite(const char* path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes actually read (0 at the end or on error).
    uint32_t Read(void* buffer, uint32_t count);
    // Bytes actually written.
    uint32_t Write(const void* data, uint32_t count);
    // Makes what was written durable on the disk. False when the system reports an error.
    bool Sync();
    // Moves to a position counted from the start. False on error.
    bool Seek(int64_t position);
    int64_t Tell() const;
    // Size in bytes, -1 when the file is not open.
    int64_t Size() const;

private:
    int m_fd = -1;
};

// A file held in memory alone for as long as the object lives, under a path that opens with
// PFile like any other: for what must not depend on a disk with room or leave anything behind
// on it (the running game kept aside while a saved game is read).
class PMemoryFile {
public:
    PMemoryFile();
    ~PMemoryFile();
    PMemoryFile(const PMemoryFile&) = delete;
    PMemoryFile& operator=(const PMemoryFile&) = delete;

    // Empty when the system offers no such file.
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};
