#pragma once
// Drifting dust puffs around the camera (node type 35), so that camera movement through a
// nebula can be seen: up to 100 animated sprites of the effect layer live in a 4000-unit cube
// around the eye, are reborn at random places when their life ends, fade in and out over
// their life and with their distance, and grow in number with the camera's speed (50 at
// rest, 100 at 10000 units per second). The tactical scene creates the node while its
// location has dust, writes density and colour every frame and deletes it when the density
// drops to 0. Nothing happens while the space dust switch of the display settings is off.
// The puffs are wide and soft and each covers much of the screen: they are drawn in the
// effect layer's reduced pass (a quarter of the width and height, behind the ships as before).

#include "tactics/TSceneDust.h"

struct DEfxAnimSprite;

class DSpaceDust : public TSceneDust {
public:
    static constexpr int kMaxSprites = 100;
    static constexpr int kSpriteAnimation = 13;

    DSpaceDust() = default;
    // Lets the tactical scenes make their dust (the game's start-up, and a test that shows it).
    static void Register();
    // Gives every sprite back to the effect layer.
    ~DSpaceDust() override;

    bool Init(DScene* scene) override;
    // The camera speed measure and the sprites' ageing.
    void Update(float dt) override;
    // The dust step: births, wrapping into the cube, fades, colours.
    void Render() override;

    int32_t count = 0;
    DEfxAnimSprite* sprites[kMaxSprites] = {};
    float lifetimes[kMaxSprites] = {};
    float ages[kMaxSprites] = {};
    PVector3 previousEye = {};
    float speed = 0.0f;

private:
    void Rebirth(int i, const PVector3& eye);
};
