/*
 * Reads the records of civilizations and races and links them together. A race section points the
 * race at one of the universe's civilizations, builds the strategy logic the race plays by and
 * marks the record as existing once the whole section has been read. A civilization's mystery is
 * no field of its own but the progress of a theory looked up by number at each call.
 */
#include "strategy/URace.h"

#include "engine/DFile.h"
#include "script/ScriptPools.h"
#include "strategy/URaceAI.h"
#include "strategy/URaceLogic.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"

using namespace ureader;

bool UCivilization::ReadSection(DFile* file)
{
    return Section(file, {"CIVILIZATION", "END"}, [&](const char* word) {
        char text[kWordSize];
        if (IsWord(word, "Name")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            Copy(Name, text);
            return true;
        }
        if (IsWord(word, "EffectColor"))
            return ColorRGBA(file, EffectColor);
        if (IsWord(word, "EffectColorB"))
            return ColorRGBA(file, EffectColorB);
        if (IsWord(word, "TheoryId"))
            return Int(file, &TheoryId);
        return false;
    });
}

float UCivilization::GetMystery() const
{
    UInventable* theory = g_universe ? g_universe->GetInventable(INV_THEORY, TheoryId) : nullptr;
    return theory ? theory->Progress / 100.0f : 1.0f;
}

float UCivilization::SetMystery(float fraction)
{
    UInventable* theory = g_universe ? g_universe->GetInventable(INV_THEORY, TheoryId) : nullptr;
    if (!theory)
        return 1.0f;
    // A fraction of 0.25 becomes a progress of 25; the result is read back from the theory, so the
    // caller gets what it really holds.
    theory->SetProgress(fraction * 100.0f);
    return theory->Progress / 100.0f;
}

URace::URace() : UInventable(INV_THEORY) { type = -1; }

URace::~URace()
{
    // The settings go with the race; they must not reach back meanwhile.
    if (ai)
        ai->race = nullptr;
}

void URace::YearlyUpdate(float) {}

bool URace::ReadSection(DFile* file, UUniverse* universe)
{
    bNotReallyInventable = g_notReallyInventableDefault ? 1 : 0;
    bool ok = Section(file, {"RACE", "END"}, [&](const char* word) {
        if (LoadField(file, word))
            return true;
        if (IsWord(word, "Civilization")) {
            if (!Index(file, 0, 9, &civilizationIndex))
                return false;
            // The race only points into the universe's table and does not own the civilization.
            civilization = &universe->civilizations[civilizationIndex];
            return true;
        }
        if (IsWord(word, "GUIColor"))
            return ColorRGB(file, GUIColor);
        if (IsWord(word, "Brute") || IsWord(word, "Broker")) {
            std::unique_ptr<URaceLogic> made;
            if (IsWord(word, "Brute"))
                made = std::make_unique<URaceLogicBrute>();
            else
                made = std::make_unique<URaceLogicBroker>();
            // The block is read into a new object, so a failed one leaves the earlier logic in
            // place.
            if (!made->ReadBlock(file))
                return false;
            logic = std::move(made);
            logic->SetRaceIndex(this);
            return true;
        }
        return false;
    });
    if (!ok)
        return false;
    // Set only after a complete read; URaceLogic::ReadUnitSection refuses units of a race without
    // it.
    exists = 1;
    float date = 0.0f;
    if (ScriptObject* pool = GetPool('U'))
        pool->GetVar(&date, "Date");
    YearlyUpdate(date);
    return true;
}
