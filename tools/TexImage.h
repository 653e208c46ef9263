#pragma once
// An 8-bit RGBA picture, the working form of every texture the data tools write:
// read from and written to PNG, halved for mip chains, colour-keyed.

#include <cstdint>
#include <string>
#include <vector>

struct TexPixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const TexPixel&) const = default;
};

class TexImage {
public:
    TexImage() = default;
    TexImage(int width, int height, TexPixel fill = {});

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    TexPixel& At(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const TexPixel& At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const std::vector<TexPixel>& Pixels() const { return pixels_; }

    // PNG files of any bit depth and colour type are read as RGBA.
    bool LoadPng(const std::string& path, std::string& error);
    bool SavePng(const std::string& path, std::string& error) const;

    // The next smaller mip level: each side halved (not below 1), every texel the box
    // average of the 2x2 (or 2x1) texels it covers. Colours are weighted by alpha, so that
    // transparent texels do not darken the edges of what remains.
    TexImage Halved() const;

    // Pixels of exactly this colour (alpha ignored) become transparent black.
    void KeyOut(uint8_t r, uint8_t g, uint8_t b);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<TexPixel> pixels_;
};
