#include "engine/DScene.h"

#include "engine/DSceneEffects.h"

#include "engine/DFireNode.h"

#include "engine/DEfxRenderer.h"
#include "engine/DCollider.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "engine/DRenderStats.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DVertexBuffer.h"
#include "platform/PRandom.h"


#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

// The cube corners and the unit-sphere proxy that ProjectBox and ProjectSphere project.
constexpr PVector3 kCubeCorners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
constexpr PVector3 kSphereProxy[14] = {
    {0, 1, 0},          {0, -1, 0},          {1, 0, 0},           {-1, 0, 0},          {0, 0, 1},
    {0, 0, -1},         {0.7f, 0.7f, 0.7f},  {-0.7f, 0.7f, 0.7f}, {0.7f, -0.7f, 0.7f}, {-0.7f, -0.7f, 0.7f},
    {0.7f, 0.7f, -0.7f}, {-0.7f, 0.7f, -0.7f}, {0.7f, -0.7f, -0.7f}, {-0.7f, -0.7f, -0.7f}};

// One far-node point: position and ARGB colour.
struct PointVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(PointVertex) == DScene::kPointStride);

// One shake angle in degrees, uniform over [-amplitude, +amplitude].
float ShakeAngle(float amplitude)
{
    const float lo = -amplitude;
    return -(lo + float(PLookRand()) * (amplitude - lo) / 32768.0f);
}

} // namespace

// =============================================================================================
// Life.

DScene::DScene()
{
    PMatrixIdentity(&view);
    PMatrixIdentity(&cameraTranslation);
    PMatrixIdentity(&shakeMatrix);
    PMatrixIdentity(&shakenView);
}

DScene::~DScene() { DestroyContents(); }

void DScene::DestroyContents()
{
    while (nodes.first)
        delete nodes.first; // takes its subtree and collider along
    while (colliders.first)
        delete colliders.first; // leaves the list on its way
    while (effectPool) {
        DEffectNode* n = effectPool;
        effectPool = n->PoolNext();
        delete n;
    }
    effectPoolCount = 0;
    FreeLayerAndPoints();
}

void DScene::FreeLayerAndPoints()
{
    if (effectLayer) {
        effectLayer->Done();
        delete effectLayer;
        effectLayer = nullptr;
    }
    delete pointBuffer;
    pointBuffer = nullptr;
}

bool DScene::MakeLayerAndPoints(bool withEffectLayer)
{
    FreeLayerAndPoints(); // a scene made twice keeps nothing of the first time
    if (withEffectLayer) {
        effectLayer = new DEfxRenderer();
        if (!effectLayer->Init(space))
            return false;
    }
    pointBuffer = DVertexBuffer::Create(space, kPointGrowStep, kPointFvf, kPointStride, true);
    return pointBuffer != nullptr;
}

bool DScene::Init(DSceneEffects* fx, DSpace* renderer, bool withEffectLayer)
{
    effects = fx;
    space = renderer ? renderer : fx ? fx->space : nullptr;
    if (!space)
        return false;
    if (!MakeLayerAndPoints(withEffectLayer))
        return false;
    timeScale = 1.0f;
    shakeAllowed = true;
    PMatrixIdentity(&view);
    PMatrixIdentity(&cameraTranslation);
    return true;
}

void DScene::DeleteNodes()
{
    while (nodes.first)
        delete nodes.first;
    if (pointBuffer)
        pointBuffer->Reset();
}

bool DScene::PrepareNodes()
{
    for (DNode* n = nodes.first; n; n = n->next)
        if (!n->Prepare())
            return false;
    if (space && space->device)
        space->device->SetRenderState(PGFX_RS_AMBIENT, 0);
    return true;
}

// =============================================================================================
// The frame.

template <class F> void DScene::Walk(F visit)
{
    // Following the links costs a trip to memory per node. The order of the last walk tells
    // which nodes come a few places further on, so they are asked to load ahead of their
    // visit: only a hint (a node may have gone since; it is never read through that list).
    // The first line is asked for twelve nodes ahead, eight before the node asks for the rest
    // (which reads its class from that line): most nodes (lights, turrets, devices) take a
    // few dozen cycles each, so that fewer ahead leave too little time for a line that has
    // to come from memory in a large battle, and many more ask while the earlier ones are
    // still on their way.
    constexpr size_t kAhead = 12;
    const bool outermost = m_walks.empty();
    // Only the node's first line (its class, link, parent and flags): the node asks for the
    // rest of what its update reads itself, once the walk may read its class.
    auto ask = [](const DNode* node) { __builtin_prefetch(node); };
    // A few nodes ahead the walk is close enough to read the node's own fields, whose first
    // lines were asked for earlier: the node asks for what its update reads beyond them, its
    // own fields four nodes ahead, what they point to two nodes ahead. These cursors follow
    // the links, so they move on as nodes leave just like the walk's own.
    DNode* cursor = nullptr;
    constexpr size_t kOwnAhead = 4, kPointedAhead = 2;
    DNode* near[2] = {nodes.first, nodes.first}; // stages 0 and 1
    for (size_t k = 0; k < kOwnAhead && near[0]; ++k)
        near[0] = near[0]->next;
    for (size_t k = 0; k < kPointedAhead && near[1]; ++k)
        near[1] = near[1]->next;
    m_walks.push_back(&cursor);
    m_walks.push_back(&near[0]);
    m_walks.push_back(&near[1]);
    size_t i = 0;
    for (DNode* n = nodes.first; n; n = cursor, ++i) {
        cursor = n->next;
        if (cursor)
            __builtin_prefetch(cursor);
        if (i + kAhead < m_walkOrder.size())
            ask(m_walkOrder[i + kAhead]);
        for (int stage = 0; stage < 2; ++stage)
            if (DNode* c = near[stage]) {
                c->AskAhead(stage);
                near[stage] = c->next;
            }
        if (outermost) {
            if (i < m_walkOrder.size())
                m_walkOrder[i] = n;
            else
                m_walkOrder.push_back(n);
        }
        visit(n); // may delete n or any other node; NodeLeaving moves the cursor on
    }
    if (outermost)
        m_walkOrder.resize(std::min(i, m_walkOrder.size()));
    m_walks.resize(m_walks.size() - 3);
}

void DScene::NodeLeaving(DNode* node)
{
    for (DNode** cursor : m_walks)
        if (*cursor == node)
            *cursor = node->next;
    if (m_loadIndex) {
        auto it = m_loadIndex->find(node->id);
        if (it != m_loadIndex->end() && it->second == node)
            m_loadIndex->erase(it);
    }
}

void DScene::MoveNodeAfter(DNode* node, DNode* after)
{
    if (!node || !after || node == after || after->next == node)
        return;
    for (DNode** cursor : m_walks)
        if (*cursor == node)
            *cursor = node->next;
    nodes.Remove(node);
    nodes.InsertAfter(after, node);
}

void DScene::Update(float dt)
{
    shakeAmplitude = 0.0f;
    const float scaled = dt * timeScale;
    Walk([scaled](DNode* n) {
        if (n->active)
            n->Update(scaled);
    });
    shakeValid = false;
}

void DScene::BuildViewMatrix()
{
    if (!shakeValid) {
        if (shakeAllowed && shakeAmplitude > 0.0f && timeScale == 1.0f) {
            const float a = ShakeAngle(shakeAmplitude) * kDegrees;
            const float b = ShakeAngle(shakeAmplitude) * kDegrees;
            PMatrix rx, ry;
            PMatrixRotationX(&rx, b);
            PMatrixRotationY(&ry, a);
            PMatrixMultiply(&shakeMatrix, &rx, &ry);
        } else {
            PMatrixIdentity(&shakeMatrix);
        }
        shakeValid = true;
    }
    PMatrixMultiply(&shakenView, &view, &shakeMatrix);
}

void DScene::AddPoint(const DNode* node)
{
    if (!pointBuffer)
        return;
    auto* v = static_cast<PointVertex*>(pointBuffer->Lock(pointBuffer->count, 1));
    if (!v)
        return;
    DColor c = node->color;
    c.a *= node->opacity;
    *v = {node->worldPosition.x, node->worldPosition.y, node->worldPosition.z, c.ToARGB()};
}

void DScene::DrawPoints()
{
    if (!pointBuffer || pointBuffer->count <= 0)
        return;
    const int32_t count = pointBuffer->count;
    pointBuffer->Unlock();
    space->SetWorld(IdentityMatrix);
    space->SetDepth(true, true);
    space->DisableStage(0);
    space->SetBlendMode(1);
    if (pointBuffer->Select())
        space->device->DrawPrimitive(PGFX_PT_POINTLIST, 0, uint32_t(count));
    space->stats[DRenderStats::Points] += uint32_t(count);
    space->SetBlendMode(0);
    space->SetDepth(false, false);
}

void DScene::Render()
{
    if (!space)
        return;
    space->SetProjection(projection);
    if (envPass) {
        space->SetView(view);
    } else {
        BuildViewMatrix();
        space->SetView(shakenView);
    }
    if (space->shadersAvailable) {
        const float c[4] = {cameraPosition.x, cameraPosition.y, cameraPosition.z, projection._11};
        space->SetVertexConstant(20, c);
    }
    if (pointBuffer)
        pointBuffer->count = 0;

    const bool env = envPass;
    Walk([this, env](DNode* n) {
        if (!n->active || (env && !n->envPass))
            return;
        n->Cull();
        if (!n->visible)
            return;
        if (n->drawnAsPoint)
            AddPoint(n);
        else if (n->opacity >= 1.0f)
            n->Render();
    });
    DrawPoints();
    Walk([env](DNode* n) {
        if (n->active && n->visible && n->opacity < 1.0f && (!env || n->envPass))
            n->Render();
    });
}

void DScene::AdvanceEffectTime(float dt)
{
    if (effectLayer)
        effectLayer->clock += dt;
}

void DScene::RenderEffects()
{
    if (!effectLayer)
        return;
    effectLayer->cameraPosition = cameraPosition;
    effectLayer->Render();
}

void DScene::UpdateSound(float dt)
{
    if (!effects)
        return;
    effects->SetListener(cameraPosition, view);
    effects->Update(dt);
}

void DScene::DrawOverlays()
{
    if (effects)
        effects->RenderScreenFlashes();
}

// =============================================================================================
// Queries.

DNode* DScene::FindNode(uint32_t id) const
{
    if (m_loadIndex) {
        auto it = m_loadIndex->find(id);
        return it != m_loadIndex->end() ? it->second : nullptr;
    }
    for (DNode* n = nodes.first; n; n = n->next)
        if (n->id == id)
            return n;
    return nullptr;
}

namespace {

template <int N>
bool ProjectPoints(DSpace* space, const PMatrix& matrix, const PVector3 (&points)[N], PVector3* min, PVector3* max)
{
    *min = {FLT_MAX, FLT_MAX, FLT_MAX};
    *max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (!space)
        return false;
    space->SetWorld(matrix);
    PVector3 screens[N];
    float rhws[N];
    space->ProjectMany(points, N, screens, rhws);
    for (int i = 0; i < N; ++i) {
        if (!(rhws[i] > 0.0f) || !std::isfinite(rhws[i]))
            continue; // behind the eye
        const PVector3& s = screens[i];
        *min = {std::min(min->x, s.x), std::min(min->y, s.y), std::min(min->z, s.z)};
        *max = {std::max(max->x, s.x), std::max(max->y, s.y), std::max(max->z, s.z)};
    }
    // The viewport's own position counts: a third of the screen starts at its left edge.
    const float left = float(space->viewport.X), top = float(space->viewport.Y);
    return min->x <= left + float(space->viewport.Width) && max->x >= left &&
           min->y <= top + float(space->viewport.Height) && max->y >= top && min->z <= 1.0f && max->z >= 0.0f;
}

} // namespace

bool DScene::ProjectBox(const PMatrix& matrix, PVector3* min, PVector3* max)
{
    return ProjectPoints(space, matrix, kCubeCorners, min, max);
}

bool DScene::ProjectSphere(const PMatrix& matrix, PVector3* min, PVector3* max)
{
    return ProjectPoints(space, matrix, kSphereProxy, min, max);
}

bool DScene::RayTest(const PVector3& origin, const PVector3& direction, DCollider** hit, float* t)
{
    *hit = nullptr;
    *t = FLT_MAX;
    for (DCollider* c = colliders.first; c; c = c->next) {
        float ct;
        if (c->RayHit(origin, direction, &ct) && ct < *t) {
            *t = ct;
            *hit = c;
        }
    }
    return *hit != nullptr;
}

// =============================================================================================
// The scene file.

void DScene::GetBlock(const DBlock& b)
{
    nodeCounter = b.U32(3);
    timeScale = b.F32(7);
    shakeAllowed = b.Flag(11);
    envPass = b.Flag(12);
    shadowPass = b.Flag(13);
    for (int i = 0; i < kCameraSlots; ++i)
        slotEye[i] = b.Vec3(15 + 12 * i);
    cameraPosition = b.Vec3(63);
    projection = b.Matrix(75);
    for (int i = 0; i < kCameraSlots; ++i)
        slotView[i] = b.Matrix(139 + 64 * i);
    view = b.Matrix(395);
    cameraTranslation = b.Matrix(459);
    shakeAmplitude = b.F32(523);
    shakeMatrix = b.Matrix(527);
    shakenView = b.Matrix(591);
    shakeValid = b.Flag(667);
}

void DScene::PutBlock(DBlock& b) const
{
    b.PutU32(3, nodeCounter);
    b.PutF32(7, timeScale);
    b.PutFlag(11, shakeAllowed);
    b.PutFlag(12, envPass);
    b.PutFlag(13, shadowPass);
    for (int i = 0; i < kCameraSlots; ++i)
        b.PutVec3(15 + 12 * i, slotEye[i]);
    b.PutVec3(63, cameraPosition);
    b.PutMatrix(75, projection);
    for (int i = 0; i < kCameraSlots; ++i)
        b.PutMatrix(139 + 64 * i, slotView[i]);
    b.PutMatrix(395, view);
    b.PutMatrix(459, cameraTranslation);
    b.PutF32(523, shakeAmplitude);
    b.PutMatrix(527, shakeMatrix);
    b.PutMatrix(591, shakenView);
    // 655: two reserved words and 663: the point buffer's slot stay zero.
    b.PutFlag(667, shakeValid);
}

bool DScene::Save(DStream* stream)
{
    if (!blockDone) {
        DBlock block(kBlockSize);
        PutBlock(block);
        block.Write(stream);
        blockDone = true;
    }
    WriteU8(stream, effectLayer ? 1 : 0);
    int32_t saved = 0;
    for (DNode* n = nodes.first; n; n = n->next)
        saved += n->unsaved ? 0 : 1;
    WriteI32(stream, saved);
    for (DNode* n = nodes.first; n; n = n->next) {
        if (n->unsaved)
            continue;
        WriteI32(stream, n->typeCode);
        WriteU32(stream, n->id);
    }
    for (DNode* n = nodes.first; n; n = n->next) {
        if (n->unsaved)
            continue;
        n->blockDone = false;
        if (!n->Save(stream))
            return false;
    }
    return true;
}

bool DScene::Load(DStream* stream, DSceneEffects* fx, DSpace* renderer)
{
    if (!blockDone) {
        DBlock block(kBlockSize);
        if (!block.Read(stream))
            return false;
        GetBlock(block);
        blockDone = true;
    }
    DestroyContents();
    effects = fx;
    space = renderer ? renderer : fx ? fx->space : nullptr;
    if (!space)
        return false;
    uint8_t hasLayer = 0;
    if (!ReadU8(stream, &hasLayer))
        return false;
    if (!MakeLayerAndPoints(hasLayer == 1))
        return false;

    int32_t count = 0;
    if (!ReadI32(stream, &count) || count < 0)
        return false;
    // Every node of the file exists before any record is read: the factory stops at the
    // end of the data, so a count beyond it fails without building more than the file holds.
    std::unordered_map<uint32_t, DNode*> index;
    for (int32_t i = 0; i < count; ++i) {
        DNode* n = CreateNode(stream, this);
        if (!n)
            return false;
        index.emplace(n->id, n); // the first node with an id wins, as in a list search
    }
    m_loadIndex = &index;
    bool ok = true;
    Walk([&ok, stream](DNode* n) {
        if (ok && !n->Load(stream))
            ok = false;
    });
    m_loadIndex = nullptr;
    return ok && CheckLoadedTree();
}

bool DScene::CheckLoadedTree() const
{
    for (const DNode* n = nodes.first; n; n = n->next) {
        if (n->m_loadedParent != n->parent)
            return false;
        // A fire's list holds a reference to each of its flames: a flame counted below that
        // would be released while the list still points at it.
        if (const auto* fire = dynamic_cast<const DFireNode*>(n))
            for (const DEffectNode* f = fire->firstFlame; f; f = f->nextFlame)
                if (f->refCount < 1)
                    return false;
    }
    return true;
}
