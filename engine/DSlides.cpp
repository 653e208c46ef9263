/*
 * Plays a list of pictures one after another along a single clock, playTime. Add measures a
 * picture without keeping it and appends the slide; Render first lets KeepPictures load and
 * release textures, then draws what shows. Both walk the list with a running sum T of durations,
 * because a slide stores no start time of its own, so the order of the list is the order of play.
 */
#include "engine/DSlides.h"

#include "engine/DLoadFailure.h"
#include "engine/DSpace.h"
#include "engine/Log.h"
#include "engine/DTexture.h"

#include <algorithm>
#include <string>

DSlides::~DSlides()
{
    while (DSlide* s = slides.first) {
        slides.Remove(s);
        if (s->picture)
            s->picture->Release();
        delete s;
    }
    if (texture)
        texture->Release();
}

bool DSlides::Add(const DSlideDesc& desc)
{
    if (!space)
        return false;
    auto* s = new DSlide();
    s->desc = desc;
    s->desc.picture[sizeof s->desc.picture - 1] = '\0';
    if (!DTexture::PictureSize(space, s->desc.picture, s->width, s->height)) {
        delete s;
        return false;
    }
    s->duration = desc.startOffset + desc.fadeIn + desc.hold + desc.fadeOut;
    slides.Append(s);
    totalLength += s->duration;
    return true;
}

float DSlides::Envelope(const DSlideDesc& d, float f)
{
    if (f < 0.0f)
        return -1.0f;
    if (f < d.fadeIn)
        return f / d.fadeIn;
    if (d.fadeOut < 0.0f || f - d.fadeIn < d.hold)
        return 1.0f;
    const float g = f - d.fadeIn - d.hold;
    if (g >= d.fadeOut)
        return -1.0f;
    return 1.0f - g / d.fadeOut;
}

void DSlides::KeepPictures()
{
    // A picture taken while the slides play is a short part of one frame, not a long load:
    // the frame clock runs on (the slides keep their time).
    const bool clockReset = space->clockReset;
    float T = 0.0f;
    for (DSlide* s = slides.first; s; s = s->next) {
        const DSlideDesc& d = s->desc;
        const float begin = T + d.startOffset;
        T += s->duration;
        const bool soon = playTime >= begin - Lead || (s->heldFrom >= 0.0f && playTime >= s->heldFrom);
        // The clamp treats a slide still in its lead as standing at its first moment; unclamped,
        // the envelope would answer -1 and the picture would not load ahead.
        const bool wanted = soon && Envelope(d, std::max(playTime - begin, 0.0f)) >= 0.0f;
        if (wanted && !s->picture) {
            // Comparing the count before and after tells a failure noted by this load from an
            // older one.
            const uint64_t noted = LoadFailuresNoted();
            s->picture = space->GetTexture(d.picture);
            if (!s->picture && !s->named) {
                // A picture whose file is damaged (its size, read when the slide was added,
                // still came whole) leaves its slide dark; it is named once.
                s->named = true;
                std::string what = LoadFailuresNoted() != noted ? LastLoadFailure().Text() : d.picture;
                std::replace(what.begin(), what.end(), '\\', '/');
                LogWarning("cannot show %s; its slide stays dark", what.c_str());
            }
        } else if (!wanted && s->picture) {
            s->picture->Release();
            s->picture = nullptr;
        }
    }
    space->clockReset = clockReset;
}

void DSlides::Render()
{
    if (!space)
        return;
    KeepPictures();
    float T = 0.0f;
    const float W = float(space->width), H = float(space->height);
    for (DSlide* s = slides.first; s; s = s->next) {
        const DSlideDesc& d = s->desc;
        const float o = Envelope(d, playTime - (T + d.startOffset));
        // Added before the skips below, since hidden slides still push back the start of later
        // ones.
        T += s->duration;
        if (o < 0.0f)
            continue;
        const float t = o * o;
        // Colour is scaled by o on top of the blend, alpha is not: from black and clear to white
        // at o = 0.5, t is 0.25, red 0.125 and alpha 0.25.
        DColor c = {o * (d.start.r + t * (d.full.r - d.start.r)), o * (d.start.g + t * (d.full.g - d.start.g)),
                    o * (d.start.b + t * (d.full.b - d.start.b)), d.start.a + t * (d.full.a - d.start.a)};
        DTexture* pic = s->picture;
        if (!pic)
            continue; // its file went since the slide was added
        const float w = float(s->width) * d.scaleX, h = float(s->height) * d.scaleY;
        const float x0 = (W - w) * 0.5f, y0 = (H - h) * 0.5f;
        space->SetBlendMode(d.blendMode);
        pic->SetQuad(x0, y0, x0 + w, y0 + h, c.ToARGB(), nullptr, 0.0f, 0.0f, -1.0f, -1.0f, nullptr);
        pic->DrawQuad();
        if (space->tripleHead) {
            const DColor side = {c.r * t, c.g * t, c.b * t, c.a};
            for (float dx : {-W / 3.0f, W / 3.0f}) {
                pic->SetQuad(x0 + dx, y0, x0 + dx + w, y0 + h, side.ToARGB(), nullptr, 0.0f, 0.0f, -1.0f, -1.0f,
                             nullptr);
                pic->DrawQuad();
            }
        }
    }
    space->SetBlendMode(0);
}
