/*
 * Moves whole files between disk and memory: saving goes through ReplaceFileWith, reading gathers
 * 64 KB pieces into a vector.
 */
#include "tools/ByteWriter.h"

#include "tools/ReplacedFile.h"

#include <cerrno>
#include <cstdio>

bool ByteWriter::Save(const std::string& path, std::string& error) const
{
    return ReplaceFileWith(path, bytes_.data(), bytes_.size(), error);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so the stream's error flag must be asked
    // before fclose.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        error = "cannot read \"" + path + "\"";
    return ok;
}
