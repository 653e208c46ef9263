/*
 * Reads dialog definitions from an open file and keeps them in one list shared by the whole
 * program. Parse builds a definition keyword by keyword, hands each speaker block to ReadSpeaker,
 * and appends the result only once the section has been accepted. Find and All then serve from
 * that list until ClearAll empties it, which also destroys the definitions, so pointers obtained
 * earlier must not be kept across it.
 */
#include "strategy/DialogDef.h"

#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "strategy/UReader.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

namespace {
std::vector<std::unique_ptr<DialogDef>>& Definitions()
{
    // Allocated on first use and never deleted, so the definitions are still there while other
    // static objects are destroyed at exit.
    static auto* list = new std::vector<std::unique_ptr<DialogDef>>;
    return *list;
}

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

using ureader::IsWord;

// Reads the body of a speaker block up to its "end". On false the speaker is dropped and Parse
// gives up the whole definition.
bool ReadSpeaker(DFile* file, DialogDef& def)
{
    auto speaker = std::make_unique<DialogSpeaker>();
    std::string condition;
    char word[ureader::kWordSize];
    char text[1024];
    for (;;) {
        if (!ureader::Word(file, word, sizeof word))
            return false;
        if (IsWord(word, "end"))
            break;
        if (IsWord(word, "text")) {
            if (!ureader::Text(file, text, sizeof text))
                return false;
            // A second "text" line replaces the first, so the earlier copy is freed here.
            std::free(speaker->text);
            speaker->text = Dup(TextList::Lookup(text));
        } else if (IsWord(word, "when")) {
            if (!ureader::Text(file, text, sizeof text))
                return false;
            // Several "when" lines join with nothing between them: "ab" and "cd" compile as
            // "abcd". Compilation therefore waits until the block has ended.
            condition += text;
        } else {
            return false;
        }
    }
    if (!condition.empty() && !ExprParser::Compile(condition.c_str(), &speaker->condition, nullptr))
        return false;
    def.speakers.push_back(std::move(speaker));
    return true;
}
} // namespace

// The text comes from strdup and needs free, while the condition is an object and needs delete.
DialogSpeaker::~DialogSpeaker()
{
    std::free(text);
    delete condition;
}

DialogOption::~DialogOption()
{
    std::free(caption);
    std::free(event);
}

DialogDef::~DialogDef() { std::free(nullText); }

const std::vector<std::unique_ptr<DialogDef>>& DialogDef::All() { return Definitions(); }

void DialogDef::ClearAll() { Definitions().clear(); }

// With duplicate names the earliest parsed wins; later ones stay in the list but are not found
// here.
DialogDef* DialogDef::Find(const char* name)
{
    if (name)
        for (const auto& def : Definitions())
            if (strcasecmp(def->name, name) == 0)
                return def.get();
    return nullptr;
}

// The definition is owned locally until the final push_back, so each early return frees it with
// its speakers and options.
bool DialogDef::Parse(DFile* file, int)
{
    auto def = std::make_unique<DialogDef>();
    char word[ureader::kWordSize];
    char text[1024];
    while (ureader::Word(file, word, sizeof word)) {
        if (IsWord(word, "end"))
            break;
        if (IsWord(word, "speakerselect")) {
            for (;;) {
                if (!ureader::Word(file, word, sizeof word))
                    return false;
                if (IsWord(word, "end"))
                    break;
                if (!IsWord(word, "speaker") || !ReadSpeaker(file, *def))
                    return false;
            }
        } else if (IsWord(word, "options")) {
            for (;;) {
                if (!ureader::Text(file, text, sizeof text))
                    return false;
                // The caption is read before the event key, so an option captioned "end" cannot
                // exist: it closes the block.
                if (IsWord(text, "end"))
                    break;
                auto option = std::make_unique<DialogOption>();
                option->caption = Dup(text);
                if (!ureader::Word(file, word, sizeof word))
                    return false;
                option->event = Dup(TextList::Lookup(word));
                def->options.push_back(std::move(option));
            }
        } else if (IsWord(word, "NullNPC")) {
            if (!ureader::Int(file, &def->nullNpc) || !ureader::Quoted(file, text, sizeof text))
                return false;
            std::free(def->nullText);
            def->nullText = Dup(text);
        } else if (IsWord(word, "Name")) {
            if (!ureader::Word(file, word, sizeof word))
                return false;
            ureader::Copy(def->name, word);
        } else if (IsWord(word, "Choosetime")) {
            if (!ureader::Float(file, &def->chooseTime))
                return false;
        } else if (IsWord(word, "Priority")) {
            if (!ureader::Int(file, &def->priority))
                return false;
        } else if (IsWord(word, "ExpireEvent")) {
            if (!ureader::Word(file, word, sizeof word))
                return false;
            // The terminator needs a byte of the 32: a word of 31 characters fits, one of 32 is
            // refused.
            if (std::strlen(word) >= sizeof def->expireEvent) {
                LogPrint("Expire event must be less than 32 chars");
                return false;
            }
            ureader::Copy(def->expireEvent, word);
        } else {
            return false;
        }
    }
    // Options override any "Priority" line. Done after the loop because the two may come in either
    // order.
    if (!def->options.empty())
        def->priority = 0;
    Definitions().push_back(std::move(def));
    return true;
}
