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
// A file read (Load) leaves each binary longer than InMemoryBytes (the programs) where it lies
// in the file, with its place and a hash of its bytes, and reads it when it is asked for: a
// run holds only the few programs it makes, while the file keeps those of every part of the
// game. A binary that cannot be read back as it was (the file gone, or written over by
// another run) is dropped, and its program is made anew. A save leaves the long binaries it
// wrote in the new file in the same way.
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
#include <cstdio>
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
    // Binaries up to this long are held in memory (the draw journal's records); longer ones
    // are read from the file when asked for.
    static constexpr uint32_t InMemoryBytes = 1024;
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
        // A binary left in the file: its place, its length and the hash of its bytes
        // (fileSize 0: the binary is held in memory).
        uint64_t fileAt = 0;
        uint32_t fileSize = 0;
        uint64_t fileCheck = 0;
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

    // The record, marked used; null when there is none. A binary left in the file is read
    // now, into a record that stays valid until the next Find; one that cannot be read back
    // as it was is dropped (null).
    const Record* Find(const Digest& digest);
    // Adds or replaces a record (a binary larger than MaxBinary is not kept).
    void Put(const Digest& digest, uint32_t format, std::vector<uint8_t> binary);
    // Drops a record the implementation refused.
    void Remove(const Digest& digest);

    // Calls visit(digest, record) for every record of a format, in the order they were first
    // put (visit must not change the cache); a binary left in the file is read for the call
    // (one that cannot be read back is passed over).
    template <class Visit> void ForEachOf(uint32_t format, Visit visit) const
    {
        Record read;
        for (const Digest& d : m_order) {
            const Record& r = m_records.at(d);
            if (r.format != format)
                continue;
            if (r.fileSize == 0) {
                visit(d, r);
            } else if (ReadBack(r, read.binary)) {
                read.format = r.format;
                read.used = r.used;
                visit(d, static_cast<const Record&>(read));
            }
        }
    }

    size_t Size() const { return m_records.size(); }
    bool Changed() const { return m_changed; }
    const std::string& Identity() const { return m_identity; }

private:
    // The binary of a record left in the file, read from it; false when it cannot be read or
    // its bytes are not those the file held when it was read or written.
    bool ReadBack(const Record& record, std::vector<uint8_t>& binary) const;
    // Reads the file's records, the long binaries left in it.
    bool ReadStream(std::FILE* f, uint64_t size);
    // Writes the file; false with a record dropped when one's binary could not be read back.
    enum class Written { Done, Failed, RecordDropped };
    Written WriteFile(const std::string& path);

    std::string m_identity;
    std::string m_path; // the file the records left in a file lie in
    Record m_found;     // the last binary Find read from the file
    std::unordered_map<Digest, Record, DigestHash> m_records;
    std::vector<Digest> m_order; // first-put order
    bool m_changed = false;
};
