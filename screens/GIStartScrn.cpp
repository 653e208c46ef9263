#include "screens/GIStartScrn.h"

#include "engine/DApplication.h"
#include "gui/GuiHost.h"
#include "screens/ScreenHost.h"
#include "screens/ScreenView.h"
#include "engine/TextList.h"
#include "engine/DFileFind.h"
#include "engine/DFileSystem.h"
#include "engine/DSlides.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/TextValues.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "platform/PInputTranslator.h"
#include "platform/PPath.h"
#include "engine/Log.h"
#include "strategy/UUniverse.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <strings.h>

namespace {

bool StartNamed(const char* name, const char* wanted) { return name && strcasecmp(name, wanted) == 0; }

std::string EditText(DGuiEditBox* box)
{
    char text[256] = {};
    if (box)
        box->GetText(text, sizeof text);
    return text;
}

// Ends the program after this frame.
void Quit()
{
    if (DApplication* app = GuiHost::HostApplication())
        app->Quit();
}

} // namespace

GIStartScrn::GIStartScrn() = default;

GIStartScrn::~GIStartScrn() = default;

bool GIStartScrn::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    DGuiComponent* m = window->FindComponent("menu");
    panel = window->FindComponent("loadsave");
    if (!m || !panel || panel->kind != GuiKindContainer)
        return false;
    menu = dynamic_cast<DGuiListBox*>(m);
    auto* container = static_cast<DGuiContainer*>(panel);
    border = dynamic_cast<DGuiBounder*>(container->FindChild("loadsave_border"));
    saveList = border ? dynamic_cast<DGuiListBox*>(border->FindChild("loadsave_list")) : nullptr;
    nameBox = dynamic_cast<DGuiEditBox*>(container->FindChild("loadsave_fname"));
    actionButt = dynamic_cast<DGuiButton*>(container->FindChild("loadsave_butt"));
    cancelButt = dynamic_cast<DGuiButton*>(container->FindChild("loadsave_cancel"));
    if (!menu || !border || !saveList || !nameBox || !actionButt || !cancelButt)
        return false;
    if (cancelButt->title)
        cancelButt->title->SetText(TextList::Lookup("GSS_Cancel"));
    // The menu's film and demo are missions of the database: one whose file is missing
    // would leave its menu line doing nothing, so it is named now.
    if (g_universe)
        for (const auto& [number, line] : {std::pair<int, const char*>{kMovieMission, "film"},
                                           std::pair<int, const char*>{kDemoMission, "demo"}})
            if (!g_universe->missions[number].IsDefined())
                LogWarning("universe/missions/: no file holds mission %d; the menu's %s goes without it", number,
                           line);
    return true;
}

// ---- opening and closing -------------------------------------------------------------------

void GIStartScrn::Open(int newKind)
{
    if (ScreenView::Main() && ScreenView::Main()->InLocation())
        ScreenView::Main()->FreezeTactical(true);
    GIInterface::SuspendVisible();
    direct = false;
    Show();
    SetKind(newKind);
}

void GIStartScrn::OpenPanel(int newKind)
{
    if (ScreenView::Main() && ScreenView::Main()->InLocation())
        ScreenView::Main()->FreezeTactical(true);
    GIInterface::SuspendVisible();
    direct = true;
    Show();
    if (newKind == KindLoad)
        PrepareLoad();
    else if (newKind == KindSave)
        PrepareSave();
    else
        SetKind(newKind);
}

void GIStartScrn::Close()
{
    if (ScreenView::Main())
        ScreenView::Main()->FreezeTactical(false);
    GIInterface::RestoreSuspended();
    Hide();
}

void GIStartScrn::Refresh()
{
    if (visible)
        Hide();
    if (!visible)
        Show();
}

void GIStartScrn::OnHide() { slides.reset(); }

void GIStartScrn::SetKind(int newKind)
{
    kind = newKind;
    skipped = false;
    menuHeld = false;
    if (panel)
        panel->Hide();
    if (menu)
        menu->Hide();
    if (ScreenView::Main() && ScreenView::Main()->optionScreen && ScreenView::Main()->optionScreen->visible)
        ScreenView::Main()->optionScreen->Hide();

    switch (newKind) {
    case KindMenu: {
        if (!menu)
            break;
        menu->Show();
        menu->SelectRow(-1);
        const bool atStart = !ScreenView::Main() || ScreenView::Main()->AtStartScreen();
        int rows = 0;
        if (atStart) {
            // No game runs: the title picture stays behind the menu.
            BuildSlides();
            if (slides)
                slides->playTime = titleStart;
            AddMenuItem(rows++, &GIStartScrn::ActionMovieMode, "Start Movie Mode");
            AddMenuItem(rows++, &GIStartScrn::ActionDemoMission, "Start Demo Mission");
        } else {
            menu->SetRowCount(kMenuRows);
            AddMenuItem(rows++, &GIStartScrn::ActionResume, TextList::Lookup("Resume"));
            AddMenuItem(rows++, &GIStartScrn::ActionMovieMode, "Start Movie Mode");
            AddMenuItem(rows++, &GIStartScrn::ActionDemoMission, "Start Demo Mission");
            // The panel of saved games: saving only where the game can be saved.
            if (ScreenView::Main() && ScreenView::Main()->CanSave())
                AddMenuItem(rows++, &GIStartScrn::ActionSaveGame, TextList::Lookup("GSS_SaveGame"));
        }
        AddMenuItem(rows++, &GIStartScrn::ActionLoadGame, TextList::Lookup("GSS_LoadGame"));
        AddMenuItem(rows++, &GIStartScrn::ActionOptions, TextList::Lookup("GSS_Options"));
        if (!atStart)
            AddMenuItem(rows++, &GIStartScrn::ActionMainMenu, TextList::Lookup("GSS_MainMenu"));
        AddMenuItem(rows++, &GIStartScrn::ActionQuit, TextList::Lookup("GSS_Quit"));
        for (int r = rows; r < kMenuRows; ++r) {
            menu->DisableRow(r);
            menu->SetCellText(0, r, "");
            menu->HideRow(r);
            actions[r] = nullptr;
        }
        break;
    }
    case KindLoad:
    case KindSave:
        if (panel)
            panel->Show();
        break;
    case KindOptions:
        Hide();
        if (ScreenView::Main() && ScreenView::Main()->optionScreen)
            ScreenView::Main()->optionScreen->Show();
        break;
    case KindClosing:
        BuildSlides();
        if (slides)
            slides->playTime = closingStart;
        break;
    case KindOpening:
        BuildSlides();
        if (slides)
            slides->playTime = openingStart;
        break;
    default:
        break;
    }
}

bool GIStartScrn::AddMenuItem(int row, Action action, const char* text)
{
    if (row < 0 || row >= kMenuRows || !menu)
        return false;
    menu->SetCellText(0, row, text ? text : "");
    menu->ShowRow(row);
    menu->EnableRow(row);
    actions[row] = action;
    return true;
}

// ---- the slides ----------------------------------------------------------------------------

void GIStartScrn::BuildSlides()
{
    if (slides || !space)
        return;
    slides = std::make_unique<DSlides>();
    slides->Init(space);
    const float third = space->tripleHead != 0 ? 3.0f : 1.0f;
    const float wide = static_cast<float>(space->width) / third / 512.0f;
    const float tall = static_cast<float>(space->height) / 512.0f;
    auto add = [&](const char* picture, bool fullScreen, float offset, float fadeIn, float hold, float fadeOut) {
        DSlideDesc d;
        std::snprintf(d.picture, sizeof d.picture, "%s", picture);
        d.scaleX = fullScreen ? wide : tall;
        d.scaleY = tall;
        d.startOffset = offset;
        d.fadeIn = fadeIn;
        d.hold = hold;
        d.fadeOut = fadeOut;
        d.full = {1, 1, 1, 1};
        d.start = {0, 0.5f, 1.0f, 1.0f};
        d.blendMode = 3;
        return slides->Add(d);
    };
    // A picture that cannot be loaded ends the sequence; the marks after it stay 0.
    closingStart = slides->totalLength;
    if (!add("misc\\slide1", true, -1, 2, 30, 2))
        return;
    closingStop1 = slides->totalLength - 2;
    if (!add("misc\\slide2", true, -1, 2, 10, 2))
        return;
    closingStop2 = slides->totalLength - 2;
    if (!add("misc\\slide3", true, -1, 2, 10, 2))
        return;
    closingEnd = slides->totalLength;
    openingStart = slides->totalLength + 5 - 1;
    if (!add("misc\\brannick", false, 5, 2, 3, 2) || !add("misc\\quillon", false, -1, 2, 3, 2) ||
        !add("misc\\veltrona", false, -1, 2, 3, 2) || !add("misc\\present01", false, 0, 2, 2, 2))
        return;
    titleStart = slides->totalLength + 2 + 3;
    openingEnd = titleStart + 4;
    if (add("misc\\dr3", false, 0, 2, FLT_MAX, 2) && slides->slides.last) {
        // A click during the opening jumps to the title: its picture is taken once the first
        // logo is in full view (a second of black and two of fading in), in a frame that has
        // nothing else to load, rather than by the click's frame. Not sooner: the start-up
        // and its first frames stay as light as they were.
        slides->slides.last->heldFrom = openingStart + 1 + 2;
        // The title picture (twice as wide as tall) covers the whole window: scaled to the
        // window's height, or to its width where the window is wider still, the overhang cut off.
        DSlide* title = slides->slides.last;
        const float w = static_cast<float>(std::max(1, title->width));
        const float h = static_cast<float>(std::max(1, title->height));
        const float cover = std::max(static_cast<float>(space->height) / h, static_cast<float>(space->width) / third / w);
        title->desc.scaleX = title->desc.scaleY = cover;
    }
}

void GIStartScrn::RenderOverlay()
{
    if (slides)
        slides->Render();
}

void GIStartScrn::Tick(float dt)
{
    if (menuHeld) {
        // The frame that saved or loaded may have taken long: the double-click time counts
        // from the frame after it.
        if (menuHeldTicked)
            menuHeldTime += dt;
        menuHeldTicked = true;
        if (!MenuHeld())
            menuHeld = false;
    }
    if (slides)
        slides->Advance(dt);
    const float t = slides ? slides->playTime : 0.0f;
    if (kind == KindClosing) {
        if (skipped && t >= closingEnd)
            Quit();
        else if (!skipped && t >= openingStart)
            SetKind(KindOpening); // the closing pictures run on into the opening
    } else if (kind == KindOpening && t >= openingEnd) {
        Close();
        StartOrMenu(kMovieMission, true, false);
    }
}

void GIStartScrn::SkipSlides()
{
    skipped = true;
    if (!slides)
        return;
    if (slides->playTime < closingStop1)
        slides->playTime = closingStop1;
    else if (slides->playTime < closingStop2)
        slides->playTime = closingStop2;
    else
        Quit();
}

// ---- the load and save panel ---------------------------------------------------------------

void GIStartScrn::PrepareLoad()
{
    SetKind(KindLoad);
    if (actionButt && actionButt->title)
        actionButt->title->SetText(TextList::Lookup("GSS_Load"));
    isLoad = true;
    FillSaveList();
    if (nameBox) {
        nameBox->SetWritable(false);
        nameBox->SetText("");
    }
}

void GIStartScrn::PrepareSave()
{
    SetKind(KindSave);
    if (actionButt && actionButt->title)
        actionButt->title->SetText(TextList::Lookup("GSS_Save"));
    isLoad = false;
    FillSaveList();
    if (nameBox) {
        nameBox->SetWritable(false);
        nameBox->SetText("");
    }
}

void GIStartScrn::FillSaveList()
{
    if (!saveList)
        return;
    saveList->SetRowCount(0);
    saveList->SelectRow(-1);
    listedSaves.clear();
    chosenRow = -1;
    if (g_FileSystem && ScreenHost::Current()) {
        // The save folder of the player's data folder; what a save cut off halfway left
        // there goes first.
        const std::string folder = ScreenHost::Current()->TidySaveFolder();
        DFileFindPtr find(g_FileSystem->FindFirst(folder.c_str(), ".sav", true));
        if (find) {
            do {
                if (find->IsDir())
                    continue;
                std::string name = find->Name();
                const size_t dot = name.rfind('.');
                if (dot != std::string::npos)
                    name.resize(dot);
                const std::time_t written = find->LastWriteUtc();
                std::tm utc = {};
                gmtime_r(&written, &utc);
                char date[32];
                std::snprintf(date, sizeof date, "%.4d.%.2d.%.2d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
                if (!saveList->AddRow())
                    break;
                const int row = saveList->RowCount() - 1;
                saveList->SetCellText(1, row, date);
                saveList->SetCellText(0, row, name.c_str());
                listedSaves.push_back(name);
            } while (find->Next());
        }
    }
    if (border)
        border->LayoutContent();
}

void GIStartScrn::Back()
{
    if (direct)
        Close();
    else
        SetKind(KindMenu);
}

void GIStartScrn::SaveAndBack(const char* name)
{
    // Without a name there is nothing to save under: the panel waits for one. Blanks alone
    // are no name either (the list would show the save as an empty row): they are cleared.
    if (!name || std::strspn(name, " ") == std::strlen(name)) {
        if (nameBox) {
            if (name && *name)
                nameBox->SetText("");
            nameBox->SetWritable(true);
        }
        return;
    }
    ScreenHost* host = ScreenHost::Current();
    // A name no save may have (a path, a leading dot) is refused as such: the box says why,
    // and the panel keeps the name for the player to mend.
    if (host && !host->IsSaveFileName(name)) {
        host->MessageBox("GSS_SaveTitle", "GSS_SaveBadName", 0);
        if (nameBox)
            nameBox->SetWritable(true);
        return;
    }
    if (host && !host->SaveGame(name))
        host->MessageBox("GSS_SaveTitle", "GSS_SaveFailed", 0);
    if (nameBox) {
        nameBox->SetWritable(false);
        nameBox->SetText("");
    }
    FillSaveList();
    Back();
}

std::string GIStartScrn::ListedSave(const char* shown) const
{
    const std::string text = shown ? shown : "";
    auto showsAs = [&](int row) {
        if (row < 0 || row >= int(listedSaves.size()))
            return false;
        char upper[DGuiEditBox::MaxText + 1];
        std::snprintf(upper, sizeof upper, "%s", listedSaves[size_t(row)].c_str());
        return text == ToUpperString(upper);
    };
    if (showsAs(chosenRow))
        return listedSaves[size_t(chosenRow)];
    for (int row = 0; row < int(listedSaves.size()); ++row)
        if (showsAs(row))
            return listedSaves[size_t(row)];
    return text;
}

void GIStartScrn::LoadAndClose(const char* shown)
{
    const std::string name = ListedSave(shown);
    Close();
    ScreenHost* host = ScreenHost::Current();
    // Behind the start screen no game runs that a refused load could leave as it was.
    const bool gameRan = ScreenView::Main() && !ScreenView::Main()->AtStartScreen();
    if (!host || host->LoadGame(name.c_str()))
        return;
    // A save that does not load is refused with a word to the player that says what became
    // of the game, as the log does: one that is there but does not read whole, one whose file
    // name the game does not take (a file put in the folder by hand), one that is not there
    // (any more). Without a name nothing was asked for.
    if (name.find_first_not_of(' ') != std::string::npos) {
        const ScreenHost::LoadRefusal left = host->LastLoadRefusal();
        const bool kept = gameRan && left == ScreenHost::LoadRefusal::GameKept;
        const char* text = kept ? "GSS_LoadMissing" : "GSS_LoadMissingNoGame";
        if (!host->IsSaveFileName(name.c_str()))
            text = "GSS_LoadBadName";
        else if (PPath::PathExists(PPath::ToNative(host->SaveFilePath(name.c_str()).c_str()).c_str()))
            text = kept                                         ? "GSS_LoadFailed"
                   : left == ScreenHost::LoadRefusal::NewGame ? "GSS_LoadFailedNewGame"
                                                              : "GSS_LoadFailedNoGame";
        host->MessageBox("GSS_SaveTitle", text, 0);
    }
    // Without a game to go on with, the player is not left before an empty screen.
    if (ScreenView::Main() && ScreenView::Main()->AtStartScreen())
        Open(KindMenu);
}

void GIStartScrn::HoldMenuUnderPointer()
{
    if (!visible || kind != KindMenu || !menu || !g_application)
        return;
    menuHeld = true;
    menuHeldTicked = false;
    menuHeldTime = 0.0f;
    menuHeldX = g_application->mouseX;
    menuHeldY = g_application->mouseY;
}

bool GIStartScrn::MenuHeld() const
{
    if (!menuHeld || !g_application || kind != KindMenu)
        return false;
    constexpr int reach = PInputTranslator::DoubleClickBox / 2;
    return std::abs(g_application->mouseX - menuHeldX) <= reach && std::abs(g_application->mouseY - menuHeldY) <= reach &&
           menuHeldTime * 1000.0f <= float(PInputTranslator::DoubleClickMs);
}

// ---- the menu's actions --------------------------------------------------------------------

void GIStartScrn::ActionResume() { Close(); }

void GIStartScrn::ActionMovieMode()
{
    Close();
    StartOrMenu(kMovieMission, true, true);
}

void GIStartScrn::ActionDemoMission()
{
    Close();
    // The demo is a new game: a universe already played in (the demo mission used up, a
    // game loaded, the film's mission run) is read anew from the database first.
    ScreenHost* host = ScreenHost::Current();
    if (ScreenView::Main() && ScreenView::Main()->UniversePlayed() && host && !host->NewGame()) {
        Open(KindMenu);
        return;
    }
    StartOrMenu(kDemoMission, false, true);
}

void GIStartScrn::StartOrMenu(int mission, bool enterNow, bool chosen)
{
    // A mission the universe cannot start (none by that number, or no place for it) would
    // leave the player before an empty screen: the menu comes back instead. A player who
    // chose it from the menu is told why nothing starts (the log line names the mission).
    if (!ScreenView::Main() || ScreenView::Main()->StartMission(mission, nullptr, enterNow))
        return;
    Open(KindMenu);
    ScreenHost* host = ScreenHost::Current();
    if (!chosen || !host)
        return;
    const bool held = g_universe && mission >= 1 && mission < UUniverse::kMissions &&
                      g_universe->missions[mission].IsDefined();
    const char* text = held ? "GSS_StartFailed" : mission == kMovieMission ? "GSS_NoMovie" : "GSS_NoDemo";
    host->MessageBox("GSS_MainMenu", text, 0);
}

// The panel opens from the menu and goes back to it when left.
void GIStartScrn::ActionSaveGame() { PrepareSave(); }

void GIStartScrn::ActionLoadGame() { PrepareLoad(); }

void GIStartScrn::ActionOptions() { SetKind(KindOptions); }

void GIStartScrn::ActionMainMenu()
{
    Close();
    if (ScreenView::Main()) {
        ScreenView::Main()->SetMode(ScreenView::ModeNone);
        ScreenView::Main()->GoToStartScreen(KindMenu);
    }
}

void GIStartScrn::ActionQuit()
{
    if (ScreenView::Main())
        ScreenView::Main()->GoToStartScreen(KindClosing);
    skipped = true;
}

// ---- input ---------------------------------------------------------------------------------

bool GIStartScrn::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    if (msg == 256) {
        if (wParam == 27) {
            if (direct) {
                Close();
            } else {
                switch (kind) {
                case KindMenu:
                    if (!ScreenView::Main() || !ScreenView::Main()->AtStartScreen())
                        Close();
                    break;
                case KindClosing:
                    SkipSlides();
                    break;
                case KindOpening:
                case KindLoad:
                case KindSave:
                case KindOptions:
                    SetKind(KindMenu);
                    break;
                default:
                    break;
                }
            }
        }
        return true; // every key-down
    }
    if (msg == 513) {
        if (kind == KindClosing) {
            SkipSlides();
            return true;
        }
        if (kind == KindOpening) {
            SetKind(KindMenu);
            return true;
        }
    }
    return false;
}

bool GIStartScrn::OnCommand(int code, const char* name, uint32_t event)
{
    if (code != 102)
        return false;
    const uint32_t what = event & 0xFFFF;
    const int n = static_cast<int>(event >> 16);
    switch (what) {
    case 1000:
    case 1001:
        if (StartNamed(name, "loadsave_butt")) {
            const std::string file = EditText(nameBox);
            if (isLoad)
                LoadAndClose(file.c_str());
            else
                SaveAndBack(file.c_str());
            HoldMenuUnderPointer();
            return true;
        }
        if (StartNamed(name, "loadsave_cancel")) {
            Back();
            HoldMenuUnderPointer();
        }
        return true; // any other button: handled
    case 2000:
    case 2001:
        if (StartNamed(name, "loadsave_fname") && !isLoad && nameBox)
            nameBox->SetWritable(true);
        return true;
    case 2005:
        if (StartNamed(name, "loadsave_fname")) {
            const std::string file = EditText(nameBox);
            if (isLoad)
                LoadAndClose(file.c_str());
            else
                SaveAndBack(file.c_str());
        }
        return true;
    case 3001:
        if (StartNamed(name, "loadsave_list")) {
            const std::string file = EditText(nameBox);
            if (isLoad)
                LoadAndClose(file.c_str());
            else
                SaveAndBack(file.c_str());
            HoldMenuUnderPointer();
        }
        return true;
    case 3007:
        if (StartNamed(name, "menu")) {
            if (MenuHeld()) {
                menu->SelectRow(-1);
                return true;
            }
            if (menu)
                menu->Hide();
            if (n >= 0 && n < kMenuRows && actions[n])
                (this->*actions[n])();
            return true;
        }
        if (StartNamed(name, "loadsave_list")) {
            if (saveList && nameBox) {
                if (auto* cell = dynamic_cast<DGuiEditBox*>(saveList->GetCell(0, n))) {
                    nameBox->SetText(EditText(cell).c_str());
                    nameBox->SetWritable(true);
                    chosenRow = n;
                }
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}
