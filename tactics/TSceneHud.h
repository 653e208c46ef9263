#pragma once
// Screen-space primitives of the battle's head-up display: brackets, ticks and triangles in
// real screen pixels, each one user-pointer draw of pre-transformed vertices with a diffuse
// colour (texture stage 0 off) that counts its primitives in the renderer's statistics.

#include "engine/DColor.h"

#include <cstdint>

class DSpace;

// A colour channel as a byte: 255 at 1 or above, the channel x 255 rounded above 0, else 0.
uint8_t HudChannel(float c);
uint32_t HudColour(const DColor& c);

// 8 lines: at each corner of the box one horizontal line of min(length, width / 2) and one
// vertical line of min(length, height / 2) along the box's sides.
void DrawScreenBracket(DSpace* space, float left, float top, float right, float bottom, float length, const DColor& colour);
// 4 lines from the middle of each side of the box inward by length.
void DrawScreenTicks(DSpace* space, float left, float top, float right, float bottom, float length, const DColor& colour);
// A filled triangle with corners (x - size, y), (x, y - size), (x, y).
void DrawScreenTriangle(DSpace* space, float x, float y, float size, const DColor& colour);
