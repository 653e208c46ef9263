#pragma once
// History events: everything the player is told between turns (a project finished, a
// character joined, a fleet passed a conduit, a diplomatic proposal). The universe keeps
// them in its history list; unread ones are also listed by the mail screen. Diplomacy
// dialogs (the "DIPLOMACYDIALOG" sections) are the templates of proposals with options.
//
// Every event knows the entity it is about (by script id and display name), the character
// who presents it (an NPC definition index), its text, its year and when it expires. An
// event with options fires the chosen option's script event. The "HISTORY" save section
// writes each event as a block headed by its title.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFile;
class DStream;
class UEntity;
class UInventable;
class VarTree;

// Kinds of history events (the numbers the screens and the save game know).
enum HistoryKind : int32_t {
    HEK_MESSAGE = 0,
    HEK_PROJECT_DONE = 1,
    HEK_PROJECT_AVAILABLE = 2,
    HEK_PROJECT_SPEED = 3,
    HEK_PROJECT_FREEZE = 4,
    HEK_NPC_DIES = 5,
    HEK_NPC_ENTERS = 6,
    HEK_CELESTIAL_DEPLETED = 7,
    HEK_CONDUIT_MOVE = 8,
    HEK_NEED_REPAIR = 10,
    HEK_DIPLOMACY = 11,
    HEK_DEVICE_DEMAND = 12,
};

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

    // The block of the "HISTORY" save section.
    virtual void Save(DStream* stream);
    // The keywords every event knows; false for any other.
    virtual bool LoadField(DFile* file, const char* keyword);
    virtual const char* GetTitle() const { return "Event"; }
    virtual std::string BuildText() { return std::string(); }
    // The presenting character: the kind's choice, and its fallback when that gives 0.
    virtual int ChooseNpc() { return 0; }
    virtual int DefaultNpc() { return 0; }
    // Words until "end" or the end of the file: the base keywords, then the kind's own.
    virtual bool Load(DFile* file);

    // Picks the presenting character and builds the text; every raiser calls it before
    // posting.
    void Finish();
    // The same for an event read from a saved game: the text is built from what was saved,
    // and the character stays the one saved (the kind's choice now may be another: the one
    // chosen may have died since). A block that names none gets the kind's choice.
    void FinishLoaded();
    bool IsExpired(float date) const { return !(expire > date); }
    // Marks the event read; an unanswered event with options takes its default option.
    void Expire();
    // Answers the event with the option at index (past the end: the last option): posts the
    // answer's message, raises the option's event in the receiver's rule set and in the
    // global strategy rule set, marks the event answered. Nothing without options.
    void ChooseOption(int index);
    // The entity the event is about while it exists (found by its script id).
    UEntity* AboutEntity() const;

    int32_t kind = HEK_MESSAGE;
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

protected:
    // The kind's own keywords while loading, and its own lines (ending with "END").
    virtual bool LoadOwnField(DFile*, const char*) { return false; }
    virtual void SaveOwn(DStream* stream);

    // Load read the character ("NPC").
    bool npcLoaded = false;
};

// Kinds 1 to 4: news about a project of an inventable.
class UEventProject : public UHistoryEvent {
public:
    UEventProject(int32_t kind, UEntity* about, UInventable* inventable);
    int ChooseNpc() override;
    int DefaultNpc() override;

    UInventable* inventable = nullptr;

protected:
    bool LoadOwnField(DFile* file, const char* keyword) override;
    void SaveOwn(DStream* stream) override;
    // The character of the colony the event is about with the best skill for the project.
    int NpcBySkill(UEntity* where) const;
    const char* InventableName() const;
};

class UEventProjectDone : public UEventProject {
public:
    UEventProjectDone(UEntity* about, UInventable* inventable) : UEventProject(HEK_PROJECT_DONE, about, inventable) {}
    const char* GetTitle() const override { return "ProjectDone"; }
    std::string BuildText() override;
};

class UEventProjectAvailable : public UEventProject {
public:
    explicit UEventProjectAvailable(UInventable* inventable)
        : UEventProject(HEK_PROJECT_AVAILABLE, nullptr, inventable) {}
    const char* GetTitle() const override { return "ProjectAvailable"; }
    std::string BuildText() override;
    // Among every character of the universe.
    int ChooseNpc() override;
};

class UEventProjectSpeed : public UEventProject {
public:
    UEventProjectSpeed(UEntity* about, UInventable* inventable, const char* reason, float percent);
    const char* GetTitle() const override { return "ProjectSpeed"; }
    std::string BuildText() override;

    std::string reason;
    float percent = 0.0f;

protected:
    bool LoadOwnField(DFile* file, const char* keyword) override;
    void SaveOwn(DStream* stream) override;
};

class UEventProjectFreeze : public UEventProject {
public:
    UEventProjectFreeze(UEntity* about, UInventable* inventable, const char* format);
    const char* GetTitle() const override { return "ProjectFreeze"; }
    std::string BuildText() override;

    std::string format;

protected:
    bool LoadOwnField(DFile* file, const char* keyword) override;
    void SaveOwn(DStream* stream) override;
};

class UEventNpcDies : public UHistoryEvent {
public:
    UEventNpcDies(UEntity* about, int deceased);
    const char* GetTitle() const override { return "NPCDies"; }
    std::string BuildText() override;
    int ChooseNpc() override;
    int DefaultNpc() override;

    int32_t deceased = 0;

protected:
    bool LoadOwnField(DFile* file, const char* keyword) override;
    void SaveOwn(DStream* stream) override;
};

class UEventNpcEnters : public UHistoryEvent {
public:
    UEventNpcEnters(UEntity* about, int appears);
    const char* GetTitle() const override { return "NPCEnters"; }
    std::string BuildText() override;
    int ChooseNpc() override { return appears; }
    int DefaultNpc() override { return appears; }

    int32_t appears = 0;

protected:
    bool LoadOwnField(DFile* file, const char* keyword) override;
    void SaveOwn(DStream* stream) override;
};

class UEventCelestialDepleted : public UHistoryEvent {
public:
    // resource: 0 energy, 1 stock; level: 0 half, 1 a quarter, 2 a tenth left.
    UEventCelestialDepleted(UEntity* about, int resource, int level);
    const char* GetTitle() const override { return "CelestialDepleted"; }
    std::string BuildText() override;
    int ChooseNpc() override;
    int DefaultNpc() override;

    int32_t resource = 0;
    int32_t level = 0;

protected:
    bool LoadOwnField(DFile* file, const char* keyword) override;
    void SaveOwn(DStream* stream) override;
};

class UEventConduitMove : public UHistoryEvent {
public:
    UEventConduitMove(UEntity* about, int race, UEntity* target, float time);
    const char* GetTitle() const override { return "ConduitMovement"; }
    std::string BuildText() override;
    int ChooseNpc() override;
    int DefaultNpc() override { return ChooseNpc(); }

    int32_t race = 0;
    UEntity* target = nullptr;
    std::string targetName;
    float time = 0.0f;

protected:
    bool LoadOwnField(DFile* file, const char* keyword) override;
    void SaveOwn(DStream* stream) override;
};

// A plain message: a title, a text and the character who brings it.
class UEventMessage : public UHistoryEvent {
public:
    UEventMessage(UEntity* about, int npcId, const char* title, const char* text, VarTree* vars);
    const char* GetTitle() const override { return title.c_str(); }
    std::string BuildText() override { return message; }
    int ChooseNpc() override { return npcId; }
    int DefaultNpc() override { return npcId; }

    std::string title;
    std::string message;
    int32_t npcId = 0;

protected:
    bool LoadOwnField(DFile* file, const char* keyword) override;
    void SaveOwn(DStream* stream) override;
};

// A proposal from a diplomacy dialog: its text, its character and its answer options.
class UEventDiplomacy : public UEventMessage {
public:
    UEventDiplomacy(const char* dialogName, VarTree* vars);
};

// A race asks the player for devices: the dialog's text is a format of the device type's
// name and the count.
class UEventDeviceDemand : public UEventDiplomacy {
public:
    UEventDeviceDemand(const char* dialogName, VarTree* vars, UEntity* about, int deviceType, int count);
};

// The tactical layer's notice that ships need a repair; it loads back as a message.
class UEventNeedRepair : public UHistoryEvent {
public:
    explicit UEventNeedRepair(UEntity* about);
    const char* GetTitle() const override { return "fleetmustrepaired"; }
    std::string BuildText() override;
    int ChooseNpc() override;
    int DefaultNpc() override;

protected:
    void SaveOwn(DStream* stream) override;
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

// The first diplomacy dialog of that name (ignoring case), or null.
DiplomacyDialogDef* FindDiplomacyDialog(const char* name);

// Creates the empty event that a "HISTORY" block of that title loads into.
std::unique_ptr<UHistoryEvent> CreateHistoryEvent(const char* title);

// printf-style formatting of a text from the text list with typed arguments: every
// conversion takes the next argument whatever its letter says, so that a text with more,
// fewer or other conversions than the caller expects can never read a wrong argument.
struct TextArg {
    enum Type { STRING, NUMBER } type;
    std::string s;
    double n = 0.0;
    TextArg(const char* text) : type(STRING), s(text ? text : "") {}
    TextArg(const std::string& text) : type(STRING), s(text) {}
    TextArg(int value) : type(NUMBER), n(value) {}
    TextArg(float value) : type(NUMBER), n(value) {}
    TextArg(double value) : type(NUMBER), n(value) {}
};
std::string FormatText(const char* format, std::initializer_list<TextArg> args);
