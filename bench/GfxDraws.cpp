// Draw calls per second on the graphics device: small batches as the GUI and the mesh code
// submit them, on the OpenGL backend (headless llvmpipe here) and on the null backend.
//
// Present: one frame of the game's size (1024 x 768) shown, a quad drawn and the back buffer
// presented to the window, with the gamma ramp the identity (the present copies the picture)
// and with a ramp set (every pixel goes through it).

#include "platform/PGfxDevice.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Times draw calls on a device that is opened fresh for each run with one small texture, one mesh
// and a one-pixel read-back surface. Run is the shared loop: a prepare function sets the states
// once, then a draw function is called per iteration with a running count that moves the shape
// about. Present has its own loop because it times whole frames, not single draws. Setup owns the
// handles and has no destructor, so each path out of a benchmark must call Close.
struct TLVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
// Position, normal and two texture coordinate pairs, ten floats or 40 bytes. The order must agree
// with the 0x212 given to the vertex buffer and to SetVertexShader, and sizeof is used as the
// stream's stride, so a field added here changes all three.
struct MeshVertex { // format 0x212
    float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};

// Pointers start out null and stay null until Open reaches them, which lets Close clean up after
// an Open that stopped halfway.
struct Setup {
    SDL_Window* window = nullptr;
    PGfxDevice* dev = nullptr;
    PGfx* nullSystem = nullptr;
    PGfxTexture* tex = nullptr;
    PGfxVertexBuffer* meshVb = nullptr;
    PGfxIndexBuffer* meshIb = nullptr;
    PGfxSurface* probe = nullptr;
    PGfxSurface* backBuffer = nullptr;

    // Returns false at the first failed step and leaves what it had already made in place; the
    // caller must call Close in that case too.
    bool Open(bool gl, uint32_t width = 256, uint32_t height = 256)
    {
        PGfxPresentParams pp;
        pp.Width = width;
        pp.Height = height;
        pp.DepthStencilFormat = PGFX_FMT_D24S8;
        if (gl) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
                return false;
            window = SDL_CreateWindow("bench", 0, 0, int(width), int(height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            dev = window ? PGfxDevice::Create(window, pp) : nullptr;
        } else {
            // The null system is kept in a member because Close has to release it separately,
            // after the device made from it.
            nullSystem = PGfx::CreateNull(PGfxNullConfig());
            dev = nullSystem->CreateDevice(0, nullptr, pp);
        }
        if (!dev)
            return false;
        tex = dev->CreateTexture(64, 64, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
        PGfxLockedRect lr;
        tex->LockRect(0, lr, nullptr, 0);
        // Row y is filled with the byte 0x80 + y in all four channels, so row 0 is 0x80808080 and
        // row 63 is 0xBFBFBFBF. Alpha is therefore partial everywhere and blended quads really
        // blend. Rows are stepped by Pitch, which may be larger than the 256 bytes written.
        for (int y = 0; y < 64; ++y)
            std::memset(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, 0x80 + y, 64 * 4);
        tex->UnlockRect(0);
        // A 100-triangle grid mesh (11 x 6 vertices), small on screen: the cost measured is
        // the call, not the filling of pixels.
        std::vector<MeshVertex> verts;
        // The grid is 0.1 by 0.05 units, centred on the origin, with normals towards -z, that is,
        // towards a viewer looking along +z. The first texture pair runs from 0 to 1 across the
        // grid; the second stays zero.
        for (int y = 0; y <= 5; ++y)
            for (int x = 0; x <= 10; ++x)
                verts.push_back({x * 0.01f - 0.05f, y * 0.01f - 0.025f, 0.0f, 0, 0, -1, x / 10.0f, y / 5.0f, 0, 0});
        std::vector<uint16_t> idx;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x) {
                // Each row has 11 vertices, so the cell above starts 11 later: for x = 2, y = 1
                // the corners are 13, 14, 24 and 25, giving triangles 13-24-14 and 14-24-25. Both
                // wind clockwise seen from -z, which keeps them visible under the
                // counter-clockwise culling set in PrepareMeshes. 50 cells make 300 indices.
                uint16_t a = uint16_t(y * 11 + x), b = uint16_t(a + 1), c = uint16_t(a + 11), d = uint16_t(c + 1);
                idx.insert(idx.end(), {a, c, b, b, c, d});
            }
        meshVb = dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(MeshVertex)), PGFX_USAGE_WRITEONLY, 0x212,
                                         PGFX_POOL_DEFAULT);
        meshIb = dev->CreateIndexBuffer(uint32_t(idx.size() * 2), PGFX_USAGE_WRITEONLY, PGFX_FMT_INDEX16,
                                        PGFX_POOL_DEFAULT);
        void* p;
        meshVb->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(MeshVertex));
        meshVb->Unlock();
        meshIb->Lock(0, 0, &p, 0);
        std::memcpy(p, idx.data(), idx.size() * 2);
        meshIb->Unlock();
        probe = dev->CreateImageSurface(1, 1, PGFX_FMT_X8R8G8B8);
        backBuffer = dev->GetBackBuffer(0, PGFX_BACKBUFFER_TYPE_MONO);
        return true;
    }
    // Waits for the drawing so far (a one-pixel read-back).
    void Sync()
    {
        PGfxRect r = {0, 0, 1, 1};
        PGfxPoint at = {0, 0};
        dev->EndScene();
        dev->CopyRects(backBuffer, &r, 1, probe, &at);
        dev->BeginScene();
    }
    void Close()
    {
        // Resources go before the device, the device before its null system, and the window last,
        // since the device draws into it. The final assignment nulls the pointers, so a second
        // Close does nothing.
        for (PGfxResource* r : {static_cast<PGfxResource*>(tex), static_cast<PGfxResource*>(meshVb),
                                static_cast<PGfxResource*>(meshIb), static_cast<PGfxResource*>(probe),
                                static_cast<PGfxResource*>(backBuffer)})
            if (r)
                r->Release();
        if (dev)
            dev->Release();
        if (nullSystem)
            nullSystem->Release();
        if (window) {
            SDL_DestroyWindow(window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        *this = Setup();
    }
};

// Opens a device, lets `prepare` set its states, then times `draw` once per iteration
// (waiting for the drawing every 512 draws and at the end).
template <class Prepare, class DrawOne>
void Run(benchmark::State& state, bool gl, Prepare prepare, DrawOne draw)
{
    Setup s;
    if (!s.Open(gl)) {
        state.SkipWithError("no device");
        s.Close();
        return;
    }
    prepare(s);
    s.dev->BeginScene();
    int64_t n = 0;
    for (auto _ : state) {
        draw(s, n);
        // OpenGL may queue commands and return early, so without a regular wait the loop would
        // time mostly submission. Waiting once in 512 draws spreads the read-back's cost thinly.
        if (++n % 512 == 0)
            s.Sync();
    }
    // The timer has already stopped here, so the wait for the last draws, up to 511 of them, is
    // not counted.
    s.Sync();
    s.dev->EndScene();
    state.SetItemsProcessed(state.iterations());
    s.Close();
}

// Vertices with XYZRHW are already in screen space and skip transform and lighting. The format
// flags must describe TLVertex exactly: position, colour, one texture pair.
void PrepareQuads(Setup& s)
{
    PGfxDevice* d = s.dev;
    d->SetRenderState(PGFX_RS_LIGHTING, 0);
    d->SetRenderState(PGFX_RS_ZENABLE, 0);
    d->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
    d->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(PGFX_RS_SRCBLEND, PGFX_BLEND_SRCALPHA);
    d->SetRenderState(PGFX_RS_DESTBLEND, PGFX_BLEND_INVSRCALPHA);
    d->SetVertexShader(PGFX_FVF_XYZRHW | PGFX_FVF_DIFFUSE | PGFX_FVF_TEX1);
    d->SetTexture(0, s.tex);
    d->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
    d->SetTextureStageState(0, PGFX_TSS_ALPHAOP, PGFX_TOP_MODULATE);
}

// The quad steps one pixel right per draw and one down after 240: n = 241 gives x = 1, y = 1. The
// largest corner is 239 + 16 = 255, so it stays inside the 256-pixel target and no draw is
// clipped.
void DrawQuad(Setup& s, int64_t n)
{
    float x = float(n % 240), y = float((n / 240) % 240);
    TLVertex q[4] = {{x, y + 16, 0, 1, 0xC0FFFFFF, 0, 1}, {x, y, 0, 1, 0xC0FFFFFF, 0, 0},
                     {x + 16, y + 16, 0, 1, 0xC0FFFFFF, 1, 1}, {x + 16, y, 0, 1, 0xC0FFFFFF, 1, 0}};
    s.dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
}

void PrepareMeshes(Setup& s)
{
    PGfxDevice* d = s.dev;
    d->SetRenderState(PGFX_RS_LIGHTING, 1);
    d->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_CCW);
    d->SetRenderState(PGFX_RS_FOGENABLE, 1);
    d->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP);
    // Render states take integers, so the float's bit pattern is passed, not its rounded value.
    d->SetRenderState(PGFX_RS_FOGDENSITY, PGfxFloatBits(0.01f));
    PGfxLight light = {};
    light.Type = PGFX_LIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.3f, -0.2f, 1.0f};
    d->SetLight(0, light);
    d->LightEnable(0, true);
    PGfxMaterial mat = {{0.8f, 0.8f, 0.8f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 20.0f};
    d->SetMaterial(mat);
    d->SetVertexShader(0x212);
    d->SetStreamSource(0, s.meshVb, sizeof(MeshVertex));
    d->SetIndices(s.meshIb, 0);
    d->SetTexture(0, s.tex);
    d->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
    d->SetTextureStageState(0, PGFX_TSS_COLORARG2, PGFX_TA_DIFFUSE);
    d->SetTextureStageState(0, PGFX_TSS_ALPHAOP, PGFX_TOP_DISABLE);
    // Depth comes out as (z - 0.1) / z: 0 at z = 0.1, about 0.97 at z = 3, approaching 1 far away.
    // Element 11 copies z into w, which makes the perspective divide.
    float proj[16] = {};
    proj[0] = proj[5] = 1.5f;
    proj[10] = 1.0f;
    proj[11] = 1.0f;
    proj[14] = -0.1f;
    d->SetTransform(PGFX_TS_PROJECTION, proj);
}

void DrawMesh(Setup& s, int64_t n)
{
    // A new matrix for each draw makes the transform change part of the measured cost. x runs from
    // -2 to 2 and z from 3 to 9; n = 8 gives x = 1, z = 4.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(n % 5) - 2.0f, 0, 3.0f + float(n % 7), 1};
    s.dev->SetTransform(PGFX_TS_WORLD, world);
    // 66 vertices and 100 triangles are the size of the grid built in Open; change them together.
    s.dev->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, 66, 0, 100);
}

void Quads(benchmark::State& state, bool gl) { Run(state, gl, PrepareQuads, DrawQuad); }

void Present(benchmark::State& state)
{
    Setup s;
    if (!s.Open(true, 1024, 768)) {
        state.SkipWithError("no device");
        s.Close();
        return;
    }
    PrepareQuads(s);
    if (state.range(0) != 0) {
        PGfxGammaRamp ramp;
        // A gamma of 1.2 brightens the middle and keeps the ends: entry 0 is 0, entry 255 is
        // 65535, and entry 128 is about 36,900 where the identity would have 32,896.
        for (int i = 0; i < 256; ++i)
            ramp.red[i] = ramp.green[i] = ramp.blue[i] =
                uint16_t(std::pow(double(i) / 255.0, 1.0 / 1.2) * 65535.0);
        s.dev->SetGammaRamp(PGFX_SGR_CALIBRATE, ramp);
    }
    int64_t n = 0;
    for (auto _ : state) {
        s.dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF203040u, 1.0f, 0);
        s.dev->BeginScene();
        DrawQuad(s, n++);
        s.dev->EndScene();
        s.dev->Present();
        s.Sync();
    }
    s.Close();
}
void LitMeshes(benchmark::State& state, bool gl) { Run(state, gl, PrepareMeshes, DrawMesh); }

} // namespace

// The second argument only names the case in the report; the last one is passed on as gl.
BENCHMARK_CAPTURE(Quads, gl, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Quads, null, false)->Unit(benchmark::kMicrosecond);
BENCHMARK(Present)->ArgName("gamma_ramp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LitMeshes, gl, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LitMeshes, null, false)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
