// The battle's drawing resources: the shared environment cube map and shadow map, the
// group-move fader, the flash and the screen filter passes, the inscription textures of the
// name plates, and the wire-frame HUD sphere.

#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include "tactics/TBackground.h"
#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DConstants.h"
#include "engine/DEnvCubeMap.h"
#include "engine/DLight.h"
#include "engine/DMesh.h"
#include "engine/DShadowMap.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"

#include <algorithm>
#include <cmath>

bool TScene::AcquireDrawingResources()
{
    if (!space)
        return true; // a scene without a renderer draws nothing
    if (space->envCubeMap && !envMap && !(envMap = DEnvCubeMap::Acquire(space)))
        return false;
    if (space->shadowMap && !shadowMap && !(shadowMap = DShadowMap::Acquire(space)))
        return false;
    if (movieMode)
        return true;
    if (effects && effects->inscriptions && textureRefCount == 0) {
        for (const char* name : {"meshes\\__inscription__", "fonts\\earth"}) {
            DTexture* t = space->GetTexture(name);
            if (!t)
                return false;
            textureRefs[textureRefCount++] = t;
        }
    }
    if (!groupMoveFader) {
        if (!(groupMoveFader = DFader::Create(space)))
            return false;
        groupMoveFader->blendPreset = 6;
        groupMoveFader->colour = {0.6f, 0.4f, 0.6f, 1.0f};
        groupMoveFader->speed = 5.0f;
    }
    return true;
}

void TScene::ReleaseDrawingResources()
{
    for (int i = 0; i < textureRefCount; ++i)
        if (textureRefs[i])
            textureRefs[i]->Release();
    textureRefCount = 0;
    delete groupMoveFader;
    groupMoveFader = nullptr;
    if (hudSphere) {
        hudSphere->Release();
        hudSphere = nullptr;
    }
    if (shadowMap) {
        shadowMap->Release();
        shadowMap = nullptr;
    }
    if (envMap) {
        envMap->Release();
        envMap = nullptr;
    }
}

void TScene::RenderEnvironmentMap()
{
    if (!envMap || !space)
        return;
    if (background && !envMapRendered && !space->cubeMapWithoutShaders && envMap->depthSurface &&
        (space->monitor == 0 || space->monitor == 1)) {
        // Six faces at once cost a frame of play a good part of its time; one a frame while
        // the battle goes on costs nothing anyone sees. The faces show the sky from the
        // background's eye, which stays where the flight into the place left it once it has
        // come to rest (a film's eye that keeps moving never rests: its map is made at its
        // first use, as before). Within half a unit of where the faces were drawn counts as
        // the same place (less than a pixel of a face at a planet's distance).
        const PVector3 eye = background->cameraPosition;
        const bool resting = eye.x == envLastEye.x && eye.y == envLastEye.y && eye.z == envLastEye.z;
        if (envFacesAhead > 0 && VecLength(VecSub(eye, envFacesEye)) >= 0.5f)
            envFacesAhead = 0;
        if (space->envMapUsed) {
            if (envFacesAhead == 6) {
                envMapRendered = true;
                envMap->ReleaseDepthSurface();
            }
        } else if (envFacesAhead < 6 && resting) {
            if (envFacesAhead == 0)
                envFacesEye = eye;
            envMap->RenderFaceAhead(background, farDistance, envFacesAhead++);
        }
        envLastEye = eye;
    }
    // The cube is the background's sky as seen from the battle: with shaders it is built
    // once around the background's camera; without, around the current view each time.
    PMatrix viewTransform = view;
    if (background) {
        PMatrix offset;
        const PVector3 d = {cameraPosition.x - background->cameraPosition.x,
                            cameraPosition.y - background->cameraPosition.y,
                            cameraPosition.z - background->cameraPosition.z};
        PMatrixTranslation(&offset, d.x, d.y, d.z);
        viewTransform = MatrixMultiply(offset, view);
    }
    envMap->RenderForView(background, farDistance, viewTransform, &envMapRendered);
}

void TScene::PrepareEnvironmentMap()
{
    // The cube map's faces are drawn during play (a face a frame once the backdrop's eye
    // rests, or all six in the frame after the first one that draws with the map): under a
    // software renderer the code for drawing the sky into them would be built then. Drawn
    // once now, while the battle loads, that work is done here; the picture itself is made
    // again in play, from where the backdrop's eye has come to rest (while the battle loads
    // it is still on its way in).
    if (envMap && space && !envMapRendered && !space->cubeMapWithoutShaders)
        envMap->RenderAhead(background, farDistance);
}

void TScene::PrepareNamePlates()
{
    if (!space || city || movieMode)
        return;
    for (TShip* list : {firstShip, firstReserve})
        for (TShip* ship = list; ship; ship = ship->nextShip)
            ship->PrepareInscription();
}

void TScene::RenderScreenFaders()
{
    if (flashFader) {
        flashFader->level = std::clamp(flashLevel, 0.0f, 1.0f);
        flashFader->Render();
    }
    if (screenFilter) {
        struct Pass {
            DColor colour;
            int32_t preset;
        };
        static constexpr Pass kPasses[3] = {
            {{1.0f, 0.0f, 0.0f, 1.0f}, 7}, {{0.6f, 0.95f, 1.0f, 1.0f}, 6}, {{0.3f, 0.1f, 0.1f, 1.0f}, 8}};
        for (const Pass& p : kPasses) {
            screenFilter->colour = p.colour;
            screenFilter->blendPreset = p.preset;
            screenFilter->Render();
        }
    }
}

void TScene::DrawSphere(const PMatrix& worldMatrix, const DColor& colour)
{
    if (!space || !space->device)
        return;
    if (!hudSphere) {
        hudSphere = DMesh::CreateSphereSection(space, 0.0f, 2.0f * kPi, 1, 20, kPi / 2.0f, -kPi / 2.0f, 1, 10, 0.0f,
                                               1.0f, 0.0f, 1.0f, true, false, 0x112);
        if (!hudSphere)
            return;
    }
    DMeshGroup* group = hudSphere->groups.first;
    if (!group)
        return;
    PGfxDevice* device = space->device;
    const uint32_t zTest = device->GetRenderState(PGFX_RS_ZENABLE);
    const uint32_t zWrite = device->GetRenderState(PGFX_RS_ZWRITEENABLE);
    PGfxMaterial material = {};
    material.Emissive = {colour.r, colour.g, colour.b, colour.a};
    device->SetMaterial(material);
    space->SetWorld(worldMatrix);
    device->SetRenderState(PGFX_RS_FILLMODE, PGFX_FILL_WIREFRAME);
    device->SetRenderState(PGFX_RS_LIGHTING, 1);
    space->SetDepth(true, false);
    space->SetBlendMode(3);
    space->DisableStage(0);
    group->Render(0.0f, 1.0f, false);
    space->SetBlendMode(0);
    device->SetRenderState(PGFX_RS_LIGHTING, 0);
    device->SetRenderState(PGFX_RS_FILLMODE, PGFX_FILL_SOLID);
    space->SetDepth(zTest != 0, zWrite != 0);
}
