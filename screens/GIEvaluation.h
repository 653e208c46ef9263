#pragma once
// The evaluation screen ("Evaluation"): after a tactical scene the main view shows it
// modally when the mission left lines in it: conclusions (what happened) and consequences
// (what follows for the strategic game), each added by text key at most once. Hiding the
// screen empties it, so every evaluation is shown once.

#include "gui/GIInterface.h"

#include <vector>

class DGuiComponent;
class DGuiListBox;

class GIEvaluation : public GIInterface {
public:
    // Index of the buttons and their decoration lines.
    enum Page : int { Conclusions = 0, Consequences = 1, Statistics = 2, CloseButton = 3 };

    ~GIEvaluation() override = default;
    const char* GetName() override { return "Evaluation"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    // Esc closes the summary as its Close button does, like every other box that waits for
    // the player; the other keys are not taken.
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    void OnShow() override;
    void OnHide() override { Clear(); }
    // After a load: the lines left are the game's that was left (its mission ended as the
    // load cleared the battle away), not the loaded game's.
    void Reset() override { Clear(); }

    // The window's ten controls; false when one is missing.
    virtual bool Init();

    void AddConclusion(const char* key) { AddLine(Conclusions, key); }
    void AddConsequence(const char* key) { AddLine(Consequences, key); }
    // Both lists emptied; only the Close button stays shown.
    void Clear();
    // A conclusion, consequence or statistics line was added since the last Clear.
    bool HasLines() const { return shown[0] || shown[1] || shown[2]; }

    // The text of the key flowed into the page's list below its earlier lines, unless that
    // same text (the text list's own string) is listed already.
    void AddLine(int index, const char* key);

    DGuiComponent* buttons[4] = {};
    DGuiComponent* lines[4] = {};
    DGuiListBox* conclusions = nullptr;
    int32_t conclusionRows = 0;
    DGuiListBox* consequences = nullptr;
    int32_t consequenceRows = 0;
    std::vector<const char*> conclusionTexts;
    std::vector<const char*> consequenceTexts;
    bool shown[4] = {};
};
