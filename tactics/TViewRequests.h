#pragma once
// What the tactical classes ask of the main view that shows them. The view registers itself
// when it starts and leaves when it goes; while none is registered (a scene built on its own,
// a movie, a test) every request does what the game does without a main view: nothing.

class TScene;
class TShip;

class TViewRequests {
public:
    // The tactical scene the view shows, or null.
    virtual TScene* ShownTacticalScene() const = 0;
    // Whether the tactical interface is the view's current screen.
    virtual bool TacticalInterfaceShown() const = 0;
    // The dialogs of a battle that ends go with it.
    virtual void ClearDialogs() = 0;
    // A random encounter has begun in the shown scene: the location's mission may start.
    virtual bool ActivateLocationMission() = 0;
    // A tactical ship is about to be deleted.
    virtual void OnUnitDeleted(TShip* ship) = 0;

protected:
    ~TViewRequests() = default;
};

// The registered view, or null.
TViewRequests* TacticalView();
void RegisterTacticalView(TViewRequests* view);
// Leaves only when the view is the registered one.
void UnregisterTacticalView(TViewRequests* view);
