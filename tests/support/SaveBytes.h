#pragma once
// The bytes of saved games in tests: where two saves part, and a save as one written before
// saves closed with a checksum line.

#include "_game/SaveChecksum.h"

#include <string>

namespace gamerun {

// Where two saves part: "same", or the offset with the bytes around it (saves are too large
// to print whole).
inline std::string WhereSavesPart(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    if (at == a.size() && at == b.size())
        return "same";
    std::string text = "differ at " + std::to_string(at) + " of " + std::to_string(a.size()) + " / " +
                       std::to_string(b.size()) + ":";
    const size_t from = at >= 24 ? at - 24 : 0;
    for (const std::string* s : {&a, &b}) {
        text += "\n  ";
        for (size_t i = from; i < from + 56 && i < s->size(); ++i) {
            const unsigned char c = static_cast<unsigned char>((*s)[i]);
            text += c >= 32 && c < 127 ? std::string(1, char(c)) : "\\x" + std::to_string(c);
        }
    }
    return text;
}

// The save as one written before saves closed with a checksum line: the same bytes without
// it. (Tests that damage a save on purpose to see a reader refuse it damage such a save: one
// with the line is refused for its checksum before any reader sees it.)
inline std::string WithoutChecksum(const std::string& save)
{
    size_t content = save.size();
    SaveChecksum::Check(save.data(), save.size(), &content);
    return save.substr(0, content);
}

} // namespace gamerun
