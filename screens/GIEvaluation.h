#pragma once
// The evaluation screen shown after a mission: its statistics and the translated
// conclusions and consequences the mission's rules chose.

#include "gui/GIInterface.h"

#include <string>
#include <vector>

class GIEvaluation : public GIInterface {
public:
    const char* GetName() override { return "Evaluation"; }

    // Empties both lists (a mission starts).
    void Clear();
    // Append the translation of the text key unless the same text is already listed.
    void AddConclusion(const char* key);
    void AddConsequence(const char* key);

    std::vector<std::string> conclusions;
    std::vector<std::string> consequences;
};
