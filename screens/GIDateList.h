#pragma once
// The list pages of the date bar ("DateList"): one frame over the strategy view that lists,
// for the page its list button opened, the history's events, the theories, the technologies
// (ship classes and device types), and the player's crafts, characters and colonies. The
// date bar shows it with a page and hides it when the page is left.

#include "gui/GIInterface.h"

#include <array>
#include <string>
#include <vector>

class DGuiBounder;
class DGuiListBox;

class GIDateList : public GIInterface {
public:
    static constexpr int kColumns = 3;
    using Row = std::array<std::string, kColumns>;

    const char* GetName() override { return "DateList"; }
    // The window with "datelist_frame", its lists "datelist_head" and "datelist_rows";
    // false when one is missing.
    bool Init();
    // Page 1..6: the frame titled, its heads and rows written, the screen shown. Any other
    // page hides it.
    void ShowPage(int page);

    // The rows of a page as the page lists them (no more than the screen shows).
    static std::vector<Row> CollectRows(int page);
    // The column heads of a page (text keys).
    static Row Heads(int page);

    // Rows the list has room for; a longer list ends with a row that counts the rest.
    int capacity = 0;
    int page = 0;
    DGuiBounder* frame = nullptr;
    DGuiListBox* head = nullptr;
    DGuiListBox* rows = nullptr;
};
