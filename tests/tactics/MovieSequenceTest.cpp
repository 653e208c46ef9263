// The movie sequence's file reader, its time line over several movies, the movie tags of
// mesh object names and the animation control levels. The movies here are bare TMovie
// records (no scene): the sequence only reads and seeks their times.

#include "tactics/MovieSequence.h"
#include "tactics/TMovie.h"

#include "engine/DFileSystem.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each name is the text between two quotes on one line, and anything else between names may be
// only blanks, line ends or a comment. A star opens a comment that runs to the line's end, so the
// quoted words after "* intro" give no name. A backslash inside a name is kept as it is, and a
// text without names is a success with an empty list.
TEST(MovieSequenceFile, NamesInFileOrder)
{
    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", {}},
        {"* only a comment\r\n", {}},
        {"\"movie_a\"\r\n\"movie_b\"\r\n", {"movie_a", "movie_b"}},
        {"\"a\" \"b\"\t\"c\"", {"a", "b", "c"}},
        {"* intro \"not a name\"\n\"x\" * after a name\n", {"x"}},
        {"\"sub\\dir name\"", {"sub\\dir name"}},
        // A name whose closing quote is the file's last byte is kept like any other.
        {"\"first\"\n\"last\"", {"first", "last"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        std::string error;
        EXPECT_TRUE(MovieSequence::Parse(c.text.data(), c.text.size(), &names, &error)) << c.text << ": " << error;
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST(MovieSequenceFile, BadTextFailsWithTheLineAndReason)
{
    struct Case {
        std::string text;
        const char* reason;
    };
    // The explicit length of 5 in the last case keeps the zero byte and what follows it in the
    // string. Without it the text would stop at "a and fail merely for lacking its second quote,
    // leaving the zero byte untested.
    const Case cases[] = {
        {"\"movie_a\"\n\"movie_b", "line 2: the name has no closing quote"},
        {"\"broken\nname\"", "line 1: the name has no closing quote"},
        {"movie_a", "line 1: text outside quotes"},
        {"\"a\"\n\n\"\"", "line 3: an empty movie name"},
        {"\"" + std::string(300, 'm') + "\"", "longer than 259"},
        {std::string("\"a\0b\"", 5), "no closing quote"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        std::string error;
        EXPECT_FALSE(MovieSequence::Parse(c.text.data(), c.text.size(), &names, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

TEST(MovieSequenceFile, LoadFailsCleanlyWithoutAFileOrAMovie)
{
    // The loader finds its files through the global file system, so this local one stands in for
    // it. The old pointer has to go back before the test returns, since fs is destroyed with it.
    DFileSystem fs;
    fs.Init(nullptr, nullptr);
    DFileSystem* before = g_FileSystem;
    g_FileSystem = &fs;
    const std::string dir = testpaths::MakeTempDir("msq");
    // An ASSERT inside the lambda leaves only the lambda, so a file that can't be written doesn't
    // stop the test here. The binary mode keeps the bytes and the size exactly as given.
    auto write = [&](const char* name, const std::string& text) {
        std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    write("empty.msq", "* nothing to play\n");
    write("bad.msq", "movie_a\n");
    write("missing.msq", "\"movie_nowhere\"\n");
    // One byte over the limit. The content is all blanks, which would parse as an empty sequence,
    // so only the size can make this load fail.
    write("big.msq", std::string(MovieSequence::MaxFileSize + 1, ' '));

    {
        MovieSequence s;
        // No file name at all counts as an empty sequence, not as a failure.
        EXPECT_TRUE(s.Load(nullptr, nullptr));
        EXPECT_TRUE(s.Empty());
    }
    {
        MovieSequence s;
        // The name is given without its extension; Load adds ".msq" itself.
        EXPECT_TRUE(s.Load(nullptr, (dir + "/empty").c_str())) << s.error;
        EXPECT_TRUE(s.Empty());
        // Update and render of an empty sequence do nothing.
        s.Update(1.0f);
        s.Render();
        // An empty sequence doesn't report an end, so code that waits for ended has to ask Empty()
        // as well.
        EXPECT_FALSE(s.ended);
        EXPECT_EQ(s.CurrentMovie(), nullptr);
    }
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing_here", "cannot open"},
        {"bad", "text outside quotes"},
        {"missing", "movie_nowhere"},
        {"big", "larger than 1 MiB"},
    };
    // "missing" parses well and fails only when its movie is loaded, and the error then names that
    // movie. After any of these failures the sequence must hold no entries.
    for (const Case& c : cases) {
        MovieSequence s;
        EXPECT_FALSE(s.Load(nullptr, (dir + "/" + c.name).c_str())) << c.name;
        EXPECT_NE(s.error.find(c.reason), std::string::npos) << c.name << ": " << s.error;
        EXPECT_TRUE(s.Empty()) << c.name;
    }
    g_FileSystem = before;
    std::filesystem::remove_all(dir);
}

// A sequence of bare movies: movie k runs from its start to start + length.
class Timeline : public ::testing::Test {
protected:
    // Builds the list by hand, as loading would need real movie files. Two clocks are kept apart:
    // the entry holds the movie's place on the sequence's time line, while start and end are the
    // movie's own times.
    void Append(float start, float length)
    {
        auto* movie = new TMovie();
        movie->start = start;
        movie->end = start + length;
        movie->time = start;
        auto* node = new MovieSequence::Node();
        // The entry begins at the total so far, so it must be filled before the total grows; that
        // is what leaves no gap between neighbouring movies.
        node->entry = {sequence.total, sequence.total + length, movie};
        // The old last node is needed here and for the link below, so last moves on only
        // afterwards.
        node->previous = sequence.last;
        (sequence.last ? sequence.last->next : sequence.first) = node;
        sequence.last = node;
        ++sequence.count;
        sequence.total += length;
    }
    // Walks k nodes from the first without checking for the end, so k must be below the number of
    // movies appended.
    TMovie* Movie(int k) const
    {
        MovieSequence::Node* n = sequence.first;
        while (k-- > 0)
            n = n->next;
        return n->entry.movie;
    }
    void SetUp() override
    {
        Append(2.0f, 10.0f); // 0 .. 10 on the time line
        Append(0.0f, 5.0f);  // 10 .. 15
    }
    MovieSequence sequence;
};

// The movie's time is its own start plus the distance into its entry: 4 on the time line is 2 + (4
// - 0) = 6 in the first movie, and 12.5 is 0 + (12.5 - 10) = 2.5 in the second. A time on the
// border, 10, belongs to the later movie.
TEST_F(Timeline, SeekClampsAndPicksTheMovie)
{
    struct Case {
        float t;
        int movie;
        float timeline, movieTime;
    };
    const Case cases[] = {
        {-3.0f, 0, 0.0f, 2.0f}, {4.0f, 0, 4.0f, 6.0f},  {10.0f, 1, 10.0f, 0.0f},
        {12.5f, 1, 12.5f, 2.5f}, {99.0f, 1, 15.0f, 5.0f}, // beyond the end: the last movie at its end
    };
    for (const Case& c : cases) {
        sequence.Seek(c.t);
        EXPECT_EQ(sequence.CurrentMovie(), Movie(c.movie)) << c.t;
        EXPECT_FLOAT_EQ(sequence.time, c.timeline) << c.t;
        EXPECT_FLOAT_EQ(Movie(c.movie)->time, c.movieTime) << c.t;
        // Seeking to the very end places the movie there but doesn't mark it as ended.
        EXPECT_FALSE(Movie(c.movie)->ended);
    }
}

TEST_F(Timeline, UpdatePassesIntoTheNextMovieAndEndsOnce)
{
    sequence.Update(0.0f);
    EXPECT_EQ(sequence.CurrentMovie(), Movie(0));
    sequence.Update(9.5f);
    EXPECT_EQ(sequence.CurrentMovie(), Movie(0));
    // The half second left over past the first movie's end is carried into the second, not lost.
    sequence.Update(1.0f); // 10.5: the second movie, sought to 0.5
    EXPECT_EQ(sequence.CurrentMovie(), Movie(1));
    EXPECT_FLOAT_EQ(Movie(1)->time, 0.5f);
    EXPECT_FLOAT_EQ(sequence.time, 10.5f);
    // Paused: the time line stands, nothing ends.
    sequence.paused = true;
    sequence.Update(100.0f);
    EXPECT_FLOAT_EQ(sequence.time, 10.5f);
    EXPECT_FALSE(sequence.ended);
    // The sequence hands its pause on to the current movie during Update.
    EXPECT_TRUE(Movie(1)->paused);
    sequence.paused = false;
    // A step far past the end stops at the total, 10 + 5 = 15.
    sequence.Update(100.0f);
    EXPECT_TRUE(sequence.ended);
    EXPECT_FLOAT_EQ(sequence.time, 15.0f);
}

TEST_F(Timeline, ALoopingSequenceStartsAgain)
{
    sequence.loop = true;
    sequence.Update(0.0f);
    sequence.Update(14.0f);
    EXPECT_EQ(sequence.CurrentMovie(), Movie(1));
    // 14 + 2 = 16 passes the end at 15. Unlike the step between movies, the wrap drops the extra
    // second: the line restarts at 0 and the first movie at its own start, 2.
    sequence.Update(2.0f);
    EXPECT_FALSE(sequence.ended);
    EXPECT_FLOAT_EQ(sequence.time, 0.0f);
    EXPECT_EQ(sequence.CurrentMovie(), Movie(0));
    EXPECT_FLOAT_EQ(Movie(0)->time, 2.0f);
}

TEST_F(Timeline, ClearEmptiesTheTimeline)
{
    sequence.Update(3.0f);
    sequence.Clear();
    EXPECT_TRUE(sequence.Empty());
    EXPECT_EQ(sequence.CurrentMovie(), nullptr);
    EXPECT_FLOAT_EQ(sequence.total, 0.0f);
    // Seeking and updating must still work with no node left.
    sequence.Seek(1.0f);
    sequence.Update(1.0f);
    EXPECT_FALSE(sequence.ended);
}

// The keyword after the # is matched without regard to case, and an unknown one gives a plain
// object, not an error. A second # ends the parameter, so "efx.117#note" gives 117. A planet's
// name keeps its further dots, while a device's second dot separates the slot, which is 0 when
// left out. The geometry flag outweighs the tag in "beacon#ship.3": it becomes a light and its
// number stays 0.
TEST(MovieTags, KindsAndParameters)
{
    struct Case {
        const char* name;
        bool geometry;
        int kind;
        const char* text;
        int number, slot;
    };
    const Case cases[] = {
        {"hull", false, MovieTag::Plain, "", 0, 0},
        {"hull#unknown.3", false, MovieTag::Plain, "", 0, 0},
        {"beacon#ship.3", true, MovieTag::Light, "", 0, 0},
        {"view#__CAMERA__", false, MovieTag::Camera, "", 0, 0},
        {"boom#efx.117#note", false, MovieTag::Effect, "", 117, 0},
        {"#Sun.Solace", false, MovieTag::Sun, "Solace", 0, 0},
        {"p#planet.Sarn.Major", false, MovieTag::Planet, "Sarn.Major", 0, 0},
        {"lead#ship.3", false, MovieTag::Ship, "", 3, 0},
        {"gun#dev.12", false, MovieTag::Device, "", 12, 0},
        {"gun#DEV.12.4", false, MovieTag::Device, "", 12, 4},
        {"g#gate.1", false, MovieTag::Gate, "", 1, 0},
        {"x#loc.Sarn", false, MovieTag::Location, "Sarn", 0, 0},
        {"f#fader.1", false, MovieTag::Fader, "", 1, 0},
        {"a#animctrl.open_doors", false, MovieTag::AnimControl, "open_doors", 0, 0},
        {"i#ionize", false, MovieTag::Ionize, "", 0, 0},
        {"s#shake", false, MovieTag::Shake, "", 0, 0},
    };
    for (const Case& c : cases) {
        MovieTag tag;
        std::string error;
        ASSERT_TRUE(MovieTag::Parse(c.name, c.geometry, &tag, &error)) << c.name << ": " << error;
        EXPECT_EQ(tag.kind, c.kind) << c.name;
        EXPECT_EQ(tag.text, c.text) << c.name;
        EXPECT_EQ(tag.number, c.number) << c.name;
        EXPECT_EQ(tag.slot, c.slot) << c.name;
    }
}

// A known keyword with a bad parameter is an error, unlike an unknown keyword. Trailing letters
// and numbers too large to hold both count as "not a number". The 50 letters after "loc." are
// themselves within 51, so that limit covers more than the parameter: with the keyword and its dot
// there are 54 characters.
TEST(MovieTags, BadTagsFailWithAReason)
{
    struct Case {
        std::string name;
        const char* reason;
    };
    const Case cases[] = {
        {"a#ship", "lacks its parameter"},
        {"a#ship.", "lacks its parameter"},
        {"a#loc", "lacks its parameter"},
        {"a#efx.0", "not a number from 1 to 299"},
        {"a#efx.300", "not a number from 1 to 299"},
        {"a#fader.2", "not a number from 0 to 1"},
        {"a#dev.3.x", "not a number"},
        {"a#dev.0", "not a number from 1 to 299"},
        {"a#ship.3x", "not a number"},
        {"a#ship.99999999999999999999", "not a number"},
        {"a#animctrl." + std::string(24, 'n'), "longer than 23"},
        {"a#loc." + std::string(50, 'n'), "longer than 51"},
    };
    for (const Case& c : cases) {
        MovieTag tag;
        std::string error;
        EXPECT_FALSE(MovieTag::Parse(c.name.c_str(), false, &tag, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// The size of the control picks the level, 1 below 0.2, 2 from 0.2 and 3 from 0.5, and its sign is
// kept: -0.3 gives -2. Zero counts as positive, and an absent control gives 1, so the level has a
// direction in each case.
TEST(MovieAnimationControl, LevelsNeverZero)
{
    struct Case {
        float control;
        bool present;
        int level;
    };
    const Case cases[] = {
        {0.0f, false, 1},  {-0.8f, true, -3}, {-0.5f, true, -3}, {-0.3f, true, -2}, {-0.2f, true, -2},
        {-0.1f, true, -1}, {0.0f, true, 1},   {0.19f, true, 1},  {0.2f, true, 2},   {0.49f, true, 2},
        {0.5f, true, 3},   {4.0f, true, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMovie::AnimLevel(c.control, c.present), c.level) << c.control;
}

} // namespace
