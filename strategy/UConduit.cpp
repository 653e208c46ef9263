/*
 * Keeps a conduit's gates in two lists, open and closed, and ties each gate to the celestial body
 * it names. LoadField reads the gates by name only; ResolveLinks then has to find the bodies
 * before lookups by body or system can succeed. The lookups and the reveal command see the open
 * gates alone, so CloseGate and OpenGate change what they find by moving a gate between the lists.
 * SaveFields writes both lists, each as a block of its own.
 */
#include "strategy/UConduit.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UCelestial.h"
#include "strategy/UReader.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

#include <vector>

using namespace ureader;

bool UConduit::IsKind(int k) { return k == KIND_CONDUIT || UEntity::IsKind(k); }

bool UConduit::Init()
{
    UEntity::Init();
    if (g_universe)
        SetParent(g_universe, 0);
    kind = KIND_CONDUIT;
    for (float& c : Color)
        c = 1.0f;
    Gravity = 1.0f;
    return true;
}

void UConduit::HandleCommand(EntityCommand* command)
{
    // Revealing makes the system of each open gate visible, once. A repeated command returns
    // unhandled, which tells the sender that nothing new was revealed.
    if (command && !command->handled && command->code == CMD_REVEAL_CONDUIT) {
        if (revealed)
            return;
        for (ConduitGate& gate : gates)
            if (gate.celestial && gate.celestial->system)
                gate.celestial->system->visible = 1;
        revealed = 1;
        command->handled = 1;
        return;
    }
    UEntity::HandleCommand(command);
}

// The pointer leads into the list itself and stays valid when other gates are added or moved.
ConduitGate* UConduit::FindGate(const UCelestial* celestial)
{
    for (ConduitGate& gate : gates)
        if (gate.celestial == celestial)
            return &gate;
    return nullptr;
}

ConduitGate* UConduit::FindGateRecordInSystem(const USystem* system)
{
    for (ConduitGate& gate : gates)
        if (gate.celestial && gate.celestial->system == system)
            return &gate;
    return nullptr;
}

UCelestial* UConduit::GateInSystem(const USystem* system)
{
    ConduitGate* gate = FindGateRecordInSystem(system);
    return gate ? gate->celestial : nullptr;
}

namespace {
// The splice moves the list node without copying it, so pointers to the gate stay good and its
// name and vectors are kept. The gate goes to the end of the other list: one that is closed and
// opened again comes after the gates that stayed open. False means that no gate in the first list
// stands at that body.
bool MoveGate(std::list<ConduitGate>& from, std::list<ConduitGate>& to, const UCelestial* celestial)
{
    for (auto it = from.begin(); it != from.end(); ++it)
        if (it->celestial == celestial) {
            to.splice(to.end(), from, it);
            return true;
        }
    return false;
}
} // namespace

bool UConduit::CloseGate(const UCelestial* celestial) { return MoveGate(gates, closedGates, celestial); }

bool UConduit::OpenGate(const UCelestial* celestial) { return MoveGate(closedGates, gates, celestial); }

// The named bodies must already be in the universe when this runs. The first gate that fails ends
// the work, leaving the gates before it linked and those after it not.
bool UConduit::ResolveLinks()
{
    // The open gates, then the closed ones a saved game keeps: one gate a system at most.
    std::vector<const ConduitGate*> resolved;
    for (std::list<ConduitGate>* list : {&gates, &closedGates})
        for (ConduitGate& gate : *list) {
            UEntity* e = g_universe ? g_universe->FindByName(gate.name.c_str()) : nullptr;
            if (!e)
                NoteMissing("universe\\systems\\", "no system holds the celestial \"" + gate.name + "\"");
            if (!e || e->kind != KIND_CELESTIAL) {
                LogPrint("Conduit %s point %s not a celestial", name, gate.name.c_str());
                return false;
            }
            auto* body = static_cast<UCelestial*>(e);
            gate.celestial = body;
            gate.conduit = this;
            // Closed gates are compared too, so that opening one later can't give a system a
            // second gate. Bodies without a system are exempt from the check.
            for (const ConduitGate* earlier : resolved)
                if (body->system && earlier->celestial->system == body->system) {
                    LogPrint("Conduit %s has more than 1 gate in system %s", name,
                             body->system ? body->system->name : "");
                    return false;
                }
            resolved.push_back(&gate);
        }
    return true;
}

namespace {
// A block of gate lines up to "end": the celestial's name and nine floats each.
bool ReadGates(DFile* file, UConduit* conduit, std::list<ConduitGate>& into)
{
    char text[kWordSize];
    // Only the "end" word finishes the block with success. If the text runs out first, the result
    // is false, though the gates read so far stay in the list.
    while (Text(file, text, sizeof text)) {
        if (IsWord(text, "end"))
            return true;
        ConduitGate gate;
        gate.name = text;
        gate.conduit = conduit;
        if (!Floats(file, &gate.vectors[0][0], 9))
            return false;
        into.push_back(std::move(gate));
    }
    NoteCut("end");
    return false;
}

void SaveGates(DStream* stream, const char* indent, const char* keyword, const std::list<ConduitGate>& list)
{
    // An empty list writes no block at all, so a conduit without closed gates has no such keyword
    // in its file.
    if (list.empty())
        return;
    stream->Printf("%s%s\n", indent, keyword);
    for (const ConduitGate& g : list) {
        // The three vectors lie one after the other in memory, so they're written as nine floats
        // row by row, the layout ReadGates fills.
        const float* v = &g.vectors[0][0];
        stream->Printf("%s\t \"%s\" %f %f %f %f %f %f %f %f %f\n", indent, g.name.c_str(), v[0], v[1], v[2], v[3],
                       v[4], v[5], v[6], v[7], v[8]);
    }
    stream->Printf("%sEND\n", indent);
}
} // namespace

bool UConduit::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    if (IsWord(word, "TravelTime")) {
        if (!Float(file, &TravelTime))
            return false;
        // Aliens take twice as long unless the file says otherwise: a TravelTime of 1.5 sets 3. A
        // separate AlienTravelTime has to come after this word, or it is overwritten here.
        AlienTravelTime = 2.0f * TravelTime;
        return true;
    }
    if (IsWord(word, "AlienTravelTime"))
        return Float(file, &AlienTravelTime);
    if (IsWord(word, "Color"))
        return ColorRGB(file, Color);
    if (IsWord(word, "GUIColor"))
        return ColorRGB(file, GUIColor);
    if (IsWord(word, "Background"))
        return Floats(file, Background, 8);
    if (IsWord(word, "NumStars"))
        return Int(file, &NumStars);
    if (IsWord(word, "Gravity"))
        return Percent(file, &Gravity);
    // Charted by the player (a saved game keeps it: the notices of fleets moving through the
    // conduit go on after a load, and the charting is not done a second time).
    if (IsWord(word, "Revealed")) {
        revealed = 1;
        return true;
    }
    if (IsWord(word, "gates"))
        return ReadGates(file, this, gates);
    // The gates closed when the game was saved (a script opens them again).
    if (IsWord(word, "closedgates"))
        return ReadGates(file, this, closedGates);
    return false;
}

bool UConduit::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    stream->Printf("%sColor %f %f %f\n", I, Color[0], Color[1], Color[2]);
    stream->Printf("%sBackground %f %f %f %f %f %f %f %f\n", I, Background[0], Background[1], Background[2],
                   Background[3], Background[4], Background[5], Background[6], Background[7]);
    stream->Printf("%sNumStars %u\n", I, static_cast<unsigned>(NumStars));
    // Gravity is a factor in memory and a percentage in the file: 1.0 is written as 100.
    stream->Printf("%sGravity %f\n", I, Gravity * 100.0f);
    // TravelTime has to be written before AlienTravelTime, because reading it resets the alien
    // time.
    stream->Printf("%sTravelTime %f\n", I, TravelTime);
    stream->Printf("%sAlienTravelTime %f\n", I, AlienTravelTime);
    if (revealed)
        stream->Printf("%sRevealed\n", I);
    SaveGates(stream, I, "GATES", gates);
    SaveGates(stream, I, "CLOSEDGATES", closedGates);
    return true;
}
