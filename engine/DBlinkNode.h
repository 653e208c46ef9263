#pragma once
// The blinking lights of one "blink" point set of a model's mesh, on one part of the model:
// a flare of the scene's effect layer at every point, placed by the part's world matrix,
// coloured by the point set's parameters 0..2 (times the model's opacity) and sized by
// parameter 3. Each cycle starts dark for the off time (parameter 5), then lit for the on
// time (parameter 4); the phase starts at random so that the lights of a fleet blink out of
// step. The effect layer draws the flares; the node only switches, places and colours them.
//
// Scene-file record: the node block with the colour, the times, the phase and the lit byte
// (319 bytes; the flare slot holds the number of flare records that follow), the links, the
// model id, the next blink's id, the part id, the point set's group index and index within
// the group (both -1 when it has none), then one flare record per point.

#include "engine/DNode.h"

#include <vector>

class DMesh;
class DMeshHelper;
class DMeshPartNode;
class DModelNode;
struct DEfxFlare;

class DBlinkNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 319;
    // Flare records a loaded blink may hold (a point set has at most this many points).
    static constexpr int32_t MaxFlares = 4096;

    DBlinkNode() = default;
    // Releases the flares and leaves the model's blink list.
    ~DBlinkNode() override;

    // Attaches under the model (type 71), joins its blink list and takes the point set's
    // colour, times and one flare per point (hidden); false when a flare cannot be had.
    bool Init(DModelNode* model, DMeshPartNode* part, DMeshHelper* helper);

    // The phase runs while the model is active.
    void Update(float dt) override;
    void AskAhead(int stage) const override;
    // Shows, places and colours the flares, or hides them once.
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // What the update reads, in one line: the model, the times and the phase.
    DModelNode* model = nullptr;
    float offTime = 0.0f;
    float onTime = 0.0f;
    float phase = 0.0f;
    bool lit = false;
    DBlinkNode* nextBlink = nullptr;
    DMeshPartNode* part = nullptr;
    DMeshHelper* helper = nullptr;
    DColor blinkColour = {};
    std::vector<DEfxFlare*> flares;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    friend class DModelNode;
    // The point set of the stored indices in the model's mesh; false when they name none
    // (-1, -1 names none and is fine). Needs the model's record read.
    bool ResolveHelper();
    // Whether the part is still one of the model's parts (a new mesh deletes them).
    bool PartAlive() const;
    void ReleaseFlares();

    int32_t m_groupIndex = -1;
    int32_t m_helperIndex = -1;
    uint32_t m_loadedModel = 0; // the model id its record gave
    bool m_recordRead = false;
    int32_t m_flareCount = 0;   // flare records its block announces
};

// The position of a point set in its mesh: the group's place in the group list and the point
// set's place in the group; both -1 when the mesh does not hold it.
void FindHelperIndex(const DMesh* mesh, const DMeshHelper* helper, int32_t* group, int32_t* index);
// The point set at those places, or null.
DMeshHelper* HelperAt(const DMesh* mesh, int32_t group, int32_t index);
