#pragma once
// Battle files for tests: a tactical scene saved as a saved game holds it, the VARTREE text of
// its variable sets beside its binary section, and loaded back the same way (the variable
// sets first, so that the ships and the AI find theirs by id).

#include "engine/DFile.h"
#include "script/SaveSections.h"
#include "support/SceneFiles.h"
#include "tactics/TScene.h"

#include <strings.h>

namespace battletest {

using scenetest::Bytes;

struct BattleFiles : scenetest::SceneFiles {
    std::string vars = dir + "/vars.txt";

    // The variable sets' text, then the scene's section; ok gets Save's result.
    Bytes Save(TScene& scene, bool* ok = nullptr)
    {
        {
            DStream out;
            if (out.OpenWrite(vars.c_str(), nullptr, false, false))
                scene.SaveVarTrees(&out);
        }
        return SceneFiles::Save(scene, ok);
    }

    // Reads the variable sets of the last Save, then the bytes into a new scene on the
    // renderer. The sets nobody took are let go.
    bool Load(TScene& scene, const Bytes& bytes, DSpace* space)
    {
        FreeLoadedVarTrees();
        {
            DFile file;
            if (!file.OpenPath(vars.c_str(), nullptr, true, true, nullptr, false))
                return false;
            char word[64];
            bool read = true;
            while (read && file.NextToken(word, sizeof word))
                read = strcasecmp(word, "VARTREE") == 0 && LoadVarTreeSection(&file);
            file.Close();
            if (!read)
                return false;
        }
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        DStream in;
        if (!in.OpenRead(path.c_str(), nullptr, false, false, false))
            return false;
        scene.space = space;
        const bool ok = scene.Load(&in, nullptr);
        FreeLoadedVarTrees();
        return ok;
    }
};

} // namespace battletest
