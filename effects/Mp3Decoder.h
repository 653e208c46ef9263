#pragma once
// The MPEG audio decoder (Layers I, II and III of MPEG-1, MPEG-2 and MPEG 2.5) behind the
// music and sound files. It has a plain C-style interface: every call takes the decoder and
// answers a signed 32-bit status (0 success, negative error codes below). Compressed bytes
// reach it through an input module (a method table registered with the decoder); the decoded
// PCM of each frame is read straight from the decoder's own buffer (output.pcm / output.bytes)
// or pushed through an output module.
//
// Typical use (what the wave reader does):
//   Mp3Decoder* dec; Mp3DecoderNew(&dec);
//   Mp3InputModule mem; Mp3MemoryInputModule(&mem); Mp3DecoderRegisterInput(dec, &mem);
//   Mp3DecoderOpenInput(dec, nullptr, -1); Mp3DecoderStart(dec);
//   loop: status = Mp3DecodeFrame(dec, nullptr);
//         -103: Mp3MemoryInputFeed(dec->input.instance, bytes, n) and call again
//            0: use dec->output.pcm, dec->output.bytes, dec->output.stereo, dec->output.sampleRate
//   Mp3DecoderCloseInput(dec); Mp3DecoderDelete(dec);

#include <cstdint>

// Status codes.
constexpr int32_t MP3_OK = 0;
constexpr int32_t MP3_NOTHING_TO_DO = -1;         // seek on a non-seekable input, empty filter list
constexpr int32_t MP3_OUT_OF_MEMORY = -100;
constexpr int32_t MP3_BAD_ARGUMENT = -101;
constexpr int32_t MP3_WRONG_STATE = -102;         // wrong state or missing module entry (reported)
constexpr int32_t MP3_NEED_MORE = -103;           // the input holds too few bytes: feed more, call again
constexpr int32_t MP3_INIT_FAILED = -104;
constexpr int32_t MP3_NO_SUCH_MODULE = -507;
constexpr int32_t MP3_NO_INPUT_MODULE = -508;     // no input module accepts the name
constexpr int32_t MP3_NO_OUTPUT_MODULE = -509;    // no output module accepts the name
constexpr int32_t MP3_END_OF_INPUT = -514;
constexpr int32_t MP3_BITSTREAM_ERROR = -600;     // the frame was dropped
constexpr int32_t MP3_NO_PROPERTY = -800;
constexpr int32_t MP3_PROPERTY_KIND = -801;

// Output flags (output.flags): the default keeps 16-bit linear samples.
constexpr uint32_t MP3_OUTPUT_DEFAULT_FLAGS = 0x8FBFFFFFu;
constexpr uint32_t MP3_OUTPUT_16BIT = 0x20000u;
constexpr uint32_t MP3_OUTPUT_8BIT_CODES = 0x10000u;

// Bytes of PCM one frame can give at most: 1152 stereo 16-bit sample pairs.
constexpr int32_t MP3_FRAME_PCM_BYTES = 4608;

struct Mp3Decoder;
struct Mp3Core;

// What a module's query entry fills in.
struct Mp3ModuleInfo {
    const char* moduleName;
    const char* deviceName;
};

// Input module method table, 11 entries in this order. Entries 2 to 6 are required.
struct Mp3InputModule {
    int32_t (*probe)(const char* name);                                     // 0 when the name is accepted
    int32_t (*query)(Mp3ModuleInfo* info, uint32_t flags);
    int32_t (*create)(void** instance, const char* name, int32_t moduleId, Mp3Decoder* decoder);
    void (*destroy)(void* instance);
    int32_t (*open)(void* instance);
    void (*close)(void* instance);
    int32_t (*read)(void* instance, void* buffer, int32_t bytes);           // bytes read or a status
    int32_t (*seek)(void* instance, int32_t offset);
    uint32_t (*capabilities)(void* instance);                               // bit 0 seekable
    uint32_t (*size)(void* instance);                                       // 0 when unknown
    int32_t (*control)(void* instance, int32_t what, intptr_t a, intptr_t b); // may be null
};

// The PCM format handed to an output module.
struct Mp3OutputFormat {
    int32_t sampleRate;
    int32_t channels;
    int32_t bytesPerSample;
};

// Output module method table, 11 entries in this order. Entries 2 to 6 are required.
struct Mp3OutputModule {
    int32_t (*probe)(const char* name);
    int32_t (*query)(Mp3ModuleInfo* info, uint32_t flags);
    int32_t (*create)(void** instance, const char* name, int32_t moduleId, Mp3Decoder* decoder);
    void (*destroy)(void* instance);
    int32_t (*open)(void* instance);
    void (*close)(void* instance);
    int32_t (*write)(void* instance, const void* pcm, int32_t bytes);
    int32_t (*configure)(void* instance, const Mp3OutputFormat* format);
    void* (*buffer)(void* instance, int32_t bytes);                         // null: use the decoder's own
    int32_t (*setControl)(void* instance, int32_t what, intptr_t a, intptr_t b);
    int32_t (*control)(void* instance, int32_t what, intptr_t a, intptr_t b);
};

// A filter element of an input or output chain; a null operation passes the call on.
struct Mp3InputFilter {
    const char* name;
    void* instance;
    int32_t (*open)(void* instance, Mp3InputFilter* next);
    void (*close)(void* instance, Mp3InputFilter* next);
    int32_t (*read)(void* instance, Mp3InputFilter* next, void* buffer, int32_t bytes);
    int32_t (*seek)(void* instance, Mp3InputFilter* next, int32_t offset);
    uint32_t (*capabilities)(void* instance, Mp3InputFilter* next);
    uint32_t (*size)(void* instance, Mp3InputFilter* next);
    int32_t (*control)(void* instance, Mp3InputFilter* next, int32_t what, intptr_t a, intptr_t b);
    Mp3InputFilter* next;
    int32_t id;
};

struct Mp3OutputFilter {
    const char* name;
    void* instance;
    int32_t (*open)(void* instance, Mp3OutputFilter* next);
    void (*close)(void* instance, Mp3OutputFilter* next);
    int32_t (*write)(void* instance, Mp3OutputFilter* next, const void* pcm, int32_t bytes);
    int32_t (*configure)(void* instance, Mp3OutputFilter* next, const Mp3OutputFormat* format);
    void* (*buffer)(void* instance, Mp3OutputFilter* next, int32_t bytes);
    int32_t (*setControl)(void* instance, Mp3OutputFilter* next, int32_t what, intptr_t a, intptr_t b);
    int32_t (*control)(void* instance, Mp3OutputFilter* next, int32_t what, intptr_t a, intptr_t b);
    Mp3OutputFilter* next;
    int32_t id;
};

struct Mp3InputState {
    int32_t state;          // 0 attached or none, 1 open
    uint32_t flags;         // bit 0 seekable
    uint32_t bytesRead;
    uint32_t size;          // bytes, 0 when unknown
    uint32_t duration;      // seconds (estimate)
    void* instance;         // the module's instance (for the memory input: Mp3MemoryInputFeed)
    int32_t moduleId;       // -1 when none is attached
    char* device;
};

struct Mp3OutputState {
    int32_t state;          // 0, 1 open
    uint32_t flags;         // MP3_OUTPUT_DEFAULT_FLAGS after creation
    void* instance;
    int32_t moduleId;
    char* device;
};

// Description of the stream as of the last frame.
struct Mp3StreamInfo {
    int32_t version;        // 1 MPEG-1, 0 MPEG-2, 2 MPEG 2.5
    int32_t layer;          // 1, 2 or 3
    int32_t mode;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t sampleRate;     // Hz, of the stream
    int32_t averageBitRate; // kbit/s
};

struct Mp3Status {
    uint32_t frames;
    float position;         // fraction 0..1 of the input
    int32_t hours, minutes, seconds, hundredths;
    int32_t vbrHeader;      // 1 when a VBR header was found
    Mp3StreamInfo stream;
};

struct Mp3OutputInfo {
    uint32_t changes;       // bit 0 sample size, bit 1 channel count, bit 2 channel count or rate changed
    uint8_t* pcm;           // the frame's PCM
    int32_t bytes;          // byte count of the frame's PCM
    int32_t bytesPerSample; // 2
    int32_t stereo;         // -1 before the first frame, then 0 or 1
    int32_t sampleRate;     // Hz, after any reduction
    const Mp3StreamInfo* frame; // set only for output modules
};

using Mp3ReportFn = void (*)(void* user, const char* category, const char* detail);
using Mp3WatcherFn = void (*)(void* user, Mp3Decoder* decoder, const char* name);

struct Mp3Decoder {
    const char* name;
    Mp3InputState input;
    Mp3OutputState outputState;
    int32_t inputModules;
    int32_t outputModules;
    Mp3Status status;
    Mp3OutputInfo output;
    Mp3ReportFn report;
    void* reportUser;
    int32_t (*getPointerProperty)(Mp3Decoder* decoder, const char* name, void** value);
    int32_t (*getStringProperty)(Mp3Decoder* decoder, const char* name, const char** value);
    int32_t (*addWatcher)(Mp3Decoder* decoder, const char* name, Mp3WatcherFn fn, void* user);
    int32_t (*removeWatcher)(Mp3Decoder* decoder, const char* name, Mp3WatcherFn fn, void* user);
    Mp3Core* core;
};

// --- Calls the program makes, in the order of a normal run ---
int32_t Mp3DecoderNew(Mp3Decoder** decoder);
int32_t Mp3MemoryInputModule(Mp3InputModule* table);
int32_t Mp3DecoderRegisterInput(Mp3Decoder* decoder, const Mp3InputModule* table);
int32_t Mp3DecoderOpenInput(Mp3Decoder* decoder, const char* name, int32_t moduleId);
int32_t Mp3DecoderStart(Mp3Decoder* decoder);
int32_t Mp3DecodeFrame(Mp3Decoder* decoder, void* pcm);
int32_t Mp3MemoryInputFeed(void* instance, const void* bytes, int32_t count);
int32_t Mp3DecoderCloseInput(Mp3Decoder* decoder);
void Mp3DecoderDelete(Mp3Decoder* decoder);

// Marks the end of a streaming memory input: once the ring cannot satisfy a read, reads answer
// -514 instead of -103, so that the last frame of a file (with no header after it) is decoded.
int32_t Mp3MemoryInputEnd(void* instance);

// The decoder's own read through the input chain: 0, or a status (-103, -514, -102).
int32_t Mp3DecoderReadInput(Mp3Decoder* decoder, void* buffer, int32_t bytes);

// --- The rest of the interface ---
int32_t Mp3DecoderGetVersion(int32_t* major, int32_t* minor);
int32_t Mp3DecoderQueryInput(Mp3Decoder* decoder, int32_t moduleId, Mp3ModuleInfo* info, uint32_t flags);
int32_t Mp3DecoderQueryOutput(Mp3Decoder* decoder, int32_t moduleId, Mp3ModuleInfo* info, uint32_t flags);

int32_t Mp3DecoderAddInputFilter(Mp3Decoder* decoder, const Mp3InputFilter* filter, int32_t position);
int32_t Mp3DecoderRemoveInputFilter(Mp3Decoder* decoder, int32_t position, int32_t id, const char* name);
int32_t Mp3DecoderEnumInputFilters(Mp3Decoder* decoder, void (*visit)(void* user, const Mp3InputFilter* filter),
                                   void* user);
int32_t Mp3DecoderAddOutputFilter(Mp3Decoder* decoder, const Mp3OutputFilter* filter, int32_t position);
int32_t Mp3DecoderRemoveOutputFilter(Mp3Decoder* decoder, int32_t position, int32_t id, const char* name);
int32_t Mp3DecoderEnumOutputFilters(Mp3Decoder* decoder, void (*visit)(void* user, const Mp3OutputFilter* filter),
                                    void* user);

int32_t Mp3DecoderRegisterOutput(Mp3Decoder* decoder, const Mp3OutputModule* table);
int32_t Mp3DecoderOpenOutput(Mp3Decoder* decoder, const char* name, int32_t moduleId);
int32_t Mp3DecoderStartOutput(Mp3Decoder* decoder);
int32_t Mp3DecoderCloseOutput(Mp3Decoder* decoder);
int32_t Mp3DecoderConfigureOutput(Mp3Decoder* decoder, const Mp3OutputFormat* format);
int32_t Mp3DecoderWriteOutput(Mp3Decoder* decoder, const void* pcm, int32_t bytes);
int32_t Mp3DecoderSetOutputControl(Mp3Decoder* decoder, int32_t what, intptr_t a, intptr_t b);
int32_t Mp3DecoderOutputControl(Mp3Decoder* decoder, int32_t what, intptr_t a, intptr_t b);
int32_t Mp3DecoderInputControl(Mp3Decoder* decoder, int32_t what, intptr_t a, intptr_t b);
int32_t Mp3DecoderPlayFrame(Mp3Decoder* decoder);

int32_t Mp3DecoderSeek(Mp3Decoder* decoder, int32_t offset);
int32_t Mp3DecoderSeekFraction(Mp3Decoder* decoder, float fraction);
int32_t Mp3DecoderSeekSeconds(Mp3Decoder* decoder, float seconds);
int32_t Mp3DecoderSeekTime(Mp3Decoder* decoder, int32_t hours, int32_t minutes, int32_t seconds, int32_t hundredths);

// Channel option: 0 both channels, 1 first only, 2 second only, 3 mean of both.
int32_t Mp3DecoderSetChannelMode(Mp3Decoder* decoder, int32_t mode);
int32_t Mp3DecoderGetChannelMode(Mp3Decoder* decoder, int32_t* mode);
// Reduction option: 0 none, 1 half rate from 32000 Hz, 2 quarter rate from 32000 Hz, half from 16000 Hz.
int32_t Mp3DecoderSetReduction(Mp3Decoder* decoder, int32_t reduction);
int32_t Mp3DecoderGetReduction(Mp3Decoder* decoder, int32_t* reduction);
// 32 subband gains per channel as signed bytes (null removes them).
int32_t Mp3DecoderSetEqualizer(Mp3Decoder* decoder, const int8_t* left, const int8_t* right);
int32_t Mp3DecoderGetEqualizer(Mp3Decoder* decoder, int8_t* left, int8_t* right);

int32_t Mp3DecoderSetPointerProperty(Mp3Decoder* decoder, const char* name, void* value);
int32_t Mp3DecoderSetStringProperty(Mp3Decoder* decoder, const char* name, const char* value);
int32_t Mp3DecoderGetPointerProperty(Mp3Decoder* decoder, const char* name, void** value);
int32_t Mp3DecoderGetStringProperty(Mp3Decoder* decoder, const char* name, const char** value);
int32_t Mp3DecoderDeleteProperty(Mp3Decoder* decoder, const char* name);
int32_t Mp3DecoderAddWatcher(Mp3Decoder* decoder, const char* name, Mp3WatcherFn fn, void* user);
int32_t Mp3DecoderRemoveWatcher(Mp3Decoder* decoder, const char* name, Mp3WatcherFn fn, void* user);

// What the encoder recorded in the stream's information frame (known once the first frame has
// been decoded): the audio frames after it, and the samples (per channel) of delay in front of
// the sound and of padding after it. A decoder adds 529 samples of its own to the delay.
// MP3_NO_PROPERTY when the stream has no such record.
struct Mp3EncoderInfo {
    uint32_t frames;
    int32_t delay;
    int32_t padding;
    int32_t samplesPerFrame;
};
constexpr int32_t MP3_DECODER_DELAY = 529;
int32_t Mp3DecoderGetEncoderInfo(Mp3Decoder* decoder, Mp3EncoderInfo* info);

// How much of the stream there is, against what its information frame announced: the audio
// frames and the bytes of the whole stream the frame says it holds (0 where it does not say),
// the audio frames read since the start, and whether the input ended inside a frame (the
// file was cut there). A file shorter than its announced bytes, or one whose input has ended
// with fewer frames than announced or inside a frame, was cut short.
struct Mp3StreamLength {
    uint32_t announcedFrames;
    uint32_t announcedBytes;
    uint32_t framesRead;
    bool endCut;
};
int32_t Mp3DecoderGetStreamLength(Mp3Decoder* decoder, Mp3StreamLength* length);

// Sets the report callback (null by default).
int32_t Mp3DecoderSetReport(Mp3Decoder* decoder, Mp3ReportFn fn, void* user);
// Two entry points kept for completeness; they do nothing.
int32_t Mp3DecoderIdle(Mp3Decoder* decoder);
int32_t Mp3DecoderFlush(Mp3Decoder* decoder);
