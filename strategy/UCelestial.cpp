/*
 * Keeps a star, planet or moon: its text fields, its place in the tree, its orbit and spin, its
 * yearly yields and the checks for battles and colonies. Loading leaves marks for missing values,
 * which ResolveLinks fills in from earlier siblings and the parent. In a turn, PreTurn may
 * interrupt for a battle, and a mining report reaches HandleCommand, which updates the yields.
 * Angles are worked out from the date or a mission's pose on request, not stored.
 */
#include "strategy/UCelestial.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UColony.h"
#include "strategy/UConduit.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UMission.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/UReader.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UViewRequests.h"
#include "strategy/UWork.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

#include <cmath>
#include <cstring>
#include <strings.h>

using namespace ureader;

namespace {
constexpr float kDegree = 0.017453292f;

void WriteRotation(DStream* stream, const char* indent, const char* keyword, const float r[3])
{
    // The file holds degrees in another order and with two signs turned: stored angles of 10, 20
    // and 30 degrees are written as -20 10 -30. LoadField reads these keywords through Rotation,
    // so the two have to stay each other's inverse.
    stream->Printf("%s%s %f %f %f\n", indent, keyword, -r[1] / kDegree, r[0] / kDegree, -r[2] / kDegree);
}
} // namespace

bool UCelestial::IsKind(int k) { return k == KIND_CELESTIAL || UEntity::IsKind(k); }

bool UCelestial::Init()
{
    UEntity::Init();
    kind = KIND_CELESTIAL;
    // The mark means not given, which a 0 from the file would not; ResolveLinks tests for it and
    // works the value out.
    OrbitRad = kAbsent;
    Gravity = kAbsent;
    AtmosColor[3] = 1.0f;
    return true;
}

bool UCelestial::SetParent(UEntity* newParent, int newIndex)
{
    // A body stands in a system or at another body, nowhere else.
    if (newParent && newParent->kind != KIND_SYSTEM && newParent->kind != KIND_CELESTIAL)
        return false;
    if (!UEntity::SetParent(newParent, newIndex))
        return false;
    // Cleared first, so a detached body, or one under a body that has no system yet, ends with
    // none.
    system = nullptr;
    if (newParent) {
        if (newParent->kind == KIND_SYSTEM)
            system = static_cast<USystem*>(newParent);
        else if (auto* body = dynamic_cast<UCelestial*>(newParent))
            system = body->system;
    }
    // Moons attached to this body before it reached its system learn the system now.
    EntityList moons;
    // The base walk is named outright because this class's own version passes over nested bodies
    // and would find no moons. Detaching clears the moons' system in the same way.
    UEntity::CollectAnyDescendants([](UEntity* e, bool*, bool*, void*) { return e->kind == KIND_CELESTIAL; },
                                   &moons, nullptr);
    for (UEntity* moon : moons)
        static_cast<UCelestial*>(moon)->system = system;
    return true;
}

void UCelestial::CollectDescendants(CollectPredicate predicate, EntityList* list, void* arg)
{
    CollectWalk(SKIP_HIDDEN | SKIP_CELESTIAL, predicate, list, arg);
}

UEntity* UCelestial::FindDescendant(FindPredicate predicate, void* arg)
{
    return FindWalk(SKIP_HIDDEN | SKIP_CELESTIAL, predicate, arg);
}

void UCelestial::CollectAnyDescendants(CollectPredicate predicate, EntityList* list, void* arg)
{
    CollectWalk(SKIP_CELESTIAL, predicate, list, arg);
}

UEntity* UCelestial::FindAnyDescendant(FindPredicate predicate, void* arg)
{
    return FindWalk(SKIP_CELESTIAL, predicate, arg);
}

int UCelestial::SelectWhere(SelectionList* selection, ExprNode* condition, ScriptObject* context)
{
    if (!selection)
        return 0;
    EntityList list;
    // Nested bodies are tested themselves, but their subtrees are not entered.
    CollectWalk(
        SKIP_HIDDEN,
        [](UEntity* e, bool* skip, bool*, void*) {
            if (e->kind == KIND_CELESTIAL)
                *skip = true;
            return true;
        },
        &list, nullptr);
    return SelectFrom(list, selection, condition, context);
}

void UCelestial::ComputeOrbit()
{
    // With Radius 10000 and Mass 1, r is about 1.568 and Gravity about 0.407. A radius of 0 gives
    // 0 in place of a division by zero.
    float r = Radius * 0.00015678896f;
    Gravity = r != 0.0f ? Mass / (r * r) : 0.0f;
    auto* body = dynamic_cast<UCelestial*>(parent);
    // The year grows with the orbit to the power 1.5: at a parent mass of 1, OrbitRad 1 gives 365
    // and OrbitRad 4 gives 2920. Under a system, or a parent without mass, YearLength keeps its
    // value.
    if (body && body->Mass != 0.0f)
        YearLength = std::sqrt(OrbitRad * OrbitRad * OrbitRad * 365.0f * 365.0f) / body->Mass;
}

bool UCelestial::ResolveLinks()
{
    // A first child of another body gets 0.5. Otherwise the orbit is 1.5 times the widest among
    // the earlier sibling bodies: 1 and 2 give 3, and no such sibling gives 0. Siblings still
    // marked absent are passed over, so the result depends on their being resolved first.
    if (OrbitRad == kAbsent) {
        if (parent && parent->kind == KIND_CELESTIAL && !prev) {
            OrbitRad = 0.5f;
        } else {
            OrbitRad = 0.0f;
            for (UEntity* e = prev; e; e = e->prev)
                if (e->kind == KIND_CELESTIAL) {
                    float r = static_cast<UCelestial*>(e)->OrbitRad;
                    if (r != kAbsent && 1.5f * r > OrbitRad)
                        OrbitRad = 1.5f * r;
                }
        }
    }
    // Runs after the orbit is settled, because ComputeOrbit cubes OrbitRad and the absent mark
    // would overflow. A body whose file gives Gravity keeps the YearLength it has.
    if (Gravity == kAbsent)
        ComputeOrbit();
    return true;
}

bool UCelestial::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    char text[kWordSize];
    if (IsWord(word, "Type")) {
        if (!Int(file, &Type))
            return false;
        // Type brings defaults that overwrite what was read before, so it has to come ahead of
        // Radius, Mass, Color, Size and DayLength in the block; SaveFields writes it first.
        if (Type == 1) {
            Radius = 1000000.0f;
            Mass = 1.0f;
            Color = 0.75f;
            Size = 1.0f;
        } else if (Type == 2) {
            Radius = 10000.0f;
            Mass = 1.0f;
            DayLength = 24.0f;
        }
        return true;
    }
    if (IsWord(word, "SurfaceColony"))
        return (SurfaceColony = 1) != 0;
    struct FloatField {
        const char* keyword;
        float* value;
    };
    const FloatField floats[] = {{"OrbitRad", &OrbitRad}, {"YearLength", &YearLength}, {"Radius", &Radius},
                                 {"Mass", &Mass},         {"Gravity", &Gravity},       {"Color", &Color},
                                 {"Size", &Size},         {"DayLength", &DayLength},   {"MoralFactor", &MoralFactor},
                                 {"OrigYearsEnergy", &OrigYearsEnergy}, {"OrigYearsStock", &OrigYearsStock}};
    for (const auto& f : floats)
        if (IsWord(word, f.keyword))
            return Float(file, f.value);
    if (IsWord(word, "OrbitOrient"))
        return Rotation(file, OrbitOrient);
    if (IsWord(word, "Orientation"))
        return Rotation(file, Orientation);
    if (IsWord(word, "OrbitalPos"))
        return Angle(file, &OrbitalPos);
    if (IsWord(word, "RotPos"))
        return Angle(file, &RotPos);
    if (IsWord(word, "Class")) {
        if (!Word(file, text, sizeof text))
            return false;
        Class = text[0];
        if (Class >= 'a' && Class <= 'z')
            Class = static_cast<char>(Class - 'a' + 'A');
        return true;
    }
    if (IsWord(word, "Mesh") || IsWord(word, "SurfMesh")) {
        if (!Quoted(file, text, sizeof text))
            return false;
        if (IsWord(word, "Mesh"))
            Copy(Mesh, text);
        else
            Copy(SurfMesh, text);
        return true;
    }
    if (IsWord(word, "AtmosColor"))
        return ColorRGB(file, AtmosColor);
    if (IsWord(word, "Ring")) {
        if (!Floats(file, Ring, 2) || !Quoted(file, text, sizeof text))
            return false;
        Copy(RingName, text);
        return true;
    }
    if (IsWord(word, "YearsEnergy")) {
        if (!Float(file, &YearsEnergy))
            return false;
        // Without an OrigYearsEnergy line after it, the present yield is also the initial one,
        // against which PostDepleted measures.
        OrigYearsEnergy = YearsEnergy;
        return true;
    }
    if (IsWord(word, "YearsStock")) {
        if (!Float(file, &YearsStock))
            return false;
        OrigYearsStock = YearsStock;
        return true;
    }
    if (IsWord(word, "BattleDate"))
        return Float(file, &battleDate);
    if (IsWord(word, "AmortizeEnergy"))
        return Percent(file, &AmortizeEnergy);
    if (IsWord(word, "AmortizeStock"))
        return Percent(file, &AmortizeStock);
    return false;
}

bool UCelestial::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    // In this mode the initial years and the battle date are left out, so a body read back takes
    // its current years as its initial ones.
    bool exporting = g_universe && g_universe->saveMode == 3;
    stream->Printf("%sType %u\n", I, static_cast<unsigned>(Type));
    if (OrbitRad > 0.0f) {
        stream->Printf("%sOrbitRad %f\n", I, OrbitRad);
        WriteRotation(stream, I, "OrbitOrient", OrbitOrient);
        stream->Printf("%sOrbitalPos %f\n", I, OrbitalPos / kDegree);
        if (YearLength != 0.0f)
            stream->Printf("%sYearLength %f\n", I, YearLength);
    }
    stream->Printf("%sRadius %f\n", I, Radius);
    stream->Printf("%sMass %f\n", I, Mass);
    stream->Printf("%sGravity %f\n", I, Gravity);
    if (Type == 1) {
        stream->Printf("%sColor %f\n", I, Color);
        stream->Printf("%sSize %f\n", I, Size);
    } else if (Type == 2) {
        if (Class)
            stream->Printf("%sClass %c\n", I, Class);
        stream->Printf("%sMesh \"%s\"\n", I, Mesh);
        if (AtmosColor[0] != 0.0f || AtmosColor[1] != 0.0f || AtmosColor[2] != 0.0f || AtmosColor[3] != 1.0f)
            stream->Printf("%sAtmosColor %f %f %f\n", I, AtmosColor[0], AtmosColor[1], AtmosColor[2]);
        if (RingName[0])
            stream->Printf("%sRing %f %f \"%s\"\n", I, Ring[0], Ring[1], RingName);
        if (SurfMesh[0])
            stream->Printf("%sSurfMesh \"%s\"\n", I, SurfMesh);
        WriteRotation(stream, I, "Orientation", Orientation);
        stream->Printf("%sRotPos %f\n", I, RotPos / kDegree);
        if (DayLength != 0.0f)
            stream->Printf("%sDayLength %f\n", I, DayLength);
    }
    // The current years come first: a reader sets the initial ones from them, and the
    // initial ones that follow put them right.
    stream->Printf("%sYearsEnergy %f\n", I, YearsEnergy);
    stream->Printf("%sYearsStock %f\n", I, YearsStock);
    if (!exporting) {
        stream->Printf("%sOrigYearsEnergy %f\n", I, OrigYearsEnergy);
        stream->Printf("%sOrigYearsStock %f\n", I, OrigYearsStock);
    }
    stream->Printf("%sMoralFactor %f\n", I, MoralFactor);
    // Kept as a fraction and written as a percentage, to suit the Percent reader: 0.95 becomes 95.
    stream->Printf("%sAmortizeEnergy %f\n", I, AmortizeEnergy * 100.0f);
    stream->Printf("%sAmortizeStock %f\n", I, AmortizeStock * 100.0f);
    if (battleDate != kAbsent && !exporting)
        stream->Printf("%sBattleDate %f\n", I, battleDate);
    return true;
}

// ---- turn ----

namespace {
// A wreck, or a station, a hub or any other object that neither moves nor takes orders (a
// ship class whose behaviour is not that of a ship or a captured ship).
bool IsWreckOrFixedShip(UEntity* e)
{
    auto* ship = dynamic_cast<UShip*>(e);
    return ship && (ship->IsWreck() || (ship->Behaviour != 0 && ship->Behaviour != 1));
}
} // namespace

bool UCelestial::IsPlayersFighter(UEntity* e, int player)
{
    // The player's own wreck there fights no battle either, nor does a colony or a station
    // alone (an orbital hub the colony built): it has no ship the player could give an order
    // to, and a battle there could neither be fought nor left. (Raiders arriving at it post
    // "Enemy attack!".)
    return !e->removed && e->IsRaceUnit() && RaceOf(e) == player && e->IsKind(KIND_RACEUNIT) && e->IsKind(KIND_SHIP) &&
           !e->IsKind(KIND_COLONY) && !IsWreckOrFixedShip(e);
}

void UCelestial::PreTurn(float)
{
    if (!g_universe)
        return;
    int player = g_universe->PlayersRace();
    // The search leaves out nested bodies and hidden entities, so ships at a moon are that moon's
    // affair. The race travels through the untyped argument as a pointer to a local, which
    // outlives the search.
    if (FindDescendant([](UEntity* e, void* a) { return IsPlayersFighter(e, *static_cast<int*>(a)); }, &player))
        MeetHostiles();
}

void UCelestial::MeetHostiles()
{
    if (!g_universe || battleDate == g_universe->CurrentDate() || !HasHostilesAt(this, nullptr, nullptr))
        return;
    if (UViewRequests* view = ViewRequests())
        view->RequestScene(this);
    // Set with or without a view, so the turn is interrupted even when no scene can be requested.
    g_universe->interrupted = 1;
}

// ---- mining ----

namespace {
void PostDepleted(UCelestial* body, int resource, float current, float next, float original)
{
    // An event is posted only in the step that crosses a limit. With an original of 100, 30 to 20
    // posts level 1, 20 to 15 nothing and 15 to 9 level 2; a fall from 30 to 8 posts level 2
    // alone, as the lower limit is tested first.
    int level = -1;
    if (next <= 0.1f * original && current > 0.1f * original)
        level = 2;
    else if (next <= 0.25f * original && current > 0.25f * original)
        level = 1;
    if (level < 0 || !g_universe)
        return;
    auto* event = new UEventCelestialDepleted(body, resource, level);
    event->Finish();
    g_universe->PostEvent(event);
}
} // namespace

void UCelestial::HandleCommand(EntityCommand* command)
{
    if (!command || command->handled)
        return;
    if (command->code != CMD_REPORT_MINED) {
        UEntity::HandleCommand(command);
        return;
    }
    // The code stands for the class: MinedCommand's constructor sets this one, and a command of
    // another class that used it would be misread here.
    auto* mined = static_cast<MinedCommand*>(command);
    command->handled = 1;
    yearsMined += mined->period;
    // The pool variable is a percentage: 100 leaves the yield to the amortization alone, 90 takes
    // a further tenth. Without the pool the factor is 1.
    float g = 1.0f;
    static VarSlot amortizePlus("G_AmortizePlus");
    if (ScriptObject* pool = GetPool('U'))
        g = amortizePlus.Value(pool) * 0.01f;
    // A period of 0 takes nothing (the exponent would not be a number).
    float exponent = mined->period > 0.0f ? 0.01f / mined->period : 0.0f;
    float energy = g * YearsEnergy * (exponent > 0.0f ? std::pow(AmortizeEnergy, exponent) : 1.0f);
    float stock = g * YearsStock * (exponent > 0.0f ? std::pow(AmortizeStock, exponent) : 1.0f);
    // The events compare old with new, so they have to go out before the fields are overwritten.
    PostDepleted(this, 0, YearsEnergy, energy, OrigYearsEnergy);
    PostDepleted(this, 1, YearsStock, stock, OrigYearsStock);
    YearsEnergy = energy;
    YearsStock = stock;
    UEntity* colony = FindFirstOfKind(KIND_COLONY);
    if (colony && g_universe && RaceOf(colony) == g_universe->PlayersRace()) {
        EntityList npcs;
        colony->CollectOfKind(KIND_NPC, &npcs);
        // A mined total of 100 gives 0.5: an engineer gains all of it, an NPC of another kind or
        // without a definition 0.25.
        float gain = (mined->energy + mined->stock) * 0.005f;
        for (UEntity* e : npcs) {
            auto* npc = static_cast<UNpc*>(e);
            UNpcDef* def = npc->Definition();
            npc->Engineering += def && def->engineer ? gain : gain * 0.5f;
        }
    }
}

// ---- orbit and spin ----

const CelestialPose* UCelestial::FindMissionPose()
{
    if (!g_universe)
        return nullptr;
    // Mission 0 and numbers outside the table mean no pose. The result points into the mission's
    // own list, so it must not be kept once that list may change.
    int m = g_universe->nActMission;
    if (m <= 0 || m >= UUniverse::kMissions || !g_universe->missions[m].IsDefined())
        return nullptr;
    for (const CelestialPose& pose : g_universe->missions[m].celestialPoses)
        if (pose.body == this)
            return &pose;
    return nullptr;
}

namespace {
constexpr float kTwoPi = 6.2831853f;
}

float UCelestial::GetOrbitAngle()
{
    if (const CelestialPose* pose = FindMissionPose())
        return pose->orbitAngle;
    if (YearLength <= 0.0f)
        return OrbitalPos;
    // YearLength 730 comes to about 2 units of the date. At date 101 that is 50.5 turns, and fmod
    // keeps the half: about 3.14 when OrbitalPos is 0.
    return std::fmod(UUniverse::CurrentDate() / (YearLength * 0.002739726f) * kTwoPi + OrbitalPos, kTwoPi);
}

float UCelestial::GetSpinAngle()
{
    if (Type == 1)
        return 0.0f;
    if (const CelestialPose* pose = FindMissionPose())
        return pose->spinAngle;
    if (DayLength <= 0.0f)
        return RotPos;
    // A DayLength of 24 comes to about 0.00274 units of the date, so the body turns about 365
    // times per unit.
    return std::fmod(UUniverse::CurrentDate() / (DayLength * 0.00011415525f) * kTwoPi + RotPos, kTwoPi);
}

// ---- conduits ----

void UCelestial::CollectConduitGates(std::vector<ConduitGate*>& list)
{
    if (!g_universe)
        return;
    EntityList conduits;
    g_universe->CollectOfKind(KIND_CONDUIT, &conduits);
    // A gate belongs here when its name equals the body's, whatever the case, so renaming only one
    // of them breaks the link. The pointers lead into the conduits' own gate lists and must not
    // outlive them.
    for (UEntity* e : conduits)
        for (ConduitGate& gate : static_cast<UConduit*>(e)->gates)
            if (strcasecmp(gate.name.c_str(), name) == 0) {
                list.push_back(&gate);
                break;
            }
}

UConduit* UCelestial::FindConduit()
{
    std::vector<ConduitGate*> gates;
    CollectConduitGates(gates);
    return gates.empty() ? nullptr : gates.front()->conduit;
}

// ---- colonies ----

namespace {
bool FoundingShip(UEntity* e, void*)
{
    return e->kind == KIND_COLONYSHIP && static_cast<UColonyShip*>(e)->founding;
}
} // namespace

bool UCelestial::CanStartColony(bool haveColonyShip)
{
    // Whether a colony ship is here is the caller's word and is not checked. A founding under way
    // blocks a second one just as a finished colony does.
    if (!haveColonyShip || FindOfKind(KIND_COLONY) || FindDescendant(FoundingShip, nullptr))
        return false;
    return !HasHostilesAt(this, nullptr, nullptr);
}

bool UCelestial::StartColony(int colonyType)
{
    UEntity* ship = FindOfKind(KIND_COLONYSHIP);
    if (!ship)
        return false;
    FoundColonyCommand command(colonyType);
    ship->HandleCommand(&command);
    // The handled flag is the ship's answer. A type it does not take is tried again as type 1 with
    // a fresh command, so a true result does not promise the type asked for.
    if (!command.handled) {
        FoundColonyCommand fallback(1);
        ship->HandleCommand(&fallback);
        return fallback.handled != 0;
    }
    return true;
}

bool UCelestial::GetColonizingProgress(float* out)
{
    if (!FindDescendant(FoundingShip, nullptr))
        return false;
    // A founding ship without work counts as progress 0. When no ship is founding, the method has
    // already returned and out is left untouched.
    UWork* work = FindWork();
    if (out)
        *out = work ? work->Progress : 0.0f;
    return true;
}
