/*
 * Computes how strong an area effect is at a point, and at what distance a given strength is left.
 * Strength is held as a fraction, while scripts give and get it in percent. After loading,
 * ResolveLinks has to run before GetStrength is used with linear decay, because it makes DecayRad
 * larger than Radius.
 */
#include "strategy/UEffect.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UBattleRequests.h"
#include "strategy/UReader.h"

#include <cmath>
#include <strings.h>

using namespace ureader;

PVector3 UEffect::GetPosition() { return PVector3{Center[0], Center[1], Center[2]}; }

void UEffect::SetVar(const char* n, float value)
{
    // The lower limit keeps Radius above zero, since inverse-square decay divides by its square.
    if (!strcasecmp(n, "radius"))
        Radius = value < 0.001f ? 0.001f : value;
    else if (!strcasecmp(n, "decayrad"))
        DecayRad = value;
    else if (!strcasecmp(n, "strength"))
        Strength = value * 0.01f;
}

bool UEffect::GetVar(float* out, const char* n)
{
    if (!strcasecmp(n, "effect"))
        *out = 1.0f;
    else if (!strcasecmp(n, "radius"))
        *out = Radius;
    else if (!strcasecmp(n, "decayrad"))
        *out = DecayRad;
    else if (!strcasecmp(n, "strength"))
        *out = Strength * 100.0f;
    else
        return false;
    return true;
}

bool UEffect::IsKind(int k) { return k == KIND_EFFECT || UEntity::IsKind(k); }

UEffect::~UEffect()
{
    // The battle has to forget this effect before its memory goes.
    if (UBattleRequests* battle = CurrentBattle())
        battle->ForgetUniverseObject(this);
}

bool UEffect::Init()
{
    UEntity::Init();
    // UEntity::Init sets kind to KIND_ENTITY, so the effect's own kind must be set after it.
    kind = KIND_EFFECT;
    Radius = 1000.0f;
    return true;
}

bool UEffect::ResolveLinks()
{
    // With Radius 1000, a missing DecayRad becomes 1500 and one of 800 becomes 1010, so the
    // divisor of the linear case in GetStrength stays positive.
    if (DecayType == 1) {
        if (DecayRad == 0.0f)
            DecayRad = 1.5f * Radius;
        else if (DecayRad <= Radius)
            DecayRad = 1.01f * Radius;
    }
    return true;
}

bool UEffect::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    int v;
    if (IsWord(word, "Category")) {
        if (!Int(file, &v))
            return false;
        Category = static_cast<uint32_t>(v);
        return true;
    }
    if (IsWord(word, "Center"))
        return Floats(file, Center, 3);
    // SetVar raises a radius that is too small to 0.001; loading fails on one instead.
    if (IsWord(word, "Radius"))
        return Float(file, &Radius) && Radius >= 0.001f;
    if (IsWord(word, "DecayType")) {
        if (!Int(file, &v))
            return false;
        DecayType = static_cast<uint32_t>(v);
        return true;
    }
    if (IsWord(word, "DecayRad"))
        return Float(file, &DecayRad);
    if (IsWord(word, "Strength"))
        return Percent(file, &Strength);
    return false;
}

bool UEffect::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    stream->Printf("%sCategory %u\n", I, Category);
    stream->Printf("%sCenter %f %f %f\n", I, Center[0], Center[1], Center[2]);
    if (DecayType != 0)
        stream->Printf("%sRadius %f\n", I, Radius);
    stream->Printf("%sDecayType %u\n", I, DecayType);
    if (DecayType == 1)
        stream->Printf("%sDecayRad %f\n", I, DecayRad);
    stream->Printf("%sStrength %f\n", I, PercentToSave(Strength));
    return true;
}

// With Radius 1000 and distance 2000, inverse-square decay divides by 4 and leaves a quarter of
// Strength. Linear decay with DecayRad 1500 leaves half of it at distance 1250.
float UEffect::GetStrength(const float position[3]) const
{
    float dx = position[0] - Center[0], dy = position[1] - Center[1], dz = position[2] - Center[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    float d = std::sqrt(d2);
    switch (DecayType) {
    case 0:
        return Strength;
    case 1:
        if (d <= Radius)
            return Strength;
        if (d >= DecayRad)
            return 0.0f;
        return (DecayRad - d) / (DecayRad - Radius) * Strength;
    case 2:
        if (d <= Radius)
            return Strength;
        return Strength / (d2 / (Radius * Radius));
    default:
        return 0.0f;
    }
}

// The reverse of GetStrength: half of Strength in the linear case with radii 1000 and 1500 gives
// 1250 again. A result of 0 means that s is not below full strength, and -1 that the decay type
// has no such radius. Inverse-square decay never reaches zero, so 3 times Radius serves as its
// limit, where a ninth is left.
float UEffect::GetRadiusForStrength(float s) const
{
    switch (DecayType) {
    case 1:
        if (s <= 0.0f)
            return DecayRad;
        return s < Strength ? DecayRad + (Radius - DecayRad) * s / Strength : 0.0f;
    case 2:
        if (s <= 0.0f)
            return 3.0f * Radius;
        return s < Strength ? std::sqrt(Strength / s) * Radius : 0.0f;
    default:
        return -1.0f;
    }
}
