// The program cache: its file round trip, its refusal of damaged files, and on OpenGL (skipped
// without a context) programs loaded from it by the next device, and a damaged cache that
// the device rebuilds while drawing the same pixels.

#include "PGfxTestUtil.h"
#include "support/TestPaths.h"

#include "platform/PGfxDevice.h"
#include "platform/PGfxDrawKindList.h"
#include "platform/PGfxGLDevice.h"
#include "platform/PGfxProgramCache.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace gfxtest;

namespace progcache_test {

const std::string kCacheIdentity = "Vendor\nRenderer 1\n4.5\n";

std::vector<uint8_t> CacheBytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

PGfxProgramCache::Digest CacheDigest(const char* name) { return PGfxProgramCache::DigestOf({name}); }

// A cache with two programs and one checked shader text, in that order.
PGfxProgramCache SampleCache()
{
    PGfxProgramCache c;
    c.Reset(kCacheIdentity);
    c.Put(CacheDigest("first"), 0x875F, CacheBytes("binary of the first program"));
    c.Put(CacheDigest("shader"), 0, {});
    c.Put(CacheDigest("second"), 0x875F, CacheBytes("second"));
    return c;
}

// The checksum the file ends with, so that a test can damage a file's inside and still
// get past the checksum.
void ResealCache(std::vector<uint8_t>& file)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i + 8 < file.size(); ++i)
        h = (h ^ file[i]) * 1099511628211ull;
    for (int i = 0; i < 8; ++i)
        file[file.size() - 8 + size_t(i)] = uint8_t(h >> (8 * i));
}

void CachePutU32(std::vector<uint8_t>& file, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        file[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> ReadCacheFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteCacheFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace progcache_test

using namespace progcache_test;

TEST(PGfxProgramCache, FileKeepsEveryRecordInItsOrder)
{
    PGfxProgramCache c = SampleCache();
    EXPECT_TRUE(c.Changed());
    const std::string dir = testpaths::MakeTempDir("progcache");
    const std::string path = dir + "/deeper/folder/programs.bin"; // the folders are made
    ASSERT_TRUE(c.Save(path));
    EXPECT_FALSE(c.Changed());

    PGfxProgramCache back;
    ASSERT_TRUE(back.Load(path, kCacheIdentity));
    ASSERT_EQ(back.Size(), 3u);
    ASSERT_NE(back.Find(CacheDigest("first")), nullptr);
    EXPECT_EQ(back.Find(CacheDigest("first"))->format, 0x875Fu);
    EXPECT_EQ(back.Find(CacheDigest("first"))->binary, CacheBytes("binary of the first program"));
    ASSERT_NE(back.Find(CacheDigest("shader")), nullptr);
    EXPECT_TRUE(back.Find(CacheDigest("shader"))->binary.empty());
    EXPECT_EQ(back.Find(CacheDigest("unknown")), nullptr);
    EXPECT_FALSE(back.Changed());
    // The same bytes again: the records keep the order they were first put in.
    EXPECT_EQ(back.Serialize(), c.Serialize());

    // Replacing a record keeps its place; removing one marks the cache changed.
    back.Put(CacheDigest("first"), 0x875F, CacheBytes("newer"));
    back.Remove(CacheDigest("shader"));
    back.Remove(CacheDigest("not there"));
    EXPECT_TRUE(back.Changed());
    PGfxProgramCache again;
    ASSERT_TRUE(again.Parse(back.Serialize().data(), back.Serialize().size(), kCacheIdentity));
    EXPECT_EQ(again.Size(), 2u);
    EXPECT_EQ(again.Find(CacheDigest("first"))->binary, CacheBytes("newer"));
    std::filesystem::remove_all(dir);
}

// A binary of a program (longer than InMemoryBytes) stays in the file it was read from, and is
// read from there when asked for: the same bytes, for Find, for a visit and for the next save,
// which leaves it in the new file in turn. A file that vanished or was written over since
// gives no binary it does not hold: the record goes (its program is made anew), the short
// records held in memory stay, and a save writes what is left.
TEST(PGfxProgramCache, LongBinariesAreReadFromTheFileWhenAskedFor)
{
    std::vector<uint8_t> program(PGfxProgramCache::InMemoryBytes * 3 + 7);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 7 + 3);
    PGfxProgramCache c = SampleCache();
    c.Put(CacheDigest("long"), 0x875F, program);
    c.Put(CacheDigest("longer"), 0x875F, std::vector<uint8_t>(program.rbegin(), program.rend()));
    const std::vector<uint8_t> bytes = c.Serialize();
    const std::string dir = testpaths::MakeTempDir("progcache");
    const std::string path = dir + "/programs.bin", copy = dir + "/copy.bin";
    ASSERT_TRUE(c.Save(path));
    EXPECT_EQ(c.Serialize(), bytes) << "left in the file it wrote, read back from there";
    ASSERT_NE(c.Find(CacheDigest("long")), nullptr);
    EXPECT_EQ(c.Find(CacheDigest("long"))->binary, program);

    struct Damage {
        const char* what;
        std::function<void()> apply;
        bool readable;
    } damages[] = {
        {"the file as it was", [] {}, true},
        {"the file gone", [&] { std::filesystem::remove(path); }, false},
        {"the file written over",
         [&] {
             // A byte in each long binary (the last two records).
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             for (size_t back : {program.size() / 2, program.size() + 24 + program.size() / 2}) {
                 f.seekp(std::streamoff(bytes.size() - 8 - back));
                 f.put(char(0x5A));
             }
         },
         false},
        {"the file cut short", [&] { std::filesystem::resize_file(path, bytes.size() / 2); }, false},
    };
    for (const Damage& d : damages) {
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        PGfxProgramCache back;
        ASSERT_TRUE(back.Load(path, kCacheIdentity)) << d.what;
        ASSERT_EQ(back.Size(), 5u) << d.what;
        d.apply();
        int visited = 0;
        back.ForEachOf(0x875F, [&](const PGfxProgramCache::Digest&, const PGfxProgramCache::Record& r) {
            visited += r.binary == program ? 1 : 0;
        });
        EXPECT_EQ(visited, d.readable ? 1 : 0) << d.what;
        const PGfxProgramCache::Record* found = back.Find(CacheDigest("long"));
        ASSERT_EQ(found != nullptr, d.readable) << d.what;
        if (found) {
            EXPECT_EQ(found->binary, program) << d.what;
        }
        ASSERT_NE(back.Find(CacheDigest("first")), nullptr) << d.what;
        EXPECT_EQ(back.Find(CacheDigest("first"))->binary, CacheBytes("binary of the first program")) << d.what;
        EXPECT_EQ(back.Size(), d.readable ? 5u : 4u) << d.what;
        EXPECT_EQ(back.Changed(), !d.readable) << d.what;
        // The save reads what it can of the old file.
        ASSERT_TRUE(back.Save(copy)) << d.what;
        PGfxProgramCache again;
        ASSERT_TRUE(again.Load(copy, kCacheIdentity)) << d.what;
        EXPECT_EQ(again.Size(), d.readable ? 5u : 3u) << d.what;
        if (d.readable) {
            EXPECT_EQ(again.Serialize(), bytes) << d.what;
        }
        EXPECT_EQ(again.Find(CacheDigest("longer")) != nullptr, d.readable) << d.what;
        ASSERT_NE(again.Find(CacheDigest("second")), nullptr) << d.what;
        EXPECT_EQ(again.Find(CacheDigest("second"))->binary, CacheBytes("second")) << d.what;
    }
    std::filesystem::remove_all(dir);
}

TEST(PGfxProgramCache, TrimDropsRecordsThisRunDidNotUseOldestFirst)
{
    PGfxProgramCache earlier;
    earlier.Reset(kCacheIdentity);
    for (const char* name : {"r1", "r2", "r3", "r4"})
        earlier.Put(CacheDigest(name), 1, std::vector<uint8_t>(100, 1));
    const std::vector<uint8_t> file = earlier.Serialize();

    PGfxProgramCache c;
    ASSERT_TRUE(c.Parse(file.data(), file.size(), kCacheIdentity));
    ASSERT_NE(c.Find(CacheDigest("r2")), nullptr); // used by this run
    c.Put(CacheDigest("r5"), 1, std::vector<uint8_t>(100, 5)); // made by this run
    c.Trim(1000); // within the budget: nothing goes
    EXPECT_EQ(c.Size(), 5u);
    c.Trim(250); // 500 bytes: r1, r3 and r4 go, the oldest first, until 200 are left
    EXPECT_EQ(c.Size(), 2u);
    EXPECT_NE(c.Find(CacheDigest("r2")), nullptr);
    EXPECT_NE(c.Find(CacheDigest("r5")), nullptr);
    c.Trim(0); // what this run used stays whatever the budget
    EXPECT_EQ(c.Size(), 2u);

    PGfxProgramCache partly;
    ASSERT_TRUE(partly.Parse(file.data(), file.size(), kCacheIdentity));
    partly.Find(CacheDigest("r1"));
    partly.Trim(250); // r2 and r3 go; r1 (used) and r4 (within the budget then) stay
    EXPECT_NE(partly.Find(CacheDigest("r1")), nullptr);
    EXPECT_EQ(partly.Find(CacheDigest("r2")), nullptr);
    EXPECT_EQ(partly.Find(CacheDigest("r3")), nullptr);
    EXPECT_NE(partly.Find(CacheDigest("r4")), nullptr);
}

TEST(PGfxProgramCache, DigestsTellPartsApart)
{
    using C = PGfxProgramCache;
    EXPECT_EQ(C::DigestOf({"ab", "c"}), C::DigestOf({"ab", "c"}));
    EXPECT_FALSE(C::DigestOf({"ab", "c"}) == C::DigestOf({"a", "bc"}));
    EXPECT_FALSE(C::DigestOf({"abc"}) == C::DigestOf({"abc", ""}));
    EXPECT_FALSE(C::DigestOf({"0", "vs", "fs"}) == C::DigestOf({"1", "vs", "fs"}));
    // Both halves change with a one-byte change.
    const C::Digest a = C::DigestOf({"void main() {}"}), b = C::DigestOf({"void main() {;"});
    EXPECT_NE(a.high, b.high);
    EXPECT_NE(a.low, b.low);
}

TEST(PGfxProgramCache, RecordsOutOfBoundsAreNotKept)
{
    PGfxProgramCache c;
    c.Reset(kCacheIdentity);
    c.Put(CacheDigest("format without binary"), 0x875F, {});
    c.Put(CacheDigest("binary without format"), 0, CacheBytes("x"));
    c.Put(CacheDigest("too large"), 1, std::vector<uint8_t>(PGfxProgramCache::MaxBinary + 1, 7));
    EXPECT_EQ(c.Size(), 0u);
    EXPECT_FALSE(c.Changed());
}

TEST(PGfxProgramCache, DamagedFilesAreDroppedWhole)
{
    const std::vector<uint8_t> good = SampleCache().Serialize();
    const size_t identityAt = 12, countAt = identityAt + kCacheIdentity.size();
    const size_t firstRecord = countAt + 4;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string identity = kCacheIdentity;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    {
        std::vector<uint8_t> b = good;
        b[0] = 'X';
        ResealCache(b);
        cases.push_back({"wrong magic", b});
    }
    cases.push_back({"another implementation", good, "Vendor\nRenderer 2\n4.5\n"});
    {
        std::vector<uint8_t> b = good;
        b[firstRecord + 30] ^= 0x40; // inside the first binary, checksum left as it was
        cases.push_back({"a changed byte", b});
    }
    {
        std::vector<uint8_t> b = good;
        CachePutU32(b, firstRecord + 20, PGfxProgramCache::MaxBinary + 1);
        ResealCache(b);
        cases.push_back({"binary size beyond the limit", b});
    }
    {
        std::vector<uint8_t> b = good;
        CachePutU32(b, firstRecord + 20, 4000); // runs past the end of the file
        ResealCache(b);
        cases.push_back({"binary size past the end", b});
    }
    {
        std::vector<uint8_t> b = good;
        CachePutU32(b, countAt, PGfxProgramCache::MaxRecords + 1);
        ResealCache(b);
        cases.push_back({"record count beyond the limit", b});
    }
    {
        std::vector<uint8_t> b = good;
        CachePutU32(b, countAt, 2); // the third record is left over
        ResealCache(b);
        cases.push_back({"bytes after the last record", b});
    }
    {
        std::vector<uint8_t> b = good;
        CachePutU32(b, countAt, 4); // a fourth record that is not there
        ResealCache(b);
        cases.push_back({"fewer records than counted", b});
    }
    {
        std::vector<uint8_t> b = good;
        CachePutU32(b, identityAt - 4, 0xFFFFFFF0u);
        ResealCache(b);
        cases.push_back({"identity length out of range", b});
    }
    {
        std::vector<uint8_t> b = good;
        CachePutU32(b, firstRecord + 16, 0); // format 0 with a binary
        ResealCache(b);
        cases.push_back({"format 0 with a binary", b});
    }
    {
        PGfxProgramCache c;
        c.Reset(kCacheIdentity);
        c.Put(CacheDigest("a"), 1, CacheBytes("a"));
        c.Put(CacheDigest("b"), 1, CacheBytes("b"));
        std::vector<uint8_t> b = c.Serialize();
        const size_t second = firstRecord + 24 + 1;
        std::memcpy(b.data() + second, b.data() + firstRecord, 16); // the first digest again
        ResealCache(b);
        cases.push_back({"one digest twice", b});
    }
    // Every cut of the file.
    for (size_t n = 1; n < good.size(); ++n)
        cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n))});

    for (const Case& c : cases) {
        PGfxProgramCache cache = SampleCache();
        EXPECT_FALSE(cache.Parse(c.bytes.data(), c.bytes.size(), c.identity)) << c.what << " " << c.bytes.size();
        EXPECT_EQ(cache.Size(), 0u) << c.what;
        EXPECT_EQ(cache.Identity(), c.identity) << c.what;
    }
    PGfxProgramCache ok;
    EXPECT_TRUE(ok.Parse(good.data(), good.size(), kCacheIdentity));
}

TEST(PGfxProgramCache, MissingAndUnwritableFiles)
{
    const std::string dir = testpaths::MakeTempDir("progcache");
    PGfxProgramCache c = SampleCache();
    EXPECT_FALSE(c.Load(dir + "/none.bin", kCacheIdentity));
    EXPECT_EQ(c.Size(), 0u);
    EXPECT_FALSE(c.Load("", kCacheIdentity));
    // A pipe in the file's place is no cache, and is not waited on for ever (the alarm ends
    // the test should it be).
    ASSERT_EQ(::mkfifo((dir + "/pipe.bin").c_str(), 0644), 0);
    ::alarm(20);
    EXPECT_FALSE(c.Load(dir + "/pipe.bin", kCacheIdentity));
    ::alarm(0);
    EXPECT_EQ(c.Size(), 0u);
    std::filesystem::remove(dir + "/pipe.bin");

    // A folder where the file should be: the write fails and leaves nothing behind.
    c = SampleCache();
    std::filesystem::create_directories(dir + "/programs.bin");
    EXPECT_FALSE(c.Save(dir + "/programs.bin"));
    EXPECT_TRUE(c.Changed());
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    std::filesystem::remove_all(dir);
}

// ---- on OpenGL ----------------------------------------------------------------------------

namespace progcache_test {

constexpr uint32_t kW = 32, kH = 32;

class GLProgramCache : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            s_window = SDL_CreateWindow("cache test", 0, 0, int(kW), int(kH), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }
    void SetUp() override
    {
        if (!s_window)
            GTEST_SKIP() << "no OpenGL window";
        dir = testpaths::MakeTempDir("glprogcache");
        path = dir + "/programs.bin";
        PGfxGLDevice::SetProgramCacheFile(path);
    }
    void TearDown() override
    {
        PGfxGLDevice::UseDefaultProgramCache();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    // A device that draws a textured, vertex-coloured quad and a plain one; its counters
    // and the two pixels, before the device goes (writing its cache).
    struct Run {
        bool made = false;
        PGfxDeviceStats stats;
        uint32_t textured = 0, plain = 0;
    };
    // A device on the shared window, as the game makes it.
    static PGfxDevice* NewDevice()
    {
        PGfxPresentParams pp;
        pp.Width = kW;
        pp.Height = kH;
        pp.BackBufferFormat = PGFX_FMT_X8R8G8B8;
        return PGfxDevice::Create(s_window, pp);
    }
    // A device that draws a plain quad, then (after inGroup, which begins group 5) a textured
    // one added to the picture and the same one not blended; the picture read back. The
    // device is left to the caller (its release writes the cache).
    static PGfxDevice* DrawInGroup(const std::function<void(PGfxDevice*)>& inGroup, std::vector<uint32_t>& px)
    {
        PGfxDevice* dev = NewDevice();
        if (!dev)
            return nullptr;
        PGfxTexture* tex = dev->CreateTexture(2, 2, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
        PGfxLockedRect lr;
        EXPECT_TRUE(tex && tex->LockRect(0, lr, nullptr, 0));
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, "\x40\x80\xC0\xFF\x40\x80\xC0\xFF", 8);
        tex->UnlockRect(0);
        dev->BeginScene();
        dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF102030, 1.0f, 0);
        dev->SetRenderState(PGFX_RS_LIGHTING, 0);
        dev->SetRenderState(PGFX_RS_ZENABLE, 0);
        dev->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
        dev->SetVertexShader(kTLFvf);
        TLVertex q[4];
        // A plain quad before the group begins, then a textured one and an added one in it.
        dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG2);
        Quad(q, 0, 0, 8, 8, 0xFF20A060);
        dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        dev->SetTexture(0, tex);
        dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
        dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
        dev->SetTextureStageState(0, PGFX_TSS_COLORARG2, PGFX_TA_DIFFUSE);
        dev->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(PGFX_RS_SRCBLEND, PGFX_BLEND_ONE);
        dev->SetRenderState(PGFX_RS_DESTBLEND, PGFX_BLEND_ONE);
        inGroup(dev);
        // Drawn with the states set before: the texture times grey, added to the clear colour.
        Quad(q, 8, 0, 16, 8, 0xFF808080);
        dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        dev->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 0);
        Quad(q, 16, 0, 24, 8, 0xFF808080);
        dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        dev->EndScene();
        dev->Present();
        px = ReadBackBuffer(dev);
        tex->Release();
        return dev;
    }
    // made: called once the device is made (its cache read), before it draws.
    Run DrawOnce(const std::function<void()>& made = {})
    {
        Run r;
        PGfxDevice* dev = NewDevice();
        if (!dev)
            return r;
        r.made = true;
        if (made)
            made();
        PGfxSurface* bb = dev->GetBackBuffer(0, PGFX_BACKBUFFER_TYPE_MONO);
        PGfxTexture* tex = dev->CreateTexture(2, 2, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
        PGfxLockedRect lr;
        if (tex && tex->LockRect(0, lr, nullptr, 0)) {
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, "\x40\x80\xC0\xFF", 4);
            tex->UnlockRect(0);
        }
        dev->BeginScene();
        dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0);
        dev->SetRenderState(PGFX_RS_LIGHTING, 0);
        dev->SetRenderState(PGFX_RS_ZENABLE, 0);
        dev->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
        dev->SetVertexShader(kTLFvf);
        TLVertex q[4];
        dev->SetTexture(0, tex);
        dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
        dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
        dev->SetTextureStageState(0, PGFX_TSS_COLORARG2, PGFX_TA_DIFFUSE);
        Quad(q, 0, 0, 16, 32, 0xFF808080);
        dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG2);
        Quad(q, 16, 0, 32, 32, 0xFF20A060);
        dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        dev->EndScene();
        dev->Present();
        const std::vector<uint32_t> px = ReadBackBuffer(dev);
        if (px.size() == size_t(kW) * kH) {
            r.textured = px[size_t(8) * kW + 4] & 0xFFFFFF;
            r.plain = px[size_t(8) * kW + 24] & 0xFFFFFF;
        }
        r.stats = dev->GetStats();
        if (tex)
            tex->Release();
        bb->Release();
        EXPECT_EQ(dev->Release(), 0u);
        return r;
    }
    void ExpectPixels(const Run& r, const char* what)
    {
        // Texture (0xC08040) times half grey, and the plain colour.
        EXPECT_TRUE(Near(r.textured, 0x604020, 2, false)) << what << std::hex << " " << r.textured;
        EXPECT_EQ(r.plain, 0x20A060u) << what << std::hex << " " << r.plain;
    }

    static SDL_Window* s_window;
    std::string dir, path;
};
SDL_Window* GLProgramCache::s_window = nullptr;

} // namespace progcache_test

TEST_F(GLProgramCache, NextDeviceLoadsTheProgramsInsteadOfCompiling)
{
    const Run first = DrawOnce();
    if (!first.made)
        GTEST_SKIP() << "no OpenGL device";
    ExpectPixels(first, "first run");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "this OpenGL offers no program binaries";
    EXPECT_GE(first.stats.programsCompiled, 3u); // the present pass and the two draws
    EXPECT_EQ(first.stats.programsLoaded, 0u);

    const Run second = DrawOnce();
    ExpectPixels(second, "second run");
    EXPECT_EQ(second.stats.programsCompiled, 0u);
    EXPECT_EQ(second.stats.programsLoaded, first.stats.programsCompiled);
}

// The programs' binaries are read from the file as the device makes them: a file that vanishes
// after the device read it leaves the programs still to make to be compiled, drawing the same,
// and the device's save writes those it compiled (one loaded from the vanished file is not
// held: the next run compiles it again).
TEST_F(GLProgramCache, ACacheFileThatVanishesFallsBackToCompiling)
{
    const Run first = DrawOnce();
    if (!first.made)
        GTEST_SKIP() << "no OpenGL device";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "this OpenGL offers no program binaries";
    const Run vanished = DrawOnce([&] { std::filesystem::remove(path); });
    ExpectPixels(vanished, "the file vanished");
    EXPECT_GE(vanished.stats.programsCompiled, 2u) << "the two draws";
    EXPECT_GE(vanished.stats.programsLoaded, 1u) << "the present pass, made with the device";
    EXPECT_EQ(vanished.stats.programsCompiled + vanished.stats.programsLoaded, first.stats.programsCompiled);
    ASSERT_TRUE(std::filesystem::exists(path));
    const Run after = DrawOnce();
    ExpectPixels(after, "after");
    EXPECT_EQ(after.stats.programsCompiled, vanished.stats.programsLoaded);
    EXPECT_EQ(after.stats.programsLoaded, vanished.stats.programsCompiled);
}

TEST_F(GLProgramCache, DamagedCacheIsRebuiltAndDrawsTheSame)
{
    const Run first = DrawOnce();
    if (!first.made)
        GTEST_SKIP() << "no OpenGL device";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "this OpenGL offers no program binaries";
    const std::vector<uint8_t> good = ReadCacheFile(path);
    ASSERT_GT(good.size(), 200u);

    std::vector<uint8_t> garbled = good;
    for (size_t i = 100; i < garbled.size() - 8; i += 7)
        garbled[i] ^= 0x5A;
    // Every binary changed in its middle behind intact record headers and a good checksum:
    // the file reads, and the implementation must refuse the binaries.
    std::vector<uint8_t> garbledResealed = good;
    {
        uint32_t identityLength = 0, count = 0;
        std::memcpy(&identityLength, good.data() + 8, 4);
        size_t at = 12 + identityLength;
        std::memcpy(&count, good.data() + at, 4);
        at += 4;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t format = 0, size = 0;
            std::memcpy(&format, good.data() + at + 16, 4);
            std::memcpy(&size, good.data() + at + 20, 4);
            at += 24;
            for (size_t k = size / 4; k < size - size / 4; k += 3)
                garbledResealed[at + k] ^= 0x5A;
            at += size;
        }
        ASSERT_EQ(at + 8, good.size());
        ResealCache(garbledResealed);
    }
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"garbled", garbled},
        {"garbled binaries behind a good checksum", garbledResealed},
        {"not a cache at all", CacheBytes("#version 120\nvoid main() {}\n")},
    };
    for (const auto& c : cases) {
        WriteCacheFile(path, c.bytes);
        const Run run = DrawOnce();
        ASSERT_TRUE(run.made) << c.what;
        ExpectPixels(run, c.what);
        EXPECT_EQ(run.stats.programsCompiled + run.stats.programsLoaded, first.stats.programsCompiled) << c.what;
        // Made anew and written back whole: the next device loads everything.
        const Run after = DrawOnce();
        ExpectPixels(after, c.what);
        EXPECT_EQ(after.stats.programsCompiled, 0u) << c.what;
    }
}

// The kinds of draw one device made under a group are drawn ahead by the next device when
// that group begins: off screen, once, from the cached programs, and leaving every state the
// caller had set (its own draw after it comes out as set up).
TEST_F(GLProgramCache, KindsOfDrawOfEarlierRunsAreDrawnAheadOnce)
{
    const auto drawRun = [&](bool prepare, uint32_t& prepared, uint32_t& other, uint32_t& again,
                             std::vector<uint32_t>& px) -> PGfxDevice* {
        return DrawInGroup(
            [&](PGfxDevice* dev) {
                if (prepare) {
                    other = dev->PrepareDraws(4);
                    prepared = dev->PrepareDraws(5);
                    again = dev->PrepareDraws(5);
                } else {
                    dev->PrepareDraws(5);
                }
            },
            px);
    };
    uint32_t prepared = 0, other = 0, again = 0;
    std::vector<uint32_t> px;
    PGfxDevice* first = drawRun(false, prepared, other, again, px);
    if (!first)
        GTEST_SKIP() << "no OpenGL device";
    EXPECT_EQ(first->GetStats().kindsPrepared, 0u);
    EXPECT_EQ(first->Release(), 0u);
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "this OpenGL offers no program binaries";

    PGfxDevice* second = drawRun(true, prepared, other, again, px);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(prepared, 2u); // the textured quad with and without blending
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(second->GetStats().kindsPrepared, 2u);
    EXPECT_EQ(second->GetStats().programsCompiled, 0u);
    EXPECT_EQ(second->Release(), 0u);
    ASSERT_EQ(px.size(), size_t(kW) * kH);
    const auto at = [&](int x, int y) { return px[size_t(y) * kW + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(4, 4), 0x20A060u);
    EXPECT_TRUE(Near(at(12, 4), 0x604020 + 0x102030, 2, false)) << std::hex << at(12, 4);
    EXPECT_TRUE(Near(at(20, 4), 0x604020, 2, false)) << std::hex << at(20, 4);
    EXPECT_EQ(at(28, 20), 0x102030u); // nothing landed on the back buffer
}

// A machine without a journal (its cache file gone) takes the shipped list of kinds: the
// group's kinds are drawn ahead, so that the draws of the group then build no program of their
// own. A machine with a journal keeps to its own.
TEST_F(GLProgramCache, WithoutAJournalTheShippedKindsAreDrawnAhead)
{
    std::vector<uint32_t> px;
    PGfxDevice* earlier = DrawInGroup([](PGfxDevice* dev) { dev->SetDrawGroup(5); }, px);
    if (!earlier)
        GTEST_SKIP() << "no OpenGL device";
    EXPECT_EQ(earlier->Release(), 0u);
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "this OpenGL offers no program binaries";
    // The list as the tool writes it from that run's cache, read back as the game reads it.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string identity;
    PGfxProgramCache cache;
    ASSERT_TRUE(PGfxProgramCache::IdentityOf(bytes.data(), bytes.size(), identity));
    ASSERT_TRUE(cache.Parse(bytes.data(), bytes.size(), identity));
    const std::string text = PGfxDrawKindList::Write(PGfxDrawKindList::FromCache(cache, {5}));
    std::vector<PGfxDrawKindEntry> list;
    std::string error;
    ASSERT_TRUE(PGfxDrawKindList::Parse(text.data(), text.size(), list, error)) << error;
    ASSERT_EQ(list.size(), 2u); // the textured quad with and without blending
    std::filesystem::remove(path);

    size_t seeded = 0;
    uint32_t prepared = 0;
    uint64_t compiledInGroup = 0;
    PGfxDevice* fresh = DrawInGroup(
        [&](PGfxDevice* dev) {
            seeded = dev->SeedDrawKinds(list);
            prepared = dev->PrepareDraws(5);
            compiledInGroup = dev->GetStats().programsCompiled;
        },
        px);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(seeded, 2u);
    EXPECT_EQ(prepared, 2u);
    EXPECT_EQ(fresh->GetStats().programsCompiled, compiledInGroup) << "the group's draws found their programs made";
    ASSERT_EQ(px.size(), size_t(kW) * kH);
    const auto at = [&](int x, int y) { return px[size_t(y) * kW + size_t(x)] & 0xFFFFFFu; };
    EXPECT_TRUE(Near(at(12, 4), 0x604020 + 0x102030, 2, false)) << std::hex << at(12, 4);
    EXPECT_EQ(fresh->Release(), 0u);

    // Its cache now holds a journal: the list is not taken again.
    PGfxDevice* later = NewDevice();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->SeedDrawKinds(list), 0u);
    EXPECT_EQ(later->Release(), 0u);
}

// A kind drawn ahead samples every stage as its real draws do, also when two stages read
// textures of one format and shape with different addressing and filters: the sampling
// states belong to the texture object, and a shared one would sample both stages as the
// stage set last (the renderer then builds its code for the real draw again, in play).
TEST_F(GLProgramCache, KindsDrawnAheadSampleEachStageAsTheirOwn)
{
    using ActiveTextureFn = void (*)(GLenum);
    const auto activeTexture = reinterpret_cast<ActiveTextureFn>(SDL_GL_GetProcAddress("glActiveTexture"));
    struct Unit {
        GLint texture = 0, wrapS = 0, minFilter = 0, magFilter = 0;
    };
    const auto drawRun = [&](bool prepare, std::vector<std::array<Unit, 2>>* seen) -> PGfxDevice* {
        PGfxDevice* dev = NewDevice();
        if (!dev)
            return nullptr;
        if (prepare) {
            static_cast<PGfxGLDevice*>(dev)->onDrawAhead = [&](const PGfxDrawKind& kind) {
                if (!kind.stage[0].type || !kind.stage[1].type)
                    return;
                std::array<Unit, 2> units;
                for (GLenum u = 0; u < 2; ++u) {
                    activeTexture(GL_TEXTURE0 + u);
                    glGetIntegerv(GL_TEXTURE_BINDING_2D, &units[u].texture);
                    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &units[u].wrapS);
                    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &units[u].minFilter);
                    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &units[u].magFilter);
                }
                seen->push_back(units);
            };
        }
        PGfxTexture* tex[2] = {dev->CreateTexture(4, 4, 0, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED),
                               dev->CreateTexture(4, 4, 0, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED)};
        dev->BeginScene();
        dev->SetDrawGroup(5);
        if (prepare)
            dev->PrepareDraws(5);
        dev->SetRenderState(PGFX_RS_LIGHTING, 0);
        dev->SetRenderState(PGFX_RS_ZENABLE, 0);
        dev->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
        dev->SetVertexShader(kTLFvf);
        // Stage 0 repeats and filters its texture; stage 1 clamps and takes the nearest texel.
        const uint32_t address[2] = {PGFX_TADDRESS_WRAP, PGFX_TADDRESS_CLAMP};
        const uint32_t filter[2] = {PGFX_TEXF_LINEAR, PGFX_TEXF_POINT};
        for (uint32_t s = 0; s < 2; ++s) {
            dev->SetTexture(s, tex[s]);
            dev->SetTextureStageState(s, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
            dev->SetTextureStageState(s, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
            dev->SetTextureStageState(s, PGFX_TSS_COLORARG2, s == 0 ? PGFX_TA_DIFFUSE : PGFX_TA_CURRENT);
            dev->SetTextureStageState(s, PGFX_TSS_TEXCOORDINDEX, 0);
            dev->SetTextureStageState(s, PGFX_TSS_ADDRESSU, address[s]);
            dev->SetTextureStageState(s, PGFX_TSS_ADDRESSV, address[s]);
            dev->SetTextureStageState(s, PGFX_TSS_MINFILTER, filter[s]);
            dev->SetTextureStageState(s, PGFX_TSS_MAGFILTER, filter[s]);
            dev->SetTextureStageState(s, PGFX_TSS_MIPFILTER, filter[s]);
        }
        TLVertex q[4];
        Quad(q, 0, 0, 8, 8, 0xFFFFFFFF);
        dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        dev->EndScene();
        dev->Present();
        for (PGfxTexture* t : tex)
            if (t)
                t->Release();
        return dev;
    };
    PGfxDevice* first = drawRun(false, nullptr);
    if (!first)
        GTEST_SKIP() << "no OpenGL device";
    EXPECT_EQ(first->Release(), 0u);
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "this OpenGL offers no program binaries";
    ASSERT_NE(activeTexture, nullptr);

    std::vector<std::array<Unit, 2>> seen;
    PGfxDevice* second = drawRun(true, &seen);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Release(), 0u);
    ASSERT_EQ(seen.size(), 1u) << "the two-stage quad is drawn ahead once";
    const std::array<Unit, 2>& u = seen[0];
    EXPECT_NE(u[0].texture, u[1].texture);
    EXPECT_EQ(u[0].wrapS, GL_REPEAT);
    EXPECT_EQ(u[0].minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(u[0].magFilter, GL_LINEAR);
    EXPECT_EQ(u[1].wrapS, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(u[1].minFilter, GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(u[1].magFilter, GL_NEAREST);
}

TEST_F(GLProgramCache, NoFileNamedMeansNoCache)
{
    PGfxGLDevice::SetProgramCacheFile("");
    const Run a = DrawOnce();
    if (!a.made)
        GTEST_SKIP() << "no OpenGL device";
    ExpectPixels(a, "without a cache");
    const Run b = DrawOnce();
    EXPECT_EQ(b.stats.programsLoaded, 0u);
    EXPECT_EQ(b.stats.programsCompiled, a.stats.programsCompiled);
    EXPECT_FALSE(std::filesystem::exists(path));
}
