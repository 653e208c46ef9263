#pragma once
// The drifting dust around the camera of a tactical scene whose location has dust, as the
// scene sees it: the scene makes the node while its dust level is above 0, writes its density
// and colour every frame and deletes it when the level drops to 0. The space scenes' dust
// node derives from this and its maker is registered at start-up; while none is registered
// a battle shows no dust.

#include "engine/DColor.h"
#include "engine/DNode.h"

class DScene;

class TSceneDust : public DNode {
public:
    // Joins the scene; false when it cannot (the scene tries again next frame).
    virtual bool Init(DScene* scene) = 0;

    float density = 0.0f;
    DColor colour = {1, 1, 1, 1};
};

using SceneDustMaker = TSceneDust* (*)();
void SetSceneDustMaker(SceneDustMaker maker);
// A new dust node, not yet in a scene; null while no maker is registered.
TSceneDust* MakeSceneDust();
