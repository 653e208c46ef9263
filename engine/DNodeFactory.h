#pragma once
// The node factory's type codes and the references a stored object makes to script objects
// and universe entities.
//
// The factory itself is DScene::CreateNode: it turns a (type code, id) pair of a scene file
// into a new, empty object of the right class, linked at the tail of the scene's node list;
// the scene load then lets every node read its own record. It makes the engine's own node
// classes; the subsystems above it that put nodes into scenes (the space scenes, the tactical
// battle) register a creator for each of their type codes at start-up, before any scene
// loads. For the pair objects (a script-object part followed by a node part: ships, devices,
// formations, traffic, gates) the creator hands out the node part; deleting the node part
// destroys the whole object.

#include <cstdint>

// Type codes of the scene file. Every other value is unknown.
enum DNodeType : int32_t {
    NodePlain = 0,          // DNode
    NodeCamera = 1,         // DCameraNode
    NodeMesh = 10,          // DMeshNode
    NodeMeshPart = 11,      // DMeshPartNode
    NodeEffect = 20,        // DEffectNode
    NodeFire = 21,          // DFireNode
    NodeStarCloud = 30,     // DStarCloudNode
    NodeGalaxyCloud = 31,   // DGalaxyCloud
    NodeMistOuter = 32,     // DMistOuter
    NodeMistInner = 33,     // DMistInner
    NodeSystemCloud = 34,   // DSystemCloud
    NodeSpaceDust = 35,     // DSpaceDust
    NodeCorona = 40,        // DCoronaNode
    NodeRing = 41,          // DRingNode
    NodeGalaxyMarks = 50,   // DGalaxyMarks
    NodePlanet = 60,        // DPlanet
    NodeStarBody = 61,      // DStarBody
    NodePlanetBody = 62,    // DPlanetBody
    NodePlanetRings = 63,   // DPlanetRings
    NodeModel = 70,         // DModelNode
    NodeBlink = 71,         // DBlinkNode
    NodeBoosterModel = 72,  // DBoosterModelNode
    NodeBooster = 73,       // DBoosterNode
    NodeBeamCage = 80,      // DBeamCageNode
    NodeShieldHit = 90,     // DShieldHitNode
    NodeGridSphere = 91,    // DGridSphereNode
    NodeShip = 100,         // TShip (pair)
    NodeDevice = 101,       // TDevice (pair)
    NodeWeapon = 102,       // TWeapon (pair)
    NodeShield = 103,       // TShield (pair)
    NodeEngine = 104,       // TEngine (pair)
    NodeFormation = 105,    // TFormation (pair)
    NodeTraffic = 106,      // TTraffic (pair)
    NodeWeaponTurret = 110, // TWeaponTurret
    NodeShot = 111,         // TShot
    NodeSceneGate = 120,    // SceneGate (pair)
    NodeCityTubeNet = 130,  // CityTubeNet
};

class DNode;

// Every known type code, in ascending order.
extern const int32_t kNodeTypes[37];

// A new, empty object of the code's class, not linked anywhere (for a pair object: its node
// part); null for an unknown code and for a code of a higher subsystem whose creator is not
// registered.
DNode* NewNodeOfType(int32_t code);

// Makes a new, empty node of one type code of a subsystem above the engine.
using DNodeCreator = DNode* (*)();
// Registers the creator of a type code that is not the engine's own (one of kNodeTypes from
// NodeStarCloud to NodeCityTubeNet, except the engine's classes); a second registration of a
// code replaces the first, null removes it. False, and nothing registered, for any other code.
bool RegisterNodeCreator(int32_t code, DNodeCreator create);
DNodeCreator NodeCreator(int32_t code);
