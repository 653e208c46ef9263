#pragma once
// The universe's turn with the game's own main view and mail screen: the inbox's rules (a
// mail that leaves it expires, which answers a proposal; mails older than five years are
// not listed) take part in the turn.

#include "strategy/TurnFixture.h"

#include "_game/GVSpace.h"
#include "screens/GIMail.h"

#include <memory>

class GameTurnFixture : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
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
        TurnFixture::TearDown();
    }

    UEntity*& Target() override { return view->target; }

    std::unique_ptr<GVSpace> view;
    std::unique_ptr<GIMail> mail;
};
