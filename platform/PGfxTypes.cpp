/*
 * Turns a vertex format code into byte offsets and a stride, and a primitive count into a vertex
 * count. The layout is built with one running offset that moves through the elements in their
 * fixed memory order, so the order of the tests is the order of the data. A code that cannot be
 * laid out comes back with valid still false and stride 0.
 */
#include "platform/PGfxTypes.h"

PGfxFvfLayout PGfxGetFvfLayout(uint32_t fvf)
{
    PGfxFvfLayout l;
    uint32_t off = 0;
    switch (fvf & PGFX_FVF_POSITION_MASK) {
    case PGFX_FVF_XYZ:
        l.positionFloats = 3;
        off = 12;
        break;
    case PGFX_FVF_XYZRHW:
        l.positionFloats = 4;
        l.rhw = true;
        off = 16;
        break;
    case PGFX_FVF_XYZB1:
    case PGFX_FVF_XYZB2:
    case PGFX_FVF_XYZB3:
    case PGFX_FVF_XYZB4:
    case PGFX_FVF_XYZB5:
        // Position followed by 1..5 blend weights (the last may be 4 bytes of indices).
        l.positionFloats = 3;
        off = 12 + 4 * (((fvf & PGFX_FVF_POSITION_MASK) - PGFX_FVF_XYZ) / 2);
        break;
    default:
        return l; // no position: not a drawable format
    }
    l.position = 0;
    if (fvf & PGFX_FVF_NORMAL) {
        if (l.rhw)
            return l; // pre-transformed vertices carry no normal
        l.normal = int32_t(off);
        off += 12;
    }
    if (fvf & PGFX_FVF_PSIZE) {
        l.psize = int32_t(off);
        off += 4;
    }
    if (fvf & PGFX_FVF_DIFFUSE) {
        l.diffuse = int32_t(off);
        off += 4;
    }
    if (fvf & PGFX_FVF_SPECULAR) {
        l.specular = int32_t(off);
        off += 4;
    }
    l.texCount = (fvf & PGFX_FVF_TEXCOUNT_MASK) >> PGFX_FVF_TEXCOUNT_SHIFT;
    // The field can say 15, but tex and texSize have eight entries, so a larger count must leave
    // before the loop.
    if (l.texCount > 8)
        return l;
    for (uint32_t i = 0; i < l.texCount; ++i) {
        static const uint32_t sizes[4] = {2, 3, 4, 1};
        // Code 0 gives two floats and code 3 gives one, so a set coded 3 adds 4 bytes.
        l.texSize[i] = sizes[(fvf >> (16 + 2 * i)) & 3];
        l.tex[i] = int32_t(off);
        off += 4 * l.texSize[i];
    }
    l.stride = off;
    l.valid = true;
    return l;
}

uint32_t PGfxVertexCount(PGfxPrimitiveType type, uint32_t primCount)
{
    switch (type) {
    case PGFX_PT_POINTLIST: return primCount;
    case PGFX_PT_LINELIST: return primCount * 2;
    case PGFX_PT_LINESTRIP: return primCount ? primCount + 1 : 0;
    case PGFX_PT_TRIANGLELIST: return primCount * 3;
    // Ten joined triangles need 12 vertices, but none must give 0 and not 2.
    case PGFX_PT_TRIANGLESTRIP:
    case PGFX_PT_TRIANGLEFAN: return primCount ? primCount + 2 : 0;
    }
    return 0;
}
