/*
 * Reads a binary mesh into a tree of groups, detail levels and parts, plus a hierarchy of animated
 * frames that refer to the groups, and copies its vertices and indices into device buffers. Load
 * and LoadFromMemory both end in Parse, which calls Init for storage, then lets each object read
 * its own record from the shared DByteReader, so the read order is the file format. A step that
 * fails returns false up the chain, and the half-built tree is freed by the destructors. That
 * works because each object is linked to its owner before it loads.
 */
#include "engine/DMesh.h"

#include "engine/DLoadingTick.h"
#include "engine/Log.h"
#include "engine/DByteReader.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DKeyframeCurve.h"
#include "engine/DLoadFailure.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Nine characters plus CR, LF and 0x1A make twelve bytes; the thirteenth is the string terminator,
// which Parse does not compare.
const char DMesh::Magic[13] = "MESH1999F\r\n\x1a";

namespace {

// Texture addressing of a file's address-mode code.
uint32_t AddressMode(uint8_t code)
{
    switch (code) {
    case 1: return PGFX_TADDRESS_CLAMP;
    case 2: return PGFX_TADDRESS_WRAP;
    case 3: return PGFX_TADDRESS_MIRROR;
    default: return PGFX_TADDRESS_BORDER;
    }
}

int CornersOf(PGfxPrimitiveType type)
{
    switch (type) {
    case PGFX_PT_POINTLIST: return 1;
    case PGFX_PT_LINELIST: return 2;
    default: return 3;
    }
}

// Whether count records of the given byte width follow, as an early test before anything is
// made for them.
bool Follow(const DByteReader& in, uint64_t count, uint64_t width) { return in.Holds(count, width); }

template <class T>
void DeleteAll(DLinkedList<T>& list)
{
    // Taking the head off the list each round means that no link is read from an item already
    // deleted.
    while (T* item = list.first) {
        list.Remove(item);
        delete item;
    }
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads count little-endian values of 4 (floats) or 2 bytes into memory.
template <class T>
bool ReadArray(DByteReader& in, T* out, size_t count)
{
    if (!in.Holds(count, sizeof(T))) {
        in.Skip(in.Left() + 1); // marks the reader as failed
        return false;
    }
    // On a little-endian host the file's layout is the memory layout, so one block copy does.
    // Otherwise each value goes through the reader's typed calls, which put its bytes in order.
    if constexpr (std::endian::native == std::endian::little) {
        return in.Bytes(out, count * sizeof(T));
    } else {
        for (size_t i = 0; i < count; ++i) {
            bool ok;
            if constexpr (sizeof(T) == 4)
                ok = in.F32(reinterpret_cast<float*>(out)[i]);
            else
                ok = in.U16(reinterpret_cast<uint16_t*>(out)[i]);
            if (!ok)
                return false;
        }
        return true;
    }
}

void GrowBox(PVector3& lo, PVector3& hi, const PVector3& p)
{
    // std::fmin and std::fmax return the other operand when one is NaN, so a NaN coordinate leaves
    // the box as it was.
    lo.x = std::fmin(lo.x, p.x);
    lo.y = std::fmin(lo.y, p.y);
    lo.z = std::fmin(lo.z, p.z);
    hi.x = std::fmax(hi.x, p.x);
    hi.y = std::fmax(hi.y, p.y);
    hi.z = std::fmax(hi.z, p.z);
}

// An empty box becomes the point at the origin; a flat axis gets a thickness of 0.001.
void FinishBox(PVector3& lo, PVector3& hi)
{
    // A box that started at HighestVector and LowestVector and met no vertex is still inverted
    // here. It becomes the origin and then 0.001 thick on each axis, giving a diagonal of about
    // 0.0017.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z)
        lo = hi = {0, 0, 0};
    if (lo.x == hi.x)
        hi.x += 0.001f;
    if (lo.y == hi.y)
        hi.y += 0.001f;
    if (lo.z == hi.z)
        hi.z += 0.001f;
}

float Diagonal(const PVector3& lo, const PVector3& hi)
{
    const PVector3 d = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    return PVec3Length(&d);
}

// The texture search path while a mesh loads: the mesh's folder, the mesh's folder joined
// with every entry of the old path, then the old path, so that textures beside the mesh are
// found first. Folder entries that would not fit are left out.
void MeshTexturePath(char* out, size_t cap, const char* oldPath, const char* meshPath)
{
    std::string dir = ".\\";
    if (std::strpbrk(meshPath, "\\/:")) {
        const char* last = meshPath;
        for (const char* p = meshPath; *p; ++p)
            if (*p == '\\' || *p == '/' || *p == ':')
                last = p;
        dir.assign(meshPath, size_t(last - meshPath) + 1);
    }
    // The old path and its separator are set aside first, so the folder entries compete only for
    // the rest. With cap 20 and old path "tex", room is 20 - 1 - 3 - 1 = 15; a mesh at "a\b.msh"
    // then gives "a\;a\tex;tex", 12 characters.
    const int64_t room = int64_t(cap) - 1 - int64_t(std::strlen(oldPath)) - (*oldPath ? 1 : 0);
    std::string path;
    auto add = [&](const std::string& entry) {
        if (int64_t(path.size() + (path.empty() ? 0 : 1) + entry.size()) <= room)
            path += (path.empty() ? "" : ";") + entry;
    };
    add(dir);
    const char* p = oldPath;
    while (*p) {
        // Both ';' and ',' separate entries, and an empty entry between two separators is skipped.
        const size_t n = std::strcspn(p, ";,");
        if (n > 0)
            add(dir + std::string(p, n));
        p += n;
        if (*p)
            ++p;
    }
    if (*oldPath)
        path += (path.empty() ? "" : ";") + std::string(oldPath);
    std::snprintf(out, cap, "%s", path.c_str());
}

} // namespace

// =============================================================================================
// Parts, levels, point sets, groups.

DMeshPart::~DMeshPart()
{
    // Gives back the textures that Load got from GetTexture.
    if (texture)
        texture->Release();
    if (texture2)
        texture2->Release();
}

// Reads the whole fixed-size record before judging it. The checks use the mesh's vertex count and
// indices, so Parse must have filled those before any group is read.
bool DMeshPart::Load(DByteReader& in)
{
    float m[17];
    float reflection = 0.0f;
    char name[NameField], name2[NameField];
    uint8_t au = 0, av = 0, a2u = 0, a2v = 0, blend = 0, kind = 0;
    uint16_t fv = 0, vc = 0, fi = 0, pc = 0;
    if (!in.Floats(m, 17) || !in.F32(reflection) || !in.FixedString(name, NameField) || !in.U8(au) || !in.U8(av) ||
        !in.FixedString(name2, NameField) || !in.U8(a2u) || !in.U8(a2v) || !in.U8(blend) || !in.U8(kind) ||
        !in.U16(fv) || !in.U16(vc) || !in.U16(fi) || !in.U16(pc))
        return false;

    switch (kind) {
    case 0:
        primitiveType = PGFX_PT_POINTLIST;
        statCounter = DRenderStats::Points;
        break;
    case 1:
        primitiveType = PGFX_PT_LINELIST;
        statCounter = DRenderStats::Lines;
        break;
    case 2:
        primitiveType = PGFX_PT_TRIANGLELIST;
        statCounter = DRenderStats::Triangles;
        break;
    default:
        return false;
    }
    firstVertex = fv;
    vertexCount = vc;
    firstIndex = fi;
    primitiveCount = pc;

    // The ranges the draws will read must lie inside the mesh.
    const uint32_t used = uint32_t(pc) * uint32_t(CornersOf(primitiveType));
    // The sum is made in 32 bits: 65000 + 1000 gives 66000 and is refused, where 16 bits would
    // wrap to 464 and pass.
    if (uint32_t(fv) + vc > uint32_t(mesh->vertexCount))
        return false;
    // An indexed part must keep its index range inside the mesh and each index inside its own
    // vertex window. For example, 10 triangles from index 30 use indices 30 to 59, so the mesh
    // needs at least 60. Without indices the corners come straight from the vertices, so 10
    // triangles need 30 of them.
    if (mesh->indexCount > 0) {
        if (uint32_t(fi) + used > uint32_t(mesh->indexCount))
            return false;
        for (uint32_t i = 0; i < used; ++i) {
            const uint16_t v = mesh->indices[fi + i];
            if (v < fv || v >= uint32_t(fv) + vc)
                return false;
        }
    } else if (used > vc) {
        return false;
    }

    // Power is set after the copy of the 17 floats, so 20 holds whatever the file contained.
    std::memcpy(&material.Diffuse, m, sizeof m);
    material.Power = 20.0f;
    reflectionLevel = reflection;
    reflective = reflection >= 0.05f;
    // One reflective part is enough to mark its level; nothing here clears the mark again.
    if (reflective && level)
        level->reflective = true;
    // The addressing and blend codes count only together with a texture name; without one the
    // members keep their defaults.
    if (name[0]) {
        texture = space->GetTexture(name);
        if (!texture)
            return false;
        addressU = AddressMode(au);
        addressV = AddressMode(av);
        blendKind = blend;
    }
    // The second texture is wanted only when Init made a tangent buffer. Otherwise its name is
    // read but not looked up, so a missing file cannot fail the mesh.
    if (name2[0] && mesh->tangentBuffer) {
        texture2 = space->GetTexture(name2);
        if (!texture2)
            return false;
        address2U = AddressMode(a2u);
        address2V = AddressMode(a2v);
    }
    return true;
}

DMeshLod::~DMeshLod() { DeleteAll(parts); }

bool DMeshLod::Load(DByteReader& in)
{
    uint16_t partCount = 0;
    if (!in.F32(switchDistance) || !in.U16(partCount) || !Follow(in, partCount, DMeshPart::RecordSize))
        return false;
    // One level with a negative distance switches its whole group to selection by screen size.
    if (switchDistance < 0.0f)
        group->byScreenSize = true;
    for (int i = 0; i < partCount; ++i) {
        auto* part = new DMeshPart();
        part->space = space;
        part->mesh = mesh;
        part->level = this;
        // Linked before it loads, so a part that fails halfway is still freed by ~DMeshLod. Its
        // level must also be set by now, because DMeshPart::Load marks the level reflective.
        parts.Append(part);
        if (!part->Load(in))
            return false;
    }
    return true;
}

bool DMeshHelper::Load(DByteReader& in)
{
    char name[NameField];
    if (!in.FixedString(name, NameField) || !in.Floats(params, 15) || !in.U32(pointCount))
        return false;
    if (!Follow(in, pointCount, 12)) {
        // points is still null here, so the count must not claim any points.
        pointCount = 0;
        return false;
    }
    // The leading letters of the name become the kind and the rest the id: "gun01" gives "gun" and
    // "01", and "12" gives an empty kind and "12". The terminator is no letter, so it ends the
    // loop for a name of letters alone.
    size_t letters = 0;
    while (IsLetter(name[letters]))
        ++letters;
    std::memcpy(kind, name, letters);
    kind[letters] = 0;
    std::snprintf(id, sizeof id, "%s", name + letters);
    // At least one element is allocated, so that points[0] exists even for a helper without
    // points.
    points = new PVector3[pointCount ? pointCount : 1];
    return ReadArray(in, &points[0].x, size_t(pointCount) * 3);
}

DMeshGroup::~DMeshGroup()
{
    DeleteAll(levels);
    DeleteAll(helpers);
}

// Reads the levels and then the helpers, in file order. The first level or helper that fails ends
// the group, which stays linked to the mesh and is freed with it.
bool DMeshGroup::Load(DByteReader& in)
{
    uint16_t levelCount = 0, helperCount = 0;
    if (!in.U16(id) || !in.U16(levelCount) || !in.U16(helperCount))
        return false;
    DSpace* space = mesh->space;
    for (int i = 0; i < levelCount; ++i) {
        auto* level = new DMeshLod();
        level->space = space;
        level->mesh = mesh;
        level->group = this;
        levels.Append(level);
        if (!level->Load(in))
            return false;
        // Lower mesh quality drops the most detailed levels; the first always stays.
        if (i > 0 && space->meshDetailSkip + i >= levelCount) {
            // The level is read in full before it is dropped, because the reader has to get past
            // its bytes. With 4 levels and a skip of 2, levels 2 and 3 go while 0 and 1 stay. A
            // byScreenSize mark set by a dropped level remains on the group.
            levels.Remove(level);
            delete level;
        }
    }
    for (int i = 0; i < helperCount; ++i) {
        auto* helper = new DMeshHelper();
        helper->group = this;
        helpers.Append(helper);
        if (!helper->Load(in))
            return false;
    }
    return true;
}

DMeshHelper* DMeshGroup::FindHelper(const char* helperKind, const char* helperId) const
{
    for (DMeshHelper* h = helpers.first; h; h = h->next)
        if (ResourceNameEquals(h->kind, helperKind) && ResourceNameEquals(h->id, helperId))
            return h;
    return nullptr;
}

// =============================================================================================
// Frames.

DMeshFrame::~DMeshFrame()
{
    // The curves belong to the frame; parent and group are only references into the mesh's lists
    // and are left alone.
    for (DKeyframeCurve*& t : tracks) {
        delete t;
        t = nullptr;
    }
    for (DKeyframeCurve*& t : values) {
        delete t;
        t = nullptr;
    }
}

bool DMeshFrame::Load(DByteReader& in)
{
    uint32_t parentId = 0;
    uint16_t groupId = 0;
    float pivotPoint[3], angles[3];
    uint8_t trackCount = 0;
    if (!in.U32(id) || !in.U32(parentId) || !in.FixedString(name, NameField) || !in.U16(groupId) ||
        !in.Floats(pivotPoint, 3) || !in.Floats(angles, 3) || !in.Bytes(blockOne, 40) || !in.Bytes(blockTwo, 40) ||
        !in.U8(trackCount))
        return false;
    // Parent id 0 means a root frame. The search stops at this frame, which is already in the
    // list, so a parent has to come earlier in the file. That rules out cycles and ensures that
    // the parent's absoluteRestMatrix is ready when it is used below.
    if (parentId != 0) {
        for (DMeshFrame* f = mesh->frames.first; f && f != this; f = f->next)
            if (f->id == parentId) {
                parent = f;
                break;
            }
        if (!parent)
            return false;
    }
    // Group id 0 means a frame without geometry. Any other id must name a group of this mesh, and
    // Parse has read all groups by now.
    if (groupId != 0 && !(group = mesh->FindGroup(groupId)))
        return false;
    // Moves the pivot point to the origin, so that GetMatrix scales and rotates about it.
    PMatrixTranslation(&pivot, -pivotPoint[0], -pivotPoint[1], -pivotPoint[2]);
    // The same reordering and signs that GetMatrix applies to channels 3 to 5: file angles (a, b,
    // c) become (-b, a, -c).
    const PVector3 rest = {-angles[1], angles[0], -angles[2]};
    MatrixFromAngles(&restRotation, &ZeroVector, &rest);

    for (int t = 0; t < trackCount; ++t) {
        DKeyframeCurve::TrackHeader header;
        if (!header.Read(in) || header.channel >= Channels + ValueChannels)
            return false;
        // Channel numbers run through tracks first and go on into values, so number Channels is
        // values[0].
        DKeyframeCurve*& slot = header.channel < Channels ? tracks[header.channel] : values[header.channel - Channels];
        // A channel given twice fails the frame; storing the second curve would lose the pointer
        // to the first.
        if (slot)
            return false;
        auto* curve = new DKeyframeCurve();
        // Stored before it loads, so ~DMeshFrame frees a curve that fails.
        slot = curve;
        if (!curve->Load(in, header))
            return false;
    }
    // Movie data of block one.
    std::memcpy(&targetId, blockOne, 4);
    // Bytes 0 to 3 of the block are the target id, byte 4 the halo flag, and the colour starts at
    // byte 5. That offset is not aligned for floats, hence the copy by memcpy.
    halo = blockOne[4] != 0;
    std::memcpy(haloColour, blockOne + 5, sizeof haloColour);
    // An infinite or NaN colour component would spread through later arithmetic, so it becomes 0.
    for (float& c : haloColour)
        if (!std::isfinite(c))
            c = 0.0f;

    // The rest pose is the frame's matrix at time 0. Multiplying by the parent's absolute matrix
    // takes in all ancestors at once, since that matrix already includes its own parents.
    GetMatrix(&restMatrix, 0.0f, &restScaled);
    if (parent)
        PMatrixMultiply(&absoluteRestMatrix, &restMatrix, &parent->absoluteRestMatrix);
    else
        absoluteRestMatrix = restMatrix;
    return true;
}

// A missing channel or a channel number out of range gives 0; a curve without keys gives its
// constant.
float DMeshFrame::ChannelValue(int channel, float time) const
{
    const DKeyframeCurve* t = channel >= 0 && channel < Channels ? tracks[channel] : nullptr;
    if (!t)
        return 0.0f;
    return t->keyCount > 0 ? t->Evaluate(time) : t->constant;
}

// Works like ChannelValue on the second set of curves. The optional has tells a missing curve from
// one whose value is 0.
float DMeshFrame::Value(int channel, float time, bool* has) const
{
    const DKeyframeCurve* t = channel >= 0 && channel < ValueChannels ? values[channel] : nullptr;
    if (has)
        *has = t != nullptr;
    if (!t)
        return 0.0f;
    return t->keyCount > 0 ? t->Evaluate(time) : t->constant;
}

// Composes, in the order applied to a vertex, the pivot shift, the scale of channels 6 to 8, the
// rotation of channels 3 to 5, the rest rotation and the translation of channels 0 to 2. Changing
// this order changes the pose.
void DMeshFrame::GetMatrix(PMatrix* out, float time, bool* scaled) const
{
    bool isScaled = false;
    // Without a curve on channel 0 the frame counts as unanimated: the result is the identity,
    // with the pivot and rest rotation left out too.
    if (!tracks[0]) {
        PMatrixIdentity(out);
    } else {
        float v[Channels];
        for (int c = 0; c < Channels; ++c)
            v[c] = ChannelValue(c, time);
        PMatrix m = pivot;
        if (tracks[6]) {
            // The test is on the values at this time, so a frame with scale curves reports scaled
            // only while some factor differs from 1.
            isScaled = v[6] != 1.0f || v[7] != 1.0f || v[8] != 1.0f;
            if (isScaled) {
                PMatrix s;
                PMatrixScaling(&s, v[6], v[7], v[8]);
                PMatrixMultiply(&m, &m, &s);
            }
        }
        const PVector3 angles = {-v[4], v[3], -v[5]};
        PMatrix r, t;
        MatrixFromAngles(&r, &ZeroVector, &angles);
        PMatrixMultiply(&r, &r, &restRotation);
        PMatrixTranslation(&t, v[0], v[1], v[2]);
        PMatrixMultiply(&m, &m, &r);
        PMatrixMultiply(out, &m, &t);
    }
    if (scaled)
        *scaled = isScaled;
}

// =============================================================================================
// The mesh.

DMesh::~DMesh()
{
    // The hit bins are freed here and not in FreeGeometry, so they outlive a new Init of the same
    // mesh.
    for (HitBin& bin : hitBins) {
        delete[] bin.vertices;
        delete[] bin.frames;
        bin = HitBin();
    }
    FreeGeometry();
}

// Called by Init to refill a mesh as well as by ~DMesh, so it leaves every pointer it frees null
// and the counts at 0; a second call then finds nothing to free.
void DMesh::FreeGeometry()
{
    DeleteAll(frames);
    DeleteAll(groups);
    if (illumination)
        illumination->Release();
    if (vertexBuffer)
        vertexBuffer->Release();
    if (tangentBuffer)
        tangentBuffer->Release();
    if (indexBuffer)
        indexBuffer->Release();
    illumination = nullptr;
    vertexBuffer = tangentBuffer = nullptr;
    indexBuffer = nullptr;
    delete[] vertices;
    delete[] indices;
    vertices = nullptr;
    indices = nullptr;
    vertexCount = indexCount = 0;
}

int32_t DMesh::Release()
{
    // The count is kept in a local because refCount is gone after delete this. From a count of 2,
    // the first call returns 1 and the second destroys the mesh and returns 0.
    int32_t left = --refCount;
    if (left <= 0)
        delete this;
    return left < 0 ? 0 : left;
}

namespace {

// A new mesh filled by a load step, or null (the partly built mesh destroyed) when it fails.
template <class Load>
DMesh* Made(Load load)
{
    // Failure deletes the mesh directly rather than through Release, as no caller has been given a
    // pointer to it.
    auto* m = new DMesh();
    if (!load(m)) {
        delete m;
        return nullptr;
    }
    return m;
}

} // namespace

DMesh* DMesh::CreateFromFile(DSpace* space, const char* name, bool dynamic)
{
    return Made([&](DMesh* m) { return m->Load(space, name, dynamic); });
}

DMesh* DMesh::CreateFromMemory(DSpace* space, const char* name, const void* data, size_t size, bool dynamic)
{
    return Made([&](DMesh* m) { return m->LoadFromMemory(space, name, data, size, dynamic); });
}

// Bytes per vertex of a format code; 0 for a code not listed, which makes Init fail.
int32_t DMesh::StrideOf(uint32_t format)
{
    switch (format) {
    case 0x212: return 40;
    case 0x112: return 32;
    case 0x1C2: return 28;
    case 0x144: return 28;
    case 0x42: return 16;
    default: return 0;
    }
}

// Null for any other format, since the cast is valid only for the file's vertex layout. Callers
// have to test for it, as FillTangents does.
DMesh::FileVertex* DMesh::FileVertices() const
{
    return fvf == FileFormat ? reinterpret_cast<FileVertex*>(vertices) : nullptr;
}

bool DMesh::Load(DSpace* s, const char* meshName, bool dynamic)
{
    if (!s || !meshName)
        return false;
    space = s;
    LinkInto(s->meshes);
    if (!SetName(meshName))
        return false;
    // A name starting with '@' has no file behind it: the load succeeds at once and leaves the
    // mesh without geometry.
    if (meshName[0] == '@')
        return true;

    LogPrint("loading mesh \"%s\"", name);
    LogIndent();
    DFilePtr file;
    // With no file system the pointer stays null and is reported like a missing file.
    if (g_FileSystem)
        file.reset(g_FileSystem->Open((std::string(name) + ".msh").c_str(), s->meshPath, false, false, nullptr, false));
    if (!file) {
        NoteLoadFailure(std::string(s->meshPath) + name + ".msh", 0, "file not found");
        LogUnindent();
        return false;
    }

    char savedPath[DSpace::MaxPath];
    std::memcpy(savedPath, s->texturePath, sizeof savedPath);
    // Parts look up their textures during Parse, so the search path has to be replaced before it
    // and put back after it. No return may be added between the two copies, or the mesh's own path
    // would stay in force for later loads.
    MeshTexturePath(s->texturePath, sizeof s->texturePath, savedPath, file->Path());

    bool ok = false;
    const uint32_t size = file->Size();
    const uint64_t notedBefore = LoadFailuresNoted();
    // The size is checked before the buffer is made, so an oversized file costs no memory.
    if (size <= MaxFileSize) {
        std::vector<uint8_t> bytes(size);
        if (file->Read(bytes.data(), size) == size) {
            DByteReader in(bytes.data(), bytes.size());
            ok = Parse(in, dynamic);
        }
    }

    std::memcpy(s->texturePath, savedPath, sizeof savedPath);
    if (!ok && LoadFailuresNoted() != notedBefore) {
        // A file the mesh needs (a texture) did not load: that file is the one to name.
        const DLoadFailure needed = LastLoadFailure();
        // needed is a copy because this call replaces the noted record. A texture "rock.bmp" noted
        // with "file not found" then reads "rock.bmp: file not found, needed by a\b.msh".
        NoteLoadFailure(needed.file, needed.line, needed.what + ", needed by " + file->Path());
        LogPrint("***** mesh \"%s\" not loaded: \"%s\" did not load", file->Path(), needed.file.c_str());
    } else if (!ok) {
        NoteLoadFailure(file->Path(), 0,
                        size > MaxFileSize ? "larger than a mesh may be" : "not a mesh (cut short or damaged)");
        LogPrint("***** %s", LastLoadFailure().Text().c_str());
    }
    file.reset();
    LogUnindent();
    TickLoadingAnimation();
    return ok;
}

// Unlike Load, this leaves the texture path as it is and notes no failure for the mesh itself.
bool DMesh::LoadFromMemory(DSpace* s, const char* meshName, const void* data, size_t size, bool dynamic)
{
    if (!s || !data)
        return false;
    space = s;
    LinkInto(s->meshes);
    if (!SetName(meshName ? meshName : ""))
        return false;
    LogPrint("loading mesh \"%s\"", name);
    LogIndent();
    DByteReader in(data, size);
    const bool ok = size <= MaxFileSize && Parse(in, dynamic);
    LogUnindent();
    TickLoadingAnimation();
    return ok;
}

// The order matters beyond the file layout. Parts check their ranges against the vertices and
// indices, frames look up groups, FillTangents (through Upload) walks the parts, and ComputeBounds
// needs the frames' rest matrices.
bool DMesh::Parse(DByteReader& in, bool dynamic)
{
    char magic[12];
    uint32_t header = 0;
    uint16_t v = 0, ix = 0, groupCount = 0, frameCount = 0;
    uint8_t rangesInFile = 0;
    if (!in.Bytes(magic, 12) || std::memcmp(magic, Magic, 12) != 0 || !in.U32(header) || !in.U16(v) ||
        !in.U16(ix) || !in.U16(groupCount) || !in.U16(frameCount) || !in.U8(rangesInFile))
        return false;
    // The count comes from the file and must fit the fixed ranges array.
    if (rangesInFile > MaxRanges)
        return false;
    // The vertices and indices must all be there before buffers are made for them.
    if (!Follow(in, uint64_t(v) * sizeof(FileVertex) + uint64_t(ix) * 2, 1))
        return false;
    // Allocates the arrays that the next reads fill, after freeing whatever the mesh held before.
    if (!Init(space, v, ix, dynamic, FileFormat))
        return false;
    if (!ReadArray(in, reinterpret_cast<float*>(vertices), size_t(v) * 10) || !ReadArray(in, indices, ix))
        return false;
    // Checks every index, including those that no part uses.
    for (int i = 0; i < ix; ++i)
        if (indices[i] >= v)
            return false;

    for (int g = 0; g < groupCount; ++g) {
        auto* group = new DMeshGroup();
        group->mesh = this;
        groups.Append(group);
        if (!group->Load(in))
            return false;
    }
    for (int f = 0; f < frameCount; ++f) {
        auto* frame = new DMeshFrame();
        frame->mesh = this;
        frames.Append(frame);
        if (!frame->Load(in))
            return false;
    }
    if (!Upload())
        return false;
    ComputeBounds();

    headerWord = header;
    rangeCount = 0;
    for (int r = 0; r < rangesInFile; ++r) {
        DMeshAnimRange& range = ranges[r];
        float start = 0.0f, end = 0.0f;
        if (!in.FixedString(range.name, 21) || !in.F32(start) || !in.F32(end))
            return false;
        range.start = start;
        // The file gives start and end, the mesh keeps start and length: 10 to 25 is stored as 10
        // and 15.
        range.length = end - start;
        rangeCount = r + 1;
    }
    // A frame counts as animated in a range when one of its tracks has a key there; the curves in
    // values are not consulted. This needs all ranges read, and a file without ranges leaves the
    // flags as they were.
    for (DMeshFrame* f = frames.first; f; f = f->next)
        for (int r = 0; r < rangeCount; ++r)
            for (const DKeyframeCurve* t : f->tracks)
                if (t && t->HasKeyIn(ranges[r].start, ranges[r].start + ranges[r].length)) {
                    f->animatedInRange[r] = true;
                    f->animated = true;
                    break;
                }
    return true;
}

bool DMesh::Init(DSpace* s, int vCount, int iCount, bool dynamic, uint32_t format)
{
    // 0x10000 vertices are as many as a 16-bit index can reach, 0 to 65535.
    if (!s || vCount < 0 || iCount < 0 || vCount > 0x10000 || iCount > 0x1000000)
        return false;
    space = s;
    // Load and LoadFromMemory have already linked the mesh; only one set up directly through Init
    // joins the list here.
    if (!List())
        LinkInto(s->meshes);
    FreeGeometry();
    stride = StrideOf(format);
    if (!stride)
        return false;
    fvf = format;

    // The device buffers are write-only, so vertices and indices stay in memory as the copy that
    // FillTangents and ComputeBounds read.
    const uint32_t usage = PGFX_USAGE_WRITEONLY | (dynamic ? uint32_t(PGFX_USAGE_DYNAMIC) : 0u);
    vertexCount = vCount;
    if (vCount > 0) {
        vertices = new uint8_t[size_t(vCount) * size_t(stride)]();
        DBufferDesc desc;
        desc.fvf = fvf;
        desc.stride = uint32_t(stride);
        desc.count = uint32_t(vCount);
        desc.usage = usage;
        if (!(vertexBuffer = s->CreateVertexBuffer(desc)))
            return false;
        // The tangent buffer runs parallel to the vertices, so desc keeps its count and usage and
        // changes only format and stride. The illumination texture goes with it, and failing to
        // get either fails the mesh.
        if (fvf == FileFormat && s->tangentStream) {
            desc.fvf = 0;
            desc.stride = TangentSize;
            if (!(tangentBuffer = s->CreateVertexBuffer(desc)))
                return false;
            if (!(illumination = s->GetTexture("fx\\illum_map")))
                return false;
        }
    }
    indexCount = iCount;
    if (iCount > 0) {
        indices = new uint16_t[size_t(iCount)]();
        DBufferDesc desc;
        desc.stride = 2;
        desc.count = uint32_t(iCount);
        desc.usage = usage;
        if (!(indexBuffer = s->CreateIndexBuffer(desc)))
            return false;
    }
    emissiveFactor = 1.0f;
    opacity = 1.0f;
    bump = true;
    return true;
}

// Writes six floats per vertex: the direction in which u1 grows, then the one in which v1 grows.
// Each triangle adds its pair to its three corners, and normalising the sums blends neighbouring
// triangles. A format other than the file's leaves everything zero.
void DMesh::FillTangents(float* tangents) const
{
    std::memset(tangents, 0, size_t(vertexCount) * TangentSize);
    const FileVertex* fv = FileVertices();
    if (!fv)
        return;
    auto add = [&](uint16_t vertex, const float* a, const float* b) {
        float* t = tangents + size_t(vertex) * 6;
        for (int c = 0; c < 3; ++c) {
            t[c] += a[c];
            t[3 + c] += b[c];
        }
    };
    for (DMeshGroup* g = groups.first; g; g = g->next)
        for (DMeshLod* l = g->levels.first; l; l = l->next)
            for (DMeshPart* p = l->parts.first; p; p = p->next) {
                if (p->primitiveType != PGFX_PT_TRIANGLELIST || !indices)
                    continue;
                for (int tri = 0; tri < p->primitiveCount; ++tri) {
                    const uint16_t* ix = indices + p->firstIndex + tri * 3;
                    const FileVertex& v0 = fv[ix[0]];
                    const FileVertex& v1 = fv[ix[1]];
                    const FileVertex& v2 = fv[ix[2]];
                    const float e1[3] = {v1.position.x - v0.position.x, v1.position.y - v0.position.y,
                                         v1.position.z - v0.position.z};
                    const float e2[3] = {v2.position.x - v0.position.x, v2.position.y - v0.position.y,
                                         v2.position.z - v0.position.z};
                    const float du1 = v1.u1 - v0.u1, dv1 = v1.v1 - v0.v1;
                    const float du2 = v2.u1 - v0.u1, dv2 = v2.v1 - v0.v1;
                    // Solves the two edges for the u and v directions. With e1 = (2, 0, 0), e2 =
                    // (0, 2, 0) and coordinate steps (1, 0) and (0, 1), d is 1, a is (2, 0, 0) and
                    // b is (0, 2, 0).
                    const float d = du1 * dv2 - du2 * dv1;
                    // Skips triangles whose texture area is nearly zero, where the division would
                    // blow up. Written as a negated test, it also skips a NaN.
                    if (!(std::fabs(d) > 0.001f))
                        continue;
                    float a[3], b[3];
                    for (int c = 0; c < 3; ++c) {
                        a[c] = (e1[c] * dv2 - e2[c] * dv1) / d;
                        b[c] = (e2[c] * du1 - e1[c] * du2) / d;
                    }
                    for (int k = 0; k < 3; ++k)
                        add(ix[k], a, b);
                }
                for (int i = p->firstVertex; i < p->firstVertex + p->vertexCount; ++i) {
                    auto* t = reinterpret_cast<PVector3*>(tangents + size_t(i) * 6);
                    PVec3Normalize(&t[0], &t[0]);
                    PVec3Normalize(&t[1], &t[1]);
                }
            }
}

// Copies the arrays in memory to the device. A buffer that Init did not make is passed over, so a
// mesh without vertices succeeds.
bool DMesh::Upload()
{
    void* p = nullptr;
    if (vertexBuffer) {
        if (!vertexBuffer->Lock(0, 0, &p))
            return false;
        std::memcpy(p, vertices, size_t(vertexCount) * size_t(stride));
        vertexBuffer->Unlock();
    }
    if (tangentBuffer) {
        if (!tangentBuffer->Lock(0, 0, &p))
            return false;
        FillTangents(static_cast<float*>(p));
        tangentBuffer->Unlock();
    }
    if (indexBuffer) {
        if (!indexBuffer->Lock(0, 0, &p))
            return false;
        std::memcpy(p, indices, size_t(indexCount) * 2);
        indexBuffer->Unlock();
    }
    return true;
}

// Works in two passes. The first boxes the mesh in its rest pose through the frames, so a group
// used by two frames counts at both places and one without a frame not at all. The second boxes
// each group in its own space and compares it with the mesh's diagonal, which is why the mesh box
// has to be finished first.
void DMesh::ComputeBounds()
{
    // Takes the position to be the first three floats of a vertex, whatever the format.
    auto position = [&](int i) { return reinterpret_cast<const PVector3*>(vertices + size_t(i) * size_t(stride)); };
    boxMin = HighestVector;
    boxMax = LowestVector;
    for (DMeshFrame* f = frames.first; f; f = f->next) {
        DMeshLod* level = f->group ? f->group->MostDetailed() : nullptr;
        if (!level)
            continue;
        for (DMeshPart* p = level->parts.first; p; p = p->next)
            for (int i = p->firstVertex; i < p->firstVertex + p->vertexCount; ++i) {
                PVector3 q;
                PVec3TransformCoord(&q, position(i), &f->absoluteRestMatrix);
                GrowBox(boxMin, boxMax, q);
            }
    }
    FinishBox(boxMin, boxMax);
    const float meshDiagonal = Diagonal(boxMin, boxMax);

    DMeshGroup* main = nullptr;
    for (DMeshGroup* g = groups.first; g; g = g->next) {
        g->boxMin = HighestVector;
        g->boxMax = LowestVector;
        g->mainGroup = false;
        DMeshLod* best = g->MostDetailed();
        if (best)
            for (DMeshPart* p = best->parts.first; p; p = p->next)
                for (int i = p->firstVertex; i < p->firstVertex + p->vertexCount; ++i)
                    GrowBox(g->boxMin, g->boxMax, *position(i));
        FinishBox(g->boxMin, g->boxMax);
        g->relativeSize = meshDiagonal > 0.0f ? Diagonal(g->boxMin, g->boxMax) / meshDiagonal : 0.0f;
        // All totals are renewed before the weights, because each weight divides by the total of
        // the most detailed level.
        for (DMeshLod* l = g->levels.first; l; l = l->next) {
            l->primitiveTotal = 0;
            for (DMeshPart* p = l->parts.first; p; p = p->next)
                l->primitiveTotal += p->primitiveCount;
        }
        if (best && best->primitiveTotal > 0)
            for (DMeshLod* l = g->levels.first; l; l = l->next) {
                const float r = float(l->primitiveTotal) / float(best->primitiveTotal);
                // The fourth power makes coarse levels drop off fast: half the primitives give
                // 0.0625, while 0.4 of them would give 0.0256 and are held at 0.05.
                l->weight = std::fmax(r * r * r * r, 0.05f);
            }
        // The strict comparison leaves the earlier group as main when two are equally large.
        if (g->relativeSize > 0.0f && (!main || g->relativeSize > main->relativeSize))
            main = g;
    }
    if (main)
        main->mainGroup = true;
}

DMeshGroup* DMesh::FindGroup(uint32_t groupId) const
{
    for (DMeshGroup* g = groups.first; g; g = g->next)
        if (g->id == groupId)
            return g;
    return nullptr;
}

DMeshFrame* DMesh::FindFrame(uint32_t frameId) const
{
    for (DMeshFrame* f = frames.first; f; f = f->next)
        if (f->id == frameId)
            return f;
    return nullptr;
}

// The result indexes both ranges and a frame's animatedInRange. With duplicate names the first
// wins, and -1 means that no range matches.
int DMesh::FindRange(const char* rangeName) const
{
    for (int r = 0; r < rangeCount; ++r)
        if (ResourceNameEquals(ranges[r].name, rangeName))
            return r;
    return -1;
}
