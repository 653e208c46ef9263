// The point list: appending, unlinking in the middle and at the ends, freeing.

#include "engine/DPointList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<float> Xs(const DPointList& l)
{
    std::vector<float> out;
    const DPointNode* prev = nullptr;
    for (const DPointNode* p = l.first; p; p = p->next) {
        EXPECT_EQ(p->prev, prev);
        prev = p;
        out.push_back(p->x);
    }
    EXPECT_EQ(l.last, prev);
    EXPECT_EQ(int32_t(out.size()), l.count);
    return out;
}

} // namespace

TEST(PointList, AppendUnlinkAndDelete)
{
    DPointList l;
    DPointNode* loose = DPointList::NewPoint(7, 8);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->prev, nullptr);
    EXPECT_EQ(loose->next, nullptr);
    EXPECT_EQ(loose->y, 8.0f);
    DPointNode* a = l.Add(1, 0);
    DPointNode* b = l.Add(2, 0);
    l.Append(loose);
    DPointNode* c = l.Add(3, 0);
    EXPECT_EQ(Xs(l), (std::vector<float>{1, 2, 7, 3}));

    EXPECT_EQ(l.Unlink(loose), c); // the middle
    EXPECT_EQ(Xs(l), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(l.Unlink(a), b); // the first
    EXPECT_EQ(l.Unlink(c), nullptr); // the last
    EXPECT_EQ(Xs(l), (std::vector<float>{2}));
    std::free(loose); // unlinked nodes are the caller's
    std::free(a);
    std::free(c);

    l.DeleteAll();
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.last, nullptr);
    l.Add(4, 4); // the destructor frees what is left
}
