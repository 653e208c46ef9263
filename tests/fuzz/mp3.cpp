// Fuzz target: the MP3 decoder fed arbitrary bytes through the streaming memory input (in
// pieces of varying size) or the static memory input, with the channel and reduction options
// taken from the first byte.

#include "effects/Mp3Decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    Mp3Decoder* dec = nullptr;
    if (Mp3DecoderNew(&dec) != 0)
        return 0;
    Mp3InputModule mem;
    Mp3MemoryInputModule(&mem);
    Mp3DecoderRegisterInput(dec, &mem);
    Mp3DecoderSetChannelMode(dec, control & 3);
    Mp3DecoderSetReduction(dec, (control >> 2) % 3);
    const bool useStatic = (control & 0x10) != 0;
    char name[64] = "";
    if (useStatic)
        std::snprintf(name, sizeof(name), "%lx@%lx", static_cast<unsigned long>(size), reinterpret_cast<unsigned long>(data));
    if (Mp3DecoderOpenInput(dec, useStatic ? name : nullptr, -1) == 0 && Mp3DecoderStart(dec) == 0) {
        const size_t piece = 1 + (size_t(control >> 5) * 397);
        size_t fed = useStatic ? size : 0;
        bool ended = useStatic;
        for (int calls = 0; calls < 100000; ++calls) {
            int32_t st = Mp3DecodeFrame(dec, nullptr);
            if (st == 0 || st == MP3_BITSTREAM_ERROR)
                continue;
            if (st != MP3_NEED_MORE)
                break;
            if (fed < size) {
                size_t n = size - fed < piece ? size - fed : piece;
                int32_t took = Mp3MemoryInputFeed(dec->input.instance, data + fed, static_cast<int32_t>(n));
                if (took <= 0)
                    break;
                fed += static_cast<size_t>(took);
            } else if (!ended) {
                Mp3MemoryInputEnd(dec->input.instance);
                ended = true;
            } else {
                __builtin_trap(); // -103 after the end of the input: the decoder would wait forever
            }
        }
    }
    Mp3DecoderDelete(dec);
    return 0;
}
