#pragma once
// The store behind the settings record: keys holding named, typed values (32-bit words and
// byte blocks), as the game's option code expects of a registry. The game's store is one text
// file, "settings.cfg" in the player's config folder (PPath::UserConfigFolder), made with its
// folder at the first write; a store with no file lives in memory (tests).
//
// The file looks like this and may be edited by hand:
//   [HKEY_LOCAL_MACHINE\Software\Some Company\Some Game\1.00]
//   "Width"=dword:00000400
//   "Gamma"=hex:00,00,80,3f
// A missing, truncated or garbled file never fails: what cannot be read is simply not there,
// and the first line that could not be understood is kept for the caller to report.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PRegistry;

// An open key. Values are read from the state of the store when the key was opened;
// changes reach the store (and its file) at Close, or when the key object ends.
class PRegKey {
public:
    PRegKey() = default;
    ~PRegKey() { Close(); }
    PRegKey(const PRegKey&) = delete;
    PRegKey& operator=(const PRegKey&) = delete;

    bool IsOpen() const { return m_store != nullptr; }

    // Copies the value's bytes into out. size: in, the room at out; out, the value's size.
    // False, with nothing written, when the value is missing or larger than the room (size
    // then tells how much would be needed). type, when given, receives the stored type.
    bool QueryValue(const char* name, void* out, uint32_t* size, uint32_t* type = nullptr) const;
    // Stores a value (replacing one of the same name, compared without case). False for a
    // key opened read-only, a name the file cannot hold, or a word value not 4 bytes long.
    bool SetValue(const char* name, uint32_t type, const void* data, uint32_t size);
    // Writes the changes (if any) and closes the key. Harmless on a closed key.
    bool Close();

private:
    friend class PRegistry;
    struct Value {
        std::string name;
        uint32_t type;
        std::vector<uint8_t> bytes;
    };
    PRegistry* m_store = nullptr;
    std::string m_path;
    bool m_writable = false;
    bool m_dirty = false;
    std::vector<Value> m_values;
};

class PRegistry {
public:
    enum : uint32_t { TypeBinary = 3, TypeDword = 4 };
    static constexpr uint32_t LocalMachine = 0x80000002u;
    static constexpr uint32_t CurrentUser = 0x80000001u;

    // A store kept in the file at path; an empty path keeps it in memory only.
    explicit PRegistry(std::string path = {});

    // The store the game uses: "settings.cfg" in the player's config folder unless one was
    // installed.
    static PRegistry& Current();
    // Installs a store as the current one (tests); null goes back to the program's file.
    static void SetCurrent(PRegistry* store);

    // Opens the key path below root into key. Without create, a missing key fails; with
    // create, it is made (and the key may be written).
    bool OpenKey(uint32_t root, const char* path, bool create, PRegKey& key);
    // Removes every key (and the file's contents at the next write).
    void Clear();

    const std::string& Path() const { return m_path; }
    // The first line of the file (counted from 1) that the last read could not understand:
    // a value line that does not parse or stands outside any key, a key line that is not
    // closed, any other text. 0 when every line was understood.
    uint32_t BadLine() const { return m_badLine; }

private:
    friend class PRegKey;
    using Values = std::vector<PRegKey::Value>;
    void Load();
    bool Save() const;
    bool Commit(const std::string& key, const Values& values);

    std::string m_path;
    uint32_t m_badLine = 0;
    // Upper-cased full key path -> (key path as written, values).
    std::map<std::string, std::pair<std::string, Values>> m_keys;
};
