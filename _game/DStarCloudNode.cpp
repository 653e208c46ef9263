/*
 * Builds, draws and stores the backdrops of space scenes, each a star cloud with optional flares
 * and point stars. Init fills the cloud from a stored file or a generator, scatters the flares and
 * collects stars in pointData, which UploadPoints copies into a vertex buffer. At drawing time a
 * node sets the world matrix first, because RenderCloud and DrawStarPoints use whatever matrix is
 * current, and draws stars after the cloud. The system backdrop also turns and stretches with its
 * warp value and can be saved and loaded, its stream part holding the cloud before the stars.
 */
#include "_game/DStarCloudNode.h"

#include "_game/DStarCloud.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DBlock.h"
#include "engine/DConstants.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DLoadFailure.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "engine/DReducedPass.h"
#include "engine/DRenderStats.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DVertexBuffer.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The block fields of the base node's part, then the backdrop's own.
constexpr uint32_t kAtCloudHidden = 267, kAtPointsHidden = 268, kAtPointCount = 275, kAtFlareCount = 283;
// These fields lie back to back: eight floats from 291 end at 323, the direction's 12 bytes run
// from 327 to 339, and the first matrix takes 64 bytes up to 403. Changing one size moves every
// later offset.
constexpr uint32_t kAtParams = 291, kAtWarp = 323, kAtWarpDirection = 327, kAtCloudFrame = 339,
                   kAtPointsFrame = 403;

PMatrix Identity()
{
    PMatrix m;
    PMatrixIdentity(&m);
    return m;
}

PMatrix RotX(float a)
{
    PMatrix m;
    PMatrixRotationX(&m, a);
    return m;
}
PMatrix CloudRotY(float a)
{
    PMatrix m;
    PMatrixRotationY(&m, a);
    return m;
}
PMatrix RotZ(float a)
{
    PMatrix m;
    PMatrixRotationZ(&m, a);
    return m;
}

} // namespace

// The seventh power keeps most stars near temperature 0.9: a middle draw gives 0.45^7, about
// 0.004, while the largest gives about 0.48 and so a temperature near 0.42. Brightness is squared
// and runs from 0.16 to just under 1. It scales red, green and blue but leaves alpha alone.
uint32_t RandomStarColour()
{
    const float t = 0.9f - std::pow(float(PLookRand()) * 0.00002746582f, 7.0f);
    const float b = std::pow(0.4f + float(PLookRand()) * 0.000018310548f, 2.0f);
    DColor c;
    BlackbodyColor(&c, t);
    const DColor out = {b * c.r, b * c.g, b * c.b, c.a};
    return out.ToARGB();
}

// =============================================================================================
// Base node.

DStarCloudNode::~DStarCloudNode()
{
    delete cloud;
    FreePoints();
    // The node holds a reference on each flare and gives it back here, whereas the cloud and the
    // point buffer are its own to delete.
    for (DEfxFlare* f : flares)
        if (f)
            f->Release();
}

// Clearing the pointer makes a repeated call harmless, which UploadPoints and the destructor rely
// on.
void DStarCloudNode::FreePoints()
{
    delete points;
    points = nullptr;
}

// A false return can leave a cloud and some flares in place; the destructor cleans them up. With n
// of zero or less, the scene needs no effect layer.
bool DStarCloudNode::Init(DScene* owner, bool withCloud, int n, int typeCode)
{
    Attach(owner, nullptr, typeCode);
    if (withCloud) {
        cloud = new DStarCloud();
        if (!cloud->Init(space))
            return false;
    }
    if (n > 0) {
        if (!owner->effectLayer)
            return false;
        for (int i = 0; i < n; ++i) {
            DEfxFlare* f = owner->effectLayer->NewFlare();
            if (!f)
                return false;
            f->flags = 1;
            flares.push_back(f);
            // Updated inside the loop so that the count matches the list even when a later flare
            // cannot be made.
            flareCount = int32_t(flares.size());
        }
    }
    return true;
}

void DStarCloudNode::Update(float) {}

// Replaces the whole buffer with the contents of pointData, so call it after every change to that
// list. An empty list counts as success and leaves no buffer. After a failure pointCount still
// holds the wanted number, which is why drawing tests the buffer as well as the count.
bool DStarCloudNode::UploadPoints()
{
    FreePoints();
    pointCount = int32_t(pointData.size());
    if (pointCount == 0)
        return true;
    points = DVertexBuffer::Create(space, pointCount, kPointFvf, int(sizeof(DStarPoint)), false);
    if (!points)
        return false;
    void* dst = points->Lock(0, pointCount);
    if (!dst) {
        FreePoints();
        return false;
    }
    std::memcpy(dst, pointData.data(), pointData.size() * sizeof(DStarPoint));
    points->Unlock();
    return true;
}

void DStarCloudNode::DrawStarPoints()
{
    if (!(g_Settings.flags & DSettings::FlagStarPoints) || pointCount <= 0 || !points || pointsHidden ||
        (scene && scene->envPass))
        return;
    space->DisableStage(0);
    space->SetBlendMode(3);
    if (!points->Select())
        return;
    space->device->DrawPrimitive(PGFX_PT_POINTLIST, 0, uint32_t(pointCount));
    space->stats[DRenderStats::Points] += uint32_t(pointCount);
    space->SetBlendMode(0);
}

// Places flares at x and y from -80000 to just under 80000 and at z from 1000 upwards. The scales
// multiply a 15-bit random number: a zScale of 2.4108887 reaches about 80000, and a sizeScale of
// 0.152587890625 adds up to nearly 5000 to sizeBase.
void DStarCloudNode::ScatterFlares(float zScale, float sizeBase, float sizeScale)
{
    for (DEfxFlare* f : flares) {
        f->SetPreset(2, false);
        const float z = 1000.0f + float(PLookRand()) * zScale;
        const float y = float(PLookRand()) * 4.8828125f - 80000.0f;
        const float x = float(PLookRand()) * 4.8828125f - 80000.0f;
        f->position = {x, y, z};
        // The fourth power spreads temperatures wider than for the point stars, from 0.9 down to
        // about 0.24, though most still stay near the top.
        const float t = 0.9f - std::pow(float(PLookRand()) * 0.00002746582f, 4.0f);
        DColor c;
        BlackbodyColor(&c, t);
        // Moves the colour 30 percent of the way towards a pale blue, so a red of 0.2 becomes
        // 0.38.
        c.r += (0.8f - c.r) * 0.3f;
        c.g += (0.8f - c.g) * 0.3f;
        c.b += (1.0f - c.b) * 0.3f;
        c.a += (1.0f - c.a) * 0.3f;
        // The square root favours bright flares: the factor runs from about 0.63 to 1.
        const float k = std::sqrt(0.4f + float(PLookRand()) * 0.000018310548f);
        f->color = {k * c.r, k * c.g, k * c.b, c.a};
        f->colorB = f->color;
        f->size = sizeBase + float(PLookRand()) * sizeScale;
        f->visible = true;
    }
}

void DStarCloudNode::RenderCloud(const PVector3& eye)
{
    if (cloudHidden || !cloud)
        return;
    DReducedPass* pass = space ? space->ReducedPass() : nullptr;
    // A backdrop that would come out as the one kept from an earlier frame is copied instead
    // of drawn (a still camera over a still sky).
    std::vector<uint8_t> key;
    // The upper bound of 1000000 stands for the whole patch list. Key and Render must use the same
    // eye and range, or a kept picture could be taken for a different one.
    const bool keyed = pass && cloud->DrawingKey(eye, 0, 1000000, key);
    if (keyed && pass->ReuseBackdrop(key))
        return;
    // If the reduced pass does not begin, the cloud is drawn straight to the current target and
    // there is nothing to end or keep.
    const bool reduced = pass && pass->BeginBackdrop();
    cloud->Render(eye, 0, 1000000);
    if (reduced) {
        pass->End(DReducedPass::Replace);
        // Without a valid key an empty one is passed, because what DrawingKey left in the vector
        // does not describe the picture.
        pass->KeepBackdrop(keyed ? key : std::vector<uint8_t>());
    }
}

// =============================================================================================
// The galaxy disc.

bool DGalaxyCloud::Init(DScene* owner)
{
    if (!DStarCloudNode::Init(owner, true, 200, NodeGalaxyCloud))
        return false;
    static const char* const kPath = "meshes\\cosmic\\galaxy.cos";
    DStream stream;
    if (!stream.OpenRead(kPath, "GALAXY", true, true, false)) {
        // Opening the plain file again only serves the message: it tells a missing file from one
        // that exists but was not accepted as a GALAXY stream.
        const bool there = g_FileSystem && DFilePtr(g_FileSystem->Open(kPath, nullptr, false, false, nullptr, false));
        NoteLoadFailure(kPath, 0, there ? "not a star cloud (no GALAXY signature)" : "file not found");
        return false;
    }
    const bool ok = cloud->Load(&stream);
    // Closed before the result is tested, so both outcomes release the stream.
    stream.Close();
    if (!ok) {
        NoteLoadFailure(kPath, 0, "does not read whole (cut short or damaged)");
        return false;
    }
    // The tint must come before FinishColours, which works it into the final colours and drops the
    // temperatures and brightnesses they are computed from.
    cloud->SetTint(0.3f, {0.8f, 0.8f, 1.0f, 1.0f});
    cloud->FinishColours(true);
    ScatterFlares(2.4108887f, 10000.0f, 0.152587890625f);
    return true;
}

void DGalaxyCloud::Render()
{
    space->SetWorld(Identity());
    RenderCloud({0, 0, 0});
}

// =============================================================================================
// The mist passes.

bool DMistOuter::Init(DScene* owner, const float params[8])
{
    if (!DStarCloudNode::Init(owner, true, 70, NodeMistOuter))
        return false;
    if (!cloud->GenerateMist({0, 0, 0}, params))
        return false;
    cloud->SetTint(0.25f, {0.8f, 0.8f, 1.0f, 1.0f});
    cloud->FinishColours(true);
    ScatterFlares(3.0212402f, 15000.0f, 0.30517578125f);
    return true;
}

void DMistOuter::Render()
{
    space->SetWorld(Identity());
    // The patches stay in world space here, so the eye is the real camera position and their depth
    // fades follow the camera.
    RenderCloud(scene->cameraPosition);
}

bool DMistInner::Init(DScene* owner, const float params[8], int n)
{
    // One flare goes with every 300 stars by whole division: 1000 stars give 3 flares, and fewer
    // than 300 give none.
    if (!DStarCloudNode::Init(owner, true, n / 300, NodeMistInner))
        return false;
    if (!cloud->GenerateSky(params, 1.5f, false))
        return false;
    ScatterFlares(8.514404f, 15000.0f, 0.30517578125f);
    pointData.resize(size_t(n > 0 ? n : 0));
    // These stars fill a box in world space, with z from 0 to just under 200000, unlike the system
    // backdrop's stars, which lie on a unit sphere.
    for (DStarPoint& p : pointData) {
        p.x = float(PLookRand()) * 4.8828125f - 80000.0f;
        p.y = float(PLookRand()) * 4.8828125f - 80000.0f;
        p.z = float(PLookRand()) * 6.103515625f;
        p.colour = RandomStarColour();
    }
    return UploadPoints();
}

void DMistInner::Render()
{
    // The sky is enlarged 1000 times and then moved to the camera, so it never comes nearer and
    // its eye is the origin. The stars below use the identity matrix instead and shift against it
    // as the camera moves.
    space->SetWorld(MatrixMultiply(MatrixScaling({1000, 1000, 1000}), scene->cameraTranslation));
    RenderCloud({0, 0, 0});
    space->SetWorld(Identity());
    DrawStarPoints();
}

// =============================================================================================
// The system backdrop.

bool DSystemCloud::Init(DScene* owner, const float p[8], int starCount)
{
    if (!DStarCloudNode::Init(owner, true, 0, NodeSystemCloud))
        return false;
    envPass = true;
    if (!SetCloudParams(p) || !SetStarCount(starCount))
        return false;
    warpDirection = {0, 0, 1};
    cloudFrame = Identity();
    pointsFrame = Identity();
    return true;
}

// Stores the parameters even when there is no cloud to apply them to, then replaces the generated
// sky patches.
bool DSystemCloud::SetCloudParams(const float p[8])
{
    std::memcpy(params, p, sizeof params);
    if (!cloud)
        return false;
    // Patches with their own texture are hand-placed clouds of a stored backdrop: they stay.
    std::vector<DCloudPatch*> kept;
    for (DCloudPatch* patch = cloud->head; patch;) {
        // The successor is read before Unlink, which takes the patch out of the list being walked.
        DCloudPatch* next = patch->next;
        if (!patch->textureName.empty()) {
            // GenerateSky replaces every patch still in the list, so those to be kept have to be
            // out of it first.
            cloud->Unlink(patch);
            kept.push_back(patch);
        }
        patch = next;
    }
    cloud->GenerateSky(params, 1.0f, false);
    // Relinked at the tail without sorting, the kept patches are drawn after the new sky. The
    // rebuild that follows gives them their place in the shared buffers.
    for (DCloudPatch* patch : kept)
        cloud->LinkTail(patch);
    cloud->Rebuild();
    return true;
}

// Scatters stars on a unit sphere, which Render enlarges. A negative count is treated as zero and
// removes them all.
bool DSystemCloud::SetStarCount(int n)
{
    pointData.assign(size_t(n > 0 ? n : 0), DStarPoint{});
    for (DStarPoint& p : pointData) {
        const float u = float(PLookRand()) / 16384.0f - 1.0f;
        // Raising the size of u to 1.5 while keeping its sign draws stars towards the plane y = 0:
        // u = 0.25 becomes 0.125, an elevation of about 11 degrees. The largest elevation is about
        // 86 degrees, so the poles stay empty.
        const float e = (u < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(u), 1.5f);
        const float elevation = e * 1.5079645f;
        const float azimuth = float(PLookRand()) * 0.0001917476f - kPi;
        p.x = std::sin(azimuth) * std::cos(elevation);
        p.y = std::sin(elevation);
        p.z = std::cos(azimuth) * std::cos(elevation);
        p.colour = RandomStarColour();
    }
    return UploadPoints();
}

void DSystemCloud::Update(float dt)
{
    // At warp 1 the cloud turns 2 degrees about x and 1 about y per unit of dt, the stars 0.3
    // about z. The turns accumulate in the frames, so the sky keeps its attitude when warp returns
    // to zero.
    if (warp > 0.0f) {
        cloudFrame = MatrixMultiply(cloudFrame, MatrixMultiply(RotX(-dt * warp * 0.034906585f),
                                                               CloudRotY(-dt * warp * 0.017453292f)));
        pointsFrame = MatrixMultiply(pointsFrame, RotZ(-dt * warp * 0.005235988f));
    }
}

void DSystemCloud::Render()
{
    PMatrix w;
    if (warp > 0.0f) {
        const PVector3 d = VecUnit(warpDirection);
        // Clamping keeps a unit vector whose y rounds slightly past 1 from making asin return NaN.
        const PVector3 a = {std::asin(std::fmax(-1.0f, std::fmin(1.0f, d.y))), std::atan2(d.x, d.z), 0.0f};
        const PVector3 origin = {0, 0, 0};
        PMatrix r, rInv;
        MatrixFromAngles(&r, &origin, &a);
        PMatrixTranspose(&rInv, &r); // a pure rotation: the inverse is the transpose
        // The sky is turned into the warp's frame, stretched and shifted along z, and turned back.
        // At warp 0.5 the z scale is 20500 and the shift 15000; as warp nears zero both approach
        // the plain scale of 1000 used below.
        w = MatrixMultiply(MatrixMultiply(MatrixMultiply(rInv, MatrixScaling({1000, 1000, 1000 + 39000 * warp})),
                                          MatrixTranslation(0, 0, 30000 * warp)),
                           r);
    } else {
        w = MatrixScaling({1000, 1000, 1000});
    }
    // The camera's place goes into the view instead of the sky's world (the same transform):
    // where the view stands at that place, the place there and back again is no move at all,
    // and what rounding leaves of it is dropped. A camera that moves without turning then
    // draws the same backdrop, and keeps it, instead of drawing one for every place it passes.
    const PMatrix view = space->view;
    PMatrix placed = MatrixMultiply(scene->cameraTranslation, view);
    const PMatrix& t = scene->cameraTranslation;
    // The tolerance grows with the camera's coordinates because rounding errors do too:
    // coordinates whose sizes add up to 50000 allow 0.5. The small constant keeps it above zero at
    // the origin.
    const float reach = 1e-5f * (std::fabs(t._41) + std::fabs(t._42) + std::fabs(t._43)) + 1e-6f;
    if (std::fabs(placed._41) <= reach && std::fabs(placed._42) <= reach && std::fabs(placed._43) <= reach)
        placed._41 = placed._42 = placed._43 = 0.0f;
    space->SetView(placed);
    // Each frame's own rotation is applied before the shared stretch, so the warp direction does
    // not turn with the cloud or the stars.
    space->SetWorld(MatrixMultiply(cloudFrame, w));
    RenderCloud({0, 0, 0});
    space->SetWorld(MatrixMultiply(pointsFrame, w));
    DrawStarPoints();
    // Restores the view for whatever is drawn next, since the one set above includes the camera's
    // translation.
    space->SetView(view);
}

bool DSystemCloud::LoadBackground(DStream* stream)
{
    if (!cloud) {
        cloud = new DStarCloud();
        if (!cloud->Init(space))
            return false;
    }
    if (!cloud->Load(stream))
        return false;
    int32_t n = 0;
    if (!ReadI32(stream, &n) || n < 0 || n > 1000000)
        return false;
    // A count the rest of the stream cannot hold fails before anything is allocated.
    const uint32_t size = stream->SourceSize();
    // Each star takes 16 bytes: with 160 bytes left, 10 stars pass and 11 fail. The 64-bit product
    // cannot overflow, and the min keeps the subtraction from wrapping below zero. A reported size
    // of zero skips the test.
    if (size && uint64_t(n) * 16 > uint64_t(size) - std::min(size, stream->Position()))
        return false;
    // Reading into a separate list leaves the current stars and their buffer untouched if the
    // stream ends early.
    std::vector<DStarPoint> loaded(static_cast<size_t>(n));
    for (DStarPoint& p : loaded) {
        uint8_t raw[16];
        if (stream->Read(raw, 16) != 16)
            return false;
        std::memcpy(&p, raw, 16);
    }
    pointData = std::move(loaded);
    return UploadPoints();
}

// Deleting every patch first also removes the textured ones that SetCloudParams alone would keep.
// The stars are left as they are if setting the cloud fails.
bool DSystemCloud::Regenerate(const float p[8], int starCount)
{
    if (!cloud)
        return false;
    cloud->DeletePatches();
    return SetCloudParams(p) && SetStarCount(starCount);
}

// Writes the cloud, the star count and then 16 raw bytes per star, the order LoadBackground
// expects. Single writes are not checked; WriteFailed decides at the end.
bool DSystemCloud::SaveBackground(DStream* stream)
{
    if (!cloud || !cloud->Save(stream))
        return false;
    WriteI32(stream, int32_t(pointData.size()));
    for (const DStarPoint& p : pointData) {
        uint8_t raw[16];
        std::memcpy(raw, &p, 16);
        stream->Write(raw, 16);
    }
    return !stream->WriteFailed();
}

// The point and flare counts that PutBlock writes are not taken back here: pointCount follows the
// star list through UploadPoints, and flareCount follows the flares actually made.
void DSystemCloud::GetBlock(const DBlock& b)
{
    DStarCloudNode::GetBlock(b);
    cloudHidden = b.Flag(kAtCloudHidden);
    pointsHidden = b.Flag(kAtPointsHidden);
    for (int i = 0; i < 8; ++i)
        params[i] = b.F32(kAtParams + 4 * i);
    warp = b.F32(kAtWarp);
    warpDirection = b.Vec3(kAtWarpDirection);
    cloudFrame = b.Matrix(kAtCloudFrame);
    pointsFrame = b.Matrix(kAtPointsFrame);
}

void DSystemCloud::PutBlock(DBlock& b) const
{
    DStarCloudNode::PutBlock(b);
    b.PutFlag(kAtCloudHidden, cloudHidden);
    b.PutFlag(kAtPointsHidden, pointsHidden);
    b.PutI32(kAtPointCount, pointCount);
    b.PutI32(kAtFlareCount, flareCount);
    for (int i = 0; i < 8; ++i)
        b.PutF32(kAtParams + 4 * i, params[i]);
    b.PutF32(kAtWarp, warp);
    b.PutVec3(kAtWarpDirection, warpDirection);
    b.PutMatrix(kAtCloudFrame, cloudFrame);
    b.PutMatrix(kAtPointsFrame, pointsFrame);
}

bool DSystemCloud::Load(DStream* stream)
{
    if (!DStarCloudNode::Load(stream))
        return false;
    // Starts from a fresh cloud, whereas LoadBackground called on its own loads into the existing
    // one. The base part has to be read first because it precedes the background in the stream.
    delete cloud;
    cloud = new DStarCloud();
    if (!cloud->Init(space))
        return false;
    return LoadBackground(stream);
}

bool DSystemCloud::Save(DStream* stream)
{
    if (!DStarCloudNode::Save(stream))
        return false;
    return SaveBackground(stream);
}
