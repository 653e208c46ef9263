#include "platform/PMemory.h"
#include "support/OwnProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace {

// The VmFlags of the mapping of /proc/self/smaps that holds address; empty when none does.
std::string FlagsOfMappingHolding(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f)
        return {};
    char line[512];
    bool inside = false;
    std::string flags;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long from = 0, to = 0;
        char dash = 0;
        if (std::sscanf(line, "%lx%c%lx ", &from, &dash, &to) == 3 && dash == '-') {
            inside = at >= from && at < to;
            continue;
        }
        if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    std::fclose(f);
    return flags;
}

[[maybe_unused]] bool SystemHasLargePages()
{
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f)
        return false;
    char text[128] = {};
    const bool read = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    return read && std::strstr(text, "[never]") == nullptr;
}

} // namespace

// An address sanitizer hands out blocks from an allocator of its own, which the C library's
// heap settings do not reach.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_OWN_ALLOCATOR 1
#endif
#endif

// The heap is grown by the reserve at once and that room is asked for in large pages: blocks
// of a few MiB or less allocated afterwards land in it (not in mappings of their own). The
// program prepares its heap first thing; the test does so in a process of its own, whose
// heap no other test has left holes in (a small block would fill such a hole instead).
TEST(PMemory, HeapReserveTakesLaterBlocksInLargePages)
{
    if (!ownprocess::InOwnProcess())
        return;
#if defined(KESTRUNE_OWN_ALLOCATOR)
    GTEST_SKIP() << "the sanitizer's allocator takes the place of the heap";
#elif defined(__linux__) && defined(__GLIBC__)
    if (!SystemHasLargePages())
        GTEST_SKIP() << "the system has no large pages";
    ASSERT_TRUE(PMemory::PrepareHeap(size_t(64) << 20));
    EXPECT_TRUE(PMemory::LargePagesAsked());
    EXPECT_TRUE(PMemory::PrepareHeap(size_t(64) << 20)) << "a second call gives the first one's result";
    const auto heapEnd = reinterpret_cast<uintptr_t>(sbrk(0));
    for (const size_t bytes : {size_t(4) << 20, size_t(3) << 20, size_t(200) << 10, size_t(8) << 20}) {
        void* volatile block = std::malloc(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, bytes);
        // Inside the heap's reserve, not a mapping of its own.
        const auto at = reinterpret_cast<uintptr_t>(block);
        EXPECT_LE(at + bytes, heapEnd) << bytes << " bytes";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sbrk(0)), heapEnd) << bytes << " bytes";
        // The block's last byte lies in room asked for in large pages (its first bytes may
        // share a large page with the heap's older part).
        const void* last = static_cast<char*>(block) + bytes - 1;
        EXPECT_NE(FlagsOfMappingHolding(last).find(" hg"), std::string::npos) << bytes << " bytes";
        std::free(block);
    }
    // Giving back free room keeps the heap usable.
    PMemory::GiveBackFreeRoom();
    void* volatile after = std::malloc(size_t(2) << 20);
    ASSERT_NE(after, nullptr);
    std::memset(after, 2, size_t(2) << 20);
    std::free(after);
#else
    GTEST_SKIP() << "no heap preparation on this system";
#endif
}

// Zeroed room of its own: zero bytes, writable, in small pages; none for zero bytes.
TEST(PMemory, ZeroedRoomIsZeroAndOfItsOwn)
{
    EXPECT_EQ(PMemory::ReserveZeroed(0), nullptr);
    PMemory::ReleaseZeroed(nullptr, 100); // nothing to give back

    const size_t bytes = size_t(896) << 10;
    auto* room = static_cast<unsigned char*>(PMemory::ReserveZeroed(bytes));
    ASSERT_NE(room, nullptr);
    for (size_t i = 0; i < bytes; i += 4093)
        ASSERT_EQ(room[i], 0) << i;
    EXPECT_EQ(room[bytes - 1], 0);
    room[0] = 7;
    room[bytes - 1] = 9;
    EXPECT_EQ(room[0] + room[bytes - 1], 16);
#if defined(__linux__)
    EXPECT_EQ(FlagsOfMappingHolding(room).find(" hg"), std::string::npos);
#endif
    PMemory::ReleaseZeroed(room, bytes);
}
