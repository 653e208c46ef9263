/*
 * Borrows the renderer from Init until Done, which clears the pointer without deleting it.
 */
#include "effects/DEfxRenderer.h"

bool DEfxRenderer::Init(DSpace* renderer)
{
    space = renderer;
    return renderer != nullptr;
}

void DEfxRenderer::Done() { space = nullptr; }

void DEfxRenderer::Render() {}
