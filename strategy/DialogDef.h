#pragma once
// Dialog definitions: the lines of speech the player's characters say on the tactical
// screen, read from the "DIALOG" sections of the universe database with its other sections. A definition holds the
// candidate speakers (a text and a condition each), the answer options, the character who
// speaks when no speaker qualifies, and the queue priority of the dialogs made from it.

#include <cstdint>
#include <memory>
#include <vector>

class DFile;
class ExprNode;
class ScriptObject;
class VarTree;

struct DialogSpeaker {
    DialogSpeaker() = default;
    ~DialogSpeaker();
    DialogSpeaker(const DialogSpeaker&) = delete;
    DialogSpeaker& operator=(const DialogSpeaker&) = delete;

    char* text = nullptr;          // already passed through the text list
    ExprNode* condition = nullptr; // null without a "when" line
};

struct DialogOption {
    DialogOption() = default;
    ~DialogOption();
    DialogOption(const DialogOption&) = delete;
    DialogOption& operator=(const DialogOption&) = delete;

    char* caption = nullptr; // as written
    char* event = nullptr;   // the text-list lookup of the event key
};

class DialogDef {
public:
    DialogDef() = default;
    ~DialogDef();
    DialogDef(const DialogDef&) = delete;
    DialogDef& operator=(const DialogDef&) = delete;

    // Reads one "DIALOG" section body (after the keyword, up to its "end") and appends the
    // new definition to the global list; false on a malformed section (nothing appended).
    static bool Parse(DFile* file, int flags = 0);
    // Chooses the speaker among the characters present in the tactical scene, builds the
    // dialog and queues it on the main view's dialog screen. params (may be null) passes to
    // the dialog; it is deleted when nothing is started. (The dialog screens start it:
    // screens/DialogDef.cpp; the universe only reads the definitions.)
    void Start(ScriptObject* location, VarTree* params, ScriptObject* target);

    // The first definition of that name (case-insensitive), or null.
    static DialogDef* Find(const char* name);
    static const std::vector<std::unique_ptr<DialogDef>>& All();
    // Empties the global list (tests; a universe read again from the start).
    static void ClearAll();

    char name[51] = {};
    std::vector<std::unique_ptr<DialogSpeaker>> speakers;
    std::vector<std::unique_ptr<DialogOption>> options;
    int32_t nullNpc = -1;
    char* nullText = nullptr;
    int32_t priority = 0;
    char expireEvent[32] = {};
    float chooseTime = 0.0f;
};
