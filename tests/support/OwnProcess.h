#pragma once
// A test that needs the process as a program start finds it (a heap no other test has cut up,
// no library started yet) runs in a process of its own: the test program starts itself again
// with only that test selected, and what the test gives there becomes its result here. Its
// body begins with
//
//     if (!ownprocess::InOwnProcess())
//         return;
//
// and goes on only in the new process.

namespace ownprocess {

// True in the test's own process (the caller goes on with the test there). False in the
// calling process once the test's own has ended and its result was reported: a failure with
// the other process's output, or a skip with its reason.
bool InOwnProcess();

} // namespace ownprocess
