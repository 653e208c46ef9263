#pragma once
// The process's memory as the system hands it out.

#include <cstddef>

namespace PMemory {

// Makes the process's heap cheap to fill: blocks up to 32 MiB are taken from the heap (instead
// of a mapping each), the heap is reserved ahead in one piece of reserveBytes and the system
// is asked to back that piece with large pages where it can. A system whose page faults are
// costly (a virtual machine) otherwise spends most of a start-up mapping memory one small page
// at a time. Reserved room that is never written costs no memory, but a large page costs its
// whole size once any byte of it is written: room meant to be written only in part belongs in
// ReserveZeroed. Once per process (later calls return the first call's result). False when the
// heap could not be prepared; the process then runs with the system's defaults.
bool PrepareHeap(size_t reserveBytes);

// Whether PrepareHeap asked for large pages (false before it ran and where the system has no
// such request).
bool LargePagesAsked();

// Gives the heap's free room back to the system (in the middle of the heap too) and keeps
// the reserve: the pages that blocks freed since wrote on stop costing memory.
void GiveBackFreeRoom();

// Room of bytes zero bytes in a mapping of its own, in small pages: it costs memory only
// where it is written, whatever the heap does. Null when bytes is 0 or the system refuses.
void* ReserveZeroed(size_t bytes);
// Gives back room from ReserveZeroed with the same size (null does nothing).
void ReleaseZeroed(void* room, size_t bytes);

} // namespace PMemory
