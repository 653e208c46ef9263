#pragma once
// A group of components of a screen's window that are shown, hidden and moved together:
// the base of the side panels of the strategic screens. The components stay in the window;
// the panel only lists them.

#include <vector>

class DGuiComponent;
class GIInterface;

class GIInfoPanel {
public:
    explicit GIInfoPanel(GIInterface* screen) : owner(screen) {}
    virtual ~GIInfoPanel() { members.clear(); }
    GIInfoPanel(const GIInfoPanel&) = delete;
    GIInfoPanel& operator=(const GIInfoPanel&) = delete;

    virtual void Show();
    virtual void Hide();
    // Moves the group so that its top-left corner lands on (x, y); nothing when that is
    // where it was last put.
    virtual void Move(float x, float y);
    // The group's top-left corner as the origin, in x and/or y.
    virtual void UpdateOrigin(bool takeX, bool takeY);

    // The window's component of that name (case-insensitive) appended as a member when it
    // exists; returned either way.
    DGuiComponent* AddMember(const char* name);

    GIInterface* owner = nullptr;
    bool visible = false;
    std::vector<DGuiComponent*> members;
    float originX = 0.0f, originY = 0.0f;

private:
    void Corner(float& x, float& y) const;
};

// ---- helpers of the panels that fill named controls ----------------------------------------

class DGuiListBox;
class DGuiStatus;
struct DColor;

// The child of a frame (BOUNDER) or a container of that name (case-insensitive), or null.
DGuiComponent* FindPanelChild(DGuiComponent* parent, const char* name);
// The text of a text key (the key itself when the text list lacks it) into a list cell.
void SetCellKey(DGuiListBox* list, int column, int row, const char* key);
// A number written with a printf format into a list cell.
void SetCellFormat(DGuiListBox* list, int column, int row, const char* format, float value);
// The text into the child edit box number index of the cell (a container) of a list row.
void SetRowChildText(DGuiListBox* list, int row, int index, const char* text);
// The colour filter of the cell of a list row (column 0).
void SetRowFilter(DGuiListBox* list, int row, const DColor& colour);
// Shows or hides a component, when there is one.
void ShowIf(DGuiComponent* c, bool show);
