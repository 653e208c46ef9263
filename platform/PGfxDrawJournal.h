#pragma once
// The kinds of draw the game makes, kept from one run to the next, so that loading a scene can
// draw each kind it is going to need once, off screen, before the scene's first frame. A
// software renderer builds machine code for every new combination of program, blending, depth
// test, target and texture formats and sampling that it meets, at the draw that first uses it:
// drawn during the load, that work does not land in a frame of play.
//
// A draw's kind (PGfxDrawKind) holds what the renderer builds code for and nothing it only
// reads as a value (which texture, matrices, colours, the viewport). The journal notes the
// kinds as they are drawn, under the group the game named last (a group is a part of the
// game, such as the battle: 0 until the game names one), and keeps them as records of the
// program cache (PGfxProgramCache), format RecordFormat, named by the digest of the kind.
// A kind already kept stays in the group it was first drawn in.
//
// The game may name a place with the group (the battles at one planet): what its scenes
// there draw is kept for that place alone, so that loading a scene at one place does not
// draw ahead what only the scenes at other places need (each kind costs the renderer its
// code's memory). Such a record is named by the digest of the kind and the place; a kind
// kept for all of the group's scenes is not kept for a place as well, but one kept for
// another group is (it is drawn ahead for both then). Loading a scene at a place draws ahead
// the kinds kept for the group and those kept for the group at that place.
//
// A kind the machine no longer draws (a model or effect since changed, a texture format its
// renderer now takes otherwise, a kind of the shipped list its renderer never makes) would be
// drawn ahead at every load for good. So the journal counts, for each kind it hands out for
// drawing ahead, the runs in a row that played its group without drawing it: runs that drew
// in play another kind of the group that they had drawn ahead (a run that never shows the
// group's scenes, a battle loaded straight from the command line say, counts for none of its
// kinds). A draw in play clears the count, and a kind handed out after MaxRunsUndrawn such
// runs is dropped from the cache instead (the next draw of it, if any, keeps it again). The
// counts are one record
// of the cache, format AgesFormat, named by AgesDigest(): u32 count n (at most
// PGfxProgramCache::MaxRecords), then n times u64 digest high, u64 digest low, u32 runs; a
// record of another length reads as no counts.
//
// Record binary (little-endian, field by field): u32 group (with PlaceBit set for a kind kept
// for a place: then u8 length n, 1 to MaxPlace, and the place's n bytes), u8 Version, u8 shader, u8
// primitive, u8 rhw, u8 fog, 4 x u8 sampler kinds, u32 vertex format (FVF or vertex shader
// handle), u32 pixel shader handle, u32 stride of stream 0, u32 stride of stream 1, u32
// target format, u32 depth format, RasterStateCount x u32 render states, per stage (4): u32
// texture format, u8 texture type, u8 width a power of two, u8 height a power of two, u8 one
// level, SamplerStateCount x u32 stage states; then the fixed-function key's bytes in the
// order of its fields (every field is a byte). A kind whose program samples a stage past the
// fourth (an eight-stage pixel program) is of Version8: the same fields with 8 sampler kinds
// and 8 stages; the others keep Version's record byte for byte.

#include "platform/PGfxGLProgram.h"
#include "platform/PGfxProgramCache.h"
#include "platform/PGfxShaderText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct PGfxDrawKind {
    // The render states a kind keeps, in this order (ApplyRasterState reads them).
    static constexpr uint32_t RasterStateCount = 16;
    static const uint32_t RasterStates[RasterStateCount];
    // The stage states of a sampled stage a kind keeps, in this order.
    static constexpr uint32_t SamplerStateCount = 8;
    static const uint32_t SamplerStates[SamplerStateCount];

    enum : uint8_t { Points = 0, Lines = 1, Triangles = 2 };
    enum : uint8_t { NoTexture = 0, Texture2D = 1, TextureCube = 2, TextureDepth = 3 };

    uint8_t shader = 0;    // 0: the fixed-function programs; 1: a vertex shader
    uint8_t primitive = 0; // Points, Lines, Triangles
    uint8_t rhw = 0;       // pre-transformed vertices
    uint8_t fog = 0;       // shader draws: fog on
    static constexpr int Stages = PGFX_SHADER_STAGES;
    uint8_t samplerKinds[Stages] = {};
    uint32_t vertexFormat = 0; // FVF, or the vertex shader's handle
    uint32_t pixelShader = 0;  // shader draws: the pixel shader's handle or 0
    uint32_t stride0 = 0, stride1 = 0;
    uint32_t targetFormat = 0, depthFormat = 0; // depth 0: no depth buffer
    uint32_t raster[RasterStateCount] = {};
    struct Stage {
        uint32_t format = 0;
        uint8_t type = NoTexture;
        uint8_t potWidth = 0, potHeight = 0, oneLevel = 0;
        uint32_t sampler[SamplerStateCount] = {};
        bool operator==(const Stage&) const = default;
    } stage[Stages];
    PGfxFFKey ff = {}; // fixed-function draws, and shader draws without a pixel shader

    // Whether a stage past the fourth is in use (the record is then of Version8).
    bool Wide() const;
    // The bytes that name the kind (the record binary without the group).
    std::vector<uint8_t> Encode() const;
    bool operator==(const PGfxDrawKind&) const = default;
};

class PGfxDrawJournal {
public:
    static constexpr uint32_t RecordFormat = 0x4B4E5244; // "DRNK"
    static constexpr uint8_t Version = 1;
    static constexpr uint8_t Version8 = 2;
    // Largest stride a kept kind may have (the off-screen draw's vertices are zeros of it).
    static constexpr uint32_t MaxStride = 512;
    // The runs in a row that may draw a kind ahead without drawing it in play; the next one
    // drops it.
    static constexpr uint32_t MaxRunsUndrawn = 20;
    static constexpr uint32_t AgesFormat = 0x45474144; // "DAGE"
    using Ages = std::unordered_map<PGfxProgramCache::Digest, uint32_t, PGfxProgramCache::DigestHash>;

    // The bit of a record's group that says a place follows it.
    static constexpr uint32_t PlaceBit = 0x80000000u;
    // The longest name of a place.
    static constexpr size_t MaxPlace = 64;
    // Whether a name can be a place's: 1 to MaxPlace bytes, no control characters, no space
    // at either end (a list of kinds writes it at the end of a line).
    static bool PlaceNameValid(std::string_view place);

    // A record binary: the group, the place (none: every scene of the group) and the kind.
    // The group is below PlaceBit, the place empty or valid.
    static std::vector<uint8_t> EncodeRecord(const PGfxDrawKind& kind, uint32_t group, std::string_view place = {});
    // Reads a record binary; false for one of another version or length, or with any value
    // out of the range a draw can have (the kind is then unusable). A record kept for a
    // place is read only when place is given (it is then set, and cleared for other records).
    static bool DecodeRecord(const uint8_t* data, size_t size, PGfxDrawKind& kind, uint32_t& group,
                             std::string* place = nullptr);
    // Whether every field of a fixed-function key is in the range the programs are made for.
    static bool KeyInRange(const PGfxFFKey& key);

    // The name of the record of the counts of runs without a draw in play.
    static PGfxProgramCache::Digest AgesDigest();
    // The counts a cache keeps (none when it keeps no such record or a damaged one).
    static Ages ReadAges(const PGfxProgramCache& cache);
    static std::vector<uint8_t> EncodeAges(const Ages& ages);
    static bool DecodeAges(const uint8_t* data, size_t size, Ages& ages);

    // Draws from now on belong to this group, at this place (none: kept for every scene of
    // the group).
    void SetGroup(uint32_t group, std::string_view place = {});
    // Notes a draw in play. True when its kind is new to this run; a kind the cache does not
    // hold yet is put there under the current group (cache may be null: nothing is kept). The
    // first draw of a kind this run drew ahead clears its count of runs without a draw; the
    // first such draw of a group counts this run for the group's other kinds drawn ahead.
    bool Note(const PGfxDrawKind& kind, PGfxProgramCache* cache);
    // The kinds of a group the cache holds that this run has not drawn, in the order they
    // were first kept: those kept for every scene of the group, and with a place those kept
    // for the group at that place; each is marked drawn (and its record used). A kind that
    // counts MaxRunsUndrawn runs without a draw already is not handed out but dropped from
    // the cache.
    std::vector<PGfxDrawKind> TakeUndrawn(PGfxProgramCache& cache, uint32_t group, std::string_view place = {});
    // The name of a kind's record in the cache, from the kind's bytes (PGfxDrawKind::Encode),
    // and the place it is kept for (none: every scene of its group).
    static PGfxProgramCache::Digest DigestOf(const std::vector<uint8_t>& bytes, std::string_view place = {});

private:
    struct Ahead {
        uint32_t group = 0;
        PGfxProgramCache::Digest record; // the record it was taken from
    };

    uint32_t m_group = 0;
    std::string m_place;
    // The kinds this run drew (by the digest of the kind alone), and those it drew since the
    // group or the place changed.
    std::unordered_set<PGfxProgramCache::Digest, PGfxProgramCache::DigestHash> m_seen, m_seenHere;
    // The kinds this run drew ahead and has not drawn in play yet, with their groups.
    std::unordered_map<PGfxProgramCache::Digest, Ahead, PGfxProgramCache::DigestHash> m_ahead;
    // The groups this run played: it drew in play a kind of theirs that it had drawn ahead.
    std::unordered_set<uint32_t> m_played;
    // The kind noted last, to skip the digest for the run of draws of one kind.
    PGfxDrawKind m_last;
    bool m_haveLast = false;
};
