/*
 * Runs one race's side of a battle: it holds a ship AI per scene slot and drives them in three
 * ticks. The strategy tick copies the race's settings into the pilots' base values, the tactic
 * tick refreshes the working values from them, weighs the forces and picks unit types, and the
 * commander tick updates relations and targets and lets the pilots plan. Ships enter through
 * AddShip and leave through RemoveShip, which first clears the pointers other ship AIs hold to
 * them. Ship AIs removed during a tick are only buried, and are freed when the outermost tick
 * scope ends. A tactic is a private copy of a rule set template with its own variable pool.
 */
#include "ai/RaceAI.h"

#include "engine/Log.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "engine/DMath.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/URace.h"
#include "strategy/URaceAI.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <algorithm>

namespace {

// a / (a + b), 0.5 when both are 0, never below 0.
float Ratio(float a, float b)
{
    const float sum = a + b;
    if (sum == 0.0f)
        return 0.5f;
    // With a = 30 and b = 10 this gives 0.75; a negative share is raised to 0.
    return std::max(a / sum, 0.0f);
}

// The fitness of one criterion: 1 once the actual value reaches the required one.
void AddCriterion(float actual, const UValueWeight& required, float* score, float* weights)
{
    // A requirement of zero is no requirement and must not add weight. A required 100 of weight 2
    // met by an actual 50 adds 1 to the score and 2 to the weights.
    if (required.value == 0.0f)
        return;
    *weights += required.weight;
    *score += required.weight * (actual >= required.value ? 1.0f : actual / required.value);
}

} // namespace

// Marks the race AI busy for the length of a tick; the last scope to end frees what went.
class RaceAITickScope {
public:
    explicit RaceAITickScope(RaceAI* ai) : m_ai(ai) { ++m_ai->m_busy; }
    ~RaceAITickScope()
    {
        // Ticks can nest, as a rule event sent inside one may lead to another, so only the count
        // reaching zero may free anything.
        if (--m_ai->m_busy == 0)
            m_ai->FreeBuried();
    }
    // A copy would lower the busy count a second time and free objects still in use.
    RaceAITickScope(const RaceAITickScope&) = delete;
    RaceAITickScope& operator=(const RaceAITickScope&) = delete;

private:
    RaceAI* m_ai;
};

RaceAI::RaceAI() = default;

void RaceAI::Register()
{
    SetRaceAIMaker([]() -> TRaceAI* { return new RaceAI(); });
}

RaceAI::~RaceAI()
{
    // A race AI that was never destroyed by its scene still frees its ship AIs.
    m_busy = 0;
    // With the busy count at zero, DestroyShipAI deletes at once instead of burying; FreeBuried
    // then takes what earlier ticks left.
    for (int s = 0; s < kSlotCount; ++s)
        DestroyShipAI(s);
    FreeBuried();
}

// The race AI owns what is buried here until FreeBuried deletes it; each object may be buried only
// once.
void RaceAI::Bury(ShipAI* shipAI) { m_buriedShipAIs.push_back(shipAI); }

void RaceAI::Bury(ShipPilot* pilot) { m_buriedPilots.push_back(pilot); }

void RaceAI::FreeBuried()
{
    std::vector<ShipAI*> shipAIsGone;
    std::vector<ShipPilot*> pilotsGone;
    // The lists are emptied before anything is deleted, so a destructor that buries something more
    // does not change the vectors being walked; that object waits for the next call.
    shipAIsGone.swap(m_buriedShipAIs);
    pilotsGone.swap(m_buriedPilots);
    for (ShipPilot* p : pilotsGone)
        delete p;
    for (ShipAI* a : shipAIsGone)
        delete a;
}

bool RaceAI::Init(TScene* owner, URaceAI* raceDescriptor)
{
    if (!owner || !raceDescriptor || !raceDescriptor->race || !g_universe || !g_universe->races)
        return false;
    // The race number is the record's position in the universe's array, so the descriptor must
    // point into that same array.
    const int index = static_cast<int>(raceDescriptor->race - g_universe->races.get());
    if (index < 0 || index >= kRaces)
        return false;
    scene = owner;
    race = index;
    scene->raceAIs[race] = this;
    descriptor = raceDescriptor;
    firstPilot = lastPilot = nullptr;
    pilotCount = 0;
    helpLimitEvent.Bind(race, nullptr);
    retreatLimitEvent.Bind(race, nullptr);
    clearSkyEvent.Bind(race, nullptr);
    for (int r = 0; r < kRaces; ++r) {
        if (r == race) {
            relations[r] = 0;
            continue;
        }
        const float value = g_universe->Relation(race, r);
        // Below 0 gives 2, above 50 gives 1 and the rest 3: a value of -10 becomes 2, 50 becomes 3
        // and 51 becomes 1. CommanderTick uses the same code 2 for a race that attacks.
        relations[r] = value < 0.0f ? 2 : value > 50.0f ? 1 : 3;
    }
    // The ships come last, because ShipAI::Init is handed this race AI and must find its race,
    // relations and empty pilot list in place. The first ship AI that fails to start ends Init
    // with false.
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
        if (!AddShip(ship))
            return false;
    // The AIInit event is not sent here; it waits for the first TacticTick at which the scene's
    // rules are active.
    aiInitPending = true;
    return true;
}

void RaceAI::DestroyShipAI(int slot)
{
    ShipAI* dying = shipAIs[slot];
    if (!dying)
        return;
    dying->Destroy();
    // The slot is emptied before the loop below, which therefore skips the dying AI itself.
    shipAIs[slot] = nullptr;
    // Nothing of this race AI points at it any more.
    for (ShipAI* other : shipAIs) {
        if (!other)
            continue;
        if (other->threatAI == dying) {
            other->threatAI = nullptr;
            other->threat = 0.0f;
        }
        if (other->pilot && other->pilot->focus == dying) {
            other->pilot->focus = nullptr;
            other->pilot->focusValue = 0.0f;
        }
    }
    // A tick further up the call stack may still hold this pointer, so the memory has to outlive
    // it.
    if (m_busy > 0)
        Bury(dying);
    else
        delete dying;
}

bool RaceAI::AddShip(TShip* ship)
{
    // A ship without a usable slot is no failure: it simply gets no AI, and Init goes on with the
    // next ship. Slot 0 is not used for ships.
    if (!ship || ship->sceneSlot <= 0 || ship->sceneSlot >= kSlotCount)
        return true;
    const int slot = ship->sceneSlot;
    // Whatever AI still sits in the slot goes first, with the pointers to it.
    DestroyShipAI(slot);
    auto* shipAI = new ShipAI();
    if (!shipAI->Init(this, ship)) {
        shipAI->Destroy();
        // The slot is not filled in this method. If ShipAI::Init entered itself before failing,
        // the entry must go before the delete, or it would dangle.
        if (shipAIs[slot] == shipAI)
            shipAIs[slot] = nullptr;
        delete shipAI;
        return false;
    }
    shipAI->RankWeapons();
    return true;
}

void RaceAI::RemoveShip(TShip* ship)
{
    if (!ship)
        return;
    // This has to run while the ship AI is still in its slot, since ForgetShip finds formation,
    // focus and threat links through it. ForgetObject at the end clears move targets and territory
    // centres.
    ForgetShip(ship, true);
    const int slot = ship->sceneSlot;
    if (slot > 0 && slot < kSlotCount && shipAIs[slot] && shipAIs[slot]->ship == ship)
        DestroyShipAI(slot);
    ForgetObject(ship);
}

void RaceAI::ForgetShip(TShip* ship, bool removed)
{
    if (!ship)
        return;
    // The crafts listed at the last commander tick: a boat that has gone (docked, destroyed,
    // jumped out) leaves the list at once, not at the next tick, so that nothing (a saved
    // game among them) names it meanwhile.
    if (removed) {
        // Packs the list in place, keeping its order, and nulls the freed tail: A, B, C without B
        // becomes A, C, null with a count of 2.
        int kept = 0;
        for (int i = 0; i < craftCount; ++i)
            if (craft[i] != ship)
                craft[kept++] = craft[i];
        for (int i = kept; i < craftCount; ++i)
            craft[i] = nullptr;
        craftCount = kept;
    }
    const int slot = ship->sceneSlot;
    // Slots can pass to another ship, so the stored ship pointer is compared too. Without a match
    // the links between AIs are left alone, while the pointers to the ship itself are still
    // cleared below.
    ShipAI* gone = slot > 0 && slot < kSlotCount && shipAIs[slot] && shipAIs[slot]->ship == ship ? shipAIs[slot] : nullptr;
    for (ShipAI* other : shipAIs) {
        if (!other || other == gone)
            continue;
        if (gone && other->threatAI == gone) {
            other->threatAI = nullptr;
            other->threat = 0.0f;
        }
        if (!other->pilot)
            continue;
        ShipPilot& p = *other->pilot;
        if (gone) {
            if (p.focus == gone) {
                p.focus = nullptr;
                p.focusValue = 0.0f;
            }
            // RemoveFollower does nothing when the ship is not in this leader's list. In the next
            // case the ship led this pilot, so its own record drops the follower, which also
            // closes the slots; the last case serves a leader without a pilot.
            if (p.formation.leader)
                p.formation.RemoveFollower(gone);
            else if (p.formation.leaderAI == gone && gone->pilot)
                gone->pilot->formation.RemoveFollower(other);
            else if (p.formation.leaderAI == gone)
                p.formation.leaderAI = nullptr;
        }
        // The request keeps its place in the list and loses only its object, so readers must
        // expect null here.
        for (int i = 0; i < p.requestCount; ++i)
            if (p.requests[i].object == ship)
                p.requests[i].object = nullptr;
        for (PilotWeaponTarget& t : p.weaponTargets)
            if (t.target == ship) {
                t.target = nullptr;
                t.used = false;
                t.priority = 0.0f;
            }
        for (TShip*& t : p.launcherTarget)
            if (t == ship)
                t = nullptr;
        if (p.move.active && p.move.target == ship) {
            if (removed) {
                p.move.active = false;
                p.move.target = nullptr;
            } else if (g_universe && p.ship) {
                // The order keeps its target, so that a started move flies on to where the
                // ship was last seen.
                const int c = std::clamp(p.move.rangeClass, 1, 5);
                const float distance = g_universe->categories.ranges[c].upper;
                const PVector3 at = ship->Centre();
                // Points from the target back to the pilot's ship, so the move ends on the near
                // side at the upper limit of the range class. With the target at the origin, the
                // ship at x = 1000 and a limit of 500, the point is x = 500.
                const PVector3 toward = VecUnit(VecSub(p.ship->Centre(), at));
                p.move.point = VecAdd(at, VecScale(toward, distance));
            }
        }
        // An order to fire at the ship outlives a ship that is merely forgotten and ends only on
        // removal; a guard order ends in both cases.
        if (removed && p.fireAt.active && p.fireAt.ship == ship) {
            p.fireAt.active = false;
            p.fireAt.ship = nullptr;
        }
        if (p.guard.active && p.guard.ship == ship) {
            p.guard.active = false;
            p.guard.ship = nullptr;
        }
    }
}

void RaceAI::ForgetObject(ScriptObject* object)
{
    if (!object)
        return;
    for (ShipPilot* p = firstPilot; p; p = p->next) {
        // Only the pointer is cleared. A move that is active stays active, so code that reads the
        // target must allow for null.
        if (p->move.target == object)
            p->move.target = nullptr;
        if (p->territory.centre == object)
            p->territory.centre = nullptr;
    }
}

bool RaceAI::HasShip(const TShip* ship) const
{
    // Slot 0 stands for no ship, so a null ship fails the range test below.
    const int slot = ship ? ship->sceneSlot : 0;
    return slot > 0 && slot < kSlotCount && shipAIs[slot] && shipAIs[slot]->ship == ship;
}

TShip* RaceAI::ShipAt(int place) const
{
    return place >= 0 && place < kSlotCount && shipAIs[place] ? shipAIs[place]->ship : nullptr;
}

bool RaceAI::SetRelation(int other, int code)
{
    if (other < 0 || other >= kRaces || other == race)
        return false;
    // Setting the code a race already has succeeds without an event, so CommanderTick can repeat
    // the call on each tick of an attack and the mission hears of it once.
    const int old = relations[other];
    if (old == code)
        return true;
    // Stored before the event goes out, so a handler that asks for the relation gets the new one;
    // the old one travels as prevrelation.
    relations[other] = static_cast<uint8_t>(code);
    if (g_missionRuleSet && scene && scene->sceneLive) {
        VarTree params;
        params.SetVar("airace", static_cast<float>(race));
        params.SetVar("race", static_cast<float>(other));
        params.SetVar("prevrelation", static_cast<float>(old));
        params.SetVar("relation", static_cast<float>(code));
        SendUnitEvent(nullptr, &params, "RelationChanged", other, nullptr);
    }
    return true;
}

// ---- the three layers -----------------------------------------------------------------------

void RaceAI::StrategyTick()
{
    RaceAITickScope busy(this);
    for (int s = 1; s < kSlotCount; ++s) {
        ShipAI* shipAI = shipAIs[s];
        if (!shipAI || !shipAI->pilot)
            continue;
        ShipPilot& p = *shipAI->pilot;
        if (descriptor) {
            // These go to the base values only. The pilot's working values take them over at the
            // next TacticTick, through RefreshFrom.
            for (int i = 0; i < 4; ++i)
                p.base.attitude[i] = descriptor->Attitude[i];
            for (int k = 0; k < 4; ++k)
                p.base.system[k] = descriptor->SystemPriority[k];
            p.base.system[4] = 0.0f;
        }
        p.unitState = ShipPilot::kNormal;
    }
}

void RaceAI::TacticTick()
{
    RaceAITickScope busy(this);
    for (int s = 1; s < kSlotCount; ++s) {
        ShipAI* shipAI = shipAIs[s];
        if (!shipAI)
            continue;
        // Refreshed before the measuring and before AIInit, so that what the rules set in that
        // event is not overwritten in the same tick.
        shipAI->tacticPriority.RefreshFrom(shipAI->basePriority);
        if (shipAI->pilot)
            shipAI->pilot->tactic.RefreshFrom(shipAI->pilot->base);
    }
    MeasureForces();
    EvaluateWeapons();
    AssignUnitTypes();
    if (scene && scene->rulesActive && aiInitPending) {
        VarTree params;
        params.SetVar("race", static_cast<float>(race));
        const URace* record = g_universe ? g_universe->RaceRecord(race) : nullptr;
        params.SetVar("civilization", record ? static_cast<float>(record->civilizationIndex) : 0.0f);
        // A battle the view opens is an encounter, a mission's too: the strategy rules give
        // every race its usual tactic first, and the running mission, which hears the event
        // after them, may give a race a tactic of its own instead.
        if (scene->randomEncounter)
            g_strategyRuleSet.Event(&params, "AIInit");
        if (g_missionRuleSet)
            g_missionRuleSet->Event(&params, "AIInit");
        // Cleared only once the event has gone out; while the rules are inactive it stays pending
        // for a later tick.
        aiInitPending = false;
    }
    // Raised last, so the limit events in MeasureForces carry the number of the tick in progress,
    // the first being the count's starting value.
    ++tpTickCount;
}

void RaceAI::MeasureForces()
{
    int own = 0, hostile = 0;
    float ownHull = 0.0f, hostileHull = 0.0f, ownEnergy = 0.0f, hostileEnergy = 0.0f;
    float ownFire = 0.0f, hostileFire = 0.0f;
    for (int s = 1; s < kSlotCount; ++s) {
        const ShipAI* a = shipAIs[s];
        // Ships of neither side count for nothing in the balance.
        if (!a || (a->side != ShipAI::kOwn && a->side != ShipAI::kHostile))
            continue;
        const bool mine = a->side == ShipAI::kOwn;
        (mine ? own : hostile) += 1;
        (mine ? ownHull : hostileHull) += a->Hull();
        (mine ? ownEnergy : hostileEnergy) += a->Generator(1);
        // A ship AI that is not valid still counts with its hull and energy, but neither deals nor
        // draws fire.
        if (!a->valid)
            continue;
        const int opposite = mine ? ShipAI::kHostile : ShipAI::kOwn;
        float fire = 0.0f;
        // Adds up, over all valid opponents, the better of the damage figures for ranges 2 and 3.
        // The sum grows with the number of targets, which is why it is divided by that number
        // below.
        for (int t = 1; t < kSlotCount; ++t) {
            const ShipAI* b = shipAIs[t];
            if (b && b->side == opposite && b->valid)
                fire += std::max(a->DamageAgainst(t, 2), a->DamageAgainst(t, 3));
        }
        (mine ? ownFire : hostileFire) += fire;
    }

    // Tested before the case of an absent side, so a race that has lost its last ship can still
    // raise it. With an initial hull of 1000 and a limit of 0.5, it is raised on each tick that
    // finds less than 500.
    if (initialOwnHull * helpLimit > ownHull)
        helpLimitEvent.Raise(tpTickCount);
    if (initialOwnHull * retreatLimit > ownHull)
        retreatLimitEvent.Raise(tpTickCount);

    // With one side absent there is nothing to compare: the ratios are set to 1, and forceValue
    // comes out as 1 too.
    if (own == 0 || hostile == 0) {
        fireRatio = hullRatio = energyRatio = 1.0f;
    } else {
        // Each side's fire is averaged over its targets. Two own ships with a fire sum of 400
        // against four hostile ones with 100 give 400 / 4 = 100 and 100 / 2 = 50, so the ratio is
        // 100 / 150, about 0.67.
        fireRatio = Ratio(ownFire / float(hostile), hostileFire / float(own));
        hullRatio = Ratio(ownHull, hostileHull);
        energyRatio = Ratio(ownEnergy / float(hostile), hostileEnergy / float(own));
    }
    const UAISystem* ai = g_universe ? &g_universe->aiSystem : nullptr;
    const float gain = ai ? float(ai->ChanceGainWeight) : 1.0f;
    const float hull = ai ? float(ai->ChanceHullWeight) : 1.0f;
    const float shot = ai ? float(ai->ChanceShotWeight) : 1.0f;
    // Dividing by the sum makes forceValue a weighted mean. Weights 2, 1, 1 with ratios 0.6, 0.5,
    // 0.3 give (1.2 + 0.5 + 0.3) / 4 = 0.5.
    const float sum = gain + hull + shot;
    // Weights that add up to nothing count the three ratios alike.
    forceValue = sum != 0.0f ? (gain * fireRatio + hull * hullRatio + shot * energyRatio) / sum
                             : (fireRatio + hullRatio + energyRatio) / 3.0f;
}

void RaceAI::EvaluateWeapons()
{
    // Hostile ships are ranked even without a pilot; other ships without one keep the ranking they
    // have.
    for (int s = 1; s < kSlotCount; ++s)
        if (ShipAI* a = shipAIs[s]; a && (a->pilot || a->side == ShipAI::kHostile))
            a->RankWeapons();
}

float RaceAI::UnitTypeFitness(int slot, int unitType) const
{
    if (!g_universe || slot <= 0 || slot >= kSlotCount || unitType <= 0 || unitType >= UUnitType::kCount)
        return 0.0f;
    const ShipAI* a = shipAIs[slot];
    const UUnitType& t = g_universe->unitTypes[unitType];
    if (!a || !t.exists)
        return 0.0f;
    // The class list is a hard condition and not a weighted one: a ship whose class is missing
    // from it scores 0 whatever its strengths. A class number of 0 or an empty list skips the
    // test.
    if (a->classNumber != 0 && t.classCount > 0) {
        bool listed = false;
        // The count comes from the universe data, so it is capped at the size of the array.
        for (int i = 0; i < std::min(t.classCount, UUnitType::kMaxClasses); ++i)
            listed = listed || t.ShipClass[i] == a->classNumber;
        if (!listed)
            return 0.0f;
    }
    float score = 0.0f, weights = 0.0f;
    AddCriterion(a->velocity, t.Velocity, &score, &weights);
    for (int k = 2; k <= 3; ++k) {
        AddCriterion(a->unitAttack[k], t.RangeAttack[k], &score, &weights);
        AddCriterion(a->unitTarget[k], t.RangeTarget[k], &score, &weights);
    }
    AddCriterion(a->power, t.Power, &score, &weights);
    AddCriterion(a->damage, t.Damage, &score, &weights);
    AddCriterion(a->flak, t.Flak, &score, &weights);
    AddCriterion(float(a->missiles), t.Missiles, &score, &weights);
    AddCriterion(float(a->bombers), t.Bombers, &score, &weights);
    AddCriterion(float(a->commandos), t.Commandoes, &score, &weights);
    AddCriterion(a->detected, t.Detected, &score, &weights);
    AddCriterion(a->detector, t.Detector, &score, &weights);
    // A type that sets no requirements fits fully. With weights 1 and 3, the first met and the
    // second half met, the result is (1 + 1.5) / 4 = 0.625.
    return weights != 0.0f ? score / weights : 1.0f;
}

void RaceAI::AssignUnitTypes()
{
    for (int s = 1; s < kSlotCount; ++s) {
        ShipAI* a = shipAIs[s];
        if (!a)
            continue;
        // Type 0 means that nothing fits. Only a strictly better fitness replaces the best, so on
        // a tie the lower type number wins.
        int best = 0;
        float bestFitness = 0.0f;
        for (int t = 1; t < UUnitType::kCount; ++t) {
            const float f = UnitTypeFitness(s, t);
            if (f > bestFitness) {
                bestFitness = f;
                best = t;
            }
        }
        a->unitType = best;
    }
}

void RaceAI::CommanderTick()
{
    RaceAITickScope busy(this);
    const float now = scene ? scene->time : 0.0f;
    for (int s = 1; s < kSlotCount; ++s) {
        ShipAI* a = shipAIs[s];
        if (!a || !a->pilot || !a->ship)
            continue;
        for (int r = 0; r < kRaces; ++r) {
            const float last = a->ship->lastAttackByRace[r];
            // An attack counts for two seconds: at time 100.5 one made at 99 still does, one made
            // at 98 does not. The test against zero keeps ships that were not attacked from
            // passing during the first two seconds. SetRelation refuses the own race, so friendly
            // fire changes nothing.
            if (last > 0.0f && last > now - 2.0f)
                SetRelation(r, 2);
        }
    }
    craftCount = 0;
    // Tells this tick's steps that the craft list is complete and current. It is dropped when the
    // boats outnumber the array, and again at the end of the tick, when the list begins to age.
    craftListed = scene != nullptr;
    // The scene's grid keeps its crafts in list order: the boats are among them.
    if (scene)
        for (TShip* s : scene->shipList.Crafts(scene))
            if (s->IsBoat()) {
                if (craftCount < kMaxCraft)
                    craft[craftCount++] = s;
                else
                    craftListed = false;
            }
    // Each step runs over all ship AIs before the next begins.
    for (int s = 1; s < kSlotCount; ++s)
        if (ShipAI* a = shipAIs[s])
            a->UpdateSide();
    for (int s = 1; s < kSlotCount; ++s)
        if (ShipAI* a = shipAIs[s])
            a->UpdateEnemies();
    for (int s = 1; s < kSlotCount; ++s)
        if (ShipAI* a = shipAIs[s])
            a->Analyse();
    for (int s = 1; s < kSlotCount; ++s)
        if (ShipAI* a = shipAIs[s])
            a->FocusTargetStep();
    for (int s = 1; s < kSlotCount; ++s)
        if (ShipAI* a = shipAIs[s])
            a->CheckEvents();
    // The pilots of this tick in list order; one whose ship left meanwhile is skipped.
    ShipPilot* pilots[kSlotCount];
    int n = 0;
    // The list is copied first because planning can unlink pilots, and UnlinkPilot nulls the next
    // pointer a walk over the live list would need.
    for (ShipPilot* p = firstPilot; p && n < kSlotCount; p = p->next)
        pilots[n++] = p;
    // A pilot buried during this loop can still be asked whether it is gone, since the scope at
    // the top frees it only after the tick.
    for (int i = 0; i < n; ++i)
        if (!pilots[i]->gone)
            pilots[i]->Plan();
    for (int s = 1; s < kSlotCount; ++s)
        if (ShipAI* a = shipAIs[s])
            a->events.Tick();
    CheckClearSky();
    craftListed = false;
    ++coTickCount;
}

void RaceAI::CheckClearSky()
{
    if (!scene)
        return;
    for (TShip* s : scene->shipList.Crafts(scene)) {
        // Only boats of kind 5 whose shot still has a shooter matter here; the shooter's race
        // decides, and one hostile to this race keeps the event from being raised.
        if (s->boatKind != 5 || !s->boatShot || !s->boatShot->shooter)
            continue;
        const int launcherRace = s->boatShot->shooter->RaceIndex();
        if (scene->AreHostile(race, launcherRace))
            return;
    }
    // Counted in commander ticks, unlike the two limit events, which go by tactic ticks.
    clearSkyEvent.Raise(coTickCount);
}

// ---- tactics --------------------------------------------------------------------------------

void RaceAI::SetTactic(const char* name, VarTree* callerVariables)
{
    cRuleSet* found = FindTacticTemplate(name);
    if (!found) {
        // An unknown name still ends the running tactic, so afterwards the race has none.
        ClearTactic();
        DebugPrint("No race tactics %s", name ? name : "");
        return;
    }
    ClearTactic();
    // The template is copied, so several races can run the same tactic, each with its own
    // variables.
    tactic = new cRuleSet(*found);
    tacticVariables = new VarTree('T');
    tactic->SetPool(tacticVariables, true);
    tacticVariables->SetVar("race", static_cast<float>(race));
    // Sent once the new set and its race variable are in place, so the handler can use both.
    // Without caller variables no TacticInit is sent.
    if (callerVariables)
        SendUnitEvent(nullptr, callerVariables, "TacticInit", race, nullptr);
}

void RaceAI::ClearTactic()
{
    cRuleSet* set = tactic;
    if (!set)
        return;
    // The orders given under the old tactic end with it, for each ship of the scene this race AI
    // tracks.
    for (ShipAI* shipAI : shipAIs)
        if (shipAI && shipAI->ship) {
            shipAI->ship->ClearCommand();
            shipAI->ship->CancelAll();
        }
    // The pool stays with the set, which deletes it: an event being handled may still
    // hold it as T.
    set->SetOwnsPool(true);
    // The set may be the one handling the current event, so it is queued and not deleted here.
    QueueRuleSetDeletion(set);
    // Should one of the calls above have put another tactic in place, that one is kept.
    if (tactic == set) {
        tactic = nullptr;
        tacticVariables = nullptr;
    }
}

ShipAI* RaceAI::SearchUnit(int criterion, int sideFilter) const
{
    ShipAI* best = nullptr;
    float bestValue = 0.0f;
    for (int s = 1; s < kSlotCount; ++s) {
        ShipAI* a = shipAIs[s];
        if (!a || !a->valid)
            continue;
        // A filter of 0 takes own ships and 1 hostile ones; other values let all sides through.
        if (sideFilter == 0 && a->side != ShipAI::kOwn)
            continue;
        if (sideFilter == 1 && a->side != ShipAI::kHostile)
            continue;
        const float meanAttack = 0.5f * (a->unitAttack[2] + a->unitAttack[3]);
        const float meanTarget = 0.5f * (a->unitTarget[2] + a->unitTarget[3]);
        // Turns a search for the smallest into one for the largest: hull 200 gives 0.005 and hull
        // 50 gives 0.02, so the weaker ship wins. Zero stays zero and drops out below.
        const auto inverse = [](float v) { return v != 0.0f ? 1.0f / v : 0.0f; };
        float value = 0.0f;
        switch (criterion) {
        case kByHull: value = a->Hull(); break;
        case kByWeakness: value = inverse(a->Hull()); break;
        case kByVelocity: value = a->velocity; break;
        case kBySlowness: value = inverse(a->velocity); break;
        case kByFirepower: value = meanAttack * a->power * a->damage; break;
        case kByVulnerability: {
            // A working shield the race knows of (the analysis lists only those) multiplies
            // the hull by the class's shield generator.
            const bool shielded = a->shieldDefense1 || a->shieldDefense2 || a->stealthShield;
            // The floor of 1 keeps a weak generator from making a shielded ship look easier than
            // an unshielded one. With a mean target value of 0.5, hull 100 and generator 4 the
            // result is 1 / 200, against 1 / 50 without a shield.
            const float shieldFactor = shielded ? std::max(a->Generator(2), 1.0f) : 1.0f;
            value = inverse(meanTarget * a->Hull() * shieldFactor);
            break;
        }
        case kByFlak: value = a->flak; break;
        case kByExposure: value = inverse(meanTarget); break;
        case kByAttack: value = meanAttack; break;
        default: break;
        }
        // Zero means the ship has nothing to offer for this criterion. An unknown criterion leaves
        // zero for each ship, so the search returns null.
        if (value == 0.0f)
            continue;
        if (!best || value > bestValue) {
            best = a;
            bestValue = value;
        }
    }
    return best;
}

void RaceAI::Destroy()
{
    // The slots are emptied before ClearTactic runs, so it drops the rule set without cancelling
    // commands on the ships.
    for (int s = 0; s < kSlotCount; ++s)
        DestroyShipAI(s);
    firstPilot = lastPilot = nullptr;
    pilotCount = 0;
    ClearTactic();
    // The scene's entry is cleared only while it still names this race AI, so a successor is left
    // in place.
    if (scene && race >= 0 && race < kRaces && scene->raceAIs[race] == this)
        scene->raceAIs[race] = nullptr;
}

void RaceAI::LinkPilot(ShipPilot* pilot)
{
    // Pilots join at the end, so CommanderTick lets them plan in the order they were linked.
    pilot->prev = lastPilot;
    pilot->next = nullptr;
    if (lastPilot)
        lastPilot->next = pilot;
    else
        firstPilot = pilot;
    lastPilot = pilot;
    ++pilotCount;
}

void RaceAI::UnlinkPilot(ShipPilot* pilot)
{
    // A linked pilot has a predecessor or is the first. One already unlinked has neither, so a
    // second call returns without lowering the count again.
    bool linked = pilot->prev || firstPilot == pilot;
    if (!linked)
        return;
    if (pilot->prev)
        pilot->prev->next = pilot->next;
    else
        firstPilot = pilot->next;
    if (pilot->next)
        pilot->next->prev = pilot->prev;
    else
        lastPilot = pilot->prev;
    // Both pointers must be null for that test to recognise the pilot as unlinked.
    pilot->prev = pilot->next = nullptr;
    --pilotCount;
}
