/*
 * Output goes to a temporary file beside the target, and a rename then puts it in the target's
 * place. done_ marks the end of that one attempt: a successful Commit and any Discard set it, so
 * the destructor removes the temporary file only if it is still pending. ReplaceFileWith relies on
 * this and simply returns on error.
 */
#include "tools/ReplacedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

ReplacedFile::ReplacedFile(std::string target) : target_(std::move(target))
{
    std::error_code ec;
    const std::filesystem::path p(target_);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    // A name that ends in neither the target's extension nor one the game looks for, so that
    // a listing of the folder taken meanwhile does not offer it.
    temp_ = target_ + "." + std::to_string(static_cast<long>(::getpid())) + ".part";
}

ReplacedFile::~ReplacedFile() { Discard(); }

bool ReplacedFile::Commit(std::string& error)
{
    if (done_) {
        error = "\"" + target_ + "\" was written already";
        return false;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        // Built before Discard, whose remove call may change errno.
        error = "cannot replace \"" + target_ + "\": " + std::strerror(errno);
        Discard();
        return false;
    }
    done_ = true;
    return true;
}

void ReplacedFile::Discard()
{
    if (done_)
        return;
    std::remove(temp_.c_str());
    done_ = true;
}

bool ReplaceFileWith(const std::string& path, const void* data, size_t size, std::string& error)
{
    ReplacedFile file(path);
    FILE* f = std::fopen(file.Path().c_str(), "wb");
    if (!f) {
        error = "cannot create \"" + file.Path() + "\": " + std::strerror(errno);
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write; it also flushes, so
    // a write error may show only here.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return file.Commit(error);
}
