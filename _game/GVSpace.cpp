#include "_game/GVSpace.h"

#include "_game/GameApplication.h"
#include "_game/Log.h"
#include "effects/CMusicPlayer.h"
#include "effects/DEfxBase.h"
#include "gui/GIInterface.h"
#include "ai/RaceAI.h"
#include "script/VarTree.h"
#include "strategy/UEntity.h"
#include "tactics/TScene.h"

GVSpace* g_mainView = nullptr;

GVSpace::~GVSpace()
{
    DeleteScenes();
    if (g_mainView == this)
        g_mainView = nullptr;
}

void GVSpace::ForgetObject(UEntity* object)
{
    if (!object)
        return;
    if (target == object)
        target = nullptr;
    if (tactical)
        tactical->ForgetObject(object);
}

bool GVSpace::Init(UEntity*)
{
    g_mainView = this;
    LogPrint("initializing GVSpace");
    if (!GVView::Init())
        return false;
    // Music track 1 from the start; the effect system's updates start it.
    if (GameApplication* app = g_gameApplication; app && app->effects && app->effects->musicPlayer)
        app->effects->musicPlayer->Play(1);
    return true;
}

void GVSpace::DeleteScenes()
{
    delete tactical;
    tactical = nullptr;
}

void GVSpace::RequestScene(UEntity* location)
{
    if (tactical && location && tactical->location == location) {
        tactical->StartEncounter(false);
        SetMode(returnMode);
        return;
    }
    target = location;
}

void GVSpace::SetMode(int newMode)
{
    struct ModeScreens {
        int mode;
        const char* names[2];
    };
    static const ModeScreens table[] = {{1, {"Starmap", "Date"}}, {4, {"Tactics", nullptr}},
                                        {6, {"City", nullptr}},    {10, {"Zoom", nullptr}},
                                        {12, {"Startscrn", nullptr}}, {13, {"Equip", "Date"}},
                                        {20, {"Movie", nullptr}}};
    for (GIInterface* screen : GIInterface::Registry())
        screen->Hide();
    for (const ModeScreens& m : table)
        if (m.mode == newMode)
            for (const char* name : m.names)
                if (GIInterface* screen = name ? GIInterface::Find(name) : nullptr)
                    screen->Show();
    mode = newMode;
}

bool GVSpace::SaveVarTrees(DStream* stream)
{
    if (!tactical || !stream)
        return true;
    // The race AIs' tactic pools, in race order.
    for (RaceAI* ai : tactical->raceAIs)
        if (ai && ai->tacticVariables)
            ai->tacticVariables->SaveVarTree(stream);
    return true;
}
