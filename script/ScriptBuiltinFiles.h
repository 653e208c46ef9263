#pragma once
// Every source file of the script engine's own built-ins. A file of built-ins names itself
// once with SCRIPT_BUILTIN_FILE(<file name>) and is listed here: the registry refers to each
// file's anchor, so that the linker keeps every file, with the static objects that register
// its built-ins, in every program that compiles scripts, although nothing else refers to
// those objects. A library of built-ins above the script engine keeps a list of its own and
// names its files to the registry (RegisterBuiltinFiles) from a function that its programs
// call at start-up.
#define KESTRUNE_SCRIPT_BUILTIN_FILES(X)                                                                              \
    X(SFControl)                                                                                                      \
    X(SFMacros)                                                                                                       \
    X(SFEvents)                                                                                                       \
    X(SFMachines)                                                                                                     \
    X(SFTimers)
