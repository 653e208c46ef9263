/*
 * Keeps one queued line of speech, with its texts and bound objects, and carries it through a
 * saved game. Save writes the record as a block of keyword lines and Load reads them back into a
 * record. Loading takes two steps: Load only notes the ids of the location and target, and
 * ResolveLoadedObjects turns them into pointers once the objects exist. Texts are held as malloc
 * copies, so whatever sets them must use strdup or the like.
 */
#include "screens/DialogDesc.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "screens/DialogDef.h"
#include "script/ScriptObject.h"
#include "script/VarTree.h"
#include "strategy/UReader.h"

#include <cstdlib>
#include <cstring>

namespace {

char* CopyText(const char* text) { return text ? strdup(text) : nullptr; }

// The old text is freed before the new one is copied, so text must not point into field's own
// string.
void Replace(char*& field, const char* text)
{
    std::free(field);
    field = CopyText(text);
}

// A quoted text of any length (the typed reader's quoting): the texts of a saved dialog
// are the game's own and may be long.
bool ReadQuotedText(DFile* file, std::string& out)
{
    char buffer[4096];
    if (!ureader::Quoted(file, buffer, sizeof buffer))
        return false;
    out = buffer;
    return true;
}

// Quotes cannot be escaped in the save format: a text keeps its words, its quotes become
// apostrophes, so that it always reads back as one text.
std::string Quotable(const char* text)
{
    std::string s = text ? text : "";
    // Line breaks become blanks, one character for one, so the length stays the same: He said "go"
    // is saved as He said 'go'.
    for (char& c : s)
        if (c == '"' || c == '\r' || c == '\n')
            c = c == '"' ? '\'' : ' ';
    return s;
}

} // namespace

DialogDesc::~DialogDesc()
{
    std::free(key);
    std::free(text);
    std::free(from);
    std::free(definition);
    delete vars;
}

void DialogDesc::SetLocation(ScriptObject* object)
{
    location = object;
    locationId = object ? object->GetId() : 0;
}

void DialogDesc::SetTarget(ScriptObject* object)
{
    target = object;
    targetId = object ? object->GetId() : 0;
}

// The stored pointer is only compared, never followed. The id is looked up first, so a deleted
// object gives null, and so does an id that now belongs to a different object.
ScriptObject* DialogDesc::Location() const
{
    return location && ScriptObject::FindById(locationId) == location ? location : nullptr;
}

ScriptObject* DialogDesc::Target() const
{
    return target && ScriptObject::FindById(targetId) == target ? target : nullptr;
}

// The caller's indent is one tab deeper while the fields are written and is back to its old length
// on return. The fields left out, such as key, from, definition and rows, are not restored by
// Load.
void DialogDesc::Save(DStream* stream, std::string& indent) const
{
    stream->Printf("%sDialogDesc\n", indent.c_str());
    indent += '\t';
    // Points into indent's own buffer, so it may be used only until indent changes; from the
    // options on, the lines ask for indent.c_str() again.
    const char* I = indent.c_str();
    stream->Printf("%stxt \"%s\"\n", I, Quotable(text).c_str());
    stream->Printf("%sdist %f\n", I, dist);
    stream->Printf("%snpc %d\n", I, npc);
    stream->Printf("%spri %d\n", I, priority);
    stream->Printf("%sorder %d\n", I, order);
    if (expireEvent[0])
        stream->Printf("%sevent \"%s\"\n", I, Quotable(expireEvent).c_str());
    // The bare word is the value. Load can only set the flag, never clear it, so it relies on a
    // fresh record where it is false.
    if (canExpire)
        stream->Printf("%scanexpire\n", I);
    stream->Printf("%sto_readed %f\n", I, readTime);
    stream->Printf("%sto_choose %f\n", I, chooseTime);
    stream->Printf("%stime %f\n", I, time);
    stream->Printf("%smessage_time %f\n", I, messageTime);
    stream->Printf("%sstate %d\n", I, state);
    // The list is written out in full even when it belongs to a definition, because a loaded
    // record gets its own copy. Its End stands at field depth and closes only the list; the
    // record's End follows at the end.
    if (options) {
        stream->Printf("%sOptions\n", I);
        indent += '\t';
        for (const auto& option : *options) {
            stream->Printf("%sOption\n", indent.c_str());
            stream->Printf("%s\t\"%s\"\n", indent.c_str(), Quotable(option->caption).c_str());
            stream->Printf("%s\t\"%s\"\n", indent.c_str(), Quotable(option->event).c_str());
        }
        indent.pop_back();
        stream->Printf("%sEnd\n", indent.c_str());
    }
    if (vars) {
        stream->Printf("%sVARS\n", indent.c_str());
        std::string inner = indent + '\t';
        vars->SaveVars(stream, inner);
        stream->Printf("%sEND\n\n", indent.c_str());
    }
    // Goes through Location and Target, so an object deleted meanwhile leaves no line and the
    // loaded record has id 0 for it.
    if (ScriptObject* o = Location())
        stream->Printf("%slocation %u\n", indent.c_str(), o->GetId());
    if (ScriptObject* o = Target())
        stream->Printf("%starget %u\n", indent.c_str(), o->GetId());
    indent.pop_back();
    stream->Printf("%sEnd\n", indent.c_str());
}

// Skips a field that is already bound or has no id. An id that finds nothing is cleared, so
// calling this again does not search for it a second time.
void DialogDesc::ResolveLoadedObjects()
{
    for (auto [field, id] : {std::pair{&location, &locationId}, std::pair{&target, &targetId}}) {
        if (*field || !*id)
            continue;
        *field = ScriptObject::FindById(*id);
        if (!*field)
            *id = 0;
    }
}

// The keywords may come in any order, and a field without a line keeps the value it had. On
// failure the values read so far stay in the record.
bool DialogDesc::Load(DFile* file)
{
    char word[ureader::kWordSize];
    std::string quoted;
    auto fail = [file] {
        file->ReportError();
        return false;
    };
    // With the pointer null, Location and Target return null until the ids are resolved.
    auto object = [file](ScriptObject** field, uint32_t* id) {
        unsigned value = 0;
        if (!ReadUnsigned(file, &value))
            return false;
        // Looked up once the whole game is read (ResolveLoadedObjects).
        *field = nullptr;
        *id = uint32_t(value);
        return true;
    };
    while (ureader::Word(file, word, sizeof word)) {
        using ureader::IsWord;
        bool ok = true;
        if (IsWord(word, "end"))
            return true;
        if (IsWord(word, "txt")) {
            ok = ReadQuotedText(file, quoted);
            if (ok)
                Replace(text, quoted.c_str());
        } else if (IsWord(word, "event")) {
            ok = ReadQuotedText(file, quoted);
            if (ok)
                ureader::Copy(expireEvent, quoted.c_str());
        } else if (IsWord(word, "dist")) {
            ok = ureader::Float(file, &dist);
        } else if (IsWord(word, "to_readed")) {
            ok = ureader::Float(file, &readTime);
        } else if (IsWord(word, "to_choose")) {
            ok = ureader::Float(file, &chooseTime);
        } else if (IsWord(word, "time")) {
            ok = ureader::Float(file, &time);
        } else if (IsWord(word, "message_time")) {
            ok = ureader::Float(file, &messageTime);
        } else if (IsWord(word, "npc")) {
            ok = ureader::Int(file, &npc);
        } else if (IsWord(word, "pri")) {
            ok = ureader::Int(file, &priority);
        } else if (IsWord(word, "order")) {
            ok = ureader::Int(file, &order);
        } else if (IsWord(word, "state")) {
            // Only the states of the queue; anything else would never leave it.
            ok = ureader::Index(file, 0, 5, &state);
        } else if (IsWord(word, "canexpire")) {
            canExpire = true;
        } else if (IsWord(word, "Vars")) {
            // Read into a separate pool first: a block that fails to read is freed here and leaves
            // vars as it was, while a second good block replaces the first.
            auto pool = std::make_unique<VarTree>();
            ok = pool->LoadVars(file);
            if (ok) {
                delete vars;
                vars = pool.release();
            }
        } else if (IsWord(word, "Options")) {
            auto list = std::make_unique<DialogOptionList>();
            for (;;) {
                if (!ureader::Word(file, word, sizeof word))
                    return fail();
                if (IsWord(word, "end"))
                    break;
                // Each entry is the word Option and two quoted texts, caption before event, in the
                // order Save writes them. A return on failure frees the entries gathered so far.
                auto option = std::make_unique<DialogOption>();
                std::string caption;
                if (!IsWord(word, "Option") || !ReadQuotedText(file, caption) || !ReadQuotedText(file, quoted))
                    return fail();
                option->caption = CopyText(caption.c_str());
                option->event = CopyText(quoted.c_str());
                list->push_back(std::move(option));
            }
            // The move frees a list owned from an earlier Options block, so options has to be
            // pointed at the new one straight away.
            ownOptions = std::move(list);
            options = ownOptions.get();
        } else if (IsWord(word, "location")) {
            ok = object(&location, &locationId);
        } else if (IsWord(word, "target")) {
            ok = object(&target, &targetId);
        } else {
            ok = false;
        }
        if (!ok)
            return fail();
    }
    // The file ended inside the block.
    return fail();
}
