// The id table against a plain map, through the ways script objects come and go: made in
// runs of consecutive ids, dying in any order, ids taken over by loaded objects, the table
// growing while full clusters wrap around its end.

#include "script/IdTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

ScriptObject* Object(uintptr_t n) { return reinterpret_cast<ScriptObject*>(n * 16); }

// Every id of the model is found with its object, and a few that are not there are not.
void ExpectSame(const IdTable& table, const std::unordered_map<uint32_t, ScriptObject*>& model, const char* when)
{
    ASSERT_EQ(table.Size(), model.size()) << when;
    for (const auto& [id, object] : model)
        ASSERT_EQ(table.Find(id), object) << when << ": id " << id;
    size_t visited = 0;
    table.ForEach([&](uint32_t id, ScriptObject* object) {
        ++visited;
        auto at = model.find(id);
        EXPECT_TRUE(at != model.end() && at->second == object) << when << ": id " << id;
    });
    EXPECT_EQ(visited, model.size()) << when;
}

} // namespace

TEST(IdTable, FollowsAMapThroughObjectsComingAndGoing)
{
    struct Case {
        const char* name;
        uint32_t firstId;   // where the run of ids starts
        uint32_t stride;    // between consecutive ids
        size_t alive;       // how many live at once, about
        int rounds;
    };
    const Case cases[] = {
        {"consecutive ids, few alive", 0xFF000001u, 1, 300, 20000},
        {"consecutive ids, the first table nearly half full", 0xFF000001u, 1, 4000, 40000},
        {"consecutive ids, growing past several sizes", 0xFF000001u, 1, 70000, 150000},
        {"ids a power of two apart", 0xFF000000u, 1u << 8, 3000, 20000},
        {"ids up to the top of the range", 0xFFFFC000u, 1, 2000, 20000},
    };
    for (const Case& c : cases) {
        IdTable table;
        std::unordered_map<uint32_t, ScriptObject*> model;
        std::vector<uint32_t> live;
        std::mt19937 random(1234);
        uint32_t next = c.firstId;
        uintptr_t made = 1;
        for (int round = 0; round < c.rounds; ++round) {
            const unsigned roll = random() % 100;
            if (live.size() < c.alive && (roll < 60 || live.empty())) {
                // A new object takes the next id.
                const uint32_t id = next;
                ASSERT_NE(id, 0u) << c.name << ": the case runs out of ids";
                next += c.stride;
                table.Set(id, Object(made));
                model[id] = Object(made++);
                live.push_back(id);
            } else if (roll < 95 && !live.empty()) {
                // An object dies, any one of them.
                const size_t k = random() % live.size();
                const uint32_t id = live[k];
                live[k] = live.back();
                live.pop_back();
                table.EraseIf(id, model[id]);
                model.erase(id);
            } else if (!live.empty()) {
                // A loaded object takes the id of a live one over; the loser's death then
                // leaves the id to the winner.
                const uint32_t id = live[random() % live.size()];
                ScriptObject* loser = model[id];
                table.Set(id, Object(made));
                model[id] = Object(made++);
                table.EraseIf(id, loser);
            }
            if (round % 997 == 0)
                ExpectSame(table, model, c.name);
        }
        ExpectSame(table, model, c.name);
        // Everything dies: the table is empty, and ids once there are not found.
        for (uint32_t id : live)
            table.EraseIf(id, model[id]);
        EXPECT_EQ(table.Size(), 0u) << c.name;
        for (uint32_t id : live)
            EXPECT_EQ(table.Find(id), nullptr) << c.name;
    }
}

TEST(IdTable, ZeroNamesNothingAndAMissingIdErasesNothing)
{
    IdTable table;
    table.Set(0, Object(1));
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(0), nullptr);
    table.Set(0xFF000005u, Object(2));
    table.EraseIf(0xFF000006u, Object(2));
    table.EraseIf(0xFF000005u, Object(3)); // not the object the id names
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_EQ(table.Find(0xFF000005u), Object(2));
    table.EraseIf(0xFF000005u, Object(2));
    EXPECT_EQ(table.Find(0xFF000005u), nullptr);
    EXPECT_EQ(table.Size(), 0u);
}
