// The map: the conduit network that links the star systems, the tree queries of the
// screens and the strategy code, the moves of characters and ships, celestial bodies'
// mining, orbits and colonies, and the naming of a system's bodies.

#include "TurnFixture.h"

#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UFleet.h"
#include "strategy/ULocation.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <deque>
#include <set>

namespace {

class Map : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    // The systems reachable from one over open links.
    std::set<std::string> Reachable(const char* from)
    {
        std::set<std::string> seen = {from};
        std::deque<USystem*> open = {Find<USystem>(from)};
        while (!open.empty()) {
            USystem* s = open.front();
            open.pop_front();
            for (const auto& link : s->links)
                if (link->IsOpen() && seen.insert(link->to->name).second)
                    open.push_back(link->to);
        }
        return seen;
    }

    static std::vector<std::string> Names(const EntityList& list)
    {
        std::vector<std::string> out;
        for (UEntity* e : list)
            out.emplace_back(e->name);
        return out;
    }
};

TEST_F(Map, TheConduitsLinkEverySystem)
{
    const std::set<std::string> all = {"Halvan", "Ebrine", "Lanterne", "Cinderfall", "Drossa", "Umbrel", "Omsur"};
    for (const std::string& s : all)
        EXPECT_EQ(Reachable(s.c_str()), all) << s;
    // Each link knows the conduits between its two systems.
    auto* halvan = Find<USystem>("Halvan");
    std::map<std::string, std::string> via;
    for (const auto& link : halvan->links) {
        ASSERT_EQ(link->conduits.size(), 1u);
        via[link->to->name] = link->conduits[0]->name;
    }
    EXPECT_EQ(via, (std::map<std::string, std::string>{
                       {"Cinderfall", "Ashen Way"}, {"Ebrine", "Amber Run"}, {"Lanterne", "Amber Run"}}));
    // Closing Ashmere's gate cuts the Concord's road to the border; the Brood's road stays.
    auto* ashen = Find<UConduit>("Ashen Way");
    auto* ashmere = Find<UCelestial>("Ashmere");
    ASSERT_TRUE(ashen->CloseGate(ashmere));
    EXPECT_FALSE(ashen->CloseGate(ashmere));
    EXPECT_EQ(ashen->FindGate(ashmere), nullptr);
    for (const auto& link : halvan->links)
        EXPECT_EQ(link->IsOpen(), std::string(link->to->name) != "Cinderfall");
    EXPECT_EQ(Reachable("Halvan").size(), 7u); // round about, through Lanterne and Umbrel
    EXPECT_EQ(ashmere->FindConduit(), nullptr);
    ASSERT_TRUE(ashen->OpenGate(ashmere));
    EXPECT_FALSE(ashen->OpenGate(ashmere));
    EXPECT_EQ(ashmere->FindConduit(), ashen);
    // A closed gate is saved apart from the open ones, so that a loaded game can open it again.
    ashen->CloseGate(ashmere);
    std::string saved = SaveText([&](DStream* s) {
        std::string indent;
        ashen->SaveFields(s, indent);
    });
    const size_t open = saved.find("GATES"), closed = saved.find("CLOSEDGATES");
    ASSERT_NE(closed, std::string::npos);
    EXPECT_LT(open, saved.find("\"Sarn\""));
    EXPECT_LT(saved.find("\"Sarn\""), closed);
    EXPECT_GT(saved.find("\"Ashmere\""), closed);
}

TEST_F(Map, TwoConduitsBetweenTwoSystemsShareOneLink)
{
    std::string folder = CopyDemoData();
    Put("universe/conduits/zz.conduit",
        "Name \"Second Way\"\r\nTravelTime 3\r\ngates\r\n \"Haskel\" 0 0 0 0 0 0 0 0 0\r\n \"Soot\" 0 0 0 0 0 0 0 0 0\r\nend\r\n");
    Start(folder);
    auto* halvan = Find<USystem>("Halvan");
    int toCinderfall = 0;
    for (const auto& link : halvan->links)
        if (std::string(link->to->name) == "Cinderfall") {
            ++toCinderfall;
            EXPECT_EQ(link->conduits.size(), 2u);
        }
    EXPECT_EQ(toCinderfall, 1);
    auto* second = Find<UConduit>("Second Way");
    EXPECT_FLOAT_EQ(second->AlienTravelTime, 6.0f);
    std::vector<ConduitGate*> gates;
    Find<UCelestial>("Soot")->CollectConduitGates(gates);
    ASSERT_EQ(gates.size(), 1u);
    EXPECT_EQ(gates[0]->conduit, second);
}

TEST_F(Map, RevealingAConduitShowsItsSystemsOnTheStarMap)
{
    EntityList shown;
    CollectStarmapSystems(&shown);
    EXPECT_EQ(shown.Count(), 6);
    EXPECT_FALSE(shown.Contains(Find("Drossa")));
    auto* spiral = Find<UConduit>("Drossk Spiral");
    EntityCommand reveal(CMD_REVEAL_CONDUIT);
    spiral->HandleCommand(&reveal);
    EXPECT_TRUE(reveal.handled);
    EntityCommand again(CMD_REVEAL_CONDUIT);
    spiral->HandleCommand(&again);
    EXPECT_FALSE(again.handled);
    shown.DeleteAll();
    CollectStarmapSystems(&shown);
    EXPECT_EQ(shown.Count(), 7);
    // The export writes what the file said, the game what is shown now.
    auto* drossa = Find<USystem>("Drossa");
    std::string game = SaveText([&](DStream* s) {
        std::string indent;
        drossa->SaveFields(s, indent);
    });
    EXPECT_NE(game.find("VisibleOnStarmap"), std::string::npos);
    universe->saveMode = 3;
    std::string exported = SaveText([&](DStream* s) {
        std::string indent;
        drossa->SaveFields(s, indent);
    });
    universe->saveMode = 0;
    EXPECT_EQ(exported.find("VisibleOnStarmap"), std::string::npos);
}

// The star-system export, which the game itself never runs: every system is written back to
// its own file with the map alone (its bodies and places in tree order, no variables, fleets,
// colonies or ships that are not part of the scenery), and the universe's save mode is the
// game's again afterwards.
TEST_F(Map, TheSystemExportRewritesEachSystemFileWithTheMapAlone)
{
    std::string folder = CopyDemoData();
    Start(folder);
    EntityList systems;
    universe->CollectOfKind(KIND_SYSTEM, &systems);
    ASSERT_EQ(systems.Count(), 7);
    std::map<std::string, std::vector<std::string>> bodies; // by file: the bodies in tree order
    for (UEntity* e : systems) {
        auto* system = static_cast<USystem*>(e);
        std::string file = system->fileName;
        std::replace(file.begin(), file.end(), '\\', '/');
        EntityList found;
        system->CollectOfKind(KIND_CELESTIAL, &found);
        ASSERT_FALSE(found.Empty()) << file;
        for (UEntity* b : found)
            bodies[file].emplace_back(b->name);
        std::filesystem::remove(std::filesystem::path(folder) / file);
    }
    ASSERT_TRUE(universe->SaveSystems());
    EXPECT_EQ(universe->saveMode, 0);
    for (const auto& [file, names] : bodies) {
        std::ifstream in(std::filesystem::path(folder) / file, std::ios::binary);
        ASSERT_TRUE(in) << file << " was not written";
        std::stringstream text;
        text << in.rdbuf();
        const std::string written = text.str();
        size_t at = 0;
        for (const std::string& name : names) {
            at = written.find("Name \"" + name + "\"", at);
            ASSERT_NE(at, std::string::npos) << file << ": " << name << " missing or out of order";
        }
        // Block keywords stand alone on their lines ("SHIP" also ends "FLAGSHIP" and "COLONYSHIP").
        for (const char* left : {"VARS\n", "FLEET\n", "FLEETLOGIC\n", "COLONY\n", "SHIP\n", "NPC\n"})
            EXPECT_EQ(written.find(left), std::string::npos) << file << " holds " << left;
    }
    // Ships of the fleets are left out, however deep they stand.
    EXPECT_EQ(bodies.count("universe/systems/halvan.system"), 1u);
    std::ifstream halvan(std::filesystem::path(folder) / "universe/systems/halvan.system", std::ios::binary);
    std::stringstream text;
    text << halvan.rdbuf();
    EXPECT_EQ(text.str().find("Warden"), std::string::npos);
    EXPECT_NE(text.str().find("Name \"Tirn\""), std::string::npos);
}

TEST_F(Map, ShipsAndHostilesAtAPlace)
{
    EntityList ships;
    CollectShipsAt(Find("Cinderfall"), &ships);
    EXPECT_TRUE(ships.Empty()); // they stand at the bodies
    CollectShipsAt(Find("Ashmere"), &ships);
    EXPECT_EQ(Names(ships), (std::vector<std::string>{"Gnash", "Rend", "Scour", "Dawnward", "Harrier", "Stillwater"}));
    // A moon's ships are not its planet's.
    auto* harrier = Find("Harrier");
    harrier->SetParent(Find("Clinker"), 0);
    ships.DeleteAll();
    CollectShipsAt(Find("Kiln"), &ships);
    EXPECT_TRUE(ships.Empty());
    harrier->SetParent(Find("Vanguard Flotilla"), 0);

    int race = -9, count = -9;
    EXPECT_TRUE(HasHostilesAt(Find("Ashmere"), &race, &count));
    EXPECT_EQ(race, 1);
    EXPECT_EQ(count, 3);
    // Hostile ships of a second race are not counted; neutral ones never.
    universe->races[4].exists = 1;
    universe->SetRelation(4, 0, -10.0f);
    auto* stranger = new UShip();
    stranger->Init();
    stranger->SetRace(4);
    stranger->SetName("Stranger");
    stranger->SetParent(Find("Ashmere"), 0);
    EXPECT_TRUE(HasHostilesAt(Find("Ashmere"), &race, &count));
    EXPECT_EQ(race, 1);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(HasHostilesAt(Find("Lathe"), &race, &count)); // the guilds' convoy: relation 15
    // Only the first race met counts when two are hostile.
    for (const char* n : {"Gnash", "Rend", "Scour"})
        Find(n)->SetParent(Find("Soot"), 0);
    EXPECT_TRUE(HasHostilesAt(Find("Ashmere"), &race, &count));
    EXPECT_EQ(race, 4);
    EXPECT_EQ(count, 1);
    // Destroyed in a battle (marked while a turn is open): no longer there to fight.
    universe->busy = 1;
    stranger->Remove();
    EXPECT_FALSE(HasHostilesAt(Find("Ashmere"), nullptr, nullptr));
    universe->busy = 0;
    // A story mission: always true; without hostile ships there no race (never the
    // player's own), with them the race met first.
    Find("Ashmere")->hasStoryMission = 4;
    race = count = -9;
    EXPECT_TRUE(HasHostilesAt(Find("Ashmere"), &race, &count));
    EXPECT_EQ(race, -1);
    EXPECT_EQ(count, 0);
    Find("Gnash")->SetParent(Find("Ashmere"), 0);
    EXPECT_TRUE(HasHostilesAt(Find("Ashmere"), &race, &count));
    EXPECT_EQ(race, 1);
    EXPECT_EQ(count, 1);
}

// The player's race has three fleets: the Home Guard and the Pathfinder Group at Halvar, and
// the flotilla its flagship leads. Orders, missions and ships that join go to the flagship's
// fleet wherever it stands in the tree, also behind the home fleets (Lanterne comes after
// Halvan); a race without a flagship has its first fleet.
TEST_F(Map, ThePlayersFleetIsTheOneItsFlagshipLeads)
{
    UFleet* flotilla = static_cast<UFleet*>(Find("Vanguard Flotilla"));
    ASSERT_NE(flotilla, nullptr);
    ASSERT_NE(Find("Dawnward")->FindAncestor(KIND_FLEET), nullptr);
    EXPECT_EQ(FindFleetOfRace(0), flotilla);
    flotilla->SetParent(Find("Glimmer"), 0);
    EXPECT_EQ(FindFleetOfRace(0), flotilla) << "a home fleet came first in the tree";
    // The flagship goes over to the Home Guard: that fleet leads now.
    Find("Dawnward")->SetParent(Find("Home Guard"), 0);
    EXPECT_EQ(FindFleetOfRace(0), Find("Home Guard"));
    // No flagship in any fleet: the first fleet of the tree.
    Find("Dawnward")->SetParent(Find("Sarn"), 0);
    UFleet* first = FindFleetOfRace(0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, flotilla);
    EXPECT_EQ(first->GetRace(), 0);
    // Other races as before.
    EXPECT_EQ(FindFleetOfRace(2)->GetRace(), 2);
}

TEST_F(Map, FleetsLocationsAndThePlayersShips)
{
    UFleet* guilds = FindFleetOfRace(2);
    ASSERT_NE(guilds, nullptr);
    EXPECT_EQ(guilds->GetRace(), 2);
    UFleet* players = FindFleetOfRace(0);
    ASSERT_NE(players, nullptr);
    EXPECT_EQ(players->GetRace(), 0);
    guilds->hidden = 1;
    EXPECT_NE(FindFleetOfRace(2), guilds);
    guilds->hidden = 0;
    // A fleet inside a location marker is not found.
    auto* spot = new ULocation();
    spot->Init();
    spot->SetName("Hideout");
    spot->SetParent(Find("Lathe"), 0);
    Find("Guild Convoy")->SetParent(spot, 0);
    EXPECT_NE(FindFleetOfRace(2), Find("Guild Convoy"));
    // Markers, also those inside hidden entities, unless they are hidden themselves.
    auto* inner = new ULocation();
    inner->Init();
    inner->SetName("Deep");
    inner->SetParent(Find("Guild Convoy"), 0);
    Find("Guild Convoy")->hidden = 1;
    auto* secret = new ULocation();
    secret->Init();
    secret->SetName("Secret");
    secret->hidden = 1;
    secret->SetParent(Find("Lathe"), 0);
    EntityList markers;
    CollectVisibleLocations(Find("Lathe"), &markers);
    EXPECT_EQ(Names(markers), (std::vector<std::string>{"Hideout", "Deep"}));

    EXPECT_EQ(FindPlayersShipNamed("harrier"), Find("Harrier"));
    EXPECT_EQ(FindPlayersShipNamed("Gnash"), nullptr);
    EXPECT_EQ(FindPlayersShipByName("HARRIER"), Find("Harrier"));
    EXPECT_EQ(FindPlayersShipByName("Gnash"), nullptr); // another race's ship
    EXPECT_EQ(FindPlayersShipByName(nullptr), nullptr);
    EXPECT_EQ(FindCelestialByName("clinker"), Find("Clinker"));
    EXPECT_EQ(FindCelestialByName("Harrier"), nullptr);
    EntityList mine;
    CollectPlayersShips(&mine);
    EXPECT_TRUE(mine.Contains(Find("Harrier")));
    EXPECT_FALSE(mine.Contains(Find("Halvar Colony")));
    EXPECT_FALSE(mine.Contains(Find("Gnash")));
}

// A place that takes characters (query 24).
class Quarters : public UEntity {
public:
    void HandleQuery(EntityQuery* query) override
    {
        if (query->code == QUERY_MAY_TAKE_NPC)
            query->handled = 1;
        else
            UEntity::HandleQuery(query);
    }
};

TEST_F(Map, CharactersAndShipsMoveInsideTheirPlace)
{
    UEntity* corin = Find("Corin Halloway");
    UEntity* dawnward = Find("Dawnward");
    auto* quarters = new Quarters();
    quarters->Init();
    quarters->SetName("Quarters");
    quarters->SetParent(Find("Ashmere"), 0);
    MoveNpc(corin, quarters);
    EXPECT_EQ(corin->Parent(), quarters);
    // A place that refuses, a place in another system, not a character: nothing moves.
    MoveNpc(corin, Find("Ember Claw"));
    EXPECT_EQ(corin->Parent(), quarters);
    auto* faraway = new Quarters();
    faraway->Init();
    faraway->SetName("Far Quarters");
    faraway->SetParent(Find("Halvar"), 0);
    MoveNpc(corin, faraway);
    EXPECT_EQ(corin->Parent(), quarters);
    MoveNpc(dawnward, quarters);
    EXPECT_EQ(dawnward->Parent(), Find("Vanguard Flotilla"));

    auto* flotilla = Find<UFleet>("Vanguard Flotilla");
    LeaveFleetAtCelestial(flotilla, Find("Harrier"));
    EXPECT_EQ(Find("Harrier")->Parent(), Find("Ashmere"));
    LeaveFleetAtCelestial(flotilla, Find("Gnash")); // not in the fleet
    EXPECT_EQ(Find("Gnash")->Parent(), Find("Ember Claw"));
}

TEST_F(Map, MiningDepletesABodyWithOneNoticePerThreshold)
{
    auto* ashmere = Find<UCelestial>("Ashmere");
    ASSERT_FLOAT_EQ(ashmere->YearsEnergy, 100.0f);
    pool->SetVar("G_AmortizePlus", 100.0f);
    auto levels = [&] {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : universe->history)
            if (auto* d = dynamic_cast<UEventCelestialDepleted*>(e.get()))
                out.emplace_back(d->resource, d->level);
        return out;
    };
    float energy = ashmere->YearsEnergy;
    int mines = 0;
    while (ashmere->YearsEnergy > 5.0f && mines < 10000) {
        MinedCommand mine(1.0f, 1.0f, 0.01f);
        ashmere->HandleCommand(&mine);
        EXPECT_TRUE(mine.handled);
        ++mines;
    }
    EXPECT_LT(ashmere->YearsEnergy, energy);
    // Each resource crossed a quarter and a tenth once (both amortize by half).
    EXPECT_EQ(levels(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {0, 2}, {1, 2}}));
    EXPECT_FLOAT_EQ(ashmere->yearsMined, mines * 0.01f);
    // A mining period of nothing takes nothing.
    float before = ashmere->YearsStock;
    MinedCommand none(1.0f, 1.0f, 0.0f);
    ashmere->HandleCommand(&none);
    EXPECT_FLOAT_EQ(ashmere->YearsStock, before);
}

// Halvar's ore was worked down before the demo begins (its first survey counted far more than
// is left): the colony's mining takes it below a quarter within the first decade, and the
// player is told so once.
TEST_F(Map, HalvarsWornMinesAreToldOfWithinTheFirstDecade)
{
    auto* halvar = Find<UCelestial>("Halvar");
    ASSERT_GT(halvar->YearsStock, 0.25f * halvar->OrigYearsStock);
    for (int turn = 0; turn < 14; ++turn)
        Turn();
    std::vector<std::pair<int, float>> told; // level, year
    for (const auto& e : universe->history)
        if (auto* d = dynamic_cast<UEventCelestialDepleted*>(e.get()); d && d->about == halvar && d->resource == 1)
            told.emplace_back(d->level, d->year);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, 1); // a quarter left
    EXPECT_LE(told[0].second, 2110.0f);
    EXPECT_LE(halvar->YearsStock, 0.25f * halvar->OrigYearsStock);
}

TEST_F(Map, OrbitsSpinsAndColonies)
{
    auto* ashmere = Find<UCelestial>("Ashmere");
    auto* ember = Find<UCelestial>("Ember");
    pool->SetVar("Date", 0.0f);
    EXPECT_NEAR(ashmere->GetOrbitAngle(), ashmere->OrbitalPos, 1e-5f);
    EXPECT_NEAR(ashmere->GetSpinAngle(), ashmere->RotPos, 1e-5f);
    EXPECT_FLOAT_EQ(ember->GetSpinAngle(), 0.0f);
    // Half a year of the body later it stands opposite.
    pool->SetVar("Date", ashmere->YearLength * 0.002739726f * 0.5f);
    float half = std::fmod(ashmere->OrbitalPos + 3.14159265f, 6.2831853f);
    EXPECT_NEAR(ashmere->GetOrbitAngle(), half, 1e-3f);
    ashmere->YearLength = 0.0f;
    EXPECT_FLOAT_EQ(ashmere->GetOrbitAngle(), ashmere->OrbitalPos);
    // Moons without an orbit radius: 0.5 for the first, then half as far again each.
    auto* planet = new UCelestial();
    planet->Init();
    planet->SetParent(Find("Umbrel"), 0);
    UCelestial* moons[2];
    for (UCelestial*& moon : moons) {
        moon = new UCelestial();
        moon->Init();
        moon->SetParent(planet, 0);
        moon->ResolveLinks();
    }
    EXPECT_FLOAT_EQ(moons[0]->OrbitRad, 0.5f);
    EXPECT_FLOAT_EQ(moons[1]->OrbitRad, 0.75f);
    EXPECT_EQ(moons[1]->system, Find("Umbrel"));
    // Bodies go nowhere but into systems and to other bodies.
    EXPECT_FALSE(moons[1]->SetParent(Find("Guild Convoy"), 0));
    EXPECT_EQ(moons[1]->Parent(), planet);

    auto* halvar = Find<UCelestial>("Halvar");
    EXPECT_FALSE(halvar->CanStartColony(true));           // a colony is there
    EXPECT_FALSE(ashmere->CanStartColony(true));          // hostiles are there
    EXPECT_TRUE(Find<UCelestial>("Kiln")->CanStartColony(true));
    EXPECT_FALSE(Find<UCelestial>("Kiln")->CanStartColony(false));
    EXPECT_FALSE(Find<UCelestial>("Kiln")->StartColony(0)); // no colony ship there
    float progress = -1.0f;
    EXPECT_FALSE(halvar->GetColonizingProgress(&progress));
    auto* seed = Find<UColonyShip>("Seedbearer");
    seed->founding = 1;
    EXPECT_TRUE(halvar->GetColonizingProgress(&progress));
    EXPECT_FLOAT_EQ(progress, 0.0f);
    EXPECT_FLOAT_EQ(seed->GetFoundingProgress(), 0.0f);
}

TEST_F(Map, NamingASystemsBodies)
{
    auto* umbrel = Find<USystem>("Umbrel");
    umbrel->SetName("Umbrel Reach");
    umbrel->NameBodies();
    std::vector<std::string> names;
    EntityList bodies;
    umbrel->CollectAnyDescendants([](UEntity* e, bool*, bool*, void*) { return e->kind == KIND_CELESTIAL; }, &bodies,
                                  nullptr);
    for (UEntity* b : bodies)
        names.emplace_back(b->name);
    // Planets are numbered first, then the stars lettered; moons after their planet.
    std::set<std::string> got(names.begin(), names.end());
    EXPECT_TRUE(got.count("Umbrel")) << ::testing::PrintToString(names);
    EXPECT_TRUE(got.count("Umbrel I")) << ::testing::PrintToString(names);
    for (const std::string& n : names)
        EXPECT_TRUE(n.rfind("Umbrel", 0) == 0) << n;
    // A system whose name is one word gives its bodies the numbers alone.
    auto* omsur = Find<USystem>("Omsur");
    omsur->NameBodies();
    EXPECT_NE(universe->FindAnyByName(" I"), nullptr);
    EXPECT_NE(universe->FindAnyByName(" II Moon A"), nullptr);
}

} // namespace
