#pragma once
// A floating-point RGBA picture the art generator paints on: per-texel "shaders" with
// supersampling, additive strokes, blurs, then conversion to an 8-bit picture.

#include "tools/TexImage.h"

#include <functional>
#include <string>
#include <vector>

struct ArtColour {
    float r = 0, g = 0, b = 0, a = 0;
};

inline ArtColour operator*(const ArtColour& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }
inline ArtColour operator+(const ArtColour& x, const ArtColour& y)
{
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}
ArtColour Lerp(const ArtColour& x, const ArtColour& y, float t);
// "Over" compositing of straight-alpha colours.
ArtColour Over(const ArtColour& top, const ArtColour& below);
ArtColour Rgb(int hex, float a = 1.0f);

float Clamp01(float v);
float SmoothStep(float e0, float e1, float x);

class ArtCanvas {
public:
    // Colour at a point (x, y) in texels of the shaded area, (0, 0) its top-left corner.
    using Shader = std::function<ArtColour(float x, float y)>;

    ArtCanvas(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    ArtColour& At(int x, int y) { return px_[static_cast<size_t>(y) * width_ + x]; }
    const ArtColour& At(int x, int y) const { return px_[static_cast<size_t>(y) * width_ + x]; }

    // Replaces the texels of a rectangle with the shader's average over samples x samples
    // points per texel.
    void Shade(int x0, int y0, int w, int h, int samples, const Shader& shader);
    void Shade(int samples, const Shader& shader) { Shade(0, 0, width_, height_, samples, shader); }
    // Adds a soft line of the given colour (intensity falls off over `width` texels).
    void AddLine(float x0, float y0, float x1, float y1, float width, const ArtColour& colour, int clipX0 = 0,
                 int clipY0 = 0, int clipX1 = -1, int clipY1 = -1);
    // Separable Gaussian-like blur (three box passes) of radius r texels, within the picture
    // (wrap: the picture tiles).
    void Blur(int radius, bool wrap);

    // 8-bit picture; alphaFromLight: alpha becomes the brightest channel (for additive
    // effect textures, whose alpha the game ignores or uses as intensity).
    TexImage ToImage(bool alphaFromLight = false) const;
    bool Save(const std::string& path, bool alphaFromLight = false) const;

private:
    int width_, height_;
    std::vector<ArtColour> px_;
};
