#pragma once
// The travel sequence of a jump through a gate: the camera rushes along the axis of a huge
// vortex glow towards its centre while a white flash fades out, a looping travel sound plays,
// and shortly before the end a burst effect fires. The main view creates it once the new
// location has been entered, updates it until its clock reaches 5 seconds and deletes it.
// Without a destination gate the clock runs 15 times faster and the trip starts half-way.
// Not saved.

#include "engine/DScene.h"

class CSoundStatic;
class DCoronaNode;
class DEfxBase;
class DFader;

class AWormhole : public DScene {
public:
    static constexpr float kDuration = 5.0f;
    // The burst fires this long before the end.
    static constexpr float kBurstLead = 0.47f;
    static constexpr int kBurstEffect = 285;
    static constexpr const char* kTravelSound = "wormhole_travell_01_surround.wav";

    AWormhole() = default;
    // Deletes the sound and the flash (the vortex goes with the scene's nodes).
    ~AWormhole() override;

    bool Init(DEfxBase* effects, bool outsideSystem, bool noGate);
    void Update(float dt) override;
    void Render() override;

    bool outsideSystem = false;
    bool noGate = false;
    DCoronaNode* vortex = nullptr;
    DFader* flash = nullptr;     // owned
    float elapsed = 0.0f;        // travel clock, seconds
    CSoundStatic* sound = nullptr; // owned; null without a sound device
    bool burstDone = false;
};
