#pragma once
// The sky over the city scene: two sky domes around the camera (the upper one tinted by the
// day, the lower one a haze at the horizon), two full-screen faders, and a layer of 300
// drifting clouds in two heights that the wind carries. The clouds' cover gives the sky
// light level, which dims the daylight under them.
//
// The star light colours come from the background star system each frame: the first colours
// the clouds, the second (its alpha is its strength) the domes, the fog and the second fader.

#include "engine/DColor.h"
#include "platform/PMath.h"

#include <vector>

class DFader;
class DIndexBuffer;
class DSpace;
class DTexture;
class DVertexBuffer;

class CitySky {
public:
    static constexpr int kClouds = 300;
    static constexpr float kField = 30000.0f; // clouds live in [-kField, kField] on x and z
    static constexpr float kPulseTop = 0.404f;

    struct Cloud {
        bool high = false;
        float darkness = 0.16f;
        float halfSize = 0.0f;
        float height = 0.0f;
        int texture = 0;
        float x = 0.0f, z = 0.0f;
        bool mirrored = false;
        bool flipped = false;
    };
    // A value that drifts toward random targets inside a range.
    struct Drift {
        float value = 0.0f, target = 0.0f, rate = 0.0f;
        float low = 0.0f, high = 1.0f;
        float rateLow = 0.0f, rateHigh = 0.0f; // fractions of the range per second
        void Pick();
        void Update(float dt);
    };

    CitySky() = default;
    ~CitySky();
    CitySky(const CitySky&) = delete;
    CitySky& operator=(const CitySky&) = delete;

    // Domes, faders, cloud textures ("fx\cloud_A" .. "fx\cloud_C"), the cloud buffer and 300
    // clouds. False when any of it cannot be made.
    bool Init(DSpace* renderer);
    // Wind, cloud drift, the clouds' pulse and colour, and the sky light level.
    void Update(float dt);
    // The upper dome under the sky colour and the fog (see the city scene's render order).
    void Render();
    // The lower dome (the horizon haze) at the sky transform.
    void RenderLowerDome();
    // The sky's fog: exponential-squared, in the sky's colour, at the density given.
    void ApplyFog(float density);
    // The clouds, high ones first.
    void RenderClouds();
    // Puts a cloud at (x, z) with a new size, height, texture and mirroring.
    void PlaceCloud(int index, float x, float z);

    DSpace* space = nullptr;
    DColor skyColour = {0.1f, 0.3f, 1.0f, 1.0f};
    DColor starColour[2] = {{0, 0, 0, 1}, {0, 0, 0, 0}};
    float lightLevel = 1.0f;
    DFader* faders[2] = {};
    float cloudSizeBase = 0.4f;
    DTexture* cloudTextures[3] = {};
    DVertexBuffer* cloudVertices = nullptr; // 1200 vertices
    PMatrix skyTransform = {};
    float fogDensity = 0.003f;
    std::vector<Cloud> clouds;
    // Per cloud vertex: the pulse, its target end and rate.
    std::vector<float> pulse, pulseTarget, pulseRate;
    Drift windDirection, windSpeed, lowFactor;

private:
    struct Dome {
        DVertexBuffer* vertices = nullptr;
        DIndexBuffer* indices = nullptr;
        std::vector<PVector3> points; // unit dome points (for recolouring)
        int32_t triangles = 0;
    };
    bool BuildDome(Dome& dome, float elevationStart, float elevationSpan);
    void ColourDome(Dome& dome, bool upper, const DColor& U, const DColor& T, float alpha);
    void DrawDome(Dome& dome, const PVector3& scale);
    void WriteCloud(int index);
    Dome upper, lower;
    DColor fadeColour = {};
};
