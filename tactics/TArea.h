#pragma once
// A script area of the tactical scene: a sphere that scripts place (20 per scene, indices
// 0..19) either around an object, following it, or at a fixed point. Ships raise
// "AreaEntered" and "AreaLeft" against the areas they cross.

#include "script/ScriptObject.h"

#include <cstdint>

class TArea : public ScriptObject {
public:
    static constexpr int kCount = 20;

    // "Area".
    const char* GetName() override { return "Area"; }
    // The origin when not set, the stored point when absolute, else the reference object's
    // position.
    PVector3 GetPosition() override;
    // Around an object (not absolute) or at a point (absolute).
    void SetAround(ScriptObject* object, float radius);
    void SetAt(const PVector3& point, float radius);
    // Not set, no reference object.
    void Clear();
    // The reference object is going: the area forgets it.
    void Forget(ScriptObject* object);
    // Whether the point lies inside the set area.
    bool Contains(const PVector3& point);

    uint8_t set = 0;
    uint8_t absolute = 0;
    ScriptObject* reference = nullptr;
    PVector3 position = {};
    float radius = 0.0f;
};
