#pragma once
// The project page of the system screen: what a colony researches and builds. It shows the
// colony's name and type, its running project with a progress bar, and three lists of what
// it may start (constructions, theories, technologies), each row a bar titled with the
// project's name; hovering a row fills an information panel with the project's description,
// model and yearly costs. A colony runs its projects in its workshops (a build workshop for
// constructions, a research workshop for the rest); a chosen project goes to the workshop
// that makes it, replacing what ran there.

#include "screens/GIInfoPanel.h"

#include <vector>

class DGuiListBox;
class DGuiStatus;
class UEntity;
class UInventable;
class UWork;

// The description and picture of an inventable into the information panel.
void FillProjectDescription(DGuiComponent* panel, UInventable* inventable);
// The description, then the estimated years, energy and stock per year of the project at
// the location.
void FillProjectInfo(DGuiComponent* panel, UInventable* inventable, UEntity* location);

class GIProjectPanel : public GIInfoPanel {
public:
    enum List { Constructions = 0, Theories = 1, Technologies = 2 };

    explicit GIProjectPanel(GIInterface* screen);
    void Hide() override;
    // The colony whose projects are shown: it recomputes its people, then the page fills.
    void Open(UEntity* colony);
    virtual void Fill();
    // The information panel for an inventable; hidden for none.
    void ShowItem(UInventable* inventable);
    // Item n of a list (past the end the last), null for an empty list.
    UInventable* Item(int list, int n) const;
    // The project the page shows as running: the one last chosen here while it runs, else the
    // colony's first.
    UWork* RunningWork() const;
    // The workshop of the colony that makes the inventable; the colony itself when none does.
    UEntity* HolderFor(UInventable* inventable) const;
    // Stops what runs where the inventable is made and starts it there. True when it runs.
    bool Choose(int list, int n);
    // Stops the running project.
    void StopRunning();

    DGuiListBox* colName = nullptr;
    DGuiStatus* colProg = nullptr;
    DGuiListBox* lists[3] = {};
    DGuiComponent* frames[3] = {};
    DGuiComponent* noneButt = nullptr;
    DGuiComponent* line2 = nullptr;
    DGuiComponent* infoPanel = nullptr;
    UEntity* entity = nullptr;
    UEntity* focus = nullptr; // the workshop of the last choice
    std::vector<UInventable*> items[3];
};
