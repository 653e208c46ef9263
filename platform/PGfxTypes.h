/*
 * Gives the drawing code and the graphics device one shared set of numbers, records and small
 * conversions. States travel as an id and a 32-bit value; float values go in through PGfxFloatBits
 * and come out through PGfxBitsFloat. A vertex format code becomes offsets in PGfxGetFvfLayout,
 * and a primitive count becomes vertices in PGfxVertexCount. Many groups are unnamed enums over
 * uint32_t, so the compiler accepts a value of one group where another is meant. Nothing here
 * holds state.
 */
#pragma once
// The numbers and records of the graphics device. Every value here is the one the drawing
// code passes (render states, stage states, vertex formats, pixel formats, flags), so that
// the renderer's calls read exactly like its design: left-handed, row vectors, clip z in
// [0, 1], pixel centres on integer coordinates, screen y down, texture v = 0 on the first row.

#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Pixel, depth and index formats.
enum PGfxFormat : uint32_t {
    // Codes are sparse and the DXT ones are huge, so they suit a switch and not an array index.
    // Zero doubles as "no format", which PGfxPresentParams uses to ask for no depth buffer.
    PGFX_FMT_UNKNOWN = 0,
    PGFX_FMT_R8G8B8 = 20,
    // Letters run from the highest bits to the lowest: alpha is the top byte of the 32-bit pixel,
    // so a little-endian machine stores the bytes as B, G, R, A.
    PGFX_FMT_A8R8G8B8 = 21,
    PGFX_FMT_X8R8G8B8 = 22,
    PGFX_FMT_R5G6B5 = 23,
    PGFX_FMT_X1R5G5B5 = 24,
    PGFX_FMT_A1R5G5B5 = 25,
    PGFX_FMT_A4R4G4B4 = 26,
    PGFX_FMT_R3G3B2 = 27,
    PGFX_FMT_A8 = 28,
    PGFX_FMT_A8R3G3B2 = 29,
    PGFX_FMT_X4R4G4B4 = 30,
    PGFX_FMT_A8P8 = 40,
    PGFX_FMT_P8 = 41,
    PGFX_FMT_L8 = 50,
    PGFX_FMT_A8L8 = 51,
    PGFX_FMT_A4L4 = 52,
    PGFX_FMT_V8U8 = 60,
    PGFX_FMT_L6V5U5 = 61,
    PGFX_FMT_X8L8V8U8 = 62,
    PGFX_FMT_Q8W8V8U8 = 63,
    PGFX_FMT_V16U16 = 64,
    // The characters are packed with the first in the lowest byte: 0x44 'D', 0x58 'X', 0x54 'T',
    // 0x31 '1'. The rest of the family differs just in the top byte, 0x32 to 0x35.
    PGFX_FMT_DXT1 = 0x31545844u, // 'D','X','T','1'
    PGFX_FMT_DXT2 = 0x32545844u,
    PGFX_FMT_DXT3 = 0x33545844u,
    PGFX_FMT_DXT4 = 0x34545844u,
    PGFX_FMT_DXT5 = 0x35545844u,
    // Depth format numbers do not rank by precision, D32 being 71 and D16 being 80, so compare for
    // equality.
    PGFX_FMT_D16_LOCKABLE = 70,
    PGFX_FMT_D32 = 71,
    PGFX_FMT_D15S1 = 73,
    PGFX_FMT_D24S8 = 75,
    PGFX_FMT_D24X8 = 77,
    PGFX_FMT_D24X4S4 = 79,
    PGFX_FMT_D16 = 80,
    PGFX_FMT_VERTEXDATA = 100,
    PGFX_FMT_INDEX16 = 101,
    PGFX_FMT_INDEX32 = 102,
};

enum PGfxPool : uint32_t {
    PGFX_POOL_DEFAULT = 0,
    PGFX_POOL_MANAGED = 1,
    PGFX_POOL_SYSTEMMEM = 2,
    PGFX_POOL_SCRATCH = 3,
};

enum : uint32_t {
    PGFX_USAGE_RENDERTARGET = 0x00000001,
    PGFX_USAGE_DEPTHSTENCIL = 0x00000002,
    PGFX_USAGE_WRITEONLY = 0x00000008,
    PGFX_USAGE_SOFTWAREPROCESSING = 0x00000010,
    PGFX_USAGE_DONOTCLIP = 0x00000020,
    PGFX_USAGE_POINTS = 0x00000040,
    PGFX_USAGE_DYNAMIC = 0x00000200,
};

// Bits of a different word from the usage bits: 0x10 is READONLY here but SOFTWAREPROCESSING
// there, and the compiler will not notice a mix-up.
enum : uint32_t {
    PGFX_LOCK_READONLY = 0x00000010,
    PGFX_LOCK_NOSYSLOCK = 0x00000800,
    PGFX_LOCK_NOOVERWRITE = 0x00001000,
    PGFX_LOCK_DISCARD = 0x00002000,
    PGFX_LOCK_NO_DIRTY_UPDATE = 0x00008000,
};

enum PGfxResourceType : uint32_t {
    PGFX_RTYPE_SURFACE = 1,
    PGFX_RTYPE_VOLUME = 2,
    PGFX_RTYPE_TEXTURE = 3,
    PGFX_RTYPE_VOLUMETEXTURE = 4,
    PGFX_RTYPE_CUBETEXTURE = 5,
    PGFX_RTYPE_VERTEXBUFFER = 6,
    PGFX_RTYPE_INDEXBUFFER = 7,
};

// Half the number, rounded down, is the axis and the low bit is the sign: 3 is axis 1 and odd,
// hence negative Y. OpenGL numbers its six cube face targets in the same order, so a face can be
// added to the positive X target.
enum PGfxCubeFace : uint32_t {
    PGFX_CUBEMAP_FACE_POSITIVE_X = 0,
    PGFX_CUBEMAP_FACE_NEGATIVE_X = 1,
    PGFX_CUBEMAP_FACE_POSITIVE_Y = 2,
    PGFX_CUBEMAP_FACE_NEGATIVE_Y = 3,
    PGFX_CUBEMAP_FACE_POSITIVE_Z = 4,
    PGFX_CUBEMAP_FACE_NEGATIVE_Z = 5,
};

enum PGfxBackBufferType : uint32_t { PGFX_BACKBUFFER_TYPE_MONO = 0 };

// ---------------------------------------------------------------------------------------------
// Frame.
enum : uint32_t {
    PGFX_CLEAR_TARGET = 0x00000001,
    PGFX_CLEAR_ZBUFFER = 0x00000002,
    PGFX_CLEAR_STENCIL = 0x00000004,
};

enum : uint32_t { PGFX_SGR_NO_CALIBRATION = 0, PGFX_SGR_CALIBRATE = 1 };

// Counting starts at 1, so a zeroed type matches no case of PGfxVertexCount and yields 0 vertices.
enum PGfxPrimitiveType : uint32_t {
    PGFX_PT_POINTLIST = 1,
    PGFX_PT_LINELIST = 2,
    PGFX_PT_LINESTRIP = 3,
    PGFX_PT_TRIANGLELIST = 4,
    PGFX_PT_TRIANGLESTRIP = 5,
    PGFX_PT_TRIANGLEFAN = 6,
};

enum PGfxTransformState : uint32_t {
    PGFX_TS_VIEW = 2,
    PGFX_TS_PROJECTION = 3,
    // The matrix of stage i is at 16 + i, so stage 5 is 21. WORLD stands far from these: an array
    // indexed by the ids needs 257 entries.
    PGFX_TS_TEXTURE0 = 16,
    PGFX_TS_TEXTURE1 = 17,
    PGFX_TS_TEXTURE2 = 18,
    PGFX_TS_TEXTURE3 = 19,
    PGFX_TS_TEXTURE4 = 20,
    PGFX_TS_TEXTURE5 = 21,
    PGFX_TS_TEXTURE6 = 22,
    PGFX_TS_TEXTURE7 = 23,
    PGFX_TS_WORLD = 256,
};

// ---------------------------------------------------------------------------------------------
// Flexible vertex format: bit layout of the vertex format code.
enum : uint32_t {
    PGFX_FVF_RESERVED0 = 0x001,
    // The position kind is a three-bit number and not a set of flags: XYZB1 (6) contains the bits
    // of both XYZ (2) and XYZRHW (4). Mask first and compare the result; a plain bit test for
    // XYZRHW would also accept XYZB1.
    PGFX_FVF_POSITION_MASK = 0x00E,
    PGFX_FVF_XYZ = 0x002,
    PGFX_FVF_XYZRHW = 0x004,
    PGFX_FVF_XYZB1 = 0x006,
    PGFX_FVF_XYZB2 = 0x008,
    PGFX_FVF_XYZB3 = 0x00A,
    PGFX_FVF_XYZB4 = 0x00C,
    PGFX_FVF_XYZB5 = 0x00E,
    PGFX_FVF_NORMAL = 0x010,
    PGFX_FVF_PSIZE = 0x020,
    PGFX_FVF_DIFFUSE = 0x040,
    PGFX_FVF_SPECULAR = 0x080,
    PGFX_FVF_TEXCOUNT_MASK = 0xF00,
    PGFX_FVF_TEXCOUNT_SHIFT = 8,
    PGFX_FVF_TEX0 = 0x000,
    PGFX_FVF_TEX1 = 0x100,
    PGFX_FVF_TEX2 = 0x200,
    PGFX_FVF_TEX3 = 0x300,
    PGFX_FVF_TEX4 = 0x400,
    PGFX_FVF_TEX5 = 0x500,
    PGFX_FVF_TEX6 = 0x600,
    PGFX_FVF_TEX7 = 0x700,
    PGFX_FVF_TEX8 = 0x800,
    // PGfxGetFvfLayout does not look at this bit: a float weight and four index bytes both take 4
    // bytes, so the offsets stay the same.
    PGFX_FVF_LASTBETA_UBYTE4 = 0x1000,
    // Coordinate count of set i: the two bits at 16 + 2 i.
    PGFX_FVF_TEXTUREFORMAT2 = 0,
    // The codes are not the counts: 1 stands for three floats and 3 for one. A code is shifted
    // into place for its set, so three floats in set 1 are 1 << 18, or 0x40000. Two floats are 0,
    // so a format with nothing above bit 15 has two-float sets.
    PGFX_FVF_TEXTUREFORMAT1 = 3,
    PGFX_FVF_TEXTUREFORMAT3 = 1,
    PGFX_FVF_TEXTUREFORMAT4 = 2,
};

// ---------------------------------------------------------------------------------------------
// Render states and their values.
enum PGfxRenderState : uint32_t {
    // Takes the PGFX_ZB_* values, so it is more than an on/off switch: 2 asks for depth by W.
    PGFX_RS_ZENABLE = 7,
    PGFX_RS_FILLMODE = 8,
    PGFX_RS_SHADEMODE = 9,
    PGFX_RS_LINEPATTERN = 10,
    PGFX_RS_ZWRITEENABLE = 14,
    PGFX_RS_ALPHATESTENABLE = 15,
    PGFX_RS_LASTPIXEL = 16,
    PGFX_RS_SRCBLEND = 19,
    PGFX_RS_DESTBLEND = 20,
    PGFX_RS_CULLMODE = 22,
    PGFX_RS_ZFUNC = 23,
    PGFX_RS_ALPHAREF = 24,
    PGFX_RS_ALPHAFUNC = 25,
    PGFX_RS_DITHERENABLE = 26,
    PGFX_RS_ALPHABLENDENABLE = 27,
    PGFX_RS_FOGENABLE = 28,
    PGFX_RS_SPECULARENABLE = 29,
    PGFX_RS_ZVISIBLE = 30,
    PGFX_RS_FOGCOLOR = 34,
    PGFX_RS_FOGTABLEMODE = 35,
    // Start, end and density are floats carried as bits: 1.0f is sent as 0x3F800000. The plain
    // integer 1 would be read back as about 1.4e-45.
    PGFX_RS_FOGSTART = 36,
    PGFX_RS_FOGEND = 37,
    PGFX_RS_FOGDENSITY = 38,
    PGFX_RS_EDGEANTIALIAS = 40,
    PGFX_RS_ZBIAS = 47,
    PGFX_RS_RANGEFOGENABLE = 48,
    PGFX_RS_STENCILENABLE = 52,
    PGFX_RS_STENCILFAIL = 53,
    PGFX_RS_STENCILZFAIL = 54,
    PGFX_RS_STENCILPASS = 55,
    PGFX_RS_STENCILFUNC = 56,
    PGFX_RS_STENCILREF = 57,
    PGFX_RS_STENCILMASK = 58,
    PGFX_RS_STENCILWRITEMASK = 59,
    PGFX_RS_TEXTUREFACTOR = 60,
    PGFX_RS_WRAP0 = 128,
    PGFX_RS_WRAP1 = 129,
    PGFX_RS_WRAP2 = 130,
    PGFX_RS_WRAP3 = 131,
    PGFX_RS_WRAP4 = 132,
    PGFX_RS_WRAP5 = 133,
    PGFX_RS_WRAP6 = 134,
    PGFX_RS_WRAP7 = 135,
    PGFX_RS_CLIPPING = 136,
    PGFX_RS_LIGHTING = 137,
    PGFX_RS_AMBIENT = 139,
    PGFX_RS_FOGVERTEXMODE = 140,
    PGFX_RS_COLORVERTEX = 141,
    PGFX_RS_LOCALVIEWER = 142,
    PGFX_RS_NORMALIZENORMALS = 143,
    PGFX_RS_DIFFUSEMATERIALSOURCE = 145,
    PGFX_RS_SPECULARMATERIALSOURCE = 146,
    PGFX_RS_AMBIENTMATERIALSOURCE = 147,
    PGFX_RS_EMISSIVEMATERIALSOURCE = 148,
    PGFX_RS_VERTEXBLEND = 151,
    PGFX_RS_CLIPPLANEENABLE = 152,
    PGFX_RS_SOFTWAREVERTEXPROCESSING = 153,
    PGFX_RS_POINTSIZE = 154,
    PGFX_RS_POINTSIZE_MIN = 155,
    PGFX_RS_POINTSPRITEENABLE = 156,
    PGFX_RS_POINTSCALEENABLE = 157,
    PGFX_RS_POINTSCALE_A = 158,
    PGFX_RS_POINTSCALE_B = 159,
    PGFX_RS_POINTSCALE_C = 160,
    PGFX_RS_MULTISAMPLEANTIALIAS = 161,
    PGFX_RS_MULTISAMPLEMASK = 162,
    PGFX_RS_PATCHEDGESTYLE = 163,
    PGFX_RS_PATCHSEGMENTS = 164,
    PGFX_RS_DEBUGMONITORTOKEN = 165,
    PGFX_RS_POINTSIZE_MAX = 166,
    PGFX_RS_INDEXEDVERTEXBLENDENABLE = 167,
    // A mask of the PGFX_COLORWRITEENABLE_* bits: 15 writes the four channels, 7 leaves alpha
    // alone and 0 writes no colour.
    PGFX_RS_COLORWRITEENABLE = 168,
    PGFX_RS_TWEENFACTOR = 170,
    PGFX_RS_BLENDOP = 171,
    PGFX_RS_POSITIONORDER = 172,
    PGFX_RS_NORMALORDER = 173,
};
// An array of this size can be indexed directly by a state id; the highest id named above is 173.
constexpr uint32_t PGFX_RS_COUNT = 256;

enum : uint32_t { PGFX_ZB_FALSE = 0, PGFX_ZB_TRUE = 1, PGFX_ZB_USEW = 2 };
enum : uint32_t { PGFX_FILL_POINT = 1, PGFX_FILL_WIREFRAME = 2, PGFX_FILL_SOLID = 3 };
enum : uint32_t { PGFX_SHADE_FLAT = 1, PGFX_SHADE_GOURAUD = 2, PGFX_SHADE_PHONG = 3 };
enum : uint32_t {
    PGFX_BLEND_ZERO = 1,
    PGFX_BLEND_ONE = 2,
    PGFX_BLEND_SRCCOLOR = 3,
    PGFX_BLEND_INVSRCCOLOR = 4,
    PGFX_BLEND_SRCALPHA = 5,
    PGFX_BLEND_INVSRCALPHA = 6,
    PGFX_BLEND_DESTALPHA = 7,
    PGFX_BLEND_INVDESTALPHA = 8,
    PGFX_BLEND_DESTCOLOR = 9,
    PGFX_BLEND_INVDESTCOLOR = 10,
    PGFX_BLEND_SRCALPHASAT = 11,
    PGFX_BLEND_BOTHSRCALPHA = 12,
    PGFX_BLEND_BOTHINVSRCALPHA = 13,
};
enum : uint32_t {
    PGFX_BLENDOP_ADD = 1,
    PGFX_BLENDOP_SUBTRACT = 2,
    PGFX_BLENDOP_REVSUBTRACT = 3,
    PGFX_BLENDOP_MIN = 4,
    PGFX_BLENDOP_MAX = 5,
};
// Names the winding that is dropped, not the one that is kept.
enum : uint32_t { PGFX_CULL_NONE = 1, PGFX_CULL_CW = 2, PGFX_CULL_CCW = 3 };
enum : uint32_t {
    // Less 1, the value is a three-bit mask of the results that pass: 1 less, 2 equal, 4 greater.
    // LESSEQUAL is 4, and 4 - 1 = 3 is less plus equal. OpenGL lists its comparisons in the same
    // order, so GL_NEVER + value - 1 is the matching one.
    PGFX_CMP_NEVER = 1,
    PGFX_CMP_LESS = 2,
    PGFX_CMP_EQUAL = 3,
    PGFX_CMP_LESSEQUAL = 4,
    PGFX_CMP_GREATER = 5,
    PGFX_CMP_NOTEQUAL = 6,
    PGFX_CMP_GREATEREQUAL = 7,
    PGFX_CMP_ALWAYS = 8,
};
enum : uint32_t {
    PGFX_STENCILOP_KEEP = 1,
    PGFX_STENCILOP_ZERO = 2,
    PGFX_STENCILOP_REPLACE = 3,
    // The SAT pair stops at the ends while INCR and DECR wrap: from 255 in an 8-bit stencil,
    // INCRSAT stays at 255 and INCR gives 0.
    PGFX_STENCILOP_INCRSAT = 4,
    PGFX_STENCILOP_DECRSAT = 5,
    PGFX_STENCILOP_INVERT = 6,
    PGFX_STENCILOP_INCR = 7,
    PGFX_STENCILOP_DECR = 8,
};
enum : uint32_t { PGFX_FOG_NONE = 0, PGFX_FOG_EXP = 1, PGFX_FOG_EXP2 = 2, PGFX_FOG_LINEAR = 3 };
enum : uint32_t { PGFX_MCS_MATERIAL = 0, PGFX_MCS_COLOR1 = 1, PGFX_MCS_COLOR2 = 2 };
enum : uint32_t { PGFX_WRAP_U = 1, PGFX_WRAP_V = 2, PGFX_WRAP_W = 4 };
enum : uint32_t {
    PGFX_COLORWRITEENABLE_RED = 1,
    PGFX_COLORWRITEENABLE_GREEN = 2,
    PGFX_COLORWRITEENABLE_BLUE = 4,
    PGFX_COLORWRITEENABLE_ALPHA = 8,
};

// ---------------------------------------------------------------------------------------------
// Texture stage states and their values.
enum PGfxTextureStageState : uint32_t {
    PGFX_TSS_COLOROP = 1,
    PGFX_TSS_COLORARG1 = 2,
    PGFX_TSS_COLORARG2 = 3,
    PGFX_TSS_ALPHAOP = 4,
    PGFX_TSS_ALPHAARG1 = 5,
    PGFX_TSS_ALPHAARG2 = 6,
    PGFX_TSS_BUMPENVMAT00 = 7,
    PGFX_TSS_BUMPENVMAT01 = 8,
    PGFX_TSS_BUMPENVMAT10 = 9,
    PGFX_TSS_BUMPENVMAT11 = 10,
    PGFX_TSS_TEXCOORDINDEX = 11,
    PGFX_TSS_ADDRESSU = 13,
    PGFX_TSS_ADDRESSV = 14,
    PGFX_TSS_BORDERCOLOR = 15,
    PGFX_TSS_MAGFILTER = 16,
    PGFX_TSS_MINFILTER = 17,
    PGFX_TSS_MIPFILTER = 18,
    PGFX_TSS_MIPMAPLODBIAS = 19,
    PGFX_TSS_MAXMIPLEVEL = 20,
    PGFX_TSS_MAXANISOTROPY = 21,
    PGFX_TSS_BUMPENVLSCALE = 22,
    PGFX_TSS_BUMPENVLOFFSET = 23,
    PGFX_TSS_TEXTURETRANSFORMFLAGS = 24,
    PGFX_TSS_ADDRESSW = 25,
    // The third argument, which MULTIPLYADD and LERP need, sits apart from the first two, so its
    // id cannot be reached by counting from COLORARG1.
    PGFX_TSS_COLORARG0 = 26,
    PGFX_TSS_ALPHAARG0 = 27,
    PGFX_TSS_RESULTARG = 28,
};
constexpr uint32_t PGFX_TSS_COUNT = 32;
// Matches the eight texture transforms, wrap states and coordinate sets named here. The arrays of
// PGfxFvfLayout have the same length written out as 8, so a change must reach them too.
constexpr uint32_t PGFX_MAX_STAGES = 8;

enum PGfxTextureOp : uint32_t {
    // Operations start at 1, and PGfxTexOpCap relies on it: an op of 0 would shift by a huge
    // count, which is undefined.
    PGFX_TOP_DISABLE = 1,
    PGFX_TOP_SELECTARG1 = 2,
    PGFX_TOP_SELECTARG2 = 3,
    PGFX_TOP_MODULATE = 4,
    PGFX_TOP_MODULATE2X = 5,
    PGFX_TOP_MODULATE4X = 6,
    PGFX_TOP_ADD = 7,
    PGFX_TOP_ADDSIGNED = 8,
    PGFX_TOP_ADDSIGNED2X = 9,
    PGFX_TOP_SUBTRACT = 10,
    PGFX_TOP_ADDSMOOTH = 11,
    PGFX_TOP_BLENDDIFFUSEALPHA = 12,
    PGFX_TOP_BLENDTEXTUREALPHA = 13,
    PGFX_TOP_BLENDFACTORALPHA = 14,
    PGFX_TOP_BLENDTEXTUREALPHAPM = 15,
    PGFX_TOP_BLENDCURRENTALPHA = 16,
    PGFX_TOP_PREMODULATE = 17,
    PGFX_TOP_MODULATEALPHA_ADDCOLOR = 18,
    PGFX_TOP_MODULATECOLOR_ADDALPHA = 19,
    PGFX_TOP_MODULATEINVALPHA_ADDCOLOR = 20,
    PGFX_TOP_MODULATEINVCOLOR_ADDALPHA = 21,
    PGFX_TOP_BUMPENVMAP = 22,
    PGFX_TOP_BUMPENVMAPLUMINANCE = 23,
    PGFX_TOP_DOTPRODUCT3 = 24,
    PGFX_TOP_MULTIPLYADD = 25,
    PGFX_TOP_LERP = 26,
};

// Stage arguments: a selector and modifier bits.
enum : uint32_t {
    // Mask before comparing: 0x12 is TEXTURE with COMPLEMENT, that is 1 - texture, and as it
    // stands it equals none of the selectors.
    PGFX_TA_SELECTMASK = 0x0000000F,
    PGFX_TA_DIFFUSE = 0,
    PGFX_TA_CURRENT = 1,
    PGFX_TA_TEXTURE = 2,
    PGFX_TA_TFACTOR = 3,
    PGFX_TA_SPECULAR = 4,
    PGFX_TA_TEMP = 5,
    PGFX_TA_COMPLEMENT = 0x00000010,
    PGFX_TA_ALPHAREPLICATE = 0x00000020,
};

enum : uint32_t {
    PGFX_TADDRESS_WRAP = 1,
    PGFX_TADDRESS_MIRROR = 2,
    PGFX_TADDRESS_CLAMP = 3,
    PGFX_TADDRESS_BORDER = 4,
    PGFX_TADDRESS_MIRRORONCE = 5,
};

enum : uint32_t {
    PGFX_TEXF_NONE = 0,
    PGFX_TEXF_POINT = 1,
    PGFX_TEXF_LINEAR = 2,
    PGFX_TEXF_ANISOTROPIC = 3,
    PGFX_TEXF_FLATCUBIC = 4,
    PGFX_TEXF_GAUSSIANCUBIC = 5,
};

// TEXCOORDINDEX: the set index in the low bits, a generated coordinate in the high word.
enum : uint32_t {
    // The high word is a number and not flags: 0x00030000 is the reflection vector, although its
    // bits are those of normal and position together. 0x00020001 is the camera-space position with
    // set index 1.
    PGFX_TSS_TCI_PASSTHRU = 0x00000000,
    PGFX_TSS_TCI_CAMERASPACENORMAL = 0x00010000,
    PGFX_TSS_TCI_CAMERASPACEPOSITION = 0x00020000,
    PGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x00030000,
};

enum : uint32_t {
    PGFX_TTFF_DISABLE = 0,
    PGFX_TTFF_COUNT1 = 1,
    PGFX_TTFF_COUNT2 = 2,
    PGFX_TTFF_COUNT3 = 3,
    PGFX_TTFF_COUNT4 = 4,
    // A flag added to a count: COUNT3 with PROJECTED is 259, so mask it off before reading the
    // count.
    PGFX_TTFF_PROJECTED = 256,
};

// ---------------------------------------------------------------------------------------------
// Records. Their layouts are the ones saved in scene and mesh files: keep them as they are.
struct PGfxColorValue {
    float r, g, b, a;
};

struct PGfxVector {
    float x, y, z;
};

enum PGfxLightType : uint32_t {
    PGFX_LIGHT_POINT = 1,
    PGFX_LIGHT_SPOT = 2,
    PGFX_LIGHT_DIRECTIONAL = 3,
};

// Colours come as diffuse, specular, ambient, while PGfxMaterial has diffuse, ambient, specular;
// copying one block over the other would swap two of them.
struct PGfxLight {
    uint32_t Type; // PGfxLightType
    PGfxColorValue Diffuse;
    PGfxColorValue Specular;
    PGfxColorValue Ambient;
    PGfxVector Position;
    PGfxVector Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;
    float Phi;
};
// The type takes 4 bytes, three colours 48, two vectors 24 and seven floats 28, which makes 104. A
// new field or padding then stops the build instead of misreading saved records.
static_assert(sizeof(PGfxLight) == 104, "the light record is 104 bytes");

struct PGfxMaterial {
    PGfxColorValue Diffuse;
    PGfxColorValue Ambient;
    PGfxColorValue Specular;
    PGfxColorValue Emissive;
    float Power;
};
static_assert(sizeof(PGfxMaterial) == 68, "the material record is 68 bytes");

struct PGfxViewport {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};
static_assert(sizeof(PGfxViewport) == 24, "the viewport record is 24 bytes");

struct PGfxRect {
    int32_t left, top, right, bottom;
};

struct PGfxPoint {
    int32_t x, y;
};

struct PGfxLockedRect {
    // Bytes from the start of one row to the start of the next, which may be more than the pixels
    // take; step rows with this and not with the width.
    int32_t Pitch;
    void* pBits;
};

struct PGfxSurfaceDesc {
    PGfxFormat Format;
    PGfxResourceType Type;
    uint32_t Usage;
    PGfxPool Pool;
    uint32_t Size;
    uint32_t Width;
    uint32_t Height;
};

struct PGfxBufferDesc {
    PGfxFormat Format; // VERTEXDATA or INDEX16
    PGfxResourceType Type;
    uint32_t Usage;
    PGfxPool Pool;
    uint32_t Size;
    uint32_t FVF; // vertex buffers only
};

// One 16-bit output for each 8-bit level of a channel. A ramp that changes nothing is i * 257,
// which takes 255 to 65535.
struct PGfxGammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

struct PGfxDisplayMode {
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    PGfxFormat Format;
};

struct PGfxAdapterInfo {
    char Driver[512];
    char Description[512];
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubSysId;
    uint32_t Revision;
};

// What the device is created with. The window was made by the caller with an OpenGL surface.
struct PGfxPresentParams {
    uint32_t Width = 0;
    uint32_t Height = 0;
    PGfxFormat BackBufferFormat = PGFX_FMT_X8R8G8B8;
    bool Windowed = true;
    PGfxFormat DepthStencilFormat = PGFX_FMT_UNKNOWN; // UNKNOWN: no depth buffer
};

// ---------------------------------------------------------------------------------------------
// Device abilities: the fields and bits the renderer reads.
enum : uint32_t { PGFX_CAPS2_FULLSCREENGAMMA = 0x00020000, PGFX_CAPS2_CANCALIBRATEGAMMA = 0x00100000 };
enum : uint32_t { PGFX_DEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000 };
enum : uint32_t {
    PGFX_PMISCCAPS_MASKZ = 0x00000002,
    PGFX_PMISCCAPS_CULLNONE = 0x00000010,
    PGFX_PMISCCAPS_CULLCW = 0x00000020,
    PGFX_PMISCCAPS_CULLCCW = 0x00000040,
    PGFX_PMISCCAPS_COLORWRITEENABLE = 0x00000080,
    PGFX_PMISCCAPS_BLENDOP = 0x00000800,
};
enum : uint32_t {
    PGFX_PRASTERCAPS_DITHER = 0x00000001,
    PGFX_PRASTERCAPS_ZTEST = 0x00000010,
    PGFX_PRASTERCAPS_FOGVERTEX = 0x00000080,
    PGFX_PRASTERCAPS_FOGTABLE = 0x00000100,
    PGFX_PRASTERCAPS_MIPMAPLODBIAS = 0x00002000,
    PGFX_PRASTERCAPS_ANISOTROPY = 0x00020000,
    PGFX_PRASTERCAPS_WFOG = 0x00100000,
    PGFX_PRASTERCAPS_FOGRANGE = 0x00010000,
};
enum : uint32_t {
    PGFX_PTEXTURECAPS_PERSPECTIVE = 0x00000001,
    PGFX_PTEXTURECAPS_POW2 = 0x00000002,
    PGFX_PTEXTURECAPS_ALPHA = 0x00000004,
    PGFX_PTEXTURECAPS_SQUAREONLY = 0x00000020,
    PGFX_PTEXTURECAPS_NONPOW2CONDITIONAL = 0x00000100,
    PGFX_PTEXTURECAPS_PROJECTED = 0x00000400,
    PGFX_PTEXTURECAPS_CUBEMAP = 0x00000800,
    PGFX_PTEXTURECAPS_MIPMAP = 0x00004000,
    PGFX_PTEXTURECAPS_MIPCUBEMAP = 0x00010000,
    PGFX_PTEXTURECAPS_CUBEMAP_POW2 = 0x00020000,
};
enum : uint32_t {
    // One byte for each use: minification from bit 8, mip from bit 16, magnification from bit 24.
    // Within it, filter n of PGFX_TEXF_* is bit n - 1, so anisotropic (3) magnification is 1 <<
    // 26, or 0x04000000.
    PGFX_PTFILTERCAPS_MINFPOINT = 0x00000100,
    PGFX_PTFILTERCAPS_MINFLINEAR = 0x00000200,
    PGFX_PTFILTERCAPS_MINFANISOTROPIC = 0x00000400,
    PGFX_PTFILTERCAPS_MIPFPOINT = 0x00010000,
    PGFX_PTFILTERCAPS_MIPFLINEAR = 0x00020000,
    PGFX_PTFILTERCAPS_MAGFPOINT = 0x01000000,
    PGFX_PTFILTERCAPS_MAGFLINEAR = 0x02000000,
    PGFX_PTFILTERCAPS_MAGFANISOTROPIC = 0x04000000,
};
enum : uint32_t {
    // Modes 1 to 4 of PGFX_TADDRESS_* are bit mode - 1, but mode 5, MIRRORONCE, breaks the
    // pattern: that place, 0x10, is INDEPENDENTUV, and its own bit is 0x20.
    PGFX_PTADDRESSCAPS_WRAP = 0x00000001,
    PGFX_PTADDRESSCAPS_MIRROR = 0x00000002,
    PGFX_PTADDRESSCAPS_CLAMP = 0x00000004,
    PGFX_PTADDRESSCAPS_BORDER = 0x00000008,
    PGFX_PTADDRESSCAPS_INDEPENDENTUV = 0x00000010,
    PGFX_PTADDRESSCAPS_MIRRORONCE = 0x00000020,
};
// Texture operation n is bit 1 << (n - 1).
constexpr uint32_t PGfxTexOpCap(uint32_t op) { return 1u << (op - 1); }
// These agree with PGfxTexOpCap and must go on doing so: MODULATE is operation 4, so 1 << 3 = 8.
enum : uint32_t {
    PGFX_TEXOPCAPS_DISABLE = 0x00000001,
    PGFX_TEXOPCAPS_SELECTARG1 = 0x00000002,
    PGFX_TEXOPCAPS_MODULATE = 0x00000008,
    PGFX_TEXOPCAPS_MULTIPLYADD = 0x01000000,
    PGFX_TEXOPCAPS_LERP = 0x02000000,
};
enum : uint32_t {
    PGFX_VTXPCAPS_TEXGEN = 0x00000001,
    PGFX_VTXPCAPS_MATERIALSOURCE7 = 0x00000002,
    PGFX_VTXPCAPS_DIRECTIONALLIGHTS = 0x00000008,
    PGFX_VTXPCAPS_POSITIONALLIGHTS = 0x00000010,
    PGFX_VTXPCAPS_LOCALVIEWER = 0x00000020,
};
// Shader versions as the caps report them: 0 means no shaders.
constexpr uint32_t PGfxVsVersion(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
constexpr uint32_t PGfxPsVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }

// A default record claims next to nothing: ability bits and limits are zero until filled in,
// except anisotropy and point size, which start at their neutral value of 1.
struct PGfxCaps {
    uint32_t DeviceType = 1; // hardware
    uint32_t AdapterOrdinal = 0;
    uint32_t Caps = 0;
    uint32_t Caps2 = 0;
    uint32_t Caps3 = 0;
    uint32_t PresentationIntervals = 0;
    uint32_t CursorCaps = 0;
    uint32_t DevCaps = 0;
    uint32_t PrimitiveMiscCaps = 0;
    uint32_t RasterCaps = 0;
    uint32_t ZCmpCaps = 0;
    uint32_t SrcBlendCaps = 0;
    uint32_t DestBlendCaps = 0;
    uint32_t AlphaCmpCaps = 0;
    uint32_t ShadeCaps = 0;
    uint32_t TextureCaps = 0;
    uint32_t TextureFilterCaps = 0;
    uint32_t CubeTextureFilterCaps = 0;
    uint32_t VolumeTextureFilterCaps = 0;
    uint32_t TextureAddressCaps = 0;
    uint32_t VolumeTextureAddressCaps = 0;
    uint32_t LineCaps = 0;
    uint32_t MaxTextureWidth = 0;
    uint32_t MaxTextureHeight = 0;
    uint32_t MaxVolumeExtent = 0;
    uint32_t MaxTextureRepeat = 0;
    uint32_t MaxTextureAspectRatio = 0;
    uint32_t MaxAnisotropy = 1;
    float MaxVertexW = 0.0f;
    float GuardBandLeft = 0.0f;
    float GuardBandTop = 0.0f;
    float GuardBandRight = 0.0f;
    float GuardBandBottom = 0.0f;
    float ExtentsAdjust = 0.0f;
    uint32_t StencilCaps = 0;
    uint32_t FVFCaps = 0;
    uint32_t TextureOpCaps = 0;
    uint32_t MaxTextureBlendStages = 0;
    uint32_t MaxSimultaneousTextures = 0;
    uint32_t VertexProcessingCaps = 0;
    uint32_t MaxActiveLights = 0;
    uint32_t MaxUserClipPlanes = 0;
    uint32_t MaxVertexBlendMatrices = 0;
    uint32_t MaxVertexBlendMatrixIndex = 0;
    float MaxPointSize = 1.0f;
    uint32_t MaxPrimitiveCount = 0;
    uint32_t MaxVertexIndex = 0;
    uint32_t MaxStreams = 0;
    uint32_t MaxStreamStride = 0;
    uint32_t VertexShaderVersion = 0;
    uint32_t MaxVertexShaderConst = 0;
    uint32_t PixelShaderVersion = 0;
    float MaxPixelShaderValue = 0.0f;
};

// Float-valued render and stage states travel as the bits of the float.
inline uint32_t PGfxFloatBits(float f)
{
    uint32_t u;
    // Copying the bytes keeps the pattern without the undefined behaviour of reading a float
    // through an integer pointer. Converting the value instead would turn 1.5 into 1.
    std::memcpy(&u, &f, 4);
    return u;
}
inline float PGfxBitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Vertex layout of a format code: offsets in bytes, or -1 when the element is absent.
struct PGfxFvfLayout {
    uint32_t stride = 0;
    // Check this first: when it is false some offsets may already be filled, and texCount may be
    // as high as 15, past the ends of the arrays below.
    bool valid = false;
    bool rhw = false;
    int32_t position = -1;
    uint32_t positionFloats = 0; // 3 (XYZ and blended), 4 (XYZRHW)
    int32_t normal = -1;
    int32_t psize = -1;
    int32_t diffuse = -1;
    int32_t specular = -1;
    uint32_t texCount = 0;
    int32_t tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t texSize[8] = {};
};
// Example: 0x152 is XYZ, NORMAL, DIFFUSE and one set, which gives position 0, normal 12, diffuse
// 24, tex[0] 28 with two floats, and stride 36. A code with no position, with XYZRHW and a normal,
// or with more than 8 sets is not valid.
PGfxFvfLayout PGfxGetFvfLayout(uint32_t fvf);
// Vertices a draw of primCount primitives uses (0 for an unknown type).
uint32_t PGfxVertexCount(PGfxPrimitiveType type, uint32_t primCount);
