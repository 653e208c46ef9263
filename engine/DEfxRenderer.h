#pragma once
// The per-scene drawer of screen-space and camera-facing effects: flares (DEfxFlare), animated
// explosion sprites (DEfxAnimSprite) and strip and snake trails (DEfxTrail). A scene made with
// effects owns exactly one. Effect instances, other nodes and the tactical code take records
// from its pools, fill them every frame and give them back; once per rendered pass the scene
// hands it the camera position and calls Render, which builds all the geometry into a fixed
// set of growing vertex batches, grouped by texture and blend mode, and draws them in a fixed
// order: trails, sprites, then the twenty flare rows.
//
// Textures come from a fixed table of fifteen effect textures and seven 4 x 4 animation
// atlases, loaded on first use and held until Done.
//
// Flares are tested for occlusion by drawing one probe point per flare in a known colour and
// reading the back buffer back. A renderer whose device does not give that colour back (a
// device without rasterisation) or whose read-back fails switches its occlusion off and
// shows flares as unoccluded from then on.

#include "engine/DColor.h"
#include "engine/DLinkedList.h"
#include "platform/PGfxTypes.h"
#include "platform/PMath.h"

#include <cstdint>
#include <vector>

class DReducedPass;
class DEfxRenderer;
class DReadbackSurface;
class PGfxSurface;
class DSpace;
class DTexture;
class DVertexBuffer;
struct DEfxAnimSprite;
struct DEfxFlare;
struct DEfxTrail;

// Cleared records ready for reuse {first, count}, linked through their next field.
template <class T> struct DEfxPool {
    T* first = nullptr;
    int32_t count = 0;

    void Push(T* r)
    {
        r->next = first;
        first = r;
        ++count;
    }
    // The first pooled record, or a new zero-filled one.
    T* Take()
    {
        if (!first)
            return new T();
        T* r = first;
        first = r->next;
        r->next = nullptr;
        --count;
        return r;
    }
    void FreeAll()
    {
        while (first) {
            T* r = first;
            first = r->next;
            delete r;
        }
        count = 0;
    }
};

// A record from a pool, linked at the end of an active list with the renderer's pointers.
template <class T> T* TakeRecord(DEfxRenderer* renderer, DEfxPool<T>& pool, DLinkedList<T>& list);
// Unlinks a record, clears it and pushes it onto the front of its pool.
template <class T> void ReturnRecord(T* record, DLinkedList<T>& list, DEfxPool<T>& pool)
{
    list.Remove(record);
    *record = T();
    pool.Push(record);
}

// The six vertices of a quad whose corners a, b lie at one edge and c, d at the other.
template <class V> void PutQuad(V* v, const V& a, const V& b, const V& c, const V& d)
{
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = b;
    v[4] = d;
    v[5] = c;
}

// A pre-transformed vertex (format 0x144): screen pixels, depth, 1/w, colour, texture.
struct DEfxScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(DEfxScreenVertex) == 28);

// A world-space trail vertex (format 0x1C2).
struct DEfxWorldVertex {
    float x, y, z;
    uint32_t diffuse, specular;
    float u, v;
};
static_assert(sizeof(DEfxWorldVertex) == 28);

// The renderer's colour rule: r, g, b, a each 255 at 1 or more, 0 at 0 or less, otherwise
// trunc(x x 255 + 0.5), packed as ARGB.
inline uint32_t EfxARGB(const DColor& c) { return c.ToARGB(); }
// Whether a packed colour has any red, green or blue.
inline bool EfxLit(uint32_t argb) { return (argb & 0x00FFFFFFu) != 0; }

// heat above 0: the heat ramp at heat x intensity; otherwise c with r, g, b times intensity
// (alpha kept). Returns out.
DColor* MakeEfxColor(DColor* out, float intensity, const DColor& c, float heat);

class DEfxRenderer {
public:
    static constexpr int TextureCount = 16;
    static constexpr int AnimationCount = 7;
    static constexpr int FlareRowCount = 20;
    static constexpr int TrailBatchCount = 7;
    static constexpr int BatchStep = 600;
    static constexpr uint32_t ScreenFvf = 0x144;
    static constexpr uint32_t WorldFvf = 0x1C2;
    static constexpr int SpriteBlend = 3; // animated sprites add their light (DSpace::SetBlendMode)
    // What a flare's occlusion probe draws.
    static constexpr uint32_t ProbeColour = 0xFF5555AAu;
    // Texture numbers of the trail textures and of the snakes' end-on disc; a corona's streams
    // (strips from the sun out to their tips) fade along their length.
    enum : int { TexBeam = 11, TexFlame = 12, TexCloud = 13, TexCloudDisc = 14, TexCoronaStream = 15 };
    // Flare rows other code puts quads into: the untextured points and the snake discs.
    enum : int { RowPoints = 0, RowSnakeDisc = 19 };

    struct TextureInfo {
        const char* name;
        float cropU, cropV; // the central part of the texture a flare quad shows
    };
    static const TextureInfo Textures[TextureCount];
    static const char* const AnimationNames[AnimationCount];
    struct FlareRow {
        int texture; // -1: untextured points
        bool depthTest;
        int blend;
    };
    static const FlareRow FlareRows[FlareRowCount];
    struct TrailBatch {
        int texture;
        int blend;
        bool wrapV;
    };
    static const TrailBatch TrailBatches[TrailBatchCount];
    struct Animation {
        DTexture* texture = nullptr; // null until loaded
        DVertexBuffer* batch = nullptr;
    };

    DEfxRenderer() = default;
    ~DEfxRenderer() { Done(); }
    DEfxRenderer(const DEfxRenderer&) = delete;
    DEfxRenderer& operator=(const DEfxRenderer&) = delete;

    // The batches, the read-back surfaces and the defaults; false at the first failure (or
    // without a renderer).
    bool Init(DSpace* renderer);
    // Frees every active and pooled record, the batches and read-back surfaces, and drops the
    // texture references. Harmless twice.
    void Done();
    // Loads textures ahead: always the glow, star, ring and streak; the optional groups as
    // asked. False when one cannot be loaded.
    bool PreloadTextures(bool reflections, bool glowRing, bool discs, bool trails, bool animations);
    // Draws everything once per rendered pass (the scene sets the camera position first).
    void Render();

    // Records from the pools (Init'ed), or null. Sprite types are 1..13.
    DEfxFlare* NewFlare();
    DEfxAnimSprite* NewAnimSprite(int type);
    DEfxTrail* NewTrail();

    // Effect texture n (0..14), loaded on first use; null when it cannot be loaded.
    DTexture* Texture(int n);
    // Animation n (0..6) with its texture loaded; false when it cannot be.
    bool LoadAnimation(int n);
    // Whether every animation's picture is there to be loaded (its file found and headed as
    // a texture), without loading any; false without a renderer.
    bool AnimationsFound() const;

    // ---- Geometry of the current pass (used by the records while Render runs) -------------
    // A quad in a flare row centred at (cx, cy) with half extents (hx, hy) times the row
    // texture's crop; rows with depth test take z and rhw. False when the batch cannot grow.
    bool AddFlareQuad(int row, float cx, float cy, float hx, float hy, uint32_t colour, float z, float rhw);
    // The same with four corners given (top left, top right, bottom left, bottom right). A
    // quad without colour in a row whose blending only adds its colour or takes it away is
    // left out while the target keeps no alpha (blankQuadsShow off): it would draw nothing.
    bool AddFlareCorners(int row, const float corners[4][2], uint32_t colour, float z, float rhw);
    // Whether a source of black (any alpha) leaves a target's colour as it was under the blend
    // preset (DSpace::SetBlendMode).
    static bool BlackLeavesColour(int blend);
    // One point of row 0.
    bool AddFlarePoint(float x, float y, float z, float rhw, uint32_t colour);
    // A quad of a trail batch: a, b at one end (left and right), c, d at the other.
    bool AddTrailQuad(int batch, const DEfxWorldVertex& a, const DEfxWorldVertex& b, const DEfxWorldVertex& c,
                      const DEfxWorldVertex& d);
    // The trail batch of a texture and blend preset, or -1.
    static int TrailBatchOf(int texture, int blend);

    // ---- Fields -------------------------------------------------------------------------
    DSpace* space = nullptr;
    bool occlusionOff = false;        // no flare is tested for occlusion
    // Per pass: the target keeps alpha (or is not known), so a quad without colour may still
    // change it.
    bool blankQuadsShow = true;
    float reflectionSize = 250.0f;    // base size of lens reflections
    float ringReflectionSize = 0.22f; // of the single reflection ring
    DColor ringReflectionColour = {80.0f / 255.0f, 20.0f / 255.0f, 10.0f / 255.0f, 1.0f};
    float fogDensity = 0.0f;          // exponential fog on trails, sprites and point flares
    PVector3 cameraPosition = {};     // the scene's, set before every Render
    DLinkedList<DEfxFlare> flares;
    DLinkedList<DEfxAnimSprite> sprites;
    DLinkedList<DEfxTrail> trails;
    float clock = 0.0f;               // seconds added by the scene since the last draw
    float frameTime = 0.0f;           // the clock as the frame's first pass took it
    float streakCorners[4][2] = {};   // the thin diagonal streak
    uint32_t probeColour = 0;         // the probe colour as the back buffer stores it; 0 unmeasured
    DReadbackSurface* pointProbes = nullptr;
    DReadbackSurface* areaProbes[2] = {};
    const uint8_t* probePixels = nullptr; // the locked point probe surface while flares resolve
    DTexture* textures[TextureCount] = {};
    DVertexBuffer* flareBatches[FlareRowCount] = {};
    Animation animations[AnimationCount];
    DVertexBuffer* trailBatches[TrailBatchCount] = {};
    DEfxPool<DEfxFlare> flarePool;
    DEfxPool<DEfxAnimSprite> spritePool;
    DEfxPool<DEfxTrail> trailPool;
    float flareScale = 0.0f;  // per frame: the projection's vertical scale x 0.70028013
    float spriteScale = 0.0f; // per frame: flare scale x the UI scale

    // The light of a flare or sprite that has come so close to the eye that it would spread
    // beyond the screen is dimmed: the weight by which a light reaching that many pixels from
    // its centre is drawn. 1 while the reach stays within the screen's half diagonal (as in
    // the viewport of the pass); beyond, it falls with the square of the overshoot, so that
    // a blast next to the camera shows as a bright heart with the view around it, never as
    // one flat colour over all of it.
    float NearFade(float reachPixels) const;

private:
    // Flare occlusion and quads (DEfxFlare.cpp). False when the frame's drawing must stop.
    bool ResolveFlares();
    PGfxSurface* ProbeTarget() const; // what the probes read: the surface being drawn into
    bool MeasureProbeColour();
    bool DrawPointProbes(int probes);
    float AreaTest(DEfxFlare& f);
    bool AddFlareQuads();
    // The trail step (DEfxTrail.cpp).
    bool DrawTrails();
    template <class T> T* NewRecord(DEfxPool<T>& pool);
    // The sprite step (DEfxAnimSprite.cpp).
    bool DrawSprites();
    bool DrawSpriteBatches(bool reducedOnes, const DReducedPass* pass);
    bool DrawFlareRows();
    void EmptyBatches(DVertexBuffer* const* batches, int n);
    bool DrawBatch(DVertexBuffer* batch, uint32_t type, int verticesPer);
    void SwitchOcclusionOff();

    // The probe pixel of a flare: 1 when it shows the probe colour, else 0.
    float ProbeResult(const DEfxFlare& f) const;

    int m_probePitch = 0;
    std::vector<PGfxRect> m_rects;
    std::vector<PGfxPoint> m_points;
};

template <class T> T* TakeRecord(DEfxRenderer* renderer, DEfxPool<T>& pool, DLinkedList<T>& list)
{
    T* r = pool.Take();
    r->renderer = renderer;
    r->space = renderer->space;
    list.Append(r);
    return r;
}
