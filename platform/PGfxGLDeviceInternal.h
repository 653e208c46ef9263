#pragma once
// What the files of the OpenGL device share: how a texture format is stored, the colour and
// primitive conversions, and the uniforms both kinds of program read.

#include "platform/PGfxGL.h"
#include "platform/PGfxTypes.h"

namespace PGfxGLDeviceInternal {

// How a texture format lives in OpenGL.
enum class Store { Native, ViaArgb, Compressed, Snorm };
struct GLFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
    Store store;
};

// False for a format this implementation cannot store.
bool GLFormatOf(const PGfxGL& gl, PGfxFormat f, GLFormat& out);

inline GLenum PrimitiveMode(PGfxPrimitiveType t)
{
    switch (t) {
    case PGFX_PT_POINTLIST: return GL_POINTS;
    case PGFX_PT_LINELIST: return GL_LINES;
    case PGFX_PT_LINESTRIP: return GL_LINE_STRIP;
    case PGFX_PT_TRIANGLELIST: return GL_TRIANGLES;
    case PGFX_PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
    }
}

inline void ColorOf(uint32_t argb, float* out)
{
    out[0] = float((argb >> 16) & 255) / 255.0f;
    out[1] = float((argb >> 8) & 255) / 255.0f;
    out[2] = float(argb & 255) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// The render states both kinds of program read as uniforms (texture factor, fog colour and
// range, alpha reference), uploaded when they changed since the program last took them.
template <class Program>
void UploadMiscStates(PGfxGL& gl, const uint32_t* rs, Program& p, uint32_t serial)
{
    if (p.serialMisc == serial)
        return;
    p.serialMisc = serial;
    float c[4];
    ColorOf(rs[PGFX_RS_TEXTUREFACTOR], c);
    gl.Uniform4fv(p.tfactor, 1, c);
    ColorOf(rs[PGFX_RS_FOGCOLOR], c);
    gl.Uniform3fv(p.fogColor, 1, c);
    float f[4] = {PGfxBitsFloat(rs[PGFX_RS_FOGDENSITY]), PGfxBitsFloat(rs[PGFX_RS_FOGSTART]),
                  PGfxBitsFloat(rs[PGFX_RS_FOGEND]), 0.0f};
    gl.Uniform4fv(p.fog, 1, f);
    gl.Uniform1f(p.alphaRef, float(rs[PGFX_RS_ALPHAREF] & 255));
}

} // namespace PGfxGLDeviceInternal
