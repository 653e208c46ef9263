// The decoder's chains: the filters inserted before the input module and after the output
// module, and the output side (opened, configured, written, a frame decoded and played).

#include "effects/Mp3Decoder.h"

#include "effects/Mp3Core.h"
#include "effects/Mp3DecoderInternal.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace mp3dec;

namespace {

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

// The output pass-throughs ignore the filter's own instance and call the next element with that
// element's instance and its own next, so a call moves one link further down the chain each time.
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

// Returns the address of the link to rewrite rather than an element, so inserting at the head
// needs no special case. A negative position, or one past the end, stops at the link that points
// to last. With filters A and B, position 1 gives A's next, while -1 and 5 both give B's next.
template <typename Filter> Filter** Slot(Filter*& head, Filter* last, int32_t position)
{
    Filter** at = &head;
    for (int32_t i = 0; (position < 0 || i < position) && *at != last; ++i)
        at = &(*at)->next;
    return at;
}

// One more than the highest id in the chain, or 0 when it holds no filters. With ids 0, 1 and 2,
// removing 1 makes the next id 3, but removing 2 hands out 2 again, so an id is unique only among
// the filters currently inserted.
template <typename Filter> int32_t NextFilterId(Filter* head, Filter* last)
{
    int32_t id = -1;
    for (Filter* f = head; f != last; f = f->next)
        id = std::max(id, f->id);
    return id + 1;
}

// Unlinks and frees the first match, or returns -1 when there is none. The walk ends at last, so
// the closing element can't be removed. Only the chain's copy is freed: the filter's close is not
// called and its instance is left alone.
template <typename Filter> int32_t RemoveFilter(Filter*& head, Filter* last, int32_t position, int32_t id, const char* name)
{
    Filter** at = &head;
    for (int32_t i = 0; *at != last; ++i, at = &(*at)->next) {
        Filter* f = *at;
        // Just one criterion counts: position if it is not negative, else id if it is not
        // negative, else the name. Position 0 with id 7 removes the first filter whatever its id,
        // and to remove by name both numbers must be negative.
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

// Once this has run, an inserted filter has no null operation, which is why the chain calls test
// no pointers.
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

// Inserts a copy, so the caller's struct need not outlive the call, but the name and instance
// pointers are shared with it. The caller's id and next are overwritten. Returns the new id, which
// is 0 or more, or a negative status.
template <typename Filter>
int32_t AddFilter(Filter*& head, Filter* last, int32_t& count, const Filter* filter, int32_t position)
{
    if (!filter)
        return MP3_BAD_ARGUMENT;
    auto* f = new (std::nothrow) Filter(*filter);
    if (!f)
        return MP3_OUT_OF_MEMORY;
    FillMissing(*f);
    // The id is chosen before linking; otherwise the value copied from the caller's struct would
    // count towards the maximum.
    f->id = NextFilterId(head, last);
    Filter** at = Slot(head, last, position);
    f->next = *at;
    *at = f;
    ++count;
    return f->id;
}

// The closing element is not visited, and a chain without filters gives -1. The link is read after
// visit returns, so the callback must not remove the filter it is given.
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
    // The comparison yields 1 only on success, so a failed removal leaves the count as it was.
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
    // The call enters at the head, and each filter decides whether to pass it on towards the
    // module. On failure the state stays 0, so opening can be tried again.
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
    // The state is cleared first, so a write or control call made from inside close is refused
    // with MP3_WRONG_STATE.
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
    // A null pointer is accepted when the byte count is zero.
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

// Decodes one frame and pushes it through the output chain. The output must already be open, and
// the input must be ready for Mp3DecodeFrame.
int32_t Mp3DecoderPlayFrame(Mp3Decoder* d)
{
    if (!d)
        return MP3_BAD_ARGUMENT;
    if (d->outputState.state != 1) {
        Report(d, "output not open");
        return MP3_WRONG_STATE;
    }
    // The size is not known before decoding, so room for the largest frame is requested: 1152
    // pairs * 2 channels * 2 bytes = 4608.
    void* buffer = OutHead(d).buffer(OutHead(d).instance, OutHead(d).next, MP3_FRAME_PCM_BYTES);
    d->output.frame = &d->core->frameInfo;
    // Any nonzero status, including MP3_NEED_MORE, returns before the chain is configured or
    // written to, so the caller can feed the input and call again.
    int32_t st = Mp3DecodeFrame(d, buffer);
    if (st)
        return st;
    // The new format has to reach the chain before the PCM that uses it. A 44100 Hz stereo frame
    // gives {44100, 2, 2}. If configuring fails, this frame is not written.
    if (d->output.changes) {
        Mp3OutputFormat f{d->output.sampleRate, d->output.stereo ? 2 : 1, d->output.bytesPerSample};
        st = OutHead(d).configure(OutHead(d).instance, OutHead(d).next, &f);
        if (st)
            return st;
    }
    st = OutHead(d).write(OutHead(d).instance, OutHead(d).next, d->output.pcm, d->output.bytes);
    // A positive result from write is turned into 0, so callers need only compare with MP3_OK.
    return st < 0 ? st : 0;
}
