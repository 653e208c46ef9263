// texwrite: writes the game's ".tex" texture files.
//
//   texwrite [options] <picture.png> <out.tex>
//     --formats a,b,...  pixel formats to store besides A8R8G8B8: r5g6b5, a4r4g4b4,
//                        a8r3g3b2, a1r5g5b5, dxt1, dxt3, dxt5
//     --compress dxtN    stores the picture in that DXT format alone (no A8R8G8B8): for the
//                        large pictures the game may sample from blocks at any quality
//     --mips [n]         a box-filtered mip chain (down to 1x1, or at most n levels)
//     --key RRGGBB       texels of this colour become transparent black
//     --normals          the picture is a normal map: the smaller levels are unit vectors
//     --extra <file>     stores the file's bytes as the extra block
//   texwrite --font <font.ttf> [--size px] [--margin n] [--glow r] [--glow-strength f]
//            [--width w] [--atlas out.png] <out.tex>
//                        a font texture: Windows-1252 glyph atlas plus the glyph table
//   texwrite --info <file.tex>   lists what a texture file holds

#include "tools/ByteWriter.h"
#include "tools/FontBaker.h"
#include "tools/TexWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "texwrite: %s\n", message.c_str());
    return 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: texwrite [--formats list] [--compress dxtN] [--mips [n]] [--normals] [--key RRGGBB]\n"
                         "                [--extra file] in.png out.tex\n"
                         "       texwrite --font font.ttf [--size px] [--margin n] [--glow r] [--glow-strength f]\n"
                         "                [--width w] [--atlas out.png] out.tex\n"
                         "       texwrite --info file.tex\n");
    return 2;
}

bool ParseInt(const std::string& s, int& out)
{
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < -1000000 || v > 1000000)
        return false;
    out = static_cast<int>(v);
    return true;
}

int Info(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    TexReader tex;
    if (!ReadWholeFile(path, bytes, error) || !tex.Parse(bytes, error))
        return Fail(path + ": " + error);
    std::printf("%s: %dx%d\n", path.c_str(), tex.Width(), tex.Height());
    for (int f = 0; f < kTexFormatCount; ++f) {
        if (tex.Format(f).levels == 0)
            continue;
        std::printf("  format %d %s at %u, %d levels:", f, TexWriter::FormatName(f), tex.Format(f).offset,
                    tex.Format(f).levels);
        for (const TexWriter::Level& l : tex.Levels(f))
            std::printf(" %dx%d", l.bytesPerRow, l.rows);
        std::printf("\n");
    }
    if (tex.ExtraOffset())
        std::printf("  extra block at %u, %u bytes\n", tex.ExtraOffset(), tex.ExtraSize());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> files;
    TexWriter writer;
    FontOptions font;
    bool fontMode = false;
    std::string atlasPng, extraPath, error;
    int key = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        int n = 0;
        if (a == "--info") {
            return next(v) ? Info(v) : Usage();
        } else if (a == "--formats") {
            if (!next(v))
                return Usage();
            size_t start = 0;
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                std::string name = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                int f = TexWriter::FormatByName(name);
                if (f < 0)
                    return Fail("unknown format \"" + name + "\"");
                if (!writer.AddFormat(f, error))
                    return Fail(error);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (a == "--compress") {
            if (!next(v))
                return Usage();
            const int f = TexWriter::FormatByName(v);
            if (f != kTexDxt1 && f != kTexDxt3 && f != kTexDxt5)
                return Fail("--compress takes dxt1, dxt3 or dxt5, not \"" + v + "\"");
            if (!writer.AddFormat(f, error))
                return Fail(error);
            writer.SetCompressedOnly(true);
        } else if (a == "--mips") {
            writer.SetMaxLevels(0);
            if (i + 1 < args.size() && ParseInt(args[i + 1], n)) {
                if (n < 1)
                    return Fail("--mips needs at least one level");
                writer.SetMaxLevels(n);
                ++i;
            }
        } else if (a == "--normals") {
            writer.SetNormalMap(true);
        } else if (a == "--key") {
            if (!next(v) || v.size() != 6)
                return Usage();
            char* end = nullptr;
            key = static_cast<int>(std::strtol(v.c_str(), &end, 16));
            if (*end)
                return Fail("bad colour key \"" + v + "\"");
        } else if (a == "--extra") {
            if (!next(extraPath))
                return Usage();
        } else if (a == "--font") {
            fontMode = true;
            if (!next(font.fontPath))
                return Usage();
        } else if (a == "--size" || a == "--margin" || a == "--glow" || a == "--width") {
            if (!next(v) || !ParseInt(v, n))
                return Usage();
            (a == "--size" ? font.pixelSize : a == "--margin" ? font.margin : a == "--glow" ? font.glowRadius
                                                                                          : font.textureWidth) = n;
        } else if (a == "--glow-strength") {
            if (!next(v))
                return Usage();
            font.glowStrength = std::strtof(v.c_str(), nullptr);
        } else if (a == "--atlas") {
            if (!next(atlasPng))
                return Usage();
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            files.push_back(a);
        }
    }

    if (fontMode) {
        if (files.size() != 1)
            return Usage();
        FontBaker baker;
        if (!baker.Bake(font, error))
            return Fail(error);
        if (!atlasPng.empty() && !baker.Atlas().SavePng(atlasPng, error))
            return Fail(error);
        writer.SetImage(baker.Atlas());
        writer.SetExtra(baker.GlyphTable());
        return writer.Write(files[0], error) ? 0 : Fail(files[0] + ": " + error);
    }

    if (files.size() != 2)
        return Usage();
    TexImage image;
    if (!image.LoadPng(files[0], error))
        return Fail(error);
    if (key >= 0)
        image.KeyOut(static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key));
    if (!extraPath.empty()) {
        std::vector<uint8_t> extra;
        if (!ReadWholeFile(extraPath, extra, error))
            return Fail(error);
        writer.SetExtra(std::move(extra));
    }
    writer.SetImage(std::move(image));
    return writer.Write(files[1], error) ? 0 : Fail(files[0] + ": " + error);
}
