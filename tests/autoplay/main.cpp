// The automatic player's program.
//
//   autoplay [--from S] [--seeds N] [--turns T] [--steps M] [--jobs J] [--verbose]
//       plays seeds S to S+N-1 (each in a process of its own, J at a time), prints the table
//       and exits 1 when anything that must always hold failed;
//   autoplay --seed S [--turns T] [--steps M] [--record FILE] [--verbose] [--no-fresh]
//       plays one seed in this process and writes its record (to FILE, else to stdout);
//   autoplay --check-save FILE
//       loads a saved game in a fresh game, writes it again and compares the bytes;
//   autoplay --views [--verbose]
//       plays the file browser (on a ship and on the textures), the film and the city through
//       their keys and the mouse, and exits 1 when they did not answer as they should.
//
// It runs on the staged data of the build it belongs to, headless (SDL's offscreen video and
// dummy audio unless the environment says otherwise), in a player's home of its own.

#include "autoplay/Autoplayer.h"
#include "autoplay/PlayRecord.h"
#include "autoplay/Views.h"

#include "_game/GameApplication.h"
#include "gui/GIInterface.h"
#include "platform/PPath.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string SaveFile(const char* name) { return PPath::ToNative(GameApplication::SavePath(name).c_str()); }

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = 0;
    return path;
}

void Usage()
{
    std::fprintf(stderr, "usage: autoplay [--from S] [--seeds N] [--turns T] [--steps M] [--jobs J] [--verbose]\n"
                         "       autoplay --seed S [--turns T] [--steps M] [--record FILE] [--verbose] [--no-fresh]\n"
                         "       autoplay --check-save FILE\n"
                         "       autoplay --views [--verbose]\n");
}

// While the loaded game plays on, a modal screen it opens (the evaluation of a battle that
// ends, a message box) runs its frames inside the frame that opened it, waiting for a
// player's click: this screen, which ticks in those frames, closes it after a second.
class ModalCloser : public GIInterface {
public:
    const char* GetName() override { return "autoplay-check"; }
    void OnHide() override { Show(); } // the view hides every screen when it changes mode
    void Tick(float) override
    {
        GameApplication* app = g_gameApplication;
        if (!app || !app->modalScreen) {
            frames = 0;
            return;
        }
        if (++frames > 24) {
            frames = 0;
            app->EndModal(0);
        }
    }

private:
    int frames = 0;
};

// A fresh game loads the save, writes it again, and the bytes are the same.
int CheckSave(const std::string& file)
{
    const std::string home = testpaths::MakeTempDir("autoplay-check");
    PPath::SetUserFolders(home + "/config/", home + "/");
    int status = 0;
    {
        gamerun::GameRun game;
        ModalCloser closer;
        closer.Show();
        if (!game.Start("")) {
            std::printf("the game does not start: %s\n", game.Failure());
            status = 2;
        } else {
            game.Run(0.5f);
            std::filesystem::create_directories(std::filesystem::path(SaveFile("fresh")).parent_path());
            std::filesystem::copy_file(file, SaveFile("fresh"),
                                       std::filesystem::copy_options::overwrite_existing);
            if (!game.app->LoadGame("fresh")) {
                std::printf("the save does not load\n");
                status = 1;
            } else if (!game.app->SaveGame("again")) {
                std::printf("the loaded save cannot be saved again\n");
                status = 1;
            } else {
                const std::string a = Bytes(file), b = Bytes(SaveFile("again"));
                if (a != b) {
                    size_t at = 0;
                    while (at < a.size() && at < b.size() && a[at] == b[at])
                        ++at;
                    std::printf("written again it differs at byte %zu of %zu/%zu\n", at, a.size(), b.size());
                    // Both kept beside each other for a look at where they part.
                    if (const char* keep = std::getenv("AUTOPLAY_KEEP_SAVES"); keep && *keep) {
                        std::ofstream(std::string(keep) + "/first.sav", std::ios::binary) << a;
                        std::ofstream(std::string(keep) + "/again.sav", std::ios::binary) << b;
                    }
                    status = 1;
                } else {
                    // The loaded game plays on.
                    game.Run(3.0f);
                    std::printf("loaded, written again the same, played on\n");
                }
            }
        }
    }
    PPath::SetUserFolders("", "");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}

int PlayOne(const autoplay::Options& options, const std::string& recordFile)
{
    autoplay::Autoplayer player(options);
    const autoplay::PlayRecord record = player.Play();
    const std::string text = record.Write();
    if (recordFile.empty()) {
        std::fputs(text.c_str(), stdout);
    } else {
        std::ofstream(recordFile) << text;
    }
    return record.failures.empty() ? 0 : 1;
}

// Each seed in a process of its own, jobs at a time; the records read back into the table.
int PlayMany(uint32_t from, int seeds, const std::vector<std::string>& passOn, int jobs)
{
    const std::string self = Self();
    const std::string folder = testpaths::MakeTempDir("autoplay-records");
    std::vector<pid_t> running;
    std::vector<autoplay::PlayRecord> records;
    std::vector<uint32_t> crashed;
    auto recordOf = [&](uint32_t seed) { return folder + "/" + std::to_string(seed) + ".rec"; };
    std::vector<std::pair<pid_t, uint32_t>> children;
    auto reap = [&](bool block) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, block ? 0 : WNOHANG);
        if (pid <= 0)
            return false;
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].first == pid) {
                const uint32_t seed = children[i].second;
                children.erase(children.begin() + ptrdiff_t(i));
                autoplay::PlayRecord r;
                if (!r.Read(Bytes(recordOf(seed)))) {
                    // The seed's process ended without its record: a crash, written as such.
                    r = autoplay::PlayRecord();
                    r.seed = seed;
                    autoplay::Failure f;
                    f.invariant = autoplay::NothingBroken;
                    f.what = WIFSIGNALED(status) ? "the game crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                                                 : "the game ended without a record (status " +
                                                       std::to_string(WEXITSTATUS(status)) + ")";
                    f.state = "replay: autoplay --seed " + std::to_string(seed) + " --verbose";
                    r.failures.push_back(f);
                }
                records.push_back(r);
                std::fprintf(stderr, "seed %u: %d turns, %d steps, %zu failures\n", seed, r.turns, r.steps,
                             r.failures.size());
                return true;
            }
        return true;
    };
    for (int i = 0; i < seeds; ++i) {
        while (int(children.size()) >= jobs)
            reap(true);
        const uint32_t seed = from + uint32_t(i);
        std::vector<std::string> args = {self, "--seed", std::to_string(seed), "--record", recordOf(seed)};
        args.insert(args.end(), passOn.begin(), passOn.end());
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(self.c_str(), argv.data());
            _exit(127);
        }
        children.emplace_back(pid, seed);
    }
    while (!children.empty())
        reap(true);
    std::sort(records.begin(), records.end(),
              [](const autoplay::PlayRecord& a, const autoplay::PlayRecord& b) { return a.seed < b.seed; });
    std::fputs(autoplay::Table(records).c_str(), stdout);
    for (const autoplay::PlayRecord& r : records)
        if (!r.failures.empty() && !r.trail.empty()) {
            std::printf("\nseed %u, the steps before its first failure:\n", r.seed);
            for (const std::string& s : r.trail)
                std::printf("  %s\n", s.c_str());
        }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    for (const autoplay::PlayRecord& r : records)
        if (!r.failures.empty())
            return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    autoplay::Options options;
    options.self = Self();
    std::string recordFile, checkFile;
    bool one = false, views = false;
    uint32_t from = 1;
    int seeds = 1;
    int jobs = int(sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<std::string> passOn;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seed" && hasValue) {
            options.seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
            one = true;
        } else if (a == "--from" && hasValue) {
            from = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--seeds" && hasValue) {
            seeds = std::atoi(argv[++i]);
        } else if (a == "--turns" && hasValue) {
            options.turns = std::atoi(argv[++i]);
            passOn.insert(passOn.end(), {a, argv[i]});
        } else if (a == "--steps" && hasValue) {
            options.maxSteps = std::atoi(argv[++i]);
            passOn.insert(passOn.end(), {a, argv[i]});
        } else if (a == "--jobs" && hasValue) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--record" && hasValue) {
            recordFile = argv[++i];
        } else if (a == "--check-save" && hasValue) {
            checkFile = argv[++i];
        } else if (a == "--views") {
            views = true;
        } else if (a == "--verbose") {
            options.verbose = true;
            passOn.push_back(a);
        } else if (a == "--no-fresh") {
            options.freshProcess = false;
            passOn.push_back(a);
        } else {
            Usage();
            return 2;
        }
    }
    if (!checkFile.empty())
        return CheckSave(checkFile);
    if (views)
        return autoplay::PlayViews(options.verbose);
    if (one)
        return PlayOne(options, recordFile);
    if (seeds < 1) {
        Usage();
        return 2;
    }
    return PlayMany(from, seeds, passOn, jobs);
}
