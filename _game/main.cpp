// Program entry: builds the game application, brings it up and runs it until the window
// closes. A start-up that fails ends the program with status 1 and one line on stderr.

#include "_game/GameApplication.h"
#include "_game/Log.h"

#include <cstdio>

int main(int argc, char** argv)
{
    bool log = false;
    uint32_t frames = 0;
    bool shot = false;
    std::string commandLine =
        GameApplication::TakeDebugSwitches(GameApplication::BuildCommandLine(argc, argv), log, frames, &shot);
    LogEnable(log);

    auto* app = new GameApplication();
    app->CloseAfterFrames(frames);
    if (shot)
        app->ScreenshotAtFrame(frames ? frames : 1);
    if (app->Startup(commandLine.c_str(), "Dormanthe III: Kestrune >>DEMO<<", "")) {
        app->Run(); // ends by deleting the application
        return 0;
    }
    // A run that does its work during start-up (the "txtlist" header) ends there, without
    // a failure.
    const bool failed = !app->doneAtStartup;
    if (failed)
        std::fprintf(stderr, "kestrune: %s\n", app->FailureText());
    app->Shutdown();
    delete app;
    return failed ? 1 : 0;
}
