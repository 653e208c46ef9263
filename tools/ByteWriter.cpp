#include "tools/ByteWriter.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

bool ByteWriter::Save(const std::string& path, std::string& error) const
{
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot create \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    bool ok = bytes_.empty() || std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        error = "cannot write \"" + path + "\"";
    return ok;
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
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        error = "cannot read \"" + path + "\"";
    return ok;
}
