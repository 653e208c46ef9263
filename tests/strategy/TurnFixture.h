#pragma once
// The universe with what its turn talks to: the global strategy rule set on the universe
// pool, and a main view with a mail screen. Tests load the demo data (or a copy of it) and
// play turns; the opening battle at Ashmere is ended by destroying the Drossk raiders.

#include "UniverseFixture.h"

#include "_game/GVSpace.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"
#include "screens/GIMail.h"
#include "script/cRuleSet.h"
#include "strategy/UCelestial.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/USystem.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

// Saved text with its object ids numbered in order of appearance: ids differ from run to run
// in one process.
inline std::string NormalisedIds(const std::string& text)
{
    std::map<std::string, int> seen;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t next = std::string::npos;
        size_t keyLength = 0;
        for (const char* key : {"VarsID ", "UEID ", "receiver_id ", "Location ", "actual "}) {
            size_t found = text.find(key, at);
            if (found < next) {
                next = found;
                keyLength = std::strlen(key);
            }
        }
        if (next == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        size_t digits = next + keyLength;
        size_t end = text.find_first_not_of("-0123456789", digits);
        std::string value = text.substr(digits, end - digits);
        auto found = seen.emplace(value, static_cast<int>(seen.size())).first;
        out.append(text, at, digits - at);
        out += "#" + std::to_string(found->second);
        at = end == std::string::npos ? text.size() : end;
    }
    return out;
}

class TurnFixture : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        view = std::make_unique<GVSpace>();
        g_mainView = view.get();
        mail = std::make_unique<GIMail>();
        view->mail = mail.get();
    }

    void TearDown() override
    {
        universe.reset();
        g_strategyRuleSet.SetPool(nullptr, false);
        g_strategyRuleSet.Clear();
        // The view deletes the screens it holds: the mail screen is the fixture's.
        if (view)
            view->mail = nullptr;
        view.reset();
        mail.reset();
        UniverseFixture::TearDown();
    }

    // The demo data (or the folder given), its strategy rules and the universe read.
    void Start(const std::string& folder = "")
    {
        // The random generator as a fresh program has it, whatever ran before in the process.
        PSrand(1);
        if (folder.empty())
            UseDemoData();
        else
            UseFolder(folder);
        g_strategyRuleSet.Clear();
        ASSERT_TRUE(g_strategyRuleSet.LoadFile("universe\\strategy\\rules.ini")) << cRuleSet::LastLoadError();
        g_strategyRuleSet.SetPool(pool.get(), false);
        ASSERT_TRUE(universe->Init()) << universe->ErrorFile() << ":" << universe->ErrorLine() << " "
                                      << universe->ErrorText();
    }

    float Var(const char* name) { return pool->GetVarValue(name); }

    // The entity of that name anywhere in the tree (hidden ones too), as the class asked.
    template <class T = UEntity> T* Find(const char* name)
    {
        auto* e = dynamic_cast<T*>(universe->FindAnyByName(name));
        EXPECT_NE(e, nullptr) << name;
        return e;
    }

    // A star system with one body that no conduit reaches.
    UCelestial* AddLoneSystem(const char* systemName, const char* bodyName)
    {
        auto* system = new USystem();
        system->Init();
        system->SetName(systemName);
        auto* body = new UCelestial();
        body->Init();
        body->SetName(bodyName);
        body->SetParent(system, 0);
        return body;
    }
    float Date() { return Var("Date"); }

    // The battle the turn asked for ends with every hostile ship at the place destroyed.
    void WinBattleAt(UEntity* place)
    {
        EntityList ships;
        place->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* ship : ships)
            if (RaceOf(ship) >= 0 && universe->Relation(RaceOf(ship), universe->PlayersRace()) < 0.0f)
                ship->Remove();
        view->target = nullptr;
    }

    // One press of the turn button; an interrupted turn is followed by the battle it asked
    // for, won. True when the turn ran whole.
    bool Turn()
    {
        universe->TurnUpdate(1.0f);
        if (!universe->interrupted)
            return true;
        if (view->target)
            WinBattleAt(view->target);
        return false;
    }

    // Writes text to a file of the temporary folder and opens it for reading.
    DFilePtr OpenText(const std::string& name, const std::string& text)
    {
        if (!g_FileSystem)
            UseDemoData();
        if (tempDir.empty())
            tempDir = testpaths::MakeTempDir("turn");
        std::string path = tempDir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return DFilePtr(g_FileSystem->Open(path.c_str(), nullptr, true, true, nullptr, false));
    }

    // Runs a writer into a stream on a temporary file and gives back what it wrote.
    template <class Write> std::string SaveText(Write write)
    {
        if (tempDir.empty())
            tempDir = testpaths::MakeTempDir("turn");
        std::string path = tempDir + "/save.txt";
        {
            DStream out;
            EXPECT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
            write(&out);
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::unique_ptr<GVSpace> view;
    std::unique_ptr<GIMail> mail;
};
