/*
 * Reads a race's battle attitude and ties the record to its race; Bind sets this record's side
 * only, while Unbind can clear both.
 */
#include "strategy/URaceAI.h"

#include "engine/DFile.h"
#include "strategy/URace.h"
#include "strategy/UReader.h"

using namespace ureader;

void URaceAI::Bind(URace* r) { race = r; }

void URaceAI::Unbind()
{
    // This is release and not reset: a reset would delete this object while it runs.
    if (race && race->ai.get() == this)
        race->ai.release();
    race = nullptr;
}

bool URaceAI::ReadSection(DFile* file)
{
    return Section(file, {"RACEAI"}, [&](const char* word) {
        if (IsWord(word, "Attitude")) {
            for (float& v : Attitude)
                if (!Percent(file, &v))
                    return false;
            return true;
        }
        if (IsWord(word, "SystemPriority")) {
            for (int i = 1; i <= 3; ++i)
                if (!Percent(file, &SystemPriority[i]))
                    return false;
            return true;
        }
        return false;
    });
}
