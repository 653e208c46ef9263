#pragma once
// The universe with what its turn talks to: the global strategy rule set on the universe
// pool, and a main view that writes down what the universe asks of it (the scene the turn
// asked for as its target, the mails it was handed, the evaluation's lines). Tests load the demo data (or a copy of it) and
// play turns; the opening battle at Ashmere is ended by destroying the Drossk raiders.

#include "UniverseFixture.h"

#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextList.h"
#include "platform/PRandom.h"
#include "script/cRuleSet.h"
#include "strategy/UCelestial.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/USystem.h"
#include "strategy/UViewRequests.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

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
        for (const char* key :
             {"VarsID ", "UEID ", "receiver_id ", "Location ", "actual ", "FromCelestial ", "FromConduit "}) {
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

// The inbox as the universe fills it: the mails it was handed, newest first, and whether the
// view was asked to show it. Mails leave only when the universe says so (no screen answers
// a proposal that leaves it).
class TestInbox {
public:
    const std::vector<UHistoryEvent*>& Mails() const { return mails; }
    bool IsVisible() const { return visible; }

    std::vector<UHistoryEvent*> mails;
    bool visible = false;
};

// The main view as the universe sees it, without a screen (and without a battle unless the
// test gives it one).
class TestView : public UViewRequests {
public:
    TestView() { SetViewRequests(this); }
    ~TestView() override
    {
        if (ViewRequests() == this)
            SetViewRequests(nullptr);
    }

    void RequestScene(UEntity* location) override { target = location; }
    void ForgetObject(UEntity* entity) override
    {
        if (target == entity)
            target = nullptr;
    }
    void ForgetTarget() override { target = nullptr; }
    UBattleRequests* TacticalScene() override { return scene; }
    GVInterfaceFlags& InterfaceFlags() override { return interfaceFlags; }

    void AddMail(UHistoryEvent* event) override
    {
        if (!mail || !event)
            return;
        mail->mails.insert(mail->mails.begin(), event);
        mail->visible = true;
    }
    void ForgetMail(UHistoryEvent* event) override
    {
        if (mail)
            mail->mails.erase(std::remove(mail->mails.begin(), mail->mails.end(), event), mail->mails.end());
    }
    void ExpireMails() override { ++expireCalls; }
    void RemoveMails(bool all) override
    {
        if (!mail)
            return;
        auto& m = mail->mails;
        m.erase(std::remove_if(m.begin(), m.end(), [all](UHistoryEvent* e) { return all || !e->sticky; }), m.end());
        mail->visible = false;
    }
    void ShowMail() override
    {
        if (mail)
            mail->visible = true;
    }

    // The evaluation's lines as the texts of their keys (the evaluation screen's lists).
    struct Evaluation {
        std::vector<const char*> consequenceTexts;
        std::vector<const char*> conclusionTexts;
        void AddConsequence(const char* key) { Add(consequenceTexts, key); }
        void AddConclusion(const char* key) { Add(conclusionTexts, key); }
        static void Add(std::vector<const char*>& texts, const char* key)
        {
            if (const char* text = TextList::Lookup(key))
                texts.push_back(text);
        }
    };
    bool HasEvaluation() override { return evaluation != nullptr; }
    void AddConsequence(const char* key) override
    {
        if (evaluation)
            evaluation->AddConsequence(key);
    }
    void AddConclusion(const char* key) override
    {
        if (evaluation)
            evaluation->AddConclusion(key);
    }
    void ClearEvaluation() override
    {
        if (evaluation)
            *evaluation = Evaluation();
    }

    UEntity* target = nullptr;
    UBattleRequests* scene = nullptr;
    GVInterfaceFlags interfaceFlags;
    TestInbox* mail = nullptr;
    Evaluation* evaluation = nullptr;
    int expireCalls = 0;
};

class TurnFixture : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        view = std::make_unique<TestView>();
        mail = std::make_unique<TestInbox>();
        view->mail = mail.get();
    }

    void TearDown() override
    {
        universe.reset();
        g_strategyRuleSet.SetPool(nullptr, false);
        g_strategyRuleSet.Clear();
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

    // The place the main view was asked to show a battle at (the test view's by default).
    virtual UEntity*& Target() { return view->target; }

    // The battle the turn asked for ends with every hostile ship at the place destroyed.
    void WinBattleAt(UEntity* place)
    {
        EntityList ships;
        place->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* ship : ships)
            if (RaceOf(ship) >= 0 && universe->Relation(RaceOf(ship), universe->PlayersRace()) < 0.0f)
                ship->Remove();
        Target() = nullptr;
    }

    // One press of the turn button; an interrupted turn is followed by the battle it asked
    // for, won. True when the turn ran whole.
    bool Turn()
    {
        universe->TurnUpdate(1.0f);
        if (!universe->interrupted)
            return true;
        if (Target())
            WinBattleAt(Target());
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

    std::unique_ptr<TestView> view;
    std::unique_ptr<TestInbox> mail;
};
