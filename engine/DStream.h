#pragma once
// The buffered byte stream behind the resource archive, scene files, rule-set saves and save
// games. A stream reads or writes one file through a 10240-byte buffer; it may start with a
// signature and scramble every byte with a running XOR key, and it may shorten runs of zero
// bytes (a run of k zeros, 1..256, is written as 0x00, k-1).
//
// Scrambling: the byte at stream position p is stored as plain XOR key(p), with
// key(p) = (0x9C + p * 0x3B) mod 256, counted over every raw byte of the file (signature and
// zero-run bytes included). A stream without scrambling has no signature.
//
// Multi-byte values are written by the callers as little-endian memory images.

#include "platform/PFile.h"

#include <cstdint>

class DFile;

class DStream {
public:
    static constexpr uint32_t BufferSize = 10240;
    static constexpr uint32_t MaxSignature = 103;
    static constexpr uint8_t FirstKey = 0x9C;
    static constexpr uint8_t KeyStep = 0x3B;

    DStream() = default;
    ~DStream() { Close(); }
    DStream(const DStream&) = delete;
    DStream& operator=(const DStream&) = delete;

    // Opens a file for reading: through the global file system (the archive or loose files)
    // or as a plain disk file. A scrambled stream must start with the signature. False, with
    // the stream closed, on a missing file or a wrong or short signature.
    bool OpenRead(const char* name, const char* signature, bool viaFileSystem, bool scrambled, bool zeroRuns);
    // Reads bytes held in memory as if they were a plain file (no signature, no scrambling):
    // positions count from bytes, and the caller keeps them alive while the stream is open.
    bool OpenMemory(const void* bytes, uint32_t size, bool zeroRuns);
    // Creates a plain disk file for writing; a scrambled stream starts with the signature.
    bool OpenWrite(const char* name, const char* signature, bool scrambled, bool zeroRuns);
    // Writes out what is pending (write streams), closes the file and frees the buffer.
    // Harmless on a closed stream.
    void Close();
    // Write streams: writes out what is pending, makes the file durable on the disk and
    // closes it. True only when every byte of the stream reached the file; a stream that
    // was not open for writing gives false.
    bool Commit();
    // Write streams: the CRC-32 of every raw byte the file has been given so far (a pending
    // zero run is written out first); 0 on other streams.
    uint32_t WrittenCrc();

    // Decoded bytes delivered (fewer than count at the end, 0 on a closed or write stream).
    uint32_t Read(void* buffer, uint32_t count);
    // Nothing happens on a closed or read stream. A write the file refuses (a full disk)
    // is remembered: WriteFailed, Commit.
    void Write(const void* data, uint32_t count);
    // Read streams only: moves to a raw file position (clamped to the window end).
    void Seek(uint32_t position);
    // Formats like printf (text beyond 1023 characters is cut) and writes the text with
    // every "\n" turned into "\r\n".
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsOpen() const { return m_open; }
    // Some bytes written so far did not reach the file.
    bool WriteFailed() const { return m_writeFailed; }
    // Raw position in the file (bytes read or written so far, signature included).
    uint32_t Position() const { return m_position; }
    // Size of the underlying file in raw bytes (read streams), 0 when unknown.
    uint32_t SourceSize() const;

    // The key for raw position p.
    static uint8_t KeyAt(uint32_t p) { return static_cast<uint8_t>(FirstKey + p * KeyStep); }

    // For read streams: the raw position at which reading stops; 0 for none. Set by DFile
    // for the window of one archive entry.
    uint32_t m_windowEnd = 0;

private:
    bool ReadByte(uint8_t& out);
    void WriteByte(uint8_t byte);
    void FlushBuffer();
    void FlushZeroRun();
    void Reset();
    bool Begin(bool writing, bool scrambled, bool zeroRuns);

    uint32_t m_position = 0;
    bool m_open = false;
    bool m_writing = false;
    PFile m_file;
    DFile* m_source = nullptr; // owned: closed and freed by Close
    const uint8_t* m_memory = nullptr; // OpenMemory: the caller's bytes
    uint32_t m_memorySize = 0;
    uint32_t m_memoryAt = 0;
    uint32_t m_crc = 0; // of the raw bytes written out of the buffer so far
    uint8_t* m_buffer = nullptr;
    uint32_t m_index = 0;
    uint32_t m_filled = 0;
    bool m_zeroRuns = false;
    uint32_t m_pendingRun = 0;
    bool m_scrambled = false;
    uint8_t m_key = 0;
    bool m_writeFailed = false;
};
