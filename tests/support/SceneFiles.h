#pragma once
// Scene files for tests: a scratch folder where a scene is saved to bytes and bytes are loaded
// into a scene, and the byte helpers to read or patch a record.

#include "engine/DScene.h"
#include "engine/DStream.h"
#include "support/TestPaths.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace scenetest {

using Bytes = std::vector<uint8_t>;

// The bytes before the first node record of a plain scene: block, layer byte, node count.
constexpr size_t kHeaderSize = DScene::kBlockSize + 1 + 4;

struct SceneFiles {
    std::string dir = testpaths::MakeTempDir("scenes");
    std::string path = dir + "/scene.bin";

    SceneFiles() = default;
    ~SceneFiles() { std::filesystem::remove_all(dir); }
    SceneFiles(const SceneFiles&) = delete;
    SceneFiles& operator=(const SceneFiles&) = delete;

    // Saves the scene as a save game starts it (the block flag cleared); ok gets Save's result.
    Bytes Save(DScene& scene, bool* ok = nullptr)
    {
        bool result = false;
        {
            DStream out;
            if (out.OpenWrite(path.c_str(), nullptr, false, false)) {
                scene.blockDone = false;
                result = scene.Save(&out);
            }
        }
        if (ok)
            *ok = result;
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Loads the bytes into the scene with the renderer (and the effect system, when given).
    bool Load(DScene& scene, const Bytes& bytes, DSpace* space, DSceneEffects* effects = nullptr)
    {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        DStream in;
        if (!in.OpenRead(path.c_str(), nullptr, false, false, false))
            return false;
        return scene.Load(&in, effects, space);
    }
};

inline uint32_t GetU32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline float GetF32(const Bytes& b, size_t at)
{
    uint32_t u = GetU32(b, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Appends a little-endian word.
inline void AddU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

} // namespace scenetest
