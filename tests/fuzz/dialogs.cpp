// Fuzz target: the dialog readers. Each input is read once as the body of "DIALOG" sections
// (the definition reader, until the file runs out or a section fails) and once as the body
// of a saved game's CDIALOG section (the dialog records). Reading must never crash, loop or
// touch memory it does not own, whatever the input says.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "screens/DialogDef.h"
#include "screens/DialogDesc.h"
#include "screens/GINpcDialog.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UReader.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {
struct World {
    World()
    {
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        PushPool(&pool, 'U');
    }
    DFileSystem files;
    VarTree pool{'U'};
};

const std::string& InputPath()
{
    static const std::string path = fuzz::ScratchFile("dialogs.ini");
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size > 1 << 16)
        return 0;
    const std::string& input = InputPath();
    if (!fuzz::WriteScratch(input, data, size))
        return 0;

    {
        DFilePtr file(world.files.Open(input.c_str(), nullptr, true, true, nullptr, false));
        if (file) {
            // Sections one after another, as the database reader hands them over.
            char word[ureader::kWordSize];
            while (ureader::Word(file.get(), word, sizeof word) && ureader::IsWord(word, "DIALOG"))
                if (!DialogDef::Parse(file.get(), 0))
                    break;
        }
        DialogDef::ClearAll();
    }
    {
        DFilePtr file(world.files.Open(input.c_str(), nullptr, true, true, nullptr, false));
        std::vector<std::unique_ptr<DialogDesc>> dialogs;
        if (file)
            GINpcDialog::ReadSection(file.get(), dialogs);
    }
    std::remove(input.c_str());
    return 0;
}
