#include "effects/Mp3Decoder.h"

#include "effects/Mp3Core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kVersionMajor = 1;
constexpr int32_t kVersionMinor = 0;
constexpr int kVbrProbeBytes = 196;

void Report(Mp3Decoder* d, const char* detail)
{
    if (d && d->report)
        d->report(d->reportUser, "internal error", detail);
}

char* CopyText(const char* s)
{
    size_t n = std::strlen(s) + 1;
    char* t = static_cast<char*>(std::malloc(n));
    if (t)
        std::memcpy(t, s, n);
    return t;
}

const Mp3InputModule* InputTable(Mp3Decoder* d, int32_t id)
{
    for (auto& e : d->core->inputs) {
        if (e.id == id)
            return &e.table;
    }
    return nullptr;
}

const Mp3OutputModule* OutputTable(Mp3Decoder* d, int32_t id)
{
    for (auto& e : d->core->outputs) {
        if (e.id == id)
            return &e.table;
    }
    return nullptr;
}

// --- The last element of the input chain: the input module itself ---
int32_t LastOpen(void* inst, Mp3InputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m ? m->open(d->input.instance) : MP3_WRONG_STATE;
}
void LastClose(void* inst, Mp3InputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    if (const Mp3InputModule* m = InputTable(d, d->input.moduleId))
        m->close(d->input.instance);
}
int32_t LastRead(void* inst, Mp3InputFilter*, void* buffer, int32_t bytes)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m ? m->read(d->input.instance, buffer, bytes) : MP3_WRONG_STATE;
}
int32_t LastSeek(void* inst, Mp3InputFilter*, int32_t offset)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m && m->seek ? m->seek(d->input.instance, offset) : -1;
}
uint32_t LastCapabilities(void* inst, Mp3InputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m && m->capabilities ? m->capabilities(d->input.instance) : 0u;
}
uint32_t LastSize(void* inst, Mp3InputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m && m->size ? m->size(d->input.instance) : 0u;
}
int32_t LastControl(void* inst, Mp3InputFilter*, int32_t what, intptr_t a, intptr_t b)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3InputModule* m = InputTable(d, d->input.moduleId);
    return m && m->control ? m->control(d->input.instance, what, a, b) : -1;
}

// Pass-through operations for filters inserted with an operation missing.
int32_t PassOpen(void*, Mp3InputFilter* n) { return n->open(n->instance, n->next); }
void PassClose(void*, Mp3InputFilter* n) { n->close(n->instance, n->next); }
int32_t PassRead(void*, Mp3InputFilter* n, void* b, int32_t s) { return n->read(n->instance, n->next, b, s); }
int32_t PassSeek(void*, Mp3InputFilter* n, int32_t o) { return n->seek(n->instance, n->next, o); }
uint32_t PassCapabilities(void*, Mp3InputFilter* n) { return n->capabilities(n->instance, n->next); }
uint32_t PassSize(void*, Mp3InputFilter* n) { return n->size(n->instance, n->next); }
int32_t PassControl(void*, Mp3InputFilter* n, int32_t w, intptr_t a, intptr_t b)
{
    return n->control(n->instance, n->next, w, a, b);
}

// --- The last element of the output chain ---
int32_t OutLastOpen(void* inst, Mp3OutputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m ? m->open(d->outputState.instance) : MP3_WRONG_STATE;
}
void OutLastClose(void* inst, Mp3OutputFilter*)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    if (const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId))
        m->close(d->outputState.instance);
}
int32_t OutLastWrite(void* inst, Mp3OutputFilter*, const void* pcm, int32_t bytes)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m ? m->write(d->outputState.instance, pcm, bytes) : MP3_WRONG_STATE;
}
int32_t OutLastConfigure(void* inst, Mp3OutputFilter*, const Mp3OutputFormat* f)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m && m->configure ? m->configure(d->outputState.instance, f) : 0;
}
void* OutLastBuffer(void* inst, Mp3OutputFilter*, int32_t bytes)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m && m->buffer ? m->buffer(d->outputState.instance, bytes) : nullptr;
}
int32_t OutLastSetControl(void* inst, Mp3OutputFilter*, int32_t w, intptr_t a, intptr_t b)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m && m->setControl ? m->setControl(d->outputState.instance, w, a, b) : -1;
}
int32_t OutLastControl(void* inst, Mp3OutputFilter*, int32_t w, intptr_t a, intptr_t b)
{
    auto* d = static_cast<Mp3Decoder*>(inst);
    const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId);
    return m && m->control ? m->control(d->outputState.instance, w, a, b) : -1;
}

int32_t OutPassOpen(void*, Mp3OutputFilter* n) { return n->open(n->instance, n->next); }
void OutPassClose(void*, Mp3OutputFilter* n) { n->close(n->instance, n->next); }
int32_t OutPassWrite(void*, Mp3OutputFilter* n, const void* p, int32_t s) { return n->write(n->instance, n->next, p, s); }
int32_t OutPassConfigure(void*, Mp3OutputFilter* n, const Mp3OutputFormat* f)
{
    return n->configure(n->instance, n->next, f);
}
void* OutPassBuffer(void*, Mp3OutputFilter* n, int32_t s) { return n->buffer(n->instance, n->next, s); }
int32_t OutPassSetControl(void*, Mp3OutputFilter* n, int32_t w, intptr_t a, intptr_t b)
{
    return n->setControl(n->instance, n->next, w, a, b);
}
int32_t OutPassControl(void*, Mp3OutputFilter* n, int32_t w, intptr_t a, intptr_t b)
{
    return n->control(n->instance, n->next, w, a, b);
}

Mp3InputFilter& InHead(Mp3Decoder* d) { return *d->core->inputHead; }
Mp3OutputFilter& OutHead(Mp3Decoder* d) { return *d->core->outputHead; }

int32_t PropGetPointer(Mp3Decoder* d, const char* name, void** value) { return Mp3DecoderGetPointerProperty(d, name, value); }
int32_t PropGetString(Mp3Decoder* d, const char* name, const char** value)
{
    return Mp3DecoderGetStringProperty(d, name, value);
}

// G.711 mu-law code of a 16-bit sample (the 8-bit code output).
uint8_t MuLaw(int sample)
{
    int sign = sample < 0 ? 0x80 : 0;
    int magnitude = std::min(sample < 0 ? -sample : sample, 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(magnitude & mask); mask >>= 1)
        --exponent;
    int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Reads the first bytes of a seekable input for an encoder's VBR header.
void ProbeVbrHeader(Mp3Decoder* d)
{
    Mp3Core& c = *d->core;
    uint8_t buf[kVbrProbeBytes + 4] = {};
    int have = 0;
    while (have < kVbrProbeBytes) {
        int32_t r = InHead(d).read(InHead(d).instance, InHead(d).next, buf + have, kVbrProbeBytes - have);
        if (r <= 0)
            break;
        have += r;
    }
    InHead(d).seek(InHead(d).instance, InHead(d).next, 0);
    Mp3Header h;
    if (have < 4 || !Mp3ParseHeader((uint32_t(buf[0]) << 24) | (uint32_t(buf[1]) << 16) | (uint32_t(buf[2]) << 8) | buf[3], h))
        return;
    int off = h.Lsf() ? (h.Channels() == 1 ? 13 : 21) : (h.Channels() == 1 ? 21 : 36);
    if (off + 8 > have || (std::memcmp(buf + off, "Xing", 4) && std::memcmp(buf + off, "Info", 4)))
        return;
    const uint8_t* p = buf + off + 4;
    uint32_t flags = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    p += 4;
    auto word = [&](const uint8_t* q) { return (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3]; };
    const uint8_t* end = buf + have;
    d->status.vbrHeader = 1;
    if ((flags & 1) && p + 4 <= end) {
        c.vbrFrames = true;
        c.vbrFrameCount = word(p);
        p += 4;
        int samples = h.Layer() == 1 ? 384 : (h.Layer() == 3 && h.Lsf()) ? 576 : 1152;
        double seconds = double(c.vbrFrameCount) * samples / h.SampleRate();
        d->input.duration = static_cast<uint32_t>(seconds);
        if (seconds > 0 && d->input.size)
            d->status.stream.averageBitRate = static_cast<int32_t>(d->input.size * 8.0 / seconds / 1000.0);
    }
    if ((flags & 2) && p + 4 <= end)
        p += 4;
    if ((flags & 4) && p + 100 <= end) {
        if (!c.vbrToc)
            c.vbrToc = static_cast<uint8_t*>(std::malloc(100));
        if (c.vbrToc)
            std::memcpy(c.vbrToc, p, 100);
    }
}

void ResetDecoding(Mp3Decoder* d)
{
    Mp3CoreReset(*d->core);
    d->core->elapsed = 0.0;
}

void UpdateStatus(Mp3Decoder* d)
{
    Mp3Core& c = *d->core;
    Mp3Status& s = d->status;
    ++s.frames;
    s.stream.version = c.header.version;
    s.stream.layer = c.header.Layer();
    s.stream.mode = c.header.mode;
    s.stream.sampleRate = c.header.SampleRate();
    int rate = c.header.BitRate();
    if (rate == 0 && c.frameLength > 0) {
        int samples = c.header.Layer() == 1 ? 384 : (c.header.Layer() == 3 && c.header.Lsf()) ? 576 : 1152;
        rate = static_cast<int>(int64_t(c.frameLength) * 8 * c.header.SampleRate() / samples / 1000);
    }
    s.stream.averageBitRate = s.frames == 1 ? rate : (rate + 31 * s.stream.averageBitRate) / 32;
    if (!c.vbrFrames && s.stream.averageBitRate > 0)
        d->input.duration = static_cast<uint32_t>(d->input.size / (s.stream.averageBitRate * 1000.0 / 8.0));
    s.position = d->input.size ? std::min(1.0f, float(d->input.bytesRead) / float(d->input.size)) : 0.0f;
    if (c.outRate > 0)
        c.elapsed += double(c.outSamples) / c.outRate;
    int64_t hundredths = static_cast<int64_t>(c.elapsed * 100.0);
    s.hundredths = static_cast<int32_t>(hundredths % 100);
    s.seconds = static_cast<int32_t>(hundredths / 100 % 60);
    s.minutes = static_cast<int32_t>(hundredths / 6000 % 60);
    s.hours = static_cast<int32_t>(hundredths / 360000);
    c.frameInfo = s.stream;
}

} // namespace

int32_t Mp3DecoderReadSome(Mp3Decoder* d, void* buffer, int32_t bytes)
{
    if (!d || d->input.state != 1)
        return MP3_WRONG_STATE;
    int32_t r = InHead(d).read(InHead(d).instance, InHead(d).next, buffer, bytes);
    if (r == 0)
        return MP3_END_OF_INPUT;
    if (r > 0) {
        r = std::min(r, bytes);
        d->input.bytesRead += static_cast<uint32_t>(r);
    }
    return r;
}

int32_t Mp3DecoderReadInput(Mp3Decoder* d, void* buffer, int32_t bytes)
{
    int32_t r = Mp3DecoderReadSome(d, buffer, bytes);
    return r < 0 ? r : 0;
}

int32_t Mp3DecoderNew(Mp3Decoder** out)
{
    if (!out)
        return MP3_BAD_ARGUMENT;
    *out = nullptr;
    auto* d = static_cast<Mp3Decoder*>(std::calloc(1, sizeof(Mp3Decoder)));
    if (!d)
        return MP3_OUT_OF_MEMORY;
    *out = d;
    d->input.moduleId = -1;
    d->outputState.moduleId = -1;
    d->outputState.flags = MP3_OUTPUT_DEFAULT_FLAGS;
    d->output.stereo = -1;
    d->output.bytesPerSample = 2;
    d->core = new (std::nothrow) Mp3Core{};
    if (!d->core) {
        std::free(d);
        *out = nullptr;
        return MP3_OUT_OF_MEMORY;
    }
    Mp3Core& c = *d->core;
    c.inputLast = {"input", d, LastOpen, LastClose, LastRead, LastSeek, LastCapabilities, LastSize, LastControl,
                   nullptr, -1};
    c.inputHead = &c.inputLast;
    c.outputLast = {"output", d, OutLastOpen, OutLastClose, OutLastWrite, OutLastConfigure, OutLastBuffer,
                    OutLastSetControl, OutLastControl, nullptr, -1};
    c.outputHead = &c.outputLast;
    ResetDecoding(d);
    d->getPointerProperty = PropGetPointer;
    d->getStringProperty = PropGetString;
    d->addWatcher = Mp3DecoderAddWatcher;
    d->removeWatcher = Mp3DecoderRemoveWatcher;
    d->name = "mpeg audio decoder";
    return 0;
}

namespace {

// Registration and attachment work alike for input and output modules.
template <typename Table, typename Entry>
int32_t RegisterModule(Mp3Decoder* d, std::vector<Entry>& list, const Table* t, bool hasSixth, const char* sixth,
                       int32_t& count)
{
    if (!d || !t)
        return MP3_BAD_ARGUMENT;
    const char* missing = !t->create ? "new" : !t->destroy ? "delete" : !t->open ? "open" : !t->close ? "close"
                          : !hasSixth ? sixth : nullptr;
    if (missing) {
        Report(d, missing);
        return MP3_WRONG_STATE;
    }
    int32_t id = list.empty() ? 0 : list.back().id + 1;
    list.push_back({id, *t});
    count = static_cast<int32_t>(list.size());
    return id;
}

template <typename State, typename Entry>
int32_t AttachModule(Mp3Decoder* d, State& state, std::vector<Entry>& list, const char* name, int32_t moduleId,
                     int32_t noneAccepts, int32_t (*close)(Mp3Decoder*))
{
    if (!name)
        name = "";
    const Entry* m = nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        bool hit = moduleId == -1 ? (it->table.probe && it->table.probe(name) == 0) : it->id == moduleId;
        if (hit) {
            m = &*it;
            break;
        }
    }
    if (!m)
        return moduleId == -1 ? noneAccepts : MP3_NO_SUCH_MODULE;
    moduleId = m->id;
    if (state.instance && state.moduleId == moduleId && state.device && !std::strcmp(state.device, name))
        return 0;
    // Detach the current device.
    if (state.state == 1)
        close(d);
    if (state.instance) {
        for (const Entry& old : list) {
            if (old.id == state.moduleId)
                old.table.destroy(state.instance);
        }
        state.instance = nullptr;
    }
    std::free(state.device);
    state.moduleId = -1;
    state.state = 0;
    state.device = CopyText(name);
    if (!state.device)
        return MP3_OUT_OF_MEMORY;
    void* instance = nullptr;
    int32_t st = m->table.create(&instance, name, moduleId, d);
    if (st) {
        std::free(state.device);
        state.device = nullptr;
        return st;
    }
    state.instance = instance;
    state.moduleId = moduleId;
    return 0;
}

} // namespace

int32_t Mp3DecoderRegisterInput(Mp3Decoder* d, const Mp3InputModule* t)
{
    return d ? RegisterModule(d, d->core->inputs, t, t && t->read, "read", d->inputModules) : MP3_BAD_ARGUMENT;
}

int32_t Mp3DecoderRegisterOutput(Mp3Decoder* d, const Mp3OutputModule* t)
{
    return d ? RegisterModule(d, d->core->outputs, t, t && t->write, "write", d->outputModules) : MP3_BAD_ARGUMENT;
}

int32_t Mp3DecoderOpenInput(Mp3Decoder* d, const char* name, int32_t moduleId)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    return AttachModule(d, d->input, d->core->inputs, name, moduleId, MP3_NO_INPUT_MODULE, Mp3DecoderCloseInput);
}

int32_t Mp3DecoderOpenOutput(Mp3Decoder* d, const char* name, int32_t moduleId)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    return AttachModule(d, d->outputState, d->core->outputs, name, moduleId, MP3_NO_OUTPUT_MODULE,
                        Mp3DecoderCloseOutput);
}

int32_t Mp3DecoderStart(Mp3Decoder* d)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (!d->input.instance) {
        Report(d, "null input device");
        return MP3_WRONG_STATE;
    }
    if (d->input.state != 0) {
        Report(d, "input not closed");
        return MP3_WRONG_STATE;
    }
    int32_t st = InHead(d).open(InHead(d).instance, InHead(d).next);
    if (st)
        return st;
    d->input.bytesRead = 0;
    if (d->input.size == 0)
        d->input.size = InHead(d).size(InHead(d).instance, InHead(d).next);
    d->status = Mp3Status{};
    ResetDecoding(d);
    d->input.state = 1;
    d->input.flags = InHead(d).capabilities(InHead(d).instance, InHead(d).next);
    if (d->input.flags & 1) {
        ProbeVbrHeader(d);
        d->input.bytesRead = 0;
    }
    return 0;
}

int32_t Mp3DecodeFrame(Mp3Decoder* d, void* pcm)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1) {
        Report(d, "input not open");
        return MP3_WRONG_STATE;
    }
    Mp3Core& c = *d->core;
    Mp3OutputInfo& o = d->output;
    const int32_t prevBytes = o.bytesPerSample;
    const int32_t prevStereo = o.stereo;
    const int32_t prevRate = o.sampleRate;
    int32_t st = Mp3CoreDecodeFrame(d);
    if (st)
        return st;

    const int count = c.outSamples * c.outChannels;
    auto* dst = static_cast<uint8_t*>(pcm ? pcm : static_cast<void*>(c.pcm));
    o.pcm = dst;
    o.bytesPerSample = 2;
    if (d->outputState.flags & MP3_OUTPUT_16BIT) {
        if (dst != reinterpret_cast<uint8_t*>(c.pcm))
            std::memcpy(dst, c.pcm, size_t(count) * 2);
        o.bytes = count * 2;
    } else {
        const bool codes = (d->outputState.flags & MP3_OUTPUT_8BIT_CODES) != 0;
        for (int i = 0; i < count; ++i) {
            int s = c.pcm[i];
            dst[i] = codes ? MuLaw(s) : static_cast<uint8_t>((s >> 8) + 128);
        }
        o.bytes = count;
        o.bytesPerSample = 1;
    }
    o.stereo = c.outChannels == 2 ? 1 : 0;
    o.sampleRate = c.outRate;
    o.changes = 0;
    if (o.bytesPerSample != prevBytes)
        o.changes |= 1;
    if (o.stereo != prevStereo)
        o.changes |= 6;
    if (o.sampleRate != prevRate)
        o.changes |= 4;
    UpdateStatus(d);
    return 0;
}

int32_t Mp3DecoderCloseInput(Mp3Decoder* d)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1) {
        Report(d, "input not open");
        return MP3_WRONG_STATE;
    }
    ResetDecoding(d);
    d->input.bytesRead = 0;
    d->input.size = 0;
    d->input.duration = 0;
    d->input.state = 0;
    std::free(d->core->vbrToc);
    d->core->vbrToc = nullptr;
    d->core->vbrFrames = false;
    InHead(d).close(InHead(d).instance, InHead(d).next);
    return 0;
}

void Mp3DecoderDelete(Mp3Decoder* d)
{
    if (!d)
        return;
    if (d->core) {
        if (d->input.state == 1)
            Mp3DecoderCloseInput(d);
        if (d->input.instance) {
            if (const Mp3InputModule* m = InputTable(d, d->input.moduleId))
                m->destroy(d->input.instance);
        }
        if (d->outputState.state == 1)
            Mp3DecoderCloseOutput(d);
        if (d->outputState.instance) {
            if (const Mp3OutputModule* m = OutputTable(d, d->outputState.moduleId))
                m->destroy(d->outputState.instance);
        }
        Mp3Core& c = *d->core;
        for (Mp3InputFilter* f = c.inputHead; f && f != &c.inputLast;) {
            Mp3InputFilter* next = f->next;
            delete f;
            f = next;
        }
        for (Mp3OutputFilter* f = c.outputHead; f && f != &c.outputLast;) {
            Mp3OutputFilter* next = f->next;
            delete f;
            f = next;
        }
        std::free(c.vbrToc);
        delete d->core;
    }
    std::free(d->input.device);
    std::free(d->outputState.device);
    std::free(d);
}

int32_t Mp3DecoderGetEncoderInfo(Mp3Decoder* d, Mp3EncoderInfo* info)
{
    if (!d || !d->core || !info)
        return MP3_BAD_ARGUMENT;
    const Mp3Core& c = *d->core;
    if (!c.encoderKnown)
        return MP3_NO_PROPERTY;
    info->frames = c.encoderFrames;
    info->delay = c.encoderDelay;
    info->padding = c.encoderPadding;
    const Mp3Header& h = c.header;
    info->samplesPerFrame = h.Layer() == 1 ? 384 : (h.Layer() == 3 && h.Lsf()) ? 576 : 1152;
    return MP3_OK;
}

int32_t Mp3DecoderGetVersion(int32_t* major, int32_t* minor)
{
    if (major)
        *major = kVersionMajor;
    if (minor)
        *minor = kVersionMinor;
    return 0;
}

int32_t Mp3DecoderQueryInput(Mp3Decoder* d, int32_t id, Mp3ModuleInfo* info, uint32_t flags)
{
    if (!d || !info)
        return MP3_BAD_ARGUMENT;
    const Mp3InputModule* m = InputTable(d, id);
    if (!m)
        return MP3_NO_SUCH_MODULE;
    if (m->query)
        return m->query(info, flags);
    info->moduleName = "unknown module name";
    info->deviceName = "unknown device name";
    return 0;
}

int32_t Mp3DecoderQueryOutput(Mp3Decoder* d, int32_t id, Mp3ModuleInfo* info, uint32_t flags)
{
    if (!d || !info)
        return MP3_BAD_ARGUMENT;
    const Mp3OutputModule* m = OutputTable(d, id);
    if (!m)
        return MP3_NO_SUCH_MODULE;
    if (m->query)
        return m->query(info, flags);
    info->moduleName = "unknown module name";
    info->deviceName = "unknown device name";
    return 0;
}

// --- Filters ---

namespace {

template <typename Filter> Filter** Slot(Filter*& head, Filter* last, int32_t position)
{
    Filter** at = &head;
    for (int32_t i = 0; (position < 0 || i < position) && *at != last; ++i)
        at = &(*at)->next;
    return at;
}

template <typename Filter> int32_t NextFilterId(Filter* head, Filter* last)
{
    int32_t id = -1;
    for (Filter* f = head; f != last; f = f->next)
        id = std::max(id, f->id);
    return id + 1;
}

template <typename Filter> int32_t RemoveFilter(Filter*& head, Filter* last, int32_t position, int32_t id, const char* name)
{
    Filter** at = &head;
    for (int32_t i = 0; *at != last; ++i, at = &(*at)->next) {
        Filter* f = *at;
        bool hit = position >= 0 ? i == position : id >= 0 ? f->id == id : (name && f->name && !std::strcmp(name, f->name));
        if (hit) {
            *at = f->next;
            delete f;
            return 0;
        }
    }
    return -1;
}

} // namespace

namespace {

void FillMissing(Mp3InputFilter& f)
{
    if (!f.open) f.open = PassOpen;
    if (!f.close) f.close = PassClose;
    if (!f.read) f.read = PassRead;
    if (!f.seek) f.seek = PassSeek;
    if (!f.capabilities) f.capabilities = PassCapabilities;
    if (!f.size) f.size = PassSize;
    if (!f.control) f.control = PassControl;
}

void FillMissing(Mp3OutputFilter& f)
{
    if (!f.open) f.open = OutPassOpen;
    if (!f.close) f.close = OutPassClose;
    if (!f.write) f.write = OutPassWrite;
    if (!f.configure) f.configure = OutPassConfigure;
    if (!f.buffer) f.buffer = OutPassBuffer;
    if (!f.setControl) f.setControl = OutPassSetControl;
    if (!f.control) f.control = OutPassControl;
}

template <typename Filter>
int32_t AddFilter(Filter*& head, Filter* last, int32_t& count, const Filter* filter, int32_t position)
{
    if (!filter)
        return MP3_BAD_ARGUMENT;
    auto* f = new (std::nothrow) Filter(*filter);
    if (!f)
        return MP3_OUT_OF_MEMORY;
    FillMissing(*f);
    f->id = NextFilterId(head, last);
    Filter** at = Slot(head, last, position);
    f->next = *at;
    *at = f;
    ++count;
    return f->id;
}

template <typename Filter> int32_t EnumFilters(Filter* head, Filter* last, void (*visit)(void*, const Filter*), void* user)
{
    if (!visit)
        return MP3_BAD_ARGUMENT;
    if (head == last)
        return -1;
    for (Filter* f = head; f != last; f = f->next)
        visit(user, f);
    return 0;
}

} // namespace

int32_t Mp3DecoderAddInputFilter(Mp3Decoder* d, const Mp3InputFilter* filter, int32_t position)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    Mp3Core& c = *d->core;
    return AddFilter(c.inputHead, &c.inputLast, c.inputFilterCount, filter, position);
}

int32_t Mp3DecoderRemoveInputFilter(Mp3Decoder* d, int32_t position, int32_t id, const char* name)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    Mp3Core& c = *d->core;
    int32_t st = RemoveFilter(c.inputHead, &c.inputLast, position, id, name);
    c.inputFilterCount -= st == 0;
    return st;
}

int32_t Mp3DecoderEnumInputFilters(Mp3Decoder* d, void (*visit)(void*, const Mp3InputFilter*), void* user)
{
    return d ? EnumFilters(d->core->inputHead, &d->core->inputLast, visit, user) : MP3_BAD_ARGUMENT;
}

int32_t Mp3DecoderAddOutputFilter(Mp3Decoder* d, const Mp3OutputFilter* filter, int32_t position)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    Mp3Core& c = *d->core;
    return AddFilter(c.outputHead, &c.outputLast, c.outputFilterCount, filter, position);
}

int32_t Mp3DecoderRemoveOutputFilter(Mp3Decoder* d, int32_t position, int32_t id, const char* name)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    Mp3Core& c = *d->core;
    int32_t st = RemoveFilter(c.outputHead, &c.outputLast, position, id, name);
    c.outputFilterCount -= st == 0;
    return st;
}

int32_t Mp3DecoderEnumOutputFilters(Mp3Decoder* d, void (*visit)(void*, const Mp3OutputFilter*), void* user)
{
    return d ? EnumFilters(d->core->outputHead, &d->core->outputLast, visit, user) : MP3_BAD_ARGUMENT;
}

// --- Output side ---

int32_t Mp3DecoderStartOutput(Mp3Decoder* d)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (!d->outputState.instance || d->outputState.state != 0) {
        Report(d, d->outputState.instance ? "output not closed" : "null output device");
        return MP3_WRONG_STATE;
    }
    int32_t st = OutHead(d).open(OutHead(d).instance, OutHead(d).next);
    if (st)
        return st;
    d->outputState.state = 1;
    return 0;
}

int32_t Mp3DecoderCloseOutput(Mp3Decoder* d)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->outputState.state != 1) {
        Report(d, "output not open");
        return MP3_WRONG_STATE;
    }
    d->outputState.state = 0;
    OutHead(d).close(OutHead(d).instance, OutHead(d).next);
    return 0;
}

int32_t Mp3DecoderConfigureOutput(Mp3Decoder* d, const Mp3OutputFormat* format)
{
    if (!d || !format)
        return MP3_BAD_ARGUMENT;
    if (d->outputState.state != 1)
        return MP3_WRONG_STATE;
    return OutHead(d).configure(OutHead(d).instance, OutHead(d).next, format);
}

int32_t Mp3DecoderWriteOutput(Mp3Decoder* d, const void* pcm, int32_t bytes)
{
    if (!d || (!pcm && bytes))
        return MP3_BAD_ARGUMENT;
    if (d->outputState.state != 1)
        return MP3_WRONG_STATE;
    return OutHead(d).write(OutHead(d).instance, OutHead(d).next, pcm, bytes);
}

int32_t Mp3DecoderSetOutputControl(Mp3Decoder* d, int32_t what, intptr_t a, intptr_t b)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->outputState.state != 1)
        return MP3_WRONG_STATE;
    return OutHead(d).setControl(OutHead(d).instance, OutHead(d).next, what, a, b);
}

int32_t Mp3DecoderOutputControl(Mp3Decoder* d, int32_t what, intptr_t a, intptr_t b)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->outputState.state != 1)
        return MP3_WRONG_STATE;
    return OutHead(d).control(OutHead(d).instance, OutHead(d).next, what, a, b);
}

int32_t Mp3DecoderInputControl(Mp3Decoder* d, int32_t what, intptr_t a, intptr_t b)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1)
        return MP3_WRONG_STATE;
    return InHead(d).control(InHead(d).instance, InHead(d).next, what, a, b);
}

int32_t Mp3DecoderPlayFrame(Mp3Decoder* d)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->outputState.state != 1) {
        Report(d, "output not open");
        return MP3_WRONG_STATE;
    }
    void* buffer = OutHead(d).buffer(OutHead(d).instance, OutHead(d).next, MP3_FRAME_PCM_BYTES);
    d->output.frame = &d->core->frameInfo;
    int32_t st = Mp3DecodeFrame(d, buffer);
    if (st)
        return st;
    if (d->output.changes) {
        Mp3OutputFormat f{d->output.sampleRate, d->output.stereo ? 2 : 1, d->output.bytesPerSample};
        st = OutHead(d).configure(OutHead(d).instance, OutHead(d).next, &f);
        if (st)
            return st;
    }
    st = OutHead(d).write(OutHead(d).instance, OutHead(d).next, d->output.pcm, d->output.bytes);
    return st < 0 ? st : 0;
}

// --- Seeking ---

int32_t Mp3DecoderSeek(Mp3Decoder* d, int32_t offset)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1) {
        Report(d, "input not open");
        return MP3_WRONG_STATE;
    }
    if (!(d->input.flags & 1))
        return MP3_NOTHING_TO_DO;
    int32_t st = InHead(d).seek(InHead(d).instance, InHead(d).next, offset);
    if (st)
        return st;
    double elapsed = d->core->elapsed;
    ResetDecoding(d);
    d->input.bytesRead = static_cast<uint32_t>(offset);
    if (d->input.size) {
        d->core->elapsed = d->input.duration * (double(offset) / d->input.size);
    } else {
        d->core->elapsed = elapsed;
    }
    return 0;
}

int32_t Mp3DecoderSeekFraction(Mp3Decoder* d, float fraction)
{
    if (!d || !(fraction >= 0.0f && fraction <= 1.0f))
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1)
        return MP3_WRONG_STATE;
    if (!(d->input.flags & 1) || d->input.size == 0)
        return MP3_NOTHING_TO_DO;
    double at = fraction;
    if (const uint8_t* toc = d->core->vbrToc) {
        double pct = fraction * 100.0;
        int i = std::min(99, static_cast<int>(pct));
        double a = toc[i];
        double b = i < 99 ? toc[i + 1] : 256.0;
        at = (a + (b - a) * (pct - i)) / 256.0;
    }
    int32_t offset = static_cast<int32_t>(std::min(at * d->input.size, double(d->input.size) - 1));
    return Mp3DecoderSeek(d, offset);
}

int32_t Mp3DecoderSeekSeconds(Mp3Decoder* d, float seconds)
{
    if (!d || !(seconds >= 0.0f))
        return MP3_BAD_ARGUMENT;
    if (d->input.state != 1)
        return MP3_WRONG_STATE;
    if (d->input.duration == 0)
        return MP3_NOTHING_TO_DO;
    return Mp3DecoderSeekFraction(d, std::min(1.0f, seconds / float(d->input.duration)));
}

int32_t Mp3DecoderSeekTime(Mp3Decoder* d, int32_t hours, int32_t minutes, int32_t seconds, int32_t hundredths)
{
    return Mp3DecoderSeekSeconds(d, float(hours * 3600 + minutes * 60 + seconds) + hundredths / 100.0f);
}

// --- Options ---

int32_t Mp3DecoderSetChannelMode(Mp3Decoder* d, int32_t mode)
{
    if (!d || mode < 0 || mode > 3)
        return MP3_BAD_ARGUMENT;
    d->core->channelMode = mode;
    return 0;
}

int32_t Mp3DecoderGetChannelMode(Mp3Decoder* d, int32_t* mode)
{
    if (!d || !mode)
        return MP3_BAD_ARGUMENT;
    *mode = d->core->channelMode;
    return 0;
}

int32_t Mp3DecoderSetReduction(Mp3Decoder* d, int32_t reduction)
{
    if (!d || reduction < 0 || reduction > 2)
        return MP3_BAD_ARGUMENT;
    d->core->reduction = reduction;
    return 0;
}

int32_t Mp3DecoderGetReduction(Mp3Decoder* d, int32_t* reduction)
{
    if (!d || !reduction)
        return MP3_BAD_ARGUMENT;
    *reduction = d->core->reduction;
    return 0;
}

int32_t Mp3DecoderSetEqualizer(Mp3Decoder* d, const int8_t* left, const int8_t* right)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    const int8_t* sides[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        Mp3SynthState& s = d->core->synth[ch];
        s.equalize = sides[ch] != nullptr;
        if (!sides[ch])
            continue;
        for (int k = 0; k < 32; ++k) {
            int b = sides[ch][k];
            s.gains[k] = b >= 0 ? 1.0f + b / 32.0f : 1.0f / (1.0f - b / 32.0f);
        }
    }
    return 0;
}

int32_t Mp3DecoderGetEqualizer(Mp3Decoder* d, int8_t* left, int8_t* right)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    int8_t* sides[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        if (!sides[ch])
            continue;
        const Mp3SynthState& s = d->core->synth[ch];
        for (int k = 0; k < 32; ++k) {
            float g = s.equalize ? s.gains[k] : 1.0f;
            float b = g >= 1.0f ? (g - 1.0f) * 32.0f : (1.0f - 1.0f / g) * 32.0f;
            sides[ch][k] = static_cast<int8_t>(std::clamp(std::lround(b), -128l, 127l));
        }
    }
    return 0;
}

// --- Properties ---

namespace {

void Notify(Mp3Decoder* d, const std::string& name)
{
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return;
    auto watchers = it->second.watchers; // a watcher may change the list
    for (auto& w : watchers)
        w.first(w.second, d, name.c_str());
}

} // namespace

int32_t Mp3DecoderSetPointerProperty(Mp3Decoder* d, const char* name, void* value)
{
    if (!d || !name)
        return MP3_BAD_ARGUMENT;
    auto& p = d->core->properties[name];
    p.text = false;
    p.value.clear();
    p.pointer = value;
    Notify(d, name);
    return 0;
}

int32_t Mp3DecoderSetStringProperty(Mp3Decoder* d, const char* name, const char* value)
{
    if (!d || !name || !value)
        return MP3_BAD_ARGUMENT;
    auto& p = d->core->properties[name];
    p.text = true;
    p.value = value;
    p.pointer = nullptr;
    Notify(d, name);
    return 0;
}

int32_t Mp3DecoderGetPointerProperty(Mp3Decoder* d, const char* name, void** value)
{
    if (!d || !name || !value)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    if (it->second.text)
        return MP3_PROPERTY_KIND;
    *value = it->second.pointer;
    return 0;
}

int32_t Mp3DecoderGetStringProperty(Mp3Decoder* d, const char* name, const char** value)
{
    if (!d || !name || !value)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    if (!it->second.text)
        return MP3_PROPERTY_KIND;
    *value = it->second.value.c_str();
    return 0;
}

int32_t Mp3DecoderDeleteProperty(Mp3Decoder* d, const char* name)
{
    if (!d || !name)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    Notify(d, name);
    d->core->properties.erase(name);
    return 0;
}

int32_t Mp3DecoderAddWatcher(Mp3Decoder* d, const char* name, Mp3WatcherFn fn, void* user)
{
    if (!d || !name || !fn)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    it->second.watchers.emplace_back(fn, user);
    return 0;
}

int32_t Mp3DecoderRemoveWatcher(Mp3Decoder* d, const char* name, Mp3WatcherFn fn, void* user)
{
    if (!d || !name || !fn)
        return MP3_BAD_ARGUMENT;
    auto it = d->core->properties.find(name);
    if (it == d->core->properties.end())
        return MP3_NO_PROPERTY;
    auto& w = it->second.watchers;
    auto hit = std::find(w.begin(), w.end(), std::make_pair(fn, user));
    if (hit == w.end())
        return MP3_NOTHING_TO_DO;
    w.erase(hit);
    return 0;
}

int32_t Mp3DecoderSetReport(Mp3Decoder* d, Mp3ReportFn fn, void* user)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    d->report = fn;
    d->reportUser = user;
    return 0;
}

int32_t Mp3DecoderIdle(Mp3Decoder*) { return 0; }

int32_t Mp3DecoderFlush(Mp3Decoder*) { return 0; }
