// The automatic player's answers and its walks on purpose: every proposal of the inbox and
// every hail of a battle is answered the way the seed's plan says (each answer of each kind
// comes round over consecutive seeds, letting it run out among them), fleet orders aimed where
// no open gate leads, the equipment screen walked slot by slot, and the project lists of a
// colony walked row by row. After them what must hold: an answer given is taken and told, a
// proposal left alone runs out with its default answer, a hail left alone stops waiting, no
// order goes where no open gate leads, a device mounted sits in its slot and one taken off
// waits in the cargo, and a project chosen runs.

#include "autoplay/Autoplayer.h"
#include "autoplay/GameLook.h"

#include "autoplay/GuiTargets.h"

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"
#include "screens/DialogDesc.h"
#include "screens/GIDate.h"
#include "screens/GIDateList.h"
#include "screens/GIEquip.h"
#include "screens/GIGalaxy.h"
#include "screens/GIMail.h"
#include "screens/GINpcDialog.h"
#include "screens/GIProjectPanel.h"
#include "screens/GISystem.h"
#include "screens/GISystemLists.h"
#include "screens/GIPause.h"
#include "screens/GITactics.h"
#include "script/ScriptPools.h"
#include "strategy/DialogDef.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UWork.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

using gamerun::GameRun;

namespace autoplay {

namespace {

// In a battle: its interface, or the briefing or mission status over it (the equipment
// screen over a place is no battle).
bool InBattleNow()
{
    auto* hud = g_mainView ? dynamic_cast<GITactics*>(g_mainView->tacticsScreen) : nullptr;
    return g_mainView && g_mainView->state == GVSpace::StateLocation && Scene() && hud &&
           g_mainView->mode != GVSpace::ModeEquip && (hud->visible || Shown(g_mainView->pauseScreen));
}

// The kind of a proposal in the inbox: its dialog's name, which is its title.
std::string ProposalKind(const UHistoryEvent* e) { return e && e->GetTitle() ? e->GetTitle() : "?"; }

// A proposal waiting for its answer.
bool Waiting(const UHistoryEvent* e) { return e && !e->options.empty() && !e->chosen; }

// The option of a proposal taken when it runs out unanswered, or -1.
int DefaultOption(const UHistoryEvent* e)
{
    for (size_t i = 0; i < e->options.size(); ++i)
        if (e->options[i].isDefault)
            return int(i);
    return -1;
}

// A device type's count on the ship: mounted and in the cargo.
int Mounted(UShip* ship, const UDeviceType* type)
{
    int n = 0;
    for (UDevice* d : ship->slots)
        n += d && d->deviceType == type;
    return n;
}
int InCargo(UShip* ship, const UDeviceType* type)
{
    return ship->cargo && type->id >= 1 && type->id <= 299 ? ship->cargo[200 + type->id] : 0;
}

// The conduits of a link are all shut at one end or the other (a gate record moved to the
// conduit's closed gates in either system).
bool Shut(const SystemLink& link)
{
    if (link.conduits.empty())
        return false;
    for (UConduit* c : link.conduits) {
        bool closed = false;
        for (const ConduitGate& g : c->closedGates) {
            UEntity* system = g.celestial ? g.celestial->FindAncestor(KIND_SYSTEM) : nullptr;
            closed = closed || (system && (system == link.from || system == link.to));
        }
        if (!closed)
            return false;
    }
    return true;
}

} // namespace

int Autoplayer::PlannedAnswer(const std::string& kind, int count) const
{
    // The kind's name staggers the kinds, the seed turns each round its answers (and the
    // silence after the last one).
    uint32_t h = 2166136261u;
    for (char c : kind)
        h = (h ^ uint8_t(c)) * 16777619u;
    return int((options.seed + h % 97u) % uint32_t(count + 1));
}

// ---- the inbox's proposals -------------------------------------------------------------

bool Autoplayer::AnswerMail()
{
    GIMail* mail = g_mainView->mail;
    if (!Shown(mail) || !g_universe)
        return false;
    const std::vector<UHistoryEvent*> mails = mail->Mails();
    for (size_t row = 0; row < mails.size(); ++row) {
        UHistoryEvent* proposal = mails[row];
        if (!Waiting(proposal))
            continue;
        const std::string kind = ProposalKind(proposal);
        const int count = int(proposal->options.size());
        const int plan = PlannedAnswer(kind, count);
        if (plan >= count) {
            // Left alone: it runs out at its time, with the answer it takes by default.
            const std::string once = kind + " " + std::to_string(int(proposal->year));
            if (leftOnce.insert(once).second) {
                Note("mail: the " + kind + " of " + std::to_string(int(proposal->year)) + " is left to run out");
                ++record.answers[kind + ": left to expire"];
                const int fallback = DefaultOption(proposal);
                leftProposals.push_back({kind, proposal->year, proposal->expire,
                                         fallback < 0 ? std::string() : proposal->options[size_t(fallback)].optionChosenText});
            }
            continue;
        }
        // Its row, then the answer in the options the mail shows.
        if (mail->selected != proposal) {
            bool clicked = false;
            for (const GuiTarget& t : WindowTargets(mail->window))
                if (t.component == mail->msglist && t.row == int(row)) {
                    ClickTarget(t);
                    clicked = true;
                    break;
                }
            game->Run(0.2f);
            if (!clicked || !g_mainView || mail->selected != proposal) {
                Note("mail: the row of the " + kind + " is out of reach");
                return clicked;
            }
        }
        const EventOption option = proposal->options[size_t(plan)];
        const std::string caption = TextList::Lookup(option.option.c_str());
        GuiTarget answer;
        bool found = false;
        for (const GuiTarget& t : WindowTargets(mail->window))
            if (t.component == mail->optionList && t.row == plan) {
                answer = t;
                found = true;
            }
        if (!found) {
            Fail(NothingBroken, "the " + kind + " waits for an answer and the inbox does not offer \"" + caption + "\"",
                 "no answer row " + kind);
            return true;
        }
        ++record.answers[kind + ": " + caption];
        Note("mail: answer the " + kind + ": " + caption);
        ClickTarget(answer);
        game->Run(0.3f);
        if (!g_universe)
            return true;
        // Taken, gone from the inbox, and told in the answer's own words.
        const std::string told = TextList::Lookup(option.optionChosenText.c_str());
        bool toldSo = false;
        const auto& history = g_universe->history;
        for (size_t i = history.size(); i-- > 0 && i + 6 > history.size();)
            toldSo = toldSo || (history[i] && history[i]->text == told);
        const auto& after = mail->Mails();
        if (!proposal->chosen)
            Fail(NothingBroken, "the answer \"" + caption + "\" to the " + kind + " was clicked and not taken", "not taken " + kind);
        else if (std::find(after.begin(), after.end(), proposal) != after.end())
            Fail(NothingBroken, "the " + kind + " answered \"" + caption + "\" stays in the inbox", "stays " + kind);
        else if (!toldSo)
            Fail(NothingLost, "the " + kind + " answered \"" + caption + "\" and no message tells \"" + told + "\"",
                 "untold " + kind);
        return true;
    }
    return false;
}

bool Autoplayer::OpenMailForAnswer()
{
    GIMail* mail = g_mainView->mail;
    if (!mail || Shown(mail) || !g_mainView->date || !Shown(g_mainView->date))
        return false;
    for (UHistoryEvent* proposal : mail->Mails())
        if (Waiting(proposal) && PlannedAnswer(ProposalKind(proposal), int(proposal->options.size())) <
                                     int(proposal->options.size())) {
            Note("the inbox opened: the " + ProposalKind(proposal) + " waits for its answer");
            if (!ClickNamed("Date", "mailButt"))
                return false;
            game->Run(0.3f);
            return true;
        }
    return false;
}

void Autoplayer::CheckProposals()
{
    if (leftProposals.empty() || !g_universe || !g_mainView || !g_mainView->mail)
        return;
    const float date = Date();
    for (auto it = leftProposals.begin(); it != leftProposals.end();) {
        // Judged a year after its time: the turn that passes it runs it out.
        if (date < it->expire + 1.0f) {
            ++it;
            continue;
        }
        // Looked up anew: a load makes the history's events anew.
        UHistoryEvent* proposal = nullptr;
        for (const auto& e : g_universe->history)
            if (e && !e->options.empty() && ProposalKind(e.get()) == it->kind && e->year == it->year && e->expire == it->expire)
                proposal = e.get();
        if (proposal) {
            const auto& mails = g_mainView->mail->Mails();
            const std::string what = "the " + it->kind + " of " + std::to_string(int(it->year)) + ", left alone";
            if (std::find(mails.begin(), mails.end(), proposal) != mails.end())
                Fail(GameGoesOn, what + ", still waits in the inbox in " + std::to_string(int(date)) + ", past its time (" +
                                     std::to_string(int(it->expire)) + ")",
                     "still waits " + it->kind);
            else if (!it->fallback.empty() && !proposal->chosen)
                Fail(NothingLost, what + ", ran out without the answer it takes by default", "no default " + it->kind);
            else if (!it->fallback.empty()) {
                const std::string told = TextList::Lookup(it->fallback.c_str());
                bool toldSo = false;
                for (const auto& e : g_universe->history)
                    toldSo = toldSo || (e && e->text == told);
                if (!toldSo)
                    Fail(NothingLost, what + ", took its default answer and no message tells \"" + told + "\"",
                         "untold default " + it->kind);
            }
            if (!it->fallback.empty() && proposal->chosen)
                ++record.answers[it->kind + ": ran out, default taken"];
        }
        it = leftProposals.erase(it);
    }
}

// ---- the hails of a battle --------------------------------------------------------------

std::string Autoplayer::HailKind(const DialogDesc* d)
{
    if (!d)
        return "a hail";
    const std::string expiry = d->expireEvent;
    if (d->definition && *d->definition) {
        if (!expiry.empty())
            hailNames[expiry] = d->definition;
        return d->definition;
    }
    // A hail loaded from a save keeps no definition's name: the one seen with its expiry.
    if (auto known = hailNames.find(expiry); known != hailNames.end())
        return known->second;
    return expiry.empty() ? std::string("a hail") : expiry;
}

bool Autoplayer::AnswerDialog()
{
    GINpcDialog* dialogs = g_mainView ? g_mainView->dialogScreen : nullptr;
    if (!Shown(dialogs))
        return false;
    std::map<int, GuiTarget> buttons;
    for (const GuiTarget& t : WindowTargets(dialogs->window))
        if (strncasecmp(t.component->Name(), "OptButt", 7) == 0)
            buttons[std::atoi(t.component->Name() + 7)] = t;
    if (buttons.empty())
        return false;
    DialogDesc* d = dialogs->current;
    const int count = d && d->options ? int(d->options->size()) : int(buttons.size());
    const std::string kind = HailKind(d);
    const int plan = PlannedAnswer(kind, count);
    TScene* scene = Scene();
    if (plan >= count) {
        // Left alone: the hail stops waiting at its time.
        const bool seen = std::any_of(leftHails.begin(), leftHails.end(), [&](const LeftHail& h) {
            return h.dialog == d && scene && h.serial == scene->serial;
        });
        if (!seen && d && scene) {
            Note("battle: the hail " + kind + " is left unanswered");
            ++record.answers[kind + ": left to expire"];
            leftHails.push_back({scene->serial, d, kind, scene->time, d->chooseTime});
        }
        return false;
    }
    const auto button = buttons.find(plan);
    if (button == buttons.end()) {
        Fail(NothingBroken, "the hail " + kind + " shows no button for its answer " + std::to_string(plan + 1) + " of " +
                                std::to_string(count),
             "no hail button " + kind);
        return false;
    }
    const DialogOption* option = d && d->options ? (*d->options)[size_t(plan)].get() : nullptr;
    const std::string caption = option && option->caption ? TextList::Lookup(option->caption) : std::to_string(plan + 1);
    ++record.answers[kind + ": " + caption];
    ClickTarget(button->second);
    game->Run(0.3f);
    // The answer taken, the hail waits no more (the current dialog compared, never read
    // unless it is still the one shown: the battle may have ended meanwhile).
    if (g_mainView && dialogs == g_mainView->dialogScreen && d && dialogs->current == d && d->state == 4)
        Fail(NothingBroken, "the answer \"" + caption + "\" to the hail " + kind + " was clicked and the hail still waits",
             "hail waits " + kind);
    return true;
}

void Autoplayer::CheckHails()
{
    TScene* scene = Scene();
    GINpcDialog* dialogs = g_mainView ? g_mainView->dialogScreen : nullptr;
    for (auto it = leftHails.begin(); it != leftHails.end();) {
        if (!scene || !dialogs || scene->serial != it->serial) {
            it = leftHails.erase(it);
            continue;
        }
        // Still waiting a minute of the battle past its time to choose.
        if (!it->reported && it->chooseTime >= 0.0f && dialogs->current == it->dialog && it->dialog->state == 4 &&
            scene->time - it->seen > it->chooseTime + 60.0f) {
            it->reported = true;
            Fail(GameGoesOn, "the hail " + it->kind + ", left unanswered, still waits " +
                                 std::to_string(int(scene->time - it->seen)) + " s after it came (time to choose " +
                                 std::to_string(int(it->chooseTime)) + " s)",
                 "hail never ends " + it->kind);
        }
        ++it;
    }
}

// ---- fleet orders where no open gate leads ------------------------------------------------

bool Autoplayer::OrderToClosedGate()
{
    UFleet* fleet = g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr;
    USystem* here = fleet && !fleet->removed ? fleet->System() : nullptr;
    GIGalaxy* galaxy = g_mainView->galaxyScreen;
    if (!here || fleet->HasTravelTarget() || !galaxy)
        return false;
    // The neighbours behind a shut conduit first, else a system beyond the neighbours.
    std::vector<GIGalaxy::Icon*> shut, far;
    for (GIGalaxy::Icon& i : galaxy->icons) {
        if (!i.system || !i.icon || !i.icon->IsShown() || i.system == here)
            continue;
        const SystemLink* link = nullptr;
        for (const auto& l : here->links)
            if (l->to == i.system)
                link = l.get();
        if (!link)
            far.push_back(&i);
        else if (Shut(*link))
            shut.push_back(&i);
    }
    const bool behindShut = !shut.empty();
    std::vector<GIGalaxy::Icon*>& from = behindShut ? shut : far;
    if (from.empty())
        return false;
    GIGalaxy::Icon* icon = from[size_t(Chance(int(from.size())))];
    USystem* goal = icon->system;
    Note(std::string("galaxy: select ") + goal->name + (behindShut ? ", behind a shut conduit" : ", beyond the neighbours"));
    game->Click(int(icon->icon->def.x) + icon->icon->def.w / 2, int(icon->icon->def.y) + icon->icon->def.h / 2);
    game->Run(0.3f);
    ++record.paths[behindShut ? "fleet orders at a shut conduit" : "fleet orders beyond the neighbours"];
    GIGalaxyFleetPanel* panel = galaxy->fleetPanel;
    if (!panel || !panel->fleetButt || !panel->fleetButt->IsShown())
        return true; // no order offered: refused before it is given
    // Offered all the same: the order given, as a player would.
    Note(std::string("galaxy: double click the fleet order to ") + goal->name + ", where no open gate leads");
    const size_t boxes = MessagesSeen();
    game->DoubleClick(int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2,
                      int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2);
    game->Run(0.3f);
    fleet = FindFleetOfRace(g_universe->PlayersRace());
    if (fleet && fleet->HasTravelTarget())
        Fail(OrdersHold, std::string("the fleet sets out from ") + here->name + " for " + goal->name +
                             ", where no open gate leads",
             std::string("through a shut gate to ") + goal->name);
    else if (MessagesSeen() == boxes)
        Fail(GameGoesOn, std::string("the fleet order to ") + goal->name +
                             ", where no open gate leads, is offered and does nothing, without a word why",
             std::string("offered, shut ") + goal->name);
    return true;
}

// ---- the equipment screen, slot by slot ---------------------------------------------------

bool Autoplayer::WalkEquipment()
{
    auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
    UEntity* system = g_mainView->CurrentSystem();
    if (!screen || !screen->fleetList || screen->fleetList->ships.empty() || !system ||
        !system->FindOwnedExact(KIND_COLONY, g_universe->PlayersRace()))
        return false;
    Note("system: the equipment screen walked on purpose");
    if (ClickNamed("system", "Fleetlist_list", Chance(int(screen->fleetList->ships.size())))) {
        gamerun::FastForwardUntil(
            *game, [] { return InBattleNow() || (g_mainView->IsNotInTransition() && !g_mainView->target); }, 10.0f);
        game->Run(0.7f);
    }
    if (!g_mainView || !ClickNamed("system", "ship_eqButt"))
        return true;
    game->Run(1.0f);
    auto* equip = g_mainView ? dynamic_cast<GIEquip*>(g_mainView->equipScreen) : nullptr;
    if (!equip || g_mainView->mode != GVSpace::ModeEquip || !equip->ship || !equip->slotList || !equip->devicePanel)
        return true;
    ++record.paths["equipment screens walked"];
    UShip* ship = equip->ship;
    const std::string shipName = NameOf(ship);
    auto targets = [&](const char* list) {
        std::vector<GuiTarget> out;
        for (const GuiTarget& t : ShownTargets(g_gameApplication->guiManager))
            if (strcasecmp(t.window->name, "Equip") == 0 && t.row >= 0 && strcasecmp(t.component->Name(), list) == 0)
                out.push_back(t);
        return out;
    };
    auto slotRow = [&](int slot) -> const GuiTarget* {
        static GuiTarget found;
        for (const GuiTarget& t : targets("slots_list"))
            if (equip->slotList->SlotOfRow(t.row) == slot) {
                found = t;
                return &found;
            }
        return nullptr;
    };
    // The mouse along every slot: the camera looks at each mount.
    for (const GuiTarget& s : targets("slots_list")) {
        game->Move(s.CentreX(), s.CentreY());
        game->Frame();
    }
    // A device type of the lists and a free slot that takes it.
    static const char* const kLists[4] = {"equip_weap2", "equip_shield2", "equip_gear2", "equip_spec2"};
    struct Choice {
        GuiTarget device;
        UDeviceType* type;
        int slot;
    };
    // The device types the lists show with the free slots that take them (or, asked for,
    // that do not), as the ship stands now.
    auto pairs = [&](bool takes) {
        std::vector<Choice> out;
        for (int l = 0; l < 4; ++l)
            for (const GuiTarget& d : targets(kLists[l])) {
                UDeviceType* type = equip->devicePanel->TypeAt(kLists[l], d.row);
                if (!type)
                    continue;
                for (int slot = 1; slot < UShip::kSlots; ++slot)
                    if (!ship->slots[slot] && ship->IsSlotUsable(slot) && slotRow(slot) &&
                        GIEquipSlotList::SlotTakes(ship, slot, type) == takes)
                        out.push_back({d, type, slot});
            }
        return out;
    };
    const std::vector<Choice> choices = pairs(true);
    auto drop = [&](const GuiTarget& from, int slot) {
        const GuiTarget* to = slotRow(slot);
        if (to)
            DragTo(from, to->CentreX(), to->CentreY());
        return to != nullptr;
    };
    if (!choices.empty()) {
        const Choice c = choices[size_t(Chance(int(choices.size())))];
        const std::string name = TextList::Lookup(c.type->Name);
        const int held = Mounted(ship, c.type) + InCargo(ship, c.type);
        Note("equipment: " + name + " onto the free slot " + std::to_string(c.slot) + ", off again, and on again");
        drop(c.device, c.slot);
        if (!g_mainView || equip->ship != ship)
            return true;
        if (!ship->slots[c.slot] || ship->slots[c.slot]->deviceType != c.type) {
            Fail(OrdersHold, name + " dragged onto the free slot " + std::to_string(c.slot) + " of " + shipName +
                                 ", which takes it, is not mounted there",
                 "not mounted " + name);
        } else {
            const int mounted = Mounted(ship, c.type) + InCargo(ship, c.type);
            if (const GuiTarget* row = slotRow(c.slot))
                DragTo(*row, 512, 600);
            if (!g_mainView || equip->ship != ship)
                return true;
            if (ship->slots[c.slot])
                Fail(OrdersHold, name + " dragged out of the slot " + std::to_string(c.slot) + " of " + shipName + " stays there",
                     "stays mounted " + name);
            else if (Mounted(ship, c.type) + InCargo(ship, c.type) != mounted)
                Fail(NothingLost, name + " taken off the slot " + std::to_string(c.slot) + " of " + shipName + ": " +
                                      std::to_string(mounted) + " held before, " +
                                      std::to_string(Mounted(ship, c.type) + InCargo(ship, c.type)) + " after",
                     "taken off " + name);
            // On again: the one in the cargo goes back, no new one is made.
            const int before = Mounted(ship, c.type) + InCargo(ship, c.type);
            for (const GuiTarget& d : targets(c.device.component->Name()))
                if (equip->devicePanel->TypeAt(c.device.component->Name(), d.row) == c.type) {
                    drop(d, c.slot);
                    break;
                }
            if (g_mainView && equip->ship == ship && ship->slots[c.slot] && ship->slots[c.slot]->deviceType == c.type &&
                Mounted(ship, c.type) + InCargo(ship, c.type) != before)
                Fail(NothingLost, name + " mounted again from the cargo of " + shipName + ": " + std::to_string(before) +
                                      " held before, " + std::to_string(Mounted(ship, c.type) + InCargo(ship, c.type)) +
                                      " after (held at first " + std::to_string(held) + ")",
                     "mounted again " + name);
        }
    }
    const std::vector<Choice> refused = g_mainView && equip->ship == ship ? pairs(false) : std::vector<Choice>();
    if (!refused.empty()) {
        const Choice c = refused[size_t(Chance(int(refused.size())))];
        const std::string name = TextList::Lookup(c.type->Name);
        Note("equipment: " + name + " onto the slot " + std::to_string(c.slot) + ", which does not take it");
        drop(c.device, c.slot);
        if (g_mainView && equip->ship == ship && ship->slots[c.slot] && ship->slots[c.slot]->deviceType == c.type)
            Fail(OrdersHold, name + " dragged onto the slot " + std::to_string(c.slot) + " of " + shipName +
                                 ", which does not take it, is mounted there",
                 "mounted where refused " + name);
    }
    // Back to the system's view.
    if (g_mainView && g_mainView->mode == GVSpace::ModeEquip && ClickNamed("Date", "backButt")) {
        gamerun::FastForwardUntil(*game, [] { return InBattleNow() || g_mainView->IsNotInTransition(); }, 10.0f);
        game->Run(0.5f);
    }
    return true;
}

// ---- a colony's project lists, row by row ------------------------------------------------

bool Autoplayer::WalkProjects()
{
    if (!Shown(g_mainView->date) || !ClickNamed("Date", "Colonies"))
        return false;
    game->Run(0.3f);
    GIDateList* lists = g_mainView->date->lists;
    int row = -1;
    if (lists && Shown(lists))
        for (size_t r = 0; r < lists->leads.size(); ++r)
            if (lists->leads[r].entity && lists->leads[r].entity->kind == KIND_COLONY &&
                (row < 0 || OneIn(int(r) + 1)))
                row = int(r);
    GuiTarget t;
    if (row < 0 || !FindTarget(g_gameApplication->guiManager, "DateList", "datelist_rows", row, &t)) {
        if (lists && Shown(lists) && ClickNamed("Date", "backButt"))
            game->Run(0.3f);
        return true;
    }
    Note("the project lists walked on purpose, from the Colonies page");
    ClickTarget(t);
    gamerun::FastForwardUntil(*game, [] {
        auto* screen = dynamic_cast<GISystem*>(g_mainView->systemScreen);
        return InBattleNow() || (screen && screen->projectPageOpen && g_mainView->IsNotInTransition());
    }, 30.0f);
    game->Run(0.5f);
    auto* screen = g_mainView ? dynamic_cast<GISystem*>(g_mainView->systemScreen) : nullptr;
    if (!screen || !screen->projectPageOpen || !screen->projectPanel || InBattleNow())
        return true;
    GIProjectPanel* page = screen->projectPanel;
    ++record.paths["project lists walked"];
    // The mouse over every row of the three lists: each fills the information panel.
    for (int l = 0; l < 3; ++l) {
        if (!page->lists[l])
            continue;
        for (const GuiTarget& r : ShownTargets(g_gameApplication->guiManager)) {
            if (r.component != page->lists[l] || r.row < 0)
                continue;
            game->Move(r.CentreX(), r.CentreY());
            game->Frame();
            if (!g_mainView || !screen->projectPageOpen)
                return true;
            if (page->Item(l, r.row) && page->infoPanel && !page->infoPanel->IsShown())
                Fail(NothingBroken, std::string("the mouse over the row of ") + TextList::Lookup(page->Item(l, r.row)->Name) +
                                        " on the project page shows nothing of it",
                     "no info " + std::to_string(l));
        }
    }
    // One project chosen: a row of a list that has some.
    std::vector<GuiTarget> rows;
    for (const GuiTarget& r : ShownTargets(g_gameApplication->guiManager))
        for (int l = 0; l < 3; ++l)
            if (r.component == page->lists[l] && r.row >= 0 && page->Item(l, r.row))
                rows.push_back(r);
    if (!rows.empty()) {
        const GuiTarget r = rows[size_t(Chance(int(rows.size())))];
        int list = 0;
        for (int l = 0; l < 3; ++l)
            if (r.component == page->lists[l])
                list = l;
        UInventable* chosen = page->Item(list, r.row);
        const std::string name = chosen ? TextList::Lookup(chosen->Name) : "?";
        // A theory, ship class or device type studied by another colony is taken up by no
        // second one: the choice of it is not judged.
        UEntity* colony = page->entity;
        const bool elsewhere = chosen && chosen->type != INV_CONSTRUCTION && chosen->running && chosen->runningPlace &&
                               chosen->runningPlace != colony && !chosen->runningPlace->IsInside(colony);
        Note("project page: " + name + " chosen" + (elsewhere ? ", which another colony studies" : ""));
        ClickTarget(r);
        game->Run(0.3f);
        if (g_mainView && screen->projectPageOpen && chosen && chosen->IsDefined() && !elsewhere && !chosen->running)
            Fail(OrdersHold, "the project " + name + " chosen on the project page does not run", "not running " + name);
        // Now and then the project the page shows running stopped with the page's None: it
        // is gone (the page may show another of the colony's projects then).
        UWork* shown = g_mainView && screen->projectPageOpen ? page->RunningWork() : nullptr;
        if (shown && OneIn(3)) {
            const std::string running = shown->base ? TextList::Lookup(shown->base->Name) : "?";
            Note("project page: None, with " + running + " shown running");
            if (ClickNamed("system", "project_nonebutt")) {
                game->Run(0.3f);
                if (g_mainView && screen->projectPageOpen && page->RunningWork() == shown)
                    Fail(OrdersHold, "None on the project page leaves " + running + " running", "None leaves " + running);
            }
        }
    }
    if (g_mainView && ClickNamed("Date", "backButt"))
        game->Run(0.3f);
    return true;
}

} // namespace autoplay
