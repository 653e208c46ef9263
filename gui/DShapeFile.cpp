/*
 * Turns the bytes of a shape file into a DShapeFile that the caller owns. Load fetches the whole
 * file into memory and hands it to Read, which walks the parts in file order with one
 * bounds-checked reader. Impossible counts end the reading with null, while data that merely stops
 * early gives a partly filled shape and a false whole flag.
 */
#include "gui/DShapeFile.h"

#include "engine/DByteReader.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {
bool I32(DByteReader& r, int32_t& out)
{
    uint32_t v = 0;
    if (!r.U32(v))
        return false;
    out = int32_t(v);
    return true;
}
} // namespace

DShapeFile* DShapeFile::Load(const char* name, const char* path, bool* whole)
{
    if (!g_FileSystem || !path)
        return nullptr;
    const std::string file = std::string(path) + ".s";
    DFilePtr f(g_FileSystem->Open(file.c_str(), nullptr, false, false, nullptr, false));
    if (!f)
        return nullptr;
    std::vector<uint8_t> bytes(f->Size());
    // A failed read of the file gives null, unlike a file whose content is too short, which Read
    // still accepts.
    if (!bytes.empty() && f->Read(bytes.data(), uint32_t(bytes.size())) != bytes.size())
        return nullptr;
    return Read(name, bytes.data(), bytes.size(), whole);
}

DShapeFile* DShapeFile::Read(const char* name, const uint8_t* data, size_t size, bool* whole)
{
    DByteReader r(data, size);
    bool cut = false;
    int32_t partCount = 0;
    // When the count itself cannot be read it stays 0, so empty input gives a shape without parts
    // and not null.
    I32(r, partCount);
    if (partCount < 0 || partCount > MaxParts)
        return nullptr;
    auto* shape = new DShapeFile();
    std::snprintf(shape->name, sizeof shape->name, "%s", name ? name : "");
    shape->parts.resize(size_t(partCount));
    for (DShapePart& p : shape->parts) {
        // A file that ends early leaves the rest zero: every read below simply fails.
        I32(r, p.mode);
        r.U8(p.closed);
        r.U8(p.border);
        r.F32(p.width);
        I32(r, p.pointCount);
        r.U8(p.convex);
        I32(r, p.ringVertexCount);
        I32(r, p.indexCount);
        for (int32_t& c : p.sectionCounts)
            I32(r, c);
        if (p.pointCount < 0 || p.pointCount > MaxCount || p.indexCount < 0 || p.indexCount > MaxCount) {
            delete shape;
            return nullptr;
        }
        if (p.indexCount > 0 && r.Holds(uint64_t(p.indexCount), 2)) {
            p.indices.resize(size_t(p.indexCount));
            for (uint16_t& i : p.indices)
                r.U16(i);
        } else if (p.indexCount > 0) {
            // The announced indices do not fit, so the rest is dropped and indices stays empty
            // while indexCount keeps the file's number. Loops over the indices must go by the
            // vector's size.
            r.Skip(r.Left());
            cut = true;
        }
        int32_t frameCount = 0;
        I32(r, frameCount);
        if (frameCount < 0 || frameCount > MaxCount) {
            delete shape;
            return nullptr;
        }
        // Each frame takes at least 8 bytes: a count beyond what is left is cut.
        const uint64_t perFrame = 8 + uint64_t(p.pointCount) * 16;
        // Only whole frames are kept: with 4 points a frame takes 8 + 64 = 72 bytes, so 200 bytes
        // left hold 2 frames, and an announced third marks the file as cut.
        const uint64_t room = r.Left() / perFrame;
        p.frames.resize(size_t(std::min<uint64_t>(uint64_t(frameCount), room)));
        cut = cut || uint64_t(frameCount) > room;
        for (DShapeFrame& fr : p.frames) {
            r.U32(fr.colour1);
            r.U32(fr.colour2);
            fr.pointCount = p.pointCount;
            fr.points.resize(size_t(p.pointCount) * 4);
            for (float& v : fr.points)
                r.F32(v);
        }
        // Counts the frames really kept, not those announced.
        if (int32_t(p.frames.size()) > shape->maxFrames)
            shape->maxFrames = int32_t(p.frames.size());
    }
    if (whole)
        *whole = r.Ok() && !cut;
    return shape;
}
