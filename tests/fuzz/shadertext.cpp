// Fuzz target: the shader program text reader and its GLSL writers. Whatever the bytes, the
// reader accepts or refuses cleanly, and an accepted program turns into GLSL for every mix
// of texture kinds without reading past what was parsed.

#include "platform/PGfxShaderText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PGfxShaderCode code;
    std::string error;
    if (!PGfxParseShader(data, size, code, &error))
        return 0;
    if (code.kind == PGfxShaderKind::Vertex) {
        const std::string s = PGfxShaderVertexGlsl(code, size ? data[0] : 0);
        if (s.empty())
            __builtin_trap();
    } else {
        for (uint8_t k = 0; k < 3; ++k) {
            // A sampler kind for every stage a program may sample (eight-stage programs too).
            uint8_t kinds[PGFX_SHADER_STAGES];
            for (int st = 0; st < PGFX_SHADER_STAGES; ++st)
                kinds[st] = uint8_t((k + st) % 3);
            if (PGfxShaderPixelGlsl(code, kinds, k == 1).empty())
                __builtin_trap();
        }
    }
    return 0;
}
