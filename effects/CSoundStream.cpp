#include "effects/CSoundStream.h"

#include "engine/Log.h"
#include "effects/CWaveFile.h"
#include "effects/CWaveIO.h"
#include "platform/PSoundBuffer.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

CSoundStream::~CSoundStream()
{
    StopThread();
    if (m_waveFile) {
        m_waveFile->Close();
        delete m_waveFile;
        m_waveFile = nullptr;
    }
}

bool CSoundStream::Open(CWaveIO* device, const char* name, bool loop, uint32_t flags)
{
    m_loop = loop;
    if (!device || !name)
        return false;
    char path[260];
    if (std::snprintf(path, sizeof path, "%s%s", device->m_soundDirectory, name) >= int(sizeof path))
        return false;
    m_waveFile = new (std::nothrow) CWaveFile;
    if (!m_waveFile || !m_waveFile->Open(path))
        return false;
    return Create(device, &m_waveFile->m_format, 0.05f, flags, 0);
}

bool CSoundStream::Create(CWaveIO* device, const PWaveFormat* format, float blockSeconds, uint32_t flags,
                          uint32_t blockBytes)
{
    if (!format)
        return false;
    if (blockBytes == 0) {
        double bytes = double(format->avgBytesPerSec) * double(blockSeconds);
        if (!(bytes >= 1.0) || bytes > double(PSBSIZE_MAX / BlockCount))
            return false;
        blockBytes = uint32_t(bytes);
    }
    if (blockBytes > PSBSIZE_MAX / BlockCount)
        return false;
    m_blockBytes = blockBytes;
    if (!Attach(device, format, BlockCount * blockBytes, flags | PSBCAPS_CTRLPOSITIONNOTIFY | PSBCAPS_LOCSOFTWARE))
        return false;

    PSoundBuffer::Notify positions[BlockCount];
    for (int i = 0; i < BlockCount; ++i)
        positions[i] = {uint32_t(i) * blockBytes, m_event};
    if (!m_buffer->SetNotificationPositions(positions, BlockCount))
        return false;

    m_filling = false;
    if (!Prime())
        return false;
    return m_thread.Start([](void* self) { StreamThreadProc(static_cast<CSoundStream*>(self)); }, this,
                         ThreadStackBytes);
}

bool CSoundStream::Play()
{
    return m_buffer && m_buffer->Play(PSBPLAY_LOOPING);
}

bool CSoundStream::Stop()
{
    return m_buffer && m_buffer->Stop();
}

bool CSoundStream::Prime()
{
    Stop();
    // Keep the worker out, then let a block it is filling right now be finished. The worker
    // raises its filling flag before it looks at the priming flag, so one of the two always
    // sees the other.
    m_priming = true;
    while (m_filling)
        std::this_thread::yield();

    bool ok = Rewind();
    if (ok) {
        m_nextBlock = 0;
        for (int i = 0; i < PrimedBlocks && ok; ++i) {
            uint8_t* block = nullptr;
            ok = LockBlock(&block);
            if (ok) {
                std::memset(block, 0, m_blockBytes);
                FillBlock(block);
                ok = UnlockBlock(block);
            }
        }
        // Block 15 keeps what it holds and is the worker's first fill.
        if (ok)
            ok = m_buffer->SetCurrentPosition(0);
    }
    m_priming = false;
    return ok;
}

bool CSoundStream::LockBlock(uint8_t** block)
{
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!m_buffer->Lock(uint32_t(m_nextBlock) * m_blockBytes, m_blockBytes, &p1, &n1, &p2, &n2, 0))
        return false;
    *block = static_cast<uint8_t*>(p1);
    if (++m_nextBlock == BlockCount)
        m_nextBlock = 0;
    return true;
}

bool CSoundStream::UnlockBlock(uint8_t* block)
{
    return m_buffer->Unlock(block, m_blockBytes, nullptr, 0);
}

void CSoundStream::FillBlock(uint8_t* block)
{
    if (!m_waveFile)
        return;
    if (!m_loop) {
        // Once: after the end of the file the stream plays silence until it is stopped.
        m_waveFile->Read(block, m_blockBytes);
        return;
    }
    // Looping: the block goes on with the file's first samples after its last. A file that
    // gives nothing even right after a rewind leaves the rest of the block silent.
    uint32_t remaining = m_blockBytes;
    bool justRewound = false;
    while (remaining != 0) {
        uint32_t n = m_waveFile->Read(block, remaining);
        if (n < remaining) {
            if ((n == 0 && justRewound) || !m_waveFile->Rewind())
                break;
            justRewound = true;
        }
        if (n)
            justRewound = false;
        block += n;
        remaining -= n;
    }
}

bool CSoundStream::Rewind()
{
    return m_waveFile && m_waveFile->Rewind();
}

void CSoundStream::StopThread()
{
    if (m_buffer)
        Stop();
    m_thread.PostQuit();
    if (!m_thread.WaitExit(WaitMilliseconds)) {
        // The worker is stuck in a read; the stream cannot be freed under it.
        LogPrint("music stream worker did not end in %u ms; waiting", WaitMilliseconds);
        m_thread.WaitExit(P_INFINITE);
    }
}

uint32_t CSoundStream::StreamThreadProc(CSoundStream* stream)
{
    bool running = true;
    while (running) {
        switch (stream->m_thread.WaitEventOrQuit(*stream->m_event, WaitMilliseconds)) {
        case PThread::WaitEvent:
            stream->m_filling = true;
            if (!stream->m_priming) {
                uint8_t* block = nullptr;
                if (stream->LockBlock(&block)) {
                    std::memset(block, 0, stream->m_blockBytes);
                    stream->FillBlock(block);
                    stream->UnlockBlock(block);
                }
            }
            stream->m_filling = false;
            ++stream->m_served;
            break;
        case PThread::WaitQuit:
            running = false;
            break;
        case PThread::WaitTimeout:
            break;
        }
    }
    return 0;
}
