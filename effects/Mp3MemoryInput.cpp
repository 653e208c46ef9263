/*
 * Supplies the MP3 decoder with bytes through a table of functions, either from a fixed block of
 * memory or from a ring. Create picks the mode from the name and allocates the state that the
 * other functions receive as an opaque instance, until Destroy frees it. In ring mode,
 * Mp3MemoryInputFeed advances the write index and Read the read index, with Mp3MemoryInputEnd
 * marking the end of the data. Nothing here locks, so calls on one instance must not overlap.
 */
#include "effects/Mp3MemoryInput.h"

#include "effects/Mp3Decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

bool ScanName(const char* name, unsigned long& size, unsigned long& address)
{
    if (!name)
        return false;
    char tail;
    // The %c catches trailing text: "1000@7f00" converts two fields and passes with size 0x1000,
    // while "1000@7f00z" converts three and fails.
    return std::sscanf(name, "%lx@%lx%c", &size, &address, &tail) == 2;
}

// Unsigned wrap plus the mask handles a write index behind the read index: write 10 and read 65530
// give 16. Equal indices mean empty. The mask needs a ring size that is a power of two.
uint32_t Held(const Mp3MemoryRing& r) { return (r.write - r.read) & (MP3_MEMORY_RING - 1); }

int32_t Probe(const char* name)
{
    if (!name || !*name)
        return 0;
    unsigned long size, address;
    return ScanName(name, size, address) ? 0 : -1;
}

int32_t Query(Mp3ModuleInfo* info, uint32_t)
{
    if (!info)
        return MP3_BAD_ARGUMENT;
    info->moduleName = "memory input";
    info->deviceName = "size@address, or empty for a streaming buffer";
    return 0;
}

int32_t Create(void** instance, const char* name, int32_t, Mp3Decoder*)
{
    if (!instance)
        return MP3_BAD_ARGUMENT;
    *instance = nullptr;
    // The braces zero both pointers, so Destroy can delete ring and fixed whichever mode was set
    // up.
    auto* m = new (std::nothrow) Mp3MemoryInput{};
    if (!m)
        return MP3_OUT_OF_MEMORY;
    if (!name || !*name) {
        m->mode = 1;
        m->capacity = MP3_MEMORY_RING;
        // Allocated without an initializer, so the fields hold garbage until set below; a new
        // field needs its own line there.
        m->ring = new (std::nothrow) Mp3MemoryRing;
        if (!m->ring) {
            delete m;
            return MP3_OUT_OF_MEMORY;
        }
        m->ring->start = 0;
        m->ring->end = MP3_MEMORY_RING;
        m->ring->write = m->ring->read = 0;
        m->ring->ended = false;
    } else {
        unsigned long size, address;
        // The size must fit the 32-bit capacity, or the cast below would cut it.
        if (!ScanName(name, size, address) || size > 0xFFFFFFFFul) {
            delete m;
            return MP3_WRONG_STATE;
        }
        m->mode = 0;
        m->capacity = static_cast<uint32_t>(size);
        m->address = reinterpret_cast<const uint8_t*>(address);
        m->fixed = new (std::nothrow) Mp3MemoryStatic{0, m->address, m->capacity};
        if (!m->fixed) {
            delete m;
            return MP3_OUT_OF_MEMORY;
        }
    }
    *instance = m;
    return 0;
}

void Destroy(void* instance)
{
    auto* m = static_cast<Mp3MemoryInput*>(instance);
    if (!m)
        return;
    delete m->ring;
    delete m->fixed;
    delete m;
}

int32_t Open(void* instance)
{
    auto* m = static_cast<Mp3MemoryInput*>(instance);
    if (!m)
        return MP3_BAD_ARGUMENT;
    if (m->mode == 1) {
        // Drops whatever the ring holds, so bytes must be fed after Open, not before.
        m->ring->write = m->ring->read = 0;
        m->ring->ended = false;
    }
    return 0;
}

void Close(void*) {}

int32_t Read(void* instance, void* buffer, int32_t bytes)
{
    auto* m = static_cast<Mp3MemoryInput*>(instance);
    if (!m || !buffer || bytes < 0)
        return MP3_BAD_ARGUMENT;
    auto* out = static_cast<uint8_t*>(buffer);
    if (m->mode == 0) {
        Mp3MemoryStatic& s = *m->fixed;
        // Summed in 64 bits so that a large position cannot wrap past the check. A request that
        // runs past the end copies nothing and leaves the position alone.
        if (uint64_t(s.position) + uint32_t(bytes) > s.size)
            return MP3_END_OF_INPUT;
        std::memcpy(out, s.address + s.position, static_cast<size_t>(bytes));
        s.position += static_cast<uint32_t>(bytes);
        return bytes;
    }
    Mp3MemoryRing& r = *m->ring;
    uint32_t held = Held(r);
    uint32_t n = static_cast<uint32_t>(bytes);
    if (held < n) {
        // Nothing is consumed here, so the caller can feed more and repeat the same request.
        if (!r.ended)
            return MP3_NEED_MORE;
        if (held == 0)
            return MP3_END_OF_INPUT;
        n = held; // the last bytes of an ended stream
    }
    // Copies in two parts when the data wraps: with read at 65530 and n = 10, 6 bytes come from
    // the end and 4 from the start, leaving read at 4.
    uint32_t first = std::min(n, MP3_MEMORY_RING - r.read);
    std::memcpy(out, r.bytes + r.read, first);
    std::memcpy(out + first, r.bytes, n - first);
    r.read = (r.read + n) & (MP3_MEMORY_RING - 1);
    return static_cast<int32_t>(n);
}

int32_t Seek(void* instance, int32_t offset)
{
    auto* m = static_cast<Mp3MemoryInput*>(instance);
    if (!m)
        return MP3_BAD_ARGUMENT;
    // Feed may already have overwritten bytes that were read, so a ring cannot go back.
    if (m->mode == 1)
        return MP3_WRONG_STATE;
    if (offset < 0 || static_cast<uint32_t>(offset) >= m->fixed->size)
        return MP3_BAD_ARGUMENT;
    m->fixed->position = static_cast<uint32_t>(offset);
    return 0;
}

uint32_t Capabilities(void* instance)
{
    auto* m = static_cast<Mp3MemoryInput*>(instance);
    return m && m->mode == 0 ? 1u : 0u;
}

uint32_t Size(void* instance)
{
    auto* m = static_cast<Mp3MemoryInput*>(instance);
    return m && m->mode == 0 ? m->fixed->size : 0u;
}

} // namespace

int32_t Mp3MemoryInputModule(Mp3InputModule* table)
{
    if (!table)
        return MP3_BAD_ARGUMENT;
    table->probe = Probe;
    table->query = Query;
    table->create = Create;
    table->destroy = Destroy;
    table->open = Open;
    table->close = Close;
    table->read = Read;
    table->seek = Seek;
    table->capabilities = Capabilities;
    table->size = Size;
    table->control = nullptr;
    return 0;
}

int32_t Mp3MemoryInputFeed(void* instance, const void* bytes, int32_t count)
{
    auto* m = static_cast<Mp3MemoryInput*>(instance);
    if (!m || m->mode != 1)
        return MP3_BAD_ARGUMENT;
    if (count <= 0 || !bytes)
        return 0;
    Mp3MemoryRing& r = *m->ring;
    // One byte stays free, because a completely full ring would have equal indices and look empty.
    uint32_t space = (MP3_MEMORY_RING - 1) - Held(r);
    // Takes only what fits: with 65000 bytes held, a count of 1000 stores 535. The caller must
    // offer the rest again, going by the returned count.
    uint32_t n = std::min(static_cast<uint32_t>(count), space);
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint32_t first = std::min(n, MP3_MEMORY_RING - r.write);
    std::memcpy(r.bytes + r.write, in, first);
    std::memcpy(r.bytes, in + first, n - first);
    r.write = (r.write + n) & (MP3_MEMORY_RING - 1);
    return static_cast<int32_t>(n);
}

int32_t Mp3MemoryInputEnd(void* instance)
{
    auto* m = static_cast<Mp3MemoryInput*>(instance);
    if (!m || m->mode != 1)
        return MP3_BAD_ARGUMENT;
    // Bytes still held remain readable: Read may now return fewer than asked, and reports the end
    // once the ring is empty. Open clears the flag.
    m->ring->ended = true;
    return 0;
}
