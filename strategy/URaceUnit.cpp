/*
 * Holds the owning race as a pointer to its record, while callers and the saved text use its
 * index: SetRace turns an index into a record, GetRace searches the race table for the record's
 * index.
 */
#include "strategy/URaceUnit.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"

using namespace ureader;

int RaceOf(UEntity* entity)
{
    URaceUnit* unit = entity ? entity->AsRaceUnit() : nullptr;
    return unit ? unit->GetRace() : -1;
}

int URaceUnit::GetRace()
{
    if (!race || !g_universe || !g_universe->races)
        return -1;
    return static_cast<int>(g_universe->races.IndexOf(race));
}

bool URaceUnit::IsKind(int k) { return k == KIND_RACEUNIT || UEntity::IsKind(k); }

bool URaceUnit::SetRace(int index)
{
    if (index == -1) {
        race = nullptr;
        return true;
    }
    URace* record = g_universe ? g_universe->RaceRecord(index) : nullptr;
    if (!record || !record->exists)
        return false;
    race = record;
    return true;
}

bool URaceUnit::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    if (IsWord(word, "Race")) {
        int i;
        // The range starts at 0, so the text cannot name "no race"; SaveFields leaves the word out
        // for such an entity. A race that does not exist fails the load.
        return Index(file, 0, UUniverse::kRaces - 1, &i) && SetRace(i);
    }
    return false;
}

bool URaceUnit::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    if (race)
        stream->Printf("%sRace %d\n", indent.c_str(), GetRace());
    return true;
}
