#pragma once
// What the tactical classes ask of the game application: the effect system the scenes play
// their effects and spoken warnings on, and the main text overlay that shows the battle's
// lines. The application registers itself when it is made and leaves when it goes; without
// one a scene runs without effects and overlay lines.

class DEfxBase;
class DTextOverlay;

class TApplicationRequests {
public:
    virtual DEfxBase* EffectSystem() const = 0;
    virtual DTextOverlay* MainTextOverlay() const = 0;

protected:
    ~TApplicationRequests() = default;
};

// The registered application, or null.
TApplicationRequests* TacticalApplication();
void RegisterTacticalApplication(TApplicationRequests* application);
// Leaves only when the application is the registered one.
void UnregisterTacticalApplication(TApplicationRequests* application);
