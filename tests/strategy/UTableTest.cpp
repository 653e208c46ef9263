// The universe's fixed tables keep their memory across a reset and put back exactly the
// records that may have changed.

#include "strategy/UTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Record {
    static inline int made = 0;
    int value = 5;
    std::string name = "fresh";
    Record() { ++made; }
};

} // namespace

TEST(UTable, AResetPutsBackWhatWasHandedOutAndKeepsTheMemory)
{
    UTable<Record> table;
    table.Reset(100);
    const Record* first = &static_cast<const UTable<Record>&>(table)[0];
    EXPECT_EQ(Record::made, 100);

    // Written through the index, read through the const view.
    table[3].value = 9;
    table[3].name = "changed";
    table[97].value = -1;
    const auto& view = table;
    EXPECT_EQ(view[3].value, 9);
    // What was handed out may differ from a fresh record; nothing else does.
    EXPECT_TRUE(view.MayDiffer(3));
    EXPECT_TRUE(view.MayDiffer(97));
    EXPECT_FALSE(view.MayDiffer(4));
    Record::made = 0;
    table.Reset(100);
    EXPECT_EQ(Record::made, 2) << "only the two records handed out are made anew";
    EXPECT_EQ(view[3].value, 5);
    EXPECT_EQ(view[3].name, "fresh");
    EXPECT_EQ(view[97].value, 5);
    EXPECT_EQ(&view[0], first) << "the table keeps its memory";
    EXPECT_FALSE(view.MayDiffer(3));

    // A walk by pointer may have written anywhere: the whole table is put back.
    Record* all = table.get();
    all[50].value = 50;
    EXPECT_TRUE(view.MayDiffer(0));
    EXPECT_EQ(table.IndexOf(&all[50]), 50);
    Record::made = 0;
    table.Reset(100);
    EXPECT_EQ(Record::made, 100);
    EXPECT_EQ(view[50].value, 5);

    // Nothing handed out: nothing to do. Another size: a new table.
    Record::made = 0;
    table.Reset(100);
    EXPECT_EQ(Record::made, 0);
    table.Reset(10);
    EXPECT_EQ(Record::made, 10);
    table[9].value = 1;
    table.Reset(10);
    EXPECT_EQ(view[9].value, 5);
}
