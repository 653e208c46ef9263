#pragma once
// A battle on the demo data: the universe loaded from the staged data, a renderer on the null
// device, and a tactical scene built at a location (Ashmere by default). Tests reach the
// scene's ships by name.

#include "strategy/UniverseFixture.h"
#include "support/RenderSpace.h"

#include "engine/DFile.h"
#include "engine/DMath.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/ScriptObject.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

// Puts every ship but the listed ones far out of the way, so a test's ships fly alone.
inline void ClearTheField(TScene* scene, std::initializer_list<TShip*> keep)
{
    float x = 200000.0f;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (std::find(keep.begin(), keep.end(), s) != keep.end())
            continue;
        s->Place(PVector3{x, 0.0f, 0.0f}, ZeroVector);
        x += 5000.0f;
    }
}

class BattleFixture : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        UseDemoData();
        // The scripts come before the universe, as at start-up: fleets and missions name theirs.
        FreeAIScripts();
        ASSERT_TRUE(LoadAIScripts());
        ASSERT_TRUE(universe->Init()) << universe->ErrorFile() << ":" << universe->ErrorLine() << " "
                                      << universe->ErrorText();
        // These tests steer the ships themselves: the battle AI stays off unless a test
        // switches it on.
        universe->aiSystem.Inactive = 1;
        ASSERT_TRUE(ns.Open());
        std::snprintf(ns.space->meshPath, sizeof ns.space->meshPath, "%s", "meshes\\");
    }
    void TearDown() override
    {
        scene.reset();
        if (g_missionRuleSet == mission.get())
            g_missionRuleSet = nullptr;
        mission.reset();
        DeleteQueuedRuleSets();
        universe.reset();
        FreeAIScripts();
        if (!rulesDir.empty())
            std::filesystem::remove_all(rulesDir);
        UniverseFixture::TearDown();
    }

    // A mission rule set of the text (CRLF line ends added) that receives the battle's
    // events first; its handlers write into the universe pool U.
    void MissionRules(const std::string& text)
    {
        if (rulesDir.empty())
            rulesDir = testpaths::MakeTempDir("rules");
        std::string crlf;
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        const std::string path = rulesDir + "/mission.ini";
        std::ofstream(path, std::ios::binary) << crlf;
        DFilePtr file(g_FileSystem->Open(path.c_str(), nullptr, true, false, nullptr, false));
        ASSERT_TRUE(file);
        mission = std::make_unique<cRuleSet>();
        mission->SetPool(new VarTree, true);
        const bool ok = mission->Load(file.get());
        ASSERT_TRUE(ok) << cRuleSet::LastLoadError();
        g_missionRuleSet = mission.get();
    }
    float U(const char* name) { return pool->GetVarValue(name); }

    // Builds the scene at the named location; the location entity or null.
    UEntity* Build(const char* where = "Ashmere")
    {
        UEntity* location = universe->FindAnyByName(where);
        if (!location)
            return nullptr;
        scene = std::make_unique<TScene>();
        scene->space = ns.space.get();
        if (!scene->Init(nullptr, location, false))
            return nullptr;
        return location;
    }

    TShip* Ship(const char* name)
    {
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->entity && std::strcmp(s->entity->Name(), name) == 0)
                return s;
        return nullptr;
    }

    // Runs whole frames of dt seconds for the given scene time.
    void Run(float seconds, float dt = 1.0f / 30.0f)
    {
        for (float t = 0.0f; t < seconds; t += dt)
            scene->Update(dt);
    }
    // Runs frames until the condition holds or the scene time runs out; the time taken.
    template <class F> float RunUntil(F done, float limit, float dt = 1.0f / 20.0f)
    {
        float t = 0.0f;
        while (t < limit && !done()) {
            scene->Update(dt);
            t += dt;
        }
        return t;
    }

    rendertest::NullSpace ns;
    std::unique_ptr<TScene> scene;
    std::unique_ptr<cRuleSet> mission;
    std::string rulesDir;
};
