#pragma once
// A battle on the demo data: the universe loaded from the staged data, a renderer on the null
// device, and a tactical scene built at a location (Ashmere by default). Tests reach the
// scene's ships by name.

#include "strategy/UniverseFixture.h"
#include "support/RenderSpace.h"

#include "script/ScriptObject.h"
#include "strategy/UShip.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstdio>
#include <cstring>
#include <memory>

class BattleFixture : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        UseDemoData();
        ASSERT_TRUE(universe->Init()) << universe->ErrorFile() << ":" << universe->ErrorLine() << " "
                                      << universe->ErrorText();
        ASSERT_TRUE(ns.Open());
        std::snprintf(ns.space->meshPath, sizeof ns.space->meshPath, "%s", "meshes\\");
    }
    void TearDown() override
    {
        scene.reset();
        UniverseFixture::TearDown();
    }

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

    rendertest::NullSpace ns;
    std::unique_ptr<TScene> scene;
};
