// Damaged saves refused whole: every save ends with a checksum line over all its bytes,
// checked before anything of the save goes into the game. One changed byte anywhere in a saved
// battle or a saved galaxy (its text, its binary part, the line itself) gives a save that is
// refused, with the running game untouched, or that loads to the very game that was saved. A
// save written before saves had the line still loads.

#include "_game/SaveChecksum.h"
#include "engine/DCrc32.h"
#include "engine/Log.h"
#include "script/ScriptIds.h"
#include "support/GameInOwnHome.h"
#include "support/ProgramSaves.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <cctype>
#include <string>
#include <vector>

using namespace gamerun;

namespace {

std::string Sealed(const std::string& content)
{
    return content + SaveChecksum::Line(Crc32(content.data(), content.size()));
}

TEST(SaveChecksumLine, TellsAWholeSaveFromADamagedOneAndFromOneWithoutTheLine)
{
    // The CRC is the one of zip and PNG, so that any tool can check a save by hand.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("6789", 4, Crc32("12345", 5)), 0xCBF43926u);
    EXPECT_EQ(SaveChecksum::Line(0xCBF43926u), "CHECKSUM cbf43926\r\n");

    using namespace std::string_literals;
    const std::string content = "UNIVERSE\r\nEND\r\n\r\nGVSPACE\r\n\x01\x00\x03 binary"s;
    const std::string sealed = Sealed(content);
    auto upper = [](std::string s) {
        for (size_t i = s.size() - 10; i < s.size(); ++i)
            s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
        return s;
    };
    auto changed = [](std::string s, size_t at, char to) {
        s[at] = to;
        return s;
    };
    const size_t line = content.size();
    const std::string sections = "UNIVERSE\r\nEND\r\n\r\nRACES\r\nEND\r\n\r\n";
    using R = SaveChecksum::Result;
    const struct {
        const char* what;
        std::string bytes;
        R result;
        size_t contentSize;
    } cases[] = {
        {"whole", sealed, R::Matches, line},
        {"digits in capitals", upper(sealed), R::Matches, line},
        {"a save from before the line", content, R::None, content.size()},
        {"a save that ends with its sections", sections, R::None, sections.size()},
        {"shorter than a line", "CHECKSUM 0\r\n", R::None, 12},
        {"empty", "", R::None, 0},
        {"a byte of the text changed", changed(sealed, 3, 'x'), R::Damaged, line},
        {"a byte of the binary part changed", changed(sealed, line - 3, 'X'), R::Damaged, line},
        {"a digit changed", changed(sealed, line + 12, sealed[line + 12] == '0' ? '1' : '0'), R::Damaged, line},
        {"a digit that is none", changed(sealed, line + 10, 'g'), R::Damaged, line},
        {"the keyword changed", changed(sealed, line, 'c'), R::Damaged, line},
        {"the line end changed", changed(sealed, sealed.size() - 1, ' '), R::Damaged, line},
        {"two bytes of the line changed", changed(changed(sealed, line + 1, 'x'), line + 17, 'x'), R::Damaged, line},
        {"a line of another save", content + SaveChecksum::Line(Crc32("other", 5)), R::Damaged, line},
        // Something else altogether at the end (here: trailing bytes after a save): no line.
        {"three bytes of the line changed", changed(changed(changed(sealed, line, 'x'), line + 1, 'x'), line + 2, 'x'),
         R::None, sealed.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t size = 12345;
        EXPECT_EQ(SaveChecksum::Check(c.bytes.data(), c.bytes.size(), &size), c.result);
        EXPECT_EQ(size, c.contentSize);
    }
}

class SaveChecksums : public ProgramSaves {
protected:
    // Changes one byte at a time at positions spread over the text part, the binary part
    // and the checksum line of good (the game running as it was saved), and loads each. A
    // changed save is refused with the running game as it was (no number handed out, nothing
    // of it read), or it loads to the game that was saved.
    void EveryChangeRefusedOrTheSameGame(const std::string& good)
    {
        const size_t tail = good.find("\r\nGVSPACE\r\n");
        ASSERT_NE(tail, std::string::npos);
        const size_t line = good.size() - SaveChecksum::kLineSize;
        ASSERT_EQ(good.substr(line), SaveChecksum::Line(Crc32(good.data(), line)));
        std::vector<size_t> positions;
        for (size_t i = 0; i < kPerPart; ++i) {
            positions.push_back(i * tail / kPerPart);
            positions.push_back(tail + i * (line - tail) / kPerPart);
        }
        for (size_t i = line; i < good.size(); ++i)
            positions.push_back(i);
        const unsigned char masks[] = {0x01, 0x20, 0xFF, 0x80, 0x5A, 0x10, 0x04};
        int refused = 0;
        for (size_t n = 0; n < positions.size(); ++n) {
            const size_t at = positions[n];
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ masks[n % std::size(masks)]);
            SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(good.size()));
            Write("changed", bytes);
            const uint32_t numbered = scriptids::Counter();
            LogEnable(true);
            testing::internal::CaptureStderr();
            const bool loaded = game.app->LoadGame("changed");
            const std::string said = testing::internal::GetCapturedStderr();
            LogEnable(false);
            if (loaded) {
                ASSERT_EQ(WhereSavesPart(Snapshot(), good), "same");
                continue;
            }
            ++refused;
            // Nothing of it was read: no section reader spoke, no number was handed out.
            EXPECT_NE(said.find("does not match its checksum"), std::string::npos) << said;
            EXPECT_EQ(said.find("ERROR : saved game section"), std::string::npos) << said;
            EXPECT_NE(said.find("kestrune: the saved game " + SaveFile("changed").string() +
                                " is damaged and was not loaded\n"),
                      std::string::npos)
                << said;
            EXPECT_EQ(scriptids::Counter(), numbered);
            if (n % 16 == 0) {
                ASSERT_EQ(WhereSavesPart(Snapshot(), good), "same");
            }
        }
        EXPECT_EQ(WhereSavesPart(Snapshot(), good), "same");
        // Only a capital for a small letter among the digits of the line reads as the same
        // save: everything else is refused.
        EXPECT_GE(refused, int(positions.size()) - 8);
    }

    static constexpr size_t kPerPart = 150;
};

TEST_F(SaveChecksums, EveryChangedByteOfASavedBattleIsRefusedOrLoadsTheSameBattle)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    ASSERT_TRUE(game.RunUntil([&] { return ShotsInFlight(scene) > 0; }, 60.0f));
    ASSERT_TRUE(game.Run(2.0f));
    const std::string good = Snapshot("good");
    ASSERT_NE(good.find("\r\nVARTREE\r\n"), std::string::npos);
    EveryChangeRefusedOrTheSameGame(good);
    ASSERT_NE(g_mainView->tactical, nullptr);
}

TEST_F(SaveChecksums, EveryChangedByteOfASavedGalaxyIsRefusedOrLoadsTheSameGalaxy)
{
    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.5f));
    const std::string good = Snapshot("good");
    EveryChangeRefusedOrTheSameGame(good);
    EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
}

// A save written before saves closed with the line has none: it is read as it always was,
// and saved again it gets the line.
TEST_F(SaveChecksums, ASaveFromBeforeTheChecksumLoadsAsBefore)
{
    EnterDemoBattle();
    ASSERT_TRUE(game.Run(1.0f));
    const std::string good = Snapshot("good");
    const std::string old = WithoutChecksum(good);
    ASSERT_EQ(old.size() + SaveChecksum::kLineSize, good.size());
    ASSERT_TRUE(game.Run(1.0f));
    Write("old", old);
    ASSERT_TRUE(game.app->LoadGame("old"));
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(WhereSavesPart(Snapshot(), good), "same");
}

// A save without the line cannot tell whether it was damaged: it is taken only when the game
// it makes writes back the very bytes it was read from, and the player hears that it was read
// unchecked. A line end made a blank, a keyword in other letters, a count the reader clamps:
// each is refused as a save that does not hold together, with the running game as it was.
TEST_F(SaveChecksums, ASaveWithoutTheLineIsTakenOnlyWhenItWritesBackAsItWasRead)
{
    EnterDemoBattle();
    ASSERT_TRUE(game.Run(1.0f));
    const std::string good = Snapshot("good");
    const std::string old = WithoutChecksum(good);
    const size_t tail = old.find("\r\nGVSPACE\r\n");
    ASSERT_NE(tail, std::string::npos);
    const std::string unchecked = "kestrune: the saved game " + SaveFile("old").string() +
                                  " has no checksum line (a save from before saves had one): it was loaded unchecked; "
                                  "saved again, it gets the line\n";
    const std::string refused = "kestrune: the saved game " + SaveFile("old").string() +
                                " has no checksum line and does not hold together: it is damaged and was not loaded\n";
    auto load = [&](const std::string& bytes, std::string& said) {
        Write("old", bytes);
        testing::internal::CaptureStderr();
        const bool loaded = game.app->LoadGame("old");
        said = testing::internal::GetCapturedStderr();
        return loaded;
    };
    std::string said;
    ASSERT_TRUE(load(old, said));
    EXPECT_EQ(said, unchecked);
    EXPECT_EQ(WhereSavesPart(Snapshot(), good), "same");

    const struct {
        const char* what;
        const char* find;
        const char* replace;
    } damages[] = {
        {"a line end made a blank", "END\r\n", "END \n"},
        {"a keyword in other letters", "\r\nEND\r\n", "\r\nEnd\r\n"},
        {"two blanks for one", "\r\nEND\r\n\r\n", "\r\nEND  \r\n"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        std::string bytes = old;
        const size_t at = bytes.find(d.find, 64);
        ASSERT_LT(at, tail);
        bytes.replace(at, std::strlen(d.find), d.replace);
        const uint32_t numbered = scriptids::Counter();
        EXPECT_FALSE(load(bytes, said));
        EXPECT_NE(said.find(refused), std::string::npos) << said;
        EXPECT_EQ(said.find(unchecked), std::string::npos) << said;
        EXPECT_EQ(scriptids::Counter(), numbered);
        ASSERT_EQ(WhereSavesPart(Snapshot(), good), "same");
    }

    // Bytes changed one at a time over the text and the view's binary part: each is refused
    // with the game as it was, or taken and said to be unchecked (a digit of a number makes
    // another game that holds together: nothing but the line could tell).
    int taken = 0, other = 0, turnedDown = 0;
    const unsigned char masks[] = {0x01, 0x20, 0xFF, 0x80, 0x5A, 0x10, 0x04};
    for (size_t n = 0; n < 80; ++n) {
        const size_t at = n % 2 ? tail + (n / 2) * (old.size() - tail) / 40 : (n / 2) * tail / 40;
        std::string bytes = old;
        bytes[at] = static_cast<char>(bytes[at] ^ masks[n % std::size(masks)]);
        SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(old.size()));
        if (load(bytes, said)) {
            ++taken;
            EXPECT_NE(said.find(unchecked), std::string::npos) << said;
            if (WhereSavesPart(Snapshot(), good) != "same") {
                ++other;
                ASSERT_TRUE(game.app->LoadGame("good"));
            }
        } else {
            ++turnedDown;
            EXPECT_EQ(said.find(unchecked), std::string::npos) << said;
            ASSERT_EQ(WhereSavesPart(Snapshot(), good), "same");
        }
    }
    std::printf("saves without the line, one byte changed: %d refused, %d taken (%d of them another game)\n",
                turnedDown, taken, other);
    EXPECT_GT(turnedDown, taken);
}

} // namespace
