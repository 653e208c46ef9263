#pragma once
// One engine nozzle of a booster model: the first point of a point pair of a "boosters"
// point set, flaming along the direction from the second point to the first. Each update it
// turns the model's acceleration (and, for a main engine, its velocity) along that direction
// into a thrust t in 0..1, reports it to the model and shows a flame effect from the nozzle
// whose length and intensity follow t and the model's flicker. The booster draws nothing
// itself; its flame is an effect instance of the scene, held across updates.
//
// Scene-file record: the node block with the nozzle, direction, size and kind bytes (347
// bytes), the links, the model id, the next booster's id, the flame definition number and
// the flame effect's id.

#include "engine/DNode.h"

class DBoosterModelNode;
class DEffectNode;
struct DEffectDef;

class DBoosterNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 347;

    DBoosterNode() = default;
    // Gives the flame back and leaves the model's booster list.
    ~DBoosterNode() override;

    // Attaches under the model (type 73) and joins its booster list.
    bool Init(DBoosterModelNode* model);

    void Update(float dt) override;
    void AskAhead(int stage) const override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    DBoosterModelNode* model = nullptr;
    DBoosterNode* nextBooster = nullptr;
    PVector3 nozzle = {};     // model space
    PVector3 direction = {};  // unit, model space
    float size = 0.0f;
    bool mainEngine = false;       // points along +z
    bool reverseThruster = false;  // a main engine that flames in reverse mode
    bool always = false;           // flames even while the model is not drawn
    const DEffectDef* currentFlameDefinition = nullptr;
    DEffectNode* flame = nullptr;  // one reference held

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    friend class DBoosterModelNode;
    void TakeFlameAway();

    uint32_t m_loadedModel = 0;
    bool m_recordRead = false;
};
