// Fuzz target: the tokenizer and the typed readers over a text file opened whole (includes
// expanded). The first input byte picks the order of readers; the rest is the file's text.
// Every reader must stop cleanly at the end of the text, whatever it holds.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {
float Constant(const char* name) { return name[0] ? static_cast<float>(name[0]) * 1.5f : 0.0f; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = fuzz::ScratchFile("text.ini");
    static DFileSystem fs;
    static bool mounted = (fs.Init(nullptr, nullptr), SetConstantLookup(Constant), true);
    (void)mounted;
    if (!fuzz::WriteScratch(path, data + 1, size - 1))
        return 0;
    DFilePtr file(fs.Open(path.c_str(), nullptr, true, false, nullptr, false));
    if (!file)
        return 0;
    uint8_t pick = data[0];
    char buf[256];
    for (int step = 0; step < 4096 && file->Tell() < file->Size(); ++step) {
        int i;
        unsigned u;
        float f, v[4];
        bool b;
        DColor c;
        switch ((pick + step) % 20) {
        case 0: ReadToken(file.get(), buf); break;
        case 1: ReadInt(file.get(), &i); break;
        case 2: ReadUnsigned(file.get(), &u); break;
        case 3: ReadFloat(file.get(), &f); break;
        case 4: ReadBool(file.get(), &b); break;
        case 5: ReadAngle(file.get(), &f); break;
        case 6: ReadPercent(file.get(), &f); break;
        case 7: ReadVector(file.get(), v); break;
        case 8: ReadRotation(file.get(), v); break;
        case 9: ReadColor(file.get(), &c); break;
        case 10: ReadRect(file.get(), v); break;
        case 11: ReadKeyBinding(file.get(), &i); break;
        case 12: ReadTableIndex(file.get()); break;
        case 13: ReadLine(file.get(), buf, true, sizeof(buf)); break;
        case 14: ReadQuotedString(file.get(), buf); break;
        case 15: ReadString(file.get(), buf); break;
        case 16: file->SkipLine(); break;
        case 17: file->ReadTextLine(buf, sizeof(buf)); break;
        case 18: ReadHAlign(file.get(), &i); ReadLoopMode(file.get(), &i); break;
        default:
            if (file->NextToken(buf)) {
                FormatKeyName(buf, ParseKeyName(buf), (pick & 1) != 0);
                file->ReportError();
            }
            break;
        }
    }
    return 0;
}
