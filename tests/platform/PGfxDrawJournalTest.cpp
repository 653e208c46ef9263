// The journal of the kinds of draw: kinds noted once per run and kept in the program cache
// under the group they were first drawn in, handed back for drawing ahead of time only when
// this run has not drawn them, and records that cannot be a draw refused.

#include "platform/PGfxDrawJournal.h"
#include "platform/PGfxTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace drawjournal_test {

// A textured, blended fixed-function kind; variant n differs in its destination blend.
PGfxDrawKind SampleKind(uint32_t n = 0)
{
    PGfxDrawKind k;
    k.primitive = PGfxDrawKind::Triangles;
    k.rhw = 1;
    k.vertexFormat = PGFX_FVF_XYZRHW | PGFX_FVF_DIFFUSE | PGFX_FVF_TEX1;
    k.stride0 = 28;
    k.targetFormat = PGFX_FMT_X8R8G8B8;
    k.depthFormat = PGFX_FMT_D24S8;
    k.raster[0] = 1;
    k.raster[1] = PGFX_BLEND_SRCALPHA;
    k.raster[2] = PGFX_BLEND_INVSRCALPHA + n;
    k.stage[0].format = PGFX_FMT_A8R8G8B8;
    k.stage[0].type = PGfxDrawKind::Texture2D;
    k.stage[0].potWidth = k.stage[0].potHeight = 1;
    k.stage[0].sampler[0] = k.stage[0].sampler[1] = PGFX_TADDRESS_WRAP;
    k.ff.rhw = 1;
    k.ff.hasDiffuse = 1;
    k.ff.texCount = 1;
    k.ff.texSize[0] = 2;
    k.ff.stageCount = 1;
    k.ff.stage[0].colorOp = PGFX_TOP_MODULATE;
    k.ff.stage[0].colorArg[1] = PGFX_TA_TEXTURE;
    k.ff.stage[0].result = PGFX_TA_CURRENT;
    k.ff.stage[0].texType = 1;
    k.ff.stage[0].tcSize = 2;
    return k;
}

PGfxProgramCache EmptyCache()
{
    PGfxProgramCache c;
    c.Reset("test\n");
    return c;
}

} // namespace drawjournal_test

using namespace drawjournal_test;

TEST(DrawJournal, RecordsReadBackAsWritten)
{
    const PGfxDrawKind kind = SampleKind();
    const std::vector<uint8_t> record = PGfxDrawJournal::EncodeRecord(kind, 7);
    PGfxDrawKind back;
    uint32_t group = 0;
    ASSERT_TRUE(PGfxDrawJournal::DecodeRecord(record.data(), record.size(), back, group));
    EXPECT_EQ(group, 7u);
    EXPECT_TRUE(back == kind);
    EXPECT_EQ(PGfxDrawJournal::EncodeRecord(back, 7), record);
}

// A kind whose program samples a stage past the fourth keeps all eight stages in a record of
// its own version; the four-stage kinds' records stay as they were (the kinds a cache or a
// shipped list keeps still name the same records), and a record of one version with the
// stages of the other is refused.
TEST(DrawJournal, EightStageKindsHaveRecordsOfTheirOwn)
{
    PGfxDrawKind four = SampleKind();
    four.shader = 1;
    const std::vector<uint8_t> fourRecord = PGfxDrawJournal::EncodeRecord(four, 3);
    EXPECT_EQ(fourRecord[4], PGfxDrawJournal::Version);
    // Group, version, four flags, four sampler kinds, six words, the raster states, four
    // stages, the key.
    EXPECT_EQ(fourRecord.size(), 4 + 1 + 4 + 4 + 4 * 6 + 4 * PGfxDrawKind::RasterStateCount +
                                     4 * (8 + 4 * PGfxDrawKind::SamplerStateCount) + sizeof(PGfxFFKey));

    PGfxDrawKind eight = four;
    eight.samplerKinds[6] = PGFX_SAMPLER_CUBE;
    eight.stage[6].format = PGFX_FMT_A8R8G8B8;
    eight.stage[6].type = PGfxDrawKind::TextureCube;
    eight.stage[6].potWidth = eight.stage[6].potHeight = 1;
    const std::vector<uint8_t> record = PGfxDrawJournal::EncodeRecord(eight, 3);
    EXPECT_EQ(record[4], PGfxDrawJournal::Version8);
    EXPECT_EQ(record.size(), fourRecord.size() + 4 + 4 * (8 + 4 * PGfxDrawKind::SamplerStateCount));
    PGfxDrawKind back;
    uint32_t group = 0;
    ASSERT_TRUE(PGfxDrawJournal::DecodeRecord(record.data(), record.size(), back, group));
    EXPECT_TRUE(back == eight);
    EXPECT_EQ(group, 3u);
    EXPECT_FALSE(PGfxDrawJournal::DigestOf(eight.Encode()) == PGfxDrawJournal::DigestOf(four.Encode()));

    // The four-stage kind written as an eight-stage record (its last stages empty), and the
    // eight-stage record's version byte changed: neither is a record the journal writes.
    PGfxDrawKind emptied = eight;
    emptied.samplerKinds[6] = 0;
    emptied.stage[6] = PGfxDrawKind::Stage();
    const std::vector<uint8_t> padded = PGfxDrawJournal::EncodeRecord(emptied, 3);
    EXPECT_EQ(padded, fourRecord);
    std::vector<uint8_t> relabelled = record;
    relabelled[4] = PGfxDrawJournal::Version;
    EXPECT_FALSE(PGfxDrawJournal::DecodeRecord(relabelled.data(), relabelled.size(), back, group));
    // The eight-stage record with its seventh stage emptied (sampler kind at 9 + 6, the
    // stages from 105 on, 40 bytes each): a four-stage kind in the wrong version.
    std::vector<uint8_t> emptiedRecord = record;
    emptiedRecord[9 + 6] = 0;
    std::fill(emptiedRecord.begin() + 105 + 6 * 40, emptiedRecord.begin() + 105 + 6 * 40 + 8, uint8_t(0));
    EXPECT_FALSE(PGfxDrawJournal::DecodeRecord(emptiedRecord.data(), emptiedRecord.size(), back, group));
    std::vector<uint8_t> intact = record; // the same bytes untouched read back
    EXPECT_TRUE(PGfxDrawJournal::DecodeRecord(intact.data(), intact.size(), back, group));
}

TEST(DrawJournal, RecordsThatCannotBeADrawAreRefused)
{
    const std::vector<uint8_t> good = PGfxDrawJournal::EncodeRecord(SampleKind(), 1);
    // Offsets in the record: group 0..3, version 4, shader 5, primitive 6, stride of stream 0
    // at 21; the fixed-function key is the record's tail.
    const size_t key = good.size() - sizeof(PGfxFFKey);
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& r) { r.clear(); }},
        {"cut short", [](std::vector<uint8_t>& r) { r.pop_back(); }},
        {"too long", [](std::vector<uint8_t>& r) { r.push_back(0); }},
        {"another version", [](std::vector<uint8_t>& r) { r[4] = PGfxDrawJournal::Version + 1; }},
        {"neither shader nor fixed function", [](std::vector<uint8_t>& r) { r[5] = 2; }},
        {"no such primitive", [](std::vector<uint8_t>& r) { r[6] = 3; }},
        {"no stride", [](std::vector<uint8_t>& r) { r[21] = r[22] = r[23] = r[24] = 0; }},
        {"a stride past the limit", [](std::vector<uint8_t>& r) { r[22] = 0x40; }},
        {"more stages than there are", [&](std::vector<uint8_t>& r) { r[key + offsetof(PGfxFFKey, stageCount)] = 5; }},
        {"more lights than there are", [&](std::vector<uint8_t>& r) { r[key + offsetof(PGfxFFKey, lightCount)] = 9; }},
        {"more coordinate sets than there are",
         [&](std::vector<uint8_t>& r) { r[key + offsetof(PGfxFFKey, texCount)] = 9; }},
        {"a texture transform of five values",
         [&](std::vector<uint8_t>& r) { r[key + offsetof(PGfxFFKey, stage) + offsetof(PGfxFFStage, ttffCount)] = 5; }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> r = good;
        c.damage(r);
        PGfxDrawKind kind;
        uint32_t group = 0;
        EXPECT_FALSE(PGfxDrawJournal::DecodeRecord(r.data(), r.size(), kind, group)) << c.what;
    }
    PGfxDrawKind kind;
    uint32_t group = 0;
    EXPECT_FALSE(PGfxDrawJournal::DecodeRecord(nullptr, good.size(), kind, group));
}

TEST(DrawJournal, KindsAreKeptOnceUnderTheGroupTheyWereFirstDrawnIn)
{
    PGfxProgramCache cache = EmptyCache();
    PGfxDrawJournal run;
    EXPECT_TRUE(run.Note(SampleKind(0), &cache)); // group 0
    EXPECT_FALSE(run.Note(SampleKind(0), &cache));
    run.SetGroup(2);
    EXPECT_TRUE(run.Note(SampleKind(1), &cache));
    EXPECT_FALSE(run.Note(SampleKind(0), &cache)); // drawn before: stays in group 0
    EXPECT_TRUE(run.Note(SampleKind(2), &cache));
    EXPECT_EQ(cache.Size(), 3u);

    // The next run, before drawing anything of group 2, gets group 2's kinds in the order they
    // were first drawn, once.
    PGfxDrawJournal next;
    EXPECT_TRUE(next.Note(SampleKind(2), &cache));
    const std::vector<PGfxDrawKind> ahead = next.TakeUndrawn(cache, 2);
    ASSERT_EQ(ahead.size(), 1u);
    EXPECT_TRUE(ahead[0] == SampleKind(1));
    EXPECT_TRUE(next.TakeUndrawn(cache, 2).empty());
    EXPECT_FALSE(next.Note(SampleKind(1), &cache)); // drawn ahead counts as drawn
    const std::vector<PGfxDrawKind> start = next.TakeUndrawn(cache, 0);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_TRUE(start[0] == SampleKind(0));
    EXPECT_EQ(cache.Size(), 3u);

    // Without a cache nothing is kept, but the run still knows what it drew.
    PGfxDrawJournal bare;
    EXPECT_TRUE(bare.Note(SampleKind(0), nullptr));
    EXPECT_FALSE(bare.Note(SampleKind(0), nullptr));
}

TEST(DrawJournal, RecordsThatDoNotMatchTheirNameAreNotDrawn)
{
    PGfxProgramCache cache = EmptyCache();
    // A readable kind filed under another kind's name, and a record that is no kind at all.
    const std::vector<uint8_t> other = SampleKind(1).Encode();
    cache.Put(PGfxProgramCache::DigestOf({"draw kind", std::string_view(reinterpret_cast<const char*>(other.data()),
                                                                        other.size())}),
              PGfxDrawJournal::RecordFormat, PGfxDrawJournal::EncodeRecord(SampleKind(0), 0));
    cache.Put(PGfxProgramCache::DigestOf({"junk"}), PGfxDrawJournal::RecordFormat, {1, 2, 3});
    PGfxDrawJournal run;
    EXPECT_TRUE(run.TakeUndrawn(cache, 0).empty());
}

TEST(DrawJournal, KindsTheirGroupPlaysWithoutForManyRunsAreDropped)
{
    PGfxProgramCache cache = EmptyCache();
    {
        PGfxDrawJournal first;
        first.SetGroup(1);
        for (uint32_t n = 0; n < 3; ++n)
            first.Note(SampleKind(n), &cache);
    }
    // A run draws the group's kinds ahead; one that plays the group draws kind 0 in play,
    // and its first one kind 1 too; kind 2 is never drawn in play again.
    uint32_t played = 0;
    auto run = [&](bool plays) {
        PGfxDrawJournal journal;
        journal.SetGroup(1);
        std::vector<PGfxDrawKind> ahead = journal.TakeUndrawn(cache, 1);
        if (plays) {
            EXPECT_FALSE(journal.Note(SampleKind(0), &cache));
            if (++played == 1) {
                EXPECT_FALSE(journal.Note(SampleKind(1), &cache));
            }
        }
        return ahead;
    };
    const uint32_t runs = PGfxDrawJournal::MaxRunsUndrawn;
    // Runs that never show the group count for none of its kinds, however many.
    for (uint32_t n = 1; n <= 3 * runs; ++n)
        ASSERT_EQ(run(false).size(), 3u) << "run " << n;
    EXPECT_TRUE(PGfxDrawJournal::ReadAges(cache).empty());
    // Runs that play it: kind 2 goes after as many without it, kind 1 a run later.
    for (uint32_t n = 1; n <= runs; ++n)
        ASSERT_EQ(run(true).size(), 3u) << "run " << n;
    EXPECT_EQ(run(false).size(), 2u); // dropped when handed out, played or not
    std::vector<PGfxDrawKind> ahead = run(true);
    ASSERT_EQ(ahead.size(), 2u);
    EXPECT_TRUE(ahead[0] == SampleKind(0));
    EXPECT_TRUE(ahead[1] == SampleKind(1));
    EXPECT_EQ(cache.Size(), 3u); // two kinds and the counts
    ahead = run(true);
    ASSERT_EQ(ahead.size(), 1u);
    EXPECT_TRUE(ahead[0] == SampleKind(0));
    for (uint32_t n = 1; n <= 2 * runs; ++n)
        ASSERT_EQ(run(true).size(), 1u) << "run " << n;
    // Kind 0, drawn in every run that played the group, counts nothing; the counts of the
    // dropped kinds went with them.
    EXPECT_TRUE(PGfxDrawJournal::ReadAges(cache).empty());

    // A dropped kind drawn again is kept again, in the group of its draw.
    PGfxDrawJournal again;
    again.SetGroup(1);
    EXPECT_TRUE(again.Note(SampleKind(2), &cache));
    PGfxDrawJournal next;
    EXPECT_EQ(next.TakeUndrawn(cache, 1).size(), 2u);
}

TEST(DrawJournal, CountsOfRunsWithoutADrawReadBackOrAreRefused)
{
    PGfxDrawJournal::Ages ages;
    ages[PGfxDrawJournal::DigestOf(SampleKind(0).Encode())] = 3;
    ages[PGfxDrawJournal::DigestOf(SampleKind(1).Encode())] = 17;
    const std::vector<uint8_t> bytes = PGfxDrawJournal::EncodeAges(ages);
    PGfxDrawJournal::Ages read;
    ASSERT_TRUE(PGfxDrawJournal::DecodeAges(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read, ages);
    EXPECT_EQ(PGfxDrawJournal::EncodeAges(read), bytes);

    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"cut short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"a byte more", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"a count past the bytes", [](std::vector<uint8_t>& b) { b[0] = 3; }},
        {"a huge count", [](std::vector<uint8_t>& b) { b[3] = 0x80; }},
        {"a digest twice", [](std::vector<uint8_t>& b) { std::copy(b.begin() + 4, b.begin() + 20, b.begin() + 24); }},
        {"nothing", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = bytes;
        c.damage(bad);
        PGfxDrawJournal::Ages out = ages;
        EXPECT_FALSE(PGfxDrawJournal::DecodeAges(bad.data(), bad.size(), out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }

    // A damaged record of counts in a cache counts nothing: the kinds are still drawn ahead,
    // and the next count writes the record whole again.
    PGfxProgramCache cache = EmptyCache();
    PGfxDrawJournal first;
    first.Note(SampleKind(0), &cache);
    first.Note(SampleKind(1), &cache);
    cache.Put(PGfxDrawJournal::AgesDigest(), PGfxDrawJournal::AgesFormat, {1, 2, 3});
    EXPECT_TRUE(PGfxDrawJournal::ReadAges(cache).empty());
    PGfxDrawJournal next;
    EXPECT_EQ(next.TakeUndrawn(cache, 0).size(), 2u);
    next.Note(SampleKind(0), &cache);
    const PGfxDrawJournal::Ages counted = PGfxDrawJournal::ReadAges(cache);
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted.begin()->first, PGfxDrawJournal::DigestOf(SampleKind(1).Encode()));
    EXPECT_EQ(counted.begin()->second, 1u);
}

// The battles at one place draw ahead what every battle drew and what the battles there drew,
// not what only the battles at other places drew.
TEST(DrawJournal, KindsDrawnAtAPlaceAreDrawnAheadThereAlone)
{
    PGfxProgramCache cache = EmptyCache();
    {
        PGfxDrawJournal run;
        run.SetGroup(1);
        run.Note(SampleKind(0), &cache); // every battle's (as a list of older runs kept it)
        run.SetGroup(2);
        run.Note(SampleKind(1), &cache); // the flight's
        run.SetGroup(1, "Ashmere");
        EXPECT_FALSE(run.Note(SampleKind(0), &cache));
        EXPECT_FALSE(run.Note(SampleKind(1), &cache));
        EXPECT_TRUE(run.Note(SampleKind(2), &cache));
        run.SetGroup(1, "Kiln");
        EXPECT_TRUE(run.Note(SampleKind(3), &cache));
    }
    // Kind 0 is not kept for Ashmere too; kind 1, of the flight, is kept for it as well.
    EXPECT_EQ(cache.Size(), 5u);
    auto takes = [&](uint32_t group, const char* place) {
        PGfxDrawJournal next;
        std::vector<PGfxDrawKind> ahead = next.TakeUndrawn(cache, group, place);
        EXPECT_TRUE(next.TakeUndrawn(cache, group, place).empty()) << place;
        return ahead;
    };
    EXPECT_EQ(takes(1, "Ashmere"), (std::vector<PGfxDrawKind>{SampleKind(0), SampleKind(1), SampleKind(2)}));
    EXPECT_EQ(takes(1, "Kiln"), (std::vector<PGfxDrawKind>{SampleKind(0), SampleKind(3)}));
    EXPECT_EQ(takes(1, "Soot"), (std::vector<PGfxDrawKind>{SampleKind(0)}));
    EXPECT_EQ(takes(1, ""), (std::vector<PGfxDrawKind>{SampleKind(0)}));
    EXPECT_EQ(takes(2, "Ashmere"), (std::vector<PGfxDrawKind>{SampleKind(1)}));
    EXPECT_EQ(takes(2, ""), (std::vector<PGfxDrawKind>{SampleKind(1)}));

    // A kind kept for two places (seeded by a list) and for the group is drawn ahead once.
    const std::vector<uint8_t> bytes = SampleKind(0).Encode();
    cache.Put(PGfxDrawJournal::DigestOf(bytes, "Ashmere"), PGfxDrawJournal::RecordFormat,
              PGfxDrawJournal::EncodeRecord(SampleKind(0), 1, "Ashmere"));
    EXPECT_EQ(takes(1, "Ashmere"), (std::vector<PGfxDrawKind>{SampleKind(0), SampleKind(1), SampleKind(2)}));

    // A place's kind its battles stop drawing goes after as many runs there without it; runs
    // at other places do not count for it.
    for (uint32_t n = 0; n < 3 * PGfxDrawJournal::MaxRunsUndrawn; ++n) {
        PGfxDrawJournal elsewhere;
        elsewhere.SetGroup(1, "Kiln");
        ASSERT_EQ(elsewhere.TakeUndrawn(cache, 1, "Kiln").size(), 2u);
        elsewhere.Note(SampleKind(0), &cache);
        elsewhere.Note(SampleKind(3), &cache);
    }
    for (uint32_t n = 0; n <= PGfxDrawJournal::MaxRunsUndrawn; ++n) {
        PGfxDrawJournal there;
        there.SetGroup(1, "Ashmere");
        ASSERT_EQ(there.TakeUndrawn(cache, 1, "Ashmere").size(), n < PGfxDrawJournal::MaxRunsUndrawn ? 3u : 2u)
            << "run " << n;
        there.Note(SampleKind(0), &cache);
        there.Note(SampleKind(1), &cache);
    }
    EXPECT_EQ(takes(1, "Ashmere"), (std::vector<PGfxDrawKind>{SampleKind(0), SampleKind(1)}));
    EXPECT_EQ(takes(1, "Kiln"), (std::vector<PGfxDrawKind>{SampleKind(0), SampleKind(3)}));
}

TEST(DrawJournal, RecordsOfAPlaceReadBackAsWrittenOrAreRefused)
{
    const std::vector<uint8_t> record = PGfxDrawJournal::EncodeRecord(SampleKind(), 1, "Tallow Keep");
    PGfxDrawKind kind;
    uint32_t group = 0;
    std::string place = "before";
    ASSERT_TRUE(PGfxDrawJournal::DecodeRecord(record.data(), record.size(), kind, group, &place));
    EXPECT_TRUE(kind == SampleKind());
    EXPECT_EQ(group, 1u);
    EXPECT_EQ(place, "Tallow Keep");
    EXPECT_EQ(PGfxDrawJournal::EncodeRecord(kind, group, place), record);
    // Read by one that asks for no place (as the kinds of a whole group are read), it is none.
    EXPECT_FALSE(PGfxDrawJournal::DecodeRecord(record.data(), record.size(), kind, group));
    // A record of a whole group read with a place asked for clears it.
    const std::vector<uint8_t> whole = PGfxDrawJournal::EncodeRecord(SampleKind(), 1);
    ASSERT_TRUE(PGfxDrawJournal::DecodeRecord(whole.data(), whole.size(), kind, group, &place));
    EXPECT_EQ(place, "");

    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"cut in the name", [](std::vector<uint8_t>& r) { r.resize(8); }},
        {"a name longer than the record", [](std::vector<uint8_t>& r) { r[4] = 0xff; }},
        {"a name longer than a place's", [](std::vector<uint8_t>& r) { r[4] = uint8_t(PGfxDrawJournal::MaxPlace + 1); }},
        {"an empty name", [](std::vector<uint8_t>& r) { r[4] = 0; }},
        {"a name one byte short", [](std::vector<uint8_t>& r) { r[4] = 10; }},
        {"a control character in the name", [](std::vector<uint8_t>& r) { r[8] = '\n'; }},
        {"a space ending the name", [](std::vector<uint8_t>& r) { r[15] = ' '; }},
        {"the kind cut short", [](std::vector<uint8_t>& r) { r.pop_back(); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> r = record;
        c.damage(r);
        EXPECT_FALSE(PGfxDrawJournal::DecodeRecord(r.data(), r.size(), kind, group, &place)) << c.what;
    }
}
