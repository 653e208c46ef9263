#include "tools/ArchiveWriter.h"
#include "engine/DCrc32.h"
#include "engine/DFile.h"
#include "engine/DFileFind.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "platform/PPath.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(DFile* file)
{
    Bytes all;
    uint8_t buf[333];
    uint32_t n;
    while ((n = file->Read(buf, sizeof(buf))) > 0)
        all.insert(all.end(), buf, buf + n);
    return all;
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string TextOf(DFile* file) { return file && file->Text() ? std::string(file->Text(), file->Size()) : ""; }

// A loose-file tree in a temporary folder (made the current folder, as the program folder is)
// and an archive "test.dat" packed from it.
struct GameTree : ::testing::Test {
    std::string root;
    std::string oldCwd;
    DFileSystem loose;
    DFileSystem archive;

    void Put(const std::string& rel, const std::string& text)
    {
        fs::create_directories(fs::path(root + rel).parent_path());
        std::ofstream(root + rel, std::ios::binary) << text;
    }

    void SetUp() override
    {
        root = testpaths::MakeTempDir("dfs") + "/";
        Put("data/universe/engine/rates.ini", "speed 12\r\nrange 4\r\n");
        Put("data/universe/main.ini", "#include \"universe\\engine\\rates.ini\"\r\nend\r\n");
        Put("data/textures/Hull.tex", std::string(5000, 'h'));
        Put("data/textures/beta.TEX", "b");
        Put("data/textures/gamma.png", "g");
        Put("data/textures/planets/earthlike.tex", "p");
        Put("data/textures/.hidden.tex", "x");
        std::string big;
        for (int i = 0; i < 40000; ++i)
            big += static_cast<char>(i * 13);
        Put("data/sound/big.bin", big);
        Put("data/empty/nothing.txt", "");
        oldCwd = PPath::GetCwd();
        ASSERT_TRUE(PPath::SetCwd((root + "data").c_str()));
        ArchiveWriter writer;
        ASSERT_TRUE(writer.AddSubfolders(root + "data", {}));
        ASSERT_TRUE(writer.Write((root + "test.dat").c_str(), "test"));
        ASSERT_TRUE(loose.Init(nullptr, nullptr));
        ASSERT_TRUE(archive.Init((root + "test.dat").c_str(), "test"));
        ASSERT_FALSE(archive.IsLooseFiles());
    }
    void TearDown() override
    {
        PPath::SetCwd(oldCwd.c_str());
        fs::remove_all(root);
    }

    Bytes ArchiveBytes() const
    {
        std::ifstream in(root + "test.dat", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // A damaged copy of the archive in a file of its own (writing new files is much
    // quicker than emptying one again and again).
    std::string Variant(const Bytes& b)
    {
        std::string path = root + "variant" + std::to_string(variants++) + ".dat";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return path;
    }
    int variants = 0;
};

std::vector<std::string> Listing(DFileSystem& fs, const char* dir, const char* ext, bool forceDisk = false)
{
    std::vector<std::string> names;
    DFileFindPtr find(fs.FindFirst(dir, ext, forceDisk));
    if (find) {
        do
            names.push_back(std::string(find->Name()) + (find->IsDir() ? "\\" : ""));
        while (find->Next());
    }
    return names;
}

} // namespace

TEST_F(GameTree, ArchiveAndLooseFilesGiveTheSameBytesAndListings)
{
    const char* files[] = {"universe\\engine\\rates.ini", "TEXTURES\\hull.tex", "textures/beta.tex",
                           "textures\\planets\\EarthLike.tex", "sound\\big.bin", "empty\\nothing.txt"};
    for (const char* name : files) {
        DFilePtr a(archive.Open(name, nullptr, false, false, nullptr, false));
        DFilePtr l(loose.Open(name, nullptr, false, false, nullptr, false));
        ASSERT_TRUE(a && l) << name;
        EXPECT_EQ(a->Size(), l->Size()) << name;
        EXPECT_EQ(ReadAll(a.get()), ReadAll(l.get())) << name;
        EXPECT_EQ(a->Tell(), a->Size());
    }
    const char* dirs[] = {"textures\\", "", "universe\\", "empty\\"};
    for (const char* dir : dirs) {
        EXPECT_EQ(Listing(archive, dir, nullptr), Listing(loose, dir, nullptr)) << dir;
        EXPECT_EQ(Listing(archive, dir, ".tex"), Listing(loose, dir, ".tex")) << dir;
    }
    EXPECT_EQ(Listing(archive, "textures\\", ".TEX"), (std::vector<std::string>{"beta.TEX", "Hull.tex"}));
    EXPECT_EQ(Listing(archive, "textures\\", nullptr),
              (std::vector<std::string>{"beta.TEX", "gamma.png", "Hull.tex", "planets\\"}));
    EXPECT_TRUE(Listing(archive, "missing\\", nullptr).empty());
    EXPECT_TRUE(Listing(archive, "textures\\", ".wav").empty());
    EXPECT_TRUE(Listing(archive, "textures\\hull.tex", nullptr).empty()) << "a file is no folder";
    EXPECT_EQ(archive.SearchCount(), 0);
    EXPECT_EQ(archive.OpenFileCount(), 0);
}

TEST_F(GameTree, ArchiveListingsKeepStoredOrder)
{
    ArchiveWriter writer;
    writer.AddFile("systems\\zeta.system", ToBytes("z"));
    writer.AddFile("systems\\Alpha.system", ToBytes("a"));
    writer.AddFile("systems\\mid.txt", ToBytes("m"));
    ASSERT_TRUE(writer.Write((root + "order.dat").c_str(), "order"));
    DFileSystem fs;
    ASSERT_TRUE(fs.Init((root + "order.dat").c_str(), "order"));
    EXPECT_EQ(Listing(fs, "systems\\", ".system"), (std::vector<std::string>{"zeta.system", "Alpha.system"}));
    // A listing can still be forced onto the disk.
    EXPECT_EQ(Listing(fs, "textures\\", ".tex", true), (std::vector<std::string>{"beta.TEX", "Hull.tex"}));
}

TEST_F(GameTree, ArchiveIsPreferredUnlessDiskIsForced)
{
    ArchiveWriter writer;
    writer.AddFile("textures\\beta.tex", ToBytes("from archive"));
    ASSERT_TRUE(writer.Write((root + "pref.dat").c_str(), "pref"));
    DFileSystem fs;
    ASSERT_TRUE(fs.Init((root + "pref.dat").c_str(), "pref"));
    DFilePtr a(fs.Open("textures\\beta.tex", nullptr, false, false, nullptr, false));
    DFilePtr d(fs.Open("textures\\beta.tex", nullptr, false, true, nullptr, false));
    ASSERT_TRUE(a && d);
    EXPECT_EQ(ReadAll(a.get()), ToBytes("from archive"));
    EXPECT_EQ(ReadAll(d.get()), ToBytes("b"));
    EXPECT_EQ(fs.Open("textures\\hull.tex", nullptr, false, false, nullptr, false), nullptr)
        << "the disk is not consulted in archive mode";
}

TEST_F(GameTree, SearchPathPrefixesAreTriedInOrder)
{
    Put("data/b/x.txt", "from b");
    Put("data/c/x.txt", "from c");
    Put("data/c/y.txt", "only c");
    Put("data/z.txt", "bare");
    DFilePtr x(loose.Open("x.txt", "a\\;b\\,c\\", false, false, nullptr, false));
    ASSERT_TRUE(x);
    EXPECT_EQ(ReadAll(x.get()), ToBytes("from b"));
    EXPECT_STREQ(x->Path(), "b\\x.txt");
    DFilePtr y(loose.Open("y.txt", "a\\;b\\,c\\", false, false, nullptr, false));
    ASSERT_TRUE(y);
    EXPECT_STREQ(y->Path(), "c\\y.txt");
    DFilePtr z(loose.Open("z.txt", "a\\;b\\", false, false, nullptr, false));
    ASSERT_TRUE(z);
    EXPECT_STREQ(z->Path(), "z.txt") << "the bare name comes first";
    EXPECT_EQ(loose.Open("w.txt", "a\\;;b\\", false, false, nullptr, false), nullptr);
    EXPECT_EQ(loose.OpenFileCount(), 3);
}

TEST_F(GameTree, SeeksInArchiveEntriesStopAtTheirEnd)
{
    DFilePtr f(archive.Open("sound\\big.bin", nullptr, false, false, nullptr, false));
    DFilePtr l(loose.Open("sound\\big.bin", nullptr, false, false, nullptr, false));
    ASSERT_TRUE(f && l);
    Bytes all = ReadAll(l.get());
    for (uint32_t pos : {30000u, 7u, 39990u, 10240u, 0u}) {
        f->Seek(pos);
        EXPECT_EQ(f->Tell(), pos);
        uint8_t buf[20];
        uint32_t n = f->Read(buf, 20);
        EXPECT_EQ(n, std::min<uint32_t>(20, 40000 - pos));
        EXPECT_EQ(Bytes(buf, buf + n), Bytes(all.begin() + pos, all.begin() + pos + n)) << pos;
    }
    f->Seek(50000);
    EXPECT_EQ(f->Tell(), 40000u);
    uint8_t buf[4];
    EXPECT_EQ(f->Read(buf, 4), 0u) << "nothing of the next entry shows";
}

TEST_F(GameTree, IncludesExpandWhereverTheyStand)
{
    Put("data/inc/a.ini", "A");
    Put("data/inc/b.ini", "B#include \"inc\\a.ini\"");
    Put("data/inc/top.ini", "x #INCLUDE  \"inc\\a.ini\" // #include \"inc\\b.ini\" tail\r\n#include\"inc/a.ini\"#include \"inc\\a.ini\"\r\n");
    DFilePtr top(loose.Open("inc\\top.ini", nullptr, true, false, nullptr, false));
    ASSERT_TRUE(top);
    EXPECT_EQ(TextOf(top.get()), "x A // BA tail\r\nAA\r\n");
    EXPECT_EQ(top->Line(), 1u);
    EXPECT_EQ(top->TextPosition(), 0u);

    // The same through the archive, with an include found by the search path.
    DFilePtr main(archive.Open("main.ini", "universe\\", true, false, nullptr, false));
    ASSERT_TRUE(main);
    EXPECT_EQ(TextOf(main.get()), "speed 12\r\nrange 4\r\n\r\nend\r\n");
    EXPECT_EQ(archive.OpenFileCount(), 1);
}

TEST_F(GameTree, BrokenIncludesFailTheWholeOpen)
{
    const char* cases[] = {
        "#include \"inc\\missing.ini\"\r\n", // no such file
        "#include inc\\a.ini\r\n",           // no quote
        "#include \"inc\\a.ini\r\n\"",       // line break in the name
        "#include \"inc\\a.ini",             // no closing quote
        "#include",                          // nothing after it
    };
    Put("data/inc/a.ini", "A");
    for (const char* text : cases) {
        Put("data/inc/bad.ini", text);
        EXPECT_EQ(loose.Open("inc\\bad.ini", "other\\", true, false, nullptr, false), nullptr) << text;
    }
    std::string longName = "#include \"" + std::string(300, 'n') + "\"";
    Put("data/inc/bad.ini", longName);
    EXPECT_EQ(loose.Open("inc\\bad.ini", nullptr, true, false, nullptr, false), nullptr);
    EXPECT_EQ(loose.OpenFileCount(), 0);
}

TEST_F(GameTree, IncludeCyclesFailCleanly)
{
    Put("data/inc/self.ini", "x #include \"inc\\SELF.ini\"");
    Put("data/inc/one.ini", "1 #include \"inc\\two.ini\"");
    Put("data/inc/two.ini", "2 #include \"inc/three.ini\"");
    Put("data/inc/three.ini", "3 #include \"inc\\one.ini\"");
    EXPECT_EQ(loose.Open("inc\\self.ini", nullptr, true, false, nullptr, false), nullptr);
    EXPECT_EQ(loose.Open("inc\\one.ini", nullptr, true, false, nullptr, false), nullptr);
    EXPECT_EQ(loose.OpenFileCount(), 0);
    // The same file included twice side by side is no cycle.
    Put("data/inc/twice.ini", "#include \"inc\\three.ini\"");
    Put("data/inc/three.ini", "3");
    Put("data/inc/pair.ini", "#include \"inc\\twice.ini\" #include \"inc\\twice.ini\"");
    DFilePtr pair(loose.Open("inc\\pair.ini", nullptr, true, false, nullptr, false));
    ASSERT_TRUE(pair);
    EXPECT_EQ(TextOf(pair.get()), "3 3");
    // Nesting beyond the limit fails too: at most MaxIncludeDepth files open inside one
    // another. deep\k.ini includes deep\k+1.ini, down to the last, which includes nothing.
    const int last = DFile::MaxIncludeDepth + 2;
    for (int i = 0; i < last; ++i)
        Put("data/deep/" + std::to_string(i) + ".ini", "#include \"deep\\" + std::to_string(i + 1) + ".ini\"");
    Put("data/deep/" + std::to_string(last) + ".ini", "end");
    auto chainOf = [&](int files) { return "deep\\" + std::to_string(last + 1 - files) + ".ini"; };
    EXPECT_EQ(loose.Open("deep\\0.ini", nullptr, true, false, nullptr, false), nullptr);
    EXPECT_EQ(loose.Open(chainOf(DFile::MaxIncludeDepth + 1).c_str(), nullptr, true, false, nullptr, false), nullptr);
    DFilePtr atTheLimit(loose.Open(chainOf(DFile::MaxIncludeDepth).c_str(), nullptr, true, false, nullptr, false));
    ASSERT_TRUE(atTheLimit);
    EXPECT_EQ(TextOf(atTheLimit.get()), "end");
}

TEST_F(GameTree, ScrambledFilesReadWhole)
{
    DStream out;
    ASSERT_TRUE(out.OpenWrite("galaxy.cos", "GALAXY", true, false));
    out.Write("\x01\x00\x02", 3);
    out.Close();
    DFilePtr f(archive.Open("galaxy.cos", nullptr, false, false, "GALAXY", false));
    ASSERT_TRUE(f) << "a signature always means the disk";
    EXPECT_EQ(f->Size(), 9u);
    EXPECT_EQ(f->Tell(), 6u) << "positioned after the signature";
    uint8_t buf[8];
    EXPECT_EQ(f->Read(buf, 8), 3u);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 0, 2}));
    EXPECT_EQ(archive.Open("galaxy.cos", nullptr, false, false, "GALAXX", false), nullptr);
}

TEST_F(GameTree, DamagedArchivesFailCleanly)
{
    // A small archive of the same shape, so that every cut and flip stays quick.
    {
        ArchiveWriter writer;
        writer.AddFile("textures\\hull.tex", Bytes(300, 'h'));
        writer.AddFile("textures\\planets\\earthlike.tex", ToBytes("p"));
        writer.AddFile("sound\\big.bin", Bytes(700, 'b'));
        writer.AddFile("universe\\engine\\rates.ini", ToBytes("speed 12\r\n"));
        writer.AddFile("universe\\main.ini", ToBytes("#include \"engine\\rates.ini\"\r\nend\r\n"));
        ASSERT_TRUE(writer.Write((root + "test.dat").c_str(), "test"));
    }
    const Bytes good = ArchiveBytes();
    DFileSystem mount;
    EXPECT_FALSE(mount.Init((root + "nothing.dat").c_str(), "test"));
    EXPECT_FALSE(mount.Init((root + "test.dat").c_str(), "tesT")) << "wrong signature";
    std::string longSig(DFileSystem::MaxSignature + 1, 't');
    EXPECT_FALSE(mount.Init((root + "test.dat").c_str(), longSig.c_str()));

    // Every truncation: either the mount fails, or every read stays inside the file.
    for (size_t cut = 0; cut < good.size(); cut += (cut < 300 ? 1 : 37)) {
        std::string path = Variant(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        DFileSystem t;
        if (t.Init(path.c_str(), "test")) {
            DFilePtr f(t.Open("sound\\big.bin", nullptr, false, false, nullptr, false));
            if (f) {
                f->Seek(f->Size() - 100);
                ReadAll(f.get());
            }
        }
        fs::remove(path);
    }
    // Flipped bytes in the tree.
    for (size_t at = 4; at < 200 && at < good.size(); ++at) {
        for (uint8_t flip : {0x01, 0xFF}) {
            Bytes bad = good;
            bad[at] ^= flip;
            std::string path = Variant(bad);
            DFileSystem t;
            if (!t.Init(path.c_str(), "test")) {
                fs::remove(path);
                continue;
            }
            for (const char* name : {"textures\\hull.tex", "sound\\big.bin", "universe\\main.ini"}) {
                // Whole text for the small file (its include too), a piece of the others.
                DFilePtr f(t.Open(name, "universe\\", name[0] == 'u', false, nullptr, false));
                uint8_t buf[512];
                if (f)
                    f->Read(buf, sizeof(buf));
            }
            Listing(t, "textures\\", ".tex");
            fs::remove(path);
        }
    }
    EXPECT_TRUE(mount.Init(Variant(good).c_str(), "test"));
}

TEST_F(GameTree, HandMadeTreesWithImpossibleFieldsAreRefused)
{
    auto Archive = [&](const Bytes& plainTree, size_t dataBytes) {
        std::string path = root + "hand.dat";
        DStream out;
        EXPECT_TRUE(out.OpenWrite(path.c_str(), "hand", true, false));
        out.Write(plainTree.data(), static_cast<uint32_t>(plainTree.size()));
        Bytes data(dataBytes, 0x55);
        out.Write(data.data(), static_cast<uint32_t>(data.size()));
        out.Close();
        DFileSystem fs;
        return fs.Init(path.c_str(), "hand");
    };
    // A root directory with one file "f" of 4 bytes at offset 0.
    Bytes ok = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 'f', 0, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_TRUE(Archive(ok, 4));
    EXPECT_FALSE(Archive(ok, 3)) << "file runs past the end of the archive";
    Bytes hugeCount = ok;
    hugeCount[11] = 0xFF;
    hugeCount[14] = 0x7F;
    EXPECT_FALSE(Archive(hugeCount, 4));
    Bytes negativeName = ok;
    negativeName[17] = 0xFF;
    negativeName[18] = 0xFF;
    EXPECT_FALSE(Archive(negativeName, 4));
    Bytes rootIsFile = ok;
    rootIsFile[0] = 0;
    EXPECT_FALSE(Archive(rootIsFile, 4));
    Bytes farOffset = ok;
    farOffset[22] = 0xFF;
    EXPECT_FALSE(Archive(farOffset, 4));
}

TEST_F(GameTree, FindWalksTheTree)
{
    ASSERT_NE(archive.Find("TEXTURES\\Planets\\earthlike.TEX"), nullptr);
    EXPECT_EQ(archive.Find("textures//planets/"), archive.Find("textures\\planets"));
    EXPECT_EQ(archive.Find(""), &archive);
    EXPECT_EQ(archive.Find("textures\\hull.tex\\x"), nullptr);
    EXPECT_EQ(archive.Find("textures\\hul"), nullptr);
    EXPECT_EQ(archive.Open("textures", nullptr, false, false, nullptr, false), nullptr) << "folders do not open";
}

TEST_F(GameTree, RiffChunks)
{
    // RIFF(4 + fmt(8+4) + junk(8+3) + data(8+6))
    std::string riff = "RIFF";
    auto U32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    riff += U32(4 + 12 + 11 + 14) + "WAVE";
    riff += "fmt " + U32(4) + "ABCD";
    riff += "junk" + U32(3) + "xyz";
    riff += "data" + U32(6) + "123456";
    Put("data/sound/t.wav", riff);
    for (DFileSystem* fs : {&loose}) {
        DFilePtr f(fs->Open("sound\\t.wav", nullptr, false, false, nullptr, false));
        ASSERT_TRUE(f);
        char id[5];
        uint32_t size = 0;
        ASSERT_TRUE(f->ReadChunkHeader(id, &size, nullptr));
        EXPECT_STREQ(id, "RIFF");
        uint32_t remaining = size;
        char wave[4];
        ASSERT_TRUE(f->ReadChunkData(wave, 4, &remaining));
        ASSERT_TRUE(f->FindChunk("data", &size, &remaining));
        EXPECT_EQ(size, 6u);
        EXPECT_EQ(remaining, 0u);
        uint32_t budget = 6;
        char data[6];
        EXPECT_FALSE(f->ReadChunkData(data, 7, &budget)) << "beyond the budget";
        ASSERT_TRUE(f->Skip(2, &budget));
        ASSERT_TRUE(f->ReadChunkData(data, 4, &budget));
        EXPECT_EQ(std::string(data, 4), "3456");
        EXPECT_EQ(budget, 0u);
        EXPECT_FALSE(f->Skip(1, &budget));
        EXPECT_FALSE(f->ReadChunkHeader(id, &size, nullptr)) << "end of file";

        // A chunk larger than its enclosing budget, and a missing chunk.
        f->Seek(12);
        remaining = 10;
        EXPECT_FALSE(f->ReadChunkHeader(id, &size, &remaining));
        f->Seek(12);
        remaining = 4 + 12 + 11 + 14 - 4;
        EXPECT_FALSE(f->FindChunk("LIST", &size, &remaining));
        remaining = 3;
        EXPECT_FALSE(f->ReadChunkHeader(id, &size, &remaining));
    }
}

TEST_F(GameTree, FilesOpenAndCloseFromTwoThreads)
{
    auto Work = [&] {
        for (int i = 0; i < 200; ++i) {
            DFilePtr f(archive.Open("sound\\big.bin", nullptr, false, false, nullptr, false));
            ASSERT_TRUE(f);
            uint8_t buf[64];
            f->Seek(static_cast<uint32_t>(i * 100));
            ASSERT_EQ(f->Read(buf, 64), 64u);
            EXPECT_EQ(buf[0], static_cast<uint8_t>(i * 100 * 13));
        }
    };
    std::thread other(Work);
    Work();
    other.join();
    EXPECT_EQ(archive.OpenFileCount(), 0);
}

TEST_F(GameTree, DestructorClosesWhatIsStillOpen)
{
    auto* fs = new DFileSystem;
    ASSERT_TRUE(fs->Init((root + "test.dat").c_str(), "test"));
    ASSERT_NE(fs->Open("textures\\hull.tex", nullptr, false, false, nullptr, false), nullptr);
    ASSERT_NE(fs->Open("universe\\main.ini", "universe\\", true, false, nullptr, false), nullptr);
    ASSERT_NE(fs->FindFirst("textures\\", nullptr, false), nullptr);
    EXPECT_EQ(fs->OpenFileCount(), 2);
    EXPECT_EQ(fs->SearchCount(), 1);
    delete fs; // the leak checker of the sanitizer build sees anything left behind
}

TEST_F(GameTree, StreamsOpenThroughTheGlobalFileSystem)
{
    DStream out;
    ASSERT_TRUE(out.OpenWrite("save.sav", "SAVE", true, true));
    out.Write("\0\0\0abc", 6);
    out.Close();
    g_FileSystem = &loose;
    DStream in;
    ASSERT_TRUE(in.OpenRead("SAVE.SAV", "SAVE", true, true, true));
    char buf[8];
    EXPECT_EQ(in.Read(buf, 8), 6u);
    EXPECT_EQ(std::string(buf, 6), std::string("\0\0\0abc", 6));
    in.Close();
    EXPECT_EQ(loose.OpenFileCount(), 0);
    g_FileSystem = nullptr;
    EXPECT_FALSE(in.OpenRead("save.sav", "SAVE", true, true, true));
}

// The list of the staged files: a listed file that is missing or of another size is named by
// the check, one whose bytes differ when it is opened (a whole text, or a file read piece by
// piece) once in a warning; a file the list does not name is none of its business. The same
// from loose files and from an archive that carries the list.
TEST_F(GameTree, TheListOfStagedFilesNamesWhatIsMissingCutOrChanged)
{
    const char* listed[] = {"universe/engine/rates.ini", "universe/main.ini", "textures/Hull.tex", "sound/big.bin",
                            "textures/beta.TEX", "empty/nothing.txt"};
    std::string list = "// staged\n";
    for (const char* name : listed) {
        std::ifstream in(root + "data/" + name, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        char head[32];
        std::snprintf(head, sizeof head, "%zu %08x ", bytes.size(), Crc32(bytes.data(), bytes.size()));
        list += head + std::string(name) + "\n";
    }
    // The intact tree: nothing to name, and nothing said while the files are read.
    Put("data/datafiles.txt", list);
    std::string error;
    ASSERT_EQ(loose.LoadFileList(error), 1) << error;
    EXPECT_EQ(loose.FileList().Entries().size(), std::size(listed));
    EXPECT_TRUE(loose.CheckFileList().empty());
    testing::internal::CaptureStderr();
    for (const char* name : listed)
        DFilePtr(loose.Open(name, nullptr, std::string(name).ends_with(".ini"), false, nullptr, false));
    loose.FinishChecks();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(loose.FilesVerified(), int(std::size(listed)));
    EXPECT_EQ(loose.FilesDiffering(), 0);

    // Damage: one file gone, one cut, two changed in place (a text that includes another, and
    // a binary file read piece by piece), and a file of the player's own added.
    fs::remove(root + "data/textures/beta.TEX");
    Put("data/textures/Hull.tex", std::string(4000, 'h'));
    Put("data/universe/engine/rates.ini", "speed 13\r\nrange 4\r\n");
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += static_cast<char>(i == 20000 ? 1 : i * 13);
    Put("data/sound/big.bin", big);
    Put("data/universe/mine.ini", "mine\r\n");
    ArchiveWriter writer;
    ASSERT_TRUE(writer.AddSubfolders(root + "data", {}));
    writer.AddFile("datafiles.txt", ToBytes(list));
    ASSERT_TRUE(writer.Write((root + "listed.dat").c_str(), "test"));
    DFileSystem packed;
    ASSERT_TRUE(packed.Init((root + "listed.dat").c_str(), "test"));

    for (DFileSystem* files : {&loose, &packed}) {
        SCOPED_TRACE(files == &loose ? "loose files" : "archive");
        ASSERT_EQ(files->LoadFileList(error), 1) << error;
        EXPECT_EQ(files->CheckFileList(),
                  (std::vector<std::string>{
                      "textures/Hull.tex holds 4000 bytes, not the 5000 the build staged (cut short or damaged)",
                      "textures/beta.TEX is missing"}));
        testing::internal::CaptureStderr();
        // The including text names its include, which differs; read twice, named once.
        for (int twice = 0; twice < 2; ++twice) {
            DFilePtr main(files->Open("universe\\main.ini", nullptr, true, false, nullptr, false));
            ASSERT_TRUE(main);
            EXPECT_EQ(TextOf(main.get()), "speed 13\r\nrange 4\r\n\r\nend\r\n");
        }
        // A binary file is compared through a handle of its own: the reader's reads all of it
        // from its start. The comparison stands when the reader has closed its file and left
        // the folder before the checker comes to it.
        {
            DFilePtr bin(files->Open("SOUND/big.bin", nullptr, false, false, nullptr, false));
            ASSERT_TRUE(bin);
            EXPECT_EQ(ReadAll(bin.get()), ToBytes(big));
        }
        // The player's own file and the cut one (named by the check already) say nothing.
        DFilePtr(files->Open("universe/mine.ini", nullptr, true, false, nullptr, false));
        DFilePtr(files->Open("textures/hull.tex", nullptr, false, false, nullptr, false));
        ASSERT_TRUE(PPath::SetCwd(root.c_str()));
        EXPECT_EQ(files->FilesDiffering(), 3); // waits for the comparisons, and gives their warnings
        ASSERT_TRUE(PPath::SetCwd((root + "data").c_str()));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "kestrune: universe/engine/rates.ini is not the file the build staged (its bytes differ: "
                        "damaged, or changed since); it is read as it is\n"
                        "kestrune: sound/big.bin is not the file the build staged (its bytes differ: damaged, or "
                        "changed since); it is read as it is\n");
        EXPECT_EQ(files->FilesVerified(), 4);
    }

    // A file system that ends with a comparison under way gives its warning before it goes.
    testing::internal::CaptureStderr();
    {
        auto files = std::make_unique<DFileSystem>();
        ASSERT_TRUE(files->Init(nullptr, nullptr));
        ASSERT_EQ(files->LoadFileList(error), 1) << error;
        DFilePtr(files->Open("sound/big.bin", nullptr, false, false, nullptr, false));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrune: sound/big.bin is not the file the build staged (its bytes differ: damaged, or changed "
              "since); it is read as it is\n");
}

// An archive that cannot be written whole (a staged file is gone by the time its bytes are
// copied) leaves the archive it was to replace as it was, still mountable, and nothing beside.
TEST_F(GameTree, AnArchiveThatFailsToWriteLeavesTheOldOne)
{
    const Bytes old = ArchiveBytes();
    ArchiveWriter writer;
    ASSERT_TRUE(writer.AddSubfolders(root + "data", {}));
    fs::remove(root + "data/textures/Hull.tex");
    EXPECT_FALSE(writer.Write((root + "test.dat").c_str(), "test"));
    EXPECT_EQ(ArchiveBytes(), old);
    for (const fs::directory_entry& e : fs::directory_iterator(root))
        EXPECT_TRUE(e.path().filename() == "test.dat" || e.path().filename() == "data") << e.path();
    DFileSystem again;
    ASSERT_TRUE(again.Init((root + "test.dat").c_str(), "test"));
    DFilePtr hull(again.Open("textures/Hull.tex", nullptr, false, false, nullptr, false));
    ASSERT_TRUE(hull);
    EXPECT_EQ(ReadAll(hull.get()), Bytes(5000, 'h'));
}

// A file that does not hold as many bytes as its size said when the tree was written (one of
// the system's files that gives its size as 0 and yet holds a line) fails the archive, which
// leaves the old one as it was: the entries after it would have started at the wrong bytes.
TEST_F(GameTree, AFileNotTheSizeItSaidFailsTheArchive)
{
    const char* grower = "/proc/version";
    std::error_code error;
    std::ifstream in(grower, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (fs::file_size(grower, error) != 0 || error || held.empty())
        GTEST_SKIP() << "no file here whose size differs from its bytes";
    const Bytes old = ArchiveBytes();
    ArchiveWriter writer;
    ASSERT_TRUE(writer.AddSubfolders(root + "data", {}));
    ArchiveWriter::Entry entry;
    entry.name = "version.txt";
    entry.sourcePath = grower;
    auto& top = writer.Root().children;
    top.insert(top.begin(), entry);
    EXPECT_FALSE(writer.Write((root + "test.dat").c_str(), "test"));
    EXPECT_EQ(ArchiveBytes(), old);
}

// The game's open files are those it opened: the handle through which the checker compares a
// listed file is none of them, also while the comparison still runs after the game's own
// file is closed.
TEST_F(GameTree, OpenFilesCountOnlyWhatTheGameOpened)
{
    // A large listed file keeps the checker reading long after the reader has closed it.
    constexpr uint32_t kSize = 32u << 20;
    const std::string path = root + "data/sound/long.bin";
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, kSize);
    const Bytes zeros(1u << 20, 0);
    uint32_t crc = 0;
    for (uint32_t at = 0; at < kSize; at += uint32_t(zeros.size()))
        crc = Crc32(zeros.data(), zeros.size(), crc);
    char head[32];
    std::snprintf(head, sizeof head, "%u %08x ", kSize, crc);
    Put("data/datafiles.txt", std::string(head) + "sound/long.bin\n");
    std::string error;
    ASSERT_EQ(loose.LoadFileList(error), 1) << error;

    EXPECT_EQ(loose.OpenFileCount(), 0);
    {
        DFilePtr listed(loose.Open("sound/long.bin", nullptr, false, false, nullptr, false));
        ASSERT_TRUE(listed);
        EXPECT_EQ(loose.OpenFileCount(), 1);
        DFilePtr other(loose.Open("textures/beta.TEX", nullptr, false, false, nullptr, false));
        ASSERT_TRUE(other);
        EXPECT_EQ(loose.OpenFileCount(), 2);
    }
    EXPECT_EQ(loose.FilesVerified(), 1);
    EXPECT_EQ(loose.OpenFileCount(), 0) << "the checker's handle is counted";
    EXPECT_EQ(loose.FilesDiffering(), 0); // waits for the comparison
    EXPECT_EQ(loose.OpenFileCount(), 0);
}

// Without a list nothing is checked; a damaged list is said to be one and checks nothing.
TEST_F(GameTree, NoListOrADamagedOneChecksNothing)
{
    std::string error;
    EXPECT_EQ(loose.LoadFileList(error), 0);
    EXPECT_TRUE(loose.CheckFileList().empty());
    Put("data/datafiles.txt", "12 0a0b0c0d universe/main.ini\ngarbage\n");
    EXPECT_EQ(loose.LoadFileList(error), -1);
    EXPECT_EQ(error, "line 2 is not \"<size> <crc> <path>\"");
    EXPECT_TRUE(loose.FileList().Empty());
    EXPECT_TRUE(loose.CheckFileList().empty());
    testing::internal::CaptureStderr();
    DFilePtr(loose.Open("universe\\main.ini", nullptr, true, false, nullptr, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// With the archive built (-DKESTRUNE_ARCHIVE=ON), every file of it reads the same as its
// loose copy in the program folder, and every folder lists the same.
TEST(BuiltArchive, MatchesTheStagedLooseFiles)
{
    std::string dat = testpaths::BinDir() + "/kestrune.dat";
    if (!fs::exists(dat))
        GTEST_SKIP() << "no kestrune.dat in this build";
    std::string oldCwd = PPath::GetCwd();
    ASSERT_TRUE(PPath::SetCwd(testpaths::BinDir().c_str()));
    DFileSystem archive, loose;
    ASSERT_TRUE(archive.Init(dat.c_str(), "kestrune"));
    ASSERT_TRUE(loose.Init(nullptr, nullptr));
    int files = 0;
    std::vector<std::string> dirs = {""};
    while (!dirs.empty()) {
        std::string dir = dirs.back();
        dirs.pop_back();
        std::vector<std::string> names = Listing(archive, dir.c_str(), nullptr);
        std::vector<std::string> diskNames = Listing(loose, dir.c_str(), nullptr);
        if (!dir.empty()) {
            EXPECT_EQ(names, diskNames) << dir;
        }
        for (const std::string& name : names) {
            if (name.back() == '\\') {
                dirs.push_back(dir + name);
                continue;
            }
            DFilePtr a(archive.Open((dir + name).c_str(), nullptr, false, false, nullptr, false));
            DFilePtr l(loose.Open((dir + name).c_str(), nullptr, false, false, nullptr, false));
            ASSERT_TRUE(a && l) << dir + name;
            EXPECT_EQ(ReadAll(a.get()), ReadAll(l.get())) << dir + name;
            ++files;
        }
    }
    EXPECT_GT(files, 0);
    PPath::SetCwd(oldCwd.c_str());
}
