#pragma once
// Lettering for the art generator: a line of text rasterised by FreeType into a coverage
// mask, which is then stamped onto a canvas in a colour, with an optional soft glow.

#include "tools/art/ArtCanvas.h"

#include <string>
#include <vector>

struct ArtTextMask {
    int width = 0, height = 0;
    int baseline = 0; // rows from the top of the mask to the baseline
    std::vector<float> coverage;
    float At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f
                                                            : coverage[static_cast<size_t>(y) * width + x];
    }
};

// The text in the font at the pixel size; tracking adds that many pixels between letters.
// False (and an empty mask) when the font cannot be read.
bool RenderArtText(const std::string& fontPath, int pixelSize, const std::string& text, float tracking,
                   ArtTextMask& out);

// Draws the mask with its baseline centred on (cx, baseline): colour over what is there,
// after a glow of the given radius (0: none) in the glow colour. xScale narrows (below 1)
// or widens the letters, for pictures the game stretches across a wider screen.
void StampArtText(ArtCanvas& canvas, const ArtTextMask& mask, float cx, float baseline, const ArtColour& colour,
                  int glowRadius = 0, const ArtColour& glow = {}, float xScale = 1.0f);

// The fonts the art uses (Debian's DejaVu family).
std::string ArtFont(const char* file);
