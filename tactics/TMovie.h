#pragma once
// Cut-scene movies. A movie mesh (".msh") holds named objects with keyframed transforms and
// value channels, and an animation range named "movie" that gives the time the movie runs.
// TMovie plays one such mesh: it builds a tactical scene in movie mode over the star-system
// scene of the movie's location, turns every object of the mesh into a game object by the
// tag in its name, and each frame drives those objects from the mesh's animation.
//
// Tags: the text after the first "#" of an object's name up to the next "#" or the end,
// split at "." into a keyword (any case) and its parameter:
//   __camera__        the camera; its target id names what it looks at, "zoom" its lens
//   efx.N             effect definition N, played while the object is shown
//   sun.NAME          a star of the background, placed in the sky by the object
//   planet.NAME       a planet body of the background, placed by the object
//   ship.N            a ship of class N
//   dev.I[.SLOT]      device type I on the parent ship (weapons fire at the target id)
//   gate.N            a jump gate (1: the first open gate of the first conduit)
//   loc.NAME          the movie's location, a celestial body or a conduit
//   fader.N           screen fader 0 (white, additive) or 1 (black), level = dissolve
//   animctrl.NAME     plays animation NAME of the node named by the target id
//   ionize, shake     glow and shaking of the parent ship
// An object with geometry is always drawn as a MovieLight. Any other name is a plain node.
// Value channels: dissolve (0.5 and above hides), intensity, control and zoom.

#include "engine/DBoundedNode.h"
#include "engine/DColor.h"

#include <cstdint>
#include <string>

class TBackground;
class TBackgroundPlanet;
class DCameraNode;
class DEfxBase;
class DEffectNode;
class DFader;
class DMesh;
class DMeshFrame;
class DMeshGroup;
class DMeshNode;
class DSpace;
class SceneGate;
class TDevice;
class TMovie;
class TScene;
class TShip;
class TWeapon;
class UEntity;

// A mesh object drawn in the movie scene: the group of one frame with an optional halo.
class MovieLight : public DBoundedNode {
public:
    static constexpr int32_t kTypeCode = 1002;

    // Attaches under the parent (type code 1002), takes the group's box; the radius is the
    // largest absolute box coordinate.
    bool Init(DScene* scene, DMeshGroup* meshGroup, DNode* parentNode);
    void Render() override;

    DMeshGroup* group = nullptr;
    bool halo = false;
    DColor haloColour = {};
    float lightRadius = 0.0f;
};

// What a name's tag asks for, before anything is looked up.
struct MovieTag {
    enum Kind : int32_t {
        Plain = 0,
        Camera = 1,
        Effect = 20,
        Sun = 61,
        Planet = 62,
        Ship = 100,
        Device = 101,
        Gate = 120,
        Location = 1000,
        Fader = 1001,
        Light = 1002,
        AnimControl = 1003,
        Ionize = 1004,
        Shake = 1005,
    };
    static constexpr size_t MaxTag = 51;
    static constexpr size_t MaxAnimationName = 23;

    int32_t kind = Plain;
    std::string text;  // the parameter (name) of sun, planet, loc and animctrl
    int32_t number = 0; // the parameter of efx, ship, dev, gate and fader
    int32_t slot = 0;   // the slot of dev

    // Classifies an object's name. False, with a reason, for a tag that is too long, a
    // keyword that needs a parameter without one, or a number out of its range.
    static bool Parse(const char* name, bool hasGeometry, MovieTag* out, std::string* error);
};

// The binding of one mesh object to what it drives.
struct MovieObject {
    TMovie* movie = nullptr;
    MovieObject* next = nullptr;
    int32_t kind = 0;
    DMeshFrame* object = nullptr;
    uint32_t targetId = 0;
    DNode* node = nullptr; // the anchor the object places
    int32_t param = 0;
    UEntity* entity = nullptr; // the location, star or planet
    // Made by Create.
    DCameraNode* camera = nullptr;
    DEffectNode* effect = nullptr; // one reference held
    TShip* ship = nullptr;
    SceneGate* gate = nullptr;
    DNode* body = nullptr; // a star or planet body of the background
    TBackgroundPlanet* star = nullptr; // the background body whose star node is body
    DMeshNode* animated = nullptr;
    int32_t slot = 0;
    float distance = 0.0f; // a star's distance from the background camera
    DNode* effectTarget = nullptr;
    TDevice* device = nullptr;
    int32_t category = 0;
    TWeapon* weapon = nullptr;
    TShip* weaponTarget = nullptr; // given to the weapon before each salvo
    float countdown = 0.0f;
    void* gateRecord = nullptr; // the universe gate of gate.1
    char animation[MovieTag::MaxAnimationName + 1] = {};
    int32_t lastLevel = 0;

    // Makes the object's game object under the parent binding (null: the scene root), then
    // those of the child objects. False at the first failure.
    bool Create(MovieObject* parent);
};

class TMovie {
public:
    TMovie() = default;
    // Frees the bindings, the scene with every created node, the background, the mesh
    // reference and the faders.
    ~TMovie();
    TMovie(const TMovie&) = delete;
    TMovie& operator=(const TMovie&) = delete;

    // Builds the movie of the mesh name (without ".msh"). False, with error set, at the
    // first failure; the caller deletes the movie.
    bool Init(DEfxBase* owner, const char* meshName);
    // time = t clamped to start .. end; not ended.
    void Seek(float t);
    void Update(float dt);
    void Render();
    // Deletes the effect of every effect binding.
    void StopEffects();

    // The level an animation control value asks for: -3 .. 3, never 0.
    static int AnimLevel(float control, bool present);

    bool loop = false;
    bool paused = false;
    bool ended = false;
    DSpace* renderer = nullptr;
    DEfxBase* effects = nullptr;
    DMesh* mesh = nullptr;
    UEntity* location = nullptr;
    TBackground* background = nullptr;
    TScene* scene = nullptr;
    MovieObject* first = nullptr;
    MovieObject* last = nullptr;
    int32_t count = 0;
    DFader* faders[2] = {};
    float start = 0.0f;
    float end = 0.0f;
    float time = 0.0f;
    bool updated = false;
    int32_t frameRate = 25;
    std::string error;

    // The binding of the mesh object with that id, or null.
    MovieObject* FindBinding(uint32_t objectId) const;
    // The node a target id names: the node of the object with that id, else the scene's
    // node with that id.
    DNode* FindTarget(uint32_t id) const;

private:
    friend struct MovieObject;
    bool Fail(const std::string& why);
    bool Classify(MovieObject* binding);
    bool ResolveIds(MovieObject* binding);
    void Animate(MovieObject* binding, float dt);
    // The node's visibility and, while visible, its local matrix at the movie time.
    bool Place(MovieObject* binding);
    void RenderHalos();
    void ReleaseEffect(MovieObject* binding);
};
