/*
 * Checks the platform file layer against real files on disk: path lookup, reading and writing,
 * folder listings, memory files and the player's folders. The fixture builds a small tree before
 * each of its tests and removes it afterwards; the tests reach it through other spellings and
 * compare with the names on disk. Since the tree is made with the standard library, PPath's cache
 * has to be dropped before the first lookup. Several checks need a case-sensitive file system,
 * where two spellings are two names. The test of the XDG variables changes process-wide state and
 * has to put it back.
 */
#include "platform/PFile.h"
#include "platform/PFind.h"
#include "platform/PPath.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temporary stream is destroyed at the end of the statement, so the text is written out and
// the file closed before the caller goes on. A failed write is not reported.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A temporary tree: Textures/Meshes/Hull.TEX, Textures/a.tex, Textures/B.Tex, Textures/.hidden.tex
struct FileTree : ::testing::Test {
    std::string root;
    void SetUp() override
    {
        // The trailing slash lets tests append a relative name to root directly.
        root = testpaths::MakeTempDir("pfile") + "/";
        fs::create_directories(root + "Textures/Meshes");
        WriteFile(root + "Textures/Meshes/Hull.TEX", "hull");
        WriteFile(root + "Textures/a.tex", "a");
        WriteFile(root + "Textures/B.Tex", "b");
        // Shares the start of its extension with the .tex files, so a listing of *.tex that
        // matched only a prefix would show it.
        WriteFile(root + "Textures/c.texture", "c");
        WriteFile(root + "Textures/.hidden.tex", "h");
        PPath::InvalidateCache();
    }
    void TearDown() override { fs::remove_all(root); }
};

// Returns the matches in the order PFind gives them, a folder marked by a trailing slash. First
// already stands on a match, hence the do-while: calling Next before reading Name would lose the
// first one. With no match the list is empty.
std::vector<std::string> List(const std::string& pattern)
{
    std::vector<std::string> names;
    PFind find;
    if (find.First(pattern.c_str())) {
        do
            names.push_back(std::string(find.Name()) + (find.IsDir() ? "/" : ""));
        while (find.Next());
    }
    return names;
}

} // namespace

TEST_F(FileTree, GamePathsResolveCaseInsensitivelyWithEitherSeparator)
{
    EXPECT_EQ(PPath::ToNative((root + "textures\\meshes\\hull.tex").c_str()), root + "Textures/Meshes/Hull.TEX");
    EXPECT_EQ(PPath::ToNative((root + "TEXTURES/a.TEX").c_str()), root + "Textures/a.tex");
    // A missing component is kept as written, and so is everything after it.
    EXPECT_EQ(PPath::ToNative((root + "textures\\New\\x.tex").c_str()), root + "Textures/New/x.tex");

    PFile file;
    ASSERT_TRUE(file.OpenRead((root + "TEXTURES\\MESHES\\HULL.tex").c_str()));
    // Zeroed and larger than the text, so the four bytes read are followed by a terminator for the
    // string comparison.
    char buf[8] = {};
    EXPECT_EQ(file.Read(buf, sizeof(buf)), 4u);
    EXPECT_STREQ(buf, "hull");
}

TEST_F(FileTree, WritingAFileRefreshesTheFolderCache)
{
    // Scan the folder once through a case-mismatched lookup, then add a file.
    EXPECT_EQ(PPath::ToNative((root + "textures/A.TEX").c_str()), root + "Textures/a.tex");
    PFile out;
    ASSERT_TRUE(out.CreateWrite((root + "textures/Fresh.Dat").c_str()));
    EXPECT_EQ(out.Write("12345", 5), 5u);
    out.Close();
    // The listing taken before the write lacks Fresh.Dat. Were it still in use, the name would
    // come back as written here, FRESH.DAT.
    EXPECT_EQ(PPath::ToNative((root + "TEXTURES/FRESH.DAT").c_str()), root + "Textures/Fresh.Dat");
    ASSERT_TRUE(PPath::CreateDir((root + "textures/Sub").c_str()));
    // The disk itself would accept SUB beside Sub, so the refusal shows that the name is matched
    // without case before anything is made.
    EXPECT_FALSE(PPath::CreateDir((root + "textures/SUB").c_str())) << "already there";
    EXPECT_EQ(PPath::ToNative((root + "textures/sub").c_str()), root + "Textures/Sub");
}

TEST_F(FileTree, ReadWriteSeekTellSize)
{
    std::string path = root + "data.bin";
    PFile out;
    ASSERT_TRUE(out.CreateWrite(path.c_str()));
    EXPECT_EQ(out.Write("abcdefghij", 10), 10u);
    EXPECT_EQ(out.Size(), 10);
    out.Close();

    PFile in;
    ASSERT_TRUE(in.OpenRead(path.c_str()));
    EXPECT_EQ(in.Size(), 10);
    ASSERT_TRUE(in.Seek(7));
    EXPECT_EQ(in.Tell(), 7);
    char buf[8] = {};
    // Ten bytes with the position at 7 leave three, h, i and j, although eight are asked for.
    EXPECT_EQ(in.Read(buf, 8), 3u) << "a read stops at the end";
    EXPECT_STREQ(buf, "hij");
    EXPECT_EQ(in.Read(buf, 8), 0u);
    EXPECT_FALSE(in.Seek(-1));
    in.Close();
    EXPECT_EQ(in.Read(buf, 1), 0u);
    // A closed file reports -1, which keeps it apart from an open file of size 0.
    EXPECT_EQ(in.Size(), -1);
}

TEST_F(FileTree, FoldersAndMissingFilesDoNotOpen)
{
    PFile file;
    // On POSIX systems a folder can be opened for reading, so a successful open alone does not
    // prove that the path is a file.
    EXPECT_FALSE(file.OpenRead((root + "Textures").c_str()));
    EXPECT_FALSE(file.OpenRead((root + "nothing.txt").c_str()));
    EXPECT_FALSE(file.OpenRead(""));
    EXPECT_FALSE(file.IsOpen());

    // A pipe where a file should be (a saved game, a data file) is refused at once: opened
    // the ordinary way it would wait for a writer or a reader for ever. The alarm ends the
    // test program should it wait all the same.
    const std::string pipe = root + "pipe.sav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    ::alarm(20);
    EXPECT_FALSE(file.OpenRead(pipe.c_str()));
    EXPECT_FALSE(file.CreateWrite(pipe.c_str()));
    ::alarm(0);
    EXPECT_FALSE(file.IsOpen());
    // Files open as before, and read and write whole.
    ASSERT_TRUE(file.CreateWrite((root + "plain.txt").c_str()));
    EXPECT_EQ(file.Write("plain", 5), 5u);
    // There is no Close in between: opening again on the same object has to finish the file being
    // written, or the five bytes could not be read back.
    ASSERT_TRUE(file.OpenRead((root + "plain.txt").c_str()));
    char buf[8] = {};
    EXPECT_EQ(file.Read(buf, 8), 5u);
    EXPECT_STREQ(buf, "plain");
}

TEST(PMemoryFileTest, OpensLikeAFileWhileItLivesAndLeavesNothingBehind)
{
    std::string path;
    {
        PMemoryFile memory;
        // Copied outside the block so that the path can be tried again once the memory file is
        // destroyed.
        path = memory.Path();
        ASSERT_FALSE(path.empty());
        PFile out;
        ASSERT_TRUE(out.CreateWrite(path.c_str()));
        const std::string bytes(100000, '\x5A');
        EXPECT_EQ(out.Write(bytes.data(), 100000), 100000u);
        EXPECT_TRUE(out.Sync());
        out.Close();
        // Written anew from the start, as a file is.
        ASSERT_TRUE(out.CreateWrite(path.c_str()));
        EXPECT_EQ(out.Write("again", 5), 5u);
        out.Close();
        PFile in;
        ASSERT_TRUE(in.OpenRead(path.c_str()));
        // Five, not 100000: the second CreateWrite dropped the earlier contents instead of writing
        // over their start.
        EXPECT_EQ(in.Size(), 5);
        char buf[8] = {};
        EXPECT_EQ(in.Read(buf, 8), 5u);
        EXPECT_STREQ(buf, "again");
        // Two at once are two files.
        PMemoryFile other;
        EXPECT_NE(other.Path(), path);
    }
    PFile gone;
    EXPECT_FALSE(gone.OpenRead(path.c_str()));
}

TEST_F(FileTree, ListingsAreSortedByUpperCaseNameAndSkipDotNames)
{
    // Compared in upper case, A.TEX comes before B.TEX. By plain bytes B.Tex would come first, as
    // 'B' is 0x42 and 'a' is 0x61.
    EXPECT_EQ(List(root + "textures\\*.tex"), (std::vector<std::string>{"a.tex", "B.Tex"}));
    EXPECT_EQ(List(root + "textures\\*"), (std::vector<std::string>{"a.tex", "B.Tex", "c.texture", "Meshes/"}));
    // Here *.* also takes names without a dot, such as the folder Meshes.
    EXPECT_EQ(List(root + "textures\\*.*"), List(root + "textures\\*"));
    EXPECT_TRUE(List(root + "textures\\*.wav").empty());
    EXPECT_TRUE(List(root + "missing\\*").empty());

    PFind find;
    ASSERT_TRUE(find.First((root + "Textures/Meshes/*.tex").c_str()));
    EXPECT_GT(find.LastWriteUtc(), 1500000000);
    EXPECT_FALSE(find.Next());
    // Asking again after the end still gives false.
    EXPECT_FALSE(find.Next());
}

TEST(PFindMatch, Wildcards)
{
    // The pattern must cover the whole name: *a*b takes xxaxxb, but in xxaxxbc the last c is left
    // over. A question mark stands for exactly one character, so a?c refuses ac.
    struct Case {
        const char* wildcard;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "abc", true},        {"*.tex", "A.TEX", true}, {"*.tex", "a.texture", false},
        {"*.tex", "tex", false},   {"*.*", "noext", true},   {"a?c", "ABC", true},
        {"a?c", "ac", false},      {"*a*b", "xxaxxb", true}, {"*a*b", "xxaxxbc", false},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PFind::Match(c.wildcard, c.name), c.match) << c.wildcard << " " << c.name;
}

TEST(PPathTest, FullPathFoldsDotsAndKeepsAbsolutePaths)
{
    // From /x/y, b is entered and left again by the two dots, c is entered, the single dot changes
    // nothing, and d.txt ends the path.
    EXPECT_EQ(PPath::FullPath("b\\..\\c\\.\\d.txt", "/x/y"), "/x/y/c/d.txt");
    EXPECT_EQ(PPath::FullPath("/abs/file", "/x"), "/abs/file");
    // The first step up leaves /x for the root; the other two stay there.
    EXPECT_EQ(PPath::FullPath("..\\..\\..\\up", "/x/"), "/up");
    EXPECT_EQ(PPath::FullPath("sub\\", "/x"), "/x/sub/");
    EXPECT_FALSE(PPath::ProgramFile().empty());
    EXPECT_EQ(PPath::GetCwd().back(), '/');
}

TEST(PPathTest, EqualNoCaseFoldsAsciiOnly)
{
    EXPECT_TRUE(PPath::EqualNoCase("Textures", "tEXTURES"));
    EXPECT_FALSE(PPath::EqualNoCase("abc", "abcd"));
    // These bytes differ by 0x20, just as ASCII letters of two cases do, so folding by that bit
    // alone would wrongly make them equal.
    EXPECT_FALSE(PPath::EqualNoCase("\xC9", "\xE9"));
}

TEST_F(FileTree, ReplaceFileSwapsInOneStepAndKeepsTheOldOneOnFailure)
{
    WriteFile(root + "Textures/old.sav", "old");
    WriteFile(root + "Textures/new.tmp", "new");
    // Either separator, any case: the existing file is the one replaced.
    ASSERT_TRUE(PPath::ReplaceFile((root + "textures\\NEW.tmp").c_str(), (root + "TEXTURES/Old.SAV").c_str()));
    // Read by the exact old name through the standard library, so PPath's own lookup cannot hide a
    // target that was renamed.
    std::ifstream in(root + "Textures/old.sav");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(fs::exists(root + "Textures/new.tmp"));
    EXPECT_FALSE(fs::exists(root + "Textures/Old.SAV"));

    // No source: the target stands unchanged.
    EXPECT_FALSE(PPath::ReplaceFile((root + "Textures/gone.tmp").c_str(), (root + "Textures/old.sav").c_str()));
    EXPECT_TRUE(fs::exists(root + "Textures/old.sav"));
    EXPECT_FALSE(PPath::ReplaceFile(nullptr, "x"));

    EXPECT_TRUE(PPath::RemoveFile((root + "Textures/OLD.sav").c_str()));
    EXPECT_FALSE(fs::exists(root + "Textures/old.sav"));
    EXPECT_FALSE(PPath::RemoveFile((root + "Textures/old.sav").c_str()));
}

TEST(PlayerFolders, FollowTheXdgVariablesAndHome)
{
    const std::string root = testpaths::MakeTempDir("xdg");
    struct Saved {
        const char* name;
        std::string value;
        // Tells a variable that was unset from one set to an empty string, so each can be restored
        // as it was.
        bool set;
    } saved[] = {{"XDG_CONFIG_HOME", {}, false}, {"XDG_DATA_HOME", {}, false}, {"HOME", {}, false}};
    for (Saved& s : saved)
        if (const char* v = std::getenv(s.name)) {
            // Copied, because the setenv calls below may invalidate the pointer getenv returned.
            s.value = v;
            s.set = true;
        }
    // Empty strings lift any override, so that the environment decides.
    PPath::SetUserFolders("", "");

    setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    EXPECT_EQ(PPath::UserConfigFolder(), root + "/cfg/kestrune/");
    EXPECT_EQ(PPath::UserDataFolder(), root + "/share/kestrune/");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/share/kestrune")) << "SDL makes the data folder";
    EXPECT_FALSE(std::filesystem::exists(root + "/cfg")) << "the config folder waits for the first save";

    // Unset variables (a relative config one too) fall back to the home folder's places.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", (root + "/home").c_str(), 1);
    std::filesystem::create_directories(root + "/home");
    EXPECT_EQ(PPath::UserConfigFolder(), root + "/home/.config/kestrune/");
    EXPECT_EQ(PPath::UserDataFolder(), root + "/home/.local/share/kestrune/");

    // Set by hand (tests, a portable copy), they win.
    PPath::SetUserFolders(root + "/c", root + "/d");
    EXPECT_EQ(PPath::UserConfigFolder(), root + "/c/");
    EXPECT_EQ(PPath::UserDataFolder(), root + "/d/");
    // Lifted before root is removed, or later tests in this process would be sent to folders that
    // are gone.
    PPath::SetUserFolders("", "");

    // The checks above are EXPECTs, which carry on after a failure, so a failed one does not skip
    // this restoring.
    for (const Saved& s : saved) {
        if (s.set)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
    std::filesystem::remove_all(root);
}

TEST(PlayerFolders, MakeFoldersMakesEveryMissingLevelAndRefusesWhatIsInTheWay)
{
    const std::string root = testpaths::MakeTempDir("mkfolders");
    EXPECT_TRUE(PPath::MakeFolders(root + "/a/b/c/"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
    EXPECT_TRUE(PPath::MakeFolders(root + "/a/b/c")) << "an existing folder is fine";
    std::ofstream(root + "/file") << "x";
    // A plain file stands where a folder is needed, so the level below it cannot be made.
    EXPECT_FALSE(PPath::MakeFolders(root + "/file/sub/"));
    // Existing is not enough: the last name must be a folder too.
    EXPECT_FALSE(PPath::MakeFolders(root + "/file"));
    EXPECT_FALSE(PPath::MakeFolders(""));
    std::filesystem::remove_all(root);
}
