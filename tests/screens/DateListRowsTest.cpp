// The rows of the date bar's list pages of crafts, characters and colonies, on a small
// universe: the player's own entities of the page's kind, without those of other races and
// without one that was removed during the turn (it waits there to be deleted).

#include "screens/GIDateList.h"
#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UniverseFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DateListRows : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        AddRaces({0, 1});
        universe->SetPlayersRace(0);
        system = NewEntity<USystem>("Corvale", universe.get());
        body = NewEntity<UCelestial>("Corvale I", system);
    }
    void TearDown() override
    {
        universe->busy = 0;
        UniverseFixture::TearDown();
    }

    // An entity of a race under the parent.
    template <class T> T* Make(const char* name, UEntity* parent, int race)
    {
        T* e = NewEntity<T>(name, parent);
        EXPECT_TRUE(e->SetRace(race)) << name;
        return e;
    }

    static std::vector<std::string> Names(int page)
    {
        std::vector<std::string> names;
        for (const GIDateList::Row& row : GIDateList::CollectRows(page))
            names.push_back(row[0]);
        return names;
    }

    USystem* system = nullptr;
    UCelestial* body = nullptr;
};

TEST_F(DateListRows, APageListsThePlayersOwnAndDropsWhatTheTurnRemoved)
{
    struct Page {
        int page;
        std::vector<UEntity*> kept, gone;
    };
    Page crafts{4, {}, {}}, characters{5, {}, {}}, colonies{6, {}, {}};
    crafts.kept = {Make<UShip>("Vigil", body, 0), Make<UShip>("Tern", body, 0)};
    crafts.gone = {Make<UShip>("Lastlight", body, 0)};
    Make<UShip>("Raider", body, 1);
    characters.kept = {Make<UNpc>("Ilse Varn", crafts.kept[0], 0)};
    characters.gone = {Make<UNpc>("Oda Crane", crafts.kept[1], 0)};
    Make<UNpc>("Brood Seer", body, 1);
    colonies.kept = {Make<UColony>("Corvale Reach", body, 0)};
    colonies.gone = {Make<UColony>("Far Hold", body, 0)};
    Make<UColony>("Brood Nest", body, 1);

    const Page* pages[] = {&crafts, &characters, &colonies};
    auto names = [](const std::vector<UEntity*>& list) {
        std::vector<std::string> out;
        for (UEntity* e : list)
            out.push_back(e->DisplayName());
        return out;
    };
    for (const Page* p : pages) {
        std::vector<UEntity*> all = p->kept;
        all.insert(all.end(), p->gone.begin(), p->gone.end());
        EXPECT_EQ(Names(p->page), names(all)) << "page " << p->page << " before the turn";
    }

    // During the turn the entities are marked and stay in the tree until it ends.
    universe->busy = 1;
    for (const Page* p : pages)
        for (UEntity* e : p->gone)
            e->Remove();
    for (const Page* p : pages) {
        ASSERT_TRUE(p->gone[0]->removed);
        EXPECT_EQ(Names(p->page), names(p->kept)) << "page " << p->page << " during the turn";
    }
}

} // namespace
