#pragma once
// The dialog strip of the tactical screen ("Tactics_npcdialog"): the characters' speech one
// line at a time, with the speaker's animated portrait, name and origin, a countdown while
// an answer is awaited and up to six answer buttons. It owns every dialog queued since the
// tactical scene began (the pause screen's message log lists them), keeps those still to be
// shown in a priority queue, plays each one's voice file or gives it a reading time, raises
// the answer and expiry events in the mission's rule set, and writes and reads the CDIALOG
// section of the saved game.

#include "gui/GIInterface.h"

#include <memory>
#include <string>
#include <vector>

class DFile;
class DGuiButton;
class DGuiComponent;
class DGuiContainer;
class DGuiEditBox;
class DGuiListBox;
class DGuiNpc;
class DStream;
class ScriptObject;
struct DialogDesc;

class GINpcDialog : public GIInterface {
public:
    static constexpr int kOptionButtons = 6;

    GINpcDialog();
    ~GINpcDialog() override;

    const char* GetName() override { return "Tactics_npcdialog"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;
    void Tick(float dt) override;
    virtual void PausePortrait();
    virtual void ResumePortrait();
    virtual void SetLayout(int layout);

    // The window and its "tactLayout" (false without), the six option buttons cloned from
    // the "dialogoption" prototype, layout 0.
    bool Init();

    // Takes the dialog over and queues it by its priority (a dialog whose location is not
    // present in the tactical scene is dropped).
    void Queue(DialogDesc* d);
    void ShowDialog(DialogDesc* d);
    void StopCurrent();
    void ShowOptions();
    void HideOptions();
    void ChooseOption(int index);
    // An object is leaving the scene: its queued dialogs go without events, the one on
    // screen ends silently at the next tick; no dialog keeps the object.
    void CancelForObject(ScriptObject* object);
    // Takes every dialog made from the named definition out of the queue.
    void RemoveByName(const char* name);
    // The end of the tactical scene: every dialog goes and the screen hides.
    void Clear();

    // The CDIALOG section's body and its reading (false at the first bad block).
    void Save(DStream* stream, const std::string& indent);
    bool Load(DFile* file);
    // The dialog blocks of a CDIALOG section up to its "END", appended in file order; false
    // at the first bad block (the blocks before it stay appended).
    static bool ReadSection(DFile* file, std::vector<std::unique_ptr<DialogDesc>>& out);

    // Every dialog since the scene began, newest first (owned).
    // Once the whole saved game is read (the battle's ships among it): the objects the loaded
    // records name by id are looked up, and the shown line's view button follows its target.
    void ResolveLoadedObjects();
    const std::vector<std::unique_ptr<DialogDesc>>& AllDialogs() const { return allDialogs; }
    const std::vector<DialogDesc*>& QueueList() const { return queue; }

    std::vector<std::unique_ptr<DialogDesc>> allDialogs;
    DGuiNpc* npc = nullptr;
    DGuiListBox* dialogText = nullptr;
    DGuiComponent* dialogFrame = nullptr;
    DGuiEditBox* counter = nullptr;
    DGuiEditBox* title = nullptr;
    DGuiButton* viewButton = nullptr;
    DGuiContainer* tactLayout = nullptr;
    DGuiContainer* altLayout = nullptr;
    DialogDesc* current = nullptr;
    std::vector<DialogDesc*> queue; // head first; not owned
    DGuiContainer* optionButtons[kOptionButtons] = {};
    int32_t layout = 0;

private:
    // Takes the six controls from the layout container.
    void TakeControls(DGuiContainer* from);
    void ShowCounter(float time);
    // Raises an event of the dialog in the mission's rule set with its parameters.
    static void RaiseEvent(DialogDesc* d, const char* event);
};
