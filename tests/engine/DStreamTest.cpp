#include "engine/DStream.h"

#include "engine/DCrc32.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct StreamFiles : ::testing::Test {
    std::string dir;
    std::string path;
    void SetUp() override
    {
        dir = testpaths::MakeTempDir("dstream");
        path = dir + "/stream.bin";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Bytes Raw() const
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void SetRaw(const Bytes& bytes) const
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteStream(const Bytes& plain, const char* sig, bool scrambled, bool zeroRuns) const
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), sig, scrambled, zeroRuns));
        // In uneven pieces, so runs straddle calls.
        size_t i = 0, step = 1;
        while (i < plain.size()) {
            size_t n = std::min(step, plain.size() - i);
            out.Write(plain.data() + i, static_cast<uint32_t>(n));
            i += n;
            step = step * 3 % 1000 + 1;
        }
        out.Close();
    }
    Bytes ReadStream(const char* sig, bool scrambled, bool zeroRuns, size_t piece = 777) const
    {
        DStream in;
        EXPECT_TRUE(in.OpenRead(path.c_str(), sig, false, scrambled, zeroRuns));
        Bytes all, buf(piece);
        uint32_t n;
        while ((n = in.Read(buf.data(), static_cast<uint32_t>(piece))) > 0)
            all.insert(all.end(), buf.begin(), buf.begin() + n);
        return all;
    }
};

// Plain bytes with zero runs of awkward lengths, around the 256 limit and across the buffer.
Bytes Sample()
{
    Bytes b;
    const int runs[] = {1, 2, 255, 256, 257, 300, 512, 513, 11000};
    uint8_t v = 1;
    for (int run : runs) {
        for (int i = 0; i < 37; ++i)
            b.push_back(v = static_cast<uint8_t>(v * 7 + 3) | 1);
        b.insert(b.end(), run, 0);
    }
    for (int i = 0; i < 25000; ++i)
        b.push_back(static_cast<uint8_t>(i * 31));
    b.insert(b.end(), 3, 0); // ends in a run
    return b;
}

} // namespace

TEST_F(StreamFiles, RoundTripsInEveryMode)
{
    struct Mode {
        bool scrambled, zeroRuns;
    } modes[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    const Bytes plain = Sample();
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message() << "scrambled " << m.scrambled << " zero runs " << m.zeroRuns);
        WriteStream(plain, "SIGNATURE", m.scrambled, m.zeroRuns);
        EXPECT_EQ(ReadStream("SIGNATURE", m.scrambled, m.zeroRuns), plain);
        EXPECT_EQ(ReadStream("SIGNATURE", m.scrambled, m.zeroRuns, 1), plain) << "byte by byte";
        WriteStream({}, "SIGNATURE", m.scrambled, m.zeroRuns);
        EXPECT_TRUE(ReadStream("SIGNATURE", m.scrambled, m.zeroRuns).empty());
    }
}

TEST_F(StreamFiles, ZeroRunAndScrambleLayouts)
{
    WriteStream(Bytes(300, 0), nullptr, false, true);
    EXPECT_EQ(Raw(), (Bytes{0x00, 0xFF, 0x00, 0x2B}));
    WriteStream({0x41, 0, 0, 0, 0x42}, nullptr, false, true);
    EXPECT_EQ(Raw(), (Bytes{0x41, 0x00, 0x02, 0x42}));

    // Scrambled: signature first, every byte XOR (0x9C + p * 0x3B).
    WriteStream({0x00, 0xFF, 0x10}, "ab", true, false);
    Bytes plain = {'a', 'b', 0x00, 0xFF, 0x10};
    Bytes raw = Raw();
    ASSERT_EQ(raw.size(), plain.size());
    for (size_t p = 0; p < raw.size(); ++p)
        EXPECT_EQ(raw[p], plain[p] ^ uint8_t(0x9C + p * 0x3B)) << p;

    // Both: the key also runs over the run bytes.
    WriteStream({0, 0, 7}, "s", true, true);
    raw = Raw();
    plain = {'s', 0x00, 0x01, 0x07};
    ASSERT_EQ(raw.size(), plain.size());
    for (size_t p = 0; p < raw.size(); ++p)
        EXPECT_EQ(raw[p], plain[p] ^ DStream::KeyAt(static_cast<uint32_t>(p)));
}

TEST_F(StreamFiles, SeekKeepsTheScramblingRight)
{
    const Bytes plain = Sample();
    WriteStream(plain, "SIG", true, false);
    DStream in;
    ASSERT_TRUE(in.OpenRead(path.c_str(), "SIG", false, true, false));
    for (uint32_t pos : {1000u, 3u, 20000u, 10240u, 10239u, 1000u}) {
        in.Seek(pos);
        EXPECT_EQ(in.Position(), pos);
        uint8_t got[64];
        ASSERT_EQ(in.Read(got, 64), 64u);
        EXPECT_EQ(Bytes(got, got + 64), Bytes(plain.begin() + (pos - 3), plain.begin() + (pos - 3) + 64)) << pos;
    }
    // A window stops reading even where the file goes on.
    in.m_windowEnd = 2000;
    in.Seek(1990);
    uint8_t got[64];
    EXPECT_EQ(in.Read(got, 64), 10u);
    in.Seek(5000);
    EXPECT_EQ(in.Position(), 2000u) << "a seek is clamped to the window";
    EXPECT_EQ(in.Read(got, 64), 0u);
}

TEST_F(StreamFiles, BadInputFailsCleanly)
{
    DStream in;
    EXPECT_FALSE(in.OpenRead((dir + "/missing").c_str(), "SIG", false, true, false));
    EXPECT_FALSE(in.IsOpen());

    WriteStream({1, 2, 3}, "SIGNATURE", true, false);
    EXPECT_FALSE(in.OpenRead(path.c_str(), "SIGNATURX", false, true, false)) << "wrong signature";
    EXPECT_FALSE(in.OpenRead(path.c_str(), "SIGNATURE+LONGER", false, true, false)) << "file shorter than it";
    EXPECT_FALSE(in.IsOpen());
    std::string tooLong(DStream::MaxSignature + 1, 'x');
    EXPECT_FALSE(in.OpenRead(path.c_str(), tooLong.c_str(), false, true, false));

    // Truncated mid-file: a short read, never more.
    Bytes raw = Raw();
    raw.resize(raw.size() - 1);
    SetRaw(raw);
    ASSERT_TRUE(in.OpenRead(path.c_str(), "SIGNATURE", false, true, false));
    uint8_t buf[8] = {};
    EXPECT_EQ(in.Read(buf, 8), 2u);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 2);
    in.Close();

    // A run byte that claims more zeros than the reader asks for, and a zero at the very end.
    SetRaw({0x05, 0x00, 0xFF, 0x07, 0x00});
    ASSERT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, true));
    Bytes got;
    uint8_t small[3];
    uint32_t n;
    while ((n = in.Read(small, 3)) > 0)
        got.insert(got.end(), small, small + n);
    Bytes want = {0x05};
    want.insert(want.end(), 256, 0);
    want.push_back(0x07);
    want.push_back(0x00);
    EXPECT_EQ(got, want);

    // A closed stream or a write stream reads nothing; a read stream writes nothing.
    in.Close();
    EXPECT_EQ(in.Read(small, 3), 0u);
    in.Write(small, 3);
    DStream out;
    ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
    EXPECT_EQ(out.Read(small, 3), 0u);
    out.Seek(0);
    out.Close();
    EXPECT_TRUE(Raw().empty());
    EXPECT_FALSE(out.OpenWrite((dir + "/no/such/folder/x").c_str(), nullptr, false, false));
}

TEST_F(StreamFiles, PrintfWritesLineEndsAsCrLf)
{
    DStream out;
    ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
    out.Printf("a\nb");
    out.Printf("%d\n", 42);
    std::string longText(3000, 'x');
    out.Printf("%s", longText.c_str());
    out.Close();
    Bytes raw = Raw();
    std::string text(raw.begin(), raw.end());
    EXPECT_EQ(text.substr(0, 8), "a\r\nb42\r\n");
    EXPECT_EQ(text.size(), 8u + 1023u) << "formatted text is cut at 1023 characters";
}

TEST_F(StreamFiles, CommitTellsWhetherEveryByteReachedTheFile)
{
    const Bytes plain = {1, 0, 0, 0, 2, 3};
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, true));
        out.Write(plain.data(), static_cast<uint32_t>(plain.size()));
        EXPECT_FALSE(out.WriteFailed());
        // The pending zero run and the buffer go out before the file closes.
        EXPECT_TRUE(out.Commit());
        EXPECT_FALSE(out.IsOpen());
        EXPECT_FALSE(out.Commit()); // nothing open any more
    }
    EXPECT_EQ(Raw(), (Bytes{1, 0, 2, 2, 3}));

    // A device that is always full takes nothing.
    if (std::filesystem::exists("/dev/full")) {
        DStream full;
        ASSERT_TRUE(full.OpenWrite("/dev/full", nullptr, false, false));
        std::vector<uint8_t> block(DStream::BufferSize + 10, 7);
        full.Write(block.data(), static_cast<uint32_t>(block.size()));
        EXPECT_TRUE(full.WriteFailed()); // the first buffer load was refused
        EXPECT_FALSE(full.Commit());
    }

    DStream reader;
    ASSERT_TRUE(reader.OpenRead(path.c_str(), nullptr, false, false, false));
    EXPECT_FALSE(reader.Commit()); // not a write stream
}

// The CRC of what a write stream gave its file (zero runs as they were coded, across buffer
// loads), and bytes in memory read as the same stream read from the file would read them.
TEST_F(StreamFiles, WrittenCrcCoversTheFileAndMemoryReadsAsTheFile)
{
    const Bytes plain = Sample();
    DStream out;
    ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, true));
    out.Write(plain.data(), static_cast<uint32_t>(plain.size()));
    // Asked in the middle of a zero run: the run so far is written out first.
    const uint32_t crc = out.WrittenCrc();
    out.Close();
    const Bytes raw = Raw();
    EXPECT_EQ(crc, Crc32(raw.data(), raw.size()));
    EXPECT_GT(raw.size(), DStream::BufferSize);
    DStream reader;
    ASSERT_TRUE(reader.OpenRead(path.c_str(), nullptr, false, false, true));
    EXPECT_EQ(reader.WrittenCrc(), 0u);

    for (size_t at : {size_t(0), size_t(37), size_t(raw.size() / 2), raw.size()}) {
        SCOPED_TRACE(at);
        DStream file, memory;
        ASSERT_TRUE(file.OpenRead(path.c_str(), nullptr, false, false, true));
        ASSERT_TRUE(memory.OpenMemory(raw.data(), static_cast<uint32_t>(raw.size()), true));
        EXPECT_EQ(memory.SourceSize(), raw.size());
        file.Seek(static_cast<uint32_t>(at));
        memory.Seek(static_cast<uint32_t>(at));
        EXPECT_EQ(memory.Position(), file.Position());
        Bytes a(plain.size() + 10), b(plain.size() + 10);
        const uint32_t got = file.Read(a.data(), static_cast<uint32_t>(a.size()));
        EXPECT_EQ(memory.Read(b.data(), static_cast<uint32_t>(b.size())), got);
        EXPECT_EQ(a, b);
        EXPECT_EQ(memory.Position(), file.Position());
    }
    // Past the end: nothing more, and the stream stays whole.
    DStream memory;
    ASSERT_TRUE(memory.OpenMemory(raw.data(), static_cast<uint32_t>(raw.size()), true));
    memory.Seek(static_cast<uint32_t>(raw.size()) + 100);
    uint8_t byte = 0;
    EXPECT_EQ(memory.Read(&byte, 1), 0u);
    EXPECT_TRUE(memory.OpenMemory(nullptr, 0, false));
    EXPECT_EQ(memory.Read(&byte, 1), 0u);
    EXPECT_FALSE(memory.OpenMemory(nullptr, 5, false));
}
