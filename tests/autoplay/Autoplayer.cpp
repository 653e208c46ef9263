#include "autoplay/Autoplayer.h"
#include "autoplay/GameLook.h"

#include "autoplay/GuiTargets.h"
#include "autoplay/Keyboard.h"

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiIcon.h"
#include "platform/PKeys.h"
#include "platform/PPath.h"
#include "screens/GIBriefing.h"
#include "screens/GIDate.h"
#include "screens/GIDateList.h"
#include "screens/GIEvaluation.h"
#include "screens/GIGalaxy.h"
#include "screens/GIMail.h"
#include "screens/GIMsgBox.h"
#include "screens/GINpcDialog.h"
#include "screens/GIPause.h"
#include "screens/GIProjectPanel.h"
#include "screens/GIStartScrn.h"
#include "screens/GISystem.h"
#include "screens/GISystemLists.h"
#include "screens/GISystemPanels.h"
#include "screens/GITactics.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/PlayerCommand.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "support/BattleOrders.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "support/MenuSaves.h"
#include "support/TestPaths.h"
#include "tactics/SceneGate.h"
#include "tactics/TScene.h"
#include "tactics/TFormation.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

using gamerun::GameRun;

namespace autoplay {

namespace {

// A battle that may neither be left nor ends after this much of its own time is stuck.
constexpr float kBattleLimit = 600.0f;
// A ship told to close in comes within short range (3500) of its target's hull in this time,
// give or take where its pilot reckons the edge of that range.
constexpr float kCloseBand = 3500.0f * 1.05f;
constexpr float kCloseTime = 150.0f;
constexpr float kCloseGain = 500.0f; // metres a closing ship gains at least within kCloseTime
// End Turn presses without a new year before the game counts as stuck.
constexpr int kPressesWithoutYear = 6;

// The player's fleet travels a conduit (between the gates of two systems).
bool InConduit()
{
    UFleet* fleet = g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr;
    return fleet && !fleet->removed && fleet->FindAncestor(KIND_CONDUIT);
}
// In a battle: its interface, or the briefing or mission status over it (the equipment
// screen over a place is no battle).
bool InBattle()
{
    return g_mainView && g_mainView->state == GVSpace::StateLocation && Scene() &&
           g_mainView->mode != GVSpace::ModeEquip && (Hud()->visible || (g_mainView->pauseScreen && g_mainView->pauseScreen->visible));
}

// (Beside the entity's own name, which this overload would hide.)
using autoplay::NameOf;
const char* NameOf(TShip* s) { return s ? NameOf(static_cast<UEntity*>(s->entity)) : "?"; }

// The camera rides behind a missile in flight (a mission shows its launch that way).
bool RidingMissile(const TScene* scene)
{
    const TShip* chased = scene ? scene->chaseShip : nullptr;
    return chased && chased->boatShot && chased->boatShot->travel.a == 3 && chased->boatShot->travelActive;
}

bool Fighting(TShip* s) { return s && s->damageStage < 2 && !s->IsBoat(); }


// The player's ships in the universe, by name.
std::set<std::string> PlayersShips()
{
    std::set<std::string> names;
    if (!g_universe)
        return names;
    EntityList ships;
    g_universe->CollectIsKind(KIND_SHIP, &ships);
    const int player = g_universe->PlayersRace();
    for (UEntity* e : ships)
        if (e->GetRace() == player && !e->removed && e->Name() && *e->Name())
            names.insert(e->Name());
    return names;
}

// The ids of the player's ships in the universe, with their names.
// The mission's objectives as they stand (0 open, 1 met, 2 failed), for the trail.
std::string MissionObjectives(int number)
{
    const auto& missions = static_cast<const UTable<UMission>&>(g_universe->missions);
    if (number <= 0 || number >= UUniverse::kMissions || !missions[size_t(number)].IsDefined())
        return "no objectives";
    const UMission& m = missions[size_t(number)];
    VarTree* pool = m.pool.get();
    std::string out;
    for (const MissionObjective& o : m.objectives)
        out += (out.empty() ? "" : " ") + std::string(o.primary ? "objective " : "secondary ") +
               std::to_string(o.number) + "=" +
               std::to_string(pool ? int(pool->GetVarValueF("Objective%d", o.number)) : -1);
    return out.empty() ? "no objectives" : out;
}

std::map<uint32_t, std::string> PlayersShipIds()
{
    std::map<uint32_t, std::string> ids;
    if (!g_universe)
        return ids;
    EntityList ships;
    g_universe->CollectIsKind(KIND_SHIP, &ships);
    const int player = g_universe->PlayersRace();
    for (UEntity* e : ships)
        if (e->GetRace() == player && !e->removed && e->Name() && *e->Name())
            ids[e->GetId()] = e->Name();
    return ids;
}

std::string Joined(const std::set<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

std::string SaveFile(const std::string& name) { return PPath::ToNative(GameApplication::SavePath(name.c_str()).c_str()); }

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where two saves part: "same", or the offset and the bytes there.
std::string WherePart(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    if (at == a.size() && at == b.size())
        return "same";
    std::string text = "differ at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + "/" +
                       std::to_string(b.size()) + ": ";
    for (const std::string* s : {&a, &b}) {
        text += "[";
        for (size_t i = at >= 20 ? at - 20 : 0; i < at + 30 && i < s->size(); ++i) {
            const unsigned char c = static_cast<unsigned char>((*s)[i]);
            text += c >= 32 && c < 127 ? std::string(1, char(c)) : std::string("~");
        }
        text += "] ";
    }
    return text;
}

// The log's error lines, counted while the game runs.
std::vector<std::string>& LogErrors()
{
    static std::vector<std::string> lines;
    return lines;
}
void ObserveLog(const char* line)
{
    if (std::strstr(line, "ERROR") && LogErrors().size() < 50)
        LogErrors().emplace_back(line);
}

// A text that reads as a text key rather than a text: a word of letters and digits joined by
// underscores ("MSG_Glimmer_Late"), or one long upper-case word that is no text's upper case.
bool KeyLike(const std::string& s)
{
    if (s.size() < 4 || s.find(' ') != std::string::npos)
        return false;
    bool underscore = false, lower = false, letters = true;
    for (char c : s) {
        if (c == '_')
            underscore = true;
        else if (std::islower(static_cast<unsigned char>(c)))
            lower = true;
        else if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)))
            letters = false;
    }
    if (!letters || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    return underscore || (!lower && s.size() >= 8);
}

// How the mission came out: lost when a primary objective failed, won when every primary
// objective was met (or the mission says so in its "Won" and "Lost"), else left undecided.
int MissionOutcome(int number)
{
    const auto& missions = static_cast<const UTable<UMission>&>(g_universe->missions);
    if (number <= 0 || number >= UUniverse::kMissions || !missions[size_t(number)].IsDefined())
        return EndLeft;
    const UMission& m = missions[size_t(number)];
    VarTree* pool = m.pool.get();
    if (!pool)
        return EndLeft;
    bool anyPrimary = false, allMet = true;
    for (const MissionObjective& o : m.objectives) {
        if (!o.primary)
            continue;
        anyPrimary = true;
        const float state = pool->GetVarValueF("Objective%d", o.number);
        if (state == 2.0f)
            return EndLost;
        allMet = allMet && state == 1.0f;
    }
    if (pool->GetVarValue("Lost") > 0.0f)
        return EndLost;
    if ((anyPrimary && allMet) || pool->GetVarValue("Won") > 0.0f)
        return EndWon;
    return EndLeft;
}

// The places that carry a story mission (the mail and the system view name them to the
// player), each with its star system.
std::vector<UEntity*> MissionPlaces()
{
    std::vector<UEntity*> places;
    if (!g_universe)
        return places;
    g_universe->FindAnyDescendant(
        [](UEntity* e, void* out) {
            if (e->hasStoryMission > 0 && !e->removed && e->FindAncestor(KIND_SYSTEM))
                static_cast<std::vector<UEntity*>*>(out)->push_back(e);
            return false;
        },
        &places);
    return places;
}

// The system of the player's first colony (the home world's docks), null without one.
USystem* HomeSystem()
{
    UEntity* colony = g_universe ? g_universe->FindOwnedExact(KIND_COLONY, g_universe->PlayersRace()) : nullptr;
    return colony ? static_cast<USystem*>(colony->FindAncestor(KIND_SYSTEM)) : nullptr;
}

// Whether a fleet holds a ship with guns.
bool Armed(UFleet* fleet)
{
    return fleet->FindDescendant(
               [](UEntity* e, void*) {
                   const UDeviceType* type = e->kind == KIND_DEVICE ? static_cast<UDevice*>(e)->deviceType : nullptr;
                   return type && type->DamageHull > 0.0f;
               },
               nullptr) != nullptr;
}

// A fleet's damage (the share of its ships' hulls and devices lost) from which it is mended
// before it goes on a mission.
constexpr float kHurtFleet = 0.03f;

// The research the Academy's mail asks for: the Brood's hive-song.
constexpr int kSignalStudy = 11;

// The first system on the way from one system to another over open links, null when there
// is none (or they are the same).
USystem* FirstHop(USystem* from, USystem* to)
{
    if (!from || !to || from == to)
        return nullptr;
    std::map<USystem*, USystem*> first;
    std::deque<USystem*> queue;
    for (const auto& link : from->links)
        if (link->IsOpen() && !first.count(link->to)) {
            first[link->to] = link->to;
            queue.push_back(link->to);
        }
    while (!queue.empty()) {
        USystem* s = queue.front();
        queue.pop_front();
        if (s == to)
            return first[s];
        for (const auto& link : s->links)
            if (link->IsOpen() && link->to != from && !first.count(link->to)) {
                first[link->to] = first[s];
                queue.push_back(link->to);
            }
    }
    return nullptr;
}

} // namespace

int Hops(USystem* from, USystem* to)
{
    if (!from || !to)
        return -1;
    std::map<USystem*, int> seen{{from, 0}};
    std::deque<USystem*> queue{from};
    while (!queue.empty()) {
        USystem* s = queue.front();
        queue.pop_front();
        if (s == to)
            return seen[s];
        for (const auto& link : s->links)
            if (link->IsOpen() && !seen.count(link->to)) {
                seen[link->to] = seen[s] + 1;
                queue.push_back(link->to);
            }
    }
    return -1;
}

namespace {

// The ships of a battle as they stand: name, race, damage stage, hull lost, command.
std::string ShipsOfScene(TScene* scene)
{
    std::string out;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (s->IsBoat() || !s->entity || !s->entity->Name() || !*s->entity->Name())
            continue;
        // How far the nearest ship of another race stands: a fight that cannot end is often
        // one whose sides never come within reach of each other.
        float nearest = -1.0f;
        for (TShip* o = scene->firstShip; o; o = o->nextShip)
            if (o != s && !o->IsBoat() && o->RaceIndex() != s->RaceIndex()) {
                const float d = VecLength(VecSub(o->Centre(), s->Centre()));
                if (nearest < 0.0f || d < nearest)
                    nearest = d;
            }
        char line[240];
        const char* command = RunningCommandName(s);
        std::snprintf(line, sizeof line, "%s%s (race %d, stage %d, hull lost %.0f, nearest other race %.0f%s%s)",
                      out.empty() ? "" : "; ", s->entity->Name(), s->RaceIndex(), s->damageStage,
                      double(s->entity->HPrecent), double(nearest), command ? ", " : "", command ? command : "");
        out += line;
    }
    return out;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// The player's hand in the modal screens: a modal screen runs its frames inside the frame
// that opened it, so the hand is a screen of its own that ticks in those frames. A message box
// is read and answered, an evaluation read and closed; a modal screen that never lets go is
// written as a failure and ended.
class ModalHand : public GIInterface {
public:
    explicit ModalHand(Autoplayer* player) : player(player) {}
    const char* GetName() override { return "autoplay"; }
    void OnHide() override { Show(); } // the view hides every screen when it changes mode
    void Tick(float) override
    {
        GameApplication* app = g_gameApplication;
        GIInterface* modal = app ? app->modalScreen : nullptr;
        if (!modal) {
            frames = 0;
            return;
        }
        ++frames;
        if (frames == 1 || frames % 40 != 0)
            return;
        if (frames > 2000) {
            player->Fail(NothingBroken, std::string("the modal screen ") + modal->GetName() + " never let go");
            app->EndModal(0);
            return;
        }
        if (auto* box = dynamic_cast<GIMsgBox*>(modal)) {
            const std::string text = TextList::Lookup(box->textKey);
            player->Note(std::string("message box: ") + TextList::Lookup(box->titleKey) + ": " + text);
            messages.push_back(text);
            if (KeyLike(text) && text == box->textKey)
                player->Fail(NothingBroken, "a message box shows the text key " + text);
            DGuiButton* buttons[] = {box->buttonA, box->buttonB, box->buttonC};
            std::vector<DGuiButton*> shown;
            for (DGuiButton* b : buttons)
                if (b && b->IsShown())
                    shown.push_back(b);
            if (shown.empty()) {
                app->EndModal(0);
                return;
            }
            Press(box->window, shown[size_t(player->Chance(int(shown.size())))]);
            return;
        }
        if (auto* eval = dynamic_cast<GIEvaluation*>(modal)) {
            std::string lines;
            for (const char* line : eval->conclusionTexts)
                lines += std::string(" | ") + (line ? line : "");
            for (const char* line : eval->consequenceTexts)
                lines += std::string(" | ") + (line ? line : "");
            player->Note("evaluation:" + lines);
            evaluations.push_back(lines);
            Press(eval->window, eval->buttons[GIEvaluation::CloseButton]);
            return;
        }
        player->Note(std::string("an unknown modal screen ") + modal->GetName() + ": Esc");
        app->window->PostMessage(WM_KEYDOWN, 27, 0);
        app->window->PostMessage(WM_KEYUP, 27, 0);
    }

    int frames = 0;
    std::vector<std::string> messages;
    std::vector<std::string> evaluations;

private:
    void Press(DGuiWindow* window, DGuiComponent* c)
    {
        if (!window || !c)
            return;
        int x = -1, y = -1;
        for (const GuiTarget& t : WindowTargets(window))
            if (t.component == c) {
                x = t.CentreX();
                y = t.CentreY();
            }
        if (x < 0)
            return;
        GameApplication* app = g_gameApplication;
        app->window->PostMessage(WM_MOUSEMOVE, 0, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONUP, 0, GameRun::Point(x, y));
    }
    Autoplayer* player;
};

Autoplayer::Autoplayer(const Options& o) : options(o), random(o.seed * 2654435761u + 12345u) {}

Autoplayer::~Autoplayer()
{
    hand.reset();
    if (game)
        game.reset();
    PPath::SetUserFolders("", "");
    LogSetObserver(nullptr);
    std::error_code ignored;
    if (!home.empty())
        std::filesystem::remove_all(home, ignored);
}

void Autoplayer::Note(const std::string& what)
{
    char head[64];
    std::snprintf(head, sizeof head, "%d [%d] ", step, int(Date()));
    trail.push_back(head + what);
    while (trail.size() > 40)
        trail.pop_front();
    if (options.verbose)
        std::fprintf(stderr, "seed %u: %s%s\n", options.seed, head, what.c_str());
}

std::string Autoplayer::State() const
{
    std::ostringstream s;
    s << "year " << Date();
    if (g_mainView) {
        s << ", view state " << g_mainView->state << " mode " << g_mainView->mode;
        if (g_mainView->system)
            s << ", system " << NameOf(g_mainView->system);
    }
    if (g_universe) {
        s << ", mission " << g_universe->nActMission;
        if (UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace()))
            s << ", fleet at " << NameOf(fleet->MapPlace()) << (fleet->HasTravelTarget() ? " (under way)" : "");
        s << ", ships " << Joined(PlayersShips());
    }
    if (TScene* scene = Scene()) {
        s << ", battle at " << NameOf(scene->location) << " time " << int(scene->time)
          << (scene->battleOver ? " (may be left)" : "");
        s << ", " << TemperamentName(battle.temperament);
    }
    return s.str();
}

void Autoplayer::Fail(int invariant, const std::string& what, const std::string& once)
{
    if (!failed.insert(std::to_string(invariant) + (once.empty() ? what : once)).second)
        return;
    Failure f;
    f.invariant = invariant;
    f.step = step;
    f.what = what;
    f.state = State();
    record.failures.push_back(f);
    if (record.trail.empty())
        record.trail.assign(trail.begin(), trail.end());
    std::fprintf(stderr, "seed %u step %d: FAILED %d (%s): %s\n    at %s\n", options.seed, step, invariant,
                 InvariantName(invariant), what.c_str(), f.state.c_str());
}

PlayRecord Autoplayer::Play()
{
    record.seed = options.seed;
    home = testpaths::MakeTempDir("autoplay-" + std::to_string(options.seed));
    PPath::SetUserFolders(home + "/config/", home + "/");
    LogErrors().clear();
    LogSetObserver(&ObserveLog);

    game = std::make_unique<GameRun>();
    // Each seed starts the game's own random numbers at another moment of the clock.
    gamerun::ClockTicks() = int64_t(options.seed % 100000u) * 7919 * 1000;
    hand = std::make_unique<ModalHand>(this);
    hand->Show();
    if (!game->Start("")) {
        Fail(NothingBroken, std::string("the game does not start: ") + game->Failure());
        return record;
    }
    if (const char* log = std::getenv("AUTOPLAY_LOG"); log && *log)
        LogEnable(true); // the game's own log on stderr, for a look at a replayed seed
    game->Run(0.5f);
    startDate = lastDate = Date();

    while (!over && step < options.maxSteps && record.turns < options.turns) {
        ++step;
        Step();
        if (over)
            break;
        Check();
    }
    record.steps = step;
    if (battle.scene)
        EndBattle();
    // Every mission of the demo has its line in the table, reached or not.
    if (g_universe) {
        const auto& missions = static_cast<const UTable<UMission>&>(g_universe->missions);
        for (int n = 1; n < UUniverse::kMissions; ++n)
            if (missions[size_t(n)].IsDefined()) {
                record.missions.try_emplace(n);
                record.missionNames[n] = missions[size_t(n)].Name;
            }
    }
    if (record.failures.empty() && step >= options.maxSteps && record.turns < options.turns)
        Note("the steps ran out before the years");
    QuitFromMenu();
    return record;
}

// The player is done: Quit from the menu, the closing pictures cut short by clicks, and the
// program ends.
void Autoplayer::QuitFromMenu()
{
    if (over || !g_mainView)
        return;
    if (g_gameApplication->modalScreen)
        game->Run(3.0f); // the hand closes what waits for a click
    // Esc opens the menu, but in a battle that may be left it leaves the battle first: the
    // player presses it again.
    for (int press = 0; press < 3 && !Shown(g_mainView->startScreen); ++press)
        OpenMenu();
    if (!Shown(g_mainView->startScreen)) {
        Fail(NothingBroken, "Esc pressed three times does not open the menu");
        return;
    }
    Note("menu: Quit");
    if (!gamerun::ChooseFromMenu(*game, TextList::Lookup("GSS_Quit"))) {
        Fail(NothingBroken, "the menu offers no Quit");
        return;
    }
    bool running = true;
    for (int click = 0; click < 3 && running; ++click) {
        game->Post(WM_LBUTTONDOWN, 1, GameRun::Point(500, 400));
        game->Post(WM_LBUTTONUP, 0, GameRun::Point(500, 400));
        running = game->Run(0.5f);
    }
    for (int frame = 0; frame < 240 && running; ++frame)
        running = game->Frame();
    if (running)
        Fail(NothingBroken, "Quit from the menu does not end the program");
    over = true;
}

// ---- the steps ----------------------------------------------------------------------------

void Autoplayer::Step()
{
    if (!g_mainView) {
        Note("the program has ended");
        over = true;
        return;
    }
    if (getenv("AUTOPLAY_DEBUG")) {
        std::string shown;
        for (GIInterface* s : GIInterface::Registry())
            if (s && s->visible)
                shown += std::string(" ") + s->GetName();
        std::fprintf(stderr, "DEBUG step %d: shown%s; start kind %d; modal %s; state %d mode %d; transition %d; scene %d; owned %s %zu\n",
                     step, shown.c_str(), g_mainView->startScreen->kind,
                     g_gameApplication->modalScreen ? g_gameApplication->modalScreen->GetName() : "-", g_mainView->state,
                     g_mainView->mode, int(!g_mainView->IsNotInTransition()), int(Scene() != nullptr),
                     ownedKnown ? "known" : "unknown", owned.size());
    }
    TScene* scene = Scene();
    if (battle.scene && !IsBattle(scene))
        EndBattle();
    // The film (from the menu) plays by itself: it is seen, and the game goes on after it.
    if (scene && g_universe->nActMission == 50) {
        if (scene != film) {
            film = scene;
            ++record.missions[50].reached;
            Note("the film plays");
        }
        if (OneIn(6)) {
            Note("a click in the film");
            game->Click(300 + Chance(400), 200 + Chance(300));
        }
        game->Run(2.0f);
        return;
    }
    film = nullptr;
    // Now and then a look at the frame rate: Alt+F8 shows the statistics line, and again hides it.
    if (OneIn(40)) {
        statisticsShown = !statisticsShown;
        Note(statisticsShown ? "Alt+F8: the statistics line" : "Alt+F8: the statistics line away");
        game->Key(GameApplication::KeyStatistics);
    }
    if (Shown(g_mainView->optionScreen)) {
        OnOptions();
        return;
    }
    optionSteps = 0;
    if (Shown(g_mainView->startScreen)) {
        OnStartScreen();
        return;
    }
    // Ships went through a gate: once the view rests where they went, the game is saved.
    if (saveAfterJump && g_mainView->IsNotInTransition() && !g_gameApplication->modalScreen && !g_mainView->target &&
        !Shown(g_mainView->pauseScreen) && OneIn(2)) {
        OpenMenu();
        if (Shown(g_mainView->startScreen))
            return;
    }
    // A save due at a chosen moment (a battle's first seconds, a mission's mail just come).
    if (!saveSoon.empty() && !g_gameApplication->modalScreen && (InBattle() || g_mainView->IsNotInTransition())) {
        if (InBattle() && !IsBattle(scene))
            BeginBattle(scene);
        const std::string why = saveSoon;
        saveSoon.clear();
        SaveNow(why);
        return;
    }
    if (AfterLostGame())
        return;
    if (InBattle()) {
        if (!IsBattle(scene))
            BeginBattle(scene);
        OnBattle();
        return;
    }
    if (Shown(g_mainView->mail)) {
        OnMail();
        return;
    }
    const int state = g_mainView->state;
    if (state == GVSpace::StateGalaxy && g_mainView->mode == GVSpace::ModeGalaxy) {
        OnGalaxy();
        return;
    }
    if (state == GVSpace::StateSystem) {
        OnSystem();
        return;
    }
    OnElsewhere();
}

bool Autoplayer::ClickTarget(const GuiTarget& t, bool twice)
{
    Note(std::string(twice ? "double click " : "click ") + t.Label());
    if (twice)
        game->DoubleClick(t.CentreX(), t.CentreY());
    else
        game->Click(t.CentreX(), t.CentreY());
    return g_mainView != nullptr;
}

bool Autoplayer::ClickNamed(const char* window, const char* control, int row, bool twice)
{
    GuiTarget t;
    if (!g_gameApplication || !FindTarget(g_gameApplication->guiManager, window, control, row, &t))
        return false;
    return ClickTarget(t, twice);
}

// A click on any control of the windows whose names start so (any window for "").
void Autoplayer::PokeAnything(const char* prefix)
{
    std::vector<GuiTarget> targets;
    for (const GuiTarget& t : ShownTargets(g_gameApplication->guiManager)) {
        if (strncasecmp(t.window->name, prefix, std::strlen(prefix)) != 0)
            continue;
        // The date bar's turn button is a step of its own, and so is a proposal's answer.
        if (strcasecmp(t.component->Name(), "turnButt") == 0)
            continue;
        if (g_mainView->mail && t.component == g_mainView->mail->optionList)
            continue;
        targets.push_back(t);
    }
    if (targets.empty()) {
        game->Run(0.3f);
        return;
    }
    // Controls seldom clicked yet are the likelier: every one the screens offer gets its turn.
    std::vector<double> weights;
    for (const GuiTarget& t : targets) {
        std::string control = std::string(t.window->name) + "/" + t.component->Name();
        weights.push_back(1.0 / (1.0 + double(clicked[control])));
    }
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    const GuiTarget& t = targets[pick(random)];
    ++clicked[std::string(t.window->name) + "/" + t.component->Name()];
    ClickTarget(t, OneIn(4));
    game->Run(0.4f);
}

void Autoplayer::OnStartScreen()
{
    GIStartScrn* start = g_mainView->startScreen;
    if (start->kind == GIStartScrn::KindOpening || start->kind == GIStartScrn::KindClosing) {
        Note("click past the slides");
        game->Click(100, 100);
        game->Run(0.3f);
        return;
    }
    if (start->kind == GIStartScrn::KindSave || start->kind == GIStartScrn::KindLoad ||
        start->kind == GIStartScrn::KindOptions) {
        Note("Esc out of the menu's page");
        game->Key(27);
        game->Run(0.3f);
        return;
    }
    const bool atStart = g_mainView->AtStartScreen();
    const bool canSave = gamerun::MenuRow(TextList::Lookup("GSS_SaveGame")) >= 0;
    const int roll = Chance(100);
    if (atStart) {
        // No game runs: a new game, now and then the film first, or a save of this game.
        if (!saveNames.empty() && roll < 15) {
            LoadFromMenu();
            return;
        }
        if (roll < 26 && roll >= 22) {
            Note("menu: Options");
            gamerun::ChooseFromMenu(*game, TextList::Lookup("GSS_Options"));
            game->Run(0.3f);
            return;
        }
        if (roll < 22 && record.newGames > 0) {
            Note("menu: Start Movie Mode");
            gamerun::ChooseFromMenu(*game, "Start Movie Mode");
            game->Run(0.5f);
            return;
        }
        Note("menu: Start Demo Mission");
        ++record.newGames;
        lostShips.clear();
        jumps.clear();
        gamerun::ChooseFromMenu(*game, "Start Demo Mission");
        game->Run(0.5f);
        NewGameStarted();
        return;
    }
    // The menu over a running game.
    if (canSave && (roll < 30 || saveAfterJump)) {
        if (saveAfterJump)
            ++record.orders["saves after a jump"];
        saveAfterJump = false;
        SaveFromMenu();
        return;
    }
    if (!saveNames.empty() && roll < 40) {
        LoadFromMenu();
        return;
    }
    if (roll < 43) {
        Note("menu: Start Movie Mode");
        // The film throws the running battle away unfinished: the turn asks for it again,
        // which is no battle coming back by itself.
        if (Scene()) {
            sameBattle = 0;
            lastBattleAt.clear();
        }
        gamerun::ChooseFromMenu(*game, "Start Movie Mode");
        game->Run(0.5f);
        return;
    }
    if (roll < 45 && record.turns >= 3) {
        Note("menu: Start Demo Mission (a second new game)");
        ++record.newGames;
        lostShips.clear();
        gamerun::ChooseFromMenu(*game, "Start Demo Mission");
        game->Run(0.5f);
        NewGameStarted();
        return;
    }
    if (roll < 50) {
        // Back to the start screen, and on from there as from the program's start.
        MainMenuFromGame();
        return;
    }
    if (roll < 60) {
        Note("menu: Options");
        gamerun::ChooseFromMenu(*game, TextList::Lookup("GSS_Options"));
        game->Run(0.3f);
        return;
    }
    Note("menu: Resume");
    if (!gamerun::ChooseFromMenu(*game, TextList::Lookup("Resume")))
        game->Key(27);
    game->Run(0.3f);
}

// The options page: a few switches and sliders of the picture and the sound, the screen size
// and the window, then Ok (the settings are written and hold for the rest of the game) or
// Cancel, Esc (they go back). The size and the window wait for a restart, which no game of
// the automatic player has: the running picture keeps its size. The three monitors are left
// alone, and sound is left on: the game is heard throughout.
void Autoplayer::OnOptions()
{
    GameApplication* app = g_gameApplication;
    if (++optionSteps == 1 && app->space) {
        optionsWidth = app->space->width;
        optionsHeight = app->space->height;
    }
    if (optionSteps > 6 || (optionSteps > 2 && OneIn(3))) {
        const int how = Chance(3);
        Note(how == 0 ? "options: Ok" : how == 1 ? "options: Cancel" : "options: Esc");
        if (how == 2 || !ClickNamed("OptionScreen", how == 0 ? "Butt_Ok" : "Butt_Cancel"))
            game->Key(27);
        else if (how == 0)
            optionsSinceLoad = true;
        game->Run(0.5f);
        if (app->space && optionsWidth > 0 && (app->space->width != optionsWidth || app->space->height != optionsHeight))
            Fail(NothingBroken, "the options page changed the running picture from " + std::to_string(optionsWidth) + "x" +
                                    std::to_string(optionsHeight) + " to " + std::to_string(app->space->width) + "x" +
                                    std::to_string(app->space->height) + " (a size waits for a restart)",
                 "picture size");
        if (Shown(g_mainView->optionScreen) && !g_gameApplication->modalScreen) {
            std::set<std::string> names;
            std::string shown;
            for (GIInterface* s : GIInterface::Registry())
                if (s && s->visible && names.insert(s->GetName()).second)
                    shown += std::string(shown.empty() ? "" : ", ") + s->GetName();
            Fail(NothingBroken, "the options page stays open after Ok, Cancel or Esc (shown: " + shown + ")",
                 "options stay open");
        }
        return;
    }
    static const char* const kLeftAlone[] = {"Butt_Ok", "Butt_Cancel", "Butt_SndEnable", "Butt_Triple1", "Butt_Triple2",
                                             "Butt_Triple3"};
    std::vector<GuiTarget> targets;
    for (const GuiTarget& t : ShownTargets(g_gameApplication->guiManager)) {
        if (strcasecmp(t.window->name, "OptionScreen") != 0)
            continue;
        const char* name = t.component->Name();
        bool left = false;
        for (const char* n : kLeftAlone)
            left = left || strcasecmp(name, n) == 0;
        if (!left)
            targets.push_back(t);
    }
    if (targets.empty()) {
        Note("options: nothing to change");
        game->Key(27);
        game->Run(0.3f);
        return;
    }
    const GuiTarget& t = targets[size_t(Chance(int(targets.size())))];
    if (dynamic_cast<DGuiSlider*>(t.component)) {
        // Pressed on the slider and drawn along it to a new place.
        const int from = int(t.x) + 2 + Chance(std::max(1, int(t.w) - 4));
        const int to = int(t.x) + 2 + Chance(std::max(1, int(t.w) - 4));
        const int y = t.CentreY();
        Note("options: drag " + t.Label() + " by " + std::to_string(to - from));
        game->Move(from, y);
        game->Post(WM_LBUTTONDOWN, 1, GameRun::Point(from, y));
        game->Run(0.05f);
        for (int i = 1; i <= 4; ++i) {
            game->Post(WM_MOUSEMOVE, 1, GameRun::Point(from + (to - from) * i / 4, y));
            game->Run(0.05f);
        }
        game->Post(WM_LBUTTONUP, 0, GameRun::Point(to, y));
        game->Run(0.2f);
        return;
    }
    ClickTarget(t);
    game->Run(0.3f);
}

void Autoplayer::OpenMenu()
{
    Note("Esc: the menu");
    game->Key(27);
    game->Run(0.2f);
}

void Autoplayer::SaveFromMenu()
{
    // Eight names at most: past them an old save is written over (the page lists what fits).
    ++saves;
    std::string name = "auto" + std::to_string(saves <= 8 ? saves : 1 + Chance(8));
    // Now and then over the save just written, under the same name.
    if (!saveNames.empty() && OneIn(6)) {
        name = saveNames.back();
        ++record.paths["saves over the same name"];
    }
    Note("menu: Save Game as " + name);
    if (!gamerun::ChooseFromMenu(*game, TextList::Lookup("GSS_SaveGame")))
        return;
    if (OneIn(2)) {
        gamerun::TypeSaveName(*game, name);
    } else {
        // Typed on the keyboard into the name box: the characters, then Enter.
        game->Click(262 + 130, 200 + 322 + 14);
        KeyboardText(*game, name);
        KeyboardKey(*game, SDLK_RETURN, SDL_SCANCODE_RETURN);
    }
    game->Run(0.3f);
    const std::string path = SaveFile(name);
    if (!std::filesystem::exists(path)) {
        Fail(SavesLoad, "Save Game as " + name + " wrote no file");
        return;
    }
    ++record.savesWritten;
    if (InConduit())
        ++record.conduitSaves;
    // The orders given before the save go on in the battle it holds: whoever plays it from
    // there has not left the battle to itself.
    savedOrdered[name] = battle.scene && battle.ordered;
    if (std::find(saveNames.begin(), saveNames.end(), name) == saveNames.end())
        saveNames.push_back(name);
    CheckSave(name);
}

void Autoplayer::LoadFromMenu()
{
    const std::string name = saveNames[size_t(Chance(int(saveNames.size())))];
    Note("menu: Load Game " + name);
    if (!gamerun::ChooseFromMenu(*game, TextList::Lookup("GSS_LoadGame")))
        return;
    game->Run(0.2f);
    const size_t boxes = hand->messages.size();
    loadedOrdered = savedOrdered[name];
    ownedKnown = false;
    // Each save once on the page, however often it was written over.
    if (GIStartScrn* start = g_mainView->startScreen; start && start->saveList) {
        std::map<std::string, int> rows;
        for (int r = 0; r < start->saveList->RowCount(); ++r)
            if (const std::string text = gamerun::CellText(start->saveList, 0, r); !text.empty() && ++rows[text] == 2)
                Fail(SavesLoad, "the Load Game page lists the save " + text + " twice", "twice " + text);
    }
    if (!gamerun::LoadSaveRow(*game, name.c_str())) {
        GIStartScrn* start = g_mainView ? g_mainView->startScreen : nullptr;
        std::string seen;
        for (int r = 0; start && start->saveList && r < start->saveList->RowCount(); ++r)
            seen += (seen.empty() ? "" : ", ") + gamerun::CellText(start->saveList, 0, r);
        Fail(SavesLoad, "the Load Game page does not list " + name + " (it lists: " + seen + "; the name box holds \"" +
                            std::string(start && start->nameBox && start->nameBox->Text() ? start->nameBox->Text() : "") +
                            "\"; the page shown: " + std::to_string(start && start->visible) + ")");
        game->Key(27);
        return;
    }
    game->Run(0.5f);
    if (hand->messages.size() > boxes)
        Fail(SavesLoad, "loading " + name + " from the menu was refused: " + hand->messages.back());
    ++record.loads;
    lostShips.clear();
    battle = Fight(); // the battle that ran before the load is no longer played
    jumps.clear();
    loaded = true;
    optionsSinceLoad = false; // the loaded scene is made under the options as they are
    presses = 0;
    lastDate = Date();
}

Autoplayer::BattleShipIds Autoplayer::NoteBattleShips() const
{
    BattleShipIds ids;
    TScene* scene = Scene();
    if (!battle.scene || !IsBattle(scene))
        return ids;
    // Only a ship still in the scene is asked its id: one deleted meanwhile has none to give.
    auto idOf = [scene](const TShip* ship) -> uint32_t {
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s == ship)
                return s->GetId();
        return 0;
    };
    ids.focus = idOf(battle.focus);
    for (const Fight::Closing& c : battle.closing)
        ids.closing.emplace_back(idOf(c.ship), idOf(c.target));
    return ids;
}

void Autoplayer::FindBattleShips(const BattleShipIds& ids)
{
    TScene* scene = battle.scene ? Scene() : nullptr;
    auto byId = [scene](uint32_t id) -> TShip* {
        for (TShip* s = scene && id ? scene->firstShip : nullptr; s; s = s->nextShip)
            if (s->GetId() == id)
                return s;
        return nullptr;
    };
    battle.focus = byId(ids.focus);
    for (size_t i = 0; i < battle.closing.size(); ++i) {
        Fight::Closing& c = battle.closing[i];
        c.ship = i < ids.closing.size() ? byId(ids.closing[i].first) : nullptr;
        c.target = i < ids.closing.size() ? byId(ids.closing[i].second) : nullptr;
        if (!c.target)
            c.ship = nullptr; // nothing left to watch
    }
}

// The save just written loads back here and in a fresh process, and is written again the
// same byte for byte.
void Autoplayer::CheckSave(const std::string& name)
{
    GameApplication* app = g_gameApplication;
    const std::string path = SaveFile(name);
    const std::string bytes = FileBytes(path);
    jumps.clear(); // the ships on their way through a gate are loaded anew, out of sight
    ownedKnown = false; // the loaded game's entities are new ones
    // A player loads with the menu closed (its Load Game closes it first, and the screens it
    // put away come back): loaded under the open menu, a battle saved under the mission's
    // status screen would bring that screen back over the menu, where no player has it.
    if (g_mainView && Shown(g_mainView->startScreen))
        g_mainView->startScreen->Close();
    const BattleShipIds held = NoteBattleShips();
    if (!app->LoadGame(name.c_str())) {
        if (const char* keep = std::getenv("AUTOPLAY_KEEP_SAVES"); keep && *keep)
            std::ofstream(std::string(keep) + "/refused-" + std::to_string(options.seed) + "-" + std::to_string(step) + ".sav",
                          std::ios::binary)
                << bytes;
        Fail(SavesLoad, "the save " + name + " does not load back in the same process");
        return;
    }
    // The battle saved goes on in the scene the load made of it.
    if (battle.scene && Scene()) {
        battle.scene = Scene();
        battle.serial = battle.scene->serial;
    }
    FindBattleShips(held);
    if (!app->SaveGame("autocheck")) {
        Fail(SavesLoad, "the save " + name + " loaded back cannot be saved again");
        return;
    }
    std::string first = bytes;
    std::string again = FileBytes(SaveFile("autocheck"));
    if (optionsSinceLoad) {
        // The scene saved was made before the options changed, the loaded one after: the
        // round that counts is the loaded game's own.
        optionsSinceLoad = false;
        first = again;
        if (!app->LoadGame("autocheck") || !app->SaveGame("autocheck")) {
            Fail(SavesLoad, "the save " + name + " loaded back under the changed options does not load again");
            return;
        }
        if (battle.scene && Scene()) {
            battle.scene = Scene();
            battle.serial = battle.scene->serial;
        }
        FindBattleShips(held);
        again = FileBytes(SaveFile("autocheck"));
    }
    const std::string part = WherePart(first, again);
    if (part != "same") {
        if (const char* keep = std::getenv("AUTOPLAY_KEEP_SAVES"); keep && *keep) {
            const std::string stem = std::string(keep) + "/differs-" + std::to_string(options.seed) + "-" + std::to_string(step);
            std::ofstream(stem + "-first.sav", std::ios::binary) << first;
            std::ofstream(stem + "-again.sav", std::ios::binary) << again;
        }
        Fail(SavesLoad, "save -> load -> save of " + name + " is not byte-identical: " + part);
    }
    if (options.freshProcess && !options.self.empty()) {
        std::string said;
        if (CheckSaveInFreshProcess(options.self, path, &said) != 0)
            Fail(SavesLoad, "the save " + name + " does not load in a fresh process: " + said);
    }
    ++record.savesChecked;
    lastDate = Date();
    // The loaded game's screens take their first frame, as a player sees them: a screen shown
    // by the load sets up its parts (the system view's boxes over the planets) as it ticks.
    game->Run(0.1f);
}

int Autoplayer::CheckSaveInFreshProcess(const std::string& self, const std::string& saveFile, std::string* said)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(self.c_str(), self.c_str(), "--check-save", saveFile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buffer[512];
    ssize_t n;
    // A signal that lands during a read must not end the reading: the check would close the
    // pipe under the loading program, which then dies of the broken pipe, not of the save.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            said->append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!said->empty() && said->back() == '\n')
        said->pop_back();
    if (WIFSIGNALED(status)) {
        *said += " (crashed, signal " + std::to_string(WTERMSIG(status)) + ")";
        return -1;
    }
    return WEXITSTATUS(status);
}

void Autoplayer::EndTurn()
{
    const float before = Date();
    Note("End Turn in " + std::to_string(int(before)));
    if (!ClickNamed("Date", "turnButt")) {
        // Not offered while a list page of the date bar stands open: its Back closes it.
        if (g_mainView->date && g_mainView->date->page != 0 && ClickNamed("Date", "backButt"))
            game->Run(0.2f);
        if (!ClickNamed("Date", "turnButt")) {
            PokeAnything("Date");
            return;
        }
    }
    ++presses;
    if (getenv("AUTOPLAY_DEBUG"))
        std::fprintf(stderr, "after End Turn: interrupted %d, view target %s (kind %d), state %d\n",
                     int(g_universe->interrupted), NameOf(g_mainView->target),
                     g_mainView->target ? g_mainView->target->kind : -1, g_mainView->state);
    game->Run(0.5f);
    // Now and then the menu while the view flies to the battle the turn brings: a save if it
    // is offered there, and back.
    if (g_mainView && g_mainView->target && !InBattle() && !g_gameApplication->modalScreen && OneIn(4)) {
        ++record.paths["menus on the flight to a battle"];
        SaveNow("while the view flies to a battle");
    }
    // A battle the turn brings: the flight in is hurried now and then, as a player does.
    gamerun::FastForwardUntil(*game, [] { return InBattle() || (g_mainView && g_mainView->state == GVSpace::StateSystem) ||
                                                 (g_mainView && g_mainView->state == GVSpace::StateGalaxy); },
                              3.0f);
    if (InBattle()) {
        TScene* scene = Scene();
        char where[160];
        std::snprintf(where, sizeof where, "%s in %d", NameOf(scene->location), int(before));
        if (lastBattleAt == where) {
            if (++sameBattle >= 3)
                Fail(GameGoesOn, std::string("End Turn opens the battle at ") + where + " again and again (" +
                                     std::to_string(sameBattle) + " times) without a new year");
        } else {
            lastBattleAt = where;
            sameBattle = 1;
        }
    }
}

void Autoplayer::ToGalaxy()
{
    Note("back to the galaxy map");
    if (!ClickNamed("Date", "backButt"))
        return;
    gamerun::FastForwardUntil(
        *game, [] { return g_mainView->state == GVSpace::StateGalaxy && g_mainView->mode == GVSpace::ModeGalaxy; },
        20.0f);
    game->Run(1.0f);
}

void Autoplayer::OrderFleet()
{
    GIGalaxy* galaxy = g_mainView->galaxyScreen;
    std::vector<GIGalaxy::Icon*> icons;
    for (GIGalaxy::Icon& i : galaxy->icons)
        if (i.system && i.icon && i.icon->IsShown())
            icons.push_back(&i);
    if (icons.empty()) {
        game->Run(0.3f);
        return;
    }
    GIGalaxy::Icon* icon = icons[size_t(Chance(int(icons.size())))];
    // Mostly a system the fleet's conduits lead to.
    UFleet* own = FindFleetOfRace(g_universe->PlayersRace());
    // Half the time on the way to a place that carries a mission.
    if (USystem* here = own ? own->System() : nullptr; here && !roadGoal && OneIn(2)) {
        const std::vector<UEntity*> places = MissionPlaces();
        if (!places.empty()) {
            auto* goal = static_cast<USystem*>(places[size_t(Chance(int(places.size())))]->FindAncestor(KIND_SYSTEM));
            if (USystem* hop = FirstHop(here, goal))
                for (GIGalaxy::Icon* i : icons)
                    if (i->system == hop)
                        icon = i;
        }
    } else if (USystem* here = own ? own->System() : nullptr; here && roadGoal) {
        USystem* hop = FirstHop(here, roadGoal);
        for (GIGalaxy::Icon* i : icons)
            if (i->system == hop)
                icon = i;
    } else if (USystem* here = own ? own->System() : nullptr; here && !OneIn(4)) {
        std::vector<GIGalaxy::Icon*> next;
        for (GIGalaxy::Icon* i : icons)
            for (const auto& link : here->links)
                if (link->to == i->system)
                    next.push_back(i);
        if (!next.empty())
            icon = next[size_t(Chance(int(next.size())))];
    }
    Note(std::string("galaxy: select ") + icon->system->name);
    game->Click(int(icon->icon->def.x) + icon->icon->def.w / 2, int(icon->icon->def.y) + icon->icon->def.h / 2);
    game->Run(0.3f);
    GIGalaxyFleetPanel* panel = galaxy->fleetPanel;
    if (!panel || !panel->fleetButt || !panel->fleetButt->IsShown())
        return;
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    const bool twice = roadGoal || !OneIn(5); // now and then a single click, which orders nothing
    Note(std::string(twice ? "galaxy: double click" : "galaxy: click") + " the fleet order to " + icon->system->name);
    const int x = int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2;
    const int y = int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2;
    const size_t boxes = hand->messages.size();
    if (twice)
        game->DoubleClick(x, y);
    else
        game->Click(x, y);
    game->Run(0.3f);
    if (twice && fleet && !fleet->HasTravelTarget() && fleet->System() != icon->system &&
        hand->messages.size() == boxes)
        Fail(GameGoesOn, std::string("the fleet order to ") + icon->system->name +
                             " was offered, taken and did nothing, without a word why");
    // Now and then the game is saved with the fleet on its way through the conduit.
    if (InConduit() && OneIn(3))
        SaveInConduit();
}

void Autoplayer::EnterSystem(USystem* goal)
{
    GIGalaxy* galaxy = g_mainView->galaxyScreen;
    std::vector<GIGalaxy::Icon*> icons;
    for (GIGalaxy::Icon& i : galaxy->icons)
        if (i.system && i.icon && i.icon->IsShown())
            icons.push_back(&i);
    if (icons.empty())
        return;
    // Mostly the system the fleet is in.
    GIGalaxy::Icon* icon = icons[size_t(Chance(int(icons.size())))];
    if (UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace()); fleet && !OneIn(3))
        for (GIGalaxy::Icon* i : icons)
            if (i->system == fleet->System())
                icon = i;
    if (goal)
        for (GIGalaxy::Icon* i : icons)
            if (i->system == goal)
                icon = i;
    Note(std::string("galaxy: into ") + icon->system->name);
    game->DoubleClick(int(icon->icon->def.x) + icon->icon->def.w / 2, int(icon->icon->def.y) + icon->icon->def.h / 2);
    gamerun::FastForwardUntil(*game, [] { return g_mainView->state == GVSpace::StateSystem || InBattle(); }, 20.0f);
    game->Run(0.5f);
}

void Autoplayer::OnGalaxy()
{
    if (AnswerDialog() || OpenMailForAnswer())
        return;
    // Now and then an order aimed where no open gate leads.
    if (OneIn(14) && OrderToClosedGate())
        return;
    if (Chance(100) < 55 && FollowTheRoad())
        return;
    const int roll = Chance(100);
    if (roll < 30)
        EndTurn();
    else if (roll < 58)
        OrderFleet();
    else if (roll < 78)
        EnterSystem();
    else if (roll < 86)
        ClickNamed("Date", "mailButt"), game->Run(0.3f);
    else if (roll < 91 && ReadListPage())
        return;
    else if (roll < 96)
        PokeAnything("");
    else
        OpenMenu();
}

// Whether the system on view holds a colony of the player's (where ships may be refitted).
static bool HasOwnColony()
{
    UEntity* system = g_mainView ? g_mainView->CurrentSystem() : nullptr;
    return system && g_universe && system->FindOwnedExact(KIND_COLONY, g_universe->PlayersRace());
}

void Autoplayer::OnSystem()
{
    if (AnswerDialog() || OpenMailForAnswer())
        return;
    // Now and then the equipment screen and the project lists walked on purpose.
    if (OneIn(12) && WalkEquipment())
        return;
    if (OneIn(16) && WalkProjects())
        return;
    if (Chance(100) < 55 && FollowTheRoad())
        return;
    const int roll = Chance(100);
    if (roll < 25) {
        EndTurn();
    } else if (roll < 37) {
        ToGalaxy();
    } else if (roll < 50) {
        // A planet's icon, its panels and, where it offers one, the mission's Accept.
        auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
        if (!screen || screen->icons.empty()) {
            PokeAnything("system");
            return;
        }
        UEntity* place = screen->icons[size_t(Chance(int(screen->icons.size())))].planet;
        // Mostly a body that carries a mission, where the system has one.
        if (!OneIn(3))
            for (UEntity* marked : MissionPlaces())
                for (const GISystem::PlanetIcon& i : screen->icons)
                    if (i.planet && (i.planet == marked || marked->IsInside(i.planet)))
                        place = marked;
        ClickPlanet(place, OneIn(2));
    } else if (roll < 56 && HasOwnColony()) {
        // Where the player has a colony: a ship of the fleet list, and its refit.
        Note("system: a ship to refit");
        if (ClickNamed("system", "Fleetlist_list", Chance(3)))
            game->Run(0.3f);
        if (ClickNamed("system", "ship_eqButt"))
            game->Run(1.0f);
    } else if (roll < 60 && MoveOfficer()) {
        return;
    } else if (roll < 63 && FoundColony()) {
        return;
    } else if (roll < 68 && ReadListPage()) {
        return;
    } else if (roll < 92) {
        PokeAnything("system");
    } else if (roll < 96) {
        ClickNamed("Date", "mailButt");
        game->Run(0.3f);
    } else {
        OpenMenu();
    }
}

// A colony ship of the player's in the system that is not founding one yet, or null.
static UEntity* FreeColonyShip()
{
    UEntity* system = g_mainView ? g_mainView->CurrentSystem() : nullptr;
    if (!system || !g_universe)
        return nullptr;
    const int player = g_universe->PlayersRace();
    return system->FindDescendant(
        [](UEntity* e, void* race) {
            return e->kind == KIND_COLONYSHIP && e->GetRace() == *static_cast<int*>(race) &&
                   !static_cast<UColonyShip*>(e)->founding;
        },
        const_cast<int*>(&player));
}

// Where the system holds a free colony ship: a planet's icon and, where its panel offers
// them, the button that brings the ship there and a colony of the first or second kind.
bool Autoplayer::FoundColony()
{
    auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
    if (!screen || screen->icons.empty() || !FreeColonyShip() || !screen->planetPanel)
        return false;
    UEntity* planet = screen->icons[size_t(Chance(int(screen->icons.size())))].planet;
    ClickPlanet(planet, false);
    GIPlanetPanel* panel = screen->planetPanel;
    if (!panel->visible || static_cast<UEntity*>(panel->planet) != planet)
        return false;
    if (ClickNamed("system", "planet_colButt"))
        game->Run(0.3f);
    if (!panel->colSelect || !panel->colSelect->IsShown())
        return false;
    Note(std::string("system: a colony founded at ") + NameOf(planet));
    if (ClickRow(panel->colSelect, Chance(2)))
        ++record.colonies;
    game->Run(0.5f);
    return true;
}

// A click on the system view's icon of the body that holds the place, and, where the body's
// mission panel offers one, the mission's Accept.
void Autoplayer::ClickPlanet(UEntity* place, bool accept)
{
    auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
    const GISystem::PlanetIcon* chosen = nullptr;
    if (screen)
        for (const GISystem::PlanetIcon& i : screen->icons)
            if (i.planet && place && (i.planet == place || place->IsInside(i.planet)))
                chosen = &i;
    if (!chosen || !chosen->container || !chosen->container->IsShown()) {
        game->Run(0.2f);
        return;
    }
    const GISystem::PlanetIcon& icon = *chosen;
    Note(std::string("system: planet ") + NameOf(icon.planet));
    const int x = int(icon.container->def.x + float(icon.container->def.w) / 2.0f);
    const int y = int(icon.container->def.y + float(icon.container->def.h) / 2.0f);
    game->Move(x + 200, y);
    game->Frame();
    game->Click(x, y);
    game->Run(0.5f);
    if (!accept)
        return;
    // A place beside the body (a moon, a station) is one of the body's mission panel's
    // entries: the panel is stepped on with its next button until it shows that place, as a
    // player reading it does; one the panel never shows is not accepted.
    if (GIMissionPanel* panel = screen->missionPanel; panel && place != icon.planet) {
        auto shown = [&] {
            return !panel->entries.empty() &&
                   panel->entries[size_t(std::clamp(panel->current, 0, int(panel->entries.size()) - 1))].place == place;
        };
        for (size_t step = 0; step < panel->entries.size() && !shown(); ++step) {
            if (!ClickNamed("system", "mission_locButt"))
                break;
            game->Run(0.2f);
        }
        if (!shown()) {
            Note(std::string("system: the mission panel does not offer ") + NameOf(place));
            return;
        }
    }
    if (ClickNamed("system", "mission_acceptButt"))
        gamerun::FastForwardUntil(*game, [] { return InBattle(); }, 20.0f);
}

// ---- the road -----------------------------------------------------------------------------

// What the inbox asks of the player, read off the titles of its mails.
void Autoplayer::ReadMails()
{
    const std::string study = TextList::Lookup("MAIL_Kiln_StudyTitle");
    const std::string noEar = TextList::Lookup("MAIL_Kiln_NoEarTitle");
    const std::string refit = TextList::Lookup("MAIL_Refit_Title");
    for (UHistoryEvent* mail : g_mainView->mail->Mails()) {
        const std::string title = mail && mail->GetTitle() ? mail->GetTitle() : "";
        if ((title == study || title == noEar) && !knowsStudy) {
            knowsStudy = true;
            Note("mail read: the Academy asks for Brood Signal Analysis");
        }
        if (title == refit && !refitDue) {
            refitDue = true;
            Note("mail read: the docks offer a refit");
        }
    }
}

// The study the mail asked for may be chosen: offered, neither running nor done.
bool Autoplayer::WantsStudy() const
{
    if (!knowsStudy || !g_universe)
        return false;
    const UInventable& study = g_universe->theories[kSignalStudy];
    return study.IsDefined() && study.available && !study.running && study.Progress < 100.0f;
}

bool Autoplayer::ClickRow(DGuiComponent* list, int row)
{
    for (const GuiTarget& t : ShownTargets(g_gameApplication->guiManager))
        if (t.component == list && t.row == row)
            return ClickTarget(t);
    return false;
}

// The date bar's Theories, the study's row (which opens Halvar Colony's project page) and the
// study in the page's list of theories; then back to the view.
void Autoplayer::Study()
{
    UInventable& study = g_universe->theories[kSignalStudy];
    Note("road: the study the Academy asks for, from the date bar's Theories");
    if (!ClickNamed("Date", "Theories")) {
        game->Run(0.3f);
        return;
    }
    game->Run(0.3f);
    GIDateList* lists = g_mainView->date ? g_mainView->date->lists : nullptr;
    if (!lists || !lists->visible)
        return;
    int row = -1;
    for (size_t r = 0; r < lists->leads.size() && row < 0; ++r)
        if (lists->leads[r].project == &study)
            row = int(r);
    if (row < 0 || !ClickRow(lists->rows, row)) {
        Note("the Theories page does not offer the study");
        ClickNamed("Date", "backButt");
        game->Run(0.3f);
        return;
    }
    gamerun::FastForwardUntil(*game, [] {
        auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
        return InBattle() || (screen && screen->projectPageOpen && g_mainView->IsNotInTransition());
    }, 30.0f);
    game->Run(0.5f);
    auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
    if (!screen || !screen->projectPageOpen || !screen->projectPanel)
        return;
    GIProjectPanel* page = screen->projectPanel;
    const auto& theories = page->items[GIProjectPanel::Theories];
    for (size_t n = 0; n < theories.size(); ++n)
        if (theories[n] == &study) {
            ClickRow(page->lists[GIProjectPanel::Theories], int(n));
            game->Run(0.3f);
            break;
        }
    Note(std::string("the study ") + (study.running ? "runs" : "was not started"));
    if (ClickNamed("Date", "backButt"))
        game->Run(0.3f);
}

// A ship of the fleet at the docks of the player's colony, and its Equipment.
void Autoplayer::Refit()
{
    Note("road: a refit at the docks");
    auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
    const int rows = screen && screen->fleetList ? int(screen->fleetList->ships.size()) : 0;
    if (rows > 0 && ClickNamed("system", "Fleetlist_list", Chance(rows))) {
        // The view flies to the ship; its panel shows once the flight is over.
        gamerun::FastForwardUntil(
            *game, [] { return InBattle() || (g_mainView->IsNotInTransition() && !g_mainView->target); }, 10.0f);
        game->Run(0.7f);
    }
    if (ClickNamed("system", "ship_eqButt")) {
        game->Run(1.0f);
        if (g_mainView->mode == GVSpace::ModeEquip)
            refitDue = false;
    }
}

// The left button pressed on a control, the mouse drawn to (x, y) with it held, and let go.
void Autoplayer::DragTo(const GuiTarget& from, int x, int y)
{
    game->Move(from.CentreX(), from.CentreY());
    game->Frame();
    game->Post(WM_LBUTTONDOWN, 1, GameRun::Point(from.CentreX(), from.CentreY()));
    game->Run(0.1f);
    for (int i = 1; i <= 5; ++i) {
        game->Post(WM_MOUSEMOVE, 1,
                   GameRun::Point(from.CentreX() + (x - from.CentreX()) * i / 5,
                                  from.CentreY() + (y - from.CentreY()) * i / 5));
        game->Frame();
    }
    game->Post(WM_LBUTTONUP, 0, GameRun::Point(x, y));
    game->Run(0.4f);
}

// On the system screen: an officer of the ship shown taken by its picture and dropped on
// another ship of the lists (it goes over to that ship).
bool Autoplayer::MoveOfficer()
{
    std::vector<GuiTarget> officers, ships;
    for (const GuiTarget& t : ShownTargets(g_gameApplication->guiManager)) {
        if (strcasecmp(t.window->name, "system") != 0)
            continue;
        const char* name = t.component->Name();
        if (t.row < 0 && strncasecmp(name, "ship_npcbutt", 12) == 0)
            officers.push_back(t);
        else if (t.row >= 0 && (strcasecmp(name, "shiplist_list") == 0 || strcasecmp(name, "fleetlist_list") == 0))
            ships.push_back(t);
    }
    if (officers.empty() || ships.empty())
        return false;
    const GuiTarget& o = officers[size_t(Chance(int(officers.size())))];
    const GuiTarget& s = ships[size_t(Chance(int(ships.size())))];
    Note("system: drag the officer " + o.Label() + " onto " + s.Label());
    DragTo(o, s.CentreX(), s.CentreY());
    return true;
}

// On the equipment screen: a device type dragged from its list onto a slot of the ship (the
// slots that take it light up), now and then a fitted device dragged out of its slot, or the
// mouse over the slots (the camera looks at each mount).
void Autoplayer::OnEquip()
{
    std::vector<GuiTarget> devices, slots;
    for (const GuiTarget& t : ShownTargets(g_gameApplication->guiManager)) {
        if (strcasecmp(t.window->name, "Equip") != 0 || t.row < 0)
            continue;
        if (strcasecmp(t.component->Name(), "slots_list") == 0)
            slots.push_back(t);
        else if (strncasecmp(t.component->Name(), "equip_", 6) == 0 && std::strchr(t.component->Name(), '2'))
            devices.push_back(t);
    }
    auto drag = [&](const GuiTarget& from, int toX, int toY, const std::string& what) {
        Note(what);
        DragTo(from, toX, toY);
    };
    const int roll = Chance(10);
    if (!devices.empty() && !slots.empty() && roll < 6) {
        const GuiTarget& d = devices[size_t(Chance(int(devices.size())))];
        const GuiTarget& s = slots[size_t(Chance(int(slots.size())))];
        drag(d, s.CentreX(), s.CentreY(), "equipment: drag " + d.Label() + " onto " + s.Label());
        return;
    }
    if (!slots.empty() && roll < 7) {
        const GuiTarget& s = slots[size_t(Chance(int(slots.size())))];
        drag(s, 512, 600, "equipment: drag out of " + s.Label());
        return;
    }
    if (!slots.empty()) {
        Note("equipment: the mouse along the slots");
        for (const GuiTarget& s : slots) {
            game->Move(s.CentreX(), s.CentreY());
            game->Run(0.1f);
        }
        return;
    }
    PokeAnything("Equip");
}

size_t Autoplayer::MessagesSeen() const { return hand ? hand->messages.size() : 0; }

void Autoplayer::OrderFleetTo(USystem* goal)
{
    roadGoal = goal;
    const size_t boxes = hand->messages.size();
    OrderFleet();
    roadGoal = nullptr;
    // Told that enemies hold the gate: the road waits for another year.
    if (hand->messages.size() > boxes)
        roadBlocked = Date();
}

// The menu over the game, Save Game, and back to the game.
void Autoplayer::SaveInConduit()
{
    Note("the fleet is in a conduit: save");
    game->Key(27);
    game->Run(0.2f);
    if (!Shown(g_mainView->startScreen))
        return;
    SaveFromMenu();
    if (g_mainView && Shown(g_mainView->startScreen) && !gamerun::ChooseFromMenu(*game, TextList::Lookup("Resume")))
        game->Key(27);
    game->Run(0.3f);
}

// One step on the road the mails lay out: to a mission's marked place and its Accept, to the
// project page for the study the Academy asks for, to the docks for a refit.
bool Autoplayer::FollowTheRoad()
{
    if (!g_universe)
        return false;
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    if (!fleet || fleet->removed)
        return false;
    USystem* here = fleet->System();
    const bool inSystem = g_mainView->state == GVSpace::StateSystem;
    UEntity* shown = g_mainView->CurrentSystem();
    std::vector<std::function<void()>> ways;
    if (WantsStudy())
        ways.push_back([this] { Study(); });
    // Toward a place the goal system holds: into its view where the fleet is there, else the
    // fleet sent on (or, under way, the turn ended until it arrives).
    auto toward = [&](USystem* goal, const std::function<void()>& there) {
        if (!goal)
            return;
        ways.push_back([=, this] {
            if (here == goal && inSystem && shown == goal) {
                there();
            } else if (fleet->HasTravelTarget() || !here) {
                EndTurn();
            } else if (inSystem) {
                ToGalaxy();
            } else if (here == goal) {
                EnterSystem(goal);
            } else if (roadBlocked == Date()) {
                EndTurn();
            } else {
                OrderFleetTo(goal);
            }
        });
    };
    // The nearest mission the mails name (the film is none), now and then any of them; only
    // with a fleet that can fight for it (a colony ship and a courier are no flotilla).
    std::vector<UEntity*> places, nearest;
    int least = -1;
    for (UEntity* p : Armed(fleet) ? MissionPlaces() : std::vector<UEntity*>()) {
        if (p->hasStoryMission == 50)
            continue;
        places.push_back(p);
        const int hops = Hops(here, static_cast<USystem*>(p->FindAncestor(KIND_SYSTEM)));
        if (hops < 0)
            continue;
        if (least < 0 || hops < least) {
            least = hops;
            nearest.clear();
        }
        if (hops == least)
            nearest.push_back(p);
    }
    if (!nearest.empty() && !OneIn(4))
        places = nearest;
    // A fleet hurt in its last battle puts in at the colony's docks first and waits there a
    // year, in which the yards mend its hulls and devices (twice at most, should they not).
    USystem* docks = HomeSystem();
    const bool hurt = fleet->GetDamage() > kHurtFleet;
    if (!hurt)
        mendingYears = 0;
    if (!places.empty() && hurt && docks && mendingYears < 2) {
        toward(docks, [this] {
            Note("road: a year at the docks to mend the fleet");
            ++mendingYears;
            EndTurn();
        });
        places.clear();
    }
    if (!places.empty()) {
        UEntity* place = places[size_t(Chance(int(places.size())))];
        toward(static_cast<USystem*>(place->FindAncestor(KIND_SYSTEM)), [this, place] {
            Note(std::string("road: the mission at ") + NameOf(place));
            ClickPlanet(place, true);
        });
    }
    if (refitDue)
        toward(HomeSystem(), [this] { Refit(); });
    if (ways.empty())
        return false;
    ways[size_t(Chance(int(ways.size())))]();
    return true;
}

void Autoplayer::OnMail()
{
    GIMail* mail = g_mainView->mail;
    ReadMails();
    // A proposal is answered the way the seed's plan says (or left to run out).
    if (AnswerMail())
        return;
    const int roll = Chance(100);
    if (roll < 25 || mail->Mails().empty()) {
        Note("mail: put away");
        game->Click(40, 300);
        game->Run(0.2f);
        return;
    }
    // A mail about a place now and then: its row, then View, which flies the view there.
    if (roll < 40 && ViewMail())
        return;
    PokeAnything("mail");
}

// The row of a mail about a place clicked, and View pressed; false when no mail is about one.
bool Autoplayer::ViewMail()
{
    GIMail* mail = g_mainView->mail;
    std::vector<int> about;
    for (size_t i = 0; i < mail->Mails().size(); ++i)
        if (mail->Mails()[i] && mail->Mails()[i]->UEID != 0)
            about.push_back(int(i));
    if (about.empty())
        return false;
    const int row = about[size_t(Chance(int(about.size())))];
    GuiTarget rowTarget, view;
    bool found = false;
    for (const GuiTarget& t : WindowTargets(mail->window))
        if (t.component == mail->msglist && t.row == row) {
            rowTarget = t;
            found = true;
        }
    if (!found)
        return false;
    ClickTarget(rowTarget);
    game->Run(0.2f);
    if (!Shown(mail) || !mail->viewButton || !mail->viewButton->IsShown())
        return true;
    found = false;
    for (const GuiTarget& t : WindowTargets(mail->window))
        if (t.component == mail->viewButton) {
            view = t;
            found = true;
        }
    if (!found)
        return true;
    Note("mail: View");
    ++clicked["mail/view"];
    ClickTarget(view);
    game->Run(0.5f);
    return true;
}

void Autoplayer::OnElsewhere()
{
    const int state = g_mainView->state;
    // The flights between the views: hurried now and then.
    if (g_mainView->mode == GVSpace::ModeZoom && OneIn(2) && g_mainView->fastForward == 0) {
        Note("Space: hurry the flight");
        game->Key(' ');
    }
    if (state == GVSpace::StateLocation && !InBattle()) {
        // The equipment screen over a ship, or a place's view without its interface.
        if (g_mainView->mode == GVSpace::ModeEquip && OneIn(2)) {
            OnEquip();
            return;
        }
        if (OneIn(3)) {
            PokeAnything("");
            return;
        }
        if (OneIn(3)) {
            Note("the date bar's Back");
            ClickNamed("Date", "backButt");
        }
    } else if (state == GVSpace::StateCity) {
        if (OneIn(2))
            PokeAnything("City");
    }
    game->Run(1.0f);
}

// ---- battles ------------------------------------------------------------------------------

bool Autoplayer::IsBattle(const TScene* scene) const
{
    return scene && scene == battle.scene && scene->serial == battle.serial;
}

bool Autoplayer::IsJumpFrom(const Jump& jump, const TScene* scene)
{
    return scene && scene == jump.scene && scene->serial == jump.serial;
}

void Autoplayer::BeginBattle(TScene* scene)
{
    battle = Fight();
    battle.scene = scene;
    battle.serial = scene->serial;
    battle.where = NameOf(scene->location);
    battle.mission = g_universe->nActMission;
    battle.start = scene->time;
    const int roll = Chance(100);
    battle.temperament = roll < 55 ? Commanding : roll < 78 ? Idle : Leaving;
    battle.ownAtStart = PlayersShipIds();
    // Where gates of the conduits stand, a commander now and then means to take the ships on
    // through one: while the battle runs, or once it may be left.
    bool gates = false;
    for (int i = 0; i < scene->gateCount; ++i)
        gates = gates || (scene->gates[i] && scene->gates[i]->record);
    if (battle.temperament == Commanding && gates && OneIn(3))
        battle.throughGateAt = OneIn(2) ? -1.0f : float(15 + Chance(60));
    // A battle taken up where a save left it, or one saved after its orders were given (the
    // ships still follow them).
    battle.fromSave = loaded && (scene->time > 1010.0f || loadedOrdered);
    loaded = loadedOrdered = false;
    if (battle.mission)
        ++record.missions[battle.mission].reached;
    if (!battle.fromSave && OneIn(6))
        saveSoon = "in a battle's first seconds";
    Note(std::string("battle at ") + battle.where + ", mission " + std::to_string(battle.mission) + ", " +
         TemperamentName(battle.temperament) + (battle.fromSave ? " (from a save)" : ""));
}

void Autoplayer::EndBattle()
{
    CheckJumps(); // the ships sent through a gate, now the battle is gone
    jumps.clear();
    const std::map<uint32_t, std::string> now = PlayersShipIds();
    std::set<std::string> lost;
    for (const auto& [id, name] : battle.ownAtStart)
        if (!now.count(id)) {
            lost.insert(name);
            lostShips[id] = name;
        }
    int end = EndLeft;
    const int number = battle.mission;
    if (!g_mainView) {
        end = EndGame;
    } else if (number) {
        end = MissionOutcome(number);
        Note("mission " + std::to_string(number) + " ends with " + MissionObjectives(number));
        if (end == EndWon)
            ++record.missions[number].won;
        if (battle.temperament == Commanding) {
            ++record.missions[number].commanded;
            record.missions[number].commandedWon += end == EndWon;
        }
        if (end == EndLost)
            ++record.missions[number].lost;
        if (end == EndWon && battle.temperament == Idle && !battle.fromSave && number != 50)
            Fail(MissionsFair, "mission " + std::to_string(number) + " was won by a player who gave no order");
    } else {
        end = battle.ownFighting == 0 ? EndLost : battle.hostilesFighting == 0 ? EndWon : EndLeft;
    }
    ++record.battles[battle.temperament][end];
    Note(std::string("battle at ") + battle.where + " over after " + std::to_string(int(battle.lastTime - battle.start)) +
         " s: " + BattleEndName(end) +
         (lost.empty() ? "" : ", lost " + Joined(lost)));
    battle = Fight();
    lastDate = Date();
}

void Autoplayer::OnBattle()
{
    TScene* scene = battle.scene;
    GIPause* pause = g_mainView->pauseScreen;
    // A briefing or the mission's status is read and closed, whatever the temperament.
    if (Shown(pause)) {
        game->Run(1.0f);
        if (Shown(pause) && OneIn(3)) {
            PokeAnything("pause");
            return;
        }
        if (Shown(pause) && pause->okButton && pause->okButton->IsShown()) {
            Note("briefing: OK");
            game->Click(int(pause->window->X() + pause->okButton->def.x + float(pause->okButton->def.w) / 2.0f),
                        int(pause->window->Y() + pause->okButton->def.y + float(pause->okButton->def.h) / 2.0f));
        }
        return;
    }
    battle.lastTime = scene->time;
    battle.ownFighting = battle.hostilesFighting = 0;
    std::set<std::string> standing;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (Fighting(s) && s->entity && !s->entity->IsKind(KIND_COLONY)) {
            battle.ownFighting += s->RaceIndex() == g_universe->PlayersRace();
            battle.hostilesFighting += HostileToPlayer(s);
            if (s->entity->Name() && *s->entity->Name())
                standing.insert(s->entity->Name());
        }
    // The trail tells which ships fell out of the fight, and when.
    for (const std::string& name : battle.standing)
        if (!standing.count(name))
            Note("out of the fight after " + std::to_string(int(scene->time - battle.start)) + " s: " + name);
    battle.standing = std::move(standing);
    if (scene->battleOver && battle.overSince < 0.0f)
        battle.overSince = scene->time;
    const float leavable = battle.overSince < 0.0f ? 0.0f : scene->time - battle.overSince;
    if (battle.throughGateAt > -2.0f &&
        (battle.throughGateAt < 0.0f ? scene->battleOver : scene->time - battle.start >= battle.throughGateAt)) {
        battle.throughGateAt = -2.0f;
        battle.ordered = true;
        LeaveThroughGate(scene);
        return;
    }
    // Ships on their way to a gate are seen off before the battle is left (for two minutes).
    float jumpOrdered = -1.0f;
    for (const Jump& j : jumps)
        if (IsJumpFrom(j, scene) && !j.ships.empty())
            jumpOrdered = std::max(jumpOrdered, j.since);
    const bool seeingOff = jumpOrdered >= 0.0f && scene->time - jumpOrdered < 120.0f;
    // Once it may be left: at once when leaving, after a while when commanding, and the idle
    // player gets up after a minute.
    const float wait = battle.temperament == Leaving ? 0.0f : battle.temperament == Commanding ? 5.0f : 60.0f;
    if (scene->battleOver && leavable >= wait && !seeingOff) {
        Note("Esc: leave the battle");
        game->Key(27);
        game->step = 0.25f;
        game->RunUntil([&] { return Scene() != scene; }, 5.0f);
        game->step = 1.0f / 30.0f;
        if (Scene() == scene && scene->battleOver && leavable > 120.0f)
            Fail(BattlesEnd, "the battle at " + battle.where + " may be left, but Esc does not leave it");
        return;
    }
    if (!scene->battleOver && scene->time - battle.start > kBattleLimit && !battle.checkedLimit) {
        battle.checkedLimit = true;
        Fail(BattlesEnd, "the battle at " + battle.where + " neither ended nor may be left after " +
                             std::to_string(int(kBattleLimit)) + " s (" + TemperamentName(battle.temperament) +
                             "): " + ShipsOfScene(scene));
    }
    if (battle.checkedLimit && scene->time - battle.start > kBattleLimit * 2.0f) {
        Note("the stuck battle cannot be left: the seed stops here: " + ShipsOfScene(scene));
        over = true;
        return;
    }
    // The commander whose camera rides behind a missile bursts it now and then with the
    // missile key, before it reaches its mark.
    if (battle.temperament == Commanding && !battle.burstTried && RidingMissile(scene)) {
        battle.burstTried = true;
        if (OneIn(2)) {
            Note("M: the missile the camera rides bursts where it is");
            game->Key('M');
            ++record.orders["missiles burst"];
        }
    }
    // Once in a while the commander tries the three views: F8 opens them, again lets the
    // left one frame every ship the player knows, and a third time closes them.
    if (battle.temperament == Commanding && !battle.thirdsTried && !scene->battleOver) {
        battle.thirdsTried = true;
        if (OneIn(4)) {
            Note("F8: the three views, the known ships framed, one view again");
            for (int i = 0; i < 3; ++i) {
                game->Key(VK_F8);
                game->Run(1.0f);
                if (Scene() != scene || Shown(g_mainView->pauseScreen))
                    return;
            }
            ++record.orders["three views"];
        }
    }
    if (battle.temperament == Commanding) {
        battle.ordered = AnswerDialog() || battle.ordered;
        Command(scene);
    } else if (battle.temperament == Leaving && !scene->battleOver && OneIn(12)) {
        // The leaving player tries Esc early: the menu, and back.
        OpenMenu();
        return;
    }
    game->step = battle.temperament == Commanding ? 0.1f : 0.25f;
    game->RunUntil(
        [&] {
            return Scene() != scene || Shown(g_mainView->pauseScreen) || !InBattle() ||
                   (battle.temperament == Commanding && !battle.burstTried && RidingMissile(scene));
        },
        battle.missionOrder ? 0.5f : 4.0f);
    game->step = 1.0f / 30.0f;
    if (Scene() == scene)
        WatchClosing(scene);
}

void Autoplayer::Command(TScene* scene)
{
    GITactics* hud = Hud();
    if (!hud || scene->time < battle.nextOrder)
        return;
    battle.ordered = true;
    battle.nextOrder = scene->time + 3.0f + float(Chance(8));
    battle.missionOrder = false;
    // Ships sent through a gate are let go: no other order takes them out of their formation.
    if (JumpUnderWay(scene))
        return;
    const int roll = Chance(100);
    // A commander who read the mission's briefing gives its orders first, one after another
    // until every ship has its own, and tries the rest of the battle's controls while none is
    // due; elsewhere the fight's orders come now and then.
    if ((battle.mission || roll < 40) && FightForTheMission(scene)) {
        if (battle.mission) {
            battle.nextOrder = scene->time;
            battle.missionOrder = true;
        }
        return;
    }
    if (roll < 33) {
        OrderClose(scene);
        return;
    }
    // The mouse orders take ships by the box and the formation, whichever they are: not in a
    // battle where a ship the mission rests on is to be kept out of the fight.
    bool inCare = false;
    for (TShip* s = scene->firstShip; s && battle.mission; s = s->nextShip)
        inCare = inCare || (Fighting(s) && s->RaceIndex() == g_universe->PlayersRace() && InTheMissionsCare(s));
    if (roll < 50 && !inCare && GiveMouseOrder(scene))
        return;
    if (roll < 72) {
        // Any control of the battle's panels: guns, shields, engines, tactics, the lists.
        PokeAnything("Tactics");
        return;
    }
    if (roll < 80) {
        // The right button on a control of the panels: a ship of the list turns the camera
        // to it, a command or a gun its other way.
        std::vector<GuiTarget> targets;
        for (const GuiTarget& t : ShownTargets(g_gameApplication->guiManager))
            if (strncasecmp(t.window->name, "Tactics", 7) == 0 && t.row < 0)
                targets.push_back(t);
        if (targets.empty())
            return;
        const GuiTarget& t = targets[size_t(Chance(int(targets.size())))];
        Note("right click " + t.Label());
        game->Move(t.CentreX(), t.CentreY());
        game->Frame();
        game->Post(WM_RBUTTONDOWN, 2, GameRun::Point(t.CentreX(), t.CentreY()));
        game->Frame();
        game->Post(WM_RBUTTONUP, 0, GameRun::Point(t.CentreX(), t.CentreY()));
        game->Run(0.3f);
        return;
    }
    static const uint32_t keys[] = {'1', '2', '3', '4', '5', '6', '7', '8', 'W', 'S', 'E', 'U', 'B', 'M', 'R', 9};
    const uint32_t key = keys[size_t(Chance(int(std::size(keys))))];
    if (roll < 90) {
        Note(std::string("battle key ") + char(key == 9 ? 'T' : key));
        game->Key(key);
        return;
    }
    if (roll < 93) {
        // Keypad minus held: a panel's key does the panel's other deed.
        Note(std::string("battle key ") + char(key == 9 ? 'T' : key) + " with keypad minus held");
        game->Post(WM_KEYDOWN, VK_SUBTRACT, 0);
        game->Frame();
        game->Key(key);
        game->Post(WM_KEYUP, VK_SUBTRACT, 0);
        game->Frame();
        return;
    }
    if (roll < 95) {
        // Enter: a look at the battle without the panels, and back.
        Note("Enter: the panels away and back");
        game->Key(13);
        game->Run(1.0f);
        game->Key(13);
        game->Run(0.3f);
        return;
    }
    OpenMenu();
}

// An own ship from the list, an enemy from the target list and Close In on the tactic page.
void Autoplayer::OrderClose(TScene* scene)
{
    GITactics* hud = Hud();
    if (hud->ownCount <= 0)
        return;
    GITacticsPanel* enemy = gamerun::FirstEnemyEntry(hud);
    if (!enemy)
        return;
    const int own = Chance(std::min(hud->ownCount, int(std::size(hud->shipPanels))));
    if (!hud->shipPanels[own] || !hud->shipPanels[own]->window)
        return;
    // A ship the mission rests on is kept out of the fight by one who read the briefing.
    if (battle.mission && InTheMissionsCare(hud->shipPanels[own]->ship))
        return;
    Note(std::string("select own ship ") + NameOf(hud->shipPanels[own]->ship));
    gamerun::ClickPanelWindow(*game, hud->shipPanels[own]->window, 90, 20);
    game->Run(0.4f);
    if (Scene() != scene || Shown(g_mainView->pauseScreen))
        return;
    // Another enemy of the list now and then.
    std::vector<GITacticsPanel*> enemies;
    for (int i = 0; i < hud->targetCount && i < int(std::size(hud->targetPanels)); ++i)
        if (GITacticsPanel* p = hud->targetPanels[i];
            p && p->ship && Fighting(p->ship) && HostileToPlayer(p->ship) && !(battle.mission && InTheMissionsCare(p->ship)))
            enemies.push_back(p);
    if (enemies.empty())
        return;
    enemy = enemies[size_t(Chance(int(enemies.size())))];
    Note(std::string("target ") + NameOf(enemy->ship));
    gamerun::ClickPanelWindow(*game, enemy->window, 60, 20);
    game->Run(0.5f);
    TShip* ship = scene->firstSelected;
    if (Scene() != scene || !ship || Shown(g_mainView->pauseScreen))
        return;
    if (ship->statusPage != 2) {
        for (auto* p : gamerun::PanelsOf<GITacticsSwitchPanel>(hud))
            if (p->buttonIndex == 2)
                gamerun::ClickPanelWindow(*game, p->window, 20.0f, 16.0f);
        game->Run(0.8f);
    }
    if (Scene() != scene || !scene->firstSelected)
        return;
    auto commands = gamerun::PanelsOf<GITacticsCommandPanel>(hud);
    if (commands.empty() || !commands[0]->command || strcasecmp(commands[0]->command->GetName(), "Player_Close") != 0)
        return;
    GITacticsCommandPanel* close = commands[0];
    if (!close->visible || !close->usable || (close->running && CommandTarget(ship) == scene->playerTarget))
        return;
    Note(std::string("Close In: ") + NameOf(ship) + " on " + NameOf(scene->playerTarget));
    gamerun::ClickPanelWindow(*game, close->window, 25.0f, 15.0f);
    TShip* target = scene->playerTarget;
    if (!target || !ship->command)
        return;
    for (auto& c : battle.closing)
        if (c.ship == ship) {
            c = {};
            c.ship = nullptr;
        }
    battle.closing.erase(std::remove_if(battle.closing.begin(), battle.closing.end(),
                                        [](const Fight::Closing& c) { return !c.ship; }),
                         battle.closing.end());
    Fight::Closing c;
    c.ship = ship;
    c.target = target;
    c.since = scene->time;
    battle.closing.push_back(c);
}

// How a ship stands in its formation, for a failure's report: whether it leads, and whether
// the formation is bound for a gate.
static std::string FormationNote(const TShip* ship)
{
    const TFormation* f = ship->formation;
    if (!f)
        return "";
    std::string note = ", in a formation of " + std::to_string(f->memberCount);
    note += f->leader == ship ? " which it leads" : std::string(" led by ") + (f->leader ? NameOf(f->leader) : "none");
    if (f->exitGate)
        note += ", bound for an exit gate";
    return note;
}

// A ship told to close in comes within the band of its target while the order stands.
void Autoplayer::WatchClosing(TScene* scene)
{
    auto alive = [&](TShip* s) {
        for (TShip* t = scene->firstShip; t; t = t->nextShip)
            if (t == s)
                return Fighting(s);
        return false;
    };
    for (auto& c : battle.closing) {
        if (c.reported || !c.ship)
            continue;
        if (!alive(c.ship) || !alive(c.target) || CommandTarget(c.ship) != c.target ||
            !RunningCommandName(c.ship) || strcasecmp(RunningCommandName(c.ship), "Player_Close") != 0) {
            c.ship = nullptr;
            continue;
        }
        const float apart = VecLength(VecSub(c.target->Centre(), c.ship->Centre())) - c.ship->Radius() -
                            c.target->Radius();
        // A ship that comes markedly nearer is closing in, however far it has still to go (a
        // target many kilometres off, or one nearly as fast, takes minutes to reach).
        if (apart < c.nearest - std::max(kCloseGain, c.nearest * 0.05f) || c.nearest > 1e29f) {
            c.nearest = apart;
            c.gainedAt = scene->time;
        }
        if (scene->time >= c.nextSample) {
            c.trail += " " + std::to_string(int(scene->time - c.since)) + "s:" + std::to_string(int(apart)) + "@" +
                       std::to_string(int(c.ship->CurrentSpeed())) + "/" + std::to_string(int(c.target->CurrentSpeed()));
            c.nextSample = scene->time + 15.0f;
        }
        c.shipSpeed = std::max(c.shipSpeed, c.ship->CurrentSpeed());
        c.targetSpeed = std::max(c.targetSpeed, c.target->CurrentSpeed());
        // A target faster than the ship may run from it (the battle's own end is watched all
        // the same): only a ship that could catch its target must come within the band.
        const bool outrun = c.targetSpeed > c.shipSpeed * 1.1f;
        if (c.nearest > kCloseBand && scene->time - c.gainedAt > kCloseTime && !scene->paused && !outrun) {
            c.reported = true;
            Fail(BattlesEnd, std::string("ordered to close in, ") + NameOf(c.ship) + " came no nearer than " +
                                 std::to_string(int(c.nearest)) + " to " + NameOf(c.target) + " in the last " +
                                 std::to_string(int(kCloseTime)) + " s of " + std::to_string(int(scene->time - c.since)) +
                                 " (now " + std::to_string(int(apart)) +
                                 " apart; fastest seen: the ship " + std::to_string(int(c.shipSpeed)) +
                                 ", the target " + std::to_string(int(c.targetSpeed)) + "; damage stage " +
                                 std::to_string(int(c.ship->damageStage)) +
                                 FormationNote(c.ship) +
                                 (c.target->DetectedBy(c.ship->GetRace()) ? "" : "; the target unseen by the ship's side") +
                                 "; apart at speeds, ship/target:" + c.trail + ")");
        }
    }
}

// ---- checks -------------------------------------------------------------------------------

void Autoplayer::Check()
{
    if (!g_mainView)
        return;
    const float date = Date();
    if (date > lastDate) {
        record.turns += int(date - lastDate);
        lastDate = date;
        presses = 0;
        sameBattle = 0;
        lastBattleAt.clear();
    } else if (date < lastDate) {
        lastDate = date; // a load or a new game went back in time
        presses = 0;
    }
    if (presses >= kPressesWithoutYear) {
        Fail(GameGoesOn, std::to_string(presses) + " End Turns in " + std::to_string(int(date)) +
                             " and the year does not move on");
        presses = 0;
    }
    // What the player was offered and shown: the missions' marked places, the equipment screen.
    for (UEntity* place : MissionPlaces())
        if (marked.insert({place->hasStoryMission, place->GetId()}).second) {
            ++record.missions[place->hasStoryMission].offered;
            Note(std::string("mission ") + std::to_string(place->hasStoryMission) + " is offered at " + NameOf(place));
            if (place->hasStoryMission != 50 && OneIn(3))
                saveSoon = "right after a mission's mail";
        }
    const bool equip = g_mainView->mode == GVSpace::ModeEquip;
    if (equip && !inEquip) {
        ++record.equipScreens;
        Note("the equipment screen is open");
    }
    inEquip = equip;
    CheckJumps();
    for (const std::string& line : LogErrors())
        Fail(NothingBroken, "the log says: " + line);
    LogErrors().clear();
    if (step % 3 == 0)
        CheckTexts();
    CheckLostShips();
    CheckLists();
    CheckWayOn();
    CheckOwned();
    CheckMissionsReachable();
    CheckProposals();
    CheckHails();
}

// The view at rest in a place without a battle always shows the player a way on: a screen
// of the place (the system screen's location page, the equipment screen, the city), the date
// bar with its Back or End Turn, or a screen over the view that is closed to go on (the menu,
// the inbox, a briefing, a message). The battle's list of enemies at the right edge alone is
// no way on. A flight's last frames may pass between two steps: two steps in a row stranded
// are a failure, and a battle without own ships held for 20 s of its time.
void Autoplayer::CheckWayOn()
{
    GVSpace* view = g_mainView;
    TScene* scene = Scene();
    // (The film from the menu is no place: a click ends it.)
    const bool atRest = view && view->state == GVSpace::StateLocation && scene && !view->target &&
                        view->IsNotInTransition() && !scene->paused && g_universe->nActMission != 50;
    if (!atRest) {
        strandedSteps = 0;
        return;
    }
    // A battle with ships of the player's to command is a way on; one with none (only the
    // list of enemies shows) ends by itself within seconds when they were lost in it.
    if (InBattle() && Hud()->ownCount > 0) {
        strandedSteps = 0;
        return;
    }
    // A battle over may be left with Esc; one in which something of the player's still fights
    // (a colony the raiders came for: it is no ship to command) goes on to its end.
    if (InBattle()) {
        bool ours = scene->battleOver;
        for (TShip* s = scene->firstShip; s && !ours; s = s->nextShip)
            ours = Fighting(s) && s->RaceIndex() == g_universe->PlayersRace();
        if (ours) {
            strandedSteps = 0;
            return;
        }
    }
    // Over the view: the menu and its options, the inbox, a briefing, a message: closed to go on.
    bool over = false;
    for (GIInterface* s : {static_cast<GIInterface*>(view->startScreen), static_cast<GIInterface*>(view->optionScreen),
                           static_cast<GIInterface*>(view->mail),
                           static_cast<GIInterface*>(view->briefingScreen),
                           static_cast<GIInterface*>(view->pauseScreen)})
        over = over || Shown(s);
    if (GameApplication* app = g_gameApplication; app && Shown(app->modalScreen))
        over = true;
    // Of the place: its screens, and the date bar's Back or End Turn.
    GIDate* date = view->date;
    const bool dateWay = Shown(date) && ((date->backButt && date->backButt->IsShown()) ||
                                         (date->turnButt && date->turnButt->IsShown()));
    const bool placeWay = !InBattle() && (dateWay || Shown(view->systemScreen) || Shown(view->equipScreen));
    if (over || placeWay) {
        strandedSteps = 0;
        return;
    }
    if (strandedSteps++ == 0)
        strandedSince = scene->time;
    if (strandedSteps < 2 || scene->time - strandedSince < 20.0f)
        return;
    std::set<std::string> names;
    std::string shown;
    for (GIInterface* s : GIInterface::Registry())
        if (s && s->visible && names.insert(s->GetName()).second)
            shown += std::string(shown.empty() ? "" : ", ") + s->GetName();
    Fail(GameGoesOn, std::string("the view stands at ") + NameOf(view->location) +
                         (InBattle() ? " in a battle without a ship of the player's" : " without a battle") +
                         " and no screen offers a way on (shown: " +
                         (shown.empty() ? "none" : shown) + "; mode " + std::to_string(view->mode) + ")",
         std::string("stranded at ") + NameOf(view->location));
    strandedSteps = 0;
}

void Autoplayer::CheckTexts()
{
    static std::set<std::string> texts = [] {
        std::set<std::string> all;
        for (int i = 0; i < TextList::Count(); ++i) {
            all.insert(TextList::TextByIndex(i));
            all.insert(Upper(TextList::TextByIndex(i)));
        }
        return all;
    }();
    for (const ShownText& t : ShownTexts(g_gameApplication->guiManager)) {
        if (!KeyLike(t.text) || texts.count(t.text))
            continue;
        if (g_universe && g_universe->FindAnyDescendant(
                              [](UEntity* e, void* a) {
                                  return e->Name() && strcasecmp(e->Name(), static_cast<const char*>(a)) == 0;
                              },
                              const_cast<char*>(t.text.c_str())))
            continue;
        Fail(NothingBroken, "the screen shows the text key \"" + t.text + "\" (" + t.label + ")", t.text);
    }
}

// A ship lost in a battle is gone from the universe, and no battle shows it.
void Autoplayer::CheckLostShips()
{
    if (lostShips.empty())
        return;
    const std::map<uint32_t, std::string> now = PlayersShipIds();
    for (const auto& [id, name] : lostShips)
        if (now.count(id))
            Fail(ListsAgree, name + ", lost in a battle, is still among the player's ships");
}

// The system view's planet icons show the FLEET box where the player's ships are, and only
// there; no list of a screen names a ship the player lost; the battle's list of own ships
// shows each ship in one row.
void Autoplayer::CheckLists()
{
    if (GITactics* hud = Hud(); Shown(hud)) {
        std::set<TShip*> rows;
        for (GITacticsShipPanel* p : hud->shipPanels)
            if (p && p->ship && p->window && p->window->IsShown() && !rows.insert(p->ship).second) {
                const std::string name = p->ship->entity && p->ship->entity->Name() ? p->ship->entity->Name() : "?";
                Fail(ListsAgree, name + " shows in two rows of the battle's list of own ships", "two rows " + name);
            }
    }
    auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    if (Shown(screen) && g_mainView->state == GVSpace::StateSystem && g_mainView->mode == GVSpace::ModeSystem) {
        // The player's fleet (the one the fleet orders move) and the ships it holds.
        std::string ships;
        EntityList list;
        if (fleet && !fleet->removed)
            fleet->CollectIsKind(KIND_SHIP, &list);
        for (UEntity* e : list)
            if (!e->removed && !e->IsKind(KIND_COLONY))
                ships += std::string(ships.empty() ? "" : ", ") + NameOf(e);
        for (const GISystem::PlanetIcon& icon : screen->icons) {
            if (!icon.planet || !icon.container || !icon.container->IsShown() || !icon.fleetBox)
                continue;
            const bool there = fleet && !fleet->removed && fleet->IsInside(icon.planet);
            const bool box = icon.fleetBox->IsShown();
            if (box && !there)
                Fail(ListsAgree, std::string("the system view shows the FLEET box at ") + NameOf(icon.planet) +
                                     " while the fleet is at " + NameOf(fleet ? fleet->MapPlace() : nullptr),
                     std::string("box at ") + NameOf(icon.planet));
            if (!box && there && !ships.empty())
                Fail(ListsAgree, std::string("the system view shows no FLEET box at ") + NameOf(icon.planet) +
                                     " while the fleet (" + ships + ") is there",
                     std::string("no box at ") + NameOf(icon.planet));
        }
    }
    if (lostShips.empty())
        return;
    const std::set<std::string> now = PlayersShips();
    std::set<std::string> lostNames;
    for (const auto& [id, name] : lostShips)
        lostNames.insert(name);
    for (const ShownText& t : ShownTexts(g_gameApplication->guiManager)) {
        if (!lostNames.count(t.text) || now.count(t.text))
            continue;
        if (strncasecmp(t.label.c_str(), "system/", 7) != 0 && strncasecmp(t.label.c_str(), "DateList/", 9) != 0 &&
            strncasecmp(t.label.c_str(), "Starmap/", 8) != 0)
            continue;
        Fail(ListsAgree, t.text + ", lost in a battle, is still listed (" + t.label + ")", "listed " + t.text);
    }
}

} // namespace autoplay
