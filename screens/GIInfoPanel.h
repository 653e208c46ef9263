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
