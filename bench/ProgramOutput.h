// Runs another program (an older build of a benchmark, for side-by-side figures, or this
// benchmark again as a child of one kind) and reads what it prints.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
    // The program's environment as "NAME=value" entries; null: this program's own.
    const std::vector<std::string>* environment = nullptr;
    // The program's errors go to this program's standard error (else nowhere).
    bool showErrors = false;
    // Called with the output read so far after every read; once it answers true nothing more
    // is read (the program still runs to its end and is waited for).
    std::function<bool(const std::string&)> enough;
    // The folder the program starts in (null: this program's own).
    const char* folder = nullptr;
    // Set to the program's peak resident memory in KiB once it has ended.
    long* peakKiB = nullptr;
};

// The standard output of the program run with these arguments; false when it cannot be
// started or does not end with exit code 0.
inline bool ProgramOutput(const std::string& program, std::vector<std::string> args, std::string& text,
                          const ProgramRun& run = {})
{
    text.clear();
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (!run.showErrors)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (run.environment) {
        for (const std::string& e : *run.environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    // The child starts in the folder given: this process steps into it for the start.
    std::string home;
    if (run.folder) {
        char here[4096];
        if (!getcwd(here, sizeof here) || chdir(run.folder) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            close(out[0]);
            close(out[1]);
            return false;
        }
        home = here;
    }
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), run.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (run.folder && chdir(home.c_str()) != 0)
        home.clear();
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, size_t(n));
        if (run.enough && run.enough(text))
            break;
    }
    close(out[0]);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    if (run.peakKiB)
        *run.peakKiB = use.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
