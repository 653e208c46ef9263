#pragma once
// Splits a text source of the data tools (mesh side-files, OBJ files) into words, line by
// line. "//" and "#" start comments to the end of the line; a word in double quotes may
// hold blanks. Each line's words are kept with their line number for error messages.

#include <functional>
#include <string>
#include <vector>

class SourceTokens {
public:
    struct Line {
        int number = 0;
        std::vector<std::string> words;
    };

    // slashComments: "//" starts a comment too (side-files; OBJ words may hold "//").
    static std::vector<Line> Split(const std::string& text, bool slashComments = true);

    // Reads a text file and hands it to parse; a parse error is prefixed with the path
    // ("path:line: message").
    static bool LoadFile(const std::string& path, const std::function<bool(const std::string&, std::string&)>& parse,
                         std::string& error);

    // Number parsing that rejects trailing garbage, NaN and infinities.
    static bool ToFloat(const std::string& word, float& out);
    static bool ToInt(const std::string& word, long& out);
};
