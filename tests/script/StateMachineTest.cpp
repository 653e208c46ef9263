// State machines: state changes with "StateChange", events taken by states, branch choice,
// eventless states, "proc" periods, naming, and the machine built-ins.

#include "RuleFixture.h"

#include "script/AIScripts.h"

using ruletest::RuleFixture;

namespace {
using Machines = RuleFixture;

// A door: closed, open, locked. Every script writes what ran into U.trace (digits).
const char* kDoor = R"~(
name Door
machine
    States Closed Open Locked Jammed end
    Statedef
        name Closed
        in "U.trace := U.trace * 10 + 1; U.inKey := E.key"
        out "U.trace := U.trace * 10 + 2"
        transfer
            event push
            condition "E.force < 5"
            Branch Action "U.trace := U.trace * 10 + 7" end
        end
        transfer
            event push
            Branch Action "ChangeState(Open, key := 9)" end
        end
        transfer
            event lock
            Branch Weight "0" Action "ChangeState(Locked, 0)" end
        end
    end
    Statedef
        name Open
        in "U.trace := U.trace * 10 + 3"
        out "U.trace := U.trace * 10 + 4"
        proc "U.procs := U.procs + 1"
        tick 1
        transfer
            event push
            Branch Action "ChangeState(Closed, 0)" end
        end
    end
    Statedef
        name Locked
    end
    Statedef
        name Jammed
        transfer
            Branch Action "U.jammed := U.jammed + 1; ChangeState(Closed, 0)" end
        end
    end
end
Rule Event push Action "U.ruled := U.ruled + 1" end
Rule Event StateChange Action "U.prev := E.PrevState; U.act := E.ActState; U.machine := E.MachineIndex; U.trace := U.trace * 10 + 5" end
Rule Event start Action "ChangeState(Closed, key := 4)" end
)~";
} // namespace

TEST_F(Machines, AStateChangeRunsOutThenStateChangeThenIn)
{
    auto set = Load(kDoor);
    ASSERT_EQ(set->MachineCount(), 1u);
    StateMachine* door = set->MachineAt(0);
    EXPECT_STREQ(door->GetName(), "Door");  // the set's only machine takes the set's name
    EXPECT_EQ(door->current, nullptr);

    // Without a state the machine takes no events: the rules get them.
    EXPECT_EQ(set->Event(nullptr, "push"), 1.0f);
    EXPECT_EQ(U("ruled"), 1.0f);

    set->Event(nullptr, "start");
    EXPECT_EQ(U("trace"), 51.0f);  // "StateChange" first, then "in" with the parameters as E
    EXPECT_EQ(U("inKey"), 4.0f);
    EXPECT_EQ(U("prev"), -1.0f);
    EXPECT_EQ(U("act"), 0.0f);
    EXPECT_EQ(U("machine"), 0.0f);
    EXPECT_TRUE(set->IsInState("closed"));

    // A transfer whose condition fails is skipped for the next one of the same event; the
    // machine took the event, so the rules of "push" stay quiet.
    universe.SetVar("trace", 0);
    VarTree params;
    params.SetVar("force", 9);
    EXPECT_EQ(set->Event(&params, "push"), 1.0f);
    EXPECT_EQ(U("trace"), 253.0f);  // out of Closed, StateChange, in of Open
    EXPECT_EQ(U("ruled"), 1.0f);
    EXPECT_EQ(U("prev"), 0.0f);
    EXPECT_EQ(U("act"), 1.0f);
    EXPECT_EQ(U("inKey"), 4.0f);

    params.SetVar("force", 1);
    set->Event(&params, "push");  // back to Closed: the parameters of ChangeState(Closed, 0) are empty
    EXPECT_EQ(U("inKey"), 0.0f);
    universe.SetVar("trace", 0);
    EXPECT_EQ(set->Event(&params, "push"), 1.0f);  // weak push: the first transfer
    EXPECT_EQ(U("trace"), 7.0f);

    // Changing to the current state runs nothing and raises nothing.
    universe.SetVar("trace", 0);
    set->ChangeState("CLOSED", nullptr);
    set->ChangeState("nowhere", nullptr);
    EXPECT_EQ(U("trace"), 0.0f);
    EXPECT_TRUE(set->IsInState("Closed"));
    EXPECT_FALSE(set->IsInState(nullptr));

    // All weights 0: the transfer is taken (the rules stay quiet), no branch runs.
    EXPECT_EQ(set->Event(nullptr, "lock"), 1.0f);
    EXPECT_TRUE(set->IsInState("Closed"));
}

TEST_F(Machines, EventlessStatesMoveOnAtOnceAndLoopsEnd)
{
    auto set = Load(kDoor);
    set->ChangeState("Jammed", nullptr);
    EXPECT_EQ(U("jammed"), 1.0f);
    EXPECT_TRUE(set->IsInState("Closed"));

    // Two eventless states that lead to each other stop instead of running forever.
    auto loop = Load(R"~(
machine
    States A B end
    Statedef name A transfer Branch Action "U.n := U.n + 1; ChangeState(B, 0)" end end end
    Statedef name B transfer Branch Action "ChangeState(A, 0)" end end end
end
)~");
    loop->ChangeState("A", nullptr);
    EXPECT_GT(U("n"), 10.0f);
    EXPECT_LT(U("n"), 1000.0f);
}

TEST_F(Machines, ProcRunsOncePerTickWhenItsPeriodRunsOut)
{
    auto set = Load(kDoor);
    set->Event(nullptr, "start");
    VarTree params;
    params.SetVar("force", 9);
    set->Event(&params, "push");  // Open: tick 1
    set->Tick(0.5f);
    EXPECT_EQ(U("procs"), 0.0f);
    set->Tick(0.5f);
    EXPECT_EQ(U("procs"), 1.0f);
    set->Tick(3.0f);  // not three runs: the countdown starts again from the period
    EXPECT_EQ(U("procs"), 2.0f);
    set->Tick(0.75f);
    EXPECT_EQ(U("procs"), 2.0f);
    set->Tick(0.25f);
    EXPECT_EQ(U("procs"), 3.0f);
}

TEST_F(Machines, BranchesAreChosenByWeight)
{
    auto set = Load(R"~(
machine
    States S end
    Statedef
        name S
        transfer
            event roll
            Branch Weight "1" Action "U.a := U.a + 1" end
            Branch Weight "U.three" Action "U.b := U.b + 1" end
        end
    end
end
)~");
    universe.SetVar("three", 3);
    set->ChangeState("S", nullptr);
    PSrand(7);
    for (int i = 0; i < 4000; ++i)
        set->Event(nullptr, "roll");
    EXPECT_EQ(U("a") + U("b"), 4000.0f);
    EXPECT_NEAR(U("b") / 4000.0f, 0.75f, 0.03f);
    // Fractional weights can carry the draw past the last branch: it stops there.
    universe.SetVar("three", 0.5f);
    universe.SetVar("a", 0);
    universe.SetVar("b", 0);
    for (int i = 0; i < 200; ++i)
        set->Event(nullptr, "roll");
    EXPECT_EQ(U("a") + U("b"), 200.0f);
}

TEST_F(Machines, MachinesAreNamedAfterTheirSet)
{
    auto set = Load(R"~(
machine States a end end
name Guard
machine States a end end
machine Name Own States a end end
machine States a end end
)~");
    ASSERT_EQ(set->MachineCount(), 4u);
    EXPECT_EQ(set->MachineAt(0)->GetName(), nullptr);  // before the set had a name
    EXPECT_STREQ(set->MachineAt(1)->GetName(), "Guard.1");
    EXPECT_STREQ(set->MachineAt(2)->GetName(), "Own");
    EXPECT_STREQ(set->MachineAt(3)->GetName(), "Guard.3");
    EXPECT_EQ(set->FindMachine("guard.3"), set->MachineAt(3));

    auto first = Load("name Guard\nmachine States a end end\nmachine ID 1 States a end end\n");
    EXPECT_STREQ(first->MachineAt(0)->GetName(), "Guard");
    EXPECT_STREQ(first->MachineAt(1)->GetName(), "Guard.1");
}

TEST_F(Machines, TwoArgumentCallsAreCheckedAgainstTheirMachine)
{
    // Against the only machine, the machine being read, or nothing without a rule file.
    EXPECT_TRUE(Loads("machine States a end end\nRule Event e Action \"ChangeState(a, 0)\" end"));
    EXPECT_FALSE(Loads("Rule Event e Action \"ChangeState(a, 0)\" end\nmachine States a end end"));
    EXPECT_FALSE(Loads("machine States a end end\nmachine States a end end\nRule Event e Action \"isinstate(a)\" end"));
    EXPECT_FALSE(Loads("machine States a end end\nRule Event e Action \"ChangeState(b, 0)\" end"));
    EXPECT_TRUE(Loads("machine States a end end\nmachine States b end Statedef name b in \"ChangeState(b, 0)\" end end"));
    EXPECT_TRUE(Loads("machine States a end end\nmachine States b end end\nRule Event e Action \"ChangeState(1, b, 0); "
                      "isinstate(0, a); LeaveState(1); ChangeState(U.x, anything, 0)\" end"));
    EXPECT_FALSE(Loads("machine States a end end\nRule Event e Action \"ChangeState(1, a, 0)\" end"));
    EXPECT_FALSE(Loads("machine States a end end\nRule Event e Action \"ChangeState(0, b, 0)\" end"));
    EXPECT_FALSE(Loads("machine States a end end\nRule Event e Action \"LeaveState(2)\" end"));
    // Conditions compile without the rule set.
    EXPECT_TRUE(Loads("Rule Event e Condition \"isinstate(z)\" end"));
    EXPECT_TRUE(scripttest::Compiles("CHANGESTATE(x, 1)"));
    EXPECT_TRUE(scripttest::Compiles("changestate(0, x, 1)"));
}

TEST_F(Machines, BuiltinsAddressMachinesByPositionAndName)
{
    auto set = Load(R"~(
name Pair
machine States Off On end Statedef name Off end Statedef name On in "U.on := U.on + 1" end end
machine States Low High end Statedef name Low end Statedef name High end end
Rule Event flip Action "ChangeState(0, On, 0); ChangeState(1, High, 0)" end
)~");
    ScriptObject* pool = set->GetPool();
    set->Event(nullptr, "flip");
    EXPECT_EQ(U("on"), 1.0f);
    EXPECT_EQ(Eval("isinstate(0, on) + isinstate(1, high) * 10 + isinstate(1, low) * 100", pool), 11.0f);
    // With two machines and none running, the two-argument forms address none.
    EXPECT_EQ(Eval("isinstate(on)", pool), 0.0f);
    EXPECT_EQ(Eval("StateName(1, 1, High) + StateName(1, 0, High) * 10", pool), 1.0f);
    EXPECT_EQ(Eval("StateName(5, 0, High) + StateName(0, 7, Off)", pool), 0.0f);
    // Leaving by position leaves that machine in no state; the other keeps its own, and the
    // state left can be entered again.
    EXPECT_EQ(Eval("LeaveState(0); isinstate(0, On) + isinstate(0, Off) + isinstate(1, High) * 10", pool), 10.0f);
    EXPECT_EQ(Eval("ChangeState(0, On, 0); isinstate(0, On)", pool), 1.0f);
    EXPECT_EQ(U("on"), 2.0f);

    // Killing the first machine moves the second to position 0.
    EXPECT_EQ(Eval("KillMachine(Pair)", pool), 1.0f);
    EXPECT_EQ(Eval("KillMachine(Pair)", pool), 0.0f);
    ASSERT_EQ(set->MachineCount(), 1u);
    EXPECT_EQ(Eval("ChangeState(0, Low, 0); isinstate(0, low) + isinstate(low) * 10", pool), 11.0f);

    // A context without a rule set.
    VarTree loose;
    EXPECT_EQ(Eval("ChangeState(x, 0)", &loose), 1.0f);
    EXPECT_EQ(Eval("ChangeState(0, x, 0) + LeaveState() + isinstate(x) + KillMachine(x) + AddMachine(a, b, 0)", &loose),
              0.0f);
}

// Leaving a state: its "out" runs, "StateChange" reports the state left and none entered, and
// the machine, in no state, takes no events (the rules get them) and runs no "proc" until a
// state is set again. Leaving with no state does nothing; an "out" that changes the state
// itself has the last word.
TEST_F(Machines, LeavingAStateRunsItsOutAndLeavesTheMachineIdle)
{
    auto set = Load(R"~(
name Watch
machine
    States Idle Busy Spare end
    Statedef name Idle end
    Statedef
        name Busy
        out "U.outs := U.outs + 1; if(U.divert = 1, ChangeState(Spare, 0), 0)"
        proc "U.procs := U.procs + 1"
        tick 1
        transfer
            event ping
            Branch Action "U.taken := U.taken + 1" end
        end
    end
    Statedef name Spare end
end
Rule Event StateChange Action "U.changes := U.changes + 1; U.prev := E.PrevState; U.act := E.ActState" end
Rule Event ping Action "U.ruled := U.ruled + 1" end
Rule Event work Action "ChangeState(Busy, 0)" end
Rule Event rest Action "LeaveState()" end
)~");
    set->Event(nullptr, "work");
    set->Event(nullptr, "ping");
    EXPECT_EQ(U("taken"), 1.0f);
    EXPECT_EQ(U("ruled"), 0.0f);

    set->Event(nullptr, "rest");
    EXPECT_EQ(U("outs"), 1.0f);
    EXPECT_EQ(U("changes"), 2.0f);
    EXPECT_EQ(U("prev"), 1.0f);
    EXPECT_EQ(U("act"), -1.0f);
    ScriptObject* pool = set->GetPool();
    EXPECT_EQ(Eval("isinstate(Busy) + isinstate(Idle)", pool), 0.0f);
    set->Event(nullptr, "ping");
    EXPECT_EQ(U("taken"), 1.0f);
    EXPECT_EQ(U("ruled"), 1.0f);
    set->Tick(3.0f);
    EXPECT_EQ(U("procs"), 0.0f);

    set->Event(nullptr, "rest"); // nothing to leave
    EXPECT_EQ(U("outs"), 1.0f);
    EXPECT_EQ(U("changes"), 2.0f);

    // Back at work, then an "out" that sends the machine elsewhere as it is left.
    set->Event(nullptr, "work");
    EXPECT_EQ(Eval("isinstate(Busy)", pool), 1.0f);
    Eval("U.divert := 1", pool);
    set->Event(nullptr, "rest");
    EXPECT_EQ(U("outs"), 2.0f);
    EXPECT_EQ(Eval("isinstate(Spare)", pool), 1.0f);
    EXPECT_EQ(U("act"), 2.0f);
}

TEST_F(Machines, AMachineKilledByItsOwnTransferFinishesSafely)
{
    auto set = Load(R"~(
name Fuse
machine
    States Armed end
    Statedef
        name Armed
        proc "KillMachine(Fuse); U.procAfterKill := 1"
        tick 1
        transfer
            event blow
            Branch Action "KillMachine(Fuse); U.afterKill := 1" end
        end
    end
end
Rule Event arm Action "ChangeState(Armed, 0)" end
)~");
    set->Event(nullptr, "arm");
    EXPECT_EQ(set->Event(nullptr, "blow"), 1.0f);
    EXPECT_EQ(U("afterKill"), 1.0f);
    EXPECT_EQ(set->MachineCount(), 0u);
    EXPECT_EQ(set->Event(nullptr, "blow"), 0.0f);

    auto again = Load(R"~(
name Fuse
machine States Armed end Statedef name Armed proc "KillMachine(Fuse); U.procAfterKill := 1" tick 1 end end
Rule Event arm Action "ChangeState(Armed, 0)" end
)~");
    again->Event(nullptr, "arm");
    again->Tick(1.0f);
    EXPECT_EQ(U("procAfterKill"), 1.0f);
    EXPECT_EQ(again->MachineCount(), 0u);
}

TEST_F(Machines, AddedMachinesAreQuietCopiesOfTemplates)
{
    // A template read on its own, as LoadAIScripts reads ".machine" files.
    StateMachine templ;
    DFilePtr file = Open(ruletest::Crlf(R"~(
Name Blinker
States Dark Lit end
Statedef name Dark in "U.darkIn := U.darkIn + 1" transfer event toggle Branch Action "ChangeState(Lit, 0)" end end end
Statedef name Lit proc "U.lit := U.lit + 1" tick 2 transfer event toggle Branch Action "ChangeState(Dark, 0)" end end end
end
)~"));
    ASSERT_TRUE(templ.Load(file.get(), nullptr));

    auto set = Load("name Host\nRule Event e Action \"1\" end\n");
    EXPECT_EQ(set->AddMachine(&templ, "Lit", nullptr), 0);
    EXPECT_EQ(set->AddMachine(&templ, "Lit", nullptr), 0);  // already there
    ASSERT_EQ(set->MachineCount(), 1u);
    StateMachine* copy = set->MachineAt(0);
    EXPECT_TRUE(copy->IsCopy());
    EXPECT_EQ(templ.current, nullptr);  // the template keeps no state
    EXPECT_TRUE(set->IsInState("Lit"));
    EXPECT_EQ(U("darkIn"), 0.0f);  // quietly: no "in"
    // The "proc" of the quiet state keeps its period.
    set->Tick(1.0f);
    EXPECT_EQ(U("lit"), 0.0f);
    set->Tick(1.0f);
    EXPECT_EQ(U("lit"), 1.0f);
    // Copies cannot be addressed by position.
    set->ChangeStateOf(0, "Dark", nullptr);
    EXPECT_TRUE(set->IsInState("Lit"));
    EXPECT_FALSE(set->IsInStateOf(0, "Lit"));
    set->Event(nullptr, "toggle");
    EXPECT_TRUE(set->IsInState("Dark"));
    EXPECT_EQ(U("darkIn"), 1.0f);

    // An instance of a set copies its machines; copies share the states.
    cRuleSet instance(*set);
    EXPECT_TRUE(instance.MachineAt(0)->IsCopy());
    EXPECT_EQ(instance.MachineAt(0)->StateCount(), 2u);
    EXPECT_EQ(instance.MachineAt(0)->current, nullptr);
    EXPECT_TRUE(set->KillMachine("blinker"));
    EXPECT_FALSE(set->KillMachine("blinker"));
}
