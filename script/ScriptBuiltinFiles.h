#pragma once
// Every source file of built-ins, of the script engine and of the script function library.
// A file of built-ins names itself once with SCRIPT_BUILTIN_FILE(<file name>) and is listed
// here: the registry refers to each file's anchor, so that the linker keeps every file,
// with the static objects that register its built-ins, in every program that compiles
// scripts, although nothing else refers to those objects.
#define KESTRUNE_SCRIPT_BUILTIN_FILES(X)                                                                              \
    X(SFControl)                                                                                                      \
    X(SFMacros)                                                                                                       \
    X(SFEvents)                                                                                                       \
    X(SFMachines)                                                                                                     \
    X(SFTimers)                                                                                                       \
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
