/*
 * Feeds short list texts to DFileList::Parse and checks that a good one gives entries Find can
 * look up, while each text in the table of bad ones gives false, an error naming the line and an
 * empty list.
 */
#include "engine/DFileList.h"

#include <gtest/gtest.h>

#include <string>

TEST(DFileList, ReadsSizesChecksumsAndPathsAndFindsThemInAnyCaseOrSeparator)
{
    // Five lines give three entries, as the comment and the blank line are skipped; line ends are
    // mixed and the last line has none.
    const std::string text = "// The data files the build staged\r\n"
                             "2417 9a3c01fe universe/consts.ini\r\n"
                             "\r\n"
                             "0 00000000 gui/containers/list row.cont\n"
                             "4294967295 FFFFFFFF textures/misc/dr3.tex";
    DFileList list;
    std::string error;
    ASSERT_TRUE(list.Parse(text.data(), text.size(), error)) << error;
    ASSERT_EQ(list.Entries().size(), 3u);
    const DFileList::Entry* consts = list.Find("UNIVERSE\\Consts.ini");
    ASSERT_NE(consts, nullptr);
    EXPECT_EQ(consts->path, "universe/consts.ini");
    EXPECT_EQ(consts->size, 2417u);
    EXPECT_EQ(consts->crc, 0x9a3c01feu);
    EXPECT_NE(list.Find("\\gui\\containers\\list row.cont"), nullptr);
    // The largest size taken: 4294967296, one more, is refused in the next test.
    EXPECT_EQ(list.Find("textures/misc/dr3.tex")->size, 4294967295u);
    EXPECT_EQ(list.Find("textures/misc/dr4.tex"), nullptr);
    EXPECT_EQ(list.Find("universe"), nullptr);
}

// A list that is not one is taken for no list at all, saying which line is wrong.
TEST(DFileList, ALineThatIsNotSizeChecksumAndPathEmptiesTheList)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"12 0a0b0c0d a.ini\nnot a line\n", "line 2 is not \"<size> <crc> <path>\""},
        {"12 0a0b0c0d\n", "line 1 is not \"<size> <crc> <path>\""},
        {"12 0a0b0c0d \n", "line 1 is not \"<size> <crc> <path>\""},
        {"-12 0a0b0c0d a.ini\n", "line 1 is not \"<size> <crc> <path>\""},
        {"4294967296 0a0b0c0d a.ini\n", "line 1 is not \"<size> <crc> <path>\""},
        {"12 0a0b0c0d0 a.ini\n", "line 1 is not \"<size> <crc> <path>\""},
        {"12 0x0b0c0d a.ini\n", "line 1 is not \"<size> <crc> <path>\""},
        {"12 0a0b0c0d a.ini\n3 00000001 A.INI\n", "line 2 names a file twice"},
        {"12 0a0b0c0d //\n", "line 1 names no file"},
    };
    for (const auto& c : cases) {
        DFileList list;
        std::string error;
        EXPECT_FALSE(list.Parse(c.text, std::string(c.text).size(), error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(list.Empty()) << c.text;
    }
    // A zero byte inside a line is no path.
    const std::string zero("1 00000001 a\0b\n", 15);
    DFileList list;
    std::string error;
    // The size passed is 15, so Parse sees past the zero byte; measured as a C string, the text
    // would end after 12 bytes as a valid line.
    EXPECT_FALSE(list.Parse(zero.data(), zero.size(), error));
}
