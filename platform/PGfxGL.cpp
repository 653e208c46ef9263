/*
 * Fills the table of OpenGL functions and the ability flags from the current context. Load first
 * checks the version, then fetches the required functions, and only then reads extensions and
 * limits; a failure at any required step returns false with the later fields unset. Optional
 * functions come last and may stay null. The two static helpers answer by searching strings the
 * implementation reports.
 */
#include "platform/PGfxGL.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

bool PGfxGL::HasExtension(const char* name)
{
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all)
        return false;
    size_t n = std::strlen(name);
    // A hit counts only as a whole word: "GL_EXT_texture" must not match inside
    // "GL_EXT_texture_snorm". After a false hit the search goes on behind it.
    for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

bool PGfxGL::IsSoftwareRenderer(const char* renderer)
{
    if (!renderer)
        return false;
    // Searched for as a part of the text, since a renderer's name usually carries more, such as
    // the vector width in use.
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if (std::strstr(renderer, name))
            return true;
    return false;
}

bool PGfxGL::Load()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Reads the leading numbers: "3.1 Mesa" gives 3 and 1. An OpenGL ES version starts with words,
    // so it fails here.
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2)
        return false;
    if (major < 2 || (major == 2 && minor < 1))
        return false;
    bool ok = true;
// Tries the core name, then the EXT one. A miss is remembered in ok and does not stop the
// remaining fetches.
#define PGFX_GL_LOAD(type, name)                                                   \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));              \
    if (!name)                                                                     \
        name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name "EXT"));    \
    ok = ok && name != nullptr;
    PGFX_GL_FUNCS(PGFX_GL_LOAD)
#undef PGFX_GL_LOAD
    if (!ok)
        return false;
    // Framebuffer objects are core from 3.0 on. Below that the extension must be named as well,
    // because some platforms return a pointer even for functions the context does not support.
    if (major < 3 && !HasExtension("GL_ARB_framebuffer_object"))
        return false;
    s3tc = HasExtension("GL_EXT_texture_compression_s3tc");
    softwareRenderer = IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    anisotropic = HasExtension("GL_EXT_texture_filter_anisotropic") || HasExtension("GL_ARB_texture_filter_anisotropic");
    snorm = major > 3 || (major == 3 && minor >= 1) || HasExtension("GL_EXT_texture_snorm");
    mirrorClamp = major > 4 || (major == 4 && minor >= 4) || HasExtension("GL_ARB_texture_mirror_clamp_to_edge") ||
                  HasExtension("GL_EXT_texture_mirror_clamp");
    // Asking for this limit without the extension is an OpenGL error; maxAnisotropy then stays 1.
    if (anisotropic)
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &textureUnits);
    // From here on a missing function does not fail Load; users must test the pointers for null.
    GenQueries = reinterpret_cast<PFNGLGENQUERIESPROC>(SDL_GL_GetProcAddress("glGenQueries"));
    DeleteQueries = reinterpret_cast<PFNGLDELETEQUERIESPROC>(SDL_GL_GetProcAddress("glDeleteQueries"));
    BeginQuery = reinterpret_cast<PFNGLBEGINQUERYPROC>(SDL_GL_GetProcAddress("glBeginQuery"));
    EndQuery = reinterpret_cast<PFNGLENDQUERYPROC>(SDL_GL_GetProcAddress("glEndQuery"));
    GetQueryObjectuiv = reinterpret_cast<PFNGLGETQUERYOBJECTUIVPROC>(SDL_GL_GetProcAddress("glGetQueryObjectuiv"));
    GetProgramBinary = reinterpret_cast<PFNGLGETPROGRAMBINARYPROC>(SDL_GL_GetProcAddress("glGetProgramBinary"));
    ProgramBinary = reinterpret_cast<PFNGLPROGRAMBINARYPROC>(SDL_GL_GetProcAddress("glProgramBinary"));
    ProgramParameteri = reinterpret_cast<PFNGLPROGRAMPARAMETERIPROC>(SDL_GL_GetProcAddress("glProgramParameteri"));
    GLint formats = 0;
    // Unless all three functions and the version or extension are there, formats stays 0, which
    // turns programBinaries off.
    if (GetProgramBinary && ProgramBinary && ProgramParameteri &&
        (major > 4 || (major == 4 && minor >= 1) || HasExtension("GL_ARB_get_program_binary")))
        glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    programBinaries = formats > 0;
    return true;
}
