/*
 * Keeps keys of typed values in a text settings file, in the manner of the Windows registry.
 * OpenKey rereads the file and copies one key's values into a PRegKey; QueryValue and SetValue
 * work on that copy, and Close hands it to Commit if it was changed. Commit rereads the file, puts
 * in that one key and saves the whole, so SetValue alone writes nothing to disk. Keys are found by
 * their upper-cased full path, while each entry keeps the spelling to write out. A store with an
 * empty path lives in memory only.
 */
#include "platform/PRegistry.h"

#include "platform/PByteFields.h"
#include "platform/PFile.h"
#include "platform/PPath.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Guards only the choice of store in Current and SetCurrent, not the keys inside a store.
std::mutex g_currentMutex;
PRegistry* g_current = nullptr;

std::string RootName(uint32_t root)
{
    switch (root) {
    case PRegistry::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case PRegistry::CurrentUser:
        return "HKEY_CURRENT_USER";
    default: {
        char buf[20];
        // Other roots get a name made from their number, so 0x80000003 becomes "HKEY_80000003" and
        // distinct roots never share a key.
        std::snprintf(buf, sizeof(buf), "HKEY_%08X", root);
        return buf;
    }
    }
}

std::string UpperCase(std::string s)
{
    // Folds ASCII letters only, in line with the comparison used for value names.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

// "a/b\\\\c\\" -> "a\\b\\c"
std::string NormalizeKeyPath(const char* path)
{
    std::string out;
    for (const char* p = path; *p; ++p) {
        char c = *p == '/' ? '\\' : *p;
        // Skips leading separators and repeated ones, so at most one can remain at the end, which
        // is cut below.
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    if (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// The file holds one heading or value per line, so a line break in a name would split its entry.
bool HoldsLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// "xx,xx,xx" (possibly empty) -> bytes; false on anything else.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    if (text.empty())
        return true;
    size_t i = 0;
    for (;;) {
        // Each round needs two digits, so a trailing comma fails: "0a,ff" gives the bytes 10 and
        // 255, while "0a," gives false.
        if (i + 2 > text.size())
            return false;
        int hi = PHexDigit(text[i]), lo = PHexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
        if (i == text.size())
            return true;
        if (text[i] != ',')
            return false;
        ++i;
    }
}

// One value line: "name"=dword:XXXXXXXX | "name"=hex:.. | "name"=hex(T):..
bool ParseValueLine(const std::string& line, std::string& name, uint32_t& type, std::vector<uint8_t>& bytes)
{
    if (line.size() < 3 || line[0] != '"')
        return false;
    size_t close = line.find('"', 1);
    // The name ends at the first quote after the opening one and has no escapes, which is why
    // SetValue refuses names with a quote.
    if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != '=')
        return false;
    name = line.substr(1, close - 1);
    std::string rest = line.substr(close + 2);
    if (rest.compare(0, 6, "dword:") == 0) {
        std::string digits = rest.substr(6);
        // Exactly eight digits are required, as Save writes them.
        if (digits.size() != 8)
            return false;
        uint32_t v = 0;
        for (char c : digits) {
            int d = PHexDigit(c);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        type = PRegistry::TypeDword;
        // The number is stored low byte first whatever the machine: "dword:0000001f" becomes the
        // bytes 1f 00 00 00.
        bytes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 24)};
        return true;
    }
    if (rest.compare(0, 4, "hex:") == 0) {
        type = PRegistry::TypeBinary;
        return ParseHexBytes(rest.substr(4), bytes);
    }
    if (rest.compare(0, 4, "hex(") == 0) {
        size_t end = rest.find("):", 4);
        // The type digits start at index 4, so an end of at most 12 allows one to eight of them,
        // which fit in 32 bits.
        if (end == std::string::npos || end == 4 || end > 12)
            return false;
        uint32_t t = 0;
        for (size_t i = 4; i < end; ++i) {
            int d = PHexDigit(rest[i]);
            if (d < 0)
                return false;
            t = t * 16 + static_cast<uint32_t>(d);
        }
        type = t;
        return ParseHexBytes(rest.substr(end + 2), bytes);
    }
    return false;
}

} // namespace

// ---- PRegKey ----

bool PRegKey::QueryValue(const char* name, void* out, uint32_t* size, uint32_t* type) const
{
    if (!m_store || !name || !size)
        return false;
    for (const Value& v : m_values) {
        if (!PPath::EqualNoCase(v.name.c_str(), name))
            continue;
        // The true size and type are reported even when the call then fails for lack of room, so a
        // caller can ask with a null buffer, read *size and call again. An unknown name leaves
        // both untouched.
        uint32_t room = *size;
        *size = static_cast<uint32_t>(v.bytes.size());
        if (type)
            *type = v.type;
        if (v.bytes.size() > room || (!out && !v.bytes.empty()))
            return false;
        if (!v.bytes.empty())
            std::memcpy(out, v.bytes.data(), v.bytes.size());
        return true;
    }
    return false;
}

bool PRegKey::SetValue(const char* name, uint32_t type, const void* data, uint32_t size)
{
    // Only a key opened with create set is writable. Null data is accepted when size is 0.
    if (!m_store || !m_writable || !name || (size && !data))
        return false;
    std::string n = name;
    if (n.find('"') != std::string::npos || HoldsLineBreak(n))
        return false;
    if (type == PRegistry::TypeDword && size != 4)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> bytes(p, p + size);
    // Marks the copy as changed even if the new value equals the old one, so Close will write the
    // file.
    m_dirty = true;
    for (Value& v : m_values) {
        // An existing value keeps its place and the spelling of its name; only type and bytes
        // change.
        if (PPath::EqualNoCase(v.name.c_str(), name)) {
            v.type = type;
            v.bytes = std::move(bytes);
            return true;
        }
    }
    m_values.push_back({n, type, std::move(bytes)});
    return true;
}

bool PRegKey::Close()
{
    bool ok = true;
    // An unchanged key writes nothing, and closing a key that is not open returns true.
    if (m_store && m_dirty)
        ok = m_store->Commit(m_path, m_values);
    // The copy is dropped even when the commit failed, so the return value is the only sign that
    // the changes were not saved.
    m_store = nullptr;
    m_values.clear();
    m_dirty = false;
    m_writable = false;
    return ok;
}

// ---- PRegistry ----

PRegistry::PRegistry(std::string path) : m_path(std::move(path)) {}

PRegistry& PRegistry::Current()
{
    std::lock_guard<std::mutex> lock(g_currentMutex);
    // A store set by SetCurrent comes before the player's own; setting null goes back to the
    // latter.
    if (g_current)
        return *g_current;
    // The player's folder is looked up again each time: it may have been moved (tests).
    static PRegistry userStore;
    const std::string folder = PPath::UserConfigFolder();
    const std::string path = folder.empty() ? std::string() : folder + "settings.cfg";
    // Keys read from the former path are forgotten, so they cannot turn up in the new place.
    if (userStore.m_path != path) {
        userStore.m_path = path;
        userStore.m_keys.clear();
    }
    return userStore;
}

void PRegistry::SetCurrent(PRegistry* store)
{
    std::lock_guard<std::mutex> lock(g_currentMutex);
    g_current = store;
}

void PRegistry::Clear() { m_keys.clear(); }

void PRegistry::Load()
{
    m_badLine = 0;
    // Returns before the keys are cleared, since for a store without a path m_keys is the only
    // copy of the data.
    if (m_path.empty())
        return;
    m_keys.clear();
    std::FILE* f = PFile::OpenNativeStream(m_path.c_str());
    // A file that cannot be opened leaves the store empty and reports no bad line.
    if (!f)
        return;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && text.size() < (1u << 24))
        text.append(buf, n);
    std::fclose(f);

    std::pair<std::string, Values>* current = nullptr;
    size_t pos = 0;
    uint32_t lineNumber = 0;
    auto bad = [&] {
        // Only the first bad line is kept; 0 means none was found.
        if (!m_badLine)
            m_badLine = lineNumber;
    };
    for (;;) {
        size_t end = text.find('\n', pos);
        ++lineNumber;
        // A last line without its line end may have been cut short: it is not trusted (and
        // only reported when it is not even the start of a line the file could hold).
        const bool last = end == std::string::npos;
        std::string line = text.substr(pos, last ? std::string::npos : end - pos);
        pos = last ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (last) {
            // A file that ends with a line break leaves an empty last piece, which is treated as a
            // comment and not reported.
            const char c = line.empty() ? ';' : line[0];
            if (c != ';' && c != '#' && c != '[' && c != '"')
                bad();
            break;
        }
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Cleared before the checks, so values under a bad heading are rejected and do not
            // land in the key above it.
            current = nullptr;
            if (line.size() < 3 || line.back() != ']') {
                bad();
                continue;
            }
            std::string path = NormalizeKeyPath(line.substr(1, line.size() - 2).c_str());
            if (path.empty()) {
                bad();
                continue;
            }
            // A heading that appears twice, in any case, continues the same entry, and its last
            // spelling is kept.
            auto& entry = m_keys[UpperCase(path)];
            entry.first = path;
            current = &entry;
            continue;
        }
        std::string name;
        uint32_t type = 0;
        std::vector<uint8_t> bytes;
        if (!current || !ParseValueLine(line, name, type, bytes)) {
            bad();
            continue;
        }
        Values& values = current->second;
        bool replaced = false;
        for (PRegKey::Value& v : values) {
            // When a name repeats within a key, the later line wins.
            if (PPath::EqualNoCase(v.name.c_str(), name.c_str())) {
                v.type = type;
                v.bytes = bytes;
                replaced = true;
            }
        }
        if (!replaced)
            values.push_back({name, type, std::move(bytes)});
    }
}

bool PRegistry::Save() const
{
    if (m_path.empty())
        return true;
    std::string text = "; Kestrune settings. Values: dword:<8 hex digits> or hex:<bytes>.\r\n";
    for (const auto& [upper, entry] : m_keys) {
        text += "\r\n[" + entry.first + "]\r\n";
        for (const PRegKey::Value& v : entry.second) {
            char buf[32];
            text += "\"" + v.name + "\"=";
            // The short form needs exactly four bytes. A value of this type with another length,
            // which a hex(..) line can bring in, is written as hex so that its bytes survive.
            if (v.type == TypeDword && v.bytes.size() == 4) {
                // The top byte is widened to unsigned first, because shifting a set high bit into
                // a signed int would overflow.
                uint32_t w = v.bytes[0] | (v.bytes[1] << 8) | (v.bytes[2] << 16) | (uint32_t(v.bytes[3]) << 24);
                std::snprintf(buf, sizeof(buf), "dword:%08x", w);
                text += buf;
            } else {
                if (v.type == TypeBinary)
                    text += "hex:";
                else {
                    std::snprintf(buf, sizeof(buf), "hex(%x):", v.type);
                    text += buf;
                }
                for (size_t i = 0; i < v.bytes.size(); ++i) {
                    // The comma goes before every byte but the first, since ParseHexBytes rejects
                    // a trailing one.
                    std::snprintf(buf, sizeof(buf), i ? ",%02x" : "%02x", v.bytes[i]);
                    text += buf;
                }
            }
            text += "\r\n";
        }
    }
    // Written beside the old file and moved over it, so a crash never leaves half a file.
    // The folder is made at the first write.
    const size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !PPath::MakeFolders(m_path.substr(0, slash + 1)))
        return false;
    std::string temp = m_path + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the stream is closed even after a failed write. Its own result
    // counts too, as buffered data may fail only at this point.
    ok = (std::fclose(f) == 0) && ok;
    if (ok)
        ok = std::rename(temp.c_str(), m_path.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    PPath::InvalidateCache();
    return ok;
}

bool PRegistry::OpenKey(uint32_t root, const char* path, bool create, PRegKey& key)
{
    // Commits and resets whatever the key object held before, so one object can be used for
    // several keys in turn.
    key.Close();
    if (!path)
        return false;
    std::string rel = NormalizeKeyPath(path);
    // These characters would clash with the "[path]" heading line that Save writes.
    if (rel.find(']') != std::string::npos || HoldsLineBreak(rel))
        return false;
    std::string full = RootName(root) + (rel.empty() ? "" : "\\" + rel);
    Load();
    auto it = m_keys.find(UpperCase(full));
    if (it == m_keys.end()) {
        if (!create)
            return false;
        // Makes Close write the heading even if no value is ever set.
        key.m_dirty = true; // the key itself is new
    } else {
        key.m_values = it->second.second;
        // Takes the spelling already stored, so opening a key in another case does not rename it
        // in the file.
        full = it->second.first;
    }
    // The key keeps a plain pointer to this store, so the store must outlive the open key.
    key.m_store = this;
    key.m_path = full;
    key.m_writable = create;
    return true;
}

bool PRegistry::Commit(const std::string& key, const Values& values)
{
    // Another key may have changed the file since this one was opened: merge into a fresh read.
    Load();
    auto& entry = m_keys[UpperCase(key)];
    entry.first = key;
    // The key's whole value list is replaced while other keys stay as just read. If the same key
    // is open twice, the last changed copy to close decides its values.
    entry.second = values;
    return Save();
}
