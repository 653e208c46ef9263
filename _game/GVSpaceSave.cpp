// The main view's part of a saved game: the VARTREE sections of the battle's variable sets in
// the text part, and the binary tail after "GVSPACE" with the view's state, its references,
// the star system scene, the tactical scene and the running mission's rule set.

#include "_game/GVSpace.h"

#include "_game/AGalaxy.h"
#include "_game/ASystem.h"
#include "_game/GameApplication.h"
#include "engine/Log.h"
#include "effects/DEfxBase.h"
#include "engine/DBlock.h"
#include "engine/DImage.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "engine/DStream.h"
#include "gui/GIInterface.h"
#include "screens/GIDate.h"
#include "screens/GINpcDialog.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "screens/GISystem.h"
#include "script/cRuleSet.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <vector>

namespace {
// The byte that opens the mission's rule set after the battle.
constexpr uint8_t kMissionRulesTag = 'M';
// The byte that opens the battle's quiet spell (when another race last harmed a ship, and since
// when the enemy's ships hold off) after it, when the ships do not tell it; a battle saved
// without it counts the spell from what its ships tell (TScene::Load).
constexpr uint8_t kQuietSpellTag = 'Q';
} // namespace

bool GVSpace::SaveVarTrees(DStream* stream)
{
    if (tactical && stream)
        tactical->SaveVarTrees(stream);
    return true;
}

bool GVSpace::CanSave() const
{
    // A battle saves only once it runs (not while flying in or out of it); the film is no game.
    return state == StateGalaxy || state == StateSystem || (state == StateLocation && tactical && !ShowsFilm());
}

bool GVSpace::SaveState(DStream* stream)
{
    if (!stream || !CanSave())
        return false;
    DImageWriter io(stream);
    io(uint8_t{1}); // ready
    io(fastForward), io(highlightColour), io(state), io(inSceneInit), io(equipOnEntry), io(mode), io(returnMode);
    io(movieReturnState), io(pendingState), io(movieReturnMode), io(zoomFrameProgress);
    const GISystem* screen = SystemScreen();
    io(screen ? screen->page : int32_t{1});
    io(date ? date->listButtonsEnabled : true);
    WriteEntityRef(stream, target);
    WriteEntityRef(stream, location);
    WriteEntityRef(stream, system);
    WriteEntityRef(stream, conduit);
    io(systemScene != nullptr);
    if (systemScene) {
        // Only the most derived scene class writes the scene's block.
        systemScene->blockDone = false;
        if (!systemScene->Save(stream))
            return false;
    }
    // The battle belongs to the location state only.
    TScene* battle = state == StateLocation ? tactical : nullptr;
    io(battle != nullptr);
    if (battle) {
        // The mission status screen goes with the battle (saved from the in-game menu, it is
        // put away under the menu until that closes): the mission waits for it to be closed.
        static_assert(GIPause::PageBriefing + 1 == TScene::kStatusPages);
        const bool statusOpen =
            pauseScreen && (pauseScreen->visible || GIInterface::IsSuspended(pauseScreen));
        battle->statusPage = statusOpen ? pauseScreen->page : -1;
        battle->statusPause = statusOpen && pauseScreen->savedPause;
        // The start screen's hold on the battle is the screen's, not the battle's (saving is
        // done under it): a loaded battle is held by whatever screen it is loaded under.
        const bool held = battle->frozen;
        battle->frozen = false;
        battle->blockDone = false;
        const bool saved = battle->Save(stream);
        battle->frozen = held;
        if (!saved)
            return false;
        // The running mission's rule set after the battle: its switched rules and the state
        // each of its machines is in (a battle saved without them came back with the
        // mission's machines in no state).
        if (g_missionRuleSet) {
            io(kMissionRulesTag);
            g_missionRuleSet->SaveBinToSaveFile(stream);
        }
        // The quiet spell of a stalled battle goes on across a load exactly as it stood. Only
        // a spell the ships do not tell is written: a battle whose spell they tell is saved as
        // before the spell was kept.
        if (battle->QuietSpellUntold()) {
            io(kQuietSpellTag);
            battle->SaveQuietSpell(stream);
        }
    }
    return true;
}

namespace {
bool KnownMode(int32_t m)
{
    switch (m) {
    case GVSpace::ModeNone:
    case GVSpace::ModeGalaxy:
    case GVSpace::ModeSystem:
    case GVSpace::ModeTactics:
    case GVSpace::ModeNpcOnly:
    case GVSpace::ModeCity:
    case GVSpace::ModeZoom:
    case GVSpace::ModeSystemScreen:
    case GVSpace::ModeStartScreen:
    case GVSpace::ModeEquip:
    case GVSpace::ModeMovie: return true;
    default: return false;
    }
}
// 0 (none) or one of the view's states.
bool KnownState(int32_t s)
{
    return (s >= 0 && s <= GVSpace::StateConduitLens) || s == GVSpace::StateCity || s == GVSpace::StateWormhole ||
           (s >= GVSpace::StateJump && s <= GVSpace::StateGalaxyBack) || s == GVSpace::StateMovie;
}
} // namespace

bool GVSpace::LoadState(DStream* stream)
{
    if (!stream)
        return SaveRefused(__FILE__, __LINE__);
    DImageReader io(stream);
    uint8_t isReady = 0;
    int32_t page = 1;
    bool listButtons = true;
    int32_t savedState = 0;
    io(isReady);
    io(fastForward), io(highlightColour), io(savedState), io(inSceneInit), io(equipOnEntry), io(mode), io(returnMode);
    io(movieReturnState), io(pendingState), io(movieReturnMode), io(zoomFrameProgress);
    io(page), io(listButtons);
    if (!io.Ok() || isReady != 1 ||
        (savedState != StateGalaxy && savedState != StateSystem && savedState != StateLocation))
        return SaveRefused(__FILE__, __LINE__);
    // The other fields hold modes and states of the view, a page of the system screen and a
    // progress: values outside those are damage.
    if (!KnownMode(mode) || !KnownMode(returnMode) || !KnownMode(movieReturnMode) || !KnownState(pendingState) ||
        !KnownState(movieReturnState) || (page != 1 && page != 2) || fastForward < 0 || fastForward > 1000 ||
        zoomFrameProgress < -1.0f || zoomFrameProgress > 2.0f)
        return SaveRefused(__FILE__, __LINE__);
    bool ok = true;
    target = ReadEntityRef(stream, &ok);
    location = ReadEntityRef(stream, &ok);
    system = ReadEntityRef(stream, &ok);
    conduit = ReadEntityRef(stream, &ok);
    bool hasSystemScene = false, hasTacticalScene = false;
    io(hasSystemScene);
    if (!ok || !io.Ok())
        return SaveRefused(__FILE__, __LINE__);
    GameApplication* app = g_gameApplication;
    DEfxBase* effects = app ? app->effects : nullptr;
    if (hasSystemScene) {
        systemScene = new ASystem();
        if (!systemScene->Load(stream, effects))
            return SaveRefused(__FILE__, __LINE__);
        PrepareDraws(kSystemDraws);
    }
    io(hasTacticalScene);
    if (!io.Ok() || (savedState == StateLocation) != hasTacticalScene)
        return SaveRefused(__FILE__, __LINE__);
    if (hasTacticalScene) {
        tactical = new TScene();
        if (!tactical->Load(stream, systemScene))
            return SaveRefused(__FILE__, __LINE__);
        // The battle was saved under the start screen, which held it still; that screen has
        // closed to load it. The player's own pause stays.
        tactical->frozen = startScreen && startScreen->visible;
        // A race that had not yet heard the rules' start when the battle was saved hears it
        // after the load, as it would have: its pilots send no craft out before.
        tactical->awaitsAIInit = true;
        // The kinds of draw only: drawing the cube map ahead would draw the loaded scenes,
        // whose effect layers keep what a draw measured, before the first frame.
        PrepareDraws(kBattleDraws);
    }
    // After the battle, the mission's rule set (a battle saved before it was written there
    // ends with the battle: the mission's machines stay as they are).
    uint8_t extra = 0;
    bool haveExtra = hasTacticalScene && stream->Read(&extra, 1) == 1;
    if (haveExtra && extra == kMissionRulesTag) {
        if (!g_missionRuleSet || !g_missionRuleSet->LoadBinFromSaveFile(stream))
            return SaveRefused(__FILE__, __LINE__);
        haveExtra = stream->Read(&extra, 1) == 1;
    }
    // Then the battle's quiet spell (a battle saved without one counts it from what its ships
    // tell, as TScene::Load did).
    if (haveExtra && (extra != kQuietSpellTag || !tactical->LoadQuietSpell(stream)))
        return SaveRefused(__FILE__, __LINE__);
    // A tail is whole only when nothing follows it.
    if (stream->Read(&extra, 1) != 0)
        return SaveRefused(__FILE__, __LINE__);

    state = savedState;
    // The loaded game's music: the battle's in a battle, else the view's own.
    PlayMusic(savedState == StateLocation ? kBattleTrack : kViewTrack);
    if (GISystem* screen = SystemScreen())
        screen->page = page;
    if (date)
        date->listButtonsEnabled = listButtons;
    if (galaxy)
        galaxy->ZoomOut(true);
    // The screens start afresh; the planet the view stands at stays chosen (the flight out
    // of a location starts from it).
    DPlanet* chosen = systemScene ? systemScene->selectedPlanet : nullptr;
    // The battle's dialogs, read with the text part, stay on screen.
    const bool dialogsShown = dialogScreen && dialogScreen->visible;
    GIInterface::ResetAll();
    if (systemScene)
        systemScene->selectedPlanet = chosen;
    // So do the battle's chosen ships. The location page, shown afresh, lets go of them when
    // no hostile body is chosen (as on coming into a place): they are taken out of the choice
    // quietly while the screens come up and put back after, in their order, with no word to
    // their scripts (nothing was chosen or let go in the game).
    std::vector<TShip*> chosenShips;
    if (tactical) {
        for (TShip* s = tactical->firstSelected; s; s = s->nextSelected)
            chosenShips.push_back(s);
        for (TShip* s : chosenShips)
            tactical->UnlinkSelected(s);
    }
    restoringScreens = true;
    SetMode(mode);
    restoringScreens = false;
    if (tactical && !chosenShips.empty()) {
        while (tactical->firstSelected)
            tactical->UnlinkSelected(tactical->firstSelected);
        // (Only a ship still in the battle's lists: none should have gone meanwhile.)
        auto listed = [&](const TShip* ship) {
            for (TShip* list : {tactical->firstShip, tactical->firstReserve})
                for (TShip* s = list; s; s = s->nextShip)
                    if (s == ship)
                        return true;
            return false;
        };
        for (TShip* s : chosenShips)
            if (listed(s)) {
                s->selected = 1;
                tactical->LinkSelected(s);
            }
    }
    if (dialogsShown && !dialogScreen->visible)
        dialogScreen->Show();
    // A battle saved under the mission status screen gets it back at its page: the mission
    // waits for the player to close it.
    if (tactical && tactical->statusPage >= 0 && pauseScreen) {
        pauseScreen->Open(tactical->statusPage);
        pauseScreen->savedPause = tactical->statusPause;
    }
    return true;
}
