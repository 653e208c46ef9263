#pragma once
// Readers shared by the rule-file grammars (rules, machines, states, transfers, branches):
// script texts given as one string or as lines up to ":end", and their compilation.

#include <cstdint>
#include <memory>
#include <string>

class DFile;
class ExprNode;
class cRuleSet;

namespace ruletext {

// Longest script text one string or one line may hold.
constexpr size_t kTextSize = 8192;

// A word or a quoted text; false at the end of the file.
bool ReadText(DFile* file, std::string& out);
// The rest of the keyword's line and every following line up to a line ":end", joined
// with nothing between them (statements end their lines with ";"). False when the file
// ends first.
bool ReadLines(DFile* file, std::string& out);
// Reads the text of a keyword: lines when the keyword starts with ":", else one string.
// Appends it to out and records, when *line is 0, the line the text started on.
bool ReadKeywordText(DFile* file, const char* keyword, std::string& out, uint32_t* line);

// Compiles a script text (an empty text gives no tree and succeeds).
bool Compile(const std::string& text, std::unique_ptr<ExprNode>& out, cRuleSet* context);

// Case-insensitive keyword test.
bool Is(const char* token, const char* keyword);

}  // namespace ruletext
