#pragma once
// Reads the evaluation that opens after a mission's battle and closes it with its Close
// button, as a player would. The evaluation runs modally, so the reader is a screen of its
// own that ticks in the evaluation's nested frames: show it before the battle ends. It stays
// shown through the view's changes of screens.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiWindow.h"
#include "platform/PWindow.h"
#include "screens/GIEvaluation.h"
#include "support/GameRun.h"

#include <algorithm>
#include <string>
#include <vector>

namespace gamerun {

class EvaluationReader : public GIInterface {
public:
    // The frames the evaluation is left on screen before the reader closes it.
    explicit EvaluationReader(int framesShown = 1) : framesShown(framesShown) {}

    void OnHide() override
    {
        if (!done)
            Show();
    }
    void Tick(float) override
    {
        GIEvaluation* eval = g_mainView ? g_mainView->evaluation : nullptr;
        if (!eval || !eval->visible || done || ++frames < framesShown)
            return;
        done = true;
        hadLines = eval->HasLines();
        for (const char* line : eval->conclusionTexts)
            conclusions.emplace_back(line ? line : "");
        for (const char* line : eval->consequenceTexts)
            consequences.emplace_back(line ? line : "");
        DGuiComponent* close = eval->buttons[GIEvaluation::CloseButton];
        const int x = int(eval->window->def.x + close->def.x + close->def.w / 2);
        const int y = int(eval->window->def.y + close->def.y + close->def.h / 2);
        GameApplication* app = g_gameApplication;
        app->window->PostMessage(WM_MOUSEMOVE, 0, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONUP, 0, GameRun::Point(x, y));
    }

    int framesShown;
    int frames = 0;
    bool done = false;
    bool hadLines = false;
    std::vector<std::string> conclusions;
    std::vector<std::string> consequences;
};

// Whether the lines hold the text of that text key.
inline bool HoldsText(const std::vector<std::string>& lines, const char* key)
{
    const std::string text = TextList::Lookup(key);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace gamerun
