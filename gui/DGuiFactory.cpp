// The kind factory: a kind keyword of a GUI definition file to the loader of that kind.

#include "engine/Log.h"
#include "engine/DFile.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiStatus.h"

#include <strings.h>

namespace {
// One row of the lookup table. The loaders share a single signature, so a row can hold any of
// them, whatever class it builds.
struct Kind {
    const char* keyword;
    DGuiComponent* (*load)(DGuiManager* manager, const char* name, DFile* file);
};

// T::Load returns a pointer to its own class, and a pointer to such a function does not convert to
// the type of Kind::load. This wrapper has the right signature and converts the result to the base
// class.
template <class T>
DGuiComponent* LoadKind(DGuiManager* manager, const char* name, DFile* file)
{
    return T::Load(manager, name, file);
}

DGuiComponent* LoadContainer(DGuiManager* manager, const char* name, DFile* file)
{
    return DGuiContainer::Create(manager, name, file);
}

// In the order the keywords are tried.
const Kind Kinds[] = {
    {"BUTTON", LoadKind<DGuiButton>}, {"EDITBOX", LoadKind<DGuiEditBox>}, {"LISTBOX", LoadKind<DGuiListBox>},
    {"STATUS", LoadKind<DGuiStatus>}, {"ICON", LoadKind<DGuiIcon>},       {"MESH", LoadKind<DGuiMesh>},
    {"BOUNDER", LoadKind<DGuiBounder>}, {"LINE", LoadKind<DGuiLine>},     {"GRID", LoadKind<DGuiGrid>},
    {"NPC", LoadKind<DGuiNpc>},       {"CONTAINER", LoadContainer},       {"SLIDER", LoadKind<DGuiSlider>},
    {"ARROWBOX", LoadKind<DGuiArrowBox>}, {"EDENY", LoadKind<DGuiEdeny>}, {"CLOSING", LoadKind<DGuiClosing>},
};
} // namespace

// A null file or keyword gives null without a report, and an unknown keyword is reported first. A
// null name is only replaced for the log; the loader receives it as it came. Null from a loader is
// passed on.
DGuiComponent* DGuiComponent::Create(DFile* file, const char* keyword, const char* name, DGuiManager* manager)
{
    if (!file || !keyword)
        return nullptr;
    LogPrint("Component %s -> %s(%s)", file->Path(), name ? name : "", keyword);
    for (const Kind& k : Kinds)
        if (strcasecmp(k.keyword, keyword) == 0)
            return k.load(manager, name, file);
    GuiFail(file, "unknown component kind %s", keyword);
    return nullptr;
}
