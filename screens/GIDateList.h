#pragma once
// The list pages of the date bar ("DateList"): one frame over the strategy view that lists,
// for the page its list button opened, the history's events, the theories, the technologies
// (ship classes and device types), and the player's crafts, characters and colonies. The
// date bar shows it with a page and hides it when the page is left. A row that leads
// somewhere takes a click: a theory or technology the player may take up (or has in work)
// opens the project page of the colony that offers it, a colony its project page, a craft
// the system view where it is; the page closes and the view goes there.

#include "gui/GIInterface.h"

#include <array>
#include <string>
#include <vector>

class DGuiBounder;
class DGuiListBox;
class UEntity;
class UInventable;

class GIDateList : public GIInterface {
public:
    static constexpr int kColumns = 3;
    using Row = std::array<std::string, kColumns>;

    // Where a row leads: the entity the view goes to (null: nowhere), whether the entity's
    // project page opens, and the project the page describes.
    struct Lead {
        UEntity* entity = nullptr;
        bool projects = false;
        UInventable* project = nullptr;
    };

    const char* GetName() override { return "DateList"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    // The window with "datelist_frame", its lists "datelist_head" and "datelist_rows";
    // false when one is missing.
    bool Init();
    // Page 1..6: the frame titled, its heads and rows written, the screen shown. Any other
    // page hides it.
    void ShowPage(int page);

    // The rows of a page as the page lists them (no more than the screen shows), and where
    // each leads.
    static std::vector<Row> CollectRows(int page, std::vector<Lead>* leads = nullptr);
    // A click on row n of the page shown: the page closes and the view goes where it leads.
    void Follow(int row);
    // The column heads of a page (text keys).
    static Row Heads(int page);

    // Rows the list has room for; a longer list ends with a row that counts the rest.
    int capacity = 0;
    int page = 0;
    std::vector<Lead> leads; // of the rows shown
    DGuiBounder* frame = nullptr;
    DGuiListBox* head = nullptr;
    DGuiListBox* rows = nullptr;
};
