#pragma once
// The main game view: the galaxy map, the star systems, the locations with their tactical
// scenes, and the game's screens. One exists while the game runs; g_mainView names it.
//
// So far it carries the running tactical scene, which the script engine's dispatcher and
// timers read.

#include "_game/GVView.h"

class TScene;
class UEntity;

class GVSpace : public GVView {
public:
    GVSpace() = default;
    // Deletes the scenes and clears the global pointer.
    ~GVSpace() override;

    // Becomes the main view and the application's current view; location, when given, is
    // where the view opens a scene.
    bool Init(UEntity* location);
    // Deletes the tactical scene (a battle's end).
    void DeleteScenes();

    // The tactical scene of the location, null while no battle runs.
    TScene* tactical = nullptr;
};

extern GVSpace* g_mainView;
