// Fuzz target: the wave file reader. The input is a sound file served as a loose file through
// the virtual file system: read as a wave file, or (when its first byte is odd) under a name
// ending in ".mp3", which sends it through the MP3 decoder. Opening, reading in odd pieces and
// rewinding must never crash or read out of bounds.

#include "effects/CWaveFile.h"
#include "engine/DFileSystem.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = fuzz::ScratchFile("wave");
    static const std::string wav = folder + "/f.wav", mp3 = folder + "/f.mp3";
    static DFileSystem* fs = [] {
        std::string mk = "mkdir -p " + folder;
        if (std::system(mk.c_str()) != 0)
            return static_cast<DFileSystem*>(nullptr);
        auto* f = new DFileSystem;
        f->Init(nullptr, nullptr);
        g_FileSystem = f;
        return f;
    }();
    if (!fs)
        return 0;
    const std::string& path = size && (data[0] & 1) ? mp3 : wav;
    if (!fuzz::WriteScratch(path, data, size))
        return 0;

    CWaveFile file;
    if (file.Open(path.c_str())) {
        uint8_t buf[1531];
        for (int round = 0; round < 2; ++round) {
            uint32_t piece = 1;
            while (file.Read(buf, piece) > 0)
                piece = piece * 7 % sizeof buf + 1;
            if (!file.Rewind())
                break;
        }
    }
    file.Close();
    std::remove(path.c_str());
    return 0;
}
