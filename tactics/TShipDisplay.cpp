// How a tactical ship shows itself: its node's cull and render (the star lights scaled to the
// light at the ship, the shadow map, the name plate in the mesh's texture slot), the name
// plate's making, the fade of ships the player has not detected with the surprise timers that
// go with detection, and the exhaust puffs in space dust.

#include "tactics/TShip.h"

#include "tactics/TBackground.h"
#include "effects/DFader.h"
#include "effects/DEfxBase.h"
#include "engine/DEffectNode.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "engine/DEnvCubeMap.h"
#include "gui/DInscription.h"
#include "engine/DMesh.h"
#include "engine/DShadowMap.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "gui/DTextLayer.h"
#include "platform/PRandom.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "tactics/SceneGate.h"
#include "tactics/TArea.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What the display draws only shows: its random numbers come from the generator of looks.
float DisplayRandUnit() { return static_cast<float>(PLookRand()) / 32768.0f; }

// The mesh parts that carry the name plate.
constexpr const char* kInscriptionTexture = "__inscription__";

} // namespace

// The class's serial format with the number: the format comes from the data, so only one
// integer conversion (with flags, width and precision) is taken as such; any other "%" is
// written as it stands.
std::string FormatShipSerial(const std::string& format, int number)
{
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ 0#", format[j]))
            ++j;
        size_t digits = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && digits < 2)
            ++j, ++digits;
        if (j < format.size() && format[j] == '.') {
            ++j;
            digits = 0;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && digits < 2)
                ++j, ++digits;
        }
        if (!used && j < format.size() && std::strchr("diuxXo", format[j])) {
            char spec[16];
            const std::string conversion = format.substr(i, j - i + 1);
            std::snprintf(spec, sizeof spec, "%s", conversion.c_str());
            char number_text[64];
            std::snprintf(number_text, sizeof number_text, spec, number);
            out += number_text;
            used = true;
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

void TShip::SetDrawingMaps()
{
    TScene* s = tscene;
    envMap = s ? s->envMap : nullptr;
    const UShipClass* shipClass = ShipClass();
    const bool casts = s && RaceIndex() >= 0 && shipClass && !shipClass->Transparent;
    shadowMap = casts ? s->shadowMap : nullptr;
    // What the hull carries shares its map: the devices' models and the weapons' turrets.
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (d->visual)
            d->visual->shadowMap = shadowMap;
        if (TWeapon* w = AsWeapon(d))
            for (TWeaponTurret* t = w->firstTurret; t; t = t->nextTurret)
                t->shadowMap = shadowMap;
    }
}

void TShip::Cull()
{
    TScene* s = tscene;
    // The mount-slot view draws the ship its own way; a ship passing through a gate whose
    // node is hidden is not seen either.
    if (s && (s->slotViewActive || (jumpGate && !jumpGate->visible))) {
        visible = false;
        return;
    }
    DShipNode::Cull();
    if (!space)
        return;
    const int vp = std::clamp<int>(space->monitor, 0, 3);
    const PGfxViewport& v = space->viewport;
    const bool onScreen = visible && screenMax.z >= 0.0f && screenMax.x >= float(v.X) &&
                          screenMin.x < float(v.X + v.Width) && screenMax.y >= float(v.Y) &&
                          screenMin.y < float(v.Y + v.Height);
    drawnIn[vp] = onScreen ? 1 : 0;
    drawnNow = onScreen ? 1 : 0;
}

void TShip::Render()
{
    TScene* s = tscene;
    DScene* drawing = DNode::scene;
    if (!s || !space || (drawing && drawing->shadowPass) || s->city) {
        DShipNode::Render();
        return;
    }
    // A name plate not made while the battle loaded is baked on the first draw.
    PrepareInscription();
    TBackground* background = s->background;
    if (background) {
        if (s->conduit)
            background->SetStarLights(Centre());
        // The stars' light as it reaches the ship, relative to what the place gets: a ship in
        // another's shadow area gets less of it. The first factor scales the stars' ambient
        // part, the second their direct (diffuse and specular) part. A conduit's glow bathes
        // the ship from all around; a ship large enough to cast shadow areas takes no fill
        // light, only the sun's, so its hull stands out lit on one side and dark on the other.
        const float ambientLevel = background->lightSum;
        const float a = ambientLevel > 0.0f ? lightLevel / ambientLevel : 0.0f;
        float fill, sun;
        if (s->conduit) {
            fill = 3.0f * a;
            sun = 0.5f * a;
        } else {
            fill = shadowAreaCount > 0 ? 0.0f : a;
            sun = a;
        }
        if (jumpGate)
            fill *= jumpProgress * 10.0f;
        background->ScaleStarLights(fill, sun);
    }
    if (shadowMap && space->shaderLights[0] && apparentSize >= 0.3f) {
        const PGfxVector& d = space->shaderLights[0]->record.Direction;
        const PVector3 direction = VecUnit(PVector3{d.x, d.y, d.z});
        const float reach = std::max(radius, 1.0f) * 4.0f;
        shadowMap->lightOffset = VecScale(direction, -reach);
        const bool paused = space->PauseFrame();
        shadowMap->RenderNode(this);
        if (paused)
            space->ResumeFrame();
    } else if (shadowMap) {
        // Seen too small for a shadow of its own (a small hull is drawn in full detail from
        // a smaller size on): what the map kept of this ship from an earlier frame no longer
        // fits it, and the hull goes without shadow.
        shadowMap->LetGo(this);
    }
    if (mesh)
        mesh->textureLayers[0] = inscription ? inscription->texture : nullptr;
    DShipNode::Render();
}

void TShip::DropInscription()
{
    if (inscription && mesh && mesh->textureLayers[0] && mesh->textureLayers[0] == inscription->texture)
        mesh->textureLayers[0] = nullptr;
    delete inscription;
    inscription = nullptr;
}

void TShip::PrepareInscription()
{
    if (inscriptionBuilt || !mesh || !space)
        return;
    inscriptionBuilt = 1;
    const bool paused = space->PauseFrame();
    BuildInscription();
    if (paused)
        space->ResumeFrame();
}

bool TShip::BuildInscription()
{
    if (!mesh)
        return true;
    TScene* s = tscene;
    const bool canRender = space && space->device && s && s->effects && s->effects->inscriptions;
    if (!canRender) {
        mesh->RemovePartsWithTexture(kInscriptionTexture);
        return true;
    }
    if (!mesh->BindTextureSlot(kInscriptionTexture, 0, 0.4f))
        return true;
    DropInscription();
    inscription = new DInscription();
    if (!inscription->Init(space, 256, 64) || !inscription->Begin("fonts\\earth", 0x00000D1Au)) {
        delete inscription;
        inscription = nullptr;
        return false;
    }
    DTextLayer* layer = inscription->layer;
    layer->colour = {0.0f, 0.05f, 0.1f, 1.0f};
    std::string name = entity ? entity->Name() : "";
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    layer->x = 3.0f;
    layer->y = -8.0f;
    layer->size = 47.0f;
    layer->scale = 0.7f;
    layer->DrawString(name.c_str());
    const UShipClass* shipClass = ShipClass();
    if (shipClass && !shipClass->Serial.empty()) {
        const std::string serialText = FormatShipSerial(shipClass->Serial, static_cast<int>(GetId() % 1000));
        layer->x = 3.0f;
        layer->y = 30.0f;
        layer->size = 34.0f;
        layer->scale = 0.8f;
        layer->DrawString(serialText.c_str());
    }
    return inscription->End();
}

void TShip::UpdateVisibilityFade(float dt)
{
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    if (player >= 0 && RaceIndex() == player) {
        fade = 0.0f;
        opacity = 1.0f;
    } else {
        const bool seen = player >= 0 && player < kRaces && detectedBy[player];
        fade = seen ? std::max(0.0f, fade - 0.3f * dt) : std::min(1.0f, fade + 0.3f * dt);
        opacity = 1.0f - fade;
    }
    if (RaceIndex() < 0)
        return;
    const float surpriseTime = g_universe ? g_universe->scanning.SurpriseTime : 0.0f;
    for (int r = 0; r < kRaces; ++r) {
        if (detectedBy[r] && identifiedBy[r] >= 0) {
            if (surprise[r] > 0.0f)
                surprise[r] = std::max(0.0f, surprise[r] - dt);
        } else {
            surprise[r] = surpriseTime;
        }
    }
}

void TShip::EmitExhaust(float dt)
{
    TScene* s = tscene;
    if (!s || !capability_[CapSolid] || s->dustClamped <= 0.0f || cameraDistance > 3.0f * radius || thrust <= 0.0f)
        return;
    exhaustCountdown -= dt;
    if (exhaustCountdown > 0.0f)
        return;
    exhaustCountdown = 0.2f + 0.2f * DisplayRandUnit();
    PVector3 local = ZeroVector;
    if (mesh)
        mesh->RandomSurfacePoint(&local, PLookRand);
    PVector3 at;
    PVec3TransformCoord(&at, &local, &world);
    const float size = (0.01f + 0.005f * DisplayRandUnit()) * (thrust + 1.0f) * 0.5f * radius;
    DEffectNode* puff = s->SpawnEffectByNumber(21, size, &at.x);
    if (!puff)
        return;
    const DColor c = s->dustFader ? s->dustFader->colour : DColor{1.0f, 1.0f, 1.0f, 1.0f};
    const float k = thrust * s->dustLevel * 0.4f;
    puff->color = {c.r * k, c.g * k, c.b * k, c.a};
}

void TShip::UpdateAreas()
{
    TScene* s = tscene;
    if (!s || !capability_[CapSolid])
        return;
    const PVector3 centre = Centre();
    for (int i = 0; i < TArea::kCount; ++i) {
        TArea* area = s->Area(i);
        if (!area || !area->set) {
            inArea[i] = 0;
            continue;
        }
        const uint8_t inside = VecLength(VecSub(centre, area->GetPosition())) <= area->radius ? 1 : 0;
        if (inside == inArea[i])
            continue;
        inArea[i] = inside;
        if (!s->eventsEnabled)
            continue;
        VarTree params;
        params.SetVar("location", GetIdValue());
        params.SetVar("area", static_cast<float>(i));
        const int race = RaceIndex();
        params.SetVar("race", static_cast<float>(race >= 0 ? race : 0));
        SendUnitEvent(this, &params, inside ? "AreaEntered" : "AreaLeft", race >= 0 ? race : 0);
    }
}
