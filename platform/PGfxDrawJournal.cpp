/*
 * Turns kinds of draw into bytes and back, and decides from them which kinds are kept, drawn ahead
 * or dropped. A digest of a kind's bytes is its identity both in the cache and in the sets of this
 * run, so encoding must give equal kinds equal bytes. TakeUndrawn reads the kept records, hands
 * out kinds and marks them seen and ahead; Note later meets the same digests in play, settles
 * their counts and stores what is new. SetGroup has to come before the draws it is meant to label,
 * as Note files them under the current group and place.
 */
#include "platform/PGfxDrawJournal.h"

#include "platform/PByteFields.h"
#include "platform/PGfxTypes.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

// A position here is a position in raster and in the record. Swapping two entries would change
// neither length nor version, so records already kept would be read with their states mixed up.
const uint32_t PGfxDrawKind::RasterStates[RasterStateCount] = {
    PGFX_RS_ALPHABLENDENABLE, PGFX_RS_SRCBLEND,      PGFX_RS_DESTBLEND,   PGFX_RS_BLENDOP,
    PGFX_RS_ZENABLE,          PGFX_RS_ZFUNC,         PGFX_RS_ZWRITEENABLE, PGFX_RS_CULLMODE,
    PGFX_RS_FILLMODE,         PGFX_RS_COLORWRITEENABLE, PGFX_RS_STENCILENABLE, PGFX_RS_STENCILFUNC,
    PGFX_RS_STENCILFAIL,      PGFX_RS_STENCILZFAIL,  PGFX_RS_STENCILPASS, PGFX_RS_STENCILWRITEMASK,
};

// The order is fixed for the same reason, here for each stage's sampler array: entry 3, say, is
// the minifying filter.
const uint32_t PGfxDrawKind::SamplerStates[SamplerStateCount] = {
    PGFX_TSS_ADDRESSU,  PGFX_TSS_ADDRESSV,  PGFX_TSS_ADDRESSW,      PGFX_TSS_MINFILTER,
    PGFX_TSS_MAGFILTER, PGFX_TSS_MIPFILTER, PGFX_TSS_MAXANISOTROPY, PGFX_TSS_MIPMAPLODBIAS,
};

namespace {

// Every field of the fixed-function key is a byte, so its bytes in field order are the key.
static_assert(sizeof(PGfxFFKey) == 22 + PGFX_GL_MAX_LIGHTS + 5 + PGFX_GL_MAX_STAGES * sizeof(PGfxFFStage));
// A field added to the key or its stage stops the build at these checks. Otherwise KindBytes would
// change under the old version number and DecodeRecord would refuse the records kept so far.
static_assert(sizeof(PGfxFFStage) == 14);

// Format, then four single bytes (type, two power-of-two flags, one level), then eight states of
// four bytes: 40 in all.
constexpr size_t kStageBytes = 4 + 4 + 4 * PGfxDrawKind::SamplerStateCount;
// The kind's bytes with four stages (Version) or eight (Version8).
constexpr size_t KindBytes(int stages)
{
    // Without the key, four stages take 1 + 4 + 4 + 24 + 64 + 160 = 257 bytes and eight take 421.
    // Encode must write exactly this many, because DecodeRecord demands the exact length.
    return 1 + 4 + size_t(stages) + 4 * 6 + 4 * PGfxDrawKind::RasterStateCount + size_t(stages) * kStageBytes +
           sizeof(PGfxFFKey);
}

bool KindFlag(uint8_t v) { return v <= 1; }

} // namespace

bool PGfxDrawKind::Wide() const
{
    // Any value that differs from a fresh Stage counts, not just a texture, as a four-stage record
    // would lose it.
    for (int s = 4; s < Stages; ++s)
        if (samplerKinds[s] || !(stage[s] == Stage()))
            return true;
    return false;
}

std::vector<uint8_t> PGfxDrawKind::Encode() const
{
    // The version follows from the contents alone, so a kind has a single encoding and with it a
    // single digest.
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

bool PGfxDrawJournal::PlaceNameValid(std::string_view place)
{
    if (place.empty() || place.size() > MaxPlace || place.front() == ' ' || place.back() == ' ')
        return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative, fall below 0x20 and be refused.
    for (char c : place)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::vector<uint8_t> PGfxDrawJournal::EncodeRecord(const PGfxDrawKind& kind, uint32_t group, std::string_view place)
{
    std::vector<uint8_t> out;
    // Group 3 at place "A1" starts with the bytes 03 00 00 80 02 41 31, and the kind follows;
    // without a place it starts 03 00 00 00. MaxPlace is 64, so the length fits its byte.
    if (place.empty()) {
        PPutU32(out, group);
    } else {
        PPutU32(out, group | PlaceBit);
        PPutU8(out, uint8_t(place.size()));
        out.insert(out.end(), place.begin(), place.end());
    }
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
    // All entries are checked, including those past texCount, and the same goes for the lights and
    // stages below: unused bytes are part of the key and must be in range too.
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

bool PGfxDrawJournal::DecodeRecord(const uint8_t* data, size_t size, PGfxDrawKind& kind, uint32_t& group,
                                   std::string* place)
{
    // Five bytes are the group and at least one more, a version or a place's length, so data[4]
    // can be read below.
    if (!data || size < 5)
        return false;
    PByteReader r{data, size};
    const uint32_t head = r.U32();
    std::string_view at;
    // The length byte is checked against what is left before the name is viewed: a record of 10
    // bytes that claims a name of 6 has only 5 after the length and fails. A caller that passes no
    // place gets no placed records.
    if (head & PlaceBit) {
        // A kind kept for a place: the place's name comes before the kind.
        if (!place || size < 6 || size - 5 < data[4])
            return false;
        at = std::string_view(reinterpret_cast<const char*>(data + 5), data[4]);
        if (!PlaceNameValid(at))
            return false;
        // Starts again just after the name, so that from here on both sorts of record are read
        // alike.
        r = PByteReader{data + 5 + at.size(), size - 5 - at.size()};
    }
    const size_t kindSize = r.left;
    if (kindSize < 1)
        return false;
    // Peeked at, not consumed, because KindBytes includes the version byte; the first U8 below
    // steps over it.
    const uint8_t version = r.p[0];
    const int stages = version == Version ? 4 : version == Version8 ? PGfxDrawKind::Stages : 0;
    if (!stages || kindSize != KindBytes(stages))
        return false;
    PGfxDrawKind k;
    r.U8();
    k.shader = r.U8();
    k.primitive = r.U8();
    k.rhw = r.U8();
    k.fog = r.U8();
    // For a four-stage record the later entries keep their defaults, which is what lets Wide()
    // return false for it.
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
    // Stream 0 needs a stride of 1 to MaxStride, while stream 1 may have 0.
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
    // The outputs are written only once every check has passed, so a failed read leaves the
    // caller's values alone.
    kind = k;
    group = head & ~PlaceBit;
    if (place)
        place->assign(at);
    return true;
}

PGfxProgramCache::Digest PGfxDrawJournal::DigestOf(const std::vector<uint8_t>& bytes, std::string_view place)
{
    const std::string_view kind(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The differing labels keep a kind's record for its whole group apart from its record for a
    // place, so both can be in the cache together.
    if (place.empty())
        return PGfxProgramCache::DigestOf({"draw kind", kind});
    return PGfxProgramCache::DigestOf({"draw kind at a place", place, kind});
}

PGfxProgramCache::Digest PGfxDrawJournal::AgesDigest()
{
    return PGfxProgramCache::DigestOf({"draw kind ages"});
}

std::vector<uint8_t> PGfxDrawJournal::EncodeAges(const Ages& ages)
{
    // In the order of the digests, so that the same counts make the same bytes.
    std::vector<std::pair<PGfxProgramCache::Digest, uint32_t>> sorted(ages.begin(), ages.end());
    // The map's own order is unspecified, hence the sort by the high half and then the low.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.first.high != b.first.high ? a.first.high < b.first.high : a.first.low < b.first.low;
    });
    std::vector<uint8_t> out;
    // A count takes 8 + 8 + 4 bytes, so three of them make a record of 64.
    out.reserve(4 + sorted.size() * 20);
    PPutU32(out, uint32_t(sorted.size()));
    for (const auto& [digest, runs] : sorted) {
        PPutU64(out, digest.high);
        PPutU64(out, digest.low);
        PPutU32(out, runs);
    }
    return out;
}

bool PGfxDrawJournal::DecodeAges(const uint8_t* data, size_t size, Ages& ages)
{
    ages.clear();
    if (!data || size < 4)
        return false;
    PByteReader r{data, size};
    const uint32_t n = r.U32();
    // The count is bounded before it is used, and the length must match exactly: n = 2 needs 44
    // bytes.
    if (n > PGfxProgramCache::MaxRecords || size != 4 + size_t(n) * 20)
        return false;
    // Filled apart from the result, so that a digest met twice fails the read without leaving half
    // the counts behind.
    Ages read;
    for (uint32_t i = 0; i < n; ++i) {
        PGfxProgramCache::Digest d;
        d.high = r.U64();
        d.low = r.U64();
        const uint32_t runs = r.U32();
        if (!read.emplace(d, runs).second)
            return false;
    }
    if (!r.ok)
        return false;
    ages = std::move(read);
    return true;
}

PGfxDrawJournal::Ages PGfxDrawJournal::ReadAges(const PGfxProgramCache& cache)
{
    Ages ages;
    cache.ForEachOf(AgesFormat, [&](const PGfxProgramCache::Digest& d, const PGfxProgramCache::Record& r) {
        if (d == AgesDigest())
            DecodeAges(r.binary.data(), r.binary.size(), ages);
    });
    return ages;
}

void PGfxDrawJournal::SetGroup(uint32_t group, std::string_view place)
{
    // Naming the same group and place again must not reset anything, or kinds already handled here
    // would be looked up in the cache again.
    if (group == m_group && place == m_place)
        return;
    m_group = group;
    m_place = place;
    // Kinds drawn elsewhere in the run have to be looked at afresh for the new place, and
    // forgetting the last kind keeps Note's shortcut from skipping the first of them. What the run
    // has seen, drawn ahead and played stays.
    m_seenHere.clear();
    m_haveLast = false;
}

bool PGfxDrawJournal::Note(const PGfxDrawKind& kind, PGfxProgramCache* cache)
{
    if (m_haveLast && kind == m_last)
        return false;
    m_last = kind;
    m_haveLast = true;
    const std::vector<uint8_t> bytes = kind.Encode();
    const PGfxProgramCache::Digest digest = DigestOf(bytes);
    // Kinds handed out by TakeUndrawn are in m_seen already, so they are never reported as new,
    // and only a kind already seen can be in m_ahead.
    const bool newToRun = m_seen.insert(digest).second;
    if (!newToRun && !m_ahead.empty()) {
        if (auto ahead = m_ahead.find(digest); ahead != m_ahead.end()) {
            // Drawn ahead, and now in play too: the machine still draws it, and its group's
            // scenes are played in this run; the group's kinds not drawn (yet) count the run.
            const Ahead drawn = ahead->second;
            // Removed before the loop below, so the kind just drawn is not counted as undrawn.
            m_ahead.erase(ahead);
            if (!cache)
                return false;
            Ages ages = ReadAges(*cache);
            // Say A, B and C of one group were drawn ahead with counts 4, 0 and 7. The first draw
            // of A drops its count and raises B to 1 and C to 8. A later draw of B drops its 1 but
            // leaves C at 8, since m_played lets a group count once in a run.
            bool changed = ages.erase(drawn.record) != 0;
            if (m_played.insert(drawn.group).second)
                for (const auto& [other, otherAhead] : m_ahead)
                    if (otherAhead.group == drawn.group) {
                        ++ages[otherAhead.record];
                        changed = true;
                    }
            if (changed)
                cache->Put(AgesDigest(), AgesFormat, EncodeAges(ages));
            return false;
        }
    }
    // Kept once for the group and place it is drawn under first (a kind drawn earlier in the
    // run under another group may still be one this place has not kept).
    if (!m_seenHere.insert(digest).second || !cache)
        return newToRun;
    // Looked up by the kind alone, without a place, since that record decides both cases below.
    const PGfxProgramCache::Record* kept = cache->Find(digest);
    if (m_place.empty()) {
        if (!kept)
            cache->Put(digest, RecordFormat, EncodeRecord(kind, m_group));
        return newToRun;
    }
    // At a place: a kind kept for every scene of this group is not kept for the place too.
    PGfxDrawKind keptKind;
    uint32_t keptGroup = 0;
    // A kind kept for group 1 and now drawn in group 2 at a place goes on to get a record for that
    // place; drawn in group 1 it does not.
    if (kept && DecodeRecord(kept->binary.data(), kept->binary.size(), keptKind, keptGroup) && keptGroup == m_group)
        return newToRun;
    const PGfxProgramCache::Digest atPlace = DigestOf(bytes, m_place);
    if (!cache->Find(atPlace))
        cache->Put(atPlace, RecordFormat, EncodeRecord(kind, m_group, m_place));
    return newToRun;
}

std::vector<PGfxDrawKind> PGfxDrawJournal::TakeUndrawn(PGfxProgramCache& cache, uint32_t group, std::string_view place)
{
    // The two digests are equal for a record without a place. Counts go by the record, while what
    // the run has seen goes by the kind.
    struct Found {
        PGfxDrawKind kind;
        PGfxProgramCache::Digest record, digest; // the record's name, the kind's own
    };
    std::vector<Found> found;
    std::unordered_set<PGfxProgramCache::Digest, PGfxProgramCache::DigestHash> kept, taken;
    std::string recordPlace;
    cache.ForEachOf(RecordFormat, [&](const PGfxProgramCache::Digest& digest, const PGfxProgramCache::Record& r) {
        // Noted before any filter, because the clean-up at the end must spare the counts of other
        // groups and places.
        kept.insert(digest);
        Found f;
        uint32_t recordGroup = 0;
        if (!DecodeRecord(r.binary.data(), r.binary.size(), f.kind, recordGroup, &recordPlace) ||
            recordGroup != group || (!recordPlace.empty() && recordPlace != place))
            return;
        const std::vector<uint8_t> bytes = f.kind.Encode();
        // The contents must give the name the record is stored under; otherwise the record is
        // passed over.
        if (!(DigestOf(bytes, recordPlace) == digest))
            return;
        f.record = digest;
        f.digest = recordPlace.empty() ? digest : DigestOf(bytes);
        // A kind kept both for the group and for the place is drawn once.
        if (m_seen.count(f.digest) || !taken.insert(f.digest).second)
            return;
        found.push_back(f);
    });
    std::vector<PGfxDrawKind> ahead;
    // With nothing to hand out, the counts are neither read nor tidied.
    if (found.empty())
        return ahead;
    Ages ages = ReadAges(cache);
    bool changed = false;
    for (const Found& f : found) {
        const auto age = ages.find(f.record);
        // At 19 a kind is handed out once more; at 20 it is dropped.
        if (age != ages.end() && age->second >= MaxRunsUndrawn) {
            // Its group played that many runs without it: the machine no longer makes it.
            ages.erase(age);
            // A dropped kind is not marked seen, so a draw of it later in this run is new to Note
            // and is kept again.
            cache.Remove(f.record);
            changed = true;
            continue;
        }
        // Taken after the group was played in this run: this run counts at once.
        if (m_played.count(group)) {
            ++ages[f.record];
            changed = true;
        }
        // Stops a second call from handing the kind out again; the entry in m_ahead lets Note
        // recognise its first draw in play.
        m_seen.insert(f.digest);
        m_ahead.emplace(f.digest, Ahead{group, f.record});
        // The result is not needed: the lookup is there to mark the record as used.
        cache.Find(f.record);
        ahead.push_back(f.kind);
    }
    // The counts of kinds the cache no longer keeps go with them.
    for (auto it = ages.begin(); it != ages.end();) {
        // Erasing gives the next iterator, so the loop steps forward itself only when it keeps an
        // entry.
        if (kept.count(it->first)) {
            ++it;
        } else {
            it = ages.erase(it);
            changed = true;
        }
    }
    if (changed)
        cache.Put(AgesDigest(), AgesFormat, EncodeAges(ages));
    return ahead;
}
