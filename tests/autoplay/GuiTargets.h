#pragma once
// What the interface offers a player's mouse at this moment: every shown, enabled button and
// slider and every shown, enabled row of a list in the windows on screen, with its place in the virtual
// 1024 x 768 screen, found the way the windows lay out their controls when they build them
// (a window's controls from its corner, a container's children from its corner less its
// scroll, a frame's inner part from the frame's corner); and every text the windows show.

#include <string>
#include <vector>

class DGuiComponent;
class DGuiManager;
class DGuiWindow;

namespace autoplay {

struct GuiTarget {
    DGuiWindow* window = nullptr;
    DGuiComponent* component = nullptr;
    int row = -1; // the list row, -1 for a button
    float x = 0, y = 0, w = 0, h = 0;
    int CentreX() const { return int(x + w / 2.0f); }
    int CentreY() const { return int(y + h / 2.0f); }
    // "window/control" or "window/list[row]".
    std::string Label() const;
};

// The targets of the windows shown, topmost window last; a control outside the rectangle of
// a clipping container or of the screen is left out.
std::vector<GuiTarget> ShownTargets(DGuiManager* manager);

// The targets of one window.
std::vector<GuiTarget> WindowTargets(DGuiWindow* window);

// The target of the named control (a button, or a list's row) of a shown window; false when
// the window does not show it.
bool FindTarget(DGuiManager* manager, const char* windowName, const char* control, int row, GuiTarget* out);

// Every non-empty text the shown windows show (buttons, text boxes, list cells), with the
// label of the control that shows it.
struct ShownText {
    std::string label;
    std::string text;
};
std::vector<ShownText> ShownTexts(DGuiManager* manager);

} // namespace autoplay
