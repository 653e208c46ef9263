#pragma once
// The tutorial box ("Tutorial"): a framed text that a tutorial mission places anywhere on the
// screen and ties with an angled, blinking connector line to the tactical panel or the
// screen point it explains. The line leaves one of the box's four edge middles and reaches
// one of the target's, with one 45-degree leg next to either end.

#include "gui/GIInterface.h"

#include <vector>

class DGuiComponent;
class DGuiLine;
class DGuiListBox;
class GITacticsPanel;

class GITutorial : public GIInterface {
public:
    // A rectangle of the 1024 x 768 interface space; y grows downward.
    struct Rect {
        float x = 0, y = 0;
        int32_t w = 0, h = 0;
    };
    // An anchor: a point on a rectangle's edge and the direction facing out of it.
    struct Anchor {
        float x = 0, y = 0;
        float nx = 0, ny = 0;
    };
    // A connector: from the box's anchor over the elbow to the target's anchor.
    struct Connector {
        float ax = 0, ay = 0, ex = 0, ey = 0, bx = 0, by = 0;
    };

    const char* GetName() override { return "Tutorial"; }
    void OnHide() override { panel = nullptr; }

    // The window with its LISTBOX "text" and its "frame"; false without either.
    bool Init();
    // The box at (x, y) showing the text of the key, pointing at the first tactical panel
    // whose tutorial name is panelName (ignoring case); nothing without such a panel.
    void ShowAtPanel(float x, float y, const char* textKey, const char* panelName, int connection);
    // The same, pointing at a screen point.
    void ShowAtPoint(float x, float y, const char* textKey, float px, float py, int connection);

    // The four anchors in order: right, left, bottom and top middle.
    static void Anchors(const Rect& r, Anchor out[4]);
    // Every connector between the two rectangles, in the order they are tried.
    static std::vector<Connector> Connectors(const Rect& box, const Rect& target);

    GITacticsPanel* panel = nullptr;
    DGuiListBox* text = nullptr;
    DGuiComponent* frame = nullptr;
    DGuiLine* line = nullptr;

private:
    void ShowBox(float x, float y, const char* textKey, const Rect& target, int connection);
    void DropLine();
};
