/*
 * Turns type codes into new node objects, for scene files and for direct callers. Codes fall into
 * two groups: the engine's own, built by a fixed switch, and the other known ones, built by
 * creators kept in a table shared by the whole program. DScene::CreateNode reads a code and an id,
 * gets the object through NewNodeOfType and links it into the scene. A creator has to be
 * registered before its code is first asked for, otherwise the result is null.
 */
#include "engine/DNodeFactory.h"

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

// A code left out of this table cannot be registered, because RegisterNodeCreator looks it up
// here.
const int32_t kNodeTypes[37] = {
    NodePlain,       NodeCamera,      NodeMesh,         NodeMeshPart,  NodeEffect,      NodeFire,
    NodeStarCloud,   NodeGalaxyCloud, NodeMistOuter,    NodeMistInner, NodeSystemCloud, NodeSpaceDust,
    NodeCorona,      NodeRing,        NodeGalaxyMarks,  NodePlanet,    NodeStarBody,    NodePlanetBody,
    NodePlanetRings, NodeModel,       NodeBlink,        NodeBoosterModel, NodeBooster,  NodeBeamCage,
    NodeShieldHit,   NodeGridSphere,  NodeShip,         NodeDevice,    NodeWeapon,      NodeShield,
    NodeEngine,      NodeFormation,   NodeTraffic,      NodeWeaponTurret, NodeShot,     NodeSceneGate,
    NodeCityTubeNet,
};

namespace {

// The creators registered by the subsystems above the engine, by type code.
constexpr int32_t kLastNodeType = NodeCityTubeNet;
// Indexed directly by type code, 0 to 130; the gaps between codes stay null. The table is set to
// null before any constructor of a static object runs, so registration from such a constructor is
// kept.
DNodeCreator g_creators[kLastNodeType + 1] = {};

// The engine's own classes; null for every other code.
DNode* NewEngineNode(int32_t code)
{
    switch (code) {
    case NodePlain: return new DNode();
    case NodeCamera: return new DCameraNode();
    case NodeMesh: return new DMeshNode();
    case NodeMeshPart: return new DMeshPartNode();
    case NodeEffect: return new DEffectNode();
    case NodeFire: return new DFireNode();
    case NodeCorona: return new DCoronaNode();
    case NodeRing: return new DRingNode();
    case NodeModel: return new DModelNode();
    case NodeBlink: return new DBlinkNode();
    case NodeBoosterModel: return new DBoosterModelNode();
    case NodeBooster: return new DBoosterNode();
    case NodeBeamCage: return new DBeamCageNode();
    case NodeShieldHit: return new DShieldHitNode();
    case NodeGridSphere: return new DGridSphereNode();
    default: return nullptr;
    }
}

bool IsEngineNodeType(int32_t code)
{
    // Has to list the same codes as the switch in NewEngineNode. A code present only there would
    // never reach it, and one present only here would give null and also be refused by
    // RegisterNodeCreator.
    switch (code) {
    case NodePlain: case NodeCamera: case NodeMesh: case NodeMeshPart: case NodeEffect: case NodeFire:
    case NodeCorona: case NodeRing: case NodeModel: case NodeBlink: case NodeBoosterModel: case NodeBooster:
    case NodeBeamCage: case NodeShieldHit: case NodeGridSphere:
        return true;
    default:
        return false;
    }
}

bool IsKnownNodeType(int32_t code)
{
    for (int32_t known : kNodeTypes)
        if (known == code)
            return true;
    return false;
}

} // namespace

DNode* NewNodeOfType(int32_t code)
{
    if (IsEngineNodeType(code))
        return NewEngineNode(code);
    const DNodeCreator create = NodeCreator(code);
    return create ? create() : nullptr;
}

bool RegisterNodeCreator(int32_t code, DNodeCreator create)
{
    // The known-code test also guards the index below, since every known code lies within the
    // table.
    if (IsEngineNodeType(code) || !IsKnownNodeType(code))
        return false;
    g_creators[code] = create;
    return true;
}

DNodeCreator NodeCreator(int32_t code)
{
    // The range test comes first because the code may be any number read from a file: -1 and 131
    // give null without touching the table, and 36 gives null from an entry that nothing can fill.
    return code >= 0 && code <= kLastNodeType && !IsEngineNodeType(code) ? g_creators[code] : nullptr;
}

DNode* DScene::CreateNode(DStream* stream, DScene* scene)
{
    int32_t code = 0;
    uint32_t id = 0;
    // The code comes before the id in the stream. Both have been consumed by the time an unknown
    // code gives null, so the caller cannot read the pair again from the same position.
    if (!ReadI32(stream, &code) || !ReadU32(stream, &id))
        return nullptr;
    DNode* node = NewNodeOfType(code);
    if (!node)
        return nullptr;
    node->scene = scene;
    if (scene)
        scene->nodes.Append(node);
    node->typeCode = code;
    // The id is the file's own, not the next one of the scene's counter as in Attach, because the
    // links in the node records name nodes by it.
    node->id = id;
    return node;
}
