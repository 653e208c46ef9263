/*
 * Loads and saves a city's own two fields, its place on the surface and its buildings, each time
 * letting UEntity deal with the shared fields first.
 */
#include "strategy/UCity.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "strategy/UReader.h"

using namespace ureader;

bool UCity::IsKind(int k) { return k == KIND_CITY || UEntity::IsKind(k); }

bool UCity::Init()
{
    UEntity::Init();
    kind = KIND_CITY;
    return true;
}

bool UCity::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    if (IsWord(word, "GeoLocation"))
        return Rotation(file, GeoLocation);
    if (IsWord(word, "Buildings")) {
        // Up to ";" or the end of the file.
        char text[kWordSize];
        while (Word(file, text, sizeof text)) {
            if (IsWord(text, ";"))
                return true;
            int b = ParseInt(text);
            if (b < 1 || b > 9)
                return false;
            buildings[b] = 1;
        }
        return true;
    }
    return false;
}

bool UCity::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    const float d = 0.017453292f;
    // The angles are held in radians and written in degrees, in the order 1, 0, 2 with the first
    // and last negated: a GeoLocation[1] of 0.5 goes out first, as about -28.65.
    stream->Printf("%sGeoLocation %f %f %f\n", I, -GeoLocation[1] / d, GeoLocation[0] / d, -GeoLocation[2] / d);
    stream->Printf("%sBuildings", I);
    for (unsigned b = 1; b <= 9; ++b)
        if (buildings[b])
            stream->Printf(" %u", b);
    // The ";" is written even when no building stands, since LoadField reads numbers until it
    // meets one.
    stream->Printf(" ;\n");
    return true;
}
