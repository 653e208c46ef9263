/*
 * Turns a line of text into a grid of coverage values from 0 to 1, then blends that grid onto a
 * canvas. Rendering runs the same pen walk twice, first to size the mask and then to fill it, so
 * both passes must advance alike. Stamping resamples the mask to its drawn width, lays the
 * optional glow and puts the letters over it.
 */
#include "tools/art/ArtText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string ArtFont(const char* file) { return std::string("/usr/share/fonts/truetype/dejavu/") + file; }

bool RenderArtText(const std::string& fontPath, int pixelSize, const std::string& text, float tracking,
                   ArtTextMask& out)
{
    out = {};
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib))
        return false;
    // FT_Done_FreeType also frees a face that was opened before the size call failed.
    if (FT_New_Face(lib, fontPath.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, 0, pixelSize)) {
        std::fprintf(stderr, "artgen: cannot read the font %s\n", fontPath.c_str());
        FT_Done_FreeType(lib);
        return false;
    }
    // FreeType metrics are in 1/64 pixel, hence the shift by 6; the descender is negative below
    // the baseline.
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    const int descent = static_cast<int>(-(face->size->metrics.descender >> 6));
    // First pass: the width; second: the glyphs into the mask.
    for (int pass = 0; pass < 2; ++pass) {
        float pen = 2;
        for (unsigned char ch : text) {
            // A glyph that fails to load advances the pen in neither pass, so the measured width
            // still fits.
            if (FT_Load_Char(face, ch, FT_LOAD_RENDER))
                continue;
            const FT_GlyphSlot g = face->glyph;
            if (pass == 1) {
                for (unsigned row = 0; row < g->bitmap.rows; ++row)
                    for (unsigned col = 0; col < g->bitmap.width; ++col) {
                        int x = static_cast<int>(std::lround(pen)) + g->bitmap_left + static_cast<int>(col);
                        int y = out.baseline - g->bitmap_top + static_cast<int>(row);
                        if (x < 0 || y < 0 || x >= out.width || y >= out.height)
                            continue;
                        float v = g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.0f;
                        float& c = out.coverage[static_cast<size_t>(y) * out.width + x];
                        // Taking the maximum keeps overlapping glyph boxes from erasing each other
                        // or exceeding 1.
                        c = std::max(c, v);
                    }
            }
            pen += static_cast<float>(g->advance.x >> 6) + tracking;
        }
        if (pass == 0) {
            // Drops the tracking after the last letter: two advances of 10 with tracking 3 move
            // the pen from 2 to 28, giving 25 + 4 = 29 columns.
            out.width = static_cast<int>(std::ceil(pen - tracking)) + 4;
            out.height = ascent + descent + 4;
            out.baseline = ascent + 2;
            out.coverage.assign(static_cast<size_t>(out.width) * out.height, 0.0f);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

void StampArtText(ArtCanvas& canvas, const ArtTextMask& mask, float cx, float baseline, const ArtColour& colour,
                  int glowRadius, const ArtColour& glow, float xScale)
{
    // The mask resampled to its drawn width (bilinear across x).
    const int width = std::max(1, static_cast<int>(std::lround(mask.width * xScale)));
    ArtTextMask m;
    m.width = width;
    m.height = mask.height;
    m.baseline = mask.baseline;
    m.coverage.assign(static_cast<size_t>(width) * m.height, 0.0f);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < width; ++x) {
            // Maps pixel centres: at xScale 0.5, column 0 reads source 0.5, an even mix of columns
            // 0 and 1.
            float sx = (x + 0.5f) / xScale - 0.5f;
            // floor, not a plain cast, because sx can be negative: -0.25 must give x0 = -1 and t =
            // 0.75.
            int x0 = static_cast<int>(std::floor(sx));
            float t = sx - x0;
            m.coverage[static_cast<size_t>(y) * width + x] = mask.At(x0, y) * (1 - t) + mask.At(x0 + 1, y) * t;
        }

    const int left = static_cast<int>(std::lround(cx - m.width / 2.0f));
    const int top = static_cast<int>(std::lround(baseline)) - m.baseline;
    auto blend = [&](int x, int y, const ArtColour& c, float a) {
        if (x < 0 || y < 0 || x >= canvas.Width() || y >= canvas.Height() || a <= 0)
            return;
        ArtColour over = c;
        // The glow can pass values up to 2, so coverage is capped before it scales the alpha.
        over.a = c.a * std::min(1.0f, a);
        canvas.At(x, y) = Over(over, canvas.At(x, y));
    };
    if (glowRadius > 0) {
        // A soft halo: the coverage spread over a disc with a falling weight.
        const int r = glowRadius;
        for (int y = -r; y < m.height + r; ++y)
            for (int x = -r; x < m.width + r; ++x) {
                float sum = 0, weight = 0;
                // Every second offset is sampled, about a quarter of the work.
                for (int dy = -r; dy <= r; dy += 2)
                    for (int dx = -r; dx <= r; dx += 2) {
                        float d = std::sqrt(float(dx * dx + dy * dy)) / r;
                        if (d > 1)
                            continue;
                        float k = (1 - d) * (1 - d);
                        sum += m.At(x + dx, y + dy) * k;
                        weight += k;
                    }
                // Half the weighted coverage already gives full glow. With radius 1 all samples
                // lie outside the disc, so weight stays 0 and the division is skipped.
                blend(left + x, top + y, glow, weight > 0 ? 2.0f * sum / weight : 0.0f);
            }
    }
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            blend(left + x, top + y, colour, m.At(x, y));
}
