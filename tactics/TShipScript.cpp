// The ship as scripts see it: its named attributes, read and written through GetVar and
// SetVar. Names that are not attributes live in the ship's own variable tree, so scripts may
// keep any values of their own on a ship.

#include "tactics/TShipAI.h"
#include "script/VarTree.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/USettings.h"
#include "strategy/UUniverse.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <strings.h>

namespace {

// Degrees in one radian: orientations are held in radians, and scripts read them in degrees, so
// 0.5 reads as about 28.65.
constexpr float kDegrees = 57.29578f;

float Flag(bool b) { return b ? 1.0f : 0.0f; }
// Scripts get objects as numeric ids; 0 stands for no object.
float IdOf(ScriptObject* object) { return object ? object->GetIdValue() : 0.0f; }

// The readable attributes, in the order they are tested: a name takes the first entry that
// equals it (any case).
enum Attribute {
    // An enumerator's value is its index in kAttributeNames and the number AttributeIndex hands
    // out, so both lists must change together and in the same order. An entry added to one alone
    // shifts every later name onto the wrong case in ReadAttribute.
    A_Ship, A_Asteroid, A_NavPoint, A_Class, A_ShipType, A_Race, A_Civilization, A_PositionX, A_PositionY,
    A_PositionZ, A_Heading, A_Pitch, A_Bank, A_Radius, A_EnergyLevel, A_ShieldEnergy, A_ShieldGenerator,
    A_ShieldLevel, A_Mobile, A_HPCur, A_HPMax, A_Damage, A_HP, A_HPMax2, A_Combustion, A_Crew, A_Boat, A_Missile,
    A_Bomber, A_Commando, A_Transport, A_Launcher, A_LauncherWeapon, A_Target, A_Closing, A_ClosedShip,
    A_ClosedRange, A_Maneuver, A_FormedInto, A_IsShielded, A_HasCommand, A_HasDirection, A_HasMotion, A_HasFire,
    A_Selected, A_Count
};

// "HP" is a second name for the value of "hpcur". "HPmax" equals "hpmax" when case is ignored, so
// a lookup by name stops at the earlier entry; both cases read the same value.
const char* const kAttributeNames[A_Count] = {
    "ship", "asteroid", "navpoint", "class", "shiptype", "race", "civilization", "positionx", "positiony",
    "positionz", "heading", "pitch", "bank", "radius", "energylevel", "shieldenergy", "shieldgenerator",
    "shieldlevel", "mobile", "hpcur", "hpmax", "damage", "HP", "HPmax", "combustion", "crew", "boat", "missile",
    "bomber", "commando", "transport", "launcher", "launcherweapon", "target", "closing", "closedship",
    "closedrange", "maneuver", "formedinto", "isshielded", "hascommand", "hasdirection", "hasmotion", "hasfire",
    "selected",
};

// Linear search that gives -1 when nothing matches. The name must not be null: GetVar and
// AttributeIndex test it before calling.
int FindAttribute(const char* name)
{
    for (int i = 0; i < A_Count; ++i)
        if (strcasecmp(kAttributeNames[i], name) == 0)
            return i;
    return -1;
}

} // namespace

int TShip::AttributeCount() { return A_Count; }

const char* TShip::AttributeName(int index) { return index >= 0 && index < A_Count ? kAttributeNames[index] : nullptr; }

// Without a ship class the maximum is 0, which also makes the hull writes in SetVar store 0.
float TShip::HullMax() const
{
    const UShipClass* c = ShipClass();
    return c ? c->HPmax : 0.0f;
}

// Attributes win over the ship's variable tree: the tree is asked only for a name the table lacks.
// The result is false for a null argument or when there is no tree.
bool TShip::GetVar(float* out, const char* name)
{
    if (!out || !name)
        return false;
    const int a = FindAttribute(name);
    if (a < 0)
        return m_vars ? m_vars->GetVar(out, name) : false;
    *out = ReadAttribute(a);
    return true;
}

const void* TShip::AttributeList() const { return kAttributeNames; }

int TShip::AttributeIndex(const char* name) const { return name ? FindAttribute(name) : -1; }

// Takes an index from FindAttribute or AttributeIndex, so a caller can look a name up once and
// read it many times. An index out of range reads as 0, as do most values whose entity, class,
// shot or order is absent.
float TShip::ReadAttribute(int a)
{
    if (a < 0 || a >= A_Count)
        return 0.0f;
    const UShipClass* cls = ShipClass();
    const float hpMax = HullMax();
    // HPrecent counts hull points lost, not those left: with a maximum of 200 and HPrecent at 50,
    // "hpcur" reads 150.
    const float hull = entity ? entity->HPrecent : 0.0f;
    const TEnergySystem& shields = energy.systems[TShipEnergy::Shields];
    const float generator = cls ? cls->Generator[TShipEnergy::Shields] : 0.0f;
    const int race = RaceIndex();
    const TOrder* first = orderCount > 0 ? &orders[0] : nullptr;
    float v = 0.0f;
    switch (a) {
    case A_Ship: v = Flag(ObjectTypeOf() == kShip); break;
    case A_Asteroid: v = Flag(ObjectTypeOf() == kAsteroid); break;
    case A_NavPoint: v = Flag(ObjectTypeOf() == kNavPoint); break;
    case A_Class: v = entity ? float(entity->GetClassIndex()) : 0.0f; break;
    case A_ShipType: v = entity && entity->shipType ? float(entity->shipType->id) : 0.0f; break;
    case A_Race: v = float(race); break;
    // The civilization's index is its distance from the start of the universe's array; -1 means
    // none, since 0 is a valid index.
    case A_Civilization: {
        const URace* r = race >= 0 && g_universe ? g_universe->RaceRecord(race) : nullptr;
        v = r && r->civilization ? float(r->civilization - g_universe->civilizations) : -1.0f;
        break;
    }
    case A_PositionX: v = entity ? entity->Position[0] : 0.0f; break;
    case A_PositionY: v = entity ? entity->Position[1] : 0.0f; break;
    case A_PositionZ: v = entity ? entity->Position[2] : 0.0f; break;
    // Heading and bank change sign on the way out, pitch does not.
    case A_Heading: v = entity ? -entity->Orientation[1] * kDegrees : 0.0f; break;
    case A_Pitch: v = entity ? entity->Orientation[0] * kDegrees : 0.0f; break;
    case A_Bank: v = entity ? -entity->Orientation[2] * kDegrees : 0.0f; break;
    case A_Radius: v = Radius(); break;
    case A_EnergyLevel: v = energy.level * 100.0f; break;
    // Reads 0 while the shield is not shown, even if energy is still stored.
    case A_ShieldEnergy: v = energy.shieldShown ? shields.stored : 0.0f; break;
    case A_ShieldGenerator: v = generator; break;
    // A fraction, unlike the percentages around it: 30 stored against a generator of 120 gives
    // 0.25. The test on the generator also prevents a division by zero.
    case A_ShieldLevel: v = energy.shieldShown && generator > 0.0f ? shields.stored / generator : 0.0f; break;
    case A_Mobile: v = Flag(CanManoeuvre()); break;
    case A_HPCur:
    case A_HP: v = hpMax - hull; break;
    case A_HPMax:
    case A_HPMax2: v = hpMax; break;
    // Comes from damageRatio, while SetVar under the same name changes the entity's HPrecent and
    // leaves the ratio alone.
    case A_Damage: v = damageRatio * 100.0f; break;
    case A_Combustion: v = combustion * 100.0f; break;
    case A_Crew: v = energy.crewHealth * 100.0f; break;
    case A_Boat: v = Flag(boatKind != 0); break;
    case A_Missile: v = Flag(boatKind == 3); break;
    case A_Bomber: v = Flag(boatKind == 5); break;
    case A_Commando: v = Flag(boatKind == 4 || boatKind == 8 || boatKind == 9); break;
    case A_Transport: v = Flag(boatKind == 6); break;
    case A_Launcher: v = boatShot ? IdOf(boatShot->shooter) : 0.0f; break;
    case A_LauncherWeapon: v = boatShot ? IdOf(boatShot->weapon) : 0.0f; break;
    case A_Target: v = boatShot ? IdOf(boatShot->target) : 0.0f; break;
    // Only the first order counts: 1 for engaging, 2 for going to a point, 0 for any other kind or
    // no order.
    case A_Closing: v = !first ? 0.0f : first->kind == TOrder::kEngage ? 1.0f : first->kind == TOrder::kGoTo ? 2.0f : 0.0f; break;
    case A_ClosedShip: v = first && first->kind == TOrder::kEngage ? IdOf(first->target) : 0.0f; break;
    case A_ClosedRange: v = first && first->kind == TOrder::kEngage ? float(first->rangeClass) : 0.0f; break;
    case A_Maneuver: v = maneuver ? float(maneuver->id) : 0.0f; break;
    case A_FormedInto: v = IdOf(formation); break;
    case A_IsShielded: v = Flag(energy.shieldShown); break;
    case A_HasCommand: v = Flag(command != nullptr); break;
    case A_HasDirection: {
        v = Flag(shipAI && shipAI->PilotHasDirection());
        break;
    }
    case A_HasMotion: v = Flag(orderCount > 0); break;
    // The search ends at the first weapon that has a target; devices that are not weapons are
    // passed over.
    case A_HasFire: {
        bool firing = false;
        for (TDevice* d = devices.first; d && !firing; d = d->nextDevice)
            if (auto* w = dynamic_cast<TWeapon*>(d))
                firing = w->currentTarget != nullptr;
        v = Flag(firing);
        break;
    }
    case A_Selected: {
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        // For the player's own ships this is their selection value, for others whether they are
        // the player's target. Testing race for 0 or more keeps a raceless ship from matching the
        // -1 used when there is no universe.
        v = race == player && race >= 0 ? float(selected) : Flag(tscene && tscene->playerTarget == this);
        break;
    }
    default: break;
    }
    return v;
}

// Only the names tested here change the ship. Any other goes to the variable tree, even a readable
// attribute such as "radius", which GetVar still answers from the ship itself.
void TShip::SetVar(const char* name, float value)
{
    if (!name)
        return;
    const float hpMax = HullMax();
    if (strcasecmp(name, "race") == 0) {
        ChangeRace(int(value));
    } else if (strcasecmp(name, "energylevel") == 0) {
        // Scripts give a percentage and the ship keeps a fraction: 75 becomes 0.75, and 150 is cut
        // to 1.
        energy.level = std::clamp(value, 0.0f, 100.0f) / 100.0f;
    } else if (strcasecmp(name, "shieldenergy") == 0) {
        // Stored as given, with no clamping to the generator's capacity.
        energy.systems[TShipEnergy::Shields].stored = value;
    } else if (strcasecmp(name, "hpcur") == 0) {
        // Turns points left into points lost: 150 out of 200 stores 50.
        if (entity)
            entity->HPrecent = hpMax - std::clamp(value, 0.0f, hpMax);
    } else if (strcasecmp(name, "damage") == 0) {
        // A percentage of the maximum: 25 with a maximum of 200 stores 50 points lost.
        if (entity)
            entity->HPrecent = std::clamp(value, 0.0f, 100.0f) * hpMax * 0.01f;
    } else if (strcasecmp(name, "combustion") == 0) {
        combustion = std::clamp(value, 0.0f, 100.0f) / 100.0f;
    } else if (strcasecmp(name, "target") == 0) {
        // An id that finds no ship clears the shot's target.
        if (boatShot)
            boatShot->target = dynamic_cast<TShip*>(ScriptObject::FindById(value));
    } else if (strcasecmp(name, "selected") == 0) {
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        if (RaceIndex() == player && RaceIndex() >= 0) {
            if (Can(CapSelectable))
                Select(value != 0.0f);
        } else if (Can(CapTargetable) && tscene) {
            // Writing 0 clears the player's target only if it is this ship, so deselecting one
            // ship never drops another.
            if (value != 0.0f)
                tscene->playerTarget = this;
            else if (tscene->playerTarget == this)
                tscene->playerTarget = nullptr;
        }
    } else if (m_vars) {
        m_vars->SetVar(name, value);
    }
}
