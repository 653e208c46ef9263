#pragma once
// LISTBOX (no kind code): a table of cells. Its definition gives columns, each with a width
// and a template component (usually an EDITBOX or a STATUS); every row holds one clone of
// each column's template. The list tracks the hovered row and, with a mark colour, a
// selected row, both shown by animated marks over the cells, and reports (code 102, the low
// 16 bits the event, the high 16 bits as given):
//   3000..3003 press on a cell (left, left double, right, right double): column << 8 | row
//   3007 a row selected by a click, 3008 the old selection unselected: row
//   3009 the mouse entered an enabled row, 3010 it left the hovered row (0xFFFF: none)
//   3011 left release over a cell (column << 8 | row) or over the hovered list (0)

#include "engine/DShapes.h"
#include "gui/DGuiComponent.h"

#include <memory>
#include <vector>

class DGuiEditBox;

struct DGuiListBoxDef {
    int32_t cellDx = 0, cellDy = 0, cellHeight = 0;
    bool mark = false;
    DColor markColor = {0, 0, 0, 0};
    int32_t clickSound = 0, markSound = 0;
    int32_t effect = 0; // 0 none, 1 type-out row by row, 2 type-out with rows fading in
    bool showMark = true;
};

class DGuiListBox : public DGuiComponent {
public:
    static constexpr int MaxRows = 256;

    struct Column {
        int32_t width = 0;
        DGuiComponent* component = nullptr; // the template (owned)
        float x = 0;
    };
    struct Row {
        bool disabled = false;
        float hover = 0, select = 0;
        DAnimValue hoverAnim{nullptr}, selectAnim{nullptr};
        float y = 0;
        bool shown = true;
    };
    struct Cell {
        int32_t column = 0, row = 0;
        DGuiComponent* component = nullptr; // owned
    };

    explicit DGuiListBox(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiListBox() override;

    bool Init(const char* name, const DGuiComponentDef& def, const DGuiListBoxDef& list);
    static DGuiListBox* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float x, float y, uint32_t msg, bool dbl) override;
    void Show() override;
    void Hide() override;
    void Enable() override;
    void Disable() override;
    void SetOverrideColor(const DColor& c) override;
    void UseOverrideColor(bool on) override;
    void SetParent(DGuiComponent* p) override;
    void SetClipParent(DGuiComponent* p) override;
    DGuiComponent* Clone() override;
    void SetHandler(DGuiWindow* window) override;
    void ClearHandler() override;
    void AfterLoad() override;
    void Invalidate() override;
    virtual void EnableClicks() { clicksEnabled = true; }
    virtual void DisableClicks() { clicksEnabled = false; }

    // Takes the template; false when it is null.
    bool AddColumn(int32_t width, DGuiComponent* component);
    bool AddRow();
    bool RemoveLastRow();
    void SetRowCount(int n);
    int RowCount() const { return int(rows.size()); }
    DGuiComponent* GetCell(int column, int row) const;
    bool SetCellText(int column, int row, const char* text);
    bool SetCellNumber(int column, int row, int n);
    bool SetCellValue(int column, int row, float a, float b);
    int SetColumnText(int column, const char* text, int firstRow);
    void ClearTexts();
    void StartTypeOut();
    bool SelectRow(int row);
    bool GetSelectedRow(int* out) const;
    bool EnableRow(int row);
    bool DisableRow(int row);
    bool IsRowEnabled(int row) const;
    void ShowRow(int row);
    void HideRow(int row);
    void SetCellsFilter(const DColor& c);
    // The cell under a local point, or null.
    const Cell* CellAt(float x, float y) const;

    DGuiListBoxDef list;
    std::vector<Column> columns;
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<Cell> cells;
    int32_t hoveredRow = -1, selectedRow = -1;
    bool clicksEnabled = true;
    int32_t nextRow = 0, nextFadeRow = 0;
    float fadeTimer = 0;
    std::vector<size_t> forcedBreaks;
    DShapes shapes;

private:
    void StartHover(int row);
    void StopHover();
    void StartMark(int row);
    void StopMark();
    void Resize(int rowsForHeight, bool withLastGap);
    const char* NextBreak(const char* text, const char* p, size_t& breakIndex, bool& forced) const;
};
