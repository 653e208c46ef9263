#pragma once
// One playing instance of an effect definition at a place in a scene: explosions, hits,
// engine and weapon effects, gate flashes, burning wrecks. Finished instances wait in their
// scene's pool for reuse, linked through the second node reference.
//
// So far the node carries its scene-file record: the block (the instance's own fields,
// among them its copy of the definition, kept as stored) and, after the links, the ids of its
// three node references.

#include "engine/DNode.h"

class DEffectNode : public DKeptBlock<DNode, 983> {
public:
    DEffectNode() = default;

    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // The previous and next instance in a fire's flame list (the next one also links the
    // instance in its scene's pool), and the end node.
    DNode* prevFlame = nullptr;
    DNode* nextFlame = nullptr;
    DNode* endNode = nullptr;

    DEffectNode* PoolNext() const { return static_cast<DEffectNode*>(nextFlame); }
};
