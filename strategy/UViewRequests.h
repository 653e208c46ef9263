#pragma once
// What the universe asks of the main view: a scene at a location, to let go of an entity
// that is deleted, the switches of the strategic interface the save game keeps, the mail
// screen's inbox and the mission evaluation screen. The main view answers it and registers
// itself while it exists; without a view every request does nothing.

class UBattleRequests;
class UEntity;
class UHistoryEvent;

// The strategic interface's switches that scripts turn and the save game keeps.
struct GVInterfaceFlags {
    // Limited interface: saved as "GUIlimitedmode" while set.
    bool limitedMode = false;
    // The star map may be opened: saved as "GUInostarmap" while clear.
    bool starmapEnabled = true;
};

class UViewRequests {
public:
    virtual ~UViewRequests() = default;

    // ---- scenes and targets ----
    // The turn asks for a battle at a location.
    virtual void RequestScene(UEntity* location) = 0;
    // An entity is about to be deleted: the view and its screens let go of it.
    virtual void ForgetObject(UEntity* entity) = 0;
    // The universe's tree is emptied: the view forgets the place it was heading for.
    virtual void ForgetTarget() = 0;
    // The view's tactical scene (nullptr while it shows none).
    virtual UBattleRequests* TacticalScene() = 0;
    virtual GVInterfaceFlags& InterfaceFlags() = 0;

    // ---- the mail screen (each does nothing while the view has none) ----
    // A new unread event arrives in the inbox.
    virtual void AddMail(UHistoryEvent* event) = 0;
    // The event is about to be deleted: the inbox lets go of it.
    virtual void ForgetMail(UHistoryEvent* event) = 0;
    // The mails whose time has run out leave the inbox.
    virtual void ExpireMails() = 0;
    // Every mail (all) or every one but the sticky ones leaves the inbox.
    virtual void RemoveMails(bool all) = 0;
    // The mail screen opens when it is hidden.
    virtual void ShowMail() = 0;

    // ---- the mission evaluation screen ----
    virtual bool HasEvaluation() = 0;
    // The lines of a mission's evaluation (text list keys), and emptying it.
    virtual void AddConsequence(const char* key) = 0;
    virtual void AddConclusion(const char* key) = 0;
    virtual void ClearEvaluation() = 0;
};

// The main view registers itself while it exists (nullptr unregisters).
void SetViewRequests(UViewRequests* view);
UViewRequests* ViewRequests();
// Opens the view's mail screen when it is hidden; nothing without a view.
void ShowMailScreen();
