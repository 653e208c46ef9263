#pragma once
// The transport tube network of the city scene: tubes along paths with curved corners, drawn
// from one vertex and index buffer.
//
// A path starts at a point with a number of sides, takes corner points one by one and ends;
// each corner is rounded by a short arc of rings (the bend radius is twice the tube radius),
// straight runs get a ring at least every 200 units. The texture's v coordinate runs along
// every path in turn. Finish closes the buffers; nothing can be added afterwards.
//
// It keeps the plain node's scene-file record: the tubes are rebuilt, not saved.

#include "engine/DNode.h"
#include "platform/PGfxTypes.h"

#include <vector>

class DIndexBuffer;
class DTexture;
class DVertexBuffer;

class CityTubeNet : public DNode {
public:
    static constexpr int32_t kTypeCode = 130;
    static constexpr float kRingDistance = 200.0f;

    // The 32-byte vertex: position, normal, texture coordinates.
    struct Vertex {
        PVector3 position;
        PVector3 normal;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 32, "the tube vertex is 32 bytes");

    CityTubeNet() = default;
    ~CityTubeNet() override;

    // Joins the scene (translucent pass), makes the growing buffers and loads the tube
    // texture; false when any of it fails.
    bool Init(DScene* owner);
    // A new path at the point with the given number of sides (3 and up); an open path is
    // ended first. False after Finish.
    bool StartPath(const PVector3& point, int sides);
    // The next corner of the path. False when the path would turn by more than 90 degrees
    // there (the pending corner stays) or when no path is open.
    bool AddPoint(const PVector3& point);
    // Lays the last straight run and closes the path.
    void EndPath();
    // Ends the open path and closes the buffers.
    void Finish();
    void Render() override;

    // ---- State -----------------------------------------------------------------------------------
    DTexture* texture = nullptr;
    PGfxMaterial material = {};
    float tubeRadius = 1.0f;
    float bendRadius = 2.0f;
    float ringDistance = kRingDistance;
    int32_t bendSteps = 3; // rings of the next corner's arc
    DVertexBuffer* vertices = nullptr; // owned
    DIndexBuffer* indices = nullptr;   // owned
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    int32_t sides = 0;
    std::vector<float> ring; // (cos a, sin a, u) for sides + 1 points
    PMatrix orientation = {}; // takes the ring template into world directions
    PVector3 segmentStart = {};
    PVector3 corner = {};
    PVector3 fillPoint = {};
    PVector3 lastCentre = {};
    float v = 0.0f;
    bool pathOpen = false;
    bool firstPending = false;
    bool finished = false;
    bool firstRing = false; // the next ring begins the path's mesh
    bool failed = false;    // a buffer could not grow: the net draws what it has

private:
    void FillTo(const PVector3& point);
    void EmitRing(const PVector3& centre);
};
