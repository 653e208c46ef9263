#pragma once
// The program's three printf-style log calls: general, script errors and debug trace.
// They print nothing unless logging has been switched on (a debugging aid), and they
// never fail. The general log keeps an indent that callers raise and lower around groups.

void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ScriptLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

void LogIndent();
void LogUnindent();

// Routes the three logs to stderr (off by default).
void LogEnable(bool on);
