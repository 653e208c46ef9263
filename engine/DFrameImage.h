#pragma once
// A picture of the back buffer (X8R8G8B8 pixels, top row first), as the renderer reads it back
// for screenshots and movie frames, and its 24-bit Windows bitmap form.

#include <cstdint>
#include <vector>

struct DFrameImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width x height, 0x00RRGGBB, row by row from the top

    // The bitmap file: 14-byte file header, 40-byte info header, then the rows from the bottom
    // up, each pixel as blue, green, red, each row padded with zeros to a multiple of 4 bytes.
    // Empty when the image has no pixels or its sizes do not match.
    std::vector<uint8_t> EncodeBmp() const;
    // Writes the bitmap to a file (a game path: "\" or "/", relative to the program folder).
    // The bitmap goes into a temporary beside it first ("<path>.<process id>.tmp") and takes
    // the file's place only once whole, so that a disk that fills up leaves no part of a
    // picture; the temporary goes when the write fails. durable: the file's place in its
    // folder is made durable too (one picture; not for each frame of a movie).
    bool WriteBmp(const char* path, bool durable = true) const;
};
