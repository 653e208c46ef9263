#pragma once
// The lines of the road benchmark's trace files (road-trace.csv, road-medians.csv): one a frame,
// its fields apart by commas. The one text field, the part of the road, may hold a comma of its
// own ("battle, hurried"): it is written in quotes where it needs them, and a file written by a
// build that did not quote it is still read right (the surplus fields of a line joined back into
// the text field), so that one build can read an older build's trace.

#include <cstddef>
#include <string>
#include <vector>

// A text field as a line holds it: in quotes (a quote doubled inside them) when it holds a
// comma, a quote or a line end, else as it is.
inline std::string RoadTraceText(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// The fields of a line (it ends at its line end or its end). A line that has more fields than
// the header (headerFields; 0 for the header itself) had its text field at textField written
// unquoted: the surplus is joined back into that field, commas and all.
inline std::vector<std::string> RoadTraceFields(const char* line, size_t headerFields = 0, size_t textField = 0)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false, any = false;
    for (const char* p = line; *p && (quoted || (*p != '\n' && *p != '\r')); ++p) {
        any = true;
        if (quoted) {
            if (*p == '"' && p[1] == '"') {
                field += '"';
                ++p;
            } else if (*p == '"') {
                quoted = false;
            } else {
                field += *p;
            }
        } else if (*p == '"') {
            quoted = true;
        } else if (*p == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += *p;
        }
    }
    if (any)
        fields.push_back(field);
    if (headerFields > 0 && fields.size() > headerFields && textField < fields.size()) {
        const size_t surplus = fields.size() - headerFields;
        for (size_t i = 1; i <= surplus; ++i)
            fields[textField] += "," + fields[textField + i];
        fields.erase(fields.begin() + std::ptrdiff_t(textField + 1), fields.begin() + std::ptrdiff_t(textField + 1 + surplus));
    }
    return fields;
}
