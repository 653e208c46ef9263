// Drawing a mesh: choosing a group's level, ordering its parts, and setting up each part's
// material, textures and shaders for the fixed-function, shader, shadow and reflection
// passes.

#include "engine/DMesh.h"

#include "engine/DRenderStats.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"

namespace {

// The render set-ups of a part: fixed function (0, 9 reflective), shader main passes (1..4),
// shadow passes (5, 6), reflection passes (7, 8), and the bump-mapped main pass with its
// reflection in one program (10).
enum SetUp : int { NoSetUp = -1, FixedSetUp = 0, FlatSetUp = 1, FlatNoTexSetUp = 2, BumpSetUp = 3,
                   BumpNoTexSetUp = 4, ShadowSetUp = 5, ShadowNoTexSetUp = 6, ReflSetUp = 7, BumpReflSetUp = 8,
                   FixedReflSetUp = 9, BumpMirrorSetUp = 10 };

// Shader numbers in the renderer's table (DSpace::ShaderFiles).
enum Shader : int { FlatVs = 1, Flat2LVs = 2, FlatPs = 3, FlatNtPs = 4, BumpVs = 5, Bump2LVs = 6, BumpPs = 7,
                    Bump2LPs = 8, BumpNtPs = 9, BumpNt2LPs = 10, ShadowVs = 11, Shadow2LVs = 12, ShadowPs = 13,
                    ShadowNtPs = 14, ReflVs = 15, ReflPs = 16, BumpReflVs = 17, BumpReflPs = 18, BumpMirrorVs = 19,
                    BumpMirror2LVs = 20, BumpMirrorPs = 21, BumpMirror2LPs = 22 };

// The stage of the environment cube map in the one-pass programs (bump_mirror.pso).
constexpr int kMirrorStage = 6;

// The states a sampled stage reads, which the one-pass programs' cube map stage takes from
// the stage the reflection pass samples it at.
constexpr PGfxTextureStageState kSamplerStates[] = {
    PGFX_TSS_ADDRESSU,  PGFX_TSS_ADDRESSV,  PGFX_TSS_ADDRESSW,      PGFX_TSS_MINFILTER,   PGFX_TSS_MAGFILTER,
    PGFX_TSS_MIPFILTER, PGFX_TSS_MAXANISOTROPY, PGFX_TSS_MIPMAPLODBIAS, PGFX_TSS_MAXMIPLEVEL};

// The stage where each set-up takes the illumination, shadow or environment texture.
void ApplySetUp(DMesh* mesh, int setUp)
{
    DSpace* space = mesh->space;
    PGfxDevice* device = space->device;
    const bool twoLights = space->shaderLights[1] != nullptr;
    auto shaders = [&](int vs, int ps) {
        device->SetVertexShader(space->shaders[vs]);
        device->SetPixelShader(space->shaders[ps]);
    };
    auto illumination = [&] {
        if (mesh->illumination)
            mesh->illumination->Bind(3);
    };
    switch (setUp) {
    case FixedSetUp:
        device->SetVertexShader(mesh->fvf);
        device->SetPixelShader(0);
        device->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP);
        break;
    case FlatSetUp:
        shaders(twoLights ? Flat2LVs : FlatVs, FlatPs);
        break;
    case FlatNoTexSetUp:
        shaders(twoLights ? Flat2LVs : FlatVs, FlatNtPs);
        break;
    case BumpSetUp:
        shaders(twoLights ? Bump2LVs : BumpVs, twoLights ? Bump2LPs : BumpPs);
        illumination();
        break;
    case BumpNoTexSetUp:
        shaders(twoLights ? Bump2LVs : BumpVs, twoLights ? BumpNt2LPs : BumpNtPs);
        illumination();
        break;
    case ShadowSetUp:
    case ShadowNoTexSetUp:
        shaders(twoLights ? Shadow2LVs : ShadowVs, setUp == ShadowSetUp ? ShadowPs : ShadowNtPs);
        device->SetTexture(1, mesh->shadowTexture);
        break;
    case ReflSetUp:
        shaders(ReflVs, ReflPs);
        device->SetTexture(3, mesh->environmentTexture);
        break;
    case BumpReflSetUp:
        shaders(BumpReflVs, BumpReflPs);
        device->SetTexture(3, mesh->environmentTexture);
        break;
    case BumpMirrorSetUp:
        shaders(twoLights ? BumpMirror2LVs : BumpMirrorVs, twoLights ? BumpMirror2LPs : BumpMirrorPs);
        illumination();
        // The cube map samples as the reflection pass would sample it at stage 3.
        for (PGfxTextureStageState state : kSamplerStates)
            device->SetTextureStageState(kMirrorStage, state, device->GetTextureStageState(3, state));
        device->SetTexture(kMirrorStage, mesh->environmentTexture);
        break;
    case FixedReflSetUp:
        device->SetVertexShader(mesh->fvf);
        device->SetPixelShader(0);
        device->SetTexture(1, mesh->environmentTexture);
        space->SetAddressMode(1, PGFX_TADDRESS_MIRROR);
        space->SetTexCoordIndex(1, PGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        device->SetTextureStageState(1, PGFX_TSS_TEXTURETRANSFORMFLAGS, PGFX_TTFF_COUNT3);
        space->SetColorOp(1, PGFX_TOP_MULTIPLYADD, PGFX_TA_TEXTURE, PGFX_TA_TFACTOR, PGFX_TA_CURRENT);
        break;
    default:
        break;
    }
}

void BindPartTexture(DSpace* space, int stage, DTexture* texture, uint32_t u, uint32_t v)
{
    texture->Bind(stage);
    space->device->SetTextureStageState(uint32_t(stage), PGFX_TSS_ADDRESSU, u);
    space->device->SetTextureStageState(uint32_t(stage), PGFX_TSS_ADDRESSV, v);
}

} // namespace

DMeshLod* DMeshGroup::ChooseLevel(float distance, float screenSize) const
{
    for (DMeshLod* l = levels.first; l; l = l->next)
        if (byScreenSize ? l->weight >= screenSize : l->switchDistance <= distance)
            return l;
    return levels.last;
}

DMeshLod* DMeshGroup::Render(float distance, float screenSize, bool shaded)
{
    DMeshLod* level = ChooseLevel(distance, screenSize);
    if (level)
        level->Render(shaded);
    return level;
}

void DMeshLod::ResetStates()
{
    PGfxDevice* device = space->device;
    device->SetPixelShader(0);
    for (int stage = 0; stage < 2; ++stage) {
        space->DisableStage(stage);
        space->SetAddressMode(stage, PGFX_TADDRESS_CLAMP);
    }
    space->SetTexCoordIndex(1, 1);
    device->SetTextureStageState(1, PGFX_TSS_TEXTURETRANSFORMFLAGS, PGFX_TTFF_DISABLE);
    space->DisableStage(2);
    space->DisableStage(3);
    device->SetRenderState(PGFX_RS_SPECULARENABLE, 0);
    device->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_NONE);
}

int DMeshLod::OpaqueOrder(DMeshPart** order, DMeshPart** rest) const
{
    // Opaque parts drawn with the depth test and depth writes hide one another whatever their
    // order (but where two are at the very same depth), so the plain-lit ones go first: the
    // pixels of a bump-mapped hull behind a plain panel then fail the depth test before
    // their per-pixel lighting is worked out, instead of being lit and painted over.
    PGfxDevice* device = space->device;
    const uint32_t func = device->GetRenderState(PGFX_RS_ZFUNC);
    if (!device->GetRenderState(PGFX_RS_ZENABLE) || !device->GetRenderState(PGFX_RS_ZWRITEENABLE) ||
        (func != PGFX_CMP_LESS && func != PGFX_CMP_LESSEQUAL))
        return 0;
    // The plain parts, then the bump-mapped ones, each in the list's order.
    DMeshPart* bumped[kOrderedParts];
    int plain = 0, bumpCount = 0;
    bool moved = false; // a plain part after a bump-mapped one
    DMeshPart* p = parts.first;
    for (; p && plain + bumpCount < kOrderedParts; p = p->next) {
        if (p->blendKind != 0 || p->material.Diffuse.a * mesh->opacity < 1.0f)
            break;
        if (mesh->bump && p->texture2) {
            bumped[bumpCount++] = p;
        } else {
            order[plain++] = p;
            moved = moved || bumpCount > 0;
        }
    }
    if (!moved)
        return 0;
    for (int i = 0; i < bumpCount; ++i)
        order[plain + i] = bumped[i];
    *rest = p;
    return plain + bumpCount;
}

void DMeshLod::Render(bool shaded)
{
    PGfxDevice* device = space ? space->device : nullptr;
    if (!device || !mesh->vertexBuffer)
        return;
    device->SetStreamSource(0, mesh->vertexBuffer, uint32_t(mesh->stride));
    if (mesh->indexBuffer)
        device->SetIndices(mesh->indexBuffer, 0);

    bool shaderPath = false;
    if (shaded) {
        // The programs light what they draw: an unlit owner (lighting off) keeps the
        // fixed-function set-ups, whose unlit colours they do not reproduce.
        shaderPath = space->shadersAvailable && mesh->detail && mesh->fvf == DMesh::FileFormat &&
                     device->GetRenderState(PGFX_RS_LIGHTING) != 0;
        if (shaderPath) {
            space->SetShaderMatrices();
            if (mesh->tangentBuffer)
                device->SetStreamSource(1, mesh->tangentBuffer, DMesh::TangentSize);
        }
    } else {
        device->SetVertexShader(mesh->fvf);
    }

    // On the shader path without a shadow pass, each reflective part adds its reflection right
    // after its own main pass, before the parts after it: a translucent part drawn later (an
    // engine's glow) then lies over the mirrored plating as it lies over the lit one, where a
    // reflection pass after every main pass found the glow's depth and left the plating
    // unmirrored all over the glow's quad.
    const bool reflecting = shaded && reflective && mesh->environmentTexture;
    const bool reflectEachPart = shaderPath && reflecting && !mesh->shadowTexture;
    // And an opaque bump-mapped part then draws both passes in one program (the sum worked
    // out in the pixel program instead of by blending the second pass over the first) where
    // that gives the same picture: depth written with a less-or-equal test (the second pass
    // finds the depth the first wrote, and a part drawn later covers the one pass as it covers
    // both). The program fogs what it draws itself, as the two passes would be fogged: the
    // frame keeps the lit surface to 0..1 before its fog and the sum after it.
    mirrorInMain = reflectEachPart && space->eightStagePrograms && device->GetRenderState(PGFX_RS_ZENABLE) &&
                   device->GetRenderState(PGFX_RS_ZWRITEENABLE) &&
                   device->GetRenderState(PGFX_RS_ZFUNC) == PGFX_CMP_LESSEQUAL &&
                   !device->GetRenderState(PGFX_RS_ALPHATESTENABLE);

    int current = NoSetUp;
    auto reflection = [&](DMeshPart* p) {
        const uint32_t fog = device->GetRenderState(PGFX_RS_FOGCOLOR);
        device->SetRenderState(PGFX_RS_FOGCOLOR, 0);
        space->SetBlendMode(3);
        p->Render(true, true, 3, &current);
        device->SetRenderState(PGFX_RS_FOGCOLOR, fog);
    };
    auto mainPass = [&](DMeshPart* p) {
        p->Render(shaded, shaderPath, 1, &current);
        if (reflectEachPart && p->reflective && !p->MirrorsInMain())
            reflection(p);
    };
    DMeshPart* order[kOrderedParts];
    DMeshPart* rest = parts.first;
    const int ordered = shaderPath ? OpaqueOrder(order, &rest) : 0;
    for (int i = 0; i < ordered; ++i)
        mainPass(order[i]);
    for (DMeshPart* p = ordered ? rest : parts.first; p; p = p->next)
        mainPass(p);

    if (shaded) {
        if (reflecting)
            space->envMapUsed = true;
        if (shaderPath && mesh->shadowTexture) {
            for (DMeshPart* p = parts.first; p; p = p->next)
                p->Render(true, true, 2, &current);
            if (reflecting)
                for (DMeshPart* p = parts.first; p; p = p->next)
                    if (p->reflective)
                        reflection(p);
        }
        if (mirrorInMain)
            space->UnbindTexture(kMirrorStage);
        mirrorInMain = false;
        ResetStates();
        space->SetBlendMode(0);
    }

    device->SetStreamSource(0, nullptr, 0);
    device->SetStreamSource(1, nullptr, 0);
    device->SetIndices(nullptr, 0);
}

void DMeshPart::Render(bool shaded, bool shaderPath, int pass, int* currentSetUp)
{
    PGfxDevice* device = space->device;
    bool ownFog = false; // the program fogs the draw itself
    if (shaded) {
        DTexture* tex = textureSlot < 0 ? texture
                                        : (textureSlot < DMesh::TextureLayers ? mesh->textureLayers[textureSlot] : nullptr);
        const bool secondary = mesh->bump && texture2;
        int setUp;
        if (pass == 1 && shaderPath && MirrorsInMain())
            setUp = BumpMirrorSetUp;
        else if (pass == 1 && shaderPath)
            setUp = secondary ? (tex ? BumpSetUp : BumpNoTexSetUp) : (tex ? FlatSetUp : FlatNoTexSetUp);
        else if (pass == 1)
            setUp = reflective && mesh->environmentTexture ? FixedReflSetUp : FixedSetUp;
        else if (pass == 2)
            setUp = tex ? ShadowSetUp : ShadowNoTexSetUp;
        else if (!reflective)
            return; // nothing to reflect
        else
            setUp = secondary ? BumpReflSetUp : ReflSetUp;
        if (setUp != *currentSetUp) {
            *currentSetUp = setUp;
            level->ResetStates();
            ApplySetUp(mesh, setUp);
        }

        PGfxMaterial m = material;
        m.Diffuse.a *= mesh->opacity;
        bool translucent = false;
        if (pass == 1 || pass == 2) {
            if (mesh->emissiveFactor != 1.0f) {
                m.Emissive.r *= mesh->emissiveFactor;
                m.Emissive.g *= mesh->emissiveFactor;
                m.Emissive.b *= mesh->emissiveFactor;
            }
            if (blendKind == 0 && m.Diffuse.a >= 1.0f) {
                space->SetBlendMode(pass == 1 ? 0 : 1);
            } else {
                space->SetBlendMode(blendKind == 3 ? 4 : 1);
                translucent = true;
            }
            if (tex)
                BindPartTexture(space, 0, tex, addressU, addressV);
        }

        switch (setUp) {
        case FixedSetUp:
        case FixedReflSetUp:
            device->SetMaterial(m);
            device->SetRenderState(PGFX_RS_SPECULARENABLE,
                                   m.Specular.r > 0.01f || m.Specular.g > 0.01f || m.Specular.b > 0.01f ? 1 : 0);
            if (tex) {
                space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
                if (translucent)
                    space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
                else
                    space->SetAlphaOp(0, PGFX_TOP_DISABLE);
            } else if (setUp == FixedSetUp) {
                space->DisableStage(0);
            } else {
                space->SetColorOp(0, PGFX_TOP_SELECTARG1, PGFX_TA_DIFFUSE);
                space->SetAlphaOp(0, PGFX_TOP_DISABLE);
            }
            if (setUp == FixedReflSetUp) {
                // The reflection's strength is the part's own, also after a part of the
                // same set-up.
                const float level255 = reflectionLevel * 255.0f;
                const uint32_t grey = level255 >= 255.0f ? 255u : level255 > 0.0f ? uint32_t(level255) : 0u;
                space->SetTextureFactor(0xFF000000u | grey << 16 | grey << 8 | grey);
            }
            break;
        case BumpSetUp:
        case BumpNoTexSetUp:
            space->SetShaderMaterial(m);
            BindPartTexture(space, 1, texture2, address2U, address2V);
            break;
        case BumpMirrorSetUp: {
            space->SetShaderMaterial(m);
            BindPartTexture(space, 1, texture2, address2U, address2V);
            const float c5[4] = {0, 0, 0, reflectionLevel};
            space->SetPixelConstant(5, c5);
            // The fog's colour and the vertex programs' factor (c60.w), or none; the device's
            // fog is off for the draw.
            float c6[4] = {0, 0, 0, 1};
            if (device->GetRenderState(PGFX_RS_FOGENABLE)) {
                const uint32_t colour = device->GetRenderState(PGFX_RS_FOGCOLOR);
                const float factor = space->vertexConstants[60][3];
                c6[0] = float(colour >> 16 & 255) / 255.0f;
                c6[1] = float(colour >> 8 & 255) / 255.0f;
                c6[2] = float(colour & 255) / 255.0f;
                c6[3] = factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor;
                ownFog = true;
                device->SetRenderState(PGFX_RS_FOGENABLE, 0);
            }
            space->SetPixelConstant(6, c6);
            break;
        }
        case ReflSetUp:
        case BumpReflSetUp:
            if (space->shadersAvailable) {
                const float c40[4] = {0, 0, 0, m.Diffuse.a};
                const float c5[4] = {0, 0, 0, reflectionLevel};
                space->SetVertexConstant(40, c40);
                space->SetPixelConstant(5, c5);
            }
            if (setUp == BumpReflSetUp)
                BindPartTexture(space, 0, texture2, address2U, address2V);
            break;
        default:
            space->SetShaderMaterial(m);
            break;
        }
    }

    bool drawn;
    if (mesh->indexBuffer)
        drawn = device->DrawIndexedPrimitive(primitiveType, firstVertex, vertexCount, firstIndex, primitiveCount);
    else
        drawn = device->DrawPrimitive(primitiveType, firstVertex, primitiveCount);
    if (ownFog)
        device->SetRenderState(PGFX_RS_FOGENABLE, 1);
    if (drawn)
        space->stats[statCounter] += primitiveCount;
}

bool DMeshPart::MirrorsInMain() const
{
    const DTexture* tex = textureSlot < 0 ? texture
                                          : (textureSlot < DMesh::TextureLayers ? mesh->textureLayers[textureSlot] : nullptr);
    return level->mirrorInMain && reflective && mesh->bump && texture2 && tex && blendKind == 0 &&
           material.Diffuse.a * mesh->opacity >= 1.0f;
}
