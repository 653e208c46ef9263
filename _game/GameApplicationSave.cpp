// Saved games: the text sections of the strategic game in one file of the "save" folder.

#include "_game/GameApplication.h"

#include "_game/AGalaxy.h"
#include "_game/GVSpace.h"
#include "_game/SaveChecksum.h"
#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "gui/GIInterface.h"
#include "platform/PFile.h"
#include "platform/PPath.h"
#include "platform/PProcess.h"
#include "script/EventDispatch.h"
#include "screens/DialogDesc.h"
#include "screens/GINpcDialog.h"
#include "script/SaveSections.h"
#include "script/ScriptIds.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UUniverse.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>
#include <strings.h>

namespace {

constexpr size_t kMaxSaveName = 200;

void WriteUniverseSection(DStream* stream, const UUniverse::SaveSection& section)
{
    stream->Printf("%s\n", section.keyword);
    section.write(*g_universe, stream);
    stream->Printf("END\n\n");
}

// The sections a saved game must hold, one bit each; VARTREE may come any number of times.
enum SectionBit : unsigned {
    BIT_VARS = 1u << 0,
    BIT_RULES = 1u << 1,
    BIT_UNIVERSE_FIRST = 1u << 2, // then one bit per universe section in table order
};

} // namespace

std::string GameApplication::SaveFolder() { return PPath::UserDataFolder() + "save\\"; }

std::string GameApplication::TidySaveFolder()
{
    RemoveStaleSaves();
    return SaveFolder();
}

std::string GameApplication::SavePath(const char* name) { return SaveFolder() + (name ? name : "") + ".sav"; }

std::string GameApplication::TemporaryPath(const std::string& path)
{
    return path + "." + std::to_string(PProcess::CurrentId()) + ".tmp";
}

std::string GameApplication::RunningGamePath() { return TemporaryPath(SaveFolder() + ".running.sav"); }

bool GameApplication::IsStaleTemporary(const char* fileName, double secondsSinceWritten)
{
    // "<name>.sav.<pid>.tmp", or "<name>.sav.tmp" from before temporaries carried their writer.
    const size_t length = fileName ? std::strlen(fileName) : 0;
    if (length < 8 || strcasecmp(fileName + length - 4, ".tmp") != 0)
        return false;
    const std::string stem(fileName, length - 4);
    if (stem.size() >= 4 && strcasecmp(stem.c_str() + stem.size() - 4, ".sav") == 0)
        return secondsSinceWritten > kStaleTemporaryAge;
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot < 4 || dot + 1 == stem.size() || stem.size() - dot > 10 ||
        strncasecmp(stem.c_str() + dot - 4, ".sav", 4) != 0)
        return false;
    int pid = 0;
    for (size_t i = dot + 1; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9')
            return false;
        pid = pid * 10 + (stem[i] - '0');
    }
    // This program writes its saves on one thread and never looks while it writes: what it
    // meets of its own was left by an earlier run that had the same id.
    if (pid == PProcess::CurrentId())
        return true;
    double ran = -1.0;
    if (!PProcess::IsRunning(pid, &ran))
        return true;
    // A process younger than the file's last write did not write it (a little slack for the
    // clocks' grain).
    constexpr double kSlack = 5.0;
    return ran >= 0.0 && ran + kSlack < secondsSinceWritten;
}

int GameApplication::RemoveStaleSaves()
{
    // A save cut off halfway (the program killed while writing) leaves its temporary file;
    // the save it was to replace is whole, so the temporary goes. Another copy of the game
    // may be writing its own temporary here right now: that one stays.
    const std::string folder = SaveFolder();
    const std::string native = PPath::ToNative(folder.c_str());
    std::vector<std::string> stale;
    std::error_code error;
    const std::time_t now = std::time(nullptr);
    for (std::filesystem::directory_iterator it(native, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat info {};
        if (stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const double age = std::difftime(now, info.st_mtime);
        if (IsStaleTemporary(name.c_str(), age))
            stale.push_back(name);
    }
    int removed = 0;
    for (const std::string& name : stale)
        removed += PPath::RemoveFile((folder + name).c_str()) ? 1 : 0;
    if (removed)
        LogPrint("removed %d unfinished save(s) from %s", removed, folder.c_str());
    return removed;
}

bool GameApplication::IsSaveName(const char* name)
{
    if (!name || !*name || name[0] == '.' || std::strlen(name) > kMaxSaveName)
        return false;
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':' || static_cast<unsigned char>(*c) < 32)
            return false;
    return true;
}

void GameApplication::WriteSaveSections(DStream* stream)
{
    if (!stream || !g_universe)
        return;
    size_t count = 0;
    const UUniverse::SaveSection* sections = UUniverse::SaveSections(&count);
    // UNIVERSE, then the script engine's VARS and RULES, then the rest of the universe.
    WriteUniverseSection(stream, sections[0]);
    SaveScriptSections(stream);
    for (size_t i = 1; i < count; ++i)
        WriteUniverseSection(stream, sections[i]);
    if (g_mainView && g_mainView->dialogScreen) {
        stream->Printf("CDIALOG\n");
        g_mainView->dialogScreen->Save(stream, "");
        stream->Printf("END\n\n");
    }
    if (g_mainView)
        g_mainView->SaveVarTrees(stream);
}

bool GameApplication::ReadSaveSections(DFile* file)
{
    if (!file || !g_universe)
        return false;
    size_t count = 0;
    const UUniverse::SaveSection* sections = UUniverse::SaveSections(&count);
    const unsigned required = BIT_VARS | BIT_RULES | (((1u << count) - 1) * BIT_UNIVERSE_FIRST);
    unsigned seen = 0;
    char word[256];
    while (file->NextToken(word, sizeof word)) {
        if (strcasecmp(word, "GVSPACE") == 0) {
            // The binary tail: the view and its scenes. It ends the file.
            if ((seen & required) != required) {
                LogPrint("ERROR : saved game lacks sections");
                return false;
            }
            return !g_mainView || ReadViewTail(file);
        }
        unsigned bit = 0;
        bool ok = false;
        if (const UUniverse::SaveSection* section = UUniverse::FindSaveSection(word)) {
            bit = BIT_UNIVERSE_FIRST << (section - sections);
            ok = !(seen & bit) && section->read(*g_universe, file);
        } else if (strcasecmp(word, "VARS") == 0) {
            bit = BIT_VARS;
            ok = !(seen & bit) && LoadVarsSection(file);
            if (ok) {
                // The player's race comes with the variables.
                float race = GetPool('U') ? GetPool('U')->GetVarValue("PlayersRace") : 0.0f;
                ok = race >= 0.0f && race < UUniverse::kRaces;
                if (ok)
                    g_universe->playersRace = static_cast<int32_t>(race);
            }
        } else if (strcasecmp(word, "RULES") == 0) {
            bit = BIT_RULES;
            ok = !(seen & bit) && LoadRulesSection(file);
        } else if (strcasecmp(word, "CDIALOG") == 0) {
            // The dialogs of the battle; without a main view they are read and let go.
            if (GINpcDialog* dialogs = g_mainView ? g_mainView->dialogScreen : nullptr) {
                ok = dialogs->Load(file);
            } else {
                std::vector<std::unique_ptr<DialogDesc>> dropped;
                ok = GINpcDialog::ReadSection(file, dropped);
            }
        } else if (strcasecmp(word, "VARTREE") == 0) {
            ok = LoadVarTreeSection(file);
        }
        // A section that ran into the end of the file never met its own end: the file was
        // cut short.
        if (!ok || file->TextPosition() >= file->Size()) {
            LogPrint("ERROR : saved game section %s does not read", word);
            file->ReportError();
            return false;
        }
        seen |= bit;
    }
    if ((seen & required) != required) {
        LogPrint("ERROR : saved game lacks sections");
        return false;
    }
    // With a main view the file ends with the view's part: without it the file was cut.
    if (g_mainView) {
        LogPrint("ERROR : saved game has no view part");
        return false;
    }
    return true;
}

bool GameApplication::ReadViewTail(DFile* file)
{
    // The tail starts right after the keyword's line end; the text part holds no zero byte,
    // so the text position is the stream position there. The file's text holds the whole
    // save as it was read (the checksum line taken off).
    const uint32_t at = file->TextPosition();
    const char* text = file->Text();
    if (!text || at + 2 > file->Size() || text[at] != '\r' || text[at + 1] != '\n') {
        LogPrint("ERROR : saved game has no view part");
        return false;
    }
    DStream in;
    if (!in.OpenMemory(text, file->Size(), true)) {
        LogPrint("ERROR : saved game view part cannot be opened");
        return false;
    }
    in.Seek(at + 2);
    if (in.Position() != at + 2 || !g_mainView->LoadState(&in)) {
        LogPrint("ERROR : saved game view part does not read");
        return false;
    }
    return true;
}

bool GameApplication::WritesBack(const DFile& file)
{
    PMemoryFile memory;
    if (memory.Path().empty() || (g_mainView && !g_mainView->CanSave()) || !WriteGameFile(memory.Path()))
        return true;
    std::ifstream in(memory.Path(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view read(file.Text() ? file.Text() : "", file.Text() ? file.Size() : 0);
    return written.size() == read.size() + SaveChecksum::kLineSize && written.compare(0, read.size(), read) == 0;
}

bool GameApplication::WriteGameFile(const std::string& path)
{
    DStream out;
    if (!out.OpenWrite(path.c_str(), nullptr, false, true)) {
        LogWarning("cannot write the saved game %s", PPath::ToNative(path.c_str()).c_str());
        return false;
    }
    WriteSaveSections(&out);
    bool ok = true;
    if (g_mainView) {
        out.Printf("GVSPACE\n");
        ok = g_mainView->SaveState(&out);
    }
    // Written last, over everything before it.
    SaveChecksum::Write(&out);
    // Commit flushes the pending zero run and puts the file on the disk.
    return out.Commit() && ok;
}

bool GameApplication::SaveGame(const char* name)
{
    if (!IsSaveName(name) || !g_universe || !g_mainView)
        return false;
    // Only the galaxy map, a system view and a running battle can be saved.
    if (!g_mainView->CanSave()) {
        LogPrint("the game cannot be saved here");
        return false;
    }
    const std::string path = SavePath(name);
    const std::string temporary = TemporaryPath(path);
    // The folder (and the player's data folder above it) is made when missing.
    const std::string folder = PPath::ToNative(SaveFolder().c_str());
    if (!PPath::MakeFolders(folder)) {
        LogWarning("cannot write saved games into %s", folder.c_str());
        return false;
    }
    RemoveStaleSaves();

    // The old save goes only once the new one is whole on the disk.
    bool ok = WriteGameFile(temporary) && PPath::ReplaceFile(temporary.c_str(), path.c_str());
    if (!ok) {
        const std::string native = PPath::ToNative(path.c_str());
        if (PPath::PathExists(native.c_str()))
            LogWarning("cannot write the saved game %s; the old one is kept", native.c_str());
        else
            LogWarning("cannot write the saved game %s", native.c_str());
        PPath::RemoveFile(temporary.c_str());
    }
    restartClock = true;
    return ok;
}

GameApplication::SaveRead GameApplication::OpenSaveBytes(const char* path, const char* bytes, size_t size,
                                                         DFilePtr& file)
{
    file.reset();
    size_t content = size;
    const SaveChecksum::Result sealed = SaveChecksum::Check(bytes, size, &content);
    if (sealed == SaveChecksum::Result::Damaged) {
        LogPrint("ERROR : saved game \"%s\" does not match its checksum", path ? path : "");
        return SaveRead::Damaged;
    }
    if (content > DFile::MaxTextSize) {
        LogPrint("***** file not read: \"%s\", %llu bytes, too large to be a saved game", path ? path : "",
                 static_cast<unsigned long long>(content));
        return SaveRead::Unreadable;
    }
    file.reset(DFile::FromText(path ? path : "", bytes, static_cast<uint32_t>(content)));
    if (!file) {
        LogPrint("***** file not read: \"%s\", no memory to hold it", path ? path : "");
        return SaveRead::Unreadable;
    }
    return sealed == SaveChecksum::Result::None ? SaveRead::Unsealed : SaveRead::Read;
}

GameApplication::SaveRead GameApplication::ReadSaveFile(const std::string& path, DFilePtr& file)
{
    file.reset();
    const std::string native = PPath::ToNative(path.c_str());
    // One read of the one file: the text part and the view's binary tail both come from it,
    // whatever another copy of the game saves under the same name meanwhile. The checksum
    // line is no part of the largest text a save may hold.
    constexpr uint64_t kLargest = uint64_t(DFile::MaxTextSize) + SaveChecksum::kLineSize;
    auto tooLarge = [&](uint64_t size) {
        LogPrint("***** file not read: \"%s\", %llu bytes, too large to be a saved game", path.c_str(),
                 static_cast<unsigned long long>(size));
        LogWarning("the saved game %s was not loaded: it is too large to be a save (%llu bytes, a save holds at "
                   "most %u)",
                   native.c_str(), static_cast<unsigned long long>(size), DFile::MaxTextSize);
        return SaveRead::Unreadable;
    };
    DFilePtr disk(g_FileSystem ? g_FileSystem->Open(path.c_str(), nullptr, false, true, nullptr, false) : nullptr);
    if (!disk) {
        // A file that is there but is not read (a folder, a pipe, one beyond any size) is a
        // damaged save to the player: the line says what it is.
        struct stat st;
        if (::stat(native.c_str(), &st) != 0)
            return SaveRead::Missing;
        if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > kLargest)
            return tooLarge(uint64_t(st.st_size));
        LogWarning("the saved game %s was not loaded: %s", native.c_str(),
                   S_ISREG(st.st_mode) ? "it cannot be read" : "it is not a plain file");
        return SaveRead::Unreadable;
    }
    const uint32_t size = disk->Size();
    if (size > kLargest)
        return tooLarge(size);
    std::string bytes(size, '\0');
    if (disk->Read(bytes.data(), size) != size) {
        LogWarning("the saved game %s was not loaded: it cannot be read", native.c_str());
        return SaveRead::Unreadable;
    }
    disk.reset();
    return OpenSaveBytes(path.c_str(), bytes.data(), bytes.size(), file);
}

bool GameApplication::ReadGameFile(DFile* file)
{
    // The battle and whatever the view keeps of the old tree go before the tree itself.
    if (g_mainView) {
        g_mainView->ClearForLoad();
        g_mainView->target = g_mainView->requestedScene = nullptr;
    }
    g_universe->Reset();
    g_strategyRuleSet.ResetRuleEnables();
    FreeLoadedVarTrees();
    if (g_mainView)
        g_mainView->universePlayed = true;
    const bool ok = ReadSaveSections(file);
    // The dialogs were read before the battle whose ships they name.
    if (ok && g_mainView && g_mainView->dialogScreen)
        g_mainView->dialogScreen->ResolveLoadedObjects();
    // Variable sets no battle object took are not kept.
    FreeLoadedVarTrees();
    if (ok)
        g_universe->RenumberDisplacedMissionPools();
    return ok;
}

bool GameApplication::LoadGame(const char* name)
{
    // A load refused before anything of it is read leaves the game as it was.
    lastLoadRefusal = LoadRefusal::GameKept;
    if (!IsSaveName(name) || !g_universe || !g_FileSystem)
        return false;
    const std::string path = SavePath(name);
    const std::string native = PPath::ToNative(path.c_str());
    DFilePtr file;
    const SaveRead read = ReadSaveFile(path, file);
    switch (read) {
    case SaveRead::Read:
    case SaveRead::Unsealed:
        break;
    case SaveRead::Damaged:
        // Refused before anything of it was read: the running game is as it was.
        LogWarning("the saved game %s is damaged and was not loaded", PPath::ToNative(path.c_str()).c_str());
        return false;
    case SaveRead::Missing:
    case SaveRead::Unreadable:
        return false;
    }

    // The running game is put aside first: a file that does not read whole leaves the game
    // as it was, never half loaded. It is kept in memory, so that a save folder that is full
    // or cannot be written does not cost the running game; on the disk only where the system
    // offers no such memory.
    PMemoryFile memory;
    std::string aside = memory.Path();
    // The numbers handed out so far: a refused file leaves them as they were.
    const uint32_t ids = scriptids::Counter();
    bool keptAside = false;
    bool asideOnDisk = false;
    // At the start screen no game runs: the universe behind it is what the last game left,
    // which no menu line goes back to.
    const bool gameRuns = g_mainView && !g_mainView->AtStartScreen();
    if (g_mainView && g_mainView->CanSave()) {
        keptAside = !aside.empty() && WriteGameFile(aside);
        if (!keptAside) {
            aside = RunningGamePath();
            asideOnDisk = true;
            keptAside = WriteGameFile(aside);
        }
    }
    bool ok = ReadGameFile(file.get());
    // A save without the checksum line cannot say whether it was damaged: it is taken only
    // when its structure holds, that is when the game it made writes back the very bytes it
    // was read from (a byte that changed in a keyword, a blank, a count or the view's binary
    // part does not come back), and the player hears that it was not checked.
    bool writesBack = true;
    if (ok && read == SaveRead::Unsealed) {
        writesBack = WritesBack(*file);
        ok = writesBack;
    }
    file.reset();
    if (!writesBack) {
        LogPrint("ERROR : saved game \"%s\" has no checksum line and does not write back as it was read", path.c_str());
        LogWarning("the saved game %s has no checksum line and does not hold together: it is damaged and was not "
                   "loaded",
                   native.c_str());
    } else if (ok && read == SaveRead::Unsealed) {
        LogWarning("the saved game %s has no checksum line (a save from before saves had one): it was loaded "
                   "unchecked; saved again, it gets the line",
                   native.c_str());
    }
    if (!ok) {
        if (writesBack)
            LogWarning("the saved game %s is damaged or incomplete and was not loaded", native.c_str());
        bool restored = false;
        if (keptAside) {
            DFilePtr again;
            restored = ReadSaveFile(aside, again) == SaveRead::Read && ReadGameFile(again.get());
        }
        // The game brought back numbers its new characters and ships as the untouched game
        // would have.
        if (restored && !scriptids::RestoreCounter(ids))
            LogPrint("the numbering of new objects goes on after %u", scriptids::Counter());
        if (restored) {
            lastLoadRefusal = LoadRefusal::GameKept;
            LogPrint("ERROR : saved game \"%s\" does not load; the game goes on as it was", path.c_str());
        } else {
            // Nothing to go back to (or it did not read either): the universe is read anew
            // from the database. Behind the start screen that is all there is to it; over a
            // game that could not be put aside, that game is lost and a new one begins.
            lastLoadRefusal = gameRuns ? LoadRefusal::NewGame : LoadRefusal::NoGame;
            LogPrint(gameRuns ? "ERROR : saved game \"%s\" does not load; the game that ran is lost, a new game starts"
                              : "ERROR : saved game \"%s\" does not load; the start screen stays",
                     path.c_str());
            NewGame();
            if (g_mainView && g_mainView->state != GVSpace::StateStartScreen)
                g_mainView->GoToGalaxy();
        }
    }
    if (asideOnDisk)
        PPath::RemoveFile(aside.c_str());
    // The view's screens came back hidden with its mode: the battle's dialogs still queued
    // show again.
    if (GINpcDialog* dialogs = ok && g_mainView ? g_mainView->dialogScreen : nullptr;
        dialogs && !dialogs->QueueList().empty() && !dialogs->visible)
        dialogs->Show();
    restartClock = true;
    return ok;
}

bool GameApplication::NewGame()
{
    if (g_mainView) {
        g_mainView->DeleteScenes();
        g_mainView->target = g_mainView->requestedScene = nullptr;
        // The galaxy's markers stand for systems of the universe that is about to go.
        if (g_mainView->galaxy)
            g_mainView->galaxy->ClearMarks();
    }
    DeleteQueuedRuleSets();
    FreeLoadedVarTrees();
    InstallUniversePool();
    g_strategyRuleSet.ResetRuleEnables();
    g_strategyRuleSet.ResetMachines();
    if (!g_universe)
        new UUniverse();
    const bool ok = g_universe->Init();
    if (!ok)
        LogPrint("ERROR : the universe does not load: %s, line %u: %s", g_universe->ErrorFile().c_str(),
                 g_universe->ErrorLine(), g_universe->ErrorText().c_str());
    // The screens start afresh on the new universe, as after a load: what they held of the
    // old one is gone.
    if (g_mainView) {
        g_mainView->universePlayed = false;
        GIInterface::ResetAll();
    }
    return ok;
}

void GameApplication::InstallUniversePool()
{
    // The strategy variables file may be missing.
    auto* pool = new VarTree('U');
    g_strategyRuleSet.SetPool(pool, true);
    pool->BindPool();
    static const char kVariables[] = "universe\\strategy\\variables.ini";
    DFilePtr file(g_FileSystem ? g_FileSystem->Open(kVariables, nullptr, true, false, nullptr, false) : nullptr);
    if (!file)
        LogPrint("no strategy variables");
    // The variables close with "end" like a saved game's: a file cut short ends before it.
    else if (!pool->LoadSavedVars(file.get())) {
        char rest[8];
        const bool cut = !file->NextToken(rest, sizeof rest);
        LogWarning("%s, line %u: %s; the strategy rules start without the rest of the file",
                   PPath::ToNative(file->Path()).c_str(), file->Line(),
                   cut ? "the file ends before its \"end\"" : "not a variable");
    }
}
