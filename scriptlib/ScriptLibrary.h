#pragma once
// The script function library as a whole. Its built-ins register themselves, each file's
// static objects when the file is linked; but nothing refers to those objects, so a program
// links the files only through this function, which refers to every file's anchor and names
// the files to the script engine's registry. The application calls it at start-up; so does
// every other program (a test program, a tool) that compiles the game's scripts, before it
// compiles the first one. Calling it again does nothing more.

// Every source file of the library's built-ins. A file of built-ins names itself once with
// SCRIPT_BUILTIN_FILE(<file name>) and is listed here.
#define KESTRUNE_SCRIPT_LIBRARY_FILES(X)                                                                              \
    X(SFTactics)                                                                                                      \
    X(SFUniverse)                                                                                                     \
    X(SFResearch)                                                                                                     \
    X(SFRelation)                                                                                                     \
    X(SFDebug)                                                                                                        \
    X(SFDevice)                                                                                                       \
    X(SFCamera)                                                                                                       \
    X(SFNpc)                                                                                                          \
    X(SFRaceTactics)                                                                                                  \
    X(SFUnitAI)                                                                                                       \
    X(SFMission)                                                                                                      \
    X(SFDialog)                                                                                                       \
    X(SFWarning)                                                                                                      \
    X(SFTutorial)                                                                                                     \
    X(SFShip)                                                                                                         \
    X(SFShipDetect)                                                                                                   \
    X(SFShipCondition)                                                                                                \
    X(SFFormation)                                                                                                    \
    X(SFSelection)                                                                                                    \
    X(SFFleet)

// Links the library's built-ins into the program and lists their files among the registry's.
void RegisterScriptLibrary();
