#pragma once
// The vertex layouts that the nodes with geometry of their own fill (shield hits, drive
// funnels, corona and ring discs, damage overlays).

#include <cstdint>

// Format 0x1C2: position, diffuse, specular, one texture coordinate pair (28 bytes).
struct DLitVertex {
    static constexpr uint32_t Fvf = 0x1C2;
    static constexpr uint32_t Stride = 28;
    float x, y, z;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
};
static_assert(sizeof(DLitVertex) == 28, "format 0x1C2 is 28 bytes");

// Format 0x42: position and diffuse (16 bytes).
struct DColourVertex {
    static constexpr uint32_t Fvf = 0x42;
    static constexpr uint32_t Stride = 16;
    float x, y, z;
    uint32_t diffuse;
};
static_assert(sizeof(DColourVertex) == 16, "format 0x42 is 16 bytes");

// Format 0x10142: position, diffuse and one three-component texture coordinate (28 bytes).
struct DCubeVertex {
    static constexpr uint32_t Fvf = 0x10142;
    static constexpr uint32_t Stride = 28;
    float x, y, z;
    uint32_t diffuse;
    float s, t, r;
};
static_assert(sizeof(DCubeVertex) == 28, "format 0x10142 is 28 bytes");
