/*
 * Checks how DFile cuts a text into tokens, counts and skips its lines, and reports errors with
 * their place. The fixture turns a literal into an open file, and the calls in a test then read on
 * from one shared position and line count, so their order matters. Error messages are read from
 * stderr, with the log turned on just for that stretch.
 */
#include "TextFileFixture.h"

#include "engine/Log.h"

#include <string>
#include <vector>

namespace {

struct Tokens {
    std::vector<std::string> tokens;
    std::vector<uint32_t> lines; // the line of each token
    uint32_t lastLine = 0;
};

// Line() is asked right after each token, while it still gives that token's line, and once more
// after the call that fails, so lastLine also counts comments and blank lines behind the last
// token.
Tokens Cut(DFile* file)
{
    Tokens t;
    char buf[256];
    while (file->NextToken(buf)) {
        t.tokens.push_back(buf);
        t.lines.push_back(file->Line());
    }
    t.lastLine = file->Line();
    return t;
}

using Texts = std::vector<std::string>;

} // namespace

using Tokenizer = TextFileFixture;

TEST_F(Tokenizer, CutsTokensAndSkipsComments)
{
    struct Case {
        const char* text;
        Texts tokens;
        // Each line end passed adds one, so four of them give 5. A // comment that runs to the end
        // of the text counts as a finished line too: "a // rest of the text" gives 2, "a b" gives
        // 1.
        uint32_t lastLine;
    } cases[] = {
        {"", {}, 1},
        {"// a\r\n/* b\r\n c */\r\n  \r\n", {}, 5},
        {"/* a */b", {"b"}, 1},
        {"x/*y*/", {"x/*y*/"}, 1},
        {"a//b c", {"a//b", "c"}, 1},
        {"a b", {"a", "b"}, 1}, // no final line end
        {"a // rest of the text", {"a"}, 2},
        {"a /* never closed\r\n b", {"a"}, 2},
        {"a /", {"a", "/"}, 1},
        {"a\t/x\r\n", {"a", "/x"}, 2},
        {"say \"two words\"", {"say", "\"two", "words\""}, 1},
        {"// unix line ends\nb\n// too\nc", {"b", "c"}, 4},
        {"\xC9t\xE9\xA0x y", {"\xC9t\xE9\xA0x", "y"}, 1}, // bytes above 127 are never blanks
        {"a\v\fb", {"a", "b"}, 1},
    };
    for (const Case& c : cases) {
        DFilePtr f = Open(c.text);
        ASSERT_TRUE(f) << c.text;
        Tokens t = Cut(f.get());
        EXPECT_EQ(t.tokens, c.tokens) << c.text;
        EXPECT_EQ(t.lastLine, c.lastLine) << c.text;
    }
}

TEST_F(Tokenizer, TokensCountOnTheLineWhereTheyStart)
{
    DFilePtr f = Open("a\r\n/*\r\n\r\n*/ b\r\n\r\nc");
    ASSERT_TRUE(f);
    Tokens t = Cut(f.get());
    EXPECT_EQ(t.tokens, (Texts{"a", "b", "c"}));
    EXPECT_EQ(t.lines, (std::vector<uint32_t>{1, 4, 6}));
}

TEST_F(Tokenizer, LongTokensAreCutToTheRoom)
{
    std::string longToken(1000, 'k');
    DFilePtr f = Open(longToken + " next");
    ASSERT_TRUE(f);
    char buf[256];
    ASSERT_TRUE(f->NextToken(buf));
    // A room of 256 holds 255 characters and the closing null. The other 745 are dropped, not
    // handed out as a second token, so the next call is already at "next".
    EXPECT_EQ(std::string(buf), std::string(255, 'k'));
    ASSERT_TRUE(f->NextToken(buf, 3));
    EXPECT_STREQ(buf, "ne");
    EXPECT_FALSE(f->NextToken(buf));
}

TEST_F(Tokenizer, FilesNotOpenedWholeHaveNoTokens)
{
    std::string path = Put("raw.ini", "a b");
    // The third argument, false, opens the file without taking it in whole: opening works, but the
    // text calls below all refuse.
    DFilePtr f(fs.Open(path.c_str(), nullptr, false, false, nullptr, false));
    ASSERT_TRUE(f);
    char buf[256];
    EXPECT_FALSE(f->NextToken(buf));
    EXPECT_FALSE(f->SkipLine());
    EXPECT_FALSE(f->ReadTextLine(buf));
}

TEST_F(Tokenizer, LinesAndSkipping)
{
    DFilePtr f = Open("first line\r\nsecond\r\n\r\nlast");
    ASSERT_TRUE(f);
    char buf[512];
    ASSERT_TRUE(f->ReadTextLine(buf));
    EXPECT_STREQ(buf, "first line");
    ASSERT_TRUE(f->SkipLine());
    ASSERT_TRUE(f->ReadTextLine(buf));
    EXPECT_STREQ(buf, "");
    ASSERT_TRUE(f->ReadTextLine(buf));
    EXPECT_STREQ(buf, "last");
    EXPECT_FALSE(f->ReadTextLine(buf)) << "at the end";
    // The text has four lines and the last has no line end, yet the count stands at 5 once all is
    // read.
    EXPECT_EQ(f->Line(), 5u);
}

TEST_F(Tokenizer, ErrorReportShowsTheLineAndMarksTheToken)
{
    DFilePtr f = Open("ok 1\r\n  speed\tabc 12\r\nnext");
    ASSERT_TRUE(f);
    char buf[256];
    // Four tokens, "ok", "1", "speed" and "abc", leave "abc" as the one the report marks.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(f->NextToken(buf));
    EXPECT_STREQ(buf, "abc");
    LogEnable(true);
    testing::internal::CaptureStderr();
    f->ReportError();
    std::string out = testing::internal::GetCapturedStderr();
    LogEnable(false);
    EXPECT_NE(out.find("***** error in file \"" + std::string(f->Path()) + "\", line 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  speed\tabc 12\n"), std::string::npos) << out;
    // Seven blanks stand for "  speed" and the tab is kept as a tab, so the marks line up under
    // "abc" at any tab width.
    EXPECT_NE(out.find("       \t^^^\n"), std::string::npos) << out;

    // A token that ends the line gets a marker as long as the line.
    DFilePtr g = Open("key value");
    ASSERT_TRUE(g);
    g->NextToken(buf);
    g->NextToken(buf);
    LogEnable(true);
    testing::internal::CaptureStderr();
    g->ReportError();
    out = testing::internal::GetCapturedStderr();
    LogEnable(false);
    EXPECT_NE(out.find("    ^^^^^\n"), std::string::npos) << out;
}

TEST_F(Tokenizer, MissingIncludeReportsTheIncludingLine)
{
    std::string text = "a 1\r\n#include \"" + dir + "missing.ini\"\r\nb 2\r\n";
    LogEnable(true);
    testing::internal::CaptureStderr();
    // Includes are resolved while the file opens, so the capture has to start before this call.
    DFilePtr f = Open(text);
    std::string out = testing::internal::GetCapturedStderr();
    LogEnable(false);
    EXPECT_FALSE(f);
    EXPECT_NE(out.find("***** file not found: \"" + dir + "missing.ini\""), std::string::npos) << out;
    EXPECT_NE(out.find("line 2"), std::string::npos) << out;
}
