#pragma once
// A sound file of any length played through a ring of 16 blocks (50 ms each for music)
// that a worker thread of its own refills from the file while the ring plays. The music
// player is its one user.
//
// Threads: the worker uses only the buffer's Lock/Unlock, the next-block index, the filling
// flag and the wave file. The main thread uses volume, frequency, play and stop, and may
// restart the stream with Prime, which first waits for a block being filled and keeps the
// worker out until the ring is primed again.

#include "effects/CSoundBuffer.h"
#include "platform/PThread.h"

#include <atomic>
#include <cstdint>

class CWaveFile;

class CSoundStream : public CSoundBuffer {
public:
    static constexpr int BlockCount = 16;
    static constexpr int PrimedBlocks = 15;
    static constexpr uint32_t ThreadStackBytes = 16384;
    static constexpr uint32_t WaitMilliseconds = 5000;

    CSoundStream() = default;
    // Ends the worker, then closes the wave file.
    ~CSoundStream() override;

    // Opens the file (the device's sound directory + name) and creates the stream for its
    // format with 50 ms blocks.
    bool Open(CWaveIO* device, const char* name, bool loop, uint32_t flags);
    // The ring of 16 blocks with notifications at every block, 15 primed blocks, and the
    // worker. Block bytes 0: trunc(bytes per second x block seconds).
    bool Create(CWaveIO* device, const PWaveFormat* format, float blockSeconds, uint32_t flags, uint32_t blockBytes);
    bool Play();
    bool Stop();
    // Stops, rewinds the source and fills the first 15 blocks again from its start.
    bool Prime();
    bool LockBlock(uint8_t** block);
    bool UnlockBlock(uint8_t* block);
    void StopThread();
    static uint32_t StreamThreadProc(CSoundStream* stream);

    // Fills one zeroed block from the source.
    virtual void FillBlock(uint8_t* block);
    // Back to the source's start.
    virtual bool Rewind();

    // Notifications the worker has served (filled, or skipped while priming).
    uint32_t NotificationsServed() const { return m_served.load(); }

    uint32_t m_blockBytes = 0;
    PThread m_thread;
    int32_t m_nextBlock = 0;            // the block the next fill writes
    std::atomic<bool> m_filling{false}; // the worker is filling a block
    CWaveFile* m_waveFile = nullptr;    // owned
    bool m_loop = false;

private:
    std::atomic<bool> m_priming{false};
    std::atomic<uint32_t> m_served{0};
};
