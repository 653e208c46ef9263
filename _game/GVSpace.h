#pragma once
// The main game view: the galaxy map, the star systems, the locations with their tactical
// scenes, and the game's screens. One exists while the game runs; g_mainView names it.
//
// So far it carries the running tactical scene, which the script engine's dispatcher and
// timers read, the screens the strategic layer talks to, and the scene requests of the
// turn: the requested location becomes the view's target, which the view's update flies
// to and opens a tactical scene at.

#include "_game/GVView.h"

class DStream;
class GIDate;
class GIEvaluation;
class GIMail;
class TScene;
class UEntity;

// The strategic interface's switches that scripts turn and the save game keeps.
struct GVInterfaceFlags {
    // Limited interface: saved as "GUIlimitedmode" while set.
    bool limitedMode = false;
    // The star map may be opened: saved as "GUInostarmap" while clear.
    bool starmapEnabled = true;
};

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
    // The turn asks for a battle at a location: a new encounter when the running battle is
    // there already, otherwise the location becomes the target of the next scene.
    void RequestScene(UEntity* location);
    // An object of the universe is being deleted: the view and its tactical scene let go of
    // it (so far the scene target and the scene's references).
    void ForgetObject(UEntity* object);
    // Shows the screens of a mode (hiding every other screen) and records it.
    void SetMode(int mode);
    // The VARTREE sections of the running battle's variable sets (none outside a battle):
    // the race AIs' tactic pools. True.
    bool SaveVarTrees(DStream* stream);

    // The tactical scene of the location, null while no battle runs.
    TScene* tactical = nullptr;
    // The screens the strategic layer uses (null until the view has made them).
    GIMail* mail = nullptr;
    GIDate* date = nullptr;
    GIEvaluation* evaluation = nullptr;
    // Where the next tactical scene opens, null when none is asked for.
    UEntity* target = nullptr;
    int mode = 0;
    int returnMode = 0;
    GVInterfaceFlags interfaceFlags;
};

extern GVSpace* g_mainView;
