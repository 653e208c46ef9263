// Transport traffic on the demo battle at Ashmere: two Concord carriers listed, transports
// launched between them at random intervals up to the wanted count, flying their delay and
// docking; a wanted count of 0, the fill from beyond the scene, listed ships that leave the
// scene, and the traffic as a script object and a node of the scene.

#include "tactics/BattleFixture.h"

#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "platform/PRandom.h"
#include "tactics/TDevice.h"
#include "tactics/TShot.h"
#include "tactics/TTraffic.h"
#include "tactics/TWarningSet.h"
#include "support/BattleFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr int kTrafficCarrierClass = 21;

class Traffic : public BattleFixture {
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        ASSERT_NE(Build(), nullptr);
        PSrand(7);
        // Two carriers of the player's race well apart, their shields down so that the
        // transports find their dock points.
        a = Carrier({0, 0, 30000});
        b = Carrier({6000, 0, 30000});
        ASSERT_TRUE(a && b);
    }
    TShip* Carrier(PVector3 at)
    {
        TShip* c = scene->CreateShip(kTrafficCarrierClass, 0, nullptr, true);
        if (!c)
            return nullptr;
        c->Place(at, PVector3{0, 0, 0});
        c->UpdateTree(0.0f);
        for (TDevice* d = c->devices.first; d; d = d->nextDevice)
            if (d->kind == DeviceShield)
                d->SetActive(false);
        return c;
    }
    TTraffic* Start(std::initializer_list<TShip*> ships, int wanted)
    {
        auto* t = new TTraffic();
        EXPECT_TRUE(t->Init(scene.get()));
        for (TShip* s : ships)
            t->AddShip(s);
        t->wanted = wanted;
        return t;
    }
    // The transports of the scene, docked or not.
    std::vector<TShip*> Transports()
    {
        std::vector<TShip*> out;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->boatKind == 6 && s->boatShot)
                out.push_back(s);
        return out;
    }

    TShip* a = nullptr;
    TShip* b = nullptr;
};

} // namespace

TEST_F(Traffic, TransportsFlyBetweenTheListedShipsUpToTheWantedCountAndDock)
{
    TTraffic* traffic = Start({a, b}, 3);
    // Each transport by its script id (a new craft may take a gone one's memory), with the
    // time it first showed.
    std::map<uint32_t, float> seen;
    std::set<uint32_t> docked;
    int most = 0;
    const float dt = 0.05f;
    float t = 0.0f;
    for (; t < 200.0f; t += dt) {
        scene->Update(dt);
        int flying = 0;
        for (TShip* s : Transports()) {
            TShot* shot = s->boatShot;
            if (!seen.count(s->GetId())) {
                seen[s->GetId()] = t;
                // Launched by a listed carrier towards a listed carrier, and free for 10 to
                // 30 seconds before it asks for a dock point.
                EXPECT_TRUE(shot->shooter == a || shot->shooter == b);
                EXPECT_TRUE(shot->target == a || shot->target == b);
                EXPECT_GE(shot->travel.b, 10.0f - dt);
                EXPECT_LE(shot->travel.b, 30.0f);
            }
            if (s->motionState == TShip::kDocked) {
                docked.insert(s->GetId());
                EXPECT_EQ(s->carrier, shot->target);
            } else {
                ++flying;
            }
        }
        most = std::max(most, flying);
        EXPECT_EQ(traffic->CountUnderWay(100, false), flying);
        EXPECT_LE(flying, 3);
        if (docked.size() >= 3 && seen.size() >= 6)
            break;
    }
    EXPECT_LT(t, 200.0f) << "transports launched " << seen.size() << ", docked " << docked.size();
    EXPECT_EQ(most, 3) << "the traffic fills up to the wanted count";
    // At most one launch every 3 to 6 seconds.
    std::vector<float> times;
    for (auto& [id, when] : seen)
        times.push_back(when);
    std::sort(times.begin(), times.end());
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 3.0f - 2 * dt);
    // The player's transports docking were reported (no sound here: each at once).
    const TWarningSet* reports = scene->warnings.get();
    EXPECT_GT(reports->Member(TWarningSet::kTransportDocked)->playbacks +
                  reports->Member(TWarningSet::kAllTransportsDocked)->playbacks,
              0);
    // A docked transport has delivered: its shot lets it go and it leaves the scene.
    for (float limit = t + 10.0f; t < limit; t += dt)
        scene->Update(dt);
    for (TShip* s : Transports())
        EXPECT_FALSE(docked.count(s->GetId()));
}

TEST_F(Traffic, NothingIsWantedNothingListedOrAThirdFilledFromBeyond)
{
    // A wanted count of 0 never launches; neither does a traffic without ships.
    Start({a, b}, 0);
    TTraffic* empty = Start({}, 5);
    Run(12.0f, 0.1f);
    EXPECT_TRUE(Transports().empty());
    EXPECT_TRUE(empty->Fill());
    EXPECT_TRUE(Transports().empty());

    // A third of 1 or 2 is 0: the fill launches nothing.
    for (int wanted : {1, 2}) {
        TTraffic* t = Start({a, b}, wanted);
        EXPECT_TRUE(t->Fill());
        EXPECT_TRUE(Transports().empty()) << wanted;
        delete t;
    }
    // 7 wanted: two come in from beyond the scene at once, bound for listed ships.
    TTraffic* seven = Start({a, b}, 7);
    EXPECT_TRUE(seven->Fill());
    std::vector<TShip*> in = Transports();
    ASSERT_EQ(in.size(), 2u);
    for (TShip* s : in) {
        EXPECT_TRUE(s->boatShot->fromOutside);
        EXPECT_TRUE(s->boatShot->target == a || s->boatShot->target == b);
        EXPECT_GE(s->boatShot->travel.b, 10.0f);
        EXPECT_LE(s->boatShot->travel.b, 30.0f);
    }
    // Filled: a second fill adds nothing.
    EXPECT_TRUE(seven->Fill());
    EXPECT_EQ(Transports().size(), 2u);
}

TEST_F(Traffic, AShipLeavingTheSceneLeavesEveryListAndAnEmptyListIdles)
{
    TTraffic* one = Start({a, b, a}, 4);
    TTraffic* two = Start({b}, 4);
    delete b;
    // Only the first entry of a ship goes; the ship is gone from both lists.
    EXPECT_EQ(one->ships, (std::vector<TShip*>{a, a}));
    EXPECT_TRUE(two->ships.empty());
    Run(8.0f, 0.1f);
    for (TShip* s : Transports())
        EXPECT_EQ(s->boatShot->target, a);
    // The empty traffic stays in the scene and does nothing.
    EXPECT_EQ(scene->trafficCount, 2);
    EXPECT_EQ(two->launchCountdown, 0.0f);
}

TEST_F(Traffic, TheTrafficIsAScriptObjectAndANodeOfTheScene)
{
    TTraffic* first = Start({a}, 1);
    TTraffic* second = Start({b}, 1);
    EXPECT_EQ(first->typeCode, NodeTraffic);
    EXPECT_EQ(scene->FindNode(first->id), first);
    EXPECT_STREQ(first->GetName(), "traffic");
    EXPECT_EQ(first->GetVarValue("TRAFFIC"), 1.0f);
    float out = 5.0f;
    EXPECT_FALSE(first->GetVar(&out, "formation"));
    first->SetVar("traffic", 0.0f); // ignored
    EXPECT_EQ(first->GetVarValue("traffic"), 1.0f);
    EXPECT_EQ(ScriptObject::FindById(first->GetIdValue()), first);
    EXPECT_EQ(scene->firstTraffic, first);
    EXPECT_EQ(scene->lastTraffic, second);
    EXPECT_EQ(scene->trafficCount, 2);
    // Deleted: out of the list and the registry; the other stays linked.
    const float id = first->GetIdValue();
    delete first;
    EXPECT_EQ(ScriptObject::FindById(id), nullptr);
    EXPECT_EQ(scene->firstTraffic, second);
    EXPECT_EQ(second->prevTraffic, nullptr);
    EXPECT_EQ(scene->trafficCount, 1);
    // Without a scene nothing is attached.
    TTraffic loose;
    EXPECT_FALSE(loose.Init(nullptr));
}

TEST_F(Traffic, TheSceneSavesItsTrafficAndRefusesACutRecord)
{
    // Saved before its first launch (the transports' own records are the battle save's:
    // a second scene here would share their universe entities).
    TTraffic* traffic = Start({a, b, a}, 5);
    traffic->launchCountdown = 2.5f;
    battletest::BattleFiles files;
    const scenetest::Bytes bytes = files.Save(*scene);
    {
        TScene loaded;
        ASSERT_TRUE(files.Load(loaded, bytes, ns.space.get()));
        ASSERT_EQ(loaded.trafficCount, 1);
        TTraffic* back = loaded.firstTraffic;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back, loaded.lastTraffic);
        EXPECT_EQ(back->tscene, &loaded);
        EXPECT_EQ(back->wanted, 5);
        EXPECT_EQ(back->launchCountdown, 2.5f);
        ASSERT_EQ(back->ships.size(), 3u);
        EXPECT_EQ(back->ships[0], back->ships[2]);
        EXPECT_NE(back->ships[0], back->ships[1]);
        EXPECT_EQ(back->ships[0]->id, a->id);
        EXPECT_EQ(back->ships[1]->id, b->id);
        EXPECT_EQ(files.Save(loaded), bytes);
        loaded.starLight = nullptr; // the battle's star light is the running scene's
    }
    // Cut short anywhere, the load fails cleanly.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 40, bytes.size() / 2, bytes.size() / 5}) {
        TScene loaded;
        EXPECT_FALSE(files.Load(loaded, scenetest::Bytes(bytes.begin(), bytes.begin() + long(cut)), ns.space.get()))
            << cut;
        loaded.starLight = nullptr;
    }
}

