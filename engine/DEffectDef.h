#pragma once
// One effect definition: what an effect instance shows and plays (flare, animated sprite,
// strip, snake, fire, sparks, expanding ring, screen flash, sound) and how each part fades in
// and out. The effect system holds 300 of them, numbered by their place in its table, read
// from "universe\engine\efx.ini"; every instance copies a whole definition when it is
// spawned and keeps that copy in its scene-file record.
//
// The stored form is 127 little-endian words in a fixed order (part of the scene file): the
// integers, floats and colours of the parts below, one word each (four for a colour), with
// the flags packed as bytes into the words listed beside them. The address of the linked
// definition is stored as 0 and found again from the link number when read.

#include "engine/DColor.h"

#include <cstdint>

class DBlock;

// Delay before a part starts, then its rise, hold and fall, in seconds. A negative decay
// holds the full level for ever.
struct DEfxEnvelope {
    float delay = 0.0f;
    float attack = 0.0f;
    float sustain = 0.0f;
    float decay = -1.0f;
};

// Child bursts of a part: how many, and how far their position, scale and start spread.
struct DEfxMultiply {
    int32_t count = 0;
    float positionSpread = 0.0f;
    float scaleSpread = 0.0f;
    float timeSpread = 0.0f;
};

// A number range: one picked at random when last is not 0.
struct DEfxRange {
    int32_t first = 0;
    int32_t last = 0;
};

struct DEffectDef {
    static constexpr int Words = 127;
    static constexpr uint32_t Bytes = Words * 4;
    // Definitions in the effect system's table; numbers 1..299 are read from the file.
    static constexpr int TableSize = 300;

    struct Flare {
        int32_t type = 0; // flare preset 1..13; 0 none
        bool noZTest = false, behind = false, distant = false;
        float size = 0.0f;
        DColor color = DColors::White;
        DColor colorB = DColors::Transparent;
        float heat = 0.0f, heatB = 0.0f;
        float rFactor = 0.0f; // strength of the lens reflections
        DEfxEnvelope envelope;
        float pulseFactor = 0.0f;
        float shakeFactor = 0.0f; // camera shake, the file's value x 100000
        DEfxMultiply multiply;
    };
    struct Ani {
        DEfxRange index; // sprite type 1..13
        float speed = 1.0f;
        float size = 0.0f;
        DColor color = DColors::White;
        float delay = 0.0f;
        DEfxMultiply multiply;
    };
    struct Strip {
        int32_t texture = 0; // effect texture 11, 12 or 13
        DEfxRange ani;
        float aniSpeed = 1.0f;
        float length = 0.0f;
        float radius = 0.0f;
        DColor color = DColors::White;
        DColor colorB = DColors::Transparent;
        float heat = 0.0f, heatB = 0.0f;
        bool additive = false;
        DEfxEnvelope envelope;
        float pulseFactor = 0.0f;
        DEfxMultiply multiply;
    };
    struct Snake {
        int32_t texture = 0; // effect texture 11, 12 or 13; 0 none
        float texScale = 20.0f;
        bool crSect = false;
        float period = 0.1f;
        float speed = 0.0f;
        float sRadius = 0.0f, eRadius = 0.0f;
        DColor color = DColors::White;
        DColor colorB = DColors::Transparent;
        float heat = 0.0f, heatB = 0.0f;
        bool additive = false;
        DEfxEnvelope envelope;
        float nodeAttack = 0.0f, nodeSustain = 0.0f, nodeDecay = 0.0f;
    };
    struct Combust {
        float size = 0.0f; // 0 no fire
        float intensity = 0.0f;
        float spread = 0.0f;
        float heat = 1.0f;
        DEfxEnvelope envelope;
    };
    struct Spark {
        int32_t count = 0;
        float heat = 1.0f;
        float heatDecay = 0.1f;
        float minSpeed = 0.0f, maxSpeed = 0.0f;
    };
    struct Ring {
        DColor color = DColors::White;
        float delay = 0.0f;
        float speed = 0.0f; // growth of the radius per second; 0 no ring
    };
    struct Flash {
        int32_t type = 0; // screen fader 1..4; 0 none
        float radius = 0.0f;
        DColor color = DColors::Transparent;
        float heat = 0.0f;
        DEfxEnvelope envelope{0.0f, 0.0f, 0.0f, 0.0f};
        float pulseFactor = 0.0f;
    };
    struct Sound {
        DEfxRange index; // sound numbers of the sound manager
        float level = 0.0f;
        float delay = 0.0f;
    };

    int32_t number = 0;                 // word 0: 1..299
    int32_t link = 0;                   // word 1: definition spawned as a child; 0 none
    const DEffectDef* linked = nullptr; // word 2: that definition, in the same table
    bool noModColor = false;            // word 3
    Flare flare;                        // words 4..27
    Ani ani;                            // words 28..40
    Strip strip;                        // words 41..66
    Snake snake;                        // words 67..91
    Combust combust;                    // words 92..99
    Spark spark;                        // words 100..104
    Ring ring;                          // words 105..110
    Flash flash;                        // words 111..122
    Sound sound;                        // words 123..126

    // Every word back to its default.
    void SetDefaults() { *this = DEffectDef(); }
    // A definition with every word 0: no parts, black colours, envelopes of no length (the
    // base that bursts and flames are assembled on).
    static const DEffectDef& Zeroed();

    // The 127 words at a byte offset of a block, and back. Reading resolves the link through
    // the table (the 300 definitions of the effect system), when one is given.
    void Put(DBlock& block, uint32_t at) const;
    void Get(const DBlock& block, uint32_t at, const DEffectDef* table);
};
