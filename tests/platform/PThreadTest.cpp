#include "platform/PClock.h"
#include "platform/PRandom.h"
#include "platform/PThread.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(PEvent, AutoResetReleasesOneWaitThenClears)
{
    PEvent ev;
    EXPECT_FALSE(ev.Wait(0));
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(0));
}

TEST(PEvent, ManualResetStaysSet)
{
    PEvent ev(true);
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.Wait(0));
    ev.Reset();
    EXPECT_FALSE(ev.Wait(0));
}

namespace {
struct Worker {
    PThread thread;
    PEvent event;
    std::atomic<int> wakes{0};
    std::atomic<bool> sawQuit{false};
};

void WorkerProc(void* arg)
{
    auto* w = static_cast<Worker*>(arg);
    for (;;) {
        PThread::WaitResult r = w->thread.WaitEventOrQuit(w->event, 5000);
        if (r == PThread::WaitQuit) {
            w->sawQuit = true;
            return;
        }
        if (r == PThread::WaitEvent)
            ++w->wakes;
    }
}
} // namespace

TEST(PThread, WorkerWakesOnEventAndEndsOnQuit)
{
    Worker w;
    ASSERT_TRUE(w.thread.Start(WorkerProc, &w, 16384));
    w.event.Set();
    for (int i = 0; i < 2000 && w.wakes.load() == 0; ++i)
        PEvent(false).Wait(1);
    EXPECT_EQ(w.wakes.load(), 1);
    w.thread.PostQuit();
    EXPECT_TRUE(w.thread.WaitExit(5000));
    EXPECT_TRUE(w.sawQuit.load());
}

TEST(PThread, QuitPostedBeforeTheWaitIsNotLost)
{
    Worker w;
    w.thread.PostQuit();
    ASSERT_TRUE(w.thread.Start(WorkerProc, &w));
    // Start clears a quit left from an earlier run, so post again: the worker must still end.
    w.thread.PostQuit();
    EXPECT_TRUE(w.thread.WaitExit(5000));
}

TEST(PClock, CounterIsMonotonicAndFine)
{
    int64_t a = PClock::Counter();
    int64_t b = PClock::Counter();
    EXPECT_LE(a, b);
    EXPECT_GE(PClock::Frequency(), 10000);
}

TEST(PRandom, FifteenBitSequenceIsFixedBySeed)
{
    PSrand(1);
    // The classic sequence for seed 1.
    EXPECT_EQ(PRand(), 41);
    EXPECT_EQ(PRand(), 18467);
    EXPECT_EQ(PRand(), 6334);
    PSrand(12345);
    for (int i = 0; i < 1000; ++i) {
        int r = PRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, P_RAND_MAX);
    }
}

// The game's, the looks' and the sounds' generators are three: draws of the looks or the
// sounds never move the game's sequence (a battle plays the same however much is shown or
// heard), and each runs the same sequence from the same seed.
TEST(PRandom, TheLooksAndTheSoundsDrawFromGeneratorsOfTheirOwn)
{
    int game[20];
    PSrand(777);
    for (int& r : game)
        r = PRand();
    for (int (*other)() : {&PLookRand, &PSoundRand}) {
        PSrand(777);
        PLookSrand(5);
        PSoundSrand(6);
        for (int i = 0; i < 20; ++i) {
            for (int k = 0; k < 3; ++k)
                other();
            EXPECT_EQ(PRand(), game[i]) << i;
        }
    }
    PLookSrand(777);
    PSoundSrand(777);
    PSrand(1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(PLookRand(), game[i]) << i;
        EXPECT_EQ(PSoundRand(), game[i]) << i;
    }
}

// Each generator tells where it stands: seeded from that, it draws on as it would have (the
// frame trace compares two runs by it).
TEST(PRandom, EachGeneratorTellsWhereItStands)
{
    struct Generator {
        void (*seed)(uint32_t);
        int (*draw)();
        uint32_t (*state)();
    };
    for (const Generator& g : {Generator{&PSrand, &PRand, &PRandState}, Generator{&PLookSrand, &PLookRand, &PLookRandState},
                               Generator{&PSoundSrand, &PSoundRand, &PSoundRandState}}) {
        PSrand(11);
        PLookSrand(22);
        PSoundSrand(33);
        g.seed(424242);
        for (int i = 0; i < 5; ++i)
            g.draw();
        const uint32_t at = g.state();
        int next[4];
        for (int& r : next)
            r = g.draw();
        g.seed(at);
        for (int r : next)
            EXPECT_EQ(g.draw(), r);
    }
    // Each tells its own.
    PSrand(5);
    PLookSrand(6);
    PSoundSrand(7);
    EXPECT_EQ(PRandState(), 5u);
    EXPECT_EQ(PLookRandState(), 6u);
    EXPECT_EQ(PSoundRandState(), 7u);
}
