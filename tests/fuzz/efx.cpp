// Fuzz target: the effect system's file reader (rendering, sound and effect blocks) over any
// text, then every definition through its stored words and back. Whatever the text holds,
// the reader stops cleanly and never writes outside its tables.

#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "engine/DBlock.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
float Constant(const char* name) { return name[0] ? static_cast<float>(name[0]) - 60.0f : 0.0f; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::ScratchFile("efx.ini");
    static DFileSystem fs;
    static bool mounted = (fs.Init(nullptr, nullptr), g_FileSystem = &fs, SetConstantLookup(Constant), true);
    (void)mounted;
    if (!fuzz::WriteScratch(path, data, size))
        return 0;
    auto* fx = new DEfxBase();
    fx->soundManager = new CSoundManager;
    fx->soundManager->Init(nullptr);
    fx->musicPlayer = new CMusicPlayer;
    fx->musicPlayer->Init(nullptr);
    fx->LoadIniFile(path.c_str());

    // Every definition survives its stored form; links stay inside the table.
    DBlock words(DEffectDef::Bytes);
    for (DEffectDef& d : fx->definitions) {
        if (d.linked && (d.linked < fx->definitions || d.linked >= fx->definitions + DEfxBase::DefinitionCount))
            __builtin_trap();
        d.Put(words, 0);
        DEffectDef back;
        back.Get(words, 0, fx->definitions);
        if (back.linked != (d.link > 0 && d.link < DEfxBase::DefinitionCount ? &fx->definitions[d.link] : nullptr))
            __builtin_trap();
    }
    // The sound tables stay usable without a device.
    CSoundManager& m = *fx->soundManager;
    for (const CSoundSlot& s : m.sounds)
        if (std::memchr(s.fileName, 0, sizeof s.fileName) == nullptr)
            __builtin_trap();
    const float origin[3] = {0, 0, 0};
    m.PlaySound(origin, 1, 199, 1.0f);
    if (CSoundEmitter* e = CSoundManager::NewEmitter(&m, 1, 199))
        CSoundEmitter::Release(e);
    fx->musicPlayer->Play(1);
    fx->Update(0.1f);
    delete fx;
    return 0;
}
