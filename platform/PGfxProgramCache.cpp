#include "platform/PGfxProgramCache.h"

#include "platform/PByteFields.h"
#include "platform/PFile.h"
#include "platform/PPath.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

const char PGfxProgramCache::Magic[9] = "KPRGCAC1";

namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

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
        h = (h << 23) | (h >> 41);
        h *= 0xFF51AFD7ED558CCDull;
    }
    return h;
}

} // namespace

PGfxProgramCache::Digest PGfxProgramCache::DigestOf(std::initializer_list<std::string_view> parts)
{
    Digest d{kFnvOffset, 0x9AE16A3B2F90404Full};
    for (std::string_view part : parts) {
        uint8_t length[8];
        const uint64_t n = part.size();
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
    m_identity = identity.substr(0, MaxIdentity);
    m_records.clear();
    m_order.clear();
    m_changed = false;
}

bool PGfxProgramCache::Load(const std::string& path, const std::string& identity)
{
    Reset(identity);
    std::FILE* f = PFile::OpenNativeStream(path.c_str());
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > size_t(64) << 20) {
            tooLarge = true;
            break;
        }
    }
    std::fclose(f);
    if (tooLarge)
        return false;
    return Parse(bytes.data(), bytes.size(), identity);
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
    PPutU32(out, uint32_t(m_order.size()));
    for (const Digest& d : m_order) {
        const Record& rec = m_records.at(d);
        PPutU64(out, d.high);
        PPutU64(out, d.low);
        PPutU32(out, rec.format);
        PPutU32(out, uint32_t(rec.binary.size()));
        out.insert(out.end(), rec.binary.begin(), rec.binary.end());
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
    if (slash != std::string::npos && slash > 0 && !PPath::MakeFolders(path.substr(0, slash)))
        return false;
    const std::vector<uint8_t> bytes = Serialize();
    const std::string temporary = path + ".new" + std::to_string(getpid());
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    m_changed = false;
    return true;
}

const PGfxProgramCache::Record* PGfxProgramCache::Find(const Digest& digest)
{
    auto it = m_records.find(digest);
    if (it == m_records.end())
        return nullptr;
    it->second.used = true;
    return &it->second;
}

void PGfxProgramCache::Trim(size_t budget)
{
    size_t bytes = 0;
    for (const auto& [digest, record] : m_records)
        bytes += record.binary.size();
    std::vector<Digest> kept;
    for (const Digest& d : m_order) {
        auto it = m_records.find(d);
        if (bytes > budget && !it->second.used) {
            bytes -= it->second.binary.size();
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
    if (binary.size() > MaxBinary || (format == 0) != binary.empty() ||
        (m_order.size() >= MaxRecords && !m_records.count(digest)))
        return;
    auto [it, added] = m_records.try_emplace(digest);
    if (added)
        m_order.push_back(digest);
    it->second.format = format;
    it->second.binary = std::move(binary);
    it->second.used = true;
    m_changed = true;
}

void PGfxProgramCache::Remove(const Digest& digest)
{
    if (m_records.erase(digest) == 0)
        return;
    for (size_t i = 0; i < m_order.size(); ++i)
        if (m_order[i] == digest) {
            m_order.erase(m_order.begin() + std::ptrdiff_t(i));
            break;
        }
    m_changed = true;
}
