/*
 * Checks the readers that turn file text into typed values, and the writers and key-name formatter
 * that go the other way. Cases put text into a fresh temporary file through the fixture, read it
 * with one reader, then compare the return value, the output and often the next token, so a reader
 * taking too much or too little shows up. Outputs start from marker values to show whether a
 * failed read leaves them alone. Tests that use "#name" constants install a lookup shared by the
 * readers for their own duration.
 */
#include "TextFileFixture.h"

#include "engine/TextValues.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The name arrives without its "#", and case is ignored, so "#SPEED" and "#speed" give the same
// value. An unknown name yields 0, which is why "#nothing" reads as a successful 0 rather than as
// a failure.
float TestConstants(const char* name)
{
    if (strcasecmp(name, "SPEED") == 0)
        return 12.75f;
    if (strcasecmp(name, "NEG") == 0)
        return -3.9f;
    // Far above the int range, so ReadInt has to clamp it to 2147483647.
    if (strcasecmp(name, "HUGE") == 0)
        return 1e30f;
    return 0.0f;
}

// Ties the lookup to a scope: the destructor also runs when a failed ASSERT leaves the test early,
// so later tests don't inherit these constants. It resets to null, not to an earlier lookup, so
// instances must not be nested.
struct ConstantsInstalled {
    ConstantsInstalled() { SetConstantLookup(TestConstants); }
    ~ConstantsInstalled() { SetConstantLookup(nullptr); }
};

// The token after the reader's: shows that a reader took exactly what it should.
std::string NextWord(DFile* f)
{
    char buf[256];
    return f->NextToken(buf) ? buf : "<end>";
}

} // namespace

using TextValues = TextFileFixture;

TEST_F(TextValues, Integers)
{
    ConstantsInstalled constants;
    struct Case {
        const char* text;
        bool ok;
        // Leading digits count and the rest of the token is dropped, so "12abc" gives 12 and "abc"
        // still succeeds with 0. Constants are cut toward zero: 12.75 becomes 12 and -3.9 becomes
        // -3. Only the empty input fails, and it leaves the -1 set before the read.
        int value;
    } cases[] = {
        {"42 after", true, 42},       {"-7 after", true, -7},     {"12abc after", true, 12},
        {"abc after", true, 0},       {"#SPEED after", true, 12}, {"#speed after", true, 12},
        {"#NEG after", true, -3},     {"#nothing after", true, 0}, {"#HUGE after", true, 2147483647},
        {"99999999999 after", true, 2147483647}, {"", false, -1},
    };
    for (const Case& c : cases) {
        DFilePtr f = Open(c.text);
        ASSERT_TRUE(f);
        int v = -1;
        EXPECT_EQ(ReadInt(f.get(), &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        if (c.ok) {
            EXPECT_EQ(NextWord(f.get()), "after") << c.text;
        }
    }
    EXPECT_EQ(ParseInt("#speed"), 12);
    EXPECT_EQ(ParseInt("-15x"), -15);
}

TEST_F(TextValues, UnsignedAndFloats)
{
    ConstantsInstalled constants;
    struct Case {
        const char* text;
        bool ok;
        // Stricter than ReadInt: "abc" has no leading number and fails, leaving -1, while "3x"
        // still passes as 3.
        float value;
    } floats[] = {
        {"1.5 after", true, 1.5f},   {"-2e3 after", true, -2000.0f}, {"7 after", true, 7.0f},
        {"3x after", true, 3.0f},    {"abc after", false, -1.0f},     {"#SPEED after", true, 12.75f},
        {"#Nope after", true, 0.0f}, {"", false, -1.0f},
    };
    for (const auto& c : floats) {
        DFilePtr f = Open(c.text);
        float v = -1.0f;
        EXPECT_EQ(ReadFloat(f.get(), &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // Failing cases are checked here too, unlike in the integer test: after "abc" is refused
        // the next word must be "after". Only the empty text has no word to follow.
        if (*c.text) {
            EXPECT_EQ(NextWord(f.get()), "after") << "the bad token is used up, nothing more: " << c.text;
        }
    }
    struct UCase {
        const char* text;
        bool ok;
        unsigned value;
    } unsigneds[] = {{"17", true, 17}, {"x", false, 5}, {"#SPEED", true, 12}, {"", false, 5}};
    for (const auto& c : unsigneds) {
        DFilePtr f = Open(c.text);
        unsigned v = 5;
        EXPECT_EQ(ReadUnsigned(f.get(), &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST_F(TextValues, AnglesPercentagesVectorsColoursRects)
{
    // One stream feeds the readers in turn, 15 numbers split 1, 1, 3, 3, 3 and 4. A reader that
    // took one value too many or too few would shift the results after it, and the final ReadAngle
    // would not meet the end.
    DFilePtr f = Open("180 50 1 2 3 10 20 30 0.5 0.25 1 4 3 2 1");
    float angle = 0, percent = 0, vec[3] = {}, rot[3] = {}, rect[4] = {};
    DColor color = {};
    ASSERT_TRUE(ReadAngle(f.get(), &angle));
    EXPECT_NEAR(angle, 3.1415927f, 1e-6f);
    ASSERT_TRUE(ReadPercent(f.get(), &percent));
    EXPECT_FLOAT_EQ(percent, 0.5f);
    ASSERT_TRUE(ReadVector(f.get(), vec));
    EXPECT_EQ(std::vector<float>(vec, vec + 3), (std::vector<float>{1, 2, 3}));
    ASSERT_TRUE(ReadRotation(f.get(), rot));
    // Degrees to radians, pi / 180. The file order 10 20 30 is not the slot order: slot 0 takes
    // the second number, slot 1 the first negated, slot 2 the third negated.
    const float d = 0.017453292f;
    EXPECT_FLOAT_EQ(rot[0], 20 * d);
    EXPECT_FLOAT_EQ(rot[1], -10 * d);
    EXPECT_FLOAT_EQ(rot[2], -30 * d);
    ASSERT_TRUE(ReadColor(f.get(), &color));
    EXPECT_EQ(color.r, 0.5f);
    EXPECT_EQ(color.g, 0.25f);
    EXPECT_EQ(color.b, 1.0f);
    // The text gives three numbers and the colour began as zeros, so the reader itself sets alpha
    // to 1.
    EXPECT_EQ(color.a, 1.0f);
    ASSERT_TRUE(ReadRect(f.get(), rect));
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{4, 3, 2, 1}));
    EXPECT_FALSE(ReadAngle(f.get(), &angle)) << "end of input";
}

TEST_F(TextValues, TheFirstBadComponentFailsAndNothingPastItIsRead)
{
    struct Case {
        const char* text;
        // The token after the bad one. For "1 x 3 4" the reader takes 1, uses up x and stops,
        // leaving 3.
        std::string next;
    } cases[] = {{"1 x 3 4", "3"}, {"y 2 3 4", "2"}, {"1 2 z 4", "4"}};
    for (const Case& c : cases) {
        {
            DFilePtr f = Open(c.text);
            // In "1 x 3 4" the 1 is read before the failure, yet slot 0 must still hold 9:
            // components are stored only once the whole set has been read.
            float vec[3] = {9, 9, 9};
            EXPECT_FALSE(ReadVector(f.get(), vec)) << c.text;
            EXPECT_EQ(std::vector<float>(vec, vec + 3), (std::vector<float>{9, 9, 9})) << "unchanged";
            EXPECT_EQ(NextWord(f.get()), c.next) << c.text;
        }
        {
            DFilePtr f = Open(c.text);
            DColor col = {9, 9, 9, 9};
            EXPECT_FALSE(ReadColor(f.get(), &col));
            EXPECT_EQ(col.r, 9.0f);
            EXPECT_EQ(NextWord(f.get()), c.next) << c.text;
        }
        {
            DFilePtr f = Open(c.text);
            float rot[3] = {9, 9, 9};
            EXPECT_FALSE(ReadRotation(f.get(), rot));
            EXPECT_EQ(rot[1], 9.0f);
        }
    }
    DFilePtr f = Open("1 2 3");
    float rect[4] = {9, 9, 9, 9};
    EXPECT_FALSE(ReadRect(f.get(), rect)) << "a value short";
    EXPECT_EQ(rect[0], 9.0f);
}

TEST_F(TextValues, KeywordReaders)
{
    struct Case {
        // These readers share one signature, so a single loop can run them through a pointer.
        bool (*read)(DFile*, int*);
        const char* text;
        // An unknown word still returns true. ReadHAlign turns "middle" into 0, whereas
        // ReadLoopMode leaves the output as it was, hence 77 for "other".
        int value;
    } cases[] = {
        {ReadOrientation, "VERTICAL", 1}, {ReadOrientation, "horizontal", 0}, {ReadHAlign, "Right", 2},
        {ReadHAlign, "center", 1},        {ReadHAlign, "left", 0},            {ReadHAlign, "middle", 0},
        {ReadVAlign, "bottom", 8},        {ReadVAlign, "CENTER", 4},          {ReadVAlign, "top", 0},
        {ReadDirection, "stop", 0},       {ReadDirection, "Forward", 1},      {ReadDirection, "back", 2},
        {ReadLoopMode, "none", 0},        {ReadLoopMode, "direction", 1},     {ReadLoopMode, "PingPong", 2},
        {ReadLoopMode, "other", 77},
    };
    for (const Case& c : cases) {
        DFilePtr f = Open(c.text);
        int v = 77;
        EXPECT_TRUE(c.read(f.get(), &v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        v = 77;
        EXPECT_FALSE(c.read(f.get(), &v)) << "no token left";
        EXPECT_EQ(v, 77);
    }
    struct BoolCase {
        const char* text;
        // The output starts as true, so a refused word must leave true behind, and only "false"
        // shows that a value is really written.
        bool ok, value;
    } bools[] = {{"TRUE", true, true}, {"false", true, false}, {"yes", false, true}, {"1", false, true}, {"", false, true}};
    for (const auto& c : bools) {
        DFilePtr f = Open(c.text);
        bool v = true;
        EXPECT_EQ(ReadBool(f.get(), &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    struct IndexCase {
        const char* text;
        // Without "#" the result is -1, the same as at the end of input. With "#" but no digits,
        // as in "#x", it is 0.
        int value;
    } indices[] = {{"#12", 12}, {"#0", 0}, {"12", -1}, {"#x", 0}, {"", -1}};
    for (const auto& c : indices) {
        DFilePtr f = Open(c.text);
        EXPECT_EQ(ReadTableIndex(f.get()), c.value) << c.text;
    }
}

TEST_F(TextValues, KeyNamesParseAndFormat)
{
    struct Case {
        const char* text;
        // "^" adds Ctrl and "~" adds Shift, in either order, and a repeat changes nothing. A name
        // that isn't known falls back to its first character in upper case: "Escape" gives 0x45,
        // the letter E, while "esc" gives 0x1B. "f1" likewise gives the letter F, and 0xE9 folds
        // to 0xC9.
        int code;
    } cases[] = {
        {"-", 0},
        {"^~F5", KeyCtrl | KeyShift | 0x74},
        {"~^F5", KeyCtrl | KeyShift | 0x74},
        {"^^a", KeyCtrl | 'A'},
        {"Escape", 0x45},
        {"esc", 0x1B},
        {"f1", 0x46},
        {"F12", 0x7B},
        {"n0", 0x60},
        {"n9", 0x69},
        {"Space", 0x20},
        {"pgdn", 0x22},
        {"~Tab", KeyShift | 0x09},
        {"7", 0x37},
        {"\xE9", 0xC9},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseKeyName(c.text), c.code) << c.text;

    struct Format {
        int code;
        const char* longForm;
        const char* shortForm;
    } formats[] = {
        {KeyCtrl | 0x41, "Ctrl_A", "^A"},
        {KeyCtrl | KeyShift | 0x74, "Ctrl_Shift_F5", "^~F5"},
        {0x1B, "Esc", "Esc"},
        {0x65, "n5", "n5"},
        {0x39, "9", "9"},
        {0, "", ""},
    };
    char buf[32];
    for (const Format& f : formats) {
        ASSERT_NE(FormatKeyName(buf, f.code, true), nullptr);
        EXPECT_STREQ(buf, f.longForm);
        ASSERT_NE(FormatKeyName(buf, f.code, false), nullptr);
        EXPECT_STREQ(buf, f.shortForm);
        // buf holds the short form by now, so the round trip covers "^~F5" and not
        // "Ctrl_Shift_F5".
        if (f.code) {
            EXPECT_EQ(ParseKeyName(buf), f.code) << buf;
        }
    }
    // The modifier prefix is written before the name is looked up, so a null result still leaves
    // "Shift_" in the buffer.
    EXPECT_EQ(FormatKeyName(buf, KeyShift | 0xBA, true), nullptr) << "a key without a name";
    EXPECT_STREQ(buf, "Shift_");
    // Room for three characters and the terminator. Cutting the name short is not a failure, so
    // the result is still non-null.
    char tiny[4];
    ASSERT_NE(FormatKeyName(tiny, KeyCtrl | KeyShift | 0x20, true, sizeof(tiny)), nullptr);
    EXPECT_STREQ(tiny, "Ctr") << "cut to the buffer";

    // The second word is no known key and falls back to its first letter, A. The third read must
    // fail, which shows that the overlong word was used up whole and no tail came back as another
    // binding.
    DFilePtr f = Open("^~Home averyveryverylongkeynamebeyondtwentythree");
    int code = 0;
    ASSERT_TRUE(ReadKeyBinding(f.get(), &code));
    EXPECT_EQ(code, KeyCtrl | KeyShift | 0x24);
    ASSERT_TRUE(ReadKeyBinding(f.get(), &code));
    EXPECT_EQ(code, 'A');
    EXPECT_FALSE(ReadKeyBinding(f.get(), &code));
}

TEST_F(TextValues, LinesQuotesAndStrings)
{
    {
        DFilePtr f = Open("\ta /* x\r\ny */ b // c\r\nnext line  \r\n  3 */ 4 / 5\r\nno end");
        char buf[512];
        ASSERT_TRUE(ReadLine(f.get(), buf));
        EXPECT_STREQ(buf, "a b");
        EXPECT_EQ(f->Line(), 3u) << "two line feeds passed";
        ASSERT_TRUE(ReadLine(f.get(), buf));
        EXPECT_STREQ(buf, "next line");
        ASSERT_TRUE(ReadLine(f.get(), buf));
        EXPECT_STREQ(buf, "3 * 4 / 5");
        EXPECT_FALSE(ReadLine(f.get(), buf));
        EXPECT_STREQ(buf, "no end") << "what was collected stays";
    }
    {
        // A "*" before any quote makes the rest of its line a comment, quotes included. Inside a
        // quote CR and LF each become a blank, hence two blanks in "two  lines". The failed call
        // uses up "junk", so the next one can start at "x".
        DFilePtr f = Open("  * a comment \"not this\"\r\n  \"the text\" \"two\r\nlines\" junk \"x\" \"open");
        char buf[256];
        ASSERT_TRUE(ReadQuotedString(f.get(), buf));
        EXPECT_STREQ(buf, "the text");
        ASSERT_TRUE(ReadQuotedString(f.get(), buf));
        EXPECT_STREQ(buf, "two  lines");
        EXPECT_FALSE(ReadQuotedString(f.get(), buf)) << "a blank after junk";
        ASSERT_TRUE(ReadQuotedString(f.get(), buf)) << "the quote after it";
        EXPECT_STREQ(buf, "x");
        EXPECT_FALSE(ReadQuotedString(f.get(), buf)) << "unterminated quote";
    }
    {
        // Unlike ReadQuotedString, this reader keeps CR and LF inside quotes as they are. A bare
        // word needs a blank after it, so "last" at the very end fails.
        DFilePtr f = Open(" word \"quoted text\r\nspans\"\tlast");
        char buf[256];
        ASSERT_TRUE(ReadString(f.get(), buf));
        EXPECT_STREQ(buf, "word");
        ASSERT_TRUE(ReadString(f.get(), buf));
        EXPECT_STREQ(buf, "quoted text\r\nspans");
        EXPECT_FALSE(ReadString(f.get(), buf)) << "a word cut off by the end of input";
    }
    {
        DFilePtr f = Open("wo\"rd ");
        char buf[256];
        EXPECT_FALSE(ReadString(f.get(), buf)) << "a quote inside a word";
    }
    {
        DFilePtr f = Open("ab");
        char c;
        ASSERT_TRUE(ReadChar(f.get(), &c));
        EXPECT_EQ(c, 'a');
        ASSERT_TRUE(ReadChar(f.get(), &c));
        EXPECT_FALSE(ReadChar(f.get(), &c));
    }
}

TEST_F(TextValues, StdioSourcesAndWriters)
{
    std::string path = dir + "stdio.txt";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(out);
    WriteBool(out, true, true);
    // With false no separator follows the value, so the blank is written by hand; without it -12
    // and 1.5 would run together.
    WriteInt(out, -12, false);
    std::fputc(' ', out);
    WriteFloat(out, 1.5f, true);
    WriteString(out, "word", true);
    WriteQuotedString(out, "two words", true);
    // Closing flushes the buffered output, which must reach the file before it is opened again for
    // reading.
    std::fclose(out);

    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(in);
    bool b = false;
    int i = 0;
    float f = 0;
    char buf[256];
    ASSERT_TRUE(ReadBool(in, &b, false));
    EXPECT_TRUE(b);
    ASSERT_TRUE(ReadInt(in, &i, false));
    EXPECT_EQ(i, -12);
    ASSERT_TRUE(ReadFloat(in, &f, false));
    EXPECT_EQ(f, 1.5f);
    ASSERT_TRUE(ReadToken(in, buf, false));
    EXPECT_STREQ(buf, "word");
    ASSERT_TRUE(ReadQuotedString(in, buf, false));
    EXPECT_STREQ(buf, "two words");
    EXPECT_FALSE(ReadToken(in, buf, false));
    std::fclose(in);
}

TEST(CaseTable, AccentedPairsFoldAndCompare)
{
    // The last byte is already upper case, so going up and back down does not restore the input:
    // 0xC9 ends as 0xE9.
    char text[] = "abc\xE9\xFF\x9A\xF7z\xC9";
    ToUpperString(text);
    EXPECT_STREQ(text, "ABC\xC9\x9F\x8A\xF7Z\xC9") << "0xF7 has no partner";
    ToLowerString(text);
    EXPECT_STREQ(text, "abc\xE9\xFF\x9A\xF7z\xE9");
    EXPECT_EQ(CompareNoCase("\xC9t\xE9", "\xE9T\xC9"), 0);
    EXPECT_LT(CompareNoCase("apple", "Banana"), 0);
    EXPECT_GT(CompareNoCase("b", "A"), 0);
    // "_" is 0x5F, between "A" (0x41) and "a" (0x61), so folding to upper case would reverse this
    // order.
    EXPECT_LT(CompareNoCase("_x", "ax"), 0) << "letters compare as lower case, like the runtime";
    EXPECT_LT(CompareNoCase("ab", "abc"), 0);
    std::string longA(600, 'a'), longB(600, 'a');
    // Index 550 lies past the compared 503 characters, so the two strings count as equal.
    longB[550] = 'b';
    EXPECT_EQ(CompareNoCase(longA.c_str(), longB.c_str()), 0) << "only the first 503 characters count";
}
