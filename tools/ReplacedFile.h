#pragma once
// A data file written whole beside the file it replaces and moved over it only once every
// byte is there. The game may be running while the data is rebuilt: it then reads the old
// file or the new one, never one that is empty or cut short. The file written first lies in
// the target's own folder, so that the move is a single rename on one file system, and it is
// removed again when the writing fails.

#include <cstddef>
#include <string>

class ReplacedFile {
public:
    // Makes the target's folder when it is missing; nothing is written yet.
    explicit ReplacedFile(std::string target);
    // Removes the file written beside the target unless it was committed.
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    const std::string& Target() const { return target_; }
    // The file to write: beside the target, of a name no other process writes.
    const std::string& Path() const { return temp_; }

    // The writing succeeded: the written file takes the target's place. False (with a
    // message) when it cannot, and the written file is removed; the target is left as it was.
    bool Commit(std::string& error);
    // The writing failed: the written file is removed; the target is left as it was.
    void Discard();

private:
    std::string target_;
    std::string temp_;
    bool done_ = false;
};

// Writes bytes as the whole new content of a file through a ReplacedFile; false (with a
// message) when that fails, the old file then being left as it was.
bool ReplaceFileWith(const std::string& path, const void* data, size_t size, std::string& error);
