// What a race sees of a ship: group letter, name, race name and colour, as the tactical
// interface shows them.

#include "engine/TextList.h"
#include "strategy/UShip.h"
#include "strategy/URace.h"
#include "strategy/UUniverse.h"
#include "tactics/TShip.h"

#include <cstdio>
#include <string>

bool TShip::KnownTo(int race) const
{
    if (race < 0 || race >= kRaces)
        return false;
    return RaceIndex() == race || identifiedBy[race] != 0;
}

void TShip::GetGroupLetter(int race, std::string& out) const
{
    out.assign(1, '-');
    if (race < 0 || race >= kRaces)
        return;
    const int n = groupNumbers[race];
    if (n >= 1 && n <= 26) {
        out.assign(1, char('A' + n - 1));
    } else if (n > 26 && n <= 26 * 27) {
        // A long battle runs out of single letters: go on with AA, AB, ... as a table does.
        out.assign(1, char('A' + (n - 1) / 26 - 1));
        out.push_back(char('A' + (n - 1) % 26));
    }
}

const char* TShip::GetGroupLetter(int race)
{
    std::string letter;
    GetGroupLetter(race, letter);
    std::snprintf(m_letter, sizeof m_letter, "%s", letter.c_str());
    return m_letter;
}

const char* TShip::DisplayNameFor(int race)
{
    if (!entity)
        return "";
    const char* stored = entity->Name() ? entity->Name() : "";
    // The ship's own race always knows it by name.
    const int own = RaceIndex();
    if (own >= 0 && race == own)
        return stored;
    const int identification = (race >= 0 && race < kRaces) ? identifiedBy[race] : 0;
    if (identification == 0)
        return TextList::Lookup("UNKNOWN OBJECT");
    const int type = ObjectTypeOf();
    if (type == kAsteroid || identification < 0)
        return TextList::Lookup("asteroid");
    if (type == kWreck)
        return TextList::Lookup("WRECK");
    return stored;
}

const URace* TShip::RaceAsSeenBy(int race)
{
    const int own = RaceIndex();
    if (race < 0 || race >= kRaces || own < 0 || !g_universe)
        return nullptr;
    // Another race knows whose ship it is once it has both detected and identified it.
    if (race != own && !(detectedBy[race] != 0 && identifiedBy[race] > 0))
        return nullptr;
    return g_universe->RaceRecord(own);
}

const char* TShip::RaceNameFor(int race)
{
    const URace* r = RaceAsSeenBy(race);
    return r ? r->Name : "";
}

DColor TShip::ColourFor(int race)
{
    // A ship with a colour of its own shows it to everyone.
    if (entity && entity->hasColor)
        return {entity->Color[0], entity->Color[1], entity->Color[2], entity->Color[3] > 0.0f ? entity->Color[3] : 1.0f};
    const URace* r = RaceAsSeenBy(race);
    if (!r || (r->GUIColor[0] == 0.0f && r->GUIColor[1] == 0.0f && r->GUIColor[2] == 0.0f))
        return {0.5f, 0.5f, 0.5f, 1.0f};
    return {r->GUIColor[0], r->GUIColor[1], r->GUIColor[2], r->GUIColor[3] > 0.0f ? r->GUIColor[3] : 1.0f};
}
