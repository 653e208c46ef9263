#include "platform/PGfxDrawJournal.h"

#include "platform/PByteFields.h"
#include "platform/PGfxTypes.h"

#include <cstring>
#include <string_view>

const uint32_t PGfxDrawKind::RasterStates[RasterStateCount] = {
    PGFX_RS_ALPHABLENDENABLE, PGFX_RS_SRCBLEND,      PGFX_RS_DESTBLEND,   PGFX_RS_BLENDOP,
    PGFX_RS_ZENABLE,          PGFX_RS_ZFUNC,         PGFX_RS_ZWRITEENABLE, PGFX_RS_CULLMODE,
    PGFX_RS_FILLMODE,         PGFX_RS_COLORWRITEENABLE, PGFX_RS_STENCILENABLE, PGFX_RS_STENCILFUNC,
    PGFX_RS_STENCILFAIL,      PGFX_RS_STENCILZFAIL,  PGFX_RS_STENCILPASS, PGFX_RS_STENCILWRITEMASK,
};

const uint32_t PGfxDrawKind::SamplerStates[SamplerStateCount] = {
    PGFX_TSS_ADDRESSU,  PGFX_TSS_ADDRESSV,  PGFX_TSS_ADDRESSW,      PGFX_TSS_MINFILTER,
    PGFX_TSS_MAGFILTER, PGFX_TSS_MIPFILTER, PGFX_TSS_MAXANISOTROPY, PGFX_TSS_MIPMAPLODBIAS,
};

namespace {

// Every field of the fixed-function key is a byte, so its bytes in field order are the key.
static_assert(sizeof(PGfxFFKey) == 22 + PGFX_GL_MAX_LIGHTS + 5 + PGFX_GL_MAX_STAGES * sizeof(PGfxFFStage));
static_assert(sizeof(PGfxFFStage) == 14);

constexpr size_t kStageBytes = 4 + 4 + 4 * PGfxDrawKind::SamplerStateCount;
// The kind's bytes with four stages (Version) or eight (Version8).
constexpr size_t KindBytes(int stages)
{
    return 1 + 4 + size_t(stages) + 4 * 6 + 4 * PGfxDrawKind::RasterStateCount + size_t(stages) * kStageBytes +
           sizeof(PGfxFFKey);
}

bool KindFlag(uint8_t v) { return v <= 1; }

} // namespace

bool PGfxDrawKind::Wide() const
{
    for (int s = 4; s < Stages; ++s)
        if (samplerKinds[s] || !(stage[s] == Stage()))
            return true;
    return false;
}

std::vector<uint8_t> PGfxDrawKind::Encode() const
{
    const bool wide = Wide();
    const int stages = wide ? Stages : 4;
    std::vector<uint8_t> out;
    out.reserve(KindBytes(stages));
    PPutU8(out, wide ? PGfxDrawJournal::Version8 : PGfxDrawJournal::Version);
    PPutU8(out, shader);
    PPutU8(out, primitive);
    PPutU8(out, rhw);
    PPutU8(out, fog);
    for (int s = 0; s < stages; ++s)
        PPutU8(out, samplerKinds[s]);
    PPutU32(out, vertexFormat);
    PPutU32(out, pixelShader);
    PPutU32(out, stride0);
    PPutU32(out, stride1);
    PPutU32(out, targetFormat);
    PPutU32(out, depthFormat);
    for (uint32_t v : raster)
        PPutU32(out, v);
    for (int n = 0; n < stages; ++n) {
        const Stage& s = stage[n];
        PPutU32(out, s.format);
        PPutU8(out, s.type);
        PPutU8(out, s.potWidth);
        PPutU8(out, s.potHeight);
        PPutU8(out, s.oneLevel);
        for (uint32_t v : s.sampler)
            PPutU32(out, v);
    }
    uint8_t key[sizeof(PGfxFFKey)];
    std::memcpy(key, &ff, sizeof key);
    out.insert(out.end(), key, key + sizeof key);
    return out;
}

std::vector<uint8_t> PGfxDrawJournal::EncodeRecord(const PGfxDrawKind& kind, uint32_t group)
{
    std::vector<uint8_t> out;
    PPutU32(out, group);
    const std::vector<uint8_t> bytes = kind.Encode();
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

bool PGfxDrawJournal::KeyInRange(const PGfxFFKey& k)
{
    if (!KindFlag(k.rhw) || !KindFlag(k.hasNormal) || !KindFlag(k.hasDiffuse) || !KindFlag(k.hasSpecular) || k.texCount > 8 ||
        !KindFlag(k.lighting) || !KindFlag(k.specular) || !KindFlag(k.localViewer) || !KindFlag(k.normalize) ||
        k.lightCount > PGFX_GL_MAX_LIGHTS || k.fogAt > PGFX_FOGAT_SPECULAR || k.fogMode > PGFX_FOG_LINEAR ||
        !KindFlag(k.fogRange) || k.alphaFunc > PGFX_CMP_ALWAYS || k.stageCount > PGFX_GL_MAX_STAGES)
        return false;
    for (uint8_t size : k.texSize)
        if (size > 4)
            return false;
    for (uint8_t source : k.materialSource)
        if (source > 2)
            return false;
    for (uint8_t type : k.lightType)
        if (type > PGFX_LIGHT_DIRECTIONAL)
            return false;
    for (const PGfxFFStage& s : k.stage) {
        if (s.colorOp > PGFX_TOP_LERP || s.alphaOp > PGFX_TOP_LERP || s.texType > 2 ||
            s.tcSource > PGFX_TC_REFLECTION || s.tcSize > 4 || s.ttffCount > 4 || !KindFlag(s.projected) ||
            s.result > PGFX_TA_TEMP)
            return false;
    }
    return true;
}

bool PGfxDrawJournal::DecodeRecord(const uint8_t* data, size_t size, PGfxDrawKind& kind, uint32_t& group)
{
    if (!data || size < 5)
        return false;
    const uint8_t version = data[4];
    const int stages = version == Version ? 4 : version == Version8 ? PGfxDrawKind::Stages : 0;
    if (!stages || size != 4 + KindBytes(stages))
        return false;
    PByteReader r{data, size};
    PGfxDrawKind k;
    group = r.U32();
    r.U8();
    k.shader = r.U8();
    k.primitive = r.U8();
    k.rhw = r.U8();
    k.fog = r.U8();
    for (int s = 0; s < stages; ++s)
        k.samplerKinds[s] = r.U8();
    k.vertexFormat = r.U32();
    k.pixelShader = r.U32();
    k.stride0 = r.U32();
    k.stride1 = r.U32();
    k.targetFormat = r.U32();
    k.depthFormat = r.U32();
    for (uint32_t& v : k.raster)
        v = r.U32();
    for (int n = 0; n < stages; ++n) {
        PGfxDrawKind::Stage& s = k.stage[n];
        s.format = r.U32();
        s.type = r.U8();
        s.potWidth = r.U8();
        s.potHeight = r.U8();
        s.oneLevel = r.U8();
        for (uint32_t& v : s.sampler)
            v = r.U32();
    }
    if (!r.ok || r.left != sizeof(PGfxFFKey))
        return false;
    std::memcpy(&k.ff, r.p, sizeof(PGfxFFKey));
    if (!KindFlag(k.shader) || k.primitive > PGfxDrawKind::Triangles || !KindFlag(k.rhw) || !KindFlag(k.fog) ||
        k.stride0 == 0 || k.stride0 > MaxStride || k.stride1 > MaxStride || !KeyInRange(k.ff))
        return false;
    for (uint8_t s : k.samplerKinds)
        if (s > 2)
            return false;
    for (const PGfxDrawKind::Stage& s : k.stage)
        if (s.type > PGfxDrawKind::TextureDepth || !KindFlag(s.potWidth) || !KindFlag(s.potHeight) || !KindFlag(s.oneLevel))
            return false;
    // One kind has one record: an eight-stage record of a kind that uses four is not one.
    if (k.Wide() != (version == Version8))
        return false;
    kind = k;
    return true;
}

PGfxProgramCache::Digest PGfxDrawJournal::DigestOf(const std::vector<uint8_t>& bytes)
{
    return PGfxProgramCache::DigestOf(
        {"draw kind", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
}

bool PGfxDrawJournal::Note(const PGfxDrawKind& kind, PGfxProgramCache* cache)
{
    if (m_haveLast && kind == m_last)
        return false;
    m_last = kind;
    m_haveLast = true;
    const std::vector<uint8_t> bytes = kind.Encode();
    const PGfxProgramCache::Digest digest = DigestOf(bytes);
    if (!m_seen.insert(digest).second)
        return false;
    if (cache && !cache->Find(digest))
        cache->Put(digest, RecordFormat, EncodeRecord(kind, m_group));
    return true;
}

std::vector<PGfxDrawKind> PGfxDrawJournal::TakeUndrawn(PGfxProgramCache& cache, uint32_t group)
{
    std::vector<PGfxDrawKind> kinds;
    std::vector<PGfxProgramCache::Digest> found;
    cache.ForEachOf(RecordFormat, [&](const PGfxProgramCache::Digest& digest, const PGfxProgramCache::Record& r) {
        PGfxDrawKind kind;
        uint32_t recordGroup = 0;
        if (m_seen.count(digest) || !DecodeRecord(r.binary.data(), r.binary.size(), kind, recordGroup) ||
            recordGroup != group || !(DigestOf(kind.Encode()) == digest))
            return;
        kinds.push_back(kind);
        found.push_back(digest);
    });
    for (const PGfxProgramCache::Digest& digest : found) {
        m_seen.insert(digest);
        cache.Find(digest);
    }
    return kinds;
}
