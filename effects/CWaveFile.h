#pragma once
// 16-bit PCM from a sound file of the virtual file system: a RIFF WAVE file is read chunk
// by chunk and its samples copied straight out of the file; a file whose name ends in
// ".mp3" is decoded frame by frame, the decoder being fed the file's bytes on demand.
// One thread at a time: the main thread opens it; a stream's worker then reads and rewinds.

#include "platform/PSoundDevice.h"

#include <atomic>
#include <cstdint>

class DFile;
struct Mp3Decoder;

class CWaveFile {
public:
    CWaveFile() = default;
    ~CWaveFile() { Close(); }
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Opens the path as MP3 when it ends in ".mp3" (any case), otherwise as WAV.
    bool Open(const char* path);
    // Bytes delivered; fewer than asked means the end of the data (or of what decodes).
    uint32_t Read(void* buffer, uint32_t bytes);
    // Back to the first sample.
    bool Rewind();
    // Closes the file and deletes the decoder; also after a failed Open.
    void Close();
    // MP3: decodes the next frame into the decoder's buffer.
    bool DecodeMore();
    // MP3: the file was found cut short: shorter than its information frame says, or its
    // frames ran out before the ones announced or inside a frame. What there is still plays.
    // Known at the open when the information frame gives the stream's bytes, else once the
    // reading reaches the end; set by the reading thread, read by any.
    bool CutShort() const { return m_cutShort.load(); }

    char m_path[260] = {};
    PWaveFormat m_format{};     // of the data delivered
    uint32_t m_dataSize = 0;    // of the "data" chunk; 0 for MP3
    DFile* m_file = nullptr;
    Mp3Decoder* m_decoder = nullptr;
    const uint8_t* m_pcm = nullptr; // MP3: next byte of the decoded frame
    uint32_t m_remaining = 0;   // WAV: bytes of the data chunk left; MP3: of the decoded frame

private:
    bool OpenMp3();
    bool RewindWav();
    // MP3: cuts the encoder's delay and padding off the decoded frame just read.
    void TrimFrame();
    // MP3: compares what the decoder has read with what the stream announced; at the end
    // of the input also the frames.
    void CheckLength(bool atEnd);
    bool m_inputEnded = false;  // MP3: the whole file has been fed to the decoder
    std::atomic<bool> m_cutShort{false};
    // MP3 whose encoder recorded its delay and padding: the bytes still to drop at the start
    // and still to deliver before the end (the sound exactly as it was encoded, so that a
    // looping track has no gap). Without a record every decoded sample is delivered.
    bool m_trimKnown = false;   // the record has been looked for since the last start
    uint64_t m_trimSkip = 0;
    uint64_t m_trimLeft = UINT64_MAX;
};
