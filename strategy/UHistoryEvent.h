#pragma once
// History events: everything the player is told between turns (a project finished, a
// character joined, a fleet passed a conduit, a diplomatic proposal). The universe keeps
// them in its history list; unread ones are also listed by the mail screen. Diplomacy
// dialogs (the "DIPLOMACYDIALOG" sections) are the templates of proposals with options.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFile;
class UEntity;
class VarTree;

struct EventOption {
    std::string option;
    std::string optionChosenText;
    std::string event;
    uint8_t visible = 0;
    uint8_t isDefault = 0;

    // An option block: words until "end".
    bool Read(DFile* file);
};

class UHistoryEvent {
public:
    UHistoryEvent(UEntity* about, VarTree* vars);
    virtual ~UHistoryEvent();
    UHistoryEvent(const UHistoryEvent&) = delete;
    UHistoryEvent& operator=(const UHistoryEvent&) = delete;

    virtual const char* GetTitle() const { return "Event"; }

    bool IsExpired(float date) const { return !(expire > date); }
    // Marks the event read; an unanswered event with options takes its default option.
    void Expire();

    int32_t kind = 0;
    uint32_t UEID = 0;
    int32_t NPC = 0;
    std::string UENAME;
    std::string text;
    uint8_t unread = 1;
    uint8_t sticky = 0;
    uint8_t chosen = 0;
    float year = 0.0f;
    float expire = 0.0f;
    std::vector<EventOption> options;
    uint32_t receiverId = 0;
    std::unique_ptr<VarTree> vars;
    UEntity* about = nullptr;
};

struct DiplomacyDialogDef {
    std::string name;
    std::string Text;
    float Expire = 0.0f;
    int32_t NPC = 0;
    std::vector<EventOption> options;

    // A DIPLOMACYDIALOG section; appended to the global list when it reads to its end.
    static bool Parse(DFile* file);
    static DiplomacyDialogDef* Find(const char* name);
    static const std::vector<std::unique_ptr<DiplomacyDialogDef>>& All();
    static void ClearAll();
};
