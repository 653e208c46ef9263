// Fuzz target: the resource archive reader. The input is the archive's plain content after
// the signature (directory tree and data area); the harness adds the signature and the
// scrambling, so the fuzzer works on the tree itself. Mounting, opening files (whole text
// with includes too), reading, seeking and listing must never crash or read out of bounds.

#include "engine/DFile.h"
#include "engine/DFileFind.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::ScratchFile("archive.dat");
    {
        DStream out;
        if (!out.OpenWrite(path.c_str(), "fuzz", true, false))
            return 0;
        out.Write(data, static_cast<uint32_t>(size));
    }
    DFileSystem fs;
    if (!fs.Init(path.c_str(), "fuzz"))
        return 0;
    static const char* const names[] = {"a", "a\\b", "dir\\file.ini", "x.ini", "A/B/C"};
    for (const char* name : names) {
        for (bool whole : {false, true}) {
            DFilePtr file(fs.Open(name, "dir\\;a\\", whole, false, nullptr, false));
            if (!file)
                continue;
            uint8_t buf[256];
            while (file->Read(buf, sizeof(buf)) > 0) {
            }
            file->Seek(file->Size() / 2);
            file->Read(buf, sizeof(buf));
            char token[64];
            while (file->NextToken(token, sizeof(token))) {
            }
        }
    }
    for (const char* dir : {"", "a\\", "dir\\"}) {
        for (const char* ext : {static_cast<const char*>(nullptr), ".ini"}) {
            DFileFindPtr find(fs.FindFirst(dir, ext, false));
            if (find)
                while (find->Next()) {
                }
        }
    }
    return 0;
}
