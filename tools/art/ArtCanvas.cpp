/*
 * Colours are kept as straight-alpha floats, so shading, strokes and blurs can go beyond 0..1
 * without loss until ToImage clamps and rounds them. Shade overwrites texels, AddLine adds to what
 * is already there and Blur reads the whole picture, so the order of calls shapes the result. Save
 * converts the canvas through ToImage and leaves it unchanged, so painting can go on afterwards.
 */
#include "tools/art/ArtCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

ArtColour Lerp(const ArtColour& x, const ArtColour& y, float t)
{
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Each colour is weighted by the alpha it contributes, then divided by the total to get back to
// straight alpha. A half-opaque top over an opaque colour gives alpha 0.5 + 1 * 0.5 = 1 and an
// even mix of the two.
ArtColour Over(const ArtColour& top, const ArtColour& below)
{
    float a = top.a + below.a * (1 - top.a);
    // Two clear colours would otherwise divide by zero.
    if (a <= 1e-6f)
        return {0, 0, 0, 0};
    auto ch = [&](float t, float b) { return (t * top.a + b * below.a * (1 - top.a)) / a; };
    return {ch(top.r, below.r), ch(top.g, below.g), ch(top.b, below.b), a};
}

ArtColour Rgb(int hex, float a)
{
    return {((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, a};
}

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The edges must differ, but e0 may be the larger one, which gives a falling ramp: with e0 = 10
// and e1 = 0, x = 10 yields 0 and x = 0 yields 1.
float SmoothStep(float e0, float e1, float x)
{
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

ArtCanvas::ArtCanvas(int width, int height)
    : width_(width), height_(height), px_(static_cast<size_t>(width) * height)
{
}

void ArtCanvas::Shade(int x0, int y0, int w, int h, int samples, const Shader& shader)
{
    float inv = 1.0f / static_cast<float>(samples * samples);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ArtColour sum;
            // Sample points sit at the centres of the sub-cells: 4 samples a side fall at 0.125,
            // 0.375, 0.625 and 0.875 of the texel. The shader sees coordinates relative to the
            // rectangle, even where that hangs over the canvas edge.
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    sum = sum + shader(x + (sx + 0.5f) / samples, y + (sy + 0.5f) / samples);
            if (x0 + x >= 0 && x0 + x < width_ && y0 + y >= 0 && y0 + y < height_)
                At(x0 + x, y0 + y) = sum * inv;
        }
    }
}

void ArtCanvas::AddLine(float x0, float y0, float x1, float y1, float width, const ArtColour& colour, int clipX0,
                        int clipY0, int clipX1, int clipY1)
{
    // A negative upper clip stands for the canvas edge. Other clip values are used as given and
    // must lie inside the canvas, since At does not check its indices.
    if (clipX1 < 0)
        clipX1 = width_;
    if (clipY1 < 0)
        clipY1 = height_;
    int bx0 = std::max(clipX0, static_cast<int>(std::floor(std::min(x0, x1) - 3 * width)));
    int bx1 = std::min(clipX1, static_cast<int>(std::ceil(std::max(x0, x1) + 3 * width)));
    int by0 = std::max(clipY0, static_cast<int>(std::floor(std::min(y0, y1) - 3 * width)));
    int by1 = std::min(clipY1, static_cast<int>(std::ceil(std::max(y0, y1) + 3 * width)));
    float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = by0; y < by1; ++y) {
        for (int x = bx0; x < bx1; ++x) {
            float px = x + 0.5f - x0, py = y + 0.5f - y0;
            // The nearest point is held between the two ends, which rounds them off; a line of
            // zero length becomes a round dot.
            float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
            float ex = px - t * dx, ey = py - t * dy;
            float d2 = (ex * ex + ey * ey) / (width * width);
            float k = std::exp(-d2 * 2.0f);
            // This cuts the stroke at about 1.76 widths from the line, well within the 3-width
            // margin of the bounds above.
            if (k < 0.002f)
                continue;
            At(x, y) = At(x, y) + colour * k;
        }
    }
}

void ArtCanvas::Blur(int radius, bool wrap)
{
    if (radius <= 0)
        return;
    std::vector<ArtColour> tmp(px_.size());
    auto pass = [&](bool horizontal) {
        int n = horizontal ? width_ : height_;
        int lines = horizontal ? height_ : width_;
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < n; ++i) {
                ArtColour sum;
                int count = 0;
                for (int k = -radius; k <= radius; ++k) {
                    int j = i + k;
                    // The remainder of a negative number is negative in C++, hence the second
                    // step: with n = 16, j = -1 becomes 15.
                    if (wrap)
                        j = ((j % n) + n) % n;
                    else if (j < 0 || j >= n)
                        continue;
                    sum = sum + (horizontal ? At(j, l) : At(l, j));
                    // Without wrap, windows at the border hold fewer texels; dividing by the real
                    // count keeps the edges from darkening.
                    ++count;
                }
                (horizontal ? tmp[static_cast<size_t>(l) * width_ + i] : tmp[static_cast<size_t>(i) * width_ + l]) =
                    sum * (1.0f / count);
            }
        }
        // Each pass reads px_ and fills every texel of tmp, so the swap hands its result to the
        // next pass.
        px_.swap(tmp);
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

TexImage ArtCanvas::ToImage(bool alphaFromLight) const
{
    TexImage out(width_, height_);
    auto q = [](float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const ArtColour& c = At(x, y);
            // A glow of (0.2, 0.6, 0.4) gets alpha 0.6, stored as 153.
            float a = alphaFromLight ? std::max({c.r, c.g, c.b}) : c.a;
            out.At(x, y) = {q(c.r), q(c.g), q(c.b), q(a)};
        }
    }
    return out;
}

bool ArtCanvas::Save(const std::string& path, bool alphaFromLight) const
{
    std::string error;
    if (!ToImage(alphaFromLight).SavePng(path, error)) {
        std::fprintf(stderr, "artgen: %s\n", error.c_str());
        return false;
    }
    return true;
}
