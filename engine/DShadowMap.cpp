/*
 * RenderNode draws one node tree into a depth texture as seen from the node's centre plus
 * lightOffset, and leaves the matching world-to-texture mapping in shadowTextureMatrix. LightView
 * gives the view, and FitProjection fits the node's box in it with the depthAdjust matrix that
 * Init builds. Init must have succeeded and lightOffset be set beforehand. holder records whose
 * depths the texture has, so that a caller can ask through Holds whether map and matrix belong to
 * its node.
 */
#include "engine/DShadowMap.h"

#include "engine/DBoundedNode.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The smallest extent the fitted box keeps on an axis.
constexpr float kMinExtent = 1e-6f;

} // namespace

bool DShadowMap::Init(DSpace* s, int32_t edge)
{
    space = s;
    size = edge;
    PGfxDevice* device = s ? s->device : nullptr;
    if (!device || edge <= 0)
        return false;
    // The matrices first: they depend on the size alone.
    PMatrix scale, move;
    PMatrixScaling(&scale, 1.0f, 1.0f, 0.5f);
    PMatrixTranslation(&move, 0.0f, 0.0f, 0.5f);
    // Depth z becomes 0.5z + 0.5, which takes -1..1 to 0..1.
    PMatrixMultiply(&depthAdjust, &scale, &move);
    const float half = 0.5f + 0.5f / float(edge);
    // For row vectors: x and y go from -1..1 to 0..1 with y turned over, plus half a texel, so at
    // edge 1024 an x of -1 lands on 0.5/1024. Depth 0..1 is multiplied by 16777215, the largest
    // 24-bit value, and lowered by about a hundredth of that.
    bias = {{{0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 16777215.0f, 0, half, half, -167772.140625f, 1}}};
    const uint32_t n = uint32_t(edge);
    colourTexture = device->CreateTexture(n, n, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    if (!colourTexture || !(colourSurface = colourTexture->GetSurfaceLevel(0)))
        return false;
    depthTexture = device->CreateTexture(n, n, 1, PGFX_USAGE_DEPTHSTENCIL, PGFX_FMT_D24S8, PGFX_POOL_DEFAULT);
    if (!depthTexture || !(depthSurface = depthTexture->GetSurfaceLevel(0)))
        return false;
    return true;
}

void DShadowMap::Destroy()
{
    if (depthSurface)
        depthSurface->Release();
    if (depthTexture)
        depthTexture->Release();
    if (colourSurface)
        colourSurface->Release();
    if (colourTexture)
        colourTexture->Release();
    depthSurface = colourSurface = nullptr;
    depthTexture = colourTexture = nullptr;
    Forget();
}

PMatrix DShadowMap::LightView(DBoundedNode* node) const
{
    const PVector3 c = node->GetCenter();
    const PVector3 eye = {c.x + lightOffset.x, c.y + lightOffset.y, c.z + lightOffset.z};
    // A light along the vertical would make the look-at's side axis vanish.
    const bool vertical = std::fabs(lightOffset.x) + std::fabs(lightOffset.z) <= 1e-6f * std::fabs(lightOffset.y);
    // The test is relative to the height: offset (0, 500, 0) takes +Z as up, while (1, 500, 0)
    // keeps +Y.
    const PVector3 up = vertical ? PVector3{0, 0, 1} : PVector3{0, 1, 0};
    PMatrix view;
    PMatrixLookAtLH(&view, &eye, &c, &up);
    return view;
}

PMatrix DShadowMap::FitProjection(DBoundedNode* node, const PMatrix& view) const
{
    PMatrix m;
    PMatrixMultiply(&m, &node->GetBoxWorld(), &view);
    PVector3 lo = {FLT_MAX, FLT_MAX, FLT_MAX}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // The box is the cube -1..1 carried by the box matrix; the bits of i pick the signs, so 5 is
    // (1, -1, 1).
    for (int i = 0; i < 8; ++i) {
        const PVector3 corner = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
        PVector3 p;
        PVec3TransformCoord(&p, &corner, &m);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const PVector3 e = {std::max(hi.x - lo.x, kMinExtent), std::max(hi.y - lo.y, kMinExtent),
                        std::max(hi.z - lo.z, kMinExtent)};
    PMatrix a, b, c, out;
    // An x range of 10 to 30 shifts to 0..20, scales by 2/20 to 0..2 and ends at -1..1; z does the
    // same, and depthAdjust then makes it 0..1.
    PMatrixTranslation(&a, -lo.x, -lo.y, -lo.z);
    PMatrixScaling(&b, 2.0f / e.x, 2.0f / e.y, 2.0f / e.z);
    PMatrixTranslation(&c, -1.0f, -1.0f, -1.0f);
    PMatrixMultiply(&out, &a, &b);
    PMatrixMultiply(&out, &out, &c);
    PMatrixMultiply(&out, &out, &depthAdjust);
    return out;
}

bool DShadowMap::Holds(const DNode* node) const
{
    for (const DNode* n = node; n && holder; n = n->parent)
        if (n == holder)
            return true;
    return false;
}

void DShadowMap::LetGo(const DNode* node)
{
    // holder is a bare pointer compared by address, so a node has to be let go before it is
    // deleted, or a new node at the same address would pass for it.
    if (node && holder == node)
        holder = nullptr;
}

void DShadowMap::RenderNode(DBoundedNode* node)
{
    holder = nullptr;
    if (!node || !node->scene || !space || !space->device || !colourSurface)
        return;
    if (lightOffset.x == 0.0f && lightOffset.y == 0.0f && lightOffset.z == 0.0f)
        return;
    PGfxDevice* device = space->device;
    const PMatrix keptView = space->view, keptProjection = space->projection;
    const PGfxViewport keptViewport = space->viewport;
    if (!device->SetRenderTarget(colourSurface, depthSurface))
        return;
    space->SetViewport({0, 0, uint32_t(size), uint32_t(size), 0.0f, 1.0f});
    space->BeginFrame();

    const PMatrix view = LightView(node);
    space->SetView(view);
    space->SetProjection(FitProjection(node, view));
    // Must follow both SetView and SetProjection, as it reads the product of the two.
    PMatrixMultiply(&shadowTextureMatrix, &space->GetViewProjection(), &bias);

    space->DisableStage(0);
    space->SetDepth(true, true);
    device->SetRenderState(PGFX_RS_COLORWRITEENABLE, 0);
    node->scene->shadowPass = true;
    node->RenderTree();
    node->scene->shadowPass = false;
    // Set after the drawing, so Holds answers false for the tree while it is being rendered into
    // the map.
    holder = node;
    space->SetDepth(false, false);
    device->SetRenderState(PGFX_RS_COLORWRITEENABLE,
                           PGFX_COLORWRITEENABLE_RED | PGFX_COLORWRITEENABLE_GREEN | PGFX_COLORWRITEENABLE_BLUE);
    space->EndFrame();

    device->SetRenderTarget(space->backBuffer, space->depthSurface);
    space->SetViewport(keptViewport);
    space->SetProjection(keptProjection);
    space->SetView(keptView);
}
