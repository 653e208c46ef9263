#pragma once
// Writer of the game's ".msh" mesh files from an OBJ source and its side-file.
//
// File layout (little-endian, records without padding):
//   header (25): "MESH1999F\r\n\x1a", u32 header word, u16 vertex count V, u16 index count I,
//                u16 group count G, u16 frame count F, u8 animation range count A (<= 20)
//   V vertices (40): position 3f, normal 3f, uv0 2f, uv1 2f (vertex format 0x212)
//   I indices (u16): absolute vertex numbers
//   G groups: u16 id, u16 level count L, u16 point-set count H,
//             L levels: f32 switch distance, u16 part count P, P part records (606),
//             H point sets (165) each followed by its points (3f each)
//   F frames (166) each followed by its tracks: 9-byte header, then keys of 37 bytes
//   A animation ranges (29)
// Each part owns a contiguous vertex range and index range of its own.

#include "tools/ByteWriter.h"
#include "tools/MeshSource.h"
#include "tools/ObjSource.h"

#include <string>

inline constexpr char kMshMagic[13] = "MESH1999F\r\n\x1a";
inline constexpr size_t kMshMagicSize = 12;
inline constexpr size_t kMshHeaderSize = 25;
inline constexpr size_t kMshVertexSize = 40;
inline constexpr size_t kMshPartSize = 606;
inline constexpr size_t kMshPointSetSize = 165;
inline constexpr size_t kMshFrameSize = 166;
inline constexpr size_t kMshTrackHeaderSize = 9;
inline constexpr size_t kMshKeySize = 37;
inline constexpr size_t kMshRangeSize = 29;
inline constexpr size_t kMshMaxRanges = 20;

class MshWriter {
public:
    // Builds the file; false with a message naming the problem in the sources.
    static bool Build(const MeshSource& side, const ObjSource& obj, ByteWriter& out, std::string& error);
    // Reads the side-file and its OBJ and writes the mesh file.
    static bool Convert(const std::string& sidePath, const std::string& outPath, std::string& error);
};
