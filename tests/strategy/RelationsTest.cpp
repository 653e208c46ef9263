// Relations between races and the race state section: the packed triangle of cells, the
// clamping, the "RELATIONS" and "RACES" save bodies and their readers against bad input.

#include "TurnFixture.h"

#include "strategy/URaceLogic.h"

#include <cmath>

namespace {

using Relations = TurnFixture;

TEST_F(Relations, PairsShareOneCellOfTheTriangle)
{
    EXPECT_EQ(&universe->Relation(3, 7), &universe->Relation(7, 3));
    EXPECT_NE(&universe->Relation(3, 7), &universe->Relation(3, 8));
    EXPECT_EQ(&universe->Relation(0, 5), &universe->relations[5]);
    EXPECT_EQ(&universe->Relation(1, 1), &universe->relations[50]);
    EXPECT_EQ(&universe->Relation(2, 2), &universe->relations[99]);
    EXPECT_EQ(&universe->Relation(49, 49), &universe->relations[1274]);
    // Every pair has a cell of its own.
    std::set<const float*> cells;
    for (int a = 0; a < UUniverse::kRaces; ++a)
        for (int b = a; b < UUniverse::kRaces; ++b)
            cells.insert(&universe->Relation(a, b));
    EXPECT_EQ(cells.size(), static_cast<size_t>(UUniverse::kRelations));
    // Outside the table: a scratch cell, never the table.
    universe->Relation(50, 3) = 9.0f;
    EXPECT_EQ(universe->Relation(-1, 3), 0.0f);

    EXPECT_FLOAT_EQ(universe->SetRelation(4, 2, 250.0f), 100.0f);
    EXPECT_FLOAT_EQ(universe->SetRelation(4, 2, -250.0f), -100.0f);
    EXPECT_FLOAT_EQ(universe->SetRelation(4, 2, std::nanf("")), -100.0f);
    EXPECT_FLOAT_EQ(universe->SetRelation(4, 2, 90.0f), 90.0f);
    EXPECT_FLOAT_EQ(universe->ChangeRelation(2, 4, 30.0f), 100.0f);
    EXPECT_FLOAT_EQ(universe->Relation(4, 2), 100.0f);
}

TEST_F(Relations, SaveWritesEachPairOfExistingRacesOnce)
{
    universe->races[2].exists = 1;
    universe->races[5].exists = 1;
    universe->SetRelation(5, 2, -12.5f);
    universe->SetRelation(2, 2, 50.0f); // the diagonal is not written
    std::string text = SaveText([&](DStream* s) { universe->SaveRelations(s); });
    EXPECT_EQ(text, " Rel 2 5 -12.500000\r\n");

    // Read back: the section replaces every cell.
    universe->SetRelation(7, 8, 3.0f);
    DFilePtr file = OpenText("rel.txt", text + "END\r\n");
    ASSERT_TRUE(universe->LoadRelations(file.get()));
    EXPECT_FLOAT_EQ(universe->Relation(2, 5), -12.5f);
    EXPECT_FLOAT_EQ(universe->Relation(7, 8), 0.0f);
}

TEST_F(Relations, BadRelationSectionsFail)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {" Rel 0 1 -70\n Rel 1 2 5\nend\n", true},
        {" Rel 0 1 -70\n", false},      // the file ends inside the section: cut short
        {" Friends 0 1 20\nEND\n", false},
        {" Rel 0 one 20\nEND\n", false},
        {" Rel 0 1\nEND\n", false},     // cut short
        {" Rel 0 1 lots\nEND\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DFilePtr file = OpenText("rel.txt", c.text);
        EXPECT_EQ(universe->LoadRelations(file.get()), c.ok);
    }
}

TEST_F(Relations, RaceStatesNameExistingRaces)
{
    Start();
    std::string text = SaveText([&](DStream* s) { universe->SaveRaces(s); });
    // Race 0 has no strategy logic; the plans of races 1 and 2 come from their units.
    const std::string drossk = "RaceState 1\r\n\tAdvancedRace\r\n\t\tsystem\r\n\t\t\tsystem \"Drossa\"\r\n"
                               "\t\t\tUnit\r\n\t\t\t\tPri 1.000000\r\n";
    EXPECT_EQ(text.rfind("RaceState 0\r\nend\r\n" + drossk, 0), 0u) << text;
    EXPECT_NE(text.find("\t\t\tto_unit -1\t\t\tResourceCollected 0.000000\r\n"), std::string::npos);
    const std::string end = "\t\tend\r\n\tend\r\nend\r\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {text + "end\n", true},
        {"RaceState 50\nend\n", false},                 // out of range
        {"RaceState 7\nend\n", false},                  // never defined
        {"Race 1\nend\n", false},                       // unknown word
        {"RaceState one\nend\n", false},
        // A block the race cannot read fails the section: the race would be half restored.
        {"RaceState 0\n\tAdvancedRace\n\tend\nend\nRaceState 1\nend\nend\n", false}, // no logic
        {"RaceState 1\n\tAdvancedRace\n\t\tsystem\nRaceState 2\nend\n", false},
        {"RaceState 1\n\tAdvancedRace\n\t\tsystem\n\t\t\tsystem \"Nowhere\"\n\t\tend\n\tend\nend\n", false},
        {"RaceState 1\n\tAdvancedRace\n\tend\nend\nend\n", true}, // a logic without plans
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DFilePtr file = OpenText("races.txt", c.text);
        EXPECT_EQ(universe->LoadRaces(file.get()), c.ok);
    }
}

} // namespace
