#pragma once
// Linked GPU programs kept from one run to the next, so that a start-up loads the programs it
// made before instead of compiling them again. Each record is named by a 128-bit digest of
// everything that made the program (its sources and attribute bindings) and holds the
// implementation's own binary of it with the binary's format. Records of format 0 hold no
// binary: they remember that a single shader text compiled.
//
// A cache file belongs to one implementation, named by an identity text (vendor, renderer,
// version). A file of another identity, or one that is damaged anywhere (wrong magic, cut
// short, a length out of range, a checksum that does not match), is dropped whole: the cache
// starts empty and the file is written anew.
//
// Cache file (little-endian):
//   0  8 bytes "KPRGCAC1"
//   8  u32 identity length n (at most MaxIdentity), then n bytes of identity
//      u32 record count (at most MaxRecords)
//      per record: u64 digest high, u64 digest low, u32 format, u32 binary size (at most
//      MaxBinary), the binary
//      u64 FNV-1a checksum of every byte before it

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PGfxProgramCache {
public:
    static constexpr size_t MaxIdentity = 1024;
    static constexpr uint32_t MaxRecords = 16384;
    static constexpr uint32_t MaxBinary = 16u << 20;
    // Above this many bytes of binaries, a save first drops the records this run has not
    // used, oldest first, so that programs of older versions of the game do not pile up.
    static constexpr size_t SaveBudget = 24u << 20;
    static const char Magic[9]; // 8 bytes and a terminator

    struct Digest {
        uint64_t high = 0, low = 0;
        bool operator==(const Digest& o) const { return high == o.high && low == o.low; }
    };
    struct DigestHash {
        size_t operator()(const Digest& d) const { return size_t(d.high ^ (d.low * 0x9E3779B97F4A7C15ull)); }
    };
    struct Record {
        uint32_t format = 0;
        std::vector<uint8_t> binary;
        bool used = false; // found or put since the cache was read
    };

    // The digest of a sequence of parts; the parts' lengths count, so ("ab", "c") and
    // ("a", "bc") differ.
    static Digest DigestOf(std::initializer_list<std::string_view> parts);

    // Starts over empty for an implementation.
    void Reset(const std::string& identity);
    // Reads a file written for this identity. False, with the cache empty, when the file is
    // missing, damaged or of another identity.
    bool Load(const std::string& path, const std::string& identity);
    // The same from the bytes of a file.
    bool Parse(const uint8_t* data, size_t size, const std::string& identity);
    // The identity a file's bytes name (false when they do not start as a cache file does).
    static bool IdentityOf(const uint8_t* data, size_t size, std::string& identity);
    // The bytes of a file holding every record, in the order they were first put.
    std::vector<uint8_t> Serialize() const;
    // Writes the file whole under another name and renames it into place, so that a reader
    // sees the old file or the new one, never a part; makes the folder. Clears the changed
    // mark on success.
    bool Save(const std::string& path);
    // Drops unused records, oldest first, while the binaries hold more than budget bytes.
    void Trim(size_t budget);

    // The record, marked used; null when there is none.
    const Record* Find(const Digest& digest);
    // Adds or replaces a record (a binary larger than MaxBinary is not kept).
    void Put(const Digest& digest, uint32_t format, std::vector<uint8_t> binary);
    // Drops a record the implementation refused.
    void Remove(const Digest& digest);

    // Calls visit(digest, record) for every record of a format, in the order they were first
    // put (visit must not change the cache).
    template <class Visit> void ForEachOf(uint32_t format, Visit visit) const
    {
        for (const Digest& d : m_order) {
            const Record& r = m_records.at(d);
            if (r.format == format)
                visit(d, r);
        }
    }

    size_t Size() const { return m_records.size(); }
    bool Changed() const { return m_changed; }
    const std::string& Identity() const { return m_identity; }

private:
    std::string m_identity;
    std::unordered_map<Digest, Record, DigestHash> m_records;
    std::vector<Digest> m_order; // first-put order
    bool m_changed = false;
};
