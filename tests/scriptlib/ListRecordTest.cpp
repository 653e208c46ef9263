// The list record of the script library: appending, unlinking without freeing, freeing all.

#include "scriptlib/ListRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<int> Items(const ListRecord& list)
{
    std::vector<int> items;
    for (ListNode* node = list.first; node; node = node->next)
        items.push_back(*static_cast<int*>(node->item));
    return items;
}

// The links agree both ways and with the count.
void ExpectConsistent(const ListRecord& list)
{
    int count = 0;
    ListNode* previous = nullptr;
    for (ListNode* node = list.first; node; node = node->next) {
        EXPECT_EQ(node->previous, previous);
        previous = node;
        ++count;
    }
    EXPECT_EQ(list.last, previous);
    EXPECT_EQ(list.count, count);
}
} // namespace

TEST(ListRecord, UnlinkReturnsThePreviousNodeAndKeepsTheNode)
{
    int values[4] = {1, 2, 3, 4};
    ListRecord list;
    ListNode* nodes[4];
    for (int i = 0; i < 4; ++i)
        nodes[i] = ListAppend(&list, &values[i]);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3, 4}));

    EXPECT_EQ(ListUnlink(&list, nodes[2]), nodes[1]);  // middle
    EXPECT_EQ(ListUnlink(&list, nodes[0]), nullptr);   // first
    EXPECT_EQ(ListUnlink(&list, nodes[3]), nodes[1]);  // last
    EXPECT_EQ(Items(list), (std::vector<int>{2}));
    ExpectConsistent(list);
    EXPECT_EQ(ListUnlink(&list, nodes[1]), nullptr);  // the only one
    ExpectConsistent(list);
    EXPECT_EQ(list.first, nullptr);
    // The unlinked nodes are the caller's; the items were never touched.
    for (ListNode* node : nodes) {
        EXPECT_EQ(node->previous, nullptr);
        EXPECT_EQ(node->next, nullptr);
        delete node;
    }
    EXPECT_EQ(ListUnlink(&list, nullptr), nullptr);
    EXPECT_EQ(ListUnlink(nullptr, nullptr), nullptr);
}

TEST(ListRecord, DeleteAllEmptiesTheList)
{
    int value = 7;
    ListRecord list;
    for (int i = 0; i < 100; ++i)
        ListAppend(&list, &value);
    EXPECT_EQ(list.count, 100);
    ListDeleteAll(&list);
    ExpectConsistent(list);
    EXPECT_EQ(list.count, 0);
    ListDeleteAll(&list);  // an empty list stays empty
    ListDeleteAll(nullptr);
    EXPECT_EQ(ListAppend(nullptr, &value), nullptr);
    ListAppend(&list, &value);
    ExpectConsistent(list);
    ListDeleteAll(&list);
}
