// The scene file: byte layout of the scene and node blocks and the links record, save -> load
// -> save giving the same bytes for scenes with nodes of every type code, ids resolving to the
// same objects, the factory, and bad files failing cleanly.

#include "support/RenderSpace.h"
#include "support/SceneFiles.h"

#include "_game/SpaceNodeTypes.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxRenderer.h"
#include "engine/DBoundedNode.h"
#include "engine/DCameraNode.h"
#include "engine/DCollider.h"
#include "engine/DEffectNode.h"
#include "engine/DFireNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectRef.h"
#include "strategy/UEntityRef.h"
#include "tactics/CityTubeNet.h"
#include "tactics/TNodeTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <typeinfo>

using namespace scenetest;

namespace {

// Persistent block sizes of every class, and where the bytes the class keeps uninterpreted
// begin (0: every byte is a field).
struct BlockOf {
    int32_t code;
    uint32_t size;
    uint32_t keptFrom;
};
constexpr BlockOf kBlocks[] = {
    {0, 267, 0},      {1, 291, 0},      {10, 1091, 0},    {11, 283, 0},     {20, 983, 0},    {21, 347, 0},
    {30, 267, 0},     {31, 267, 0},     {32, 267, 0},     {33, 267, 0},     {34, 467, 267},  {35, 267, 0},
    {40, 4015, 0},    {41, 707, 0},      {50, 267, 0},     {60, 411, 267},   {61, 483, 267},  {62, 1251, 1091},
    {63, 1119, 1091}, {70, 1099, 0},    {71, 319, 0},     {72, 1327, 0},    {73, 347, 0},     {80, 863, 0},  
    {90, 407, 0},     {91, 319, 0},     {100, 1339, 0}, {101, 355, 0},   {102, 407, 0},   {103, 359, 0},
    {104, 355, 0},    {105, 379, 267},  {106, 299, 267},  {110, 1739, 1099}, {111, 535, 0},   {120, 4247, 4015},
    {130, 267, 0},
};

// Node classes whose records need the scene they belong to (a star system's sky and bodies:
// their entities, light and background content; a formation and a conduit gate: their
// battle and its universe); the space and battle scene tests save and load them.
bool NeedsItsScene(int32_t code)
{
    return code == NodeSystemCloud || (code >= NodePlanet && code <= NodePlanetRings) || code == NodeFormation ||
           code == NodeSceneGate;
}

// The bytes a class writes after its links record when it holds no references.
uint32_t TrailerSize(int32_t code)
{
    switch (code) {
    case NodeCamera: return 4;  // look-at id
    case NodeEffect: return 13; // three node ids, no emitter
    case NodeFire: return 4;    // flame count
    case NodeMeshPart: return 12; // owner id, next part id, frame index
    case NodeMesh:
    case NodePlanetBody:
    case NodePlanetRings: return 6; // an empty mesh name and no parts
    case NodeModel:
    case NodeWeaponTurret: return 10; // and no blinks
    case NodeBlink: return 20;        // model, next and part ids, no point set
    case NodeBoosterModel: return 30; // a model's, no boosters, three definitions, no engine
    case NodeShip: return 38;         // and neither shield nor funnel
    case NodeBooster: return 16;      // model and next ids, no definition, no flame
    case NodeShieldHit: return 8;     // no owner, no hits
    case NodeGridSphere: return 4;    // no owner
    case NodeShot: return 56;         // fourteen node ids
    default: return 0;
    }
}

// Ship devices and weapon turrets: their records name their ship (and a device its universe
// entity), without which they do not load; the tactical tests save and load them with their
// ships.
bool NeedsOwner(int32_t code)
{
    return code == NodeDevice || code == NodeWeapon || code == NodeShield || code == NodeEngine ||
           code == NodeWeaponTurret;
}

struct SceneFile : ::testing::Test {
    rendertest::NullSpace ns;
    SceneFiles files;
    size_t registeredBefore = 0;

    void SetUp() override
    {
        ASSERT_TRUE(ns.Open(1, 640, 480));
        RegisterSpaceNodeTypes(); // the scenes below hold nodes of every type code
        RegisterTacticalNodeTypes();
        registeredBefore = ScriptObject::RegisteredCount();
    }
    void TearDown() override
    {
        // Pair objects made by the factory unregister with their whole object.
        EXPECT_EQ(ScriptObject::RegisteredCount(), registeredBefore);
    }
    DSpace* Space() { return ns.space.get(); }

    std::unique_ptr<DScene> NewScene(bool withLayer = false)
    {
        auto scene = std::make_unique<DScene>();
        EXPECT_TRUE(scene->Init(nullptr, Space(), withLayer));
        return scene;
    }
    // Loads bytes into a fresh scene; the scene (loaded or not) is returned through out.
    bool LoadInto(const Bytes& bytes, std::unique_ptr<DScene>* out = nullptr)
    {
        auto scene = std::make_unique<DScene>();
        bool ok = files.Load(*scene, bytes, Space());
        if (out)
            *out = std::move(scene);
        return ok;
    }
};

DNode* Add(DScene& scene, int32_t code, DNode* parent)
{
    DNode* n = NewNodeOfType(code);
    EXPECT_NE(n, nullptr) << code;
    n->Attach(&scene, parent, code);
    return n;
}

// A scene with one node of every type code in a tree, with references across it.
struct RichScene {
    DScene& scene;
    std::map<int32_t, DNode*> byCode;
    DEffectNode* flameA = nullptr;
    DEffectNode* flameB = nullptr;

    RichScene(DScene& s, bool withShip = true) : scene(s)
    {
        DNode* root = Add(scene, NodePlain, nullptr);
        byCode[NodePlain] = root;
        flameA = static_cast<DEffectNode*>(Add(scene, NodeEffect, nullptr));
        DNode* previous = root;
        int i = 0;
        for (int32_t code : kNodeTypes) {
            if (code == NodePlain || code == NodeEffect || (code == NodeShip && !withShip) || NeedsOwner(code) || NeedsItsScene(code))
                continue;
            // Every third node starts a new branch under the root; the others hang under the
            // node before them.
            DNode* parent = (i % 3 == 0) ? root : previous;
            DNode* n = Add(scene, code, parent);
            byCode[code] = n;
            PMatrixTranslation(&n->local, float(i), float(2 * i), float(100 + 3 * i));
            n->color = {0.1f * float(i % 10), 0.5f, 1.0f, 1.0f};
            n->opacity = (i % 4 == 0) ? 0.5f : 1.0f;
            n->envPass = (i % 5 == 0);
            n->refCount = i % 3;
            if (auto* b = dynamic_cast<DBoundedNode*>(n)) {
                b->boxMin = {-1.0f - float(i), -2, -3};
                b->boxMax = {1, 2, 3.0f + float(i)};
                b->Prepare();
            }
            previous = n;
            ++i;
        }
        flameB = static_cast<DEffectNode*>(Add(scene, NodeEffect, byCode[NodeFire]));
        auto* camera = static_cast<DCameraNode*>(byCode[NodeCamera]);
        camera->nearPlane = 1.0f;
        camera->farPlane = 100000.0f;
        camera->fieldOfView = 1.2217305f;
        camera->aspect = 4.0f / 3.0f;
        camera->roll = 0.25f;
        camera->lookAt = byCode[NodeCityTubeNet]; // a node further down the list
        auto* fire = static_cast<DFireNode*>(byCode[NodeFire]);
        fire->active = false; // an active fire would emit flames during the update below
        byCode[NodeShot]->active = false; // a shot with no shooter ends at its first update
        fire->AppendFlame(flameA);
        fire->AppendFlame(flameB);
        flameA->refCount = flameB->refCount = 2; // their own and the fire list's
        flameB->endNode = camera;
        scene.nodeCounter += 5; // ids and the counter are independent
        scene.cameraPosition = {1, 2, 3};
        scene.timeScale = 0.75f;
        PMatrixPerspectiveFovLH(&scene.projection, 1.0f, 4.0f / 3.0f, 1.0f, 10000.0f);
        scene.Update(0.02f);
        scene.Render();
    }
};

std::vector<std::pair<int32_t, uint32_t>> NodeTable(const DScene& scene)
{
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (DNode* n = scene.nodes.first; n; n = n->next)
        out.push_back({n->typeCode, n->id});
    return out;
}

uint32_t IdOf(const DNode* n) { return n ? n->id : 0; }

} // namespace

TEST_F(SceneFile, AnEmptySceneIsItsBlockALayerByteAndACountOfZero)
{
    auto scene = NewScene();
    scene->nodeCounter = 41;
    scene->timeScale = 0.5f;
    scene->shakeAllowed = false;
    scene->cameraPosition = {7, 8, 9};
    PMatrixTranslation(&scene->view, 1, 2, 3);
    Bytes bytes = files.Save(*scene);
    ASSERT_EQ(bytes.size(), kHeaderSize);
    EXPECT_EQ(GetU32(bytes, 3), 41u);
    EXPECT_EQ(GetF32(bytes, 7), 0.5f);
    EXPECT_EQ(bytes[11], 0);
    EXPECT_EQ(GetF32(bytes, 63), 7.0f);
    EXPECT_EQ(GetF32(bytes, 75 + 5 * 4), 0.0f); // projection, never set
    EXPECT_EQ(GetF32(bytes, 395), 1.0f);          // view matrix, row 0
    EXPECT_EQ(GetF32(bytes, 395 + 12 * 4), 1.0f); // its translation row
    EXPECT_EQ(GetF32(bytes, 459), 1.0f);          // camera translation: identity
    EXPECT_EQ(bytes[DScene::kBlockSize], 0);      // no effect layer
    EXPECT_EQ(GetU32(bytes, DScene::kBlockSize + 1), 0u);

    std::unique_ptr<DScene> loaded;
    ASSERT_TRUE(LoadInto(bytes, &loaded));
    EXPECT_EQ(loaded->nodes.count, 0);
    EXPECT_EQ(loaded->nodeCounter, 41u);
    EXPECT_EQ(loaded->timeScale, 0.5f);
    EXPECT_EQ(loaded->effectLayer, nullptr);
    EXPECT_EQ(files.Save(*loaded), bytes);

    // New nodes continue from the stored counter.
    DNode* n = Add(*loaded, NodePlain, nullptr);
    EXPECT_EQ(n->id, 0xFF00002Au);
}

TEST_F(SceneFile, InitAndLoadTakeTheEffectSystemsRendererWhenGivenNone)
{
    DEfxBase effects;
    DScene orphan;
    EXPECT_FALSE(orphan.Init(nullptr, nullptr, false));
    EXPECT_FALSE(orphan.Init(&effects, nullptr, false)); // an effect system without a renderer
    effects.space = Space();
    DScene scene;
    ASSERT_TRUE(scene.Init(&effects, nullptr, true));
    EXPECT_EQ(scene.space, Space());
    EXPECT_EQ(scene.effects, &effects);
    ASSERT_NE(scene.effectLayer, nullptr);
    EXPECT_EQ(scene.effectLayer->space, Space());
    ASSERT_TRUE(scene.Init(&effects, nullptr, false)); // made again: the old layer goes
    EXPECT_EQ(scene.effectLayer, nullptr);
    ASSERT_TRUE(scene.Init(&effects, nullptr, true));

    const Bytes bytes = files.Save(scene);
    DScene without;
    EXPECT_FALSE(files.Load(without, bytes, nullptr)); // neither renderer nor effects
    DScene loaded;
    DStream in;
    ASSERT_TRUE(in.OpenRead(files.path.c_str(), nullptr, false, false, false));
    ASSERT_TRUE(loaded.Load(&in, &effects, nullptr));
    EXPECT_EQ(loaded.space, Space());
    EXPECT_NE(loaded.effectLayer, nullptr);
}

TEST_F(SceneFile, NodeBlockAndLinksRecordLayout)
{
    auto scene = NewScene();
    DNode* a = Add(*scene, NodePlain, nullptr);
    DNode* b = Add(*scene, NodePlain, a);
    DNode* c = Add(*scene, NodePlain, a);
    a->refCount = 3;
    a->followParent = true;
    a->worldFollowsParent = true;
    PMatrixTranslation(&a->local, 5, 6, 7);
    a->color = {0.25f, 0.5f, 0.75f, 1.0f};
    a->opacity = 0.5f;
    a->envPass = true;
    Bytes bytes = files.Save(*scene);
    const size_t at = kHeaderSize + 3 * 8; // a's record
    ASSERT_GT(bytes.size(), at + 300);
    // The node table.
    EXPECT_EQ(GetU32(bytes, DScene::kBlockSize + 1), 3u);
    EXPECT_EQ(GetU32(bytes, kHeaderSize), 0u);
    EXPECT_EQ(GetU32(bytes, kHeaderSize + 4), a->id);
    EXPECT_EQ(GetU32(bytes, kHeaderSize + 20), c->id);
    // The block.
    EXPECT_EQ(GetU32(bytes, at + 3), 3u);
    EXPECT_EQ(bytes[at + 7], 1); // active
    EXPECT_EQ(bytes[at + 8], 1); // follow parent
    EXPECT_EQ(bytes[at + 9], 0);
    EXPECT_EQ(bytes[at + 11], 1); // world follows parent
    EXPECT_EQ(GetF32(bytes, at + 15 + 12 * 4), 5.0f); // local translation row
    EXPECT_EQ(GetF32(bytes, at + 163), 1.0f);         // size factor
    EXPECT_EQ(bytes[at + 175], 1);                    // visible
    EXPECT_EQ(GetF32(bytes, at + 179 + 4), 0.5f);     // colour green
    EXPECT_EQ(GetF32(bytes, at + 195), 0.5f);         // opacity
    EXPECT_EQ(bytes[at + 199], 1);                    // environment pass
    for (size_t pad : {0, 1, 2, 12, 13, 14, 82, 149, 150, 177, 178, 201, 202})
        EXPECT_EQ(bytes[at + pad], 0) << "padding " << pad;
    // The links: no parent, no siblings, no collider, two children in order.
    const size_t links = at + DNode::kBlockSize;
    EXPECT_EQ(GetU32(bytes, links), 0u);
    EXPECT_EQ(GetU32(bytes, links + 4), 0u);
    EXPECT_EQ(GetU32(bytes, links + 8), 0u);
    EXPECT_EQ(GetU32(bytes, links + 12), 0u);
    EXPECT_EQ(GetU32(bytes, links + 16), 2u);
    EXPECT_EQ(GetU32(bytes, links + 20), b->id);
    EXPECT_EQ(GetU32(bytes, links + 24), c->id);
    // b's links: parent a, next sibling c.
    const size_t bLinks = links + 28 + DNode::kBlockSize;
    EXPECT_EQ(GetU32(bytes, bLinks), a->id);
    EXPECT_EQ(GetU32(bytes, bLinks + 4), 0u);
    EXPECT_EQ(GetU32(bytes, bLinks + 8), c->id);
    EXPECT_EQ(bytes.size(), bLinks + 20 + DNode::kBlockSize + 20);
}

TEST_F(SceneFile, EveryTypeCodeHasItsBlockSizeAndKeepsWhatItDoesNotInterpret)
{
    for (const BlockOf& k : kBlocks) {
        if (NeedsOwner(k.code) || NeedsItsScene(k.code))
            continue;
        auto scene = NewScene();
        DNode* n = Add(*scene, k.code, nullptr);
        Bytes bytes = files.Save(*scene);
        const size_t at = kHeaderSize + 8;
        ASSERT_EQ(bytes.size(), at + k.size + 20 + TrailerSize(k.code)) << "code " << k.code;
        EXPECT_EQ(GetU32(bytes, at + 3), uint32_t(n->refCount)) << k.code;
        if (k.keptFrom) {
            for (uint32_t i = k.keptFrom; i < k.size; ++i)
                bytes[at + i] = uint8_t(i * 7 + 1);
        }
        std::unique_ptr<DScene> loaded;
        ASSERT_TRUE(LoadInto(bytes, &loaded)) << "code " << k.code;
        ASSERT_EQ(loaded->nodes.count, 1);
        const DNode& made = *loaded->nodes.first;
        EXPECT_EQ(typeid(made), typeid(*n)) << k.code;
        EXPECT_EQ(files.Save(*loaded), bytes) << "code " << k.code;
    }
}

TEST_F(SceneFile, SaveLoadSaveGivesTheSameBytesAndTheSameObjects)
{
    auto scene = NewScene(true);
    RichScene rich(*scene);
    ASSERT_EQ(scene->nodes.count, 26);
    bool saved = false;
    Bytes first = files.Save(*scene, &saved);
    ASSERT_TRUE(saved);
    EXPECT_EQ(first[DScene::kBlockSize], 1); // has an effect layer

    std::unique_ptr<DScene> loaded;
    ASSERT_TRUE(LoadInto(first, &loaded));
    EXPECT_NE(loaded->effectLayer, nullptr);
    EXPECT_EQ(NodeTable(*loaded), NodeTable(*scene));
    EXPECT_EQ(loaded->nodeCounter, scene->nodeCounter);
    EXPECT_EQ(loaded->timeScale, 0.75f);

    // Node by node: same class, same tree, same fields.
    for (DNode *a = scene->nodes.first, *b = loaded->nodes.first; a && b; a = a->next, b = b->next) {
        EXPECT_EQ(typeid(*a), typeid(*b)) << a->typeCode;
        EXPECT_EQ(b->scene, loaded.get());
        EXPECT_EQ(b->space, Space());
        EXPECT_EQ(IdOf(b->parent), IdOf(a->parent));
        EXPECT_EQ(IdOf(b->prevSibling), IdOf(a->prevSibling));
        EXPECT_EQ(IdOf(b->nextSibling), IdOf(a->nextSibling));
        EXPECT_EQ(b->children.count, a->children.count);
        if (b->parent) { // the tree's pointers lead into the loaded scene
            EXPECT_EQ(b->parent, loaded->FindNode(a->parent->id));
        }
        EXPECT_EQ(std::memcmp(&b->world, &a->world, sizeof(PMatrix)), 0) << a->typeCode;
        EXPECT_EQ(b->refCount, a->refCount);
        EXPECT_EQ(b->opacity, a->opacity);
        EXPECT_EQ(b->envPass, a->envPass);
        EXPECT_EQ(b->visible, a->visible);
    }

    // References resolve to the loaded objects with the same ids.
    auto* camera = static_cast<DCameraNode*>(loaded->FindNode(rich.byCode[NodeCamera]->id));
    ASSERT_NE(camera->lookAt, nullptr);
    EXPECT_EQ(camera->lookAt, loaded->FindNode(rich.byCode[NodeCityTubeNet]->id));
    EXPECT_EQ(camera->lookAt->typeCode, NodeCityTubeNet);
    EXPECT_EQ(camera->roll, 0.25f);
    EXPECT_EQ(camera->farPlane, 100000.0f);
    auto* fire = static_cast<DFireNode*>(loaded->FindNode(rich.byCode[NodeFire]->id));
    ASSERT_EQ(fire->flameCount, 2);
    DEffectNode* flameA = fire->firstFlame;
    DEffectNode* flameB = fire->lastFlame;
    EXPECT_EQ(flameA, loaded->FindNode(rich.flameA->id));
    EXPECT_EQ(flameA->nextFlame, flameB);
    EXPECT_EQ(flameB->prevFlame, flameA);
    EXPECT_EQ(flameB->endNode, camera);
    EXPECT_EQ(flameB->parent, fire);

    EXPECT_EQ(files.Save(*loaded), first);

    // The loaded scene runs like the one it came from.
    loaded->Update(0.02f);
    loaded->Render();
}

TEST_F(SceneFile, ReferenceReadersResolveAtOnceAndZeroIsNone)
{
    auto scene = NewScene();
    DNode* n = Add(*scene, NodePlain, nullptr);
    ScriptObject object;
    uint32_t goneId = 0;
    {
        ScriptObject gone;
        goneId = gone.GetId();
    }
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(files.path.c_str(), nullptr, false, false));
        WriteNodeRef(&out, n);
        WriteNodeRef(&out, nullptr);
        WriteU32(&out, 0xFF7FFFFFu); // no such node
        WriteObjectRef(&out, &object);
        WriteObjectRef(&out, nullptr);
        WriteU32(&out, goneId);
        WriteU32(&out, object.GetId()); // an object without an entity
        WriteEntityRef(&out, nullptr);
    }
    DStream in;
    ASSERT_TRUE(in.OpenRead(files.path.c_str(), nullptr, false, false, false));
    // Zero is none and leaves ok alone; an id that names nothing (a node, an object, an
    // entity) gives null and clears ok: a save only holds ids of what was there.
    const struct {
        const char* what;
        std::function<void*(bool*)> read;
        void* expected;
        bool ok;
    } reads[] = {
        {"a node", [&](bool* o) -> void* { return ReadNodeRef(&in, scene.get(), o); }, n, true},
        {"no node", [&](bool* o) -> void* { return ReadNodeRef(&in, scene.get(), o); }, nullptr, true},
        {"a node id that names none", [&](bool* o) -> void* { return ReadNodeRef(&in, scene.get(), o); }, nullptr, false},
        {"an object", [&](bool* o) -> void* { return ReadObjectRef(&in, o); }, &object, true},
        {"no object", [&](bool* o) -> void* { return ReadObjectRef(&in, o); }, nullptr, true},
        {"an object that is gone", [&](bool* o) -> void* { return ReadObjectRef(&in, o); }, nullptr, false},
        {"an object without an entity", [&](bool* o) -> void* { return ReadEntityRef(&in, o); }, nullptr, false},
        {"no entity", [&](bool* o) -> void* { return ReadEntityRef(&in, o); }, nullptr, true},
        {"past the end", [&](bool* o) -> void* { return ReadNodeRef(&in, scene.get(), o); }, nullptr, false},
    };
    for (const auto& r : reads) {
        bool ok = true;
        EXPECT_EQ(r.read(&ok), r.expected) << r.what;
        EXPECT_EQ(ok, r.ok) << r.what;
    }
}

TEST_F(SceneFile, TheFactoryLinksNewNodesAtTheTailWithTheirCodeAndId)
{
    auto scene = NewScene();
    DNode* first = Add(*scene, NodePlain, nullptr);
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(files.path.c_str(), nullptr, false, false));
        for (int32_t code : {130, 5, 12, 131, 102})
            WriteI32(&out, code), WriteU32(&out, 0xFF000007u);
    }
    DStream in;
    ASSERT_TRUE(in.OpenRead(files.path.c_str(), nullptr, false, false, false));
    DNode* tubes = DScene::CreateNode(&in, scene.get());
    ASSERT_NE(tubes, nullptr);
    EXPECT_NE(dynamic_cast<CityTubeNet*>(tubes), nullptr);
    EXPECT_EQ(tubes->typeCode, 130);
    EXPECT_EQ(tubes->id, 0xFF000007u); // kept even though the counter is lower
    EXPECT_EQ(scene->nodeCounter, 1u);
    EXPECT_EQ(scene->nodes.last, tubes);
    EXPECT_EQ(first->next, tubes);
    EXPECT_EQ(tubes->scene, scene.get());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(DScene::CreateNode(&in, scene.get()), nullptr); // 5, 12, 131
    EXPECT_EQ(scene->nodes.count, 2);

    // A pair: the scene holds the node part; releasing it frees the whole object.
    const size_t before = ScriptObject::RegisteredCount();
    DNode* weapon = DScene::CreateNode(&in, scene.get());
    ASSERT_NE(weapon, nullptr);
    auto* script = dynamic_cast<ScriptObject*>(weapon);
    ASSERT_NE(script, nullptr);
    EXPECT_NE(static_cast<void*>(script), static_cast<void*>(weapon)); // the script part comes first
    EXPECT_EQ(ScriptObject::FindById(script->GetId()), script);
    EXPECT_EQ(ScriptObject::RegisteredCount(), before + 1);
    EXPECT_EQ(scene->FindNode(0xFF000007u), tubes); // the first with the id
    EXPECT_EQ(weapon->Release(), -1);
    EXPECT_EQ(ScriptObject::RegisteredCount(), before);
    EXPECT_EQ(scene->nodes.count, 2);
}

// ---- Bad files ---------------------------------------------------------------------------------

namespace {

// Where each plain node's record starts and where its links record is, in a file of plain nodes.
struct PlainRecord {
    size_t at, links;
    uint32_t children;
};
std::vector<PlainRecord> PlainRecords(const Bytes& b)
{
    std::vector<PlainRecord> out;
    const uint32_t count = GetU32(b, DScene::kBlockSize + 1);
    size_t at = kHeaderSize + 8 * size_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t links = at + DNode::kBlockSize;
        const uint32_t children = GetU32(b, links + 16);
        out.push_back({at, links, children});
        at = links + 20 + 4 * size_t(children);
    }
    return out;
}

} // namespace

TEST_F(SceneFile, BadFilesFailCleanly)
{
    // A chain a -> b -> c, and two roots d, e.
    auto scene = NewScene();
    DNode* a = Add(*scene, NodePlain, nullptr);
    DNode* b = Add(*scene, NodePlain, a);
    DNode* c = Add(*scene, NodePlain, b);
    Add(*scene, NodePlain, nullptr);
    DNode* e = Add(*scene, NodePlain, nullptr);
    const Bytes good = files.Save(*scene);
    const std::vector<PlainRecord> r = PlainRecords(good);
    ASSERT_EQ(r.size(), 5u);
    ASSERT_EQ(GetU32(good, r[1].links + 20), c->id);
    const size_t table = kHeaderSize;
    const size_t count = DScene::kBlockSize + 1;

    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
        bool loads;
    };
    const Case cases[] = {
        {"unknown type code 5", [&](Bytes& x) { PutU32(x, table + 16, 5); }, false},
        {"unknown type code 12", [&](Bytes& x) { PutU32(x, table + 16, 12); }, false},
        {"unknown type code 131", [&](Bytes& x) { PutU32(x, table + 16, 131); }, false},
        {"negative type code", [&](Bytes& x) { PutU32(x, table + 16, 0xFFFFFFFFu); }, false},
        {"node count beyond the data", [&](Bytes& x) { PutU32(x, count, 1000000); }, false},
        {"negative node count", [&](Bytes& x) { PutU32(x, count, 0x80000000u); }, false},
        {"child id that names no node", [&](Bytes& x) { PutU32(x, r[0].links + 20, 0xFF7FFFFFu); }, false},
        {"child listed by two parents", [&](Bytes& x) { PutU32(x, r[1].links + 20, b->id); }, false},
        {"a loop in the tree", [&](Bytes& x) { PutU32(x, r[1].links + 20, a->id); }, false},
        {"parent that does not list the node", [&](Bytes& x) { PutU32(x, r[4].links, a->id); }, false},
        {"negative child count", [&](Bytes& x) { PutU32(x, r[0].links + 16, 0xFFFFFFFFu); }, false},
        {"child count beyond the data", [&](Bytes& x) { PutU32(x, r[4].links + 16, 0x7FFFFFFFu); }, false},
        {"collider record cut off", [&](Bytes& x) { PutU32(x, r[4].links + 12, 1); }, false},
        {"parent id that names no node (as none)", [&](Bytes& x) { PutU32(x, r[4].links, 0xFF7FFFFFu); }, true},
        {"sibling ids that name no node (as none)", [&](Bytes& x) { PutU32(x, r[1].links + 4, 0xFF7FFFFFu); PutU32(x, r[1].links + 8, 0xFF7FFFFEu); }, true},
        {"a child's parent id that names no node", [&](Bytes& x) { PutU32(x, r[2].links, 0xFF7FFFFFu); }, false},
        {"sibling ids that disagree with the lists", [&](Bytes& x) { PutU32(x, r[1].links + 4, e->id); }, true},
        {"collider kind without a record", [&](Bytes& x) { PutU32(x, r[4].links + 12, 7); }, true},
        {"effect-layer byte other than 1", [&](Bytes& x) { x[DScene::kBlockSize] = 2; }, true},
    };
    for (const Case& k : cases) {
        Bytes bytes = good;
        k.patch(bytes);
        std::unique_ptr<DScene> loaded;
        EXPECT_EQ(LoadInto(bytes, &loaded), k.loads) << k.what;
        if (k.loads) { // it writes a sound file again
            EXPECT_EQ(files.Save(*loaded), good) << k.what;
        } else { // what was built can still run and goes with the scene
            loaded->Update(0.1f);
            loaded->Render();
        }
    }
}

TEST_F(SceneFile, ClassRecordsWithBadReferencesFail)
{
    auto scene = NewScene();
    auto* fire = static_cast<DFireNode*>(Add(*scene, NodeFire, nullptr));
    auto* flame = static_cast<DEffectNode*>(Add(*scene, NodeEffect, nullptr));
    fire->AppendFlame(flame);
    const Bytes good = files.Save(*scene);
    const size_t fireCount = kHeaderSize + 16 + 347 + 20;
    ASSERT_EQ(GetU32(good, fireCount), 1u);
    ASSERT_EQ(GetU32(good, fireCount + 4), flame->id);
    for (uint32_t bad : {0u, 0xFF7FFFFFu}) { // no flame, or a flame that is not there
        Bytes bytes = good;
        PutU32(bytes, fireCount + 4, bad);
        EXPECT_FALSE(LoadInto(bytes)) << bad;
    }
    Bytes bytes = good;
    PutU32(bytes, fireCount, 0x40000000u);
    EXPECT_FALSE(LoadInto(bytes));
}

TEST_F(SceneFile, ImpossibleReferenceCountsAreRefused)
{
    // A fire whose list holds one flame; the flame's record comes after the fire's, so its
    // count is only known once the fire has taken it into its list. A refused scene is
    // destroyed with whatever was built: the fire then lets go of a flame it may hold.
    struct Case {
        int32_t flameRefs;
        int32_t fireRefs;
        bool loads;
    };
    const Case cases[] = {
        {1, 0, true},                      // the list's reference alone
        {3, 2, true},                      // and holders of its own
        {0, 0, false},                     // a listed flame nobody holds
        {-1, 0, false},
        {INT32_MIN, 0, false},             // lowering it would overflow
        {INT32_MAX, 0, false},             // raising it would overflow
        {DNode::kMaxLoadedRefCount, 0, true},
        {DNode::kMaxLoadedRefCount + 1, 0, false},
        {1, INT32_MIN, false},             // on a node that is no flame
    };
    for (const Case& k : cases) {
        Bytes bytes;
        {
            auto scene = NewScene();
            auto* fire = static_cast<DFireNode*>(Add(*scene, NodeFire, nullptr));
            auto* flame = static_cast<DEffectNode*>(Add(*scene, NodeEffect, nullptr));
            fire->AppendFlame(flame);
            fire->active = false;
            fire->refCount = k.fireRefs;
            flame->refCount = k.flameRefs;
            bytes = files.Save(*scene);
            fire->refCount = 0;
            flame->refCount = 1;
        }
        std::unique_ptr<DScene> loaded;
        EXPECT_EQ(LoadInto(bytes, &loaded), k.loads) << k.flameRefs << " " << k.fireRefs;
        if (k.loads) {
            auto* fire = dynamic_cast<DFireNode*>(loaded->nodes.first);
            ASSERT_NE(fire, nullptr);
            ASSERT_EQ(fire->flameCount, 1);
            EXPECT_EQ(fire->firstFlame->refCount, k.flameRefs);
            fire->firstFlame->refCount = 1; // let the scene go without keeping the flame
        }
        loaded->Update(0.1f);
    }
}

TEST_F(SceneFile, TruncatedFilesFailAtEveryCut)
{
    auto scene = NewScene();
    RichScene rich(*scene, false);
    const Bytes whole = files.Save(*scene);
    ASSERT_TRUE(LoadInto(whole));
    std::vector<size_t> cuts;
    for (size_t n = 0; n < 700; ++n) // the blocks, the node table and the first records
        cuts.push_back(n);
    for (size_t n = 700; n < whole.size(); n += 61)
        cuts.push_back(n);
    for (size_t n = whole.size() - 40; n < whole.size(); ++n) // the last record's references
        cuts.push_back(n);
    for (size_t n : cuts) {
        Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(LoadInto(cut)) << "cut at " << n << " of " << whole.size();
    }
}

TEST_F(SceneFile, CollidersTravelWithTheirNodes)
{
    auto scene = NewScene();
    DNode* hull = Add(*scene, NodePlain, nullptr);
    DNode* bare = Add(*scene, NodePlain, nullptr);
    auto* ellipsoid = new DEllipsoidCollider();
    ellipsoid->Attach(hull);
    PMatrixScaling(&ellipsoid->matrix, 5, 5, 5);
    ellipsoid->matrix._43 = 100;
    PMatrixInverse(&ellipsoid->inverse, nullptr, &ellipsoid->matrix);
    ellipsoid->centre = {0, 0, 100};
    ASSERT_EQ(scene->colliders.count, 1);

    DCollider* hit = nullptr;
    float t = 0;
    ASSERT_TRUE(scene->RayTest({0, 0, 0}, {0, 0, 1}, &hit, &t));
    EXPECT_EQ(hit, ellipsoid);
    EXPECT_NEAR(t, 95.0f, 1e-3f);

    const Bytes first = files.Save(*scene);
    std::unique_ptr<DScene> loaded;
    ASSERT_TRUE(LoadInto(first, &loaded));
    DNode* loadedHull = loaded->FindNode(hull->id);
    ASSERT_NE(loadedHull->collider, nullptr);
    EXPECT_EQ(loadedHull->collider->kind, DCollider::Ellipsoid);
    EXPECT_EQ(loadedHull->collider->owner, loadedHull);
    EXPECT_EQ(loaded->FindNode(bare->id)->collider, nullptr);
    EXPECT_EQ(loaded->colliders.count, 1);
    ASSERT_TRUE(loaded->RayTest({0, 0, 0}, {0, 0, 1}, &hit, &t));
    EXPECT_EQ(hit, loadedHull->collider);
    EXPECT_NEAR(t, 95.0f, 1e-3f);
    EXPECT_EQ(files.Save(*loaded), first);

    // An inactive owner is never hit; deleting the node takes its collider along.
    loadedHull->active = false;
    EXPECT_FALSE(loaded->RayTest({0, 0, 0}, {0, 0, 1}, &hit, &t));
    delete loadedHull;
    EXPECT_EQ(loaded->colliders.count, 0);

    // A collider record cut short fails the node and leaves nothing behind.
    const size_t recordEnd = kHeaderSize + 16 + DNode::kBlockSize + 16 + DEllipsoidCollider::RecordSize;
    for (size_t cut : {recordEnd - DEllipsoidCollider::RecordSize + 3, recordEnd - 1}) {
        std::unique_ptr<DScene> broken;
        EXPECT_FALSE(LoadInto(Bytes(first.begin(), first.begin() + std::ptrdiff_t(cut)), &broken)) << cut;
    }
}
