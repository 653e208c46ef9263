#pragma once
// The running processes, as far as files that carry a process's id need them: whether the
// process that wrote such a file is still at work.

namespace PProcess {

// This program's process id.
int CurrentId();

// Whether the process pid runs (a process that has ended but was not yet reaped does not).
// When it runs and runSeconds is given, *runSeconds = how long it has run, or a negative
// value when the system does not tell.
bool IsRunning(int pid, double* runSeconds = nullptr);

} // namespace PProcess
