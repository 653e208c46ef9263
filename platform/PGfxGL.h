#pragma once
// The OpenGL entry points the device uses beyond OpenGL 1.1, fetched from the context.
// Only the OpenGL backend of the graphics device includes this header.

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

#define PGFX_GL_FUNCS(X)                                                        \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                    \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                    \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                          \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                    \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                          \
    X(PFNGLBUFFERDATAPROC, BufferData)                                          \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                    \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                      \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, CompressedTexSubImage2D)                \
    X(PFNGLCREATESHADERPROC, CreateShader)                                      \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                      \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                    \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                        \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                              \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                    \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                      \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                        \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                      \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                            \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                      \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                    \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                          \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                          \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                          \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                            \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                            \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                            \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                          \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                          \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                              \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                        \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)              \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                          \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                      \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                  \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                              \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                        \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                              \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                        \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                \
    X(PFNGLDRAWRANGEELEMENTSPROC, DrawRangeElements)

struct PGfxGL {
#define PGFX_GL_DECLARE(type, name) type name = nullptr;
    PGFX_GL_FUNCS(PGFX_GL_DECLARE)
#undef PGFX_GL_DECLARE
    // Program binaries (OpenGL 4.1 or ARB_get_program_binary); null where missing.
    PFNGLGETPROGRAMBINARYPROC GetProgramBinary = nullptr;
    PFNGLPROGRAMBINARYPROC ProgramBinary = nullptr;
    PFNGLPROGRAMPARAMETERIPROC ProgramParameteri = nullptr;
    // Occlusion queries (OpenGL 1.5), for counting the pixels of timed draws; null where missing.
    PFNGLGENQUERIESPROC GenQueries = nullptr;
    PFNGLDELETEQUERIESPROC DeleteQueries = nullptr;
    PFNGLBEGINQUERYPROC BeginQuery = nullptr;
    PFNGLENDQUERYPROC EndQuery = nullptr;
    PFNGLGETQUERYOBJECTUIVPROC GetQueryObjectuiv = nullptr;
    // The three are there and the implementation offers at least one binary format.
    bool programBinaries = false;

    int major = 0;
    int minor = 0;
    bool s3tc = false;
    // The implementation draws on the CPU (Mesa's llvmpipe or softpipe, or its older software
    // rasterizer).
    bool softwareRenderer = false;
    bool anisotropic = false;
    bool snorm = false;
    bool mirrorClamp = false;
    float maxAnisotropy = 1.0f;
    int maxTextureSize = 0;
    int textureUnits = 0; // texture units a fragment program may sample

    // Fetches every entry point from the current context and reads its abilities.
    // False when the context lacks OpenGL 2.1 or framebuffer objects.
    bool Load();
    static bool HasExtension(const char* name);
    // Whether a renderer's name (GL_RENDERER) is that of an implementation drawing on the CPU.
    static bool IsSoftwareRenderer(const char* renderer);
};
