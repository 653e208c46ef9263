#include "platform/PMemory.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define PMEMORY_GLIBC 1
#endif

#if defined(__unix__)
#include <sys/mman.h>
#endif

namespace PMemory {
namespace {
bool g_prepared = false;
bool g_largePages = false;
} // namespace

bool PrepareHeap(size_t reserveBytes)
{
    if (g_prepared)
        return g_largePages;
    g_prepared = true;
#ifdef PMEMORY_GLIBC
    constexpr size_t kLargePage = size_t(2) << 20;
    if (reserveBytes < 2 * kLargePage || reserveBytes > (size_t(1) << 30))
        return false;
    // Blocks below 32 MiB come from the heap (the default moves its limit up only after such
    // blocks were freed, so the first big ones would each be mapped and filled page by page).
    // The heap grows by reserveBytes at a time and keeps that much when it shrinks.
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0 || mallopt(M_TOP_PAD, int(reserveBytes)) == 0 ||
        mallopt(M_TRIM_THRESHOLD, int(reserveBytes)) == 0)
        return false;
    // A block that the heap's free room cannot hold makes it grow now, by the block and the
    // reserve; once the block is freed the heap keeps the reserve. (The block goes through a
    // volatile pointer: one that is only freed again may be left out.)
    auto* before = static_cast<char*>(sbrk(0));
    void* volatile block = std::malloc(size_t(31) << 20);
    std::free(block);
    auto* after = static_cast<char*>(sbrk(0));
    if (before == reinterpret_cast<char*>(-1) || after == reinterpret_cast<char*>(-1) || after <= before)
        return false;
    // From the large page the old end of the heap lies in, where the heap reaches that far
    // back, else from the small page the old end lies in: the blocks taken right after start
    // there. (Where a range is not wholly mapped, some systems leave all of it unadvised.)
    const uintptr_t end = reinterpret_cast<uintptr_t>(after) & ~(kLargePage - 1);
    const uintptr_t down = reinterpret_cast<uintptr_t>(before) & ~(kLargePage - 1);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uintptr_t smallPage = pageSize > 0 ? uintptr_t(pageSize) : uintptr_t(4096);
    const uintptr_t page = reinterpret_cast<uintptr_t>(before) & ~(smallPage - 1);
    for (const uintptr_t start : {down, page})
        if (end > start && madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0) {
            g_largePages = true;
            break;
        }
    return g_largePages;
#else
    (void)reserveBytes;
    return false;
#endif
}

bool LargePagesAsked() { return g_largePages; }

void GiveBackFreeRoom()
{
#ifdef PMEMORY_GLIBC
    malloc_trim(0);
#endif
}

void* ReserveZeroed(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
#if defined(__unix__)
    void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return room == MAP_FAILED ? nullptr : room;
#else
    return std::calloc(1, bytes);
#endif
}

void ReleaseZeroed(void* room, size_t bytes)
{
    if (!room)
        return;
#if defined(__unix__)
    munmap(room, bytes);
#else
    (void)bytes;
    std::free(room);
#endif
}

} // namespace PMemory
