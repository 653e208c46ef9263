/*
 * Reads script texts out of rule files and compiles them into trees the caller owns.
 * ReadKeywordText picks a reader by the keyword's first character and appends the text, so a
 * caller can gather several pieces before Compile. A failed read leaves the gathered text and the
 * recorded line as they were.
 */
#include "script/RuleFileText.h"

#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/NameKey.h"

#include <vector>

namespace ruletext {

bool Is(const char* token, const char* keyword) { return NameEquals(token, keyword); }

bool ReadText(DFile* file, std::string& out)
{
    std::vector<char> buffer(kTextSize);
    if (!ReadString(file, buffer.data(), true, buffer.size()))
        return false;
    out = buffer.data();
    return true;
}

bool ReadLines(DFile* file, std::string& out)
{
    std::vector<char> line(kTextSize);
    out.clear();
    bool first = true;
    for (;;) {
        bool more = ReadLine(file, line.data(), true, line.size());
        if (!more) {
            // The last line of the file may end without a line break.
            std::string last = line.data();
            while (!last.empty() && (last.back() == ' ' || last.back() == '\t'))
                last.pop_back();
            // A file that ends here passes only if its last line is :end, and the keyword's own
            // line does not count as one.
            return !first && NameEquals(last.c_str(), ":end");
        }
        if (!first && NameEquals(line.data(), ":end"))
            return true;
        // The rest of the keyword's own line may hold the first statement.
        out += line.data();
        first = false;
    }
}

bool ReadKeywordText(DFile* file, const char* keyword, std::string& out, uint32_t* line)
{
    uint32_t start = file->Line();
    std::string text;
    bool ok = keyword[0] == ':' ? ReadLines(file, text) : ReadText(file, text);
    if (!ok)
        return false;
    if (line && *line == 0)
        *line = start;
    out += text;
    return true;
}

bool Compile(const std::string& text, std::unique_ptr<ExprNode>& out, cRuleSet* context)
{
    ExprNode* tree = nullptr;
    bool ok = ExprParser::Compile(text.c_str(), &tree, context);
    // Owned before ok is checked: a failed compilation also stores a tree, which the reset below
    // frees.
    out.reset(tree);
    if (!ok)
        out.reset();
    return ok;
}

}  // namespace ruletext
