#include "engine/DNodeFactory.h"

#include "_game/DGalaxyMarks.h"
#include "_game/DPlanet.h"
#include "_game/DSpaceDust.h"
#include "_game/DStarCloudNode.h"
#include "engine/Log.h"
#include "engine/DBeamCageNode.h"
#include "engine/DBlinkNode.h"
#include "engine/DBlock.h"
#include "engine/DBoosterModelNode.h"
#include "engine/DBoosterNode.h"
#include "engine/DCameraNode.h"
#include "engine/DCoronaNode.h"
#include "engine/DEffectNode.h"
#include "engine/DFireNode.h"
#include "engine/DGridSphereNode.h"
#include "engine/DMeshNode.h"
#include "engine/DMeshPartNode.h"
#include "engine/DModelNode.h"
#include "engine/DRingNode.h"
#include "engine/DScene.h"
#include "engine/DShieldHitNode.h"
#include "strategy/UEntity.h"
#include "tactics/CityTubeNet.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "tactics/TEngine.h"
#include "tactics/TFormation.h"
#include "tactics/TShield.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TTraffic.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"

const int32_t kNodeTypes[37] = {
    NodePlain,       NodeCamera,      NodeMesh,         NodeMeshPart,  NodeEffect,      NodeFire,
    NodeStarCloud,   NodeGalaxyCloud, NodeMistOuter,    NodeMistInner, NodeSystemCloud, NodeSpaceDust,
    NodeCorona,      NodeRing,        NodeGalaxyMarks,  NodePlanet,    NodeStarBody,    NodePlanetBody,
    NodePlanetRings, NodeModel,       NodeBlink,        NodeBoosterModel, NodeBooster,  NodeBeamCage,
    NodeShieldHit,   NodeGridSphere,  NodeShip,         NodeDevice,    NodeWeapon,      NodeShield,
    NodeEngine,      NodeFormation,   NodeTraffic,      NodeWeaponTurret, NodeShot,     NodeSceneGate,
    NodeCityTubeNet,
};

DNode* NewNodeOfType(int32_t code)
{
    switch (code) {
    case NodePlain: return new DNode();
    case NodeCamera: return new DCameraNode();
    case NodeMesh: return new DMeshNode();
    case NodeMeshPart: return new DMeshPartNode();
    case NodeEffect: return new DEffectNode();
    case NodeFire: return new DFireNode();
    case NodeStarCloud: return new DStarCloudNode();
    case NodeGalaxyCloud: return new DGalaxyCloud();
    case NodeMistOuter: return new DMistOuter();
    case NodeMistInner: return new DMistInner();
    case NodeSystemCloud: return new DSystemCloud();
    case NodeSpaceDust: return new DSpaceDust();
    case NodeCorona: return new DCoronaNode();
    case NodeRing: return new DRingNode();
    case NodeGalaxyMarks: return new DGalaxyMarks();
    case NodePlanet: return new DPlanet();
    case NodeStarBody: return new DStarBody();
    case NodePlanetBody: return new DPlanetBody();
    case NodePlanetRings: return new DPlanetRings();
    case NodeModel: return new DModelNode();
    case NodeBlink: return new DBlinkNode();
    case NodeBoosterModel: return new DBoosterModelNode();
    case NodeBooster: return new DBoosterNode();
    case NodeBeamCage: return new DBeamCageNode();
    case NodeShieldHit: return new DShieldHitNode();
    case NodeGridSphere: return new DGridSphereNode();
    case NodeShip: return new TShip();
    case NodeDevice: return new TDevice();
    case NodeWeapon: return new TWeapon();
    case NodeShield: return new TShield();
    case NodeEngine: return new TEngine();
    case NodeFormation: return new TFormation();
    case NodeTraffic: return new TTraffic();
    case NodeWeaponTurret: return new TWeaponTurret();
    case NodeShot: return new TShot();
    case NodeSceneGate: return new SceneGate();
    case NodeCityTubeNet: return new CityTubeNet();
    default: return nullptr;
    }
}

DNode* DScene::CreateNode(DStream* stream, DScene* scene)
{
    int32_t code = 0;
    uint32_t id = 0;
    if (!ReadI32(stream, &code) || !ReadU32(stream, &id))
        return nullptr;
    DNode* node = NewNodeOfType(code);
    if (!node)
        return nullptr;
    node->scene = scene;
    if (scene)
        scene->nodes.Append(node);
    node->typeCode = code;
    node->id = id;
    return node;
}

ScriptObject* ReadObjectRef(DStream* stream, bool* ok)
{
    uint32_t id = 0;
    if (!ReadU32(stream, &id)) {
        if (ok)
            *ok = false;
        return nullptr;
    }
    if (!id)
        return nullptr;
    ScriptObject* object = ScriptObject::FindById(id);
    // Every id a save holds named an object when it was written: one that names none now
    // is damage.
    if (!object && ok)
        *ok = false;
    return object;
}

void WriteObjectRef(DStream* stream, ScriptObject* object) { WriteU32(stream, object ? object->GetId() : 0u); }

UEntity* ReadEntityRef(DStream* stream, bool* ok)
{
    uint32_t id = 0;
    if (!ReadU32(stream, &id)) {
        if (ok)
            *ok = false;
        return nullptr;
    }
    if (!id)
        return nullptr;
    ScriptObject* object = ScriptObject::FindById(id);
    UEntity* entity = object ? object->GetEntity() : nullptr;
    if (!entity) {
        DebugPrint("ERROR : No Entity for ID %u", id);
        if (ok)
            *ok = false; // a saved reference always named an entity
    }
    return entity;
}

void WriteEntityRef(DStream* stream, UEntity* entity) { WriteU32(stream, entity ? entity->GetId() : 0u); }
