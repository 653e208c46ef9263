/*
 * Runs a table whose cells are clones of one template component per column, from loading its
 * definition to lighting, drawing and reporting clicks. Columns must come before rows, since
 * adding a row clones the templates into a flat list ordered row by row, and cell lookup relies on
 * that order. Pointer messages set the hovered and selected rows and start their animations; Build
 * then advances these, queues the mark rectangles and builds the cells, and Render draws the
 * result. State changes such as showing or disabling go to the base class and then to the existing
 * cells.
 */
#include "gui/DGuiListBox.h"

#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiStatus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

namespace {
// Ties the animation to the address of a float inside a Row. That is why rows are held by
// unique_ptr: the Row stays where it is when the vector grows. The lower limit is not set here but
// in StartHover and StartMark.
void SetupAnim(DAnimValue& a, float* v)
{
    a = DAnimValue(v);
    a.speed = 3.5f;
    a.max = 1.2f;
    a.mode = DAnimValue::Stop;
}

// Both casts go by the kind code and give null for a null component or another kind, so callers
// can pass any cell and skip the ones that do not fit.
DGuiEditBox* AsEditBox(DGuiComponent* c) { return c && c->kind == GuiKindEditBox ? static_cast<DGuiEditBox*>(c) : nullptr; }
DGuiStatus* AsStatus(DGuiComponent* c) { return c && c->kind == GuiKindStatus ? static_cast<DGuiStatus*>(c) : nullptr; }
} // namespace

// Rows go first, through RemoveLastRow, which deletes their cells; the column templates are owned
// separately and are deleted after them.
DGuiListBox::~DGuiListBox()
{
    while (RemoveLastRow()) {
    }
    for (Column& c : columns)
        delete c.component;
    columns.clear();
}

bool DGuiListBox::Init(const char* n, const DGuiComponentDef& d, const DGuiListBoxDef& l)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    list = l;
    // A failure of the shapes counts only when space is set; without one the list still
    // initialises.
    return shapes.Init(space) || !space;
}

// Everything is read into locals first, and the list is made only when the whole definition has
// been read. Until AddColumn takes them, the templates belong to cols, so the failure paths after
// reading must call dropColumns. Returns null on failure.
DGuiListBox* DGuiListBox::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    DGuiListBoxDef l;
    int rowCount = 0;
    std::vector<Column> cols;
    auto dropColumns = [&] {
        for (Column& c : cols)
            delete c.component;
    };
    const bool read = ReadKindWords(file, def, manager, "LISTBOX", [&](const char* w, bool& failed) {
        bool ok = true, known = true;
        auto readInt = [&](int32_t& out) { return ReadInt(file, &out) || GuiFail(file, "bad value of %s", w); };
        if (strcasecmp(w, "Efx") == 0)
            ok = readInt(l.effect);
        else if (strcasecmp(w, "CellDx") == 0)
            ok = readInt(l.cellDx);
        else if (strcasecmp(w, "CellDy") == 0)
            ok = readInt(l.cellDy);
        else if (strcasecmp(w, "CellHeight") == 0)
            ok = readInt(l.cellHeight);
        else if (strcasecmp(w, "Mark") == 0) {
            ok = GuiReadColor(file, &l.markColor);
            // There is no separate keyword for the mark: giving its colour is what makes rows
            // selectable.
            l.mark = true;
        } else if (strcasecmp(w, "OnMarkSnd") == 0)
            ok = readInt(l.markSound);
        else if (strcasecmp(w, "OnClickSnd") == 0)
            ok = readInt(l.clickSound);
        else if (strcasecmp(w, "Rows") == 0)
            ok = readInt(rowCount);
        else if (strcasecmp(w, "DontShowMark") == 0)
            l.showMark = false;
        else if (strcasecmp(w, "Column") == 0) {
            Column col;
            char cw[TokenSize];
            int next = 0;
            // A positive result is a word, zero ends the block and a negative one is an error.
            // Testing ok first stops the reading at the first bad value.
            while (ok && (next = GuiBlockWord(file, cw, "LISTBOX Column")) > 0) {
                if (strcasecmp(cw, "CellWidth") == 0) {
                    ok = ReadInt(file, &col.width) || GuiFail(file, "bad CellWidth");
                } else if (strcasecmp(cw, "Component") == 0) {
                    char kindWord[TokenSize], cname[TokenSize] = {};
                    ok = (ReadToken(file, kindWord) && ReadQuotedString(file, cname)) ||
                         GuiFail(file, "bad column component");
                    if (ok) {
                        // A repeated Component word replaces the earlier template, which must be
                        // deleted or it would leak.
                        delete col.component;
                        col.component = DGuiComponent::Create(file, kindWord, cname, manager);
                        ok = col.component != nullptr;
                    }
                } else {
                    ok = GuiFail(file, "unknown column keyword %s", cw);
                }
            }
            if (next < 0)
                ok = false;
            if (ok && !col.component)
                ok = GuiFail(file, "a column without a component");
            // This template is not in cols yet, so dropColumns would miss it.
            if (!ok)
                delete col.component;
            else
                cols.push_back(col);
        } else
            known = false;
        failed = !ok;
        // An unknown word returns false with failed unset, which sets it apart from a known word
        // whose value was bad.
        return known && ok;
    });
    if (!read) {
        dropColumns();
        return nullptr;
    }
    auto* lb = new DGuiListBox(manager);
    if (!lb->Init(name, def, l)) {
        // The new list has no columns yet, so its destructor does not delete these templates a
        // second time.
        dropColumns();
        delete lb;
        return nullptr;
    }
    // Rows are added last whatever the word order in the file, because AddRow clones the columns
    // present at that moment. A count above MaxRows stops at the first refused row.
    for (Column& c : cols)
        lb->AddColumn(c.width, c.component);
    for (int i = 0; i < rowCount && lb->AddRow(); ++i) {
    }
    return lb;
}

// ---- columns, rows and cells ----------------------------------------------------------------

bool DGuiListBox::AddColumn(int32_t width, DGuiComponent* component)
{
    if (!component)
        return false;
    Column c;
    c.width = width;
    c.component = component;
    // The first column starts at cellDx, and each later one leaves twice cellDx after its
    // neighbour. With cellDx 2 and a first width of 50, the columns start at 2 and 2 + 50 + 4 =
    // 56.
    c.x = columns.empty() ? float(list.cellDx) : columns.back().x + float(columns.back().width) + 2.0f * float(list.cellDx);
    if (DGuiEditBox* e = AsEditBox(component); e && (list.effect == 1 || list.effect == 2))
        e->box.typeOutMode = 1;
    columns.push_back(c);
    int32_t w = 0;
    for (const Column& col : columns)
        w += col.width;
    def.w = w + int32_t(columns.size() - 1) * list.cellDx;
    return true;
}

// Sets the list height for n rows, with or without the gap below the last. For 3 rows of height 20
// and cellDy 4 that is 72 with it and 68 without.
void DGuiListBox::Resize(int n, bool withLastGap)
{
    def.h = n * (list.cellHeight + list.cellDy) - (withLastGap ? 0 : list.cellDy);
    if (n == 0)
        def.h = withLastGap ? 0 : def.h;
}

// Appends a row and its cells; false once MaxRows is reached. The limit of 256 also keeps a row
// index within the 8 bits it has in the press and release events.
bool DGuiListBox::AddRow()
{
    if (int(rows.size()) >= MaxRows)
        return false;
    auto row = std::make_unique<Row>();
    row->y = rows.empty() ? 0.0f : rows.back()->y + float(list.cellHeight + list.cellDy);
    // Without a mark every row starts disabled, and EnableRow refuses to change it, so such a list
    // lights no row under the pointer.
    row->disabled = !list.mark;
    SetupAnim(row->hoverAnim, &row->hover);
    SetupAnim(row->selectAnim, &row->select);
    row->shown = true;
    const int r = int(rows.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        Cell cell;
        cell.column = int32_t(i);
        cell.row = r;
        DGuiComponent* c = columns[i].component ? columns[i].component->Clone() : nullptr;
        if (c) {
            // The clone takes on the list's present handler, enabled and shown state, because
            // SetHandler, Disable and Show reach only the cells that exist when they are called.
            if (handler)
                c->SetHandler(handler);
            if (!enabled)
                c->Disable();
            c->SetClipParent(this);
            c->SetParent(clipParent);
            if (shown)
                c->Show();
            // Cell positions are relative to the list; Build passes the list's corner as their
            // origin.
            c->MoveBy(columns[i].x, row->y);
            c->SetSize(columns[i].width, list.cellHeight);
        }
        cell.component = c;
        // A cell is stored even when its component is null, since GetCell computes its index and a
        // gap would shift all later cells.
        cells.push_back(cell);
    }
    rows.push_back(std::move(row));
    Resize(int(rows.size()), false);
    return true;
}

bool DGuiListBox::RemoveLastRow()
{
    if (rows.empty())
        return false;
    const int last = int(rows.size()) - 1;
    // Hover and selection are cleared while the row still exists, because StopHover and StopMark
    // work on the Row itself.
    if (hoveredRow == last) {
        StopHover();
        hoveredRow = -1;
    }
    if (selectedRow == last)
        SelectRow(-1);
    // Walking backwards lets cells be erased without skipping any: the indices still to be visited
    // do not move.
    for (size_t i = cells.size(); i-- > 0;)
        if (cells[i].row == last) {
            delete cells[i].component;
            cells.erase(cells.begin() + long(i));
        }
    rows.pop_back();
    return true;
}

// Grows or shrinks row by row to n, held to 0..MaxRows, so -5 gives 0 and 300 gives 256. The
// height is set at the end because RemoveLastRow does not change it, and here it includes the gap
// below the last row.
void DGuiListBox::SetRowCount(int n)
{
    n = std::clamp(n, 0, MaxRows);
    while (int(rows.size()) < n && AddRow()) {
    }
    while (int(rows.size()) > n && RemoveLastRow()) {
    }
    if (selectedRow > n - 1)
        selectedRow = n - 1;
    if (hoveredRow > n - 1)
        hoveredRow = n - 1;
    Resize(n, true);
}

DGuiComponent* DGuiListBox::GetCell(int column, int row) const
{
    if (column < 0 || row < 0 || size_t(column) >= columns.size() || size_t(row) >= rows.size())
        return nullptr;
    // With 3 columns, column 1 of row 2 is cell 2 * 3 + 1 = 7.
    const size_t i = size_t(row) * columns.size() + size_t(column);
    return i < cells.size() ? cells[i].component : nullptr;
}

// True means that the column and row exist, not that text was set: a component that is neither an
// edit box nor a status is left alone.
bool DGuiListBox::SetCellText(int column, int row, const char* text)
{
    if (!text || column < 0 || row < 0 || size_t(column) >= columns.size() || size_t(row) >= rows.size())
        return false;
    DGuiComponent* c = GetCell(column, row);
    if (DGuiEditBox* e = AsEditBox(c))
        e->SetText(text);
    else if (DGuiStatus* s = AsStatus(c))
        s->SetTitle(text);
    return true;
}

bool DGuiListBox::SetCellNumber(int column, int row, int n)
{
    DGuiComponent* c = GetCell(column, row);
    if (!c)
        return false;
    if (DGuiEditBox* e = AsEditBox(c))
        e->SetNumber(n);
    return true;
}

// An edit box shows only a; a status takes both numbers.
bool DGuiListBox::SetCellValue(int column, int row, float a, float b)
{
    DGuiComponent* c = GetCell(column, row);
    if (!c)
        return false;
    if (DGuiEditBox* e = AsEditBox(c))
        e->SetFloat(a);
    else if (DGuiStatus* s = AsStatus(c))
        s->SetValues(a, b);
    return true;
}

void DGuiListBox::ClearTexts()
{
    for (Cell& c : cells)
        if (DGuiEditBox* e = AsEditBox(c.component))
            e->SetText("");
}

// Starts the intro on the first column only; does nothing for effects other than 1 and 2. Row 0
// types at once, and the others are held until Build releases them one after another.
void DGuiListBox::StartTypeOut()
{
    if (list.effect != 1 && list.effect != 2)
        return;
    nextRow = 0;
    if (list.effect == 2) {
        nextFadeRow = 0;
        fadeTimer = 0.0f;
        for (size_t r = 0; r < rows.size(); ++r)
            if (DGuiEditBox* e = AsEditBox(GetCell(0, int(r)))) {
                e->ResetFade();
                e->fadeValue = 1.0f; // invisible until its row fades in
            }
    }
    for (size_t r = 0; r < rows.size(); ++r)
        if (DGuiEditBox* e = AsEditBox(GetCell(0, int(r)))) {
            if (r == 0)
                e->StartTypeOut();
            else
                e->StartTypeOutHeld();
        }
    intro = true;
}

// Returns the next place where a line may end: just past the next space, the end of the text, or a
// forced break if one comes earlier. In "abcd ef" with a forced break at 2, a scan from 0 reaches
// 5, but 2 is returned and forced is set.
const char* DGuiListBox::NextBreak(const char* text, const char* p, size_t& breakIndex, bool& forced) const
{
    forced = false;
    const char* q = p;
    // Stepping over one character first guarantees progress, even when p stands on a space.
    if (*q)
        ++q;
    while (*q && *q != ' ')
        ++q;
    if (*q == ' ')
        ++q;
    // A break where the scan stands (two "@" in a row, one at the start) ends a row of its
    // own: it is taken before the scan moves on, so the breaks after it are not lost.
    if (breakIndex < forcedBreaks.size() && text + forcedBreaks[breakIndex] <= q &&
        text + forcedBreaks[breakIndex] >= p) {
        forced = true;
        return text + forcedBreaks[breakIndex++];
    }
    return q;
}

// Wraps text over the rows of one column from firstRow on and returns the number of rows used. The
// old texts there are cleared first, even when text is null. Text that does not fit in the
// remaining rows is dropped.
int DGuiListBox::SetColumnText(int column, const char* text, int firstRow)
{
    if (column < 0 || size_t(column) >= columns.size() || rows.empty())
        return 0;
    // The cell in row 0 measures the text for all rows, so the column must hold edit boxes.
    DGuiEditBox* measure = AsEditBox(GetCell(column, 0));
    if (!measure)
        return 0;
    for (int r = std::max(0, firstRow); r < int(rows.size()); ++r)
        SetCellText(column, r, "");
    if (!text)
        return 0;
    std::string clean;
    forcedBreaks.clear();
    for (const char* p = text; *p; ++p) {
        if (*p == '@')
            forcedBreaks.push_back(clean.size());
        else
            clean.push_back(*p);
    }
    StartTypeOut();
    const char* t = clean.c_str();
    const char* s = t;
    const char* p = t;
    const char* q = t;
    int row = std::max(0, firstRow);
    size_t breakIndex = 0;
    bool lastForced = false;
    const float width = float(def.w);
    // s is the start of the current line, p the end being tried and q the end tried before it.
    // With width 100 and three words of 40, the extents are 40, 80 and 120; the third is too wide,
    // so the row is cut at q after two words and the third starts the next row.
    for (;;) {
        const int w = int(measure->TextExtentRange(s, p));
        if ((lastForced || float(w) > width) && row < int(rows.size())) {
            const char* end = lastForced ? p : q;
            // If the very first word is too wide, q still equals s and no empty row is written;
            // the word is cut off on its own in the next pass.
            if (end > s || lastForced) {
                SetCellText(column, row, std::string(s, size_t(end - s)).c_str());
                ++row;
                s = end;
                if (row >= int(rows.size()))
                    return row - std::max(0, firstRow);
            }
        }
        q = p;
        if (!*p)
            break;
        p = NextBreak(t, p, breakIndex, lastForced);
    }
    if (row < int(rows.size()) && *s) {
        SetCellText(column, row, s);
        ++row;
    }
    return row - std::max(0, firstRow);
}

// Selects a row from code, without the events a click sends. -1 clears the selection, a disabled
// row clears it too, and an index out of range changes nothing yet returns true. False means only
// that the list has no mark.
bool DGuiListBox::SelectRow(int row)
{
    if (!list.mark)
        return false;
    if (row == -1) {
        StopMark();
        selectedRow = -1;
        return true;
    }
    if (row < 0 || size_t(row) >= rows.size())
        return true;
    // The old mark must stop before StartMark overwrites selectedRow, which StopMark uses to find
    // the row.
    StopMark();
    if (!rows[size_t(row)]->disabled)
        StartMark(row);
    else
        selectedRow = -1;
    return true;
}

bool DGuiListBox::GetSelectedRow(int* out) const
{
    if (!list.mark)
        return false;
    if (out)
        *out = selectedRow;
    return true;
}

bool DGuiListBox::EnableRow(int row)
{
    if (!list.mark)
        return false;
    for (size_t r = 0; r < rows.size(); ++r)
        if (row == -1 || int(r) == row)
            rows[r]->disabled = false;
    return true;
}

// Here, as in EnableRow, -1 stands for all rows. A selected row that gets disabled loses its
// selection, without an event.
bool DGuiListBox::DisableRow(int row)
{
    if (!list.mark)
        return false;
    for (size_t r = 0; r < rows.size(); ++r)
        if (row == -1 || int(r) == row) {
            rows[r]->disabled = true;
            if (int(r) == selectedRow)
                SelectRow(-1);
        }
    return true;
}

bool DGuiListBox::IsRowEnabled(int row) const
{
    if (!list.mark || row < 0 || size_t(row) >= rows.size())
        return false;
    return !rows[size_t(row)]->disabled;
}

void DGuiListBox::ShowRow(int row)
{
    if (row >= 0 && size_t(row) < rows.size())
        rows[size_t(row)]->shown = true;
}

// A hidden row keeps its place: the rows below do not move up, and its area answers to no cell.
void DGuiListBox::HideRow(int row)
{
    if (row >= 0 && size_t(row) < rows.size())
        rows[size_t(row)]->shown = false;
}

void DGuiListBox::SetCellsFilter(const DColor& c)
{
    for (Cell& cell : cells)
        if (cell.component)
            cell.component->SetFilter(c);
}

// The pointer leads into cells, so adding or removing rows makes it invalid.
const DGuiListBox::Cell* DGuiListBox::CellAt(float x, float y) const
{
    if (x < 0 || y < 0 || x > float(def.w - 1) || y > float(def.h - 1))
        return nullptr;
    const size_t nc = columns.size();
    for (const Cell& c : cells) {
        const Row& r = *rows[size_t(c.row)];
        if (!r.shown)
            continue;
        const Column& col = columns[size_t(c.column)];
        // The gap after a cell counts as part of it, except after the last column or row. Edges
        // are inclusive and the first match wins: with height 20 and cellDy 4, y = 24 still
        // belongs to row 0 although row 1 starts there.
        const float x1 = col.x + float(col.width) + (size_t(c.column) + 1 < nc ? float(list.cellDx) : 0.0f);
        const float y1 = r.y + float(list.cellHeight) + (size_t(c.row) + 1 < rows.size() ? float(list.cellDy) : 0.0f);
        if (x >= col.x && x <= x1 && y >= r.y && y <= y1)
            return &c;
    }
    return nullptr;
}

// ---- marks --------------------------------------------------------------------------------------

void DGuiListBox::StartHover(int row)
{
    hoveredRow = row;
    Row& r = *rows[size_t(row)];
    r.hover = 1.2f;
    r.hoverAnim.min = 0.4f;
    r.hoverAnim.max = 1.2f;
    r.hoverAnim.state = DAnimValue::Falling;
}

// Leaves hoveredRow as it is, so that the caller can still name the row in its 3010 event; callers
// that need it cleared do so afterwards.
void DGuiListBox::StopHover()
{
    if (hoveredRow >= 0 && size_t(hoveredRow) < rows.size()) {
        Row& r = *rows[size_t(hoveredRow)];
        r.hover = 0.0f;
        r.hoverAnim.state = DAnimValue::Idle;
    }
}

void DGuiListBox::StartMark(int row)
{
    selectedRow = row;
    Row& r = *rows[size_t(row)];
    r.select = 1.2f;
    r.selectAnim.min = 0.4f;
    r.selectAnim.max = 1.2f;
    r.selectAnim.state = DAnimValue::Falling;
}

// Like StopHover, this keeps the index: OnMessage reports the old selection after stopping its
// mark.
void DGuiListBox::StopMark()
{
    if (selectedRow >= 0 && size_t(selectedRow) < rows.size()) {
        Row& r = *rows[size_t(selectedRow)];
        r.select = 0.0f;
        r.selectAnim.state = DAnimValue::Idle;
    }
}

// ---- slots ----------------------------------------------------------------------------------

bool DGuiListBox::OnMessage(float x, float y, uint32_t msg, bool dbl)
{
    if (!shown || !enabled)
        return false;
    float lx = x, ly = y;
    ToLocal(lx, ly);
    const uint32_t low = msg & 0xFFFFu;
    const Cell* cell = nullptr;
    // With clicks disabled, button messages find no cell, while hovering goes on working.
    if (msg == GuiMsgMove || (clicksEnabled && (low == GuiMsgLeftDown || low == GuiMsgLeftUp || low == GuiMsgRightDown)))
        cell = CellAt(lx, ly);
    else if (msg == GuiMsgEnter)
        cell = CellAt(lx, ly);
    // A disabled row is neither lit nor reported; hoveredRow becomes -1 instead. For row 2 the
    // event is 3009 with 2 in the high 16 bits.
    auto enterRow = [&](const Cell* c) {
        if (rows[size_t(c->row)]->disabled) {
            hoveredRow = -1;
            return;
        }
        StartHover(c->row);
        Notify(102, 3009u | uint32_t(c->row) << 16);
    };
    if (msg == GuiMsgEnter) {
        if (cell) {
            enterRow(cell);
            if (cell->component && hoveredRow == cell->row)
                cell->component->OnMessage(lx, ly, GuiMsgEnter, false);
        }
    } else if (msg == GuiMsgLeave) {
        // The mask turns -1 into 0xFFFF, the value for no row, and keeps the sign bits from
        // spilling out of the 16-bit field.
        Notify(102, 3010u | (uint32_t(hoveredRow) & 0xFFFFu) << 16);
        StopHover();
    } else if (msg == GuiMsgMove) {
        if (cell) {
            if (cell->row != hoveredRow) {
                StopHover();
                // Leaving the old row is reported before entering the new one, and only if there
                // was one.
                if (hoveredRow >= 0)
                    Notify(102, 3010u | uint32_t(hoveredRow) << 16);
                enterRow(cell);
            }
        } else {
            StopHover();
            Notify(102, 3010u | (uint32_t(hoveredRow) & 0xFFFFu) << 16);
            hoveredRow = -1;
        }
    }
    // Hover is handled before the base class is asked, so it follows the pointer even when the
    // base refuses the message; clicks go no further then.
    if (!DGuiComponent::OnMessage(x, y, msg, dbl))
        return false;
    if ((low == GuiMsgLeftDown || low == GuiMsgRightDown) && cell && clicksEnabled) {
        if (list.mark) {
            // A click reports the old selection as gone (3008), then the new one (3007), and last
            // the press itself. Clicking the selected row again sends all three; a disabled row
            // ends the selection but still reports the press.
            StopMark();
            if (selectedRow >= 0)
                Notify(102, 3008u | uint32_t(selectedRow) << 16);
            if (!rows[size_t(cell->row)]->disabled) {
                StartMark(cell->row);
                Notify(102, 3007u | uint32_t(cell->row) << 16);
            } else {
                selectedRow = -1;
            }
        }
        // Column 2, row 5 gives 2 * 256 + 5 = 517.
        const uint32_t where = uint32_t(cell->column) << 8 | uint32_t(cell->row);
        const uint32_t code = low == GuiMsgLeftDown ? (dbl ? 3001u : 3000u) : (dbl ? 3003u : 3002u);
        Notify(102, code | where << 16);
        return true;
    }
    if (low == GuiMsgLeftUp && clicksEnabled) {
        if (cell) {
            Notify(102, 3011u | (uint32_t(cell->column) << 8 | uint32_t(cell->row)) << 16);
            return true;
        }
        if (hovered) {
            Notify(102, 3011u);
            return true;
        }
    }
    return false;
}

bool DGuiListBox::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    // The list's own dirty flag is passed down to the cells before the base Build, so that they
    // are rebuilt in this same call.
    if (dirty) {
        dirty = false;
        for (Cell& c : cells)
            if (c.component)
                c.component->dirty = true;
    }
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    const float X = ox + def.x, Y = oy + def.y;
    if (intro) {
        DGuiEditBox* cur = AsEditBox(GetCell(0, nextRow));
        // Once the current row has finished typing, the next held one is released, at most one per
        // call. Effect 1 ends after the last row.
        if (cur && !cur->TypingOut()) {
            ++nextRow;
            if (DGuiEditBox* nx = AsEditBox(GetCell(0, nextRow)))
                nx->StartTypeOut();
            if (list.effect == 1 && nextRow >= int(rows.size()))
                intro = false;
        }
        if (list.effect == 1 && !cur && nextRow >= int(rows.size()))
            intro = false;
        if (list.effect == 2) {
            fadeTimer += dt;
            // Effect 2 starts fading in one more row every 0.4 seconds, whatever the typing has
            // reached, and ends the intro when the last fade has been started.
            if (fadeTimer >= 0.4f) {
                fadeTimer = 0.0f;
                if (DGuiEditBox* f = AsEditBox(GetCell(0, nextFadeRow)))
                    f->Fade(false);
                ++nextFadeRow;
                if (nextFadeRow >= int(rows.size()))
                    intro = false;
            }
        }
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        Row& row = *rows[r];
        // Updated before the shown test, so the marks of a hidden row keep running down.
        row.hoverAnim.Update(dt);
        row.selectAnim.Update(dt);
        if (!row.shown)
            continue;
        auto mark = [&](float v) {
            // The mark is taller than the row while v is above 0.4. At 1.2 with a cell height of
            // 13, it reaches 0.8 * 13 * 5 / 13 = 4 pixels beyond the row above and below,
            // shrinking to none at 0.4.
            const float e = v > 0.4f ? (v - 0.4f) * float(list.cellHeight) * 5.0f / 13.0f : 0.0f;
            DColor c = FinalColor(list.markColor);
            c.a *= v;
            DrawRect(X, Y + row.y - e, X + float(def.w) + 1.0f, Y + row.y + float(list.cellHeight) + e, c, nullptr, true);
        };
        if (int(r) == selectedRow && list.showMark)
            mark(row.select);
        // DontShowMark hides only the selection; the hover mark is drawn regardless.
        if (int(r) == hoveredRow)
            mark(row.hover);
    }
    for (Cell& c : cells)
        if (c.component && rows[size_t(c.row)]->shown)
            c.component->Build(X, Y, dt, clip);
    return true;
}

bool DGuiListBox::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    for (Cell& c : cells)
        if (c.component && rows[size_t(c.row)]->shown)
            c.component->Render(clip);
    // The list's own batches come after the cells, which puts the marks on top of them.
    DrawBatches(clip);
    return true;
}

// Calls a method on each cell that has a component. The expansion ends in an unbraced if, so an
// else written after it would attach to that if.
#define CELLS_DO(call)                                                                                                 \
    for (Cell & cell_ : cells)                                                                                         \
        if (cell_.component)                                                                                           \
    cell_.component->call

void DGuiListBox::Show()
{
    // A list already shown does not pass the call on, so cells hidden one by one stay hidden.
    if (shown)
        return;
    DGuiComponent::Show();
    CELLS_DO(Show());
}

void DGuiListBox::Hide()
{
    DGuiComponent::Hide();
    CELLS_DO(Hide());
    // A hidden list hears no more of the pointer: the row under it then is not lit when the
    // list comes back.
    StopHover();
    // Cleared after StopHover, which needs the index to find the row. The selection is kept while
    // the list is hidden.
    hoveredRow = -1;
}

void DGuiListBox::Enable()
{
    DGuiComponent::Enable();
    CELLS_DO(Enable());
}

void DGuiListBox::Disable()
{
    DGuiComponent::Disable();
    CELLS_DO(Disable());
}

void DGuiListBox::SetOverrideColor(const DColor& c)
{
    DGuiComponent::SetOverrideColor(c);
    CELLS_DO(SetOverrideColor(c));
}

void DGuiListBox::UseOverrideColor(bool on)
{
    DGuiComponent::UseOverrideColor(on);
    CELLS_DO(UseOverrideColor(on));
}

void DGuiListBox::SetParent(DGuiComponent* p)
{
    DGuiComponent::SetParent(p);
    CELLS_DO(SetParent(p));
}

void DGuiListBox::SetClipParent(DGuiComponent* p)
{
    DGuiComponent::SetClipParent(p);
    CELLS_DO(SetClipParent(p));
}

void DGuiListBox::SetHandler(DGuiWindow* w)
{
    DGuiComponent::SetHandler(w);
    CELLS_DO(SetHandler(w));
}

void DGuiListBox::ClearHandler()
{
    DGuiComponent::ClearHandler();
    CELLS_DO(ClearHandler());
}

// AddRow gave the cells this list as their clip parent; from here on they use the list's own one.
void DGuiListBox::AfterLoad() { CELLS_DO(SetClipParent(clipParent)); }

void DGuiListBox::Invalidate() { CELLS_DO(Invalidate()); }

#undef CELLS_DO

// Copies the definition, the columns and the number of rows. The new cells come from the column
// templates, so texts set in cells, the selection and disabled or hidden rows do not carry over.
// Null when Init fails.
DGuiComponent* DGuiListBox::Clone()
{
    auto* c = new DGuiListBox(manager);
    if (!c->Init(name, def, list)) {
        delete c;
        return nullptr;
    }
    for (const Column& col : columns)
        c->AddColumn(col.width, col.component ? col.component->Clone() : nullptr);
    for (size_t i = 0; i < rows.size() && c->AddRow(); ++i) {
    }
    return c;
}
