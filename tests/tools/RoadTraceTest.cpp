#include "bench/RoadTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kHeader = "frame,part,loading,cpu_ms,wall_ms,start_ns,sent_kib,programs,kinds_prepared,resources,draws,"
                            "copies\n";

// A trace line as the benchmark writes it, the part's name as given.
std::string Line(const std::string& part)
{
    return "1502," + part + ",0,29.250,24.875,22809355346496,177.3,0,0,0,136,2\n";
}

} // namespace

TEST(RoadTrace, APartNameKeepsItsCommasAndTheFiguresAfterItStayInTheirColumns)
{
    const std::vector<std::string> header = RoadTraceFields(kHeader);
    ASSERT_EQ(header.size(), 12u);
    ASSERT_EQ(header[1], "part");
    struct Case {
        const char* what;
        std::string written; // the part's field as the line holds it
        std::string part;    // the name read back
    } cases[] = {
        {"plain", RoadTraceText("battle"), "battle"},
        {"with a comma, quoted", RoadTraceText("battle, hurried"), "battle, hurried"},
        {"with a quote", RoadTraceText("the \"Claw\", hailing"), "the \"Claw\", hailing"},
        // As a build that did not quote the name wrote it.
        {"with a comma, unquoted", "battle, hurried", "battle, hurried"},
        {"with two commas, unquoted", "a, b, c", "a, b, c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> fields = RoadTraceFields(Line(c.written).c_str(), header.size(), 1);
        ASSERT_EQ(fields.size(), header.size());
        EXPECT_EQ(fields[0], "1502");
        EXPECT_EQ(fields[1], c.part);
        EXPECT_EQ(fields[2], "0");
        EXPECT_EQ(fields[3], "29.250");
        EXPECT_EQ(fields[11], "2");
    }
    EXPECT_EQ(RoadTraceText("battle"), "battle");
    EXPECT_EQ(RoadTraceText("battle, hurried"), "\"battle, hurried\"");
}

TEST(RoadTrace, ALineEndsAtItsLineEndAndAnEmptyLineHasNoFields)
{
    EXPECT_EQ(RoadTraceFields("a,b\r\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(RoadTraceFields("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(RoadTraceFields("\n").empty());
    EXPECT_TRUE(RoadTraceFields("").empty());
    // A line shorter than the header is left as it is (the reader skips it).
    EXPECT_EQ(RoadTraceFields("1,battle\n", 12, 1).size(), 2u);
}
