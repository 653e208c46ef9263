// The automatic player fights for the battle's mission as a player who has read the briefing
// does: its ships close in together on one enemy until it is beaten (the boarding tender that
// threatens the carrier first, else the hostile ship with the most of its hull shot away, so
// that the fire finishes what it began), the courier of the hive-song's mission is sent into
// the song at the spire once the chorus that guards it is beaten (meanwhile a singer that comes
// for her is the flotilla's target, and she keeps away from it), and a ship within reach of
// the lamed carrier sends marines across with the mission's key. Every order is given through
// the interface: a click on the ship's entry, one on the target's entry, the command page and
// the tactic's button (Close, Runaway), or the key the mission names.

#include "autoplay/Autoplayer.h"
#include "autoplay/GameLook.h"

#include "_game/GVSpace.h"
#include "engine/DMath.h"
#include "gui/DGuiWindow.h"
#include "screens/GIPause.h"
#include "screens/GITactics.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/PlayerCommand.h"
#include "script/VarTree.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/BattleOrders.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <iterator>
#include <strings.h>

namespace autoplay {

namespace {

// How near a ship must be to the lamed carrier for its transport to reach her (the mission's
// area round her is 8000 across her centre), with a margin for the carrier's own drift.
constexpr float kBoardingReach = 7000.0f;
// The mission's marines are ready again this long after a party left.
constexpr float kPartyInterval = 16.0f;
// A singer of the chorus this near the courier is coming for her (its spike drivers reach
// some ten thousand).
constexpr float kHuntedWithin = 12000.0f;
// Short range, where a ship told to close in stays (hull to hull), less a margin.
constexpr float kShortRange = 3200.0f;
// The chorus's mission, and how near the spire its song is recorded (the mission's area round
// the spire reaches 2600 from its centre), with a margin.
constexpr int kChorusMission = 22;
constexpr float kInTheSong = 2000.0f;
// How long the courier waits for the flotilla to beat the chorus before she goes in anyway.
constexpr float kChorusPatience = 120.0f;

bool Interrupted(TScene* scene)
{
    return Scene() != scene || !g_mainView->pauseScreen || g_mainView->pauseScreen->visible;
}

const char* NameOf(TShip* s) { return s && s->entity && s->entity->Name() ? s->entity->Name() : "?"; }
bool Fighting(TShip* s) { return s && s->damageStage < 2 && !s->IsBoat() && !s->dead; }
bool Named(TShip* s, const char* name) { return s && s->entity && s->entity->Name() && strcasecmp(s->entity->Name(), name) == 0; }
// The share of its hull a ship has lost, in percent (the scripts' "damage").
float Damage(TShip* s)
{
    float v = 0.0f;
    return s->GetVar(&v, "damage") ? v : 0.0f;
}
float Apart(TShip* a, TShip* b) { return VecLength(VecSub(a->Centre(), b->Centre())); }
// Within short range of another ship's hull (where Close In takes a ship), with a margin.
bool AtShortRange(TShip* a, TShip* b) { return Apart(a, b) - a->Radius() - b->Radius() < kShortRange; }

GITacticsPanel* OwnEntry(GITactics* hud, TShip* ship)
{
    for (int i = 0; i < hud->ownCount && i < int(std::size(hud->shipPanels)); ++i)
        if (hud->shipPanels[i] && hud->shipPanels[i]->ship == ship && hud->shipPanels[i]->window)
            return hud->shipPanels[i];
    return nullptr;
}
GITacticsPanel* TargetEntry(GITactics* hud, TShip* ship)
{
    for (int i = 0; i < hud->targetCount && i < int(std::size(hud->targetPanels)); ++i)
        if (hud->targetPanels[i] && hud->targetPanels[i]->ship == ship && hud->targetPanels[i]->window)
            return hud->targetPanels[i];
    return nullptr;
}
bool Running(TShip* own, TShip* target, const char* tactic)
{
    const char* command = RunningCommandName(own);
    return command && strcasecmp(command, tactic) == 0 && CommandTarget(own) == target;
}
bool ClosingOn(TShip* own, TShip* target) { return Running(own, target, "Player_Close"); }
VarTree* MissionPool(int mission)
{
    const auto& missions = static_cast<const UTable<UMission>&>(g_universe->missions);
    if (mission <= 0 || mission >= UUniverse::kMissions || !missions[size_t(mission)].IsDefined())
        return nullptr;
    return missions[size_t(mission)].pool.get();
}
// An objective of the mission as its status page shows it (0 open, 1 met, 2 failed).
float Objective(int mission, int number)
{
    VarTree* pool = MissionPool(mission);
    return pool ? pool->GetVarValueF("Objective%d", number) : 0.0f;
}
// The odds of the chorus's fight as the flotilla's captain weighs them a few seconds in (below
// one half he says so: "get her in and out quickly"); 0 before he has spoken.
float ChorusOdds()
{
    VarTree* pool = MissionPool(kChorusMission);
    return pool ? pool->GetVarValue("Odds") : 0.0f;
}
// An enemy that breaks off and falls back (its race's tactic sends the wounded away): it jumps
// out of the battle half a minute later, and is let go meanwhile.
bool BreakingOff(TShip* s)
{
    const char* command = RunningCommandName(s);
    return command && strcasecmp(command, "Withdraw") == 0;
}

} // namespace

// A ship of a race at war with the player's in the battle (a mission may set the sides of its
// battle apart from the races' standing).
bool HostileToPlayer(TShip* s)
{
    const int player = g_universe->PlayersRace(), race = s->RaceIndex();
    if (race < 0 || race == player)
        return false;
    if (TScene* scene = Scene())
        return scene->AreHostile(race, player);
    return g_universe->Relation(race, player) < 0.0f;
}

// One order for the mission; false when there is none to give (the random orders go on).
bool Autoplayer::FightForTheMission(TScene* scene)
{
    GITactics* hud = Hud();
    if (!hud || scene->battleOver)
        return false;
    const int player = g_universe->PlayersRace();
    TShip *keep = nullptr, *quillon = nullptr, *spire = nullptr, *focus = nullptr;
    int hostiles = 0;
    std::vector<TShip*> own;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (Named(s, "Tallow Keep") && s->RaceIndex() == player && !s->dead)
            keep = s;
        else if (Named(s, "Quillon") && s->RaceIndex() == player && Fighting(s))
            quillon = s;
        else if (Named(s, "Song Spire") && !s->dead)
            spire = s;
        if (s->RaceIndex() == player && Fighting(s) && s->Can(CapSelectable) && !InTheMissionsCare(s) && OwnEntry(hud, s))
            own.push_back(s);
        // The spire is a hulk that sings, not a ship to fight; one that breaks off is let go.
        if (!Fighting(s) || !HostileToPlayer(s) || !TargetEntry(hud, s) || Named(s, "Song Spire") || BreakingOff(s))
            continue;
        ++hostiles;
        // The enemy fired on already, while it fights; else the tender that boards the
        // carrier; else the enemy hurt the most.
        if (s == battle.focus)
            focus = s;
        else if (focus != battle.focus || !battle.focus)
            if (!focus || (Named(s, "Gullet") && !Named(focus, "Gullet")) ||
                (!Named(focus, "Gullet") && Damage(s) > Damage(focus)))
                focus = s;
    }
    // The singer nearest the courier: when it comes for her she keeps away from it, and it is
    // the flotilla's target before any other (the swarm goes for the ship it hurts best, and
    // the courier is that ship).
    TShip* nearest = nullptr;
    if (quillon)
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (Fighting(s) && HostileToPlayer(s) && TargetEntry(hud, s) && !Named(s, "Song Spire") && !BreakingOff(s) &&
                (!nearest || Apart(s, quillon) < Apart(nearest, quillon)))
                nearest = s;
    if (nearest && Apart(nearest, quillon) < kHuntedWithin)
        focus = nearest;
    battle.focus = focus;

    // Marines across to the carrier from the ship nearest to her, once they are ready.
    if (keep && scene->time >= battle.nextParty) {
        TShip* nearest = nullptr;
        for (TShip* s : own)
            if (Apart(s, keep) < kBoardingReach && (!nearest || Apart(s, keep) < Apart(nearest, keep)))
                nearest = s;
        if (nearest) {
            Note(std::string("mission: marines from ") + NameOf(nearest) + " to the Tallow Keep (B)");
            gamerun::ClickPanelWindow(*game, OwnEntry(hud, nearest)->window, 90, 20);
            game->Run(0.4f);
            if (Interrupted(scene))
                return true;
            game->Key('B');
            battle.nextParty = scene->time + kPartyInterval;
            ++record.orders["marines sent"];
            return true;
        }
    }

    // The courier goes into the song at the spire once the chorus that guards it is beaten
    // (the rest of the flotilla fights it meanwhile), and holds there until the song is
    // recorded, whatever comes then: the flotilla takes that on.
    if (quillon && spire && TargetEntry(hud, spire) && battle.mission == kChorusMission &&
        Objective(kChorusMission, 2) == 0.0f) {
        // In once the chorus is beaten; at once when the captain finds the odds poor; and in
        // any case when the fight has dragged on (a singer that chases her round the field
        // draws the flotilla after it).
        const float odds = ChorusOdds();
        if (hostiles == 0 || (odds > 0.0f && odds < 0.5f) || scene->time - battle.start > kChorusPatience)
            battle.inTheSong = true;
        if (battle.inTheSong && !ClosingOn(quillon, spire) && Apart(quillon, spire) > kInTheSong)
            return CloseOn(scene, quillon, spire);
        // Until then she keeps away from a singer that comes for her (behind the flotilla, out
        // of the chorus's reach, she waits where she is: led round the field, a singer draws
        // the flotilla after it).
        if (!battle.inTheSong && nearest && Apart(nearest, quillon) < kHuntedWithin &&
            !Running(quillon, nearest, "Player_Runaway"))
            return GiveTactic(scene, quillon, nearest, "Player_Runaway");
    }

    if (!focus)
        return false;
    // A ship at short range of the enemy fights it there: its Close In is done, and given
    // again it would put the ship's energy back into its engines.
    for (TShip* s : own)
        if (!ClosingOn(s, focus) && !AtShortRange(s, focus) && s->Can(CapGroupMove))
            return CloseOn(scene, s, focus);
    return false;
}

// The ships a mission rests on, which the player keeps out of the fight: the lamed carrier,
// the courier that listens to the chorus (she has orders of her own) and the relay hiding
// behind its veil; and the spire that sings the song she records, no target to shoot at.
bool Autoplayer::InTheMissionsCare(TShip* s)
{
    return Named(s, "Tallow Keep") || Named(s, "Quillon") || Named(s, "Lamplighter") || Named(s, "Song Spire");
}

// The ship's entry, the target's entry, the command page and Close In.
bool Autoplayer::CloseOn(TScene* scene, TShip* ship, TShip* target) { return GiveTactic(scene, ship, target, "Player_Close"); }

// The ship's entry, the target's entry, the command page and the tactic's button there.
bool Autoplayer::GiveTactic(TScene* scene, TShip* ship, TShip* target, const char* tactic)
{
    const bool close = strcasecmp(tactic, "Player_Close") == 0;
    GITactics* hud = Hud();
    GITacticsPanel* entry = OwnEntry(hud, ship);
    if (!entry)
        return false;
    Note(std::string("mission: ") + NameOf(ship) + (close ? " closes in on " : " keeps away from ") + NameOf(target));
    gamerun::ClickPanelWindow(*game, entry->window, 90, 20);
    game->Run(0.4f);
    GITacticsPanel* aim = TargetEntry(hud, target);
    if (Interrupted(scene) || scene->firstSelected != ship || !aim)
        return true;
    gamerun::ClickPanelWindow(*game, aim->window, 60, 20);
    game->Run(0.5f);
    if (Interrupted(scene) || scene->firstSelected != ship || scene->playerTarget != target)
        return true;
    if (ship->statusPage != 2) {
        for (auto* p : gamerun::PanelsOf<GITacticsSwitchPanel>(hud))
            if (p->buttonIndex == 2)
                gamerun::ClickPanelWindow(*game, p->window, 20.0f, 16.0f);
        game->Run(0.8f);
    }
    if (Interrupted(scene) || scene->firstSelected != ship)
        return true;
    GITacticsCommandPanel* button = nullptr;
    for (GITacticsCommandPanel* p : gamerun::PanelsOf<GITacticsCommandPanel>(hud))
        if (p->command && strcasecmp(p->command->GetName(), tactic) == 0)
            button = p;
    if (!button || !button->visible || !button->usable)
        return true;
    gamerun::ClickPanelWindow(*game, button->window, 25.0f, 15.0f);
    ++record.orders[close ? "mission close-ins" : "mission keep-aways"];
    if (!ship->command || !close)
        return true;
    // Followed by the check of closing orders, as the random ones are.
    for (auto& c : battle.closing)
        if (c.ship == ship)
            c.ship = nullptr;
    Fight::Closing c;
    c.ship = ship;
    c.target = target;
    c.since = scene->time;
    battle.closing.push_back(c);
    return true;
}

} // namespace autoplay
