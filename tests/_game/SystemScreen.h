#pragma once
// The system screen's tests: the game standing in the system view of Halvan (SystemScreenFixture)
// with what the tests read and do there: texts of lists, rows and icons to click, ships to make
// and the raiders to clear.

#include "SystemScreenFixture.h"
#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "effects/CMusicPlayer.h"
#include "effects/DEfxBase.h"
#include "engine/DNode.h"
#include "platform/PMath.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "engine/DTexture.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiStatus.h"
#include "screens/GIDate.h"
#include "screens/GIMail.h"
#include "screens/GIProjectPanel.h"
#include "screens/GISystemLists.h"
#include "screens/GISystemPanels.h"
#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"
#include "strategy/ULocation.h"
#include "strategy/UShip.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UWork.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "platform/PKeys.h"
#include "engine/DMath.h"
#include "gui/DGuiManager.h"
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <cctype>
#include <string>

// Not in an unnamed namespace: the suite spans several test files, and the test framework
// requires one fixture class for a suite.
class SystemScreen : public SystemScreenFixture {
protected:
    static std::string Text(DGuiComponent* c)
    {
        char text[256] = {};
        if (auto* box = dynamic_cast<DGuiEditBox*>(c))
            box->GetText(text, sizeof text);
        return text;
    }

    static std::string Cell(DGuiListBox* list, int column, int row) { return list ? Text(list->GetCell(column, row)) : ""; }

    static std::string Upper(std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // The screen point of row n of a list inside a frame of style 2 (its content starts 10 units
    // right of and 15 below the frame's corner).
    static void RowPoint(const DGuiComponent* frame, const DGuiListBox* list, int row, int& x, int& y)
    {
        x = int(frame->def.x + 10.0f + list->def.x + float(list->def.w) / 2.0f);
        y = int(frame->def.y + 15.0f + list->def.y + float(row * (list->list.cellHeight + list->list.cellDy)) +
                float(list->list.cellHeight) / 2.0f);
    }

    UCelestial* Body(const char* name) { return static_cast<UCelestial*>(g_universe->FindByName(name)); }
    GISystem::PlanetIcon* IconOf(const char* name)
    {
        for (GISystem::PlanetIcon& i : screen->icons)
            if (std::string(i.planet->name) == name)
                return &i;
        return nullptr;
    }
    void ClickComponent(const DGuiComponent* c)
    {
        int x = 0, y = 0;
        Centre(c, x, y);
        // From elsewhere, as a hand would come: the control lights up under the mouse first.
        game.Move(x + 200, y);
        game.Frame();
        game.Click(x, y);
    }
    void ClickIcon(const char* name)
    {
        GISystem::PlanetIcon* icon = IconOf(name);
        ASSERT_NE(icon, nullptr) << name;
        ASSERT_TRUE(icon->container->IsShown()) << name;
        ClickComponent(icon->container);
    }
    // The raiders at Ashmere stop every turn until they are gone (as after a won battle).
    void RemoveRaiders()
    {
        EntityList ships;
        g_universe->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* ship : ships)
            if (RaceOf(ship) >= 0 && g_universe->Relation(RaceOf(ship), g_universe->PlayersRace()) < 0.0f)
                ship->Remove();
    }
    int HostileRace()
    {
        for (int r = 0; r < 50; ++r)
            if (r != g_universe->PlayersRace() && g_universe->RaceRecord(r) &&
                g_universe->Relation(r, g_universe->PlayersRace()) < 0.0f)
                return r;
        return -1;
    }
    UShip* NewShip(UEntity* where, int race)
    {
        auto* ship = new UShip();
        ship->Init();
        ship->SetRace(race);
        ship->SetClass(2);
        ship->SetName("Probe");
        ship->SetParent(where, 0);
        return ship;
    }
    // Shows the screen anew, as the view does when it comes back to the system.
    void Reshow()
    {
        screen->Hide();
        screen->Show();
        game.Run(0.2f);
    }
};
