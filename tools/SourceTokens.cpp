/*
 * Turns source text into numbered lines of words, and words into numbers. LoadFile reads a file
 * and passes its text to the caller's parser, which can use Split for the words. ToFloat and ToInt
 * leave out untouched when they return false.
 */
#include "tools/SourceTokens.h"

#include "tools/ByteWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

std::vector<SourceTokens::Line> SourceTokens::Split(const std::string& text, bool slashComments)
{
    std::vector<Line> lines;
    Line cur;
    cur.number = 1;
    size_t i = 0, n = text.size();
    auto endLine = [&]() {
        // Lines without words are dropped but still counted: in "a\n\nb" the word b gets number 3.
        if (!cur.words.empty())
            lines.push_back(cur);
        cur.words.clear();
        ++cur.number;
    };
    while (i < n) {
        char c = text[i];
        if (c == '\n') {
            endLine();
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '#' || (slashComments && c == '/' && i + 1 < n && text[i + 1] == '/')) {
            // Comments are looked for only where a word would begin, so 1//2 stays one word in
            // either mode.
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '"') {
            size_t start = ++i;
            // A newline also ends an unclosed quote, so it cannot swallow later lines; "" gives an
            // empty word.
            while (i < n && text[i] != '"' && text[i] != '\n')
                ++i;
            cur.words.push_back(text.substr(start, i - start));
            if (i < n && text[i] == '"')
                ++i;
        } else {
            size_t start = i;
            while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n' &&
                   text[i] != '\f' && text[i] != '\v')
                ++i;
            cur.words.push_back(text.substr(start, i - start));
        }
    }
    endLine();
    return lines;
}

bool SourceTokens::LoadFile(const std::string& path,
                            const std::function<bool(const std::string&, std::string&)>& parse, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    if (!parse(std::string(bytes.begin(), bytes.end()), error)) {
        error = path + ":" + error;
        return false;
    }
    return true;
}

bool SourceTokens::ToFloat(const std::string& word, float& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    // strtod does not clear errno on success, so an old ERANGE would reject a good number.
    errno = 0;
    double v = std::strtod(word.c_str(), &end);
    // The 3.0e38 limit lies below the largest float, about 3.4e38, so the cast cannot overflow.
    if (*end || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 3.0e38)
        return false;
    out = static_cast<float>(v);
    return true;
}

bool SourceTokens::ToInt(const std::string& word, long& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(word.c_str(), &end, 10);
    if (*end || errno == ERANGE)
        return false;
    out = v;
    return true;
}
