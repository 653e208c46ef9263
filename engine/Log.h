#pragma once
// The program's three printf-style log calls: general, script errors and debug trace.
// They print nothing unless logging has been switched on (a debugging aid), and they
// never fail. The general log keeps an indent that callers raise and lower around groups.

void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ScriptLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A problem the player should hear of although the game goes on (a settings file it could
// not read, a folder it cannot write): one line "kestrune: ..." on stderr, always, with
// control bytes escaped.
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

void LogIndent();
void LogUnindent();

// Routes the three logs to stderr (off by default).
void LogEnable(bool on);

// Hands every line of the three logs and of the warnings, whether or not they are printed, to
// an observer (null: none): a program that plays the game can watch for what goes wrong.
void LogSetObserver(void (*observer)(const char* line));
