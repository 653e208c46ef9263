// Program entry: answers --help and --version, refuses switches it does not know (status 2,
// with the usage on stderr), then builds the game application, brings it up and runs it
// until the window closes. A start-up that fails ends the program with status 1 and one line
// on stderr.

#include "_game/GameApplication.h"
#include "engine/Log.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    std::string dataFolder, bad;
    switch (GameApplication::CheckArguments(argc, argv, args, dataFolder, bad)) {
    case GameApplication::ProgramRequest::Help:
        std::fputs(GameApplication::UsageText().c_str(), stdout);
        return 0;
    case GameApplication::ProgramRequest::Version:
        std::printf("%s\n", GameApplication::VersionText());
        return 0;
    case GameApplication::ProgramRequest::Unknown:
        std::fprintf(stderr, "kestrune: unknown switch \"%s\"\n%s", DApplication::MessageText(bad).c_str(),
                     GameApplication::UsageText().c_str());
        return 2;
    case GameApplication::ProgramRequest::Run:
        break;
    }
    std::vector<const char*> gameArgv = {argv[0]};
    for (const std::string& a : args)
        gameArgv.push_back(a.c_str());

    bool log = false;
    uint32_t frames = 0;
    bool shot = false, framesGiven = false;
    std::string commandLine = GameApplication::TakeDebugSwitches(
        GameApplication::BuildCommandLine(int(gameArgv.size()), gameArgv.data()), log, frames, &shot, &framesGiven);
    LogEnable(log);
    // "/frames:0": the game starts and closes again before its first frame (a script that
    // computes the count may come to 0); there is then no frame to take a picture of.
    const bool noFrame = framesGiven && frames == 0;
    if (noFrame && shot) {
        std::fputs("kestrune: /frames:0 draws no frame: no screenshot is taken\n", stderr);
        shot = false;
    }

    auto* app = new GameApplication();
    app->SetDataFolder(dataFolder);
    app->CloseAfterFrames(frames);
    if (shot)
        app->ScreenshotAtFrame(frames ? frames : 1);
    if (app->Startup(commandLine.c_str(), "Dormanthe III: Kestrune >>DEMO<<", "")) {
        if (noFrame)
            app->Quit(); // the window closes as the player would close it, before any frame
        app->Run();      // ends by deleting the application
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
