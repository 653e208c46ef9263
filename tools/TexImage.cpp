/*
 * Moves 8-bit RGBA pictures between PNG files and memory through libpng's simplified API, and
 * changes them in memory by halving or colour-keying. Pixels lie row after row without padding, so
 * the vector itself serves as libpng's buffer. Loading fills a local buffer first and replaces the
 * picture only once decoding has succeeded, so a failed load leaves the old picture intact.
 */
#include "tools/TexImage.h"

#include "tools/ReplacedFile.h"

#include <png.h>

#include <cstring>
#include <filesystem>

TexImage::TexImage(int width, int height, TexPixel fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill)
{
}

bool TexImage::LoadPng(const std::string& path, std::string& error)
{
    png_image img;
    // libpng expects the struct zeroed and its version set before the first call.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        error = "cannot read PNG \"" + path + "\": " + img.message;
        png_image_free(&img);
        return false;
    }
    // The cap of 16384 a side keeps the buffer below at 1 GiB or less. Leaving here skips the
    // finishing read, so the reader's state has to be freed by hand.
    if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384) {
        error = "PNG \"" + path + "\" has an unusable size";
        png_image_free(&img);
        return false;
    }
    // Set after the header is read, because that call fills in the file's own format; this makes
    // the finishing read convert to four bytes per pixel, matching TexPixel.
    img.format = PNG_FORMAT_RGBA;
    std::vector<TexPixel> px(static_cast<size_t>(img.width) * img.height);
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
        error = "cannot decode PNG \"" + path + "\": " + img.message;
        png_image_free(&img);
        return false;
    }
    width_ = static_cast<int>(img.width);
    height_ = static_cast<int>(img.height);
    pixels_ = std::move(px);
    return true;
}

bool TexImage::SavePng(const std::string& path, std::string& error) const
{
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width_);
    img.height = static_cast<png_uint_32>(height_);
    // Pictures without transparency are stored as RGB: smaller files in the source tree.
    bool opaque = true;
    for (const TexPixel& q : pixels_)
        opaque = opaque && q.a == 255;
    std::vector<uint8_t> rgb;
    // Points at the pixels or at the packed RGB copy, which is declared outside the branch so that
    // it lives until the write.
    const void* data = pixels_.data();
    img.format = PNG_FORMAT_RGBA;
    if (opaque) {
        img.format = PNG_FORMAT_RGB;
        rgb.reserve(pixels_.size() * 3);
        for (const TexPixel& q : pixels_) {
            rgb.push_back(q.r);
            rgb.push_back(q.g);
            rgb.push_back(q.b);
        }
        data = rgb.data();
    }
    // The PNG goes to the path this object supplies, and Commit is reached only after a complete
    // write.
    ReplacedFile file(path);
    if (!png_image_write_to_file(&img, file.Path().c_str(), 0, data, 0, nullptr)) {
        error = "cannot write PNG \"" + path + "\": " + img.message;
        png_image_free(&img);
        return false;
    }
    return file.Commit(error);
}

TexImage TexImage::Halved() const
{
    int w = width_ > 1 ? width_ / 2 : 1;
    int h = height_ > 1 ? height_ / 2 : 1;
    // A side of 1 is sampled once, so 4x1 becomes 2x1 without reading a second row.
    int sx = width_ > 1 ? 2 : 1;
    int sy = height_ > 1 ? 2 : 1;
    TexImage out(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned r = 0, g = 0, b = 0, a = 0, n = 0;
            for (int dy = 0; dy < sy; ++dy) {
                for (int dx = 0; dx < sx; ++dx) {
                    const TexPixel& q = At(x * sx + dx, y * sy + dy);
                    // One opaque red texel among three transparent black ones gives r = 65025 and
                    // a = 255: the result stays red 255, with alpha (255 + 2) / 4 = 64.
                    r += q.r * q.a;
                    g += q.g * q.a;
                    b += q.b * q.a;
                    a += q.a;
                    ++n;
                }
            }
            TexPixel& o = out.At(x, y);
            // The weighted average would divide by zero here.
            if (a == 0) {
                // Fully transparent: keep the plain average colour so filtering stays clean.
                unsigned pr = 0, pg = 0, pb = 0;
                for (int dy = 0; dy < sy; ++dy) {
                    for (int dx = 0; dx < sx; ++dx) {
                        const TexPixel& q = At(x * sx + dx, y * sy + dy);
                        pr += q.r;
                        pg += q.g;
                        pb += q.b;
                    }
                }
                o = {static_cast<uint8_t>((pr + n / 2) / n), static_cast<uint8_t>((pg + n / 2) / n),
                     static_cast<uint8_t>((pb + n / 2) / n), 0};
            } else {
                o.r = static_cast<uint8_t>((r + a / 2) / a);
                o.g = static_cast<uint8_t>((g + a / 2) / a);
                o.b = static_cast<uint8_t>((b + a / 2) / a);
                o.a = static_cast<uint8_t>((a + n / 2) / n);
            }
        }
    }
    return out;
}

// The match is exact, so keying belongs before Halved, which blends the key colour into its
// neighbours.
void TexImage::KeyOut(uint8_t r, uint8_t g, uint8_t b)
{
    for (TexPixel& q : pixels_)
        if (q.r == r && q.g == g && q.b == b)
            q = {0, 0, 0, 0};
}
