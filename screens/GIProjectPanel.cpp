/*
 * Fills the project page from game queries and turns a picked row into commands. Open stores the
 * entity, and Fill then rebuilds the page from it: the running work, the three lists and their
 * bars. Item turns a list and row back into the inventable behind it, and Choose and StopRunning
 * send commands and call Fill again, so the page shows the result. HolderFor links these paths:
 * the bars, the cost figures and the start command all use the same holder. The two free functions
 * need only a panel and an inventable, so they work without a GIProjectPanel.
 */
#include "screens/GIProjectPanel.h"

#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiStatus.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"
#include "strategy/UColony.h"
#include "strategy/UDeviceType.h"
#include "strategy/UInventable.h"
#include "strategy/UResourcePool.h"
#include "strategy/UShipClass.h"
#include "strategy/UWork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A null frame, or one that is not a bounder, fails the cast and is skipped, so callers can pass
// the result of a search unchecked.
void TitleOf(DGuiComponent* frame, const char* key)
{
    if (auto* b = dynamic_cast<DGuiBounder*>(frame))
        b->SetTitle(TextList::Lookup(key));
}

// The type tag decides which static_cast is valid, so it must be tested before the cast.
const char* MeshOf(UInventable* inventable)
{
    if (inventable->type == INV_SHIPCLASS)
        return static_cast<UShipClass*>(inventable)->Mesh.c_str();
    if (inventable->type == INV_DEVICETYPE)
        return static_cast<UDeviceType*>(inventable)->Mesh.c_str();
    return "";
}

} // namespace

// ---- information panel fillers -------------------------------------------------------------

void FillProjectDescription(DGuiComponent* panel, UInventable* inventable)
{
    if (!panel || !inventable)
        return;
    DGuiComponent* infoBorder = FindPanelChild(panel, "project_infoborder");
    auto* info = dynamic_cast<DGuiListBox*>(FindPanelChild(infoBorder, "project_info"));
    DGuiComponent* pict = FindPanelChild(panel, "project_pict");
    auto* devpic = dynamic_cast<DGuiMesh*>(FindPanelChild(panel, "project_devpic"));
    if (info)
        info->SetColumnText(0, inventable->GetDescription(), 0);
    if (auto* b = dynamic_cast<DGuiBounder*>(infoBorder))
        b->SetTitle(TextList::Lookup(inventable->Name));
    // Ship classes and device types have a mesh of their own to show, while a theory gets the
    // panel's picture control instead. The two controls are swapped so that they don't show
    // together.
    if (inventable->type == INV_SHIPCLASS || inventable->type == INV_DEVICETYPE) {
        ShowIf(pict, false);
        if (devpic) {
            devpic->SetMesh(MeshOf(inventable));
            devpic->Show();
        }
    } else if (inventable->type == INV_THEORY) {
        ShowIf(devpic, false);
        ShowIf(pict, true);
    }
}

void FillProjectInfo(DGuiComponent* panel, UInventable* inventable, UEntity* location)
{
    if (!panel || !inventable)
        return;
    FillProjectDescription(panel, inventable);
    auto* calc = dynamic_cast<DGuiListBox*>(
        FindPanelChild(FindPanelChild(panel, "project_infoborder"), "project_calculations"));
    if (!calc)
        return;
    SetCellKey(calc, 0, 0, "Estimated time");
    SetCellKey(calc, 0, 1, "Energy/year");
    SetCellKey(calc, 0, 2, "Stock/year");
    // Progress counts in percent. A construction is always reckoned from the full 100, whatever
    // its Progress says; the others need only what is left.
    const float remaining = inventable->type == INV_CONSTRUCTION ? 100.0f : 100.0f - inventable->Progress;
    const float rate = inventable->GetProgressRate(location);
    // A project that cannot advance here has no estimate.
    if (rate > 0.0f) {
        // Years are rounded up, since a started year counts whole: with Progress 40 and a rate of
        // 25, 60 / 25 = 2.4 shows as 3. The max keeps progress beyond 100 from giving a negative
        // time.
        char years[32];
        std::snprintf(years, sizeof years, "%d", static_cast<int>(std::ceil(std::max(0.0f, remaining) / rate)));
        calc->SetCellText(1, 0, years);
    } else {
        calc->SetCellText(1, 0, "-");
    }
    // Costs scale with the speed reached here relative to YearsProgress: a rate of 10 against 20
    // gives 0.5, so an EnergyCost of 8 shows as 4.00. The test avoids dividing by zero and makes
    // both costs 0.
    const float factor = inventable->YearsProgress > 0.0f ? rate / inventable->YearsProgress : 0.0f;
    SetCellFormat(calc, 1, 1, "%.2f", factor * inventable->EnergyCost);
    SetCellFormat(calc, 1, 2, "%.2f", factor * inventable->MaterialCost);
}

// ---- the panel -----------------------------------------------------------------------------

GIProjectPanel::GIProjectPanel(GIInterface* screen) : GIInfoPanel(screen)
{
    DGuiComponent* colFrame = AddMember("project_colfrm");
    DGuiComponent* nameBorder = FindPanelChild(colFrame, "project_cnameborder");
    DGuiComponent* progBorder = FindPanelChild(colFrame, "project_colprbord");
    colName = dynamic_cast<DGuiListBox*>(FindPanelChild(nameBorder, "project_colname"));
    colProg = dynamic_cast<DGuiStatus*>(FindPanelChild(progBorder, "project_colprog"));
    TitleOf(progBorder, "GP_curproj");
    // The order of these three arrays must match the List enum, because the same index also picks
    // the entry of items in Fill and Item.
    const char* borders[3] = {"project_border3", "project_border4", "project_border5"};
    const char* listNames[3] = {"project_plist1", "project_plist2", "project_plist3"};
    const char* titles[3] = {"GS_proj_constr", "GD_theo", "GD_tech"};
    for (int i = 0; i < 3; ++i) {
        frames[i] = AddMember(borders[i]);
        lists[i] = dynamic_cast<DGuiListBox*>(FindPanelChild(frames[i], listNames[i]));
        TitleOf(frames[i], titles[i]);
    }
    noneButt = AddMember("project_nonebutt");
    if (auto* b = dynamic_cast<DGuiButton*>(noneButt); b && b->title)
        b->title->SetText(TextList::Lookup("GS_noproj"));
    line2 = AddMember("project_line2");
    AddMember("project_line3");
    AddMember("project_line4");
    AddMember("project_line5");
    // Looked up in the window instead of being added with AddMember, which is why Hide and
    // ShowItem switch it themselves.
    infoPanel = owner && owner->window ? owner->window->FindComponent("project_infopanel") : nullptr;
}

void GIProjectPanel::Hide()
{
    GIInfoPanel::Hide();
    ShowIf(infoPanel, false);
}

void GIProjectPanel::Open(UEntity* colony)
{
    entity = colony;
    // The last choice belongs to the entity shown before, so it must not carry over to the new
    // one.
    focus = nullptr;
    if (entity) {
        EntityCommand recompute(CMD_COLONY_MORALE);
        entity->HandleCommand(&recompute);
    }
    Fill();
}

UWork* GIProjectPanel::RunningWork() const
{
    if (!entity)
        return nullptr;
    // The workshop counts only while it is still inside this entity; once it has left or runs
    // nothing, the search falls back to the entity as a whole.
    if (focus && focus->IsInside(entity))
        if (UWork* work = focus->FindWork())
            return work;
    return entity->FindWork();
}

UEntity* GIProjectPanel::HolderFor(UInventable* inventable) const
{
    if (!entity || !inventable)
        return entity;
    // Looks through direct children only, and the first visible workshop that handles the query
    // wins, so child order decides between several that could make it.
    for (UEntity* child = entity->FirstChild(); child; child = child->Next()) {
        if (child->kind != KIND_WORKSHOP || child->hidden)
            continue;
        CanMakeQuery query(inventable->type, inventable->id);
        child->HandleQuery(&query);
        if (query.handled)
            return child;
    }
    return entity;
}

UInventable* GIProjectPanel::Item(int list, int n) const
{
    // The empty test must come before the clamp, whose upper bound would otherwise be -1. With
    // three items, n = 7 gives the last one and n = -1 the first.
    if (list < 0 || list > 2 || items[list].empty())
        return nullptr;
    const auto& v = items[list];
    return v[static_cast<size_t>(std::clamp(n, 0, static_cast<int>(v.size()) - 1))];
}

void GIProjectPanel::Fill()
{
    Show();
    // Cleared before the entity test, so that Item returns null on a page without an entity
    // instead of a leftover pointer.
    for (auto& v : items)
        v.clear();
    if (!entity) {
        Hide();
        return;
    }
    // Sent before the queries and rates below are read, so that they work from recomputed values.
    EntityCommand recompute(CMD_COLONY_MORALE);
    entity->HandleCommand(&recompute);
    SetCellKey(colName, 0, 0, "GS_inf_name");
    SetCellKey(colName, 0, 1, "GS_inf_type");
    if (colName) {
        colName->SetCellText(1, 0, entity->DisplayName());
        colName->SetCellText(1, 1,
                             entity->kind == KIND_COLONY ? TextList::Lookup(static_cast<UColony*>(entity)->GetTypeName()) : "");
    }
    UWork* running = RunningWork();
    if (colProg) {
        if (running) {
            colProg->Show();
            colProg->SetTitle(running->DisplayName());
            // Progress is stored in percent and the bar takes fractions: 30 before and 45 now
            // become 0.30, 0.45 and 0.45.
            colProg->SetValuesPercent(running->PrevProgress / 100.0f, running->Progress / 100.0f,
                                      running->Progress / 100.0f);
        } else {
            colProg->Hide();
        }
    }
    MakeableListsQuery query;
    entity->HandleQuery(&query);
    if (!running) {
        ShowIf(noneButt, false);
        ShowIf(line2, false);
    }
    // Row r of list i stands for items[i][r], and Item relies on that match. The pointers are
    // borrowed; the panel never deletes them.
    items[Constructions] = query.constructions;
    items[Theories] = query.theories;
    items[Technologies] = query.designs;
    for (int i = 0; i < 3; ++i) {
        DGuiListBox* list = lists[i];
        if (!list)
            continue;
        list->SetRowCount(static_cast<int>(items[i].size()));
        // The layout follows the new row count, so it has to run after SetRowCount.
        if (auto* b = dynamic_cast<DGuiBounder*>(frames[i]))
            b->LayoutContent();
        for (int r = 0; r < static_cast<int>(items[i].size()); ++r) {
            UInventable* inv = items[i][static_cast<size_t>(r)];
            list->EnableRow(r);
            auto* bar = dynamic_cast<DGuiStatus*>(list->GetCell(0, r));
            if (!bar)
                continue;
            bar->SetTitle(TextList::Lookup(inv->Name));
            // The rate is asked at the holder that would do the work, the same one ShowItem passes
            // on, so bar and estimate agree.
            const float rate = inv->GetProgressRate(HolderFor(inv));
            // The bar spans what one step at this rate would add. At a rate of 25, a construction
            // runs from 0 to 0.25, and a theory with Progress 40 from 0.40 to 0.65.
            if (i == Constructions)
                bar->SetValues(0.0f, rate / 100.0f);
            else
                bar->SetValues(inv->Progress / 100.0f, (inv->Progress + rate) / 100.0f);
        }
    }
}

void GIProjectPanel::ShowItem(UInventable* inventable)
{
    ShowIf(infoPanel, true);
    if (!inventable) {
        ShowIf(infoPanel, false);
        return;
    }
    FillProjectInfo(infoPanel, inventable, HolderFor(inventable));
}

bool GIProjectPanel::Choose(int list, int n)
{
    // Item clamps the row, so a number past the end picks the last project; only an empty or
    // unknown list gives null and ends here with nothing cancelled.
    UInventable* inventable = Item(list, n);
    UEntity* holder = HolderFor(inventable);
    if (!inventable || !holder)
        return false;
    // The cancel goes to the holder before the start, to free it for the new project. Work in
    // other workshops gets no cancel from here.
    EntityCommand stop(CMD_CANCEL_PROJECT);
    holder->HandleCommand(&stop);
    BuildCommand start(CMD_START_PROJECT);
    start.value = inventable->type;
    start.index = inventable->id;
    holder->HandleCommand(&start);
    // Set only when the start was accepted, and before Fill, which calls RunningWork and so looks
    // at focus first.
    if (start.handled)
        focus = holder;
    Fill();
    return start.handled != 0;
}

void GIProjectPanel::StopRunning()
{
    UWork* running = RunningWork();
    // The cancel goes to the parent of the work, which is what runs it and may be a workshop
    // rather than the colony. Fill runs even when nothing was stopped.
    if (running && running->Parent()) {
        EntityCommand stop(CMD_CANCEL_PROJECT);
        running->Parent()->HandleCommand(&stop);
    }
    Fill();
}
