// The library built-ins built so far: selection keys and the two NPC messages.

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "scriptlib/ScriptEval.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
using scripttest::Eval;

// A place that answers the NPC query when every asked skill is at most its own, and takes
// the new-NPC command when it is open.
class Place : public VarTree {
public:
    float skill = 3;
    bool open = true;
    int commands = 0;
    float lastCharisma = 0;
    void HandleQuery(EntityQuery* query) override
    {
        if (query->code != QUERY_NPC_WITH_SKILLS)
            return;
        auto* q = static_cast<NpcSkillQuery*>(query);
        if (q->skills[0] <= skill && q->skills[1] <= skill && q->skills[2] <= skill)
            q->handled = 1;
    }
    void HandleCommand(EntityCommand* command) override
    {
        if (command->code != CMD_ADD_NPC || !open)
            return;
        ++commands;
        lastCharisma = static_cast<AddNpcCommand*>(command)->params[3];
        command->handled = 1;
    }
};
} // namespace

TEST(LibraryBuiltins, GetfreeselGivesAKeyNoSelectionHolds)
{
    VarTree owner;
    float first = Eval("getfreesel()", &owner);
    owner.GetSelection(static_cast<int>(first));
    float second = Eval("getfreesel()", &owner);
    EXPECT_GT(second, first);
    owner.GetSelection(1000);
    EXPECT_EQ(Eval("getfreesel()", &owner), 1001.0f);
    EXPECT_EQ(Eval("getfreesel()", nullptr), 0.0f);
}

TEST(LibraryBuiltins, NpcQueriesAndCommandsGoToThePlace)
{
    Place place;
    VarTree ctx;
    ctx.SetVar("place", place.GetIdValue());
    EXPECT_EQ(Eval("isNPC(place, 3, 0, 1)", &ctx), 1.0f);
    EXPECT_EQ(Eval("isNPC(place, 4, 0, 0)", &ctx), 0.0f);
    EXPECT_EQ(Eval("isNPC(0, 0, 0, 0)", &ctx), 0.0f);
    VarTree quiet;  // an object that does not answer
    ctx.SetVar("quiet", quiet.GetIdValue());
    EXPECT_EQ(Eval("isNPC(quiet, 0, 0, 0)", &ctx), 0.0f);

    EXPECT_EQ(Eval("addRandomNPC(place, 1, 2, 3, 4)", &ctx), 1.0f);
    EXPECT_EQ(place.commands, 1);
    EXPECT_EQ(place.lastCharisma, 4.0f);
    place.open = false;  // 1 whether or not the place took it
    EXPECT_EQ(Eval("addRandomNPC(place, 1, 2, 3, 4)", &ctx), 1.0f);
    // No place: 0, and the other arguments are never evaluated.
    EXPECT_EQ(Eval("addRandomNPC(0, n := 1, 2, 3, 4)", &ctx), 0.0f);
    EXPECT_EQ(ctx.GetVarValue("n"), 0.0f);
    EXPECT_FALSE(ExprParser::Compile("isNPC(place, 1, 2)", nullptr, nullptr));
}
