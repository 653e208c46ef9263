#pragma once
// The decoding state behind an Mp3Decoder: the resumable frame reader, the Layer III bit
// reservoir, the layer states, both channels' synthesis states and the frame's PCM.

#include "effects/Mp3Decoder.h"
#include "effects/Mp3Synthesis.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The twelve values of a frame header.
struct Mp3Header {
    int32_t version;        // 1 MPEG-1, 0 MPEG-2, 2 MPEG 2.5, 3 reserved
    int32_t layerCode;      // 1 Layer III, 2 Layer II, 3 Layer I, 0 reserved
    int32_t protection;     // 0: a 16-bit CRC follows the header
    int32_t bitRateIndex;
    int32_t sampleRateIndex;
    int32_t padding;
    int32_t privateBit;
    int32_t mode;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t modeExtension;
    int32_t copyright;
    int32_t original;
    int32_t emphasis;

    int Layer() const { return 4 - layerCode; }
    // 0 MPEG-1, 1 MPEG-2, 2 MPEG 2.5: the row of the rate tables.
    int Row() const { return version == 1 ? 0 : version == 0 ? 1 : 2; }
    int Channels() const { return mode == 3 ? 1 : 2; }
    int SampleRate() const;
    int BitRate() const;    // kbit/s, 0 for free format
    bool Lsf() const { return version != 1; }
};

// Decodes a 32-bit header word; false when it fails the header test.
bool Mp3ParseHeader(uint32_t word, Mp3Header& h);

struct Mp3Granule {
    int32_t part23Length;
    int32_t bigValues;
    int32_t globalGain;
    int32_t scalefacCompress;
    int32_t windowSwitching;
    int32_t blockType;
    int32_t mixed;
    int32_t tableSelect[3];
    int32_t subblockGain[3];
    int32_t region0Count;
    int32_t region1Count;
    int32_t preflag;
    int32_t scalefacScale;
    int32_t count1Table;
};

struct Mp3LayerIIIState {
    Mp3Granule gr[2][2];
    int32_t mainDataBegin;
    int32_t scfsi[2][4];
    uint8_t scfLong[2][23];      // per channel, kept for the next granule (scale factor reuse)
    uint8_t scfShort[2][13][3];
    uint8_t isIllegalLong[23];   // MPEG-2 intensity: the illegal position per band
    uint8_t isIllegalShort[13];
    int32_t intensityScale;
    int32_t nonzero[2];          // lines up to the last decoded value
    float xr[2][576];
    float overlap[2][18][32];    // IMDCT second halves by slot and subband (odd subbands' odd slots negated)
    int32_t overlapBands[2];     // subbands whose overlap may be non-zero
    float subbands[2][18][32];   // hybrid filter output: 18 slots of 32 subband samples
};

struct Mp3LayerIIState {
    float samples[2][36][32];    // 36 slots (12 for Layer I) of 32 subband samples
};

enum Mp3ReaderState : int32_t { MP3_READ_SEARCH = 0, MP3_READ_BODY = 1, MP3_READ_FREE = 2, MP3_READ_CONFIRM = 4 };

constexpr int32_t MP3_FRAME_MAX = 4096;
constexpr int32_t MP3_RESERVOIR_KEEP = 511;

struct Mp3InputEntry {
    int32_t id;
    Mp3InputModule table;
};

struct Mp3OutputEntry {
    int32_t id;
    Mp3OutputModule table;
};

struct Mp3Property {
    bool text;
    std::string value;
    void* pointer;
    std::vector<std::pair<Mp3WatcherFn, void*>> watchers;
};

struct Mp3Core {
    // Frame reader.
    uint8_t frame[MP3_FRAME_MAX + 8];
    int32_t frameLength;
    int32_t frameHave;
    Mp3Header header;
    int32_t readerState;
    uint32_t window;             // the last bytes seen while searching
    int32_t windowFill;
    uint8_t next[4];             // the bytes after the frame (confirmation)
    int32_t nextFill;
    uint32_t pending;            // a header already read, decoded next
    bool pendingValid;
    bool pendingInSync;          // the pending header continues a stream of matching frames
    bool frameInSync;
    int32_t freeBytes;           // free format: frame length without padding, 0 unknown
    uint32_t freeKey;
    bool endOfInput;
    uint8_t replay[2 * MP3_FRAME_MAX + 16]; // bytes of a dropped frame, searched again
    int32_t replayLength;
    int32_t replayPosition;

    // Layer III bit reservoir.
    uint8_t reservoir[MP3_RESERVOIR_KEEP + MP3_FRAME_MAX + 8];
    int32_t reservoirFill;

    Mp3LayerIIIState l3;
    Mp3LayerIIState l2;
    Mp3SynthState synth[2];

    int16_t pcm[1152 * 2];

    // Options.
    int32_t channelMode;
    int32_t reduction;

    // Output of the last frame.
    int32_t outChannels;
    int32_t outSamples;          // per channel
    int32_t outRate;

    uint32_t framesSeen;         // frames read since the start (Xing frame detection)
    bool infoFrameSeen;          // the first of them was an information frame
    bool vbrFrames;
    uint32_t vbrFrameCount;
    uint8_t* vbrToc;             // 100 entries, or null
    // The encoder's record in the information frame (the LAME tag): the frames that follow it,
    // the samples of delay the encoder put in front of the sound and of padding after it.
    bool encoderKnown;
    uint32_t encoderFrames;
    int32_t encoderDelay;
    int32_t encoderPadding;
    // What the information frame says of the whole stream (0 where it does not say): the
    // audio frames after it and the bytes of the stream, itself included.
    uint32_t infoFrames;
    uint32_t infoBytes;
    // The input ended inside a frame of the stream (its header read, its body or the next
    // header short): the file was cut there, and that frame is not decoded.
    bool endCut;
    double elapsed;              // seconds of audio decoded since the start
    Mp3StreamInfo frameInfo;

    // Modules, chains and properties.
    std::vector<Mp3InputEntry> inputs;     // in registration order
    std::vector<Mp3OutputEntry> outputs;
    Mp3InputFilter inputLast;              // passes every operation to the input module
    Mp3InputFilter* inputHead;
    int32_t inputFilterCount;
    Mp3OutputFilter outputLast;
    Mp3OutputFilter* outputHead;
    int32_t outputFilterCount;
    std::map<std::string, Mp3Property> properties;
};

// Clears the reader, the reservoir and every filter state (start, seek, close).
void Mp3CoreReset(Mp3Core& core);

// Reads and decodes frames until one gives PCM (core.pcm, core.outSamples, ...).
// 0, -103 (feed more), -514 (end), -600 (the frame was dropped) or an input error.
int32_t Mp3CoreDecodeFrame(Mp3Decoder* decoder);

// Layer decoders. Each answers the samples per channel written to core.pcm (0 when the frame
// gives no audio) or MP3_BITSTREAM_ERROR.
int32_t Mp3DecodeLayerI(Mp3Core& core);
int32_t Mp3DecodeLayerII(Mp3Core& core);
int32_t Mp3DecodeLayerIII(Mp3Core& core);

// Output helpers shared by the layers: how many channels are synthesised and the shift.
int Mp3ReductionShift(const Mp3Core& core);
void Mp3PrepareOutput(Mp3Core& core, int samplesPerChannel);
// Synthesises count slots from the decoded channels (slots of 32 subband samples per
// channel) into core.pcm from slot firstSlot on.
void Mp3SynthesizeSlots(Mp3Core& core, const float (*left)[32], const float (*right)[32], int firstSlot, int count);
