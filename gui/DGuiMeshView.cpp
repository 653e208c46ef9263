/*
 * Shows one mesh through a private scene, with each frame split in two: Update places the mesh,
 * light and camera, and Render draws with what Update left in the scene. Init must succeed before
 * LoadMesh can work, and until a mesh is loaded both frame steps return at once. The rectangle x,
 * y, w, h is read by both steps, and they need the same clip, because Update fits the projection
 * to the viewport that Render sets.
 */
#include "gui/DGuiMeshView.h"

#include "engine/DLight.h"
#include "engine/DMeshNode.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiManager.h"

#include <cmath>

bool DGuiMeshView::Init(DSpace* s)
{
    Free();
    space = s;
    light = DLight::Create(s);
    if (!light)
        return false;
    const DColor& amb = DGuiManager::colors[2];
    light->record.Type = PGFX_LIGHT_DIRECTIONAL;
    light->record.Diffuse = {1, 1, 1, 1};
    light->record.Specular = {1, 1, 1, 1};
    light->record.Ambient = {amb.r, amb.g, amb.b, amb.a};
    scene = new DScene();
    if (!scene->Init(nullptr, s, false) || !scene->PrepareNodes()) {
        Free();
        return false;
    }
    spinSpeed = 30.0f;
    cameraDistance = 4.0f;
    PMatrixIdentity(&spin);
    PMatrixIdentity(&centring);
    return true;
}

void DGuiMeshView::Free()
{
    delete scene; // the mesh node goes with it
    scene = nullptr;
    mesh = nullptr;
    delete light;
    light = nullptr;
}

bool DGuiMeshView::LoadMesh(const char* name)
{
    if (!scene)
        return false;
    // The old mesh goes first, so a failed load leaves none. The spin is kept, and a new mesh
    // carries on from the angle reached.
    delete mesh;
    mesh = nullptr;
    auto* node = new DMeshNode();
    if (!node->InitByName(scene, name, nullptr, 10) || !node->PrepareTree()) {
        delete node;
        return false;
    }
    mesh = node;
    // The centre of the bounding box: the box matrix applied to the origin.
    const PMatrix& b = node->boxMatrix;
    const float wq = b.m[3][3] != 0.0f ? b.m[3][3] : 1.0f;
    PMatrixTranslation(&centring, -b.m[3][0] / wq, -b.m[3][1] / wq, -b.m[3][2] / wq);
    return true;
}

void DGuiMeshView::Update(float dt, const PGfxViewport* clip)
{
    if (!mesh || !scene)
        return;
    PMatrix r;
    // Degrees become radians: 30 degrees per second over 0.1 s is 3 degrees, about 0.052 radians.
    PMatrixRotationY(&r, spinSpeed * dt * 0.017453292f);
    PMatrix s = spin;
    PMatrixMultiply(&spin, &s, &r);
    // Centring is applied before the spin, so the mesh turns about the middle of its box and not
    // about its own origin.
    PMatrixMultiply(&mesh->local, &centring, &spin);
    if (light) {
        light->record.Direction = {lightDirection[0], lightDirection[1], lightDirection[2]};
        light->Apply();
    }
    scene->Update(dt);
    PVector3 dir = {cameraDirection[0], cameraDirection[1], cameraDirection[2]};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Dividing by the length leaves the distance to cameraDistance alone, counted in mesh radii:
    // radius 2 and distance 4 put the eye 8 units from the centre.
    const float d = mesh->radius * cameraDistance / (len > 0.0f ? len : 1.0f);
    PVector3 eye = {dir.x * d, dir.y * d, dir.z * d}, at = {0, 0, 0}, up = {0, 1, 0};
    scene->cameraPosition = eye;
    PMatrixLookAtLH(&scene->view, &eye, &at, &up);
    PMatrixPerspectiveFovLH(&scene->projection, 0.349066f, h > 0.0f ? w / h : 1.0f, 1.0f, 100000.0f);
    if (clip && w > 0.0f && h > 0.0f) {
        const PGfxViewport own = {uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 0.0f, 1.0f};
        PGfxViewport cut;
        DGuiComponent::IntersectViewports(cut, &own, clip);
        if (cut.Width > 0 && cut.Height > 0) {
            PMatrix sc, tr, p = scene->projection, q;
            // A smaller viewport would squeeze the whole picture into it. Scaling by full over
            // visible size keeps the mesh as large as before: 200 pixels cut to 100 give a factor
            // of 2.
            PMatrixScaling(&sc, w / float(cut.Width), h / float(cut.Height), 1.0f);
            PMatrixTranslation(&tr, (float(cut.X) - x) / w, (float(cut.Height) - h) / float(cut.Height), 0.0f);
            PMatrixMultiply(&q, &p, &sc);
            PMatrixMultiply(&scene->projection, &q, &tr);
        }
    }
}

void DGuiMeshView::Render(const PGfxViewport* clip)
{
    if (!mesh || !scene || !space || !space->device || int(w) == 0 || int(h) == 0)
        return;
    const PGfxViewport own = {uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 0.0f, 1.0f};
    PGfxViewport vp = own;
    if (clip)
        DGuiComponent::IntersectViewports(vp, &own, clip);
    if (vp.Width == 0 || vp.Height == 0)
        return;
    const PGfxViewport saved = space->viewport;
    space->SetViewport(vp);
    space->ClearDepth();
    if (wireframe == 1) {
        space->device->SetRenderState(PGFX_RS_FILLMODE, PGFX_FILL_WIREFRAME);
        space->DisableStage(0);
        mesh->cullBackFaces = mesh->lit = mesh->shaded = false;
    } else {
        mesh->cullBackFaces = mesh->lit = mesh->shaded = true;
        if (light)
            light->Enable(true);
    }
    scene->Render();
    // The light, fill mode and viewport are put back, so that they do not carry over into whatever
    // is drawn next.
    if (light)
        light->Enable(false);
    space->device->SetRenderState(PGFX_RS_FILLMODE, PGFX_FILL_SOLID);
    space->SetViewport(saved);
}
