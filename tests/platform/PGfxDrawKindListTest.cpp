// The shipped list of kinds of draw: written and read back whole, refused whole (with the line
// that is wrong) when it is cut short, oversized, of another kind of file or holds a line that
// is not a kind; and taken into a program cache as an earlier run's journal.

#include "platform/PGfxDrawKindList.h"
#include "platform/PGfxProgramCache.h"
#include "platform/PGfxTypes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace drawkindlist_test {

// A textured fixed-function kind; variant n differs in its destination blend.
PGfxDrawKind Kind(uint32_t n)
{
    PGfxDrawKind k;
    k.primitive = PGfxDrawKind::Triangles;
    k.rhw = 1;
    k.vertexFormat = PGFX_FVF_XYZRHW | PGFX_FVF_DIFFUSE | PGFX_FVF_TEX1;
    k.stride0 = 28;
    k.targetFormat = PGFX_FMT_X8R8G8B8;
    k.raster[0] = 1;
    k.raster[1] = PGFX_BLEND_ONE;
    k.raster[2] = PGFX_BLEND_ONE + n;
    k.stage[0].format = PGFX_FMT_A8R8G8B8;
    k.stage[0].type = PGfxDrawKind::Texture2D;
    k.ff.rhw = 1;
    k.ff.hasDiffuse = 1;
    k.ff.texCount = 1;
    k.ff.stageCount = 1;
    k.ff.stage[0].colorOp = PGFX_TOP_MODULATE;
    k.ff.stage[0].colorArg[1] = PGFX_TA_TEXTURE;
    k.ff.stage[0].texType = 1;
    return k;
}

std::vector<PGfxDrawKindEntry> Sample()
{
    return {{1, Kind(0)}, {1, Kind(1)}, {2, Kind(2)}};
}

bool Parse(const std::string& text, std::vector<PGfxDrawKindEntry>& out, std::string& error)
{
    return PGfxDrawKindList::Parse(text.data(), text.size(), out, error);
}

// The text with the first occurrence of a piece replaced.
std::string With(std::string text, const std::string& piece, const std::string& by)
{
    const size_t at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return at == std::string::npos ? text : text.replace(at, piece.size(), by);
}

} // namespace drawkindlist_test

using namespace drawkindlist_test;

TEST(DrawKindList, AListReadsBackAsWrittenWithCommentsBlankLinesAndCrLf)
{
    const std::string text = PGfxDrawKindList::Write(Sample(), "made by a test");
    std::vector<PGfxDrawKindEntry> back;
    std::string error;
    ASSERT_TRUE(Parse(text, back, error)) << error;
    EXPECT_EQ(back, Sample());

    // As an editor on another system may leave it: CR LF, blank lines, comments, upper-case hex.
    std::string edited;
    for (char c : With(text, "\nkind 2", "\n\n  # the system's kinds\nkind 2"))
        edited += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const size_t hex = edited.find("kind 2 ") + 7;
    for (size_t i = hex; i < edited.size() && edited[i] != '\r'; ++i)
        edited[i] = char(std::toupper(static_cast<unsigned char>(edited[i])));
    ASSERT_TRUE(Parse(edited, back, error)) << error;
    EXPECT_EQ(back, Sample());
}

TEST(DrawKindList, BadListsAreRefusedWholeNamingTheLine)
{
    const std::string good = PGfxDrawKindList::Write(Sample());
    const std::string kindLine = good.substr(good.find("kind 1"), good.find('\n', good.find("kind 1")) -
                                                                     good.find("kind 1"));
    const std::string hex = kindLine.substr(7);
    // A record of the next version: the kind's first byte is the version.
    std::string nextVersion = hex;
    nextVersion[1] = char(nextVersion[1] + 1);
    std::string manyKinds = std::string(PGfxDrawKindList::Magic) + "\n";
    for (size_t i = 0; i <= PGfxDrawKindList::MaxKinds; ++i)
        manyKinds += kindLine + "\n";
    manyKinds += "end " + std::to_string(PGfxDrawKindList::MaxKinds + 1) + "\n";
    ASSERT_LE(manyKinds.size(), PGfxDrawKindList::MaxBytes) << "the kinds' count is reached before the size";

    struct Case {
        const char* what;
        std::string text;
        const char* says; // in the error
    };
    const Case cases[] = {
        {"empty", "", "empty"},
        {"another kind of file", With(good, "kinds 2", "kinds 3"), "line 1:"},
        {"a saved game's first bytes", std::string("\x01\x00\x00\x00KSAV", 8), "line 1:"},
        {"cut in the middle of a kind", good.substr(0, good.find("kind 1") + 60), "line 2:"},
        {"cut before its end", good.substr(0, good.find("end")), "no \"end\""},
        {"an end that counts other kinds", With(good, "end 3", "end 2"), "line 5:"},
        {"an end without its count", With(good, "end 3", "end"), "line 5:"},
        {"a kind without its keyword", With(good, "kind 1 ", "1 "), "line 2:"},
        {"another keyword", With(good, "kind 2", "kinds 2"), "line 4:"},
        {"a kind without its group", With(good, "kind 2 ", "kind "), "line 4:"},
        {"a group out of range", With(good, "kind 2", "kind 256"), "line 4:"},
        {"a kind that is not hex", With(good, hex, "zz" + hex.substr(2)), "line 2:"},
        {"a kind of a list without places with a word after it",
         With(With(good, "kinds 2", "kinds 1"), hex, hex + " 00"), "line 2:"},
        {"a place with a control character", With(good, hex, hex + " Ash\x01mere"), "line 2:"},
        {"a place's name too long", With(good, hex, hex + " " + std::string(PGfxDrawJournal::MaxPlace + 1, 'a')),
         "line 2:"},
        {"a kind one byte short", With(good, hex, hex.substr(2)), "line 2:"},
        {"a kind of another version", With(good, hex, nextVersion), "line 2:"},
        {"more after the end", good + "kind 1 " + hex + "\n", "after \"end\""},
        {"oversized", good + "#" + std::string(PGfxDrawKindList::MaxBytes, 'x') + "\n", "larger than"},
        {"too many kinds", manyKinds, "more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PGfxDrawKindEntry> out = Sample();
        std::string error;
        EXPECT_FALSE(Parse(c.text, out, error));
        EXPECT_TRUE(out.empty());
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A list names the places whose battles draw a kind; a list of the first version, which named
// none, still reads.
TEST(DrawKindList, KindsOfPlacesReadBackAndListsWithoutPlacesStillRead)
{
    const std::vector<PGfxDrawKindEntry> atPlaces = {
        {1, Kind(0)}, {1, Kind(1), "Ashmere"}, {1, Kind(1), "Tallow Keep"}, {2, Kind(2)}};
    const std::string text = PGfxDrawKindList::Write(atPlaces);
    EXPECT_NE(text.find(" Tallow Keep\n"), std::string::npos) << text;
    std::vector<PGfxDrawKindEntry> back;
    std::string error;
    ASSERT_TRUE(Parse(text, back, error)) << error;
    EXPECT_EQ(back, atPlaces);
    // Spaces and a CR around the place are not its own.
    ASSERT_TRUE(Parse(With(text, " Ashmere\n", " \t Ashmere  \r\n"), back, error)) << error;
    EXPECT_EQ(back, atPlaces);

    const std::string older = With(PGfxDrawKindList::Write(Sample()), "kinds 2", "kinds 1");
    ASSERT_TRUE(Parse(older, back, error)) << error;
    EXPECT_EQ(back, Sample());
}

// The list written from the survey's caches: a kind that the battles at every place (or at a
// given share of them) drew is listed once for every battle, one drawn at fewer for each of them; a kind listed for
// a whole group is not listed for its places too, and one listed for another whole group (the
// start screen's) is listed for each place instead, since a cache keeps a kind for one whole
// group.
TEST(DrawKindList, KindsDrawnAtEveryPlaceAreListedForTheWholeGroup)
{
    const std::vector<PGfxDrawKindEntry> surveyed = {
        {0, Kind(0)},
        {1, Kind(1), "Ashmere"},
        {1, Kind(2), "Ashmere"},
        {1, Kind(1), "Kiln"},
        {1, Kind(3), "Kiln"},
        {1, Kind(0), "Kiln"}, // also the start screen's (group 0): a kind of the battles too
        {1, Kind(1), "Soot"},
        {1, Kind(3), "Soot"},
        {1, Kind(3), "Soot"}, // twice
        {2, Kind(4)},
        {1, Kind(4), "Soot"},
        {1, Kind(6), "Kiln"}, // at every place, but listed for the whole of group 4
        {4, Kind(6)},
        {1, Kind(6), "Ashmere"},
        {1, Kind(6), "Soot"},
        {2, Kind(5), "Ashmere"}, // the only place of group 2: stays its own
        {3, Kind(5)},
        {3, Kind(5), "Ashmere"}, // listed for the whole group already
    };
    const std::vector<PGfxDrawKindEntry> joined = {
        {0, Kind(0)},
        {1, Kind(1)},
        {1, Kind(2), "Ashmere"},
        {1, Kind(3), "Kiln"},
        {1, Kind(0), "Kiln"},
        {1, Kind(3), "Soot"},
        {2, Kind(4)},
        {1, Kind(4), "Soot"},
        {1, Kind(6), "Ashmere"}, // each place, in the places' order
        {1, Kind(6), "Kiln"},
        {1, Kind(6), "Soot"},
        {4, Kind(6)},
        {2, Kind(5), "Ashmere"},
        {3, Kind(5)},
    };
    EXPECT_EQ(PGfxDrawKindList::JoinPlaces(surveyed), joined);
    EXPECT_EQ(PGfxDrawKindList::JoinPlaces(joined), joined);

    // Listed for every battle when at half the places or more: kind 3, at two of three.
    const std::vector<PGfxDrawKindEntry> joinedAtHalf = {
        {0, Kind(0)},
        {1, Kind(1)},
        {1, Kind(2), "Ashmere"},
        {1, Kind(3)},
        {1, Kind(0), "Kiln"},
        {2, Kind(4)},
        {1, Kind(4), "Soot"},
        {1, Kind(6), "Ashmere"},
        {1, Kind(6), "Kiln"},
        {1, Kind(6), "Soot"},
        {4, Kind(6)},
        {2, Kind(5), "Ashmere"},
        {3, Kind(5)},
    };
    EXPECT_EQ(PGfxDrawKindList::JoinPlaces(surveyed, 2), joinedAtHalf);
}

// A list taken into a cache hands its kinds out per group as an earlier run's journal would: a
// kind listed twice is kept once, in its first group, and a kind this run drew already stays
// in the group it was drawn in.
TEST(DrawKindList, AListIsTakenIntoACacheAsAnEarlierRunsJournal)
{
    PGfxProgramCache cache;
    cache.Reset("test\n");
    cache.Put(PGfxProgramCache::DigestOf({"a program"}), 7, {1, 2, 3});
    EXPECT_FALSE(PGfxDrawKindList::HasJournal(cache)) << "programs are no journal";
    PGfxDrawJournal drawn;
    drawn.SetGroup(3);
    drawn.Note(Kind(1), &cache);
    EXPECT_TRUE(PGfxDrawKindList::HasJournal(cache));

    std::vector<PGfxDrawKindEntry> list = Sample();
    list.push_back({2, Kind(0)});
    EXPECT_EQ(PGfxDrawKindList::Seed(cache, list), 2u);
    EXPECT_EQ(PGfxDrawKindList::FromCache(cache, {}),
              (std::vector<PGfxDrawKindEntry>{{3, Kind(1)}, {1, Kind(0)}, {2, Kind(2)}}));
    EXPECT_EQ(PGfxDrawKindList::FromCache(cache, {2}), (std::vector<PGfxDrawKindEntry>{{2, Kind(2)}}));

    PGfxDrawJournal next; // the next run's
    EXPECT_EQ(next.TakeUndrawn(cache, 1), (std::vector<PGfxDrawKind>{Kind(0)}));
    EXPECT_EQ(next.TakeUndrawn(cache, 2), (std::vector<PGfxDrawKind>{Kind(2)}));

    // Kinds listed for places are handed out to the battles at those places alone.
    PGfxProgramCache fresh;
    fresh.Reset("test\n");
    const std::vector<PGfxDrawKindEntry> atPlaces = {
        {1, Kind(0)}, {1, Kind(1), "Ashmere"}, {1, Kind(1), "Kiln"}, {1, Kind(2), "Kiln"}, {1, Kind(2), "Kiln"}};
    EXPECT_EQ(PGfxDrawKindList::Seed(fresh, atPlaces), 4u);
    EXPECT_EQ(PGfxDrawKindList::FromCache(fresh, {1}),
              (std::vector<PGfxDrawKindEntry>{{1, Kind(0)}, {1, Kind(1), "Ashmere"}, {1, Kind(1), "Kiln"},
                                              {1, Kind(2), "Kiln"}}));
    EXPECT_EQ(PGfxDrawJournal().TakeUndrawn(fresh, 1, "Ashmere"), (std::vector<PGfxDrawKind>{Kind(0), Kind(1)}));
    EXPECT_EQ(PGfxDrawJournal().TakeUndrawn(fresh, 1, "Kiln"), (std::vector<PGfxDrawKind>{Kind(0), Kind(1), Kind(2)}));
    EXPECT_EQ(PGfxDrawJournal().TakeUndrawn(fresh, 1, "Soot"), (std::vector<PGfxDrawKind>{Kind(0)}));
}
