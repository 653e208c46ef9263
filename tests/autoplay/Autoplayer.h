#pragma once
// The automatic player: the whole game in this process, headless, played from the start
// screen through the input a player gives (clicks on the controls the screens show, keys),
// each choice drawn from a generator seeded with the seed, and after every step a check of
// what must always hold. A failure is written with the step and the state, and the trail of
// steps that led there; the same seed plays the same game again.

#include "autoplay/PlayRecord.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DGuiComponent;
struct DialogDesc;
class TScene;
class TShip;
class UEntity;
class USystem;

namespace gamerun {
struct GameRun;
}

namespace autoplay {

struct GuiTarget;

// Jumps over open links from one system to another: 0 for the same, -1 when none leads there.
int Hops(USystem* from, USystem* to);
class ModalHand;

struct Options {
    uint32_t seed = 1;
    int turns = 40;         // years to play
    int maxSteps = 4000;    // steps at most, whatever the date
    std::string self;       // this program, for the check of a save in a fresh process
    bool freshProcess = true;
    bool verbose = false;
};

// A ship of a race at war with the player's in the battle (a mission may set the sides of its
// battle apart from the races' standing).
bool HostileToPlayer(TShip* s);

class Autoplayer {
public:
    explicit Autoplayer(const Options& options);
    ~Autoplayer();
    Autoplayer(const Autoplayer&) = delete;
    Autoplayer& operator=(const Autoplayer&) = delete;

    PlayRecord Play();

    // Writes a failure of that invariant with the state, once for the same text (or for the
    // same once-key when one is given).
    void Fail(int invariant, const std::string& what, const std::string& once = "");
    // A line of the trail (and of the output when verbose).
    void Note(const std::string& what);
    std::string State() const;
    gamerun::GameRun& Game() { return *game; }
    std::mt19937& Random() { return random; }
    int Chance(int outOf) { return int(random() % uint32_t(outOf)); }
    bool OneIn(int n) { return Chance(n) == 0; }

    // A save that a fresh process loads and writes again byte for byte; the process's exit
    // status (0 when it held) and what it said.
    static int CheckSaveInFreshProcess(const std::string& self, const std::string& saveFile, std::string* said);

private:
    // ---- the steps by where the game stands ----
    void Step();
    void OnStartScreen();
    void OnOptions();
    void OnEquip();
    bool MoveOfficer();
    bool FoundColony();
    void DragTo(const GuiTarget& from, int x, int y);
    void OnGalaxy();
    void OnSystem();
    void OnMail();
    void OnBattle();
    void OnElsewhere();
    void EndTurn();
    void ToGalaxy();
    void OrderFleet();
    void EnterSystem(USystem* goal = nullptr);
    // ---- the road a player who reads the mails takes ----
    // One step toward what the mails ask for (a mission's marked place, the study the
    // Academy asks for, a refit at the colony's docks); false when nothing is asked for.
    bool FollowTheRoad();
    void ReadMails();
    bool ViewMail();
    bool WantsStudy() const;
    void Study();
    void Refit();
    void OrderFleetTo(USystem* goal);
    void SaveInConduit();
    void ClickPlanet(UEntity* place, bool accept);
    bool ClickRow(DGuiComponent* list, int row);
    void OpenMenu();
    void QuitFromMenu();
    void SaveFromMenu();
    void LoadFromMenu();
    void PokeAnything(const char* windowPrefix);
    bool ClickTarget(const GuiTarget& target, bool twice = false);
    bool ClickNamed(const char* window, const char* control, int row = -1, bool twice = false);
    // ---- the answers and the walks on purpose (AutoplayerAnswers.cpp) ----
    // The answer this seed gives to a proposal or a hail of the kind: the index of one of its
    // options, or the count of them to leave it unanswered until it runs out. Over consecutive
    // seeds every answer of every kind comes round, the silence among them.
    int PlannedAnswer(const std::string& kind, int count) const;
    // A hail of the battle (or the strategy view) answered as planned; false when none was.
    bool AnswerDialog();
    std::string HailKind(const DialogDesc* dialog);
    // The message boxes the hand has read so far.
    size_t MessagesSeen() const;
    // The inbox's first proposal that waits for an answer, answered as planned; false when
    // none was answered.
    bool AnswerMail();
    // The inbox opened, put away meanwhile, while a proposal waits for the plan's answer.
    bool OpenMailForAnswer();
    // A fleet order aimed at a system behind a shut conduit, or beyond the neighbours: no
    // order is offered, or one that is given goes nowhere and says why.
    bool OrderToClosedGate();
    // Where the player has a colony: a ship of the fleet to the equipment screen, the mouse
    // along its slots, a device onto a free slot that takes it, off again and on again from
    // the cargo, one onto a slot that does not take it; then back.
    bool WalkEquipment();
    // A colony of the Colonies page to its project page, the mouse over every row of its
    // three lists, one project chosen (now and then stopped with None); then back.
    bool WalkProjects();
    // A proposal left alone ran out with its default answer, told; a hail left alone stops
    // waiting.
    void CheckProposals();
    void CheckHails();

    // ---- battles ----
    void BeginBattle(TScene* scene);
    // The scene is the battle's (the same one, not a later one made where it stood).
    bool IsBattle(const TScene* scene) const;
    void EndBattle();
    void Command(TScene* scene);
    void OrderClose(TScene* scene);
    void WatchClosing(TScene* scene);
    // The orders given with the mouse over the 3D view (AutoplayerOrders.cpp).
    bool GiveMouseOrder(TScene* scene);
    bool BoxSelect(TScene* scene);
    bool GroupMove(TScene* scene);
    bool MissionTimerDue(float step);
    bool FormOrSplit(TScene* scene);
    bool JumpThroughGate(TScene* scene, bool knowsTheWay = false);
    bool LeaveThroughGate(TScene* scene);
    bool JumpUnderWay(TScene* scene) const;
    bool TurnCameraToGate(TScene* scene);
    void DragRight(int x, int y, int dx, int dy);
    void CheckJumps();
    // The fight for the battle's mission (AutoplayerFight.cpp).
    bool FightForTheMission(TScene* scene);
    bool CloseOn(TScene* scene, TShip* ship, TShip* target);
    bool GiveTactic(TScene* scene, TShip* ship, TShip* target, const char* tactic);
    static bool InTheMissionsCare(TShip* ship);

    // ---- checks ----
    void Check();
    void CheckSave(const std::string& name);
    // The ships the battle's bookkeeping names (the enemy closed in on, the closing orders
    // watched), by their ids, while the scene holds them; a load makes the battle's ships
    // anew, at other addresses, and FindBattleShips finds them again in the loaded scene by
    // those ids (a ship gone meanwhile is let go). Held by address across the load, a pointer
    // would name whatever ship was made where the old one stood, or none, as the memory fell.
    struct BattleShipIds {
        uint32_t focus = 0;
        std::vector<std::pair<uint32_t, uint32_t>> closing; // ship and target
    };
    BattleShipIds NoteBattleShips() const;
    void FindBattleShips(const BattleShipIds& ids);
    void CheckTexts();
    void CheckLostShips();
    void CheckLists();
    void CheckWayOn();

    // ---- the paths that come back to the start (AutoplayerPaths.cpp) ----
    // The menu's Main Menu over a running game: the start screen with no game, then on as
    // from the program's start.
    void MainMenuFromGame();
    // A new game was chosen: it starts as the first new game of the process did.
    void NewGameStarted();
    // The menu, Save Game where it is offered, and back to the game; false when the menu
    // offered no Save.
    bool SaveNow(const std::string& why);
    // A list page of the date bar (crafts or colonies) read against the universe, and now
    // and then one of its rows followed.
    bool ReadListPage();
    // What the player owns (ships, colonies) goes only with a battle, a colony founded or a
    // message in the history.
    void CheckOwned();
    // A mission offered can be reached from where the player's fleet stands.
    void CheckMissionsReachable();
    // The player lost every ship: a player goes back to the start screen and on from there.
    bool AfterLostGame();

    Options options;
    std::mt19937 random;
    std::unique_ptr<gamerun::GameRun> game;
    std::unique_ptr<ModalHand> hand;
    PlayRecord record;
    std::string home;
    std::deque<std::string> trail;
    std::set<std::string> failed; // failure texts written already
    std::map<std::string, int> clicked; // the controls clicked by PokeAnything, by window and name
    int step = 0;
    int strandedSteps = 0;       // steps in a row at rest in a place with no way on shown
    float strandedSince = 0.0f; // the scene's time at the first of them
    bool over = false; // the program ended, or the seed cannot go on

    // The years.
    float startDate = 0.0f;
    float lastDate = 0.0f;
    int presses = 0;          // End Turn presses since the date last moved
    std::string lastBattleAt; // where the last battle of an End Turn was, with the year
    int sameBattle = 0;       // End Turns in a row that opened it again without the year moving

    // The battle running.
    struct Fight {
        TScene* scene = nullptr;
        uint32_t serial = 0; // the scene's (a later battle may be made at the same address)
        std::string where;
        int mission = 0;
        int temperament = Commanding;
        float start = 0.0f;
        float lastTime = 0.0f;
        int ownFighting = 1, hostilesFighting = 1; // at the last step
        float overSince = -1.0f; // scene time it may be left since, -1 not yet
        float nextOrder = 0.0f;
        bool checkedLimit = false;
        bool fromSave = false;
        bool ordered = false; // the commander gave the bridge an order or answered a hail
        float nextParty = 0.0f; // scene time the mission's marines may be sent again
        bool burstTried = false; // the missile key was weighed for a missile the camera rode
        bool thirdsTried = false; // the three views were weighed once in the battle
        TShip* focus = nullptr;  // the enemy the ships close in on together
        bool missionOrder = false; // the last order given was the mission's (the next follows soon)
        bool inTheSong = false;    // the courier was sent into the song at the spire
        // The commander means to take the ships on through a gate: at this time of the
        // battle (-1 once the battle may be left; -2 not at all), once.
        float throughGateAt = -2.0f;
        std::map<uint32_t, std::string> ownAtStart; // the player's ships by id
        std::set<std::string> standing; // the names of the ships still fighting at the last step
        struct Closing {
            TShip* ship = nullptr;
            TShip* target = nullptr;
            float since = 0.0f;
            float nearest = 1e30f;
            float gainedAt = 0.0f;                     // when it last came markedly nearer
            float shipSpeed = 0.0f, targetSpeed = 0.0f; // the greatest seen meanwhile
            float nextSample = 0.0f;                   // when the trail takes its next reading
            std::string trail;                         // readings along the way, for a failure
            bool reported = false;
        };
        std::vector<Closing> closing;
    } battle;
    // Ships sent out through a gate, followed until they are gone from the battle.
    struct Jump {
        TScene* scene = nullptr;
        uint32_t serial = 0; // the scene's
        UEntity* location = nullptr;    // the place of the battle they leave
        UEntity* destination = nullptr; // where the gate leads (its conduit)
        std::string gate, where;
        float since = 0.0f; // the battle's time the order was given
        std::map<uint32_t, std::string> ships; // by the ids of their universe ships
    };
    std::vector<Jump> jumps;
    // The scene is the one the ships were sent through the gate from.
    static bool IsJumpFrom(const Jump& jump, const TScene* scene);
    bool saveAfterJump = false; // ships went through a gate: the game is saved at the next rest
    std::map<uint32_t, std::string> lostShips; // the player's ships lost in battles, by id
    int saves = 0;
    TScene* film = nullptr; // the film's scene, once counted
    bool loaded = false; // a game was loaded: the next battle may be one it was saved in
    // The options were left with Ok since the scene was last loaded: what takes effect when a
    // scene is loaded again (reflections, the backdrop) makes a loaded save's scene differ from
    // the one saved, so a save is compared byte for byte on its second round. (The model and
    // texture detail wait for the next start of the program.)
    bool optionsSinceLoad = false;
    bool loadedOrdered = false; // ... and it was saved in a battle that had been given orders
    std::map<std::string, bool> savedOrdered; // by save name: written in a battle given orders
    std::vector<std::string> saveNames;
    std::set<std::pair<int, uint32_t>> marked; // the missions' marked places seen, by mission and place
    bool inEquip = false;                      // the equipment screen stood open at the last check
    bool knowsStudy = false; // a mail told where the hive-song's study is begun and what it needs
    USystem* roadGoal = nullptr; // the system the next fleet order heads for, when the road leads there
    float roadBlocked = -1.0f; // the year the road's fleet order was refused (enemies at the gate)
    bool statisticsShown = false; // Alt+F8 was pressed an odd number of times
    int optionSteps = 0;     // steps on the options page since it was opened
    int optionsWidth = 0, optionsHeight = 0; // the running picture's size when it was opened
    bool refitDue = false;   // a mail offered a refit at the colony's docks (or a battle is over)
    int mendingYears = 0;    // years the hurt fleet waited at the docks on its road to a mission

    // How a new game stands when it starts: the first one of the process, to which every
    // later one is held.
    struct GameStart {
        float date = 0.0f;
        std::vector<std::string> ships, colonies, missions; // names, in order; the missions offered
        size_t history = 0;
    };
    bool firstStartTaken = false;
    GameStart firstStart;
    // What the player owned at the last check, by id: name and whether a colony. Known only
    // while no load, new game or battle came between two checks.
    std::map<uint32_t, std::pair<std::string, bool>> owned;
    bool ownedKnown = false;
    size_t ownedHistory = 0; // the history's length then
    std::string saveSoon;    // a save is due at the next step the game allows one (why), "" none
    std::set<int> unreachable; // missions written as out of reach already
    std::map<std::string, int> pageRows; // the rows followed on the list pages, by page and row
    bool lostGame = false;               // the player's ships were all lost in this game

    // Proposals of the inbox left to run out, by kind and year (a load makes the events anew).
    struct LeftProposal {
        std::string kind;
        float year = 0.0f, expire = 0.0f;
        std::string fallback; // the text key of the answer it takes by default ("" none)
    };
    std::vector<LeftProposal> leftProposals;
    std::set<std::string> leftOnce; // the proposals counted as left, by kind and year
    // Hails of a battle left unanswered (the dialog compared by address while its battle runs).
    struct LeftHail {
        uint32_t serial = 0; // the battle scene's
        const DialogDesc* dialog = nullptr;
        std::string kind;
        float seen = 0.0f, chooseTime = 0.0f;
        bool reported = false;
    };
    std::vector<LeftHail> leftHails;
    std::map<std::string, std::string> hailNames; // hail definitions by their expiry events
};

} // namespace autoplay
