#pragma once
// One queued line of speech of the tactical screen's dialog queue. The dialog screen owns
// every record made during a tactical scene; the record writes and reads its block of the
// saved game's CDIALOG section.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFile;
class DStream;
class ScriptObject;
class VarTree;
struct DialogOption;

using DialogOptionList = std::vector<std::unique_ptr<DialogOption>>;

struct DialogDesc {
    DialogDesc() = default;
    // Frees the texts, the variable pool and a list of options the record owns.
    ~DialogDesc();
    DialogDesc(const DialogDesc&) = delete;
    DialogDesc& operator=(const DialogDesc&) = delete;

    // Binds the object the speech comes from and the object the view button shows (either
    // may be null). The records keep the objects' ids beside them, so that an object
    // deleted meanwhile is never touched (see Location and Target).
    void SetLocation(ScriptObject* object);
    void SetTarget(ScriptObject* object);
    // The bound objects while they still exist, else null.
    ScriptObject* Location() const;
    ScriptObject* Target() const;

    // The block "DialogDesc" ... "End" at the indent (tabs); the fields one tab deeper.
    void Save(DStream* stream, std::string& indent) const;
    // The fields after "DialogDesc", up to its "end"; false (with the line reported) at an
    // unknown keyword or a value that does not read. The objects are named by their ids, which
    // a battle's ships get only when the battle is read after the dialogs: they are looked up
    // by ResolveLoadedObjects once the whole saved game is read.
    bool Load(DFile* file);
    // The location and target a loaded record names by id, looked up now; an id that names
    // nothing leaves the field empty.
    void ResolveLoadedObjects();

    char* key = nullptr;       // names the voice file; not saved
    float dist = 0.0f;         // portrait distortion 0..1
    char* text = nullptr;      // the text shown
    int32_t npc = 0;           // the speaker
    int32_t priority = 0;      // 0 front, 1 behind the head, else the back
    VarTree* vars = nullptr;   // owned; the events' parameters
    const DialogOptionList* options = nullptr; // the definition's, or ownOptions
    char expireEvent[32] = {};
    bool canExpire = false;
    ScriptObject* location = nullptr;
    ScriptObject* target = nullptr;
    float readTime = 0.0f;     // 0 computed on first show; negative: until removed
    float chooseTime = 0.0f;   // negative: no limit
    bool voicePlaying = false;
    bool talkPending = false;
    float time = 0.0f;         // countdown of the current state
    float messageTime = 0.0f;  // the scene clock when queued
    int32_t state = 0;         // 0 new, 1 showing, 2 interrupted, 3 again, 4 choosing, 5 done
    int32_t rows = 0;
    char* from = nullptr;      // the location's name
    char* definition = nullptr; // the definition's name; null for messages and loaded dialogs
    int32_t order = -1;        // position in the queue when saved

    // The options of a loaded dialog (a dialog made from a definition shares its list).
    std::unique_ptr<DialogOptionList> ownOptions;

private:
    uint32_t locationId = 0;
    uint32_t targetId = 0;
};
