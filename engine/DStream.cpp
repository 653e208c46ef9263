/*
 * Passes bytes between callers and a file, a file-system entry or memory through one buffer,
 * undoing or applying zero-run shortening and XOR scrambling on the way. Reading takes a raw byte,
 * unscrambles it and then expands runs; writing shortens runs first and scrambles the result, so
 * the key also advances over run counts. Both directions share the buffer index, the pending run
 * and the key, which is why a stream is opened for one direction only. Writers should end with
 * Commit when they need to know that the data arrived, since Close reports nothing.
 */
#include "engine/DStream.h"

#include "engine/DCrc32.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void DStream::Reset()
{
    m_index = 0;
    m_filled = 0;
    m_pendingRun = 0;
    m_position = 0;
    m_crc = 0;
}

bool DStream::Begin(bool writing, bool scrambled, bool zeroRuns)
{
    // Marked open before the allocation is checked, so that Close releases the already opened
    // source or file when malloc fails.
    m_open = true;
    m_writeFailed = false;
    m_writing = writing;
    m_buffer = static_cast<uint8_t*>(std::malloc(BufferSize));
    Reset();
    m_zeroRuns = zeroRuns;
    m_scrambled = scrambled;
    m_key = FirstKey;
    if (!m_buffer) {
        Close();
        return false;
    }
    return true;
}

bool DStream::OpenRead(const char* name, const char* signature, bool viaFileSystem, bool scrambled, bool zeroRuns)
{
    // Reopening ends the previous stream first, writing out its pending data if it was a writer.
    Close();
    if (!name)
        return false;
    if (viaFileSystem) {
        if (!g_FileSystem)
            return false;
        m_source = g_FileSystem->Open(name, nullptr, false, false, nullptr, false);
        if (!m_source)
            return false;
    } else if (!m_file.OpenRead(name)) {
        return false;
    }
    if (!Begin(false, scrambled, zeroRuns))
        return false;
    if (scrambled) {
        const char* sig = signature ? signature : "";
        size_t len = std::strlen(sig);
        char got[MaxSignature];
        // The length is tested first because got holds only MaxSignature bytes. Reading the
        // signature through Read also moves the key and position on, so the content after it
        // decodes correctly.
        if (len > MaxSignature || Read(got, static_cast<uint32_t>(len)) != len || std::memcmp(got, sig, len) != 0) {
            Close();
            return false;
        }
    }
    return true;
}

bool DStream::OpenMemory(const void* bytes, uint32_t size, bool zeroRuns)
{
    Close();
    if (!bytes && size)
        return false;
    if (!Begin(false, false, zeroRuns))
        return false;
    m_memory = static_cast<const uint8_t*>(bytes);
    m_memorySize = size;
    m_memoryAt = 0;
    return true;
}

bool DStream::OpenWrite(const char* name, const char* signature, bool scrambled, bool zeroRuns)
{
    Close();
    if (!name || !m_file.CreateWrite(name))
        return false;
    if (!Begin(true, scrambled, zeroRuns))
        return false;
    if (scrambled) {
        // Passing through Write scrambles the signature like any other content and counts it in
        // the CRC.
        if (signature)
            Write(signature, static_cast<uint32_t>(std::strlen(signature)));
    }
    return true;
}

void DStream::Close()
{
    if (m_open) {
        if (m_writing && m_buffer) {
            // The pending run goes into the buffer before the buffer goes to the file; the other
            // order would lose trailing zeros. m_writeFailed survives closing, so WriteFailed can
            // still be asked until the next open.
            FlushZeroRun();
            FlushBuffer();
        }
        if (m_source) {
            m_source->Close();
            std::free(m_source);
            m_source = nullptr;
        }
        m_file.Close();
        m_memory = nullptr;
        m_memorySize = m_memoryAt = 0;
        m_open = false;
    }
    std::free(m_buffer);
    m_buffer = nullptr;
    m_writing = false;
    Reset();
}

uint32_t DStream::SourceSize() const
{
    if (m_source)
        return m_source->Size();
    if (m_memory)
        return m_memorySize;
    int64_t size = m_file.Size();
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

bool DStream::ReadByte(uint8_t& out)
{
    // The window counts raw bytes, so a shortened run uses two of them however many zeros it
    // yields.
    if (m_windowEnd && m_position >= m_windowEnd)
        return false;
    if (m_index >= m_filled) {
        if (m_memory) {
            m_filled = std::min(BufferSize, m_memorySize - m_memoryAt);
            std::memcpy(m_buffer, m_memory + m_memoryAt, m_filled);
            m_memoryAt += m_filled;
        } else {
            m_filled = m_source ? m_source->Read(m_buffer, BufferSize) : m_file.Read(m_buffer, BufferSize);
        }
        m_index = 0;
        if (m_filled == 0)
            return false;
    }
    uint8_t byte = m_buffer[m_index++];
    if (m_scrambled) {
        // The key steps once per raw byte and wraps at 256: 0x9C, 0xD7, 0x12.
        byte ^= m_key;
        m_key = static_cast<uint8_t>(m_key + KeyStep);
    }
    ++m_position;
    out = byte;
    return true;
}

uint32_t DStream::Read(void* buffer, uint32_t count)
{
    if (!m_open || m_writing || !count || !buffer)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        // A run may outlast one call. The bytes 00 04 stand for five zeros; a Read of 3 delivers
        // three and leaves two pending for the next call.
        if (m_pendingRun) {
            --m_pendingRun;
            out[done++] = 0;
            continue;
        }
        uint8_t byte;
        if (!ReadByte(byte))
            break;
        if (byte == 0 && m_zeroRuns) {
            uint8_t run;
            if (ReadByte(run))
                m_pendingRun = run; // this zero plus run more
        }
        out[done++] = byte;
    }
    return done;
}

void DStream::FlushBuffer()
{
    // The CRC covers what was handed to the file, even if the write falls short. The buffer is
    // emptied either way, so a refused block is not retried, only remembered in m_writeFailed.
    m_crc = Crc32(m_buffer, m_index, m_crc);
    if (m_index && m_file.Write(m_buffer, m_index) != m_index)
        m_writeFailed = true;
    m_index = 0;
}

uint32_t DStream::WrittenCrc()
{
    if (!m_open || !m_writing || !m_buffer)
        return 0;
    // Ending the run here affects the encoding: zeros written afterwards start a new pair. The
    // buffered bytes are added to the returned CRC only, leaving m_crc for FlushBuffer to advance.
    FlushZeroRun();
    return Crc32(m_buffer, m_index, m_crc);
}

bool DStream::Commit()
{
    if (!m_open || !m_writing || !m_buffer) {
        Close();
        return false;
    }
    FlushZeroRun();
    FlushBuffer();
    // The result must be taken before Close, which shuts the file. After a failed write the sync
    // is skipped.
    bool ok = !m_writeFailed && m_file.Sync();
    Close();
    return ok;
}

void DStream::WriteByte(uint8_t byte)
{
    if (m_index >= BufferSize)
        FlushBuffer();
    if (m_scrambled) {
        byte ^= m_key;
        m_key = static_cast<uint8_t>(m_key + KeyStep);
    }
    m_buffer[m_index++] = byte;
    ++m_position;
}

void DStream::FlushZeroRun()
{
    if (!m_pendingRun)
        return;
    WriteByte(0);
    // The count byte excludes the first zero: a single zero becomes 00 00, and 256 zeros become 00
    // FF.
    WriteByte(static_cast<uint8_t>(m_pendingRun - 1));
    m_pendingRun = 0;
}

void DStream::Write(const void* data, uint32_t count)
{
    if (!m_open || !m_writing || !data)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t byte = in[i];
        if (!m_zeroRuns) {
            WriteByte(byte);
        } else if (byte == 0) {
            // 256 is the longest run one count byte can hold, so it is written out at once and
            // further zeros begin another.
            if (++m_pendingRun == 256)
                FlushZeroRun();
        } else {
            FlushZeroRun();
            WriteByte(byte);
        }
    }
}

void DStream::Seek(uint32_t position)
{
    if (!m_open || m_writing)
        return;
    if (m_windowEnd && position > m_windowEnd)
        position = m_windowEnd;
    // Already there: buffer, key and any pending zeros are kept.
    if (position == m_position)
        return;
    if (m_memory) {
        m_memoryAt = std::min(position, m_memorySize);
        position = m_memoryAt;
    } else if (m_source) {
        m_source->Seek(position);
        // The position is taken from where the source really landed, because the key below depends
        // on it.
        position = m_source->Tell();
    } else {
        m_file.Seek(position);
    }
    m_position = position;
    m_index = 0;
    // An empty buffer forces a refill from the new place.
    m_filled = 0;
    m_pendingRun = 0;
    // The key follows from the position alone, so no skipped bytes need reading: position 2 gives
    // 0x12. The target must be the start of a zero-run pair, not its count byte.
    m_key = KeyAt(position);
}

void DStream::Printf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n <= 0)
        return;
    // Measured again because vsnprintf returns the full length wanted, which exceeds the buffer
    // when text is cut.
    uint32_t len = static_cast<uint32_t>(std::strlen(text));
    uint32_t start = 0;
    for (uint32_t i = 0; i < len; ++i) {
        if (text[i] != '\n')
            continue;
        // The text "a\nb" goes out as "a", the line ending and "b"; empty pieces write nothing.
        Write(text + start, i - start);
        Write("\r\n", 2);
        start = i + 1;
    }
    Write(text + start, len - start);
}
