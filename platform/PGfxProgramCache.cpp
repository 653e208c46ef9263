/*
 * Keeps binaries under 128-bit digests and carries them between runs in one checksummed file. Load
 * streams such a file in and Parse reads the same layout from memory; both accept it only if its
 * stored identity equals the caller's. After Load or Save, long binaries stay on disk and their
 * records hold just a place, a size and a hash, through which Find and the writers fetch them with
 * ReadBack. m_records owns the data and m_order fixes the sequence, so the two must always change
 * together. Save trims, writes a temporary file, renames it and then points the records at the new
 * places.
 */
#include "platform/PGfxProgramCache.h"

#include "platform/PByteFields.h"
#include "platform/PFile.h"
#include "platform/PPath.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// The ninth byte is the string's terminator; files hold only the first eight.
const char PGfxProgramCache::Magic[9] = "KPRGCAC1";

namespace {

// These two constants are part of the file format: with other values, existing files fail their
// checksum and DigestOf gives different keys.
constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// The running hash comes in and goes out, so hashing data in pieces gives the same result as
// hashing it in one call. FileIn and FileOut depend on that.
uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * kFnvPrime;
    return h;
}

// A second, unrelated hash of the same bytes: a rotate-multiply mix.
uint64_t Mix(uint64_t h, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        // A rotation to the left by 23 (23 + 41 = 64), which brings the high bits down to where
        // the multiplication can spread them again.
        h = (h << 23) | (h >> 41);
        h *= 0xFF51AFD7ED558CCDull;
    }
    return h;
}

// Each hash of a single binary must start from this seed, or ReadBack would reject what Take or
// WriteFile recorded.
constexpr uint64_t kMixSeed = 0x6A09E667F3BCC909ull;

// A file read in order, its bytes summed as they pass (the checksum the file ends with).
struct FileIn {
    std::FILE* f;
    // Bytes that may still be read, not counting the checksum at the end of the file.
    uint64_t left;
    uint64_t at = 0;
    uint64_t sum = kFnvOffset;

    bool Read(uint8_t* to, size_t n)
    {
        // The test against left keeps a wrong length field from running into the checksum. A
        // failed read leaves the counters as they were, and callers stop at the first failure.
        if (n > left || std::fread(to, 1, n, f) != n)
            return false;
        sum = Fnv(sum, to, n);
        left -= n;
        at += n;
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint8_t b[4];
        if (!Read(b, 4))
            return false;
        // Numbers are little-endian in the file whatever the host; widening before the shift keeps
        // a top byte of 128 or more out of the sign bit.
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool U64(uint64_t& v)
    {
        uint32_t lo = 0, hi = 0;
        if (!U32(lo) || !U32(hi))
            return false;
        v = uint64_t(hi) << 32 | lo;
        return true;
    }
    // n bytes into to (when given), their hash into check.
    bool Take(uint32_t n, std::vector<uint8_t>* to, uint64_t& check)
    {
        check = kMixSeed;
        uint8_t buffer[65536];
        if (to)
            to->clear();
        for (uint32_t done = 0; done < n;) {
            // Long binaries pass through in chunks: 150000 bytes arrive as 65536, 65536 and 18928.
            // Without a target they still count in both hashes but are not kept, which is how
            // ReadStream checks a binary it leaves on disk.
            const size_t part = std::min<size_t>(sizeof buffer, n - done);
            if (!Read(buffer, part))
                return false;
            check = Mix(check, buffer, part);
            if (to)
                to->insert(to->end(), buffer, buffer + part);
            done += uint32_t(part);
        }
        return true;
    }
};

// A file written in order, its bytes summed as they pass.
struct FileOut {
    std::FILE* f;
    uint64_t at = 0;
    uint64_t sum = kFnvOffset;
    bool ok = true;

    void Write(const uint8_t* p, size_t n)
    {
        if (n == 0) // an empty record's bytes may have no place at all
            return;
        sum = Fnv(sum, p, n);
        at += n;
        // Once a write has failed, ok stays false and nothing more is written, so the caller can
        // test it once at the end.
        ok = ok && std::fwrite(p, 1, n, f) == n;
    }
    void U32(uint32_t v)
    {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Write(b, 4);
    }
    void U64(uint64_t v)
    {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
};

} // namespace

PGfxProgramCache::Digest PGfxProgramCache::DigestOf(std::initializer_list<std::string_view> parts)
{
    // The two halves use different hash functions and starting values, so two inputs must collide
    // in both to share a digest.
    Digest d{kFnvOffset, 0x9AE16A3B2F90404Full};
    for (std::string_view part : parts) {
        uint8_t length[8];
        const uint64_t n = part.size();
        // Each part's length is hashed ahead of its bytes; otherwise the parts "ab", "c" and "a",
        // "bc" would give the same digest.
        for (int i = 0; i < 8; ++i)
            length[i] = uint8_t(n >> (8 * i));
        const auto* bytes = reinterpret_cast<const uint8_t*>(part.data());
        d.high = Fnv(Fnv(d.high, length, 8), bytes, part.size());
        d.low = Mix(Mix(d.low, length, 8), bytes, part.size());
    }
    return d;
}

void PGfxProgramCache::Reset(const std::string& identity)
{
    // The readers refuse a longer identity, so it is cut here and comparisons use the cut form.
    m_identity = identity.substr(0, MaxIdentity);
    m_records.clear();
    m_order.clear();
    m_changed = false;
    m_path.clear();
    m_found = Record();
}

bool PGfxProgramCache::Load(const std::string& path, const std::string& identity)
{
    Reset(identity);
    std::FILE* f = PFile::OpenNativeStream(path.c_str());
    if (!f)
        return false;
    struct stat st {};
    // Files above 64 MiB are refused before any content is read.
    const bool ok = fstat(fileno(f), &st) == 0 && st.st_size >= 0 && uint64_t(st.st_size) <= (uint64_t(64) << 20) &&
                    ReadStream(f, uint64_t(st.st_size));
    std::fclose(f);
    if (!ok) {
        // ReadStream fills the records as it goes and compares the checksum last, so a failure can
        // leave some behind; they are thrown away here.
        Reset(identity);
        return false;
    }
    // ReadBack needs this path, and it is set only once the whole file has passed.
    m_path = path;
    return true;
}

bool PGfxProgramCache::ReadStream(std::FILE* f, uint64_t size)
{
    // As Parse reads the bytes of a file, in one pass: the checksum is compared at the end.
    if (size < 8 + 4 + 4 + 8)
        return false;
    FileIn in{f, size - 8};
    uint8_t magic[8];
    uint32_t identityLength = 0;
    if (!in.Read(magic, 8) || std::memcmp(magic, Magic, 8) != 0 || !in.U32(identityLength) ||
        identityLength > MaxIdentity)
        return false;
    std::string identity(identityLength, '\0');
    if (!in.Read(reinterpret_cast<uint8_t*>(identity.data()), identityLength) || identity != m_identity)
        return false;
    uint32_t count = 0;
    if (!in.U32(count) || count > MaxRecords)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        Digest d;
        Record rec;
        uint32_t length = 0;
        // Format 0 and an empty binary go together: such a record is valid and says that the
        // digest is known but has no binary.
        if (!in.U64(d.high) || !in.U64(d.low) || !in.U32(rec.format) || !in.U32(length) || length > MaxBinary ||
            (rec.format == 0) != (length == 0))
            return false;
        const bool inFile = length > InMemoryBytes;
        // Taken before the bytes are read, because Take moves in.at past them.
        rec.fileAt = in.at;
        uint64_t check = 0;
        if (!in.Take(length, inFile ? nullptr : &rec.binary, check))
            return false;
        if (inFile) {
            rec.fileSize = length;
            rec.fileCheck = check;
        } else {
            // A fileSize of 0 is what marks a record as held in memory; the offset is cleared
            // along with it.
            rec.fileAt = 0;
        }
        if (!m_records.emplace(d, std::move(rec)).second)
            return false; // a digest twice: not a file this program wrote
        m_order.push_back(d);
    }
    uint8_t tail[8];
    // Bytes left over after the last record make the file invalid. The checksum is read directly,
    // since it lies outside left and must not enter the sum.
    if (in.left != 0 || std::fread(tail, 1, 8, f) != 8)
        return false;
    PByteReader r{tail, 8};
    uint64_t sum = 0;
    r.U64(sum);
    // The file must also end here, which catches one that has grown since its size was taken.
    return sum == in.sum && std::fgetc(f) == EOF;
}

bool PGfxProgramCache::ReadBack(const Record& record, std::vector<uint8_t>& binary) const
{
    binary.clear();
    if (m_path.empty() || record.fileSize == 0)
        return false;
    std::FILE* f = PFile::OpenNativeStream(m_path.c_str());
    if (!f)
        return false;
    binary.resize(record.fileSize);
    // The hash is checked on each read because the file may have been changed or replaced since
    // the place was noted.
    const bool ok = fseeko(f, off_t(record.fileAt), SEEK_SET) == 0 &&
                    std::fread(binary.data(), 1, binary.size(), f) == binary.size() &&
                    Mix(kMixSeed, binary.data(), binary.size()) == record.fileCheck;
    std::fclose(f);
    if (!ok)
        binary.clear();
    return ok;
}

bool PGfxProgramCache::Parse(const uint8_t* data, size_t size, const std::string& identity)
{
    Reset(identity);
    if (!data || size < 8 + 4 + 4 + 8 || std::memcmp(data, Magic, 8) != 0)
        return false;
    // The checksum first: a damaged file is not looked into any further.
    PByteReader tail{data + size - 8, 8};
    uint64_t sum = 0;
    tail.U64(sum);
    if (Fnv(kFnvOffset, data, size - 8) != sum)
        return false;
    // Skips the 8 bytes of magic and leaves out the 8 of checksum, hence size - 16.
    PByteReader r{data + 8, size - 16};
    uint32_t identityLength = 0;
    const uint8_t* identityBytes = nullptr;
    if (!r.U32(identityLength) || identityLength > MaxIdentity || !r.Bytes(identityLength, identityBytes))
        return false;
    if (std::string(reinterpret_cast<const char*>(identityBytes), identityLength) != m_identity)
        return false;
    uint32_t count = 0;
    if (!r.U32(count) || count > MaxRecords)
        return false;
    // Collected in locals and moved in only when everything has passed, so a failure leaves the
    // cache empty. Unlike Load, this keeps long binaries in memory too.
    std::unordered_map<Digest, Record, DigestHash> records;
    std::vector<Digest> order;
    for (uint32_t i = 0; i < count; ++i) {
        Digest d;
        uint32_t format = 0, length = 0;
        const uint8_t* binary = nullptr;
        if (!r.U64(d.high) || !r.U64(d.low) || !r.U32(format) || !r.U32(length) || length > MaxBinary ||
            (format == 0) != (length == 0) || !r.Bytes(length, binary))
            return false;
        if (!records.emplace(d, Record{format, std::vector<uint8_t>(binary, binary + length)}).second)
            return false; // a digest twice: not a file this program wrote
        order.push_back(d);
    }
    if (r.left != 0)
        return false;
    m_records = std::move(records);
    m_order = std::move(order);
    return true;
}

bool PGfxProgramCache::IdentityOf(const uint8_t* data, size_t size, std::string& identity)
{
    // Only the header is needed, so 12 bytes can be enough and the checksum is not compared.
    if (!data || size < 8 + 4 || std::memcmp(data, Magic, 8) != 0)
        return false;
    PByteReader r{data + 8, size - 8};
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    if (!r.U32(length) || length > MaxIdentity || !r.Bytes(length, bytes))
        return false;
    identity.assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

std::vector<uint8_t> PGfxProgramCache::Serialize() const
{
    std::vector<uint8_t> out(Magic, Magic + 8);
    PPutU32(out, uint32_t(m_identity.size()));
    out.insert(out.end(), m_identity.begin(), m_identity.end());
    // The binaries left in the file are read back first: one that cannot be is left out.
    std::unordered_map<Digest, std::vector<uint8_t>, DigestHash> read;
    for (const Digest& d : m_order) {
        const Record& rec = m_records.at(d);
        // read[d] creates the entry before ReadBack fills it, so a failed one must be erased again
        // or it would be counted below.
        if (rec.fileSize != 0 && !ReadBack(rec, read[d]))
            read.erase(d);
    }
    // The count stands ahead of the records in the file, so it has to be known, and agree with the
    // loop below, before the first record is written.
    uint32_t count = 0;
    for (const Digest& d : m_order)
        count += m_records.at(d).fileSize == 0 || read.count(d) ? 1 : 0;
    PPutU32(out, count);
    for (const Digest& d : m_order) {
        const Record& rec = m_records.at(d);
        const std::vector<uint8_t>* binary = &rec.binary;
        if (rec.fileSize != 0) {
            auto it = read.find(d);
            if (it == read.end())
                continue;
            binary = &it->second;
        }
        PPutU64(out, d.high);
        PPutU64(out, d.low);
        PPutU32(out, rec.format);
        PPutU32(out, uint32_t(binary->size()));
        out.insert(out.end(), binary->begin(), binary->end());
    }
    PPutU64(out, Fnv(kFnvOffset, out.data(), out.size()));
    return out;
}

bool PGfxProgramCache::Save(const std::string& path)
{
    if (path.empty())
        return false;
    Trim(SaveBudget);
    const size_t slash = path.rfind('/');
    // A slash at position 0 means the root folder, which needs no creating.
    if (slash != std::string::npos && slash > 0 && !PPath::MakeFolders(path.substr(0, slash)))
        return false;
    // A binary that cannot be read back from the old file is dropped and the file written
    // again without it.
    Written w;
    // This ends because each RecordDropped has taken one record out of the cache.
    while ((w = WriteFile(path)) == Written::RecordDropped) {
    }
    if (w != Written::Done)
        return false;
    m_changed = false;
    return true;
}

PGfxProgramCache::Written PGfxProgramCache::WriteFile(const std::string& path)
{
    // Written whole under another name and renamed into place; the records are written one
    // at a time (a binary left in the old file read back as it is written), and the long
    // binaries are left in the new file once it is in place.
    const std::string temporary = path + ".new" + std::to_string(getpid());
    // The process id in the name keeps two running processes off each other's temporary file. The
    // old file stays in place meanwhile, since ReadBack still reads from it.
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return Written::Failed;
    FileOut out{f};
    out.Write(reinterpret_cast<const uint8_t*>(Magic), 8);
    out.U32(uint32_t(m_identity.size()));
    out.Write(reinterpret_cast<const uint8_t*>(m_identity.data()), m_identity.size());
    out.U32(uint32_t(m_order.size()));
    std::vector<uint64_t> places(m_order.size());
    std::vector<uint8_t> read;
    for (size_t i = 0; i < m_order.size() && out.ok; ++i) {
        const Digest& d = m_order[i];
        const Record& rec = m_records.at(d);
        const std::vector<uint8_t>* binary = &rec.binary;
        if (rec.fileSize != 0) {
            if (!ReadBack(rec, read)) {
                // The count is already written, so a record cannot just be skipped; the attempt is
                // abandoned and Save starts over.
                std::fclose(f);
                std::remove(temporary.c_str());
                Remove(d);
                return Written::RecordDropped;
            }
            binary = &read;
        }
        out.U64(d.high);
        out.U64(d.low);
        out.U32(rec.format);
        out.U32(uint32_t(binary->size()));
        places[i] = out.at;
        out.Write(binary->data(), binary->size());
    }
    const uint64_t sum = out.sum;
    out.U64(sum);
    // Buffered bytes may fail only at fclose, so its result is tested before the rename. Any
    // failure leaves the old file and the records' places untouched.
    if (std::fclose(f) != 0 || !out.ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return Written::Failed;
    }
    // From here ReadBack opens the new file, so the places of all long records must be updated in
    // the loop below.
    m_path = path;
    for (size_t i = 0; i < m_order.size(); ++i) {
        Record& rec = m_records.at(m_order[i]);
        const size_t length = rec.fileSize != 0 ? rec.fileSize : rec.binary.size();
        if (length <= InMemoryBytes)
            continue;
        // A record that was already on disk keeps its hash, as ReadBack has just confirmed its
        // bytes against it.
        if (rec.fileSize == 0)
            rec.fileCheck = Mix(kMixSeed, rec.binary.data(), rec.binary.size());
        rec.fileAt = places[i];
        rec.fileSize = uint32_t(length);
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<uint8_t>().swap(rec.binary);
    }
    return Written::Done;
}

const PGfxProgramCache::Record* PGfxProgramCache::Find(const Digest& digest)
{
    auto it = m_records.find(digest);
    if (it == m_records.end())
        return nullptr;
    // The mark protects the record from Trim.
    it->second.used = true;
    if (it->second.fileSize == 0)
        return &it->second;
    // A binary on disk is returned through the shared m_found, so the pointer's contents last only
    // until the next such Find or a Reset.
    m_found.format = it->second.format;
    m_found.used = true;
    if (!ReadBack(it->second, m_found.binary)) {
        // A record that cannot be read back is dropped, so the caller sees a plain miss and can
        // Put the binary anew.
        Remove(digest);
        return nullptr;
    }
    return &m_found;
}

void PGfxProgramCache::Trim(size_t budget)
{
    size_t bytes = 0;
    for (const auto& [digest, record] : m_records)
        bytes += record.fileSize != 0 ? record.fileSize : record.binary.size();
    std::vector<Digest> kept;
    // Goes from the front of m_order and drops unused records while the total is over budget. With
    // a budget of 100 and sizes 60 unused, 50 used and 30 unused, the first goes, 80 remain and
    // the last one stays. Used records are never dropped, so the total can end above the budget.
    for (const Digest& d : m_order) {
        auto it = m_records.find(d);
        if (bytes > budget && !it->second.used) {
            bytes -= it->second.fileSize != 0 ? it->second.fileSize : it->second.binary.size();
            m_records.erase(it);
            m_changed = true;
        } else {
            kept.push_back(d);
        }
    }
    m_order = std::move(kept);
}

void PGfxProgramCache::Put(const Digest& digest, uint32_t format, std::vector<uint8_t> binary)
{
    // Unsuitable input is ignored silently. When the cache is full, a digest it already holds can
    // still be replaced.
    if (binary.size() > MaxBinary || (format == 0) != binary.empty() ||
        (m_order.size() >= MaxRecords && !m_records.count(digest)))
        return;
    // Replacing a record keeps its old position in m_order.
    auto [it, added] = m_records.try_emplace(digest);
    if (added)
        m_order.push_back(digest);
    it->second.format = format;
    it->second.binary = std::move(binary);
    it->second.used = true;
    // Clears the place on disk; otherwise the old bytes in the file would be returned instead of
    // the new binary.
    it->second.fileAt = it->second.fileCheck = 0;
    it->second.fileSize = 0;
    m_changed = true;
}

void PGfxProgramCache::Remove(const Digest& digest)
{
    if (m_records.erase(digest) == 0)
        return;
    // A digest occurs once in m_order, so the search stops at the first match. WriteFile passes a
    // reference into this very vector, so digest must not be used after the erase.
    for (size_t i = 0; i < m_order.size(); ++i)
        if (m_order[i] == digest) {
            m_order.erase(m_order.begin() + std::ptrdiff_t(i));
            break;
        }
    m_changed = true;
}
