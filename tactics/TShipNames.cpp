// What a race sees of a ship: group letter, name, race name and colour, as the tactical
// interface shows them.

#include "strategy/UShip.h"
#include "strategy/URace.h"
#include "strategy/UUniverse.h"
#include "tactics/TShip.h"

namespace {
const char* const kUnknownName = "Unidentified";
}

bool TShip::KnownTo(int race) const
{
    if (race < 0 || race >= kRaces)
        return false;
    return RaceIndex() == race || identifiedBy[race] != 0;
}

const char* TShip::GetGroupLetter(int race)
{
    m_letter[0] = '\0';
    if (race < 0 || race >= kRaces)
        return m_letter;
    const int n = groupNumbers[race];
    if (n >= 1 && n <= 26) {
        m_letter[0] = char('A' + n - 1);
        m_letter[1] = '\0';
    } else if (n > 26 && n <= 26 * 27) {
        m_letter[0] = char('A' + (n - 1) / 26 - 1);
        m_letter[1] = char('A' + (n - 1) % 26);
        m_letter[2] = '\0';
    }
    return m_letter;
}

const char* TShip::DisplayNameFor(int race)
{
    if (!entity)
        return "";
    if (!KnownTo(race))
        return kUnknownName;
    const char* shown = entity->DisplayName();
    if (shown && *shown)
        return shown;
    return entity->Name() ? entity->Name() : "";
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
