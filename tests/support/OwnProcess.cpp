/*
 * Runs the current test a second time in a freshly started copy of the test program and turns what
 * that copy printed and how it exited into a result here. An environment variable holding the
 * test's full name tells the two sides apart: the copy finds its own name there and goes on, while
 * the caller spawns, reads the copy's output through a pipe until it closes, and only then waits
 * for it. A bad exit becomes a failure, a skip line a skip, and a pass leaves nothing to report.
 */
#include "OwnProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ownprocess {
namespace {

// Names the test the new process is started for.
constexpr const char* kVariable = "KESTRUNE_OWN_PROCESS";

std::string CurrentTest()
{
    // Null while no test is running, which gives the empty name that InOwnProcess refuses.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// This process's environment without the test framework's own settings (a filter, a shuffle,
// an output file the new process would overwrite) and without the skip status of a suite run,
// naming the test.
std::vector<std::string> Environment(const std::string& test)
{
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        // Dropping an inherited kVariable entry as well leaves exactly one in the list, the one
        // added below.
        if (entry.rfind("GTEST_", 0) == 0 || entry.rfind("KESTRUNE_TEST_SKIP_STATUS=", 0) == 0 ||
            entry.rfind(std::string(kVariable) + "=", 0) == 0)
            continue;
        out.push_back(entry);
    }
    out.push_back(std::string(kVariable) + "=" + test);
    return out;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    // The pointers borrow the strings' storage, so texts must stay alive and unchanged until the
    // spawn; the closing null ends the array as argv and envp require.
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// The program's output of the test itself (the framework's banner and summary left out).
std::string FromTheTest(const std::string& output)
{
    const size_t at = output.find("[ RUN      ]");
    if (at == std::string::npos)
        return output;
    const size_t end = output.find("\n[----------]", at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// What the test said when it skipped: the lines after the one that ends in "Skipped", up to
// the framework's skip line.
std::string SkipReason(const std::string& output)
{
    const size_t mark = output.find(": Skipped\n");
    const size_t end = output.find("[  SKIPPED ]");
    if (mark == std::string::npos || end == std::string::npos || end < mark)
        return "skipped in its own process";
    // The 10 is the length of ": Skipped\n", so the reason starts on the following line.
    std::string reason = output.substr(mark + 10, end - mark - 10);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

} // namespace

bool InOwnProcess()
{
    const std::string test = CurrentTest();
    if (test.empty()) {
        ADD_FAILURE() << "InOwnProcess is called from a test's body";
        return false;
    }
    // This match stops the recursion: without it the new process would start yet another one.
    if (const char* own = std::getenv(kVariable); own && test == own)
        return true;

    char program[PATH_MAX] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        ADD_FAILURE() << "the test program cannot find itself: " << std::strerror(errno);
        return false;
    }
    int pipeEnds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the new process; the copies made by
    // dup2 stay open as its stdout and stderr.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the test's own process: " << std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::vector<std::string> arguments = {program, "--gtest_filter=" + test, "--gtest_color=no"};
    std::vector<std::string> environment = Environment(test);
    std::vector<char*> argv = Pointers(arguments), envp = Pointers(environment);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this end stayed open here, the read loop below would never see the end of the output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        ADD_FAILURE() << "the test's own process did not start: " << std::strerror(spawned);
        return false;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, size_t(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "in its own process the test ended with "
                      << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status)))
                      << ":\n"
                      << FromTheTest(output);
    } else if (output.find("[  SKIPPED ] " + test) != std::string::npos) {
        const std::string reason = SkipReason(output);
        // GTEST_SKIP returns without a value, which a bool function cannot do, hence the void
        // lambda.
        [&] { GTEST_SKIP() << reason; }();
    } else if (output.find("[       OK ] " + test) == std::string::npos) {
        // A filter that matches no test can still exit with 0, so a pass needs the test's own OK
        // line.
        ADD_FAILURE() << "the test did not run in its own process:\n" << output;
    }
    return false;
}

} // namespace ownprocess
