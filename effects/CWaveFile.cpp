#include "effects/CWaveFile.h"

#include "effects/CWaveIO.h"
#include "effects/Mp3Decoder.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"

#include <cstdlib>
#include <cstring>

namespace {

// The "fmt " chunk as stored: the 16 bytes of plain PCM, or 18 with the extra size.
constexpr uint32_t FormatBytes = 16;
constexpr uint32_t FormatBytesWithExtra = 18;
// MP3 bytes are fed to the decoder in pieces of this size, from the reading thread's stack.
constexpr uint32_t Mp3FeedBytes = 4096;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool EndsWithMp3(const char* path)
{
    size_t n = std::strlen(path);
    if (n < 4)
        return false;
    const char* e = path + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'm' && (e[2] | 0x20) == 'p' && e[3] == '3';
}

DFile* OpenThroughFileSystem(const char* path)
{
    if (!g_FileSystem)
        return nullptr;
    return g_FileSystem->Open(path, nullptr, false, false, nullptr, false);
}

} // namespace

bool CWaveFile::Open(const char* path)
{
    m_cutShort = false;
    if (!path)
        return false;
    size_t n = std::strlen(path);
    if (n >= sizeof m_path)
        return false;
    // A file opened before goes first, its decoder with it (an MP3 opened again leaked the
    // old decoder, and a wave opened after an MP3 was taken for that MP3 rewound).
    Close();
    std::memcpy(m_path, path, n + 1);
    if (EndsWithMp3(m_path))
        return OpenMp3();
    return Rewind();
}

void CWaveFile::Close()
{
    if (m_file) {
        m_file->Close();
        std::free(m_file);
        m_file = nullptr;
    }
    if (m_decoder) {
        Mp3DecoderDelete(m_decoder);
        m_decoder = nullptr;
    }
    m_pcm = nullptr;
    m_remaining = 0;
}

uint32_t CWaveFile::Read(void* buffer, uint32_t bytes)
{
    if (!buffer || !m_file)
        return 0;
    if (!m_decoder) {
        uint32_t n = bytes < m_remaining ? bytes : m_remaining;
        if (n == 0 || !m_file->ReadChunkData(buffer, n, &m_remaining))
            return 0;
        return n;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (bytes != 0) {
        if (m_remaining == 0)
            DecodeMore();
        uint32_t n = bytes < m_remaining ? bytes : m_remaining;
        if (n == 0)
            break;
        std::memcpy(out, m_pcm, n);
        m_pcm += n;
        out += n;
        m_remaining -= n;
        bytes -= n;
        total += n;
    }
    return total;
}

bool CWaveFile::Rewind()
{
    if (!m_decoder)
        return RewindWav();
    if (Mp3DecoderCloseInput(m_decoder) != MP3_OK || Mp3DecoderStart(m_decoder) != MP3_OK)
        return false;
    m_inputEnded = false;
    m_remaining = 0;
    m_trimKnown = false;
    m_file->Seek(0);
    return DecodeMore();
}

bool CWaveFile::RewindWav()
{
    m_remaining = 0;
    m_dataSize = 0;
    if (m_file) {
        m_file->Close();
        std::free(m_file);
        m_file = nullptr;
    }
    m_file = OpenThroughFileSystem(m_path);
    if (!m_file)
        return false;

    char id[5];
    uint32_t budget = 0;
    if (!m_file->ReadChunkHeader(id, &budget, nullptr) || std::strcmp(id, "RIFF") != 0)
        return false;
    char form[4];
    if (!m_file->ReadChunkData(form, 4, &budget) || std::memcmp(form, "WAVE", 4) != 0)
        return false;

    // The format: 16 or 18 bytes are the record; a longer chunk's further bytes are skipped.
    uint32_t size = 0;
    if (!m_file->FindChunk("fmt ", &size, &budget) || size < FormatBytes)
        return false;
    uint8_t raw[FormatBytesWithExtra] = {};
    uint32_t take = size < FormatBytesWithExtra ? size : FormatBytesWithExtra;
    if (!m_file->ReadChunkData(raw, take, nullptr) || !m_file->Skip(size - take, nullptr))
        return false;
    m_format = {};
    m_format.formatTag = Le16(raw);
    m_format.channels = Le16(raw + 2);
    m_format.samplesPerSec = Le32(raw + 4);
    m_format.avgBytesPerSec = Le32(raw + 8);
    m_format.blockAlign = Le16(raw + 12);
    m_format.bitsPerSample = Le16(raw + 14);
    m_format.cbSize = Le16(raw + 16);
    // Only what the mixer plays: 8- or 16-bit PCM, mono or stereo, with sizes that agree.
    if (!PIsPlayableFormat(m_format))
        return false;

    if (!m_file->FindChunk("data", &size, &budget))
        return false;
    // The samples must all be there: a cut-off file is refused, not played into the void.
    uint32_t at = m_file->Tell();
    if (at > m_file->Size() || size > m_file->Size() - at)
        return false;
    m_dataSize = size;
    m_remaining = size;
    return true;
}

bool CWaveFile::OpenMp3()
{
    m_file = OpenThroughFileSystem(m_path);
    if (!m_file)
        return false;
    if (Mp3DecoderNew(&m_decoder) != MP3_OK) {
        m_decoder = nullptr; // a partial decoder is not freed by its constructor's failure
        return false;
    }
    Mp3InputModule memory;
    Mp3MemoryInputModule(&memory);
    Mp3DecoderRegisterInput(m_decoder, &memory);
    if (Mp3DecoderOpenInput(m_decoder, nullptr, -1) != MP3_OK)
        return false;
    if (Mp3DecoderStart(m_decoder) != MP3_OK)
        return false;
    m_inputEnded = false;
    m_trimKnown = false;
    if (!DecodeMore())
        return false;
    CheckLength(false);
    // The first frame fixes the format; later frames that differ are delivered under it.
    MakePcmFormat(&m_format, m_decoder->output.stereo ? 2 : 1, m_decoder->output.sampleRate,
                  8 * m_decoder->output.bytesPerSample);
    return PIsPlayableFormat(m_format);
}

void CWaveFile::TrimFrame()
{
    if (!m_trimKnown) {
        // The information frame comes first: after the first decoded frame the decoder knows
        // whether the encoder left its record.
        m_trimKnown = true;
        m_trimSkip = 0;
        m_trimLeft = UINT64_MAX;
        Mp3EncoderInfo info{};
        const Mp3Decoder& d = *m_decoder;
        if (Mp3DecoderGetEncoderInfo(m_decoder, &info) == MP3_OK && d.output.sampleRate == d.status.stream.sampleRate) {
            const uint64_t frameBytes = uint64_t(d.output.stereo ? 4 : 2);
            const uint64_t coded = uint64_t(info.frames) * uint64_t(info.samplesPerFrame);
            const uint64_t cut = uint64_t(info.delay) + uint64_t(info.padding);
            // A record that leaves nothing to play is not believed.
            if (info.frames > 0 && coded > cut) {
                m_trimSkip = (uint64_t(info.delay) + MP3_DECODER_DELAY) * frameBytes;
                m_trimLeft = (coded - cut) * frameBytes;
            }
        }
    }
    if (m_trimSkip) {
        const uint32_t drop = uint32_t(m_trimSkip < m_remaining ? m_trimSkip : m_remaining);
        m_pcm += drop;
        m_remaining -= drop;
        m_trimSkip -= drop;
    }
    if (m_trimLeft != UINT64_MAX) {
        if (m_remaining > m_trimLeft)
            m_remaining = uint32_t(m_trimLeft);
        m_trimLeft -= m_remaining;
    }
}

void CWaveFile::CheckLength(bool atEnd)
{
    Mp3StreamLength length{};
    if (m_cutShort || Mp3DecoderGetStreamLength(m_decoder, &length) != MP3_OK)
        return;
    bool cut = length.announcedBytes > m_file->Size();
    if (atEnd)
        cut = cut || length.endCut || length.framesRead < length.announcedFrames;
    if (cut)
        m_cutShort = true;
}

bool CWaveFile::DecodeMore()
{
    if (!m_decoder || !m_file)
        return false;
    for (;;) {
        int32_t status = Mp3DecodeFrame(m_decoder, nullptr);
        if (status == MP3_OK) {
            m_pcm = m_decoder->output.pcm;
            m_remaining = m_decoder->output.bytes > 0 ? uint32_t(m_decoder->output.bytes) : 0;
            TrimFrame();
            if (m_remaining == 0) {
                if (m_trimLeft == 0)
                    return false; // the encoder's padding: the sound has ended
                continue; // a frame without samples (or all delay): go on to the next
            }
            return true;
        }
        if (status != MP3_NEED_MORE || m_inputEnded) {
            if (status == MP3_END_OF_INPUT)
                CheckLength(true);
            m_remaining = 0;
            return false;
        }
        uint8_t piece[Mp3FeedBytes];
        uint32_t n = m_file->Read(piece, Mp3FeedBytes);
        if (n == 0) {
            // The whole file is in: let the decoder finish the last frame, which has no
            // header after it to confirm it.
            Mp3MemoryInputEnd(m_decoder->input.instance);
            m_inputEnded = true;
            continue;
        }
        int32_t taken = Mp3MemoryInputFeed(m_decoder->input.instance, piece, int32_t(n));
        if (taken < int32_t(n)) {
            // The ring is full: give back what it did not take and decode first.
            if (taken <= 0) {
                m_remaining = 0;
                return false;
            }
            m_file->Seek(m_file->Tell() - (n - uint32_t(taken)));
        }
    }
}
