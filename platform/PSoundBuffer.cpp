/*
 * Plays PCM rings into a stereo float sum and keeps their cursors, gains and notification events.
 * The device calls MixInto for a playing buffer; it asks ComputeGains for the two channel gains
 * and the rate, runs a loop specialised by channels, sample width and interpolation, then stores
 * the new cursor and lets Advance signal the offsets passed. Control calls and mixing share the
 * device's mutex, so a setting takes effect between two Mix calls, not within one. Sample data
 * goes in through Lock, which hands out a scratch copy, and Unlock, which copies it into the ring.
 */
#include "platform/PSoundBuffer.h"

#include "platform/PThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Far-side attenuation of a source straight to one side of the listener, in hundredths of
// a decibel; sources in between are attenuated in proportion to how far aside they are.
constexpr float SidePanDepth = 1000.0f;
// Pitch shifts from motion are kept within this factor either way.
constexpr double MaxDopplerRatio = 4.0;
// Scratch memory above this size is given back after an Unlock (whole static loads).
constexpr size_t KeepScratchBytes = 65536;

using Guard = std::lock_guard<std::mutex>;

// Brings both sample widths to the 16-bit range as floats, so one mixing loop serves both.
// Eight-bit samples are unsigned around 128: byte 0 becomes -32768, 128 becomes 0 and 255 becomes
// 32512.
template <int Bits> inline float ReadSample(const uint8_t* p)
{
    if constexpr (Bits == 16) {
        // Copied rather than read through a cast pointer, because the ring is a byte array and p
        // need not be aligned for int16_t.
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v);
    } else {
        return float((int(*p) - 128) * 256);
    }
}

// One buffer's share of a Mix call: the samples, the cursor in frames with a 32-bit
// fraction, the step per output frame and the two channel gains.
struct VoiceRun {
    const uint8_t* data;
    uint32_t frames;
    // Upper 32 bits are the frame index, lower 32 the fraction: frame 1 and a half is 0x180000000.
    // MixInto fills this struct by position, so the field order matters.
    uint64_t pos;
    uint64_t step;
    bool looping;
    float gl, gr;
    // Passes over the end of the ring, from which MixInto works out how far the cursor really
    // travelled.
    uint64_t wraps = 0;
    bool ended = false;
};

// Adds n output frames to acc. The end test comes before each read, so the step after the last
// frame may leave pos at or past the end; MixInto settles that case.
template <int Channels, int Bits, bool Interp> void MixRun(float* acc, uint32_t n, VoiceRun& v)
{
    constexpr size_t frameBytes = Channels * Bits / 8;
    const uint64_t end = uint64_t(v.frames) << 32;
    for (uint32_t i = 0; i < n; ++i) {
        if (v.pos >= end) {
            if (!v.looping) {
                v.ended = true;
                return;
            }
            // A loop rather than one subtraction, since a large step over a very short ring can
            // pass the end more than once.
            do {
                v.pos -= end;
                ++v.wraps;
            } while (v.pos >= end);
        }
        uint32_t idx = uint32_t(v.pos >> 32);
        const uint8_t* f = v.data + idx * frameBytes;
        float l = ReadSample<Bits>(f);
        float r = Channels == 2 ? ReadSample<Bits>(f + Bits / 8) : l;
        if constexpr (Interp) {
            // The low half of pos is how far the cursor lies between this frame and the next:
            // 0x80000000 gives t = 0.5, the mean of the two. With no fraction the second read is
            // skipped.
            uint32_t frac = uint32_t(v.pos);
            if (frac) {
                // After the last frame a looping buffer blends towards frame 0, which keeps the
                // seam smooth; a one-shot blends with the last frame itself, so nothing is read
                // past the data.
                uint32_t next = idx + 1;
                if (next >= v.frames)
                    next = v.looping ? 0 : idx;
                const uint8_t* g = v.data + next * frameBytes;
                float t = float(frac) * (1.0f / 4294967296.0f);
                l += (ReadSample<Bits>(g) - l) * t;
                if constexpr (Channels == 2)
                    r += (ReadSample<Bits>(g + Bits / 8) - r) * t;
                else
                    r = l;
            }
        }
        acc[2 * i] += l * v.gl;
        acc[2 * i + 1] += r * v.gr;
        v.pos += v.step;
    }
}

// At a step of exactly one frame the fraction never changes, so the cheaper loop without
// interpolation is used.
template <int Channels, int Bits> void MixRunAny(float* acc, uint32_t n, VoiceRun& v)
{
    if (v.step == (uint64_t(1) << 32))
        MixRun<Channels, Bits, false>(acc, n, v);
    else
        MixRun<Channels, Bits, true>(acc, n, v);
}

// A silent voice only moves on.
void SkipRun(uint32_t n, VoiceRun& v)
{
    const uint64_t end = uint64_t(v.frames) << 32;
    // Same result as n steps of MixRun, by division. With 100 looping frames, a cursor at 90 and a
    // step of 2, ten output frames give a target of 110: one wrap and position 10.
    uint64_t target = v.pos + v.step * n;
    if (target >= end && !v.looping) {
        // The position is left alone here, because MixInto sends an ended buffer back to its start
        // anyway.
        v.ended = true;
        return;
    }
    v.wraps = target / end;
    v.pos = target % end;
}

float Dot(const PVector3& a, const PVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
PVector3 Sub(const PVector3& a, const PVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
PVector3 Scale(const PVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
PVector3 Cross(const PVector3& a, const PVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Scales v to length 1. False, with v unchanged, when it is too short to have a direction or its
// length is not finite; the negated test also catches NaN.
bool Normalize(PVector3& v)
{
    float len = std::sqrt(Dot(v, v));
    if (!(len > 1e-20f) || !std::isfinite(len))
        return false;
    v = Scale(v, 1.0f / len);
    return true;
}

// The listener's axes: front, top made square to it, and right (left-handed: top x front).
struct Frame {
    PVector3 right, top, front;
    PVector3 ToLocal(const PVector3& w) const { return {Dot(w, right), Dot(w, top), Dot(w, front)}; }
};

// Builds unit axes from a front and top that need be neither unit length nor square to each other.
// Front falls back to +z when it has no direction.
Frame ListenerFrame(const PSound3DListener::Params& l)
{
    Frame f;
    f.front = l.front;
    if (!Normalize(f.front))
        f.front = {0, 0, 1};
    // Takes away the part of top that lies along front, leaving only what is square to it.
    f.top = Sub(l.top, Scale(f.front, Dot(l.top, f.front)));
    if (!Normalize(f.top)) {
        // Top along front: take any axis square to front.
        f.top = std::fabs(f.front.y) < 0.9f ? PVector3{0, 1, 0} : PVector3{1, 0, 0};
        // The axis chosen above is never nearly parallel to front, so something is left after this
        // subtraction and the result of Normalize needs no check.
        f.top = Sub(f.top, Scale(f.front, Dot(f.top, f.front)));
        Normalize(f.top);
    }
    // Already unit length, as both factors are unit and square. Top (0,1,0) and front (0,0,1) give
    // right (1,0,0).
    f.right = Cross(f.top, f.front);
    return f;
}

} // namespace

PSoundBuffer::~PSoundBuffer() = default;

// The buffer is taken off the device's lists under the mutex and deleted only after it is let go.
// A Mix in progress finishes first, and a later one can no longer find the buffer.
void PSoundBuffer::Release()
{
    {
        Guard lock(m_device->m_mutex);
        m_device->Unlink(this);
    }
    delete this;
}

// Byte offset of the current whole frame; the fraction is dropped. The caller must already hold
// the device's mutex, which is not recursive, so this and WriteCursorLocked must not take it
// again.
uint32_t PSoundBuffer::PlayCursorLocked() const
{
    return uint32_t(m_pos >> 32) * m_format.blockAlign;
}

uint32_t PSoundBuffer::WriteCursorLocked() const
{
    uint32_t play = PlayCursorLocked();
    if (!m_playing)
        return play;
    // Ten milliseconds ahead of a playing cursor: the earliest byte that is safe to write.
    uint32_t rate = m_frequency ? m_frequency : m_format.samplesPerSec;
    // Wraps at the whole frames, not at m_bytes, which may end in a partial frame. At 44100 Hz
    // with 4-byte frames the lead is 441 * 4 = 1764 bytes.
    uint64_t ring = uint64_t(m_frames) * m_format.blockAlign;
    return uint32_t((play + uint64_t(rate / 100) * m_format.blockAlign) % ring);
}

// ---------------------------------------------------------------------------------------
// Lock and Unlock

bool PSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
                        uint32_t flags)
{
    if (!p1 || !n1)
        return false;
    Guard guard(m_device->m_mutex);
    if (m_primary || m_locked)
        return false;
    // PSBLOCK_ENTIREBUFFER wins when both flags are given, and the caller's offset and size are
    // then ignored.
    if (flags & PSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = m_bytes;
    } else if (flags & PSBLOCK_FROMWRITECURSOR) {
        offset = WriteCursorLocked();
    }
    if (offset >= m_bytes || bytes == 0 || bytes > m_bytes)
        return false;
    // Splits at the end of the ring: 300 bytes from offset 900 of a 1000-byte buffer give 100 at
    // the end and 200 at the start.
    uint32_t first = std::min(bytes, m_bytes - offset);
    uint32_t second = bytes - first;
    // A wrapping request needs somewhere to report the second region. It is refused before any
    // state changes, so the buffer stays unlocked.
    if (second && (!p2 || !n2))
        return false;

    // The caller writes into memory of its own; the mixer never sees it before Unlock.
    m_scratch.resize(bytes);
    // The scratch starts as a copy of the ring, so bytes the caller leaves untouched go back as
    // they were at Lock, not as stale scratch.
    const uint8_t* data = m_data->data();
    std::memcpy(m_scratch.data(), data + offset, first);
    if (second)
        std::memcpy(m_scratch.data() + first, data, second);

    // From here until Unlock succeeds further locks are refused, which also keeps m_scratch from
    // being resized under the caller's pointers.
    m_locked = true;
    m_lockOffset = offset;
    m_lockN1 = first;
    m_lockN2 = second;
    *p1 = m_scratch.data();
    *n1 = first;
    if (p2)
        *p2 = second ? m_scratch.data() + first : nullptr;
    if (n2)
        *n2 = second;
    return true;
}

// Copies the first n1 and n2 bytes of the two regions into the ring. Either count may be smaller
// than what Lock gave; the rest is dropped. A call with wrong pointers or sizes fails and leaves
// the lock in place.
bool PSoundBuffer::Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2)
{
    Guard guard(m_device->m_mutex);
    if (!m_locked || p1 != m_scratch.data() || n1 > m_lockN1 || n2 > m_lockN2)
        return false;
    // The second region follows the full first one in the scratch, even when n1 is shorter.
    if (n2 && p2 != m_scratch.data() + m_lockN1)
        return false;
    // The data block is shared with duplicates of this buffer, so they play the new bytes as well.
    uint8_t* data = m_data->data();
    std::memcpy(data + m_lockOffset, m_scratch.data(), n1);
    if (n2)
        std::memcpy(data, m_scratch.data() + m_lockN1, n2);
    m_locked = false;
    // Swapping with an empty vector frees the memory, which clear() would not do. Smaller blocks
    // are kept for the next Lock, as a streaming caller locks again and again.
    if (m_scratch.capacity() > KeepScratchBytes)
        std::vector<uint8_t>().swap(m_scratch);
    return true;
}

// ---------------------------------------------------------------------------------------
// Play state

bool PSoundBuffer::Play(uint32_t flags)
{
    Guard guard(m_device->m_mutex);
    if (m_primary)
        return true; // the primary buffer always runs
    m_looping = (flags & PSBPLAY_LOOPING) != 0;
    m_playing = true;
    return true;
}

// Only a running buffer signals its stop events, so a second Stop, or one after a one-shot has
// ended, signals nothing.
bool PSoundBuffer::Stop()
{
    Guard guard(m_device->m_mutex);
    if (m_playing) {
        m_playing = false;
        SignalStop();
    }
    return true;
}

// Called by Stop and MixInto with the device's mutex held.
void PSoundBuffer::SignalStop()
{
    for (const Notify& n : m_notify)
        if (n.offset == PSBPN_OFFSETSTOP)
            n.event->Set();
}

bool PSoundBuffer::SetCurrentPosition(uint32_t bytes)
{
    Guard guard(m_device->m_mutex);
    if (m_primary)
        return false;
    // Rounds down to a whole frame: byte 10 with 4-byte frames selects frame 2. The move signals
    // no notifications, since only MixInto calls Advance.
    uint32_t frame = bytes / m_format.blockAlign;
    if (frame >= m_frames)
        return false;
    m_pos = uint64_t(frame) << 32;
    return true;
}

bool PSoundBuffer::GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) const
{
    Guard guard(m_device->m_mutex);
    if (m_primary)
        return false;
    if (playCursor)
        *playCursor = PlayCursorLocked();
    if (writeCursor)
        *writeCursor = WriteCursorLocked();
    return true;
}

bool PSoundBuffer::GetStatus(uint32_t* status) const
{
    if (!status)
        return false;
    Guard guard(m_device->m_mutex);
    if (m_primary)
        *status = PSBSTATUS_PLAYING | PSBSTATUS_LOOPING;
    else
        *status = m_playing ? (PSBSTATUS_PLAYING | (m_looping ? PSBSTATUS_LOOPING : 0)) : 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Volume, pan, frequency

bool PSoundBuffer::SetVolume(int32_t volume)
{
    if (volume < PSBVOLUME_MIN || volume > PSBVOLUME_MAX)
        return false;
    Guard guard(m_device->m_mutex);
    // The primary buffer takes a volume without the capability flag; Mix turns it into the master
    // gain for all buffers.
    if (!m_primary && !(m_flags & PSBCAPS_CTRLVOLUME))
        return false;
    m_volume = volume;
    return true;
}

bool PSoundBuffer::GetVolume(int32_t* volume) const
{
    if (!volume)
        return false;
    Guard guard(m_device->m_mutex);
    *volume = m_volume;
    return true;
}

bool PSoundBuffer::SetPan(int32_t pan)
{
    if (pan < PSBPAN_LEFT || pan > PSBPAN_RIGHT)
        return false;
    Guard guard(m_device->m_mutex);
    if (!(m_flags & PSBCAPS_CTRLPAN))
        return false;
    m_pan = pan;
    return true;
}

bool PSoundBuffer::GetPan(int32_t* pan) const
{
    if (!pan)
        return false;
    Guard guard(m_device->m_mutex);
    *pan = m_pan;
    return true;
}

bool PSoundBuffer::SetFrequency(uint32_t hz)
{
    if (hz != PSBFREQUENCY_ORIGINAL && (hz < PSBFREQUENCY_MIN || hz > PSBFREQUENCY_MAX))
        return false;
    Guard guard(m_device->m_mutex);
    if (m_primary || !(m_flags & PSBCAPS_CTRLFREQUENCY))
        return false;
    // Stored as given. ComputeGains and WriteCursorLocked read 0 as the format's own rate, and
    // GetFrequency reports that rate instead of 0.
    m_frequency = hz;
    return true;
}

bool PSoundBuffer::GetFrequency(uint32_t* hz) const
{
    if (!hz)
        return false;
    Guard guard(m_device->m_mutex);
    if (m_primary || !(m_flags & PSBCAPS_CTRLFREQUENCY))
        return false;
    *hz = m_frequency ? m_frequency : m_format.samplesPerSec;
    return true;
}

// ---------------------------------------------------------------------------------------
// Notifications, primary format, listener

bool PSoundBuffer::SetNotificationPositions(const Notify* positions, uint32_t count)
{
    if (count && !positions)
        return false;
    Guard guard(m_device->m_mutex);
    if (!(m_flags & PSBCAPS_CTRLPOSITIONNOTIFY) || m_playing)
        return false;
    // Checked and gathered in a local list first, so one bad entry leaves the old notifications in
    // force. A count of 0 clears them. Events are kept as plain pointers and must outlive their
    // use here.
    std::vector<Notify> list;
    for (uint32_t i = 0; i < count; ++i) {
        if (!positions[i].event)
            return false;
        if (positions[i].offset != PSBPN_OFFSETSTOP && positions[i].offset >= m_bytes)
            return false;
        list.push_back(positions[i]);
    }
    // Advance relies on this order to signal events as the cursor meets them; entries with equal
    // offsets keep the caller's order.
    std::stable_sort(list.begin(), list.end(), [](const Notify& a, const Notify& b) { return a.offset < b.offset; });
    m_notify = std::move(list);
    return true;
}

bool PSoundBuffer::SetFormat(const PWaveFormat* format)
{
    if (!format || !PIsPlayableFormat(*format))
        return false;
    Guard guard(m_device->m_mutex);
    if (!m_primary)
        return false;
    m_format = *format;
    m_format.cbSize = 0;
    // Kept in the device too, so a primary buffer created after this one is released starts with
    // the same format.
    m_device->m_primaryFormat = m_format;
    return true;
}

PSound3DListener* PSoundBuffer::GetListener()
{
    if (!m_primary || !(m_flags & PSBCAPS_CTRL3D))
        return nullptr;
    // The listener is a member of the device, so its settings outlast the primary buffer it was
    // fetched from.
    return &m_device->m_listener;
}

// ---------------------------------------------------------------------------------------
// Mixing

void PSoundBuffer::ComputeGains(const MixContext& ctx, float* left, float* right, double* rate) const
{
    float gain = PVolumeToGain(m_volume) * ctx.master;
    float gl = gain, gr = gain;
    double hz = m_frequency ? m_frequency : m_format.samplesPerSec;

    // Pan only turns the far side down: +1000 leaves the right alone and multiplies the left by
    // about 0.316.
    if (m_flags & PSBCAPS_CTRLPAN) {
        if (m_pan > 0)
            gl *= PVolumeToGain(-m_pan);
        else if (m_pan < 0)
            gr *= PVolumeToGain(m_pan);
    }

    if (m_3d && m_3d->m_settings.active.mode != PS3DMODE_DISABLE) {
        const PSound3DBuffer::Params& p = m_3d->m_settings.active;
        const PSound3DListener::Params& l = ctx.listener;
        Frame frame = ListenerFrame(l);
        bool headRelative = p.mode == PS3DMODE_HEADRELATIVE;
        // Everything in the listener's frame: x right, y up, z ahead.
        PVector3 rel = headRelative ? p.position : frame.ToLocal(Sub(p.position, l.position));
        float d = std::sqrt(Dot(rel, rel));
        float att = 1.0f;

        // Inverse distance: full volume inside the minimum distance, then min/d per unit of
        // rolloff (6 dB for every doubling), no further fall beyond the maximum distance.
        float dmin = p.minDistance;
        // With a minimum of 1 and rolloff 1, a source 4 units away gets 1/4. A maximum below the
        // minimum means no fall at all, because dd then never exceeds dmin.
        float dd = std::min(d, p.maxDistance);
        if (dd > dmin && l.rolloffFactor > 0.0f)
            att = std::pow(dmin / dd, l.rolloffFactor);

        // A source at the listener's own spot has no direction, so cone, side and Doppler are
        // skipped and both channels stay equal.
        if (d > 1e-6f) {
            PVector3 dir = Scale(rel, 1.0f / d);

            // The cone: full volume inside half the inner angle, the outside volume beyond
            // half the outer angle, in between a straight blend of the two.
            if (p.coneInside < 360 || p.coneOutside < 360) {
                // Head-relative vectors are already in the listener's frame and must not be turned
                // again.
                PVector3 axis = headRelative ? p.coneOrientation : frame.ToLocal(p.coneOrientation);
                if (Normalize(axis)) {
                    // dir runs from listener to source, so the minus sign gives the cosine between
                    // the cone's axis and the way back to the listener. Clamping keeps rounding
                    // errors from making acos return NaN.
                    float c = std::clamp(-Dot(axis, dir), -1.0f, 1.0f);
                    float angle = std::acos(c) * (360.0f / 3.14159265f); // full angle of the cone it lies on
                    // Example with inner 60, outer 120 and outside volume -1000: a listener 45
                    // degrees off the axis lies on the 90-degree cone, gets -500, and so a gain of
                    // about 0.56.
                    float inner = float(p.coneInside), outer = float(p.coneOutside);
                    float vol = 0.0f;
                    if (angle >= outer)
                        vol = float(p.coneOutsideVolume);
                    else if (angle > inner && outer > inner)
                        vol = p.coneOutsideVolume * (angle - inner) / (outer - inner);
                    att *= PVolumeToGain(int32_t(vol));
                }
            }

            // dir.x is the sine of the angle aside, 0 ahead or behind and 1 straight to the right.
            // A source fully to the right leaves the left ear about 0.316, one with dir.x 0.5
            // about 0.56.
            float side = std::fabs(dir.x);
            float far = std::pow(10.0f, -side * SidePanDepth / 2000.0f);
            if (dir.x > 0)
                gl *= far;
            else if (dir.x < 0)
                gr *= far;

            // Doppler: velocities in metres per second along the line between the two.
            if (l.dopplerFactor > 0.0f) {
                PVector3 vs = headRelative ? p.velocity : frame.ToLocal(p.velocity);
                PVector3 vl = headRelative ? PVector3{0, 0, 0} : frame.ToLocal(l.velocity);
                double c = PS3D_SPEEDOFSOUND;
                // Positive when the source recedes, which lowers the pitch; the next value is
                // positive when the listener closes in, which raises it. A source receding at the
                // speed of sound from a still listener plays at half rate.
                double away = double(Dot(vs, dir)) * l.distanceFactor * l.dopplerFactor;
                double toward = double(Dot(vl, dir)) * l.distanceFactor * l.dopplerFactor;
                double num = c + toward, den = c + away;
                // A source approaching at or above the speed of sound leaves no positive divisor,
                // so the highest ratio is used. The negated test below also raises zero, negative
                // and NaN ratios to the lowest one.
                double ratio = den > 0 ? num / den : MaxDopplerRatio;
                if (!(ratio > 1.0 / MaxDopplerRatio))
                    ratio = 1.0 / MaxDopplerRatio;
                hz *= std::min(ratio, MaxDopplerRatio);
            }
        }
        gl *= att;
        gr *= att;
    }
    *left = gl;
    *right = gr;
    *rate = hz;
}

void PSoundBuffer::MixInto(float* acc, uint32_t frames, const MixContext& ctx)
{
    // An empty ring would make the divisions by its length below divide by zero.
    if (m_frames == 0 || frames == 0)
        return;
    float gl, gr;
    double rate;
    ComputeGains(ctx, &gl, &gr, &rate);

    VoiceRun v{m_data->data(), m_frames, m_pos, 0, m_looping, gl, gr};
    // Source frames per output frame in 32.32 fixed point: 22050 Hz into a 44100 Hz output gives
    // 0x80000000, half a frame. A step rounded to 0 is raised to 1 so the cursor still moves.
    v.step = uint64_t(std::llround(rate / ctx.outRate * 4294967296.0));
    if (v.step == 0)
        v.step = 1;
    const uint64_t startFrame = m_pos >> 32;

    // A silent buffer still moves its cursor, signals its events and comes to its end, only
    // without touching any samples.
    if (gl == 0.0f && gr == 0.0f)
        SkipRun(frames, v);
    else if (m_format.channels == 2)
        m_format.bitsPerSample == 16 ? MixRunAny<2, 16>(acc, frames, v) : MixRunAny<2, 8>(acc, frames, v);
    else
        m_format.bitsPerSample == 16 ? MixRunAny<1, 16>(acc, frames, v) : MixRunAny<1, 8>(acc, frames, v);

    // A one-shot whose last step landed on the end stops in this call, rather than at the next one
    // with its cursor outside the ring.
    const uint64_t end = uint64_t(m_frames) << 32;
    if (!v.ended && v.pos >= end && !m_looping)
        v.ended = true;
    const uint32_t align = m_format.blockAlign;
    if (v.ended) {
        // A one-shot buffer played to its end stops and goes back to its start.
        uint64_t ring = uint64_t(m_frames) * align;
        // Signals what is left up to the last byte. The -1 keeps offset 0 out: in a 400-byte ring
        // from byte 100 the range ends at 399, whereas 400 would count as a return to the start.
        // Stop events follow after these.
        Advance(startFrame * align, ring - startFrame * align - 1);
        m_playing = false;
        m_pos = 0;
        SignalStop();
        return;
    }
    // The final step of a looping run may also pass the end; fold it back and count it, so m_pos
    // stays inside the ring.
    if (v.pos >= end) {
        v.wraps += v.pos / end;
        v.pos %= end;
    }
    m_pos = v.pos;
    // With 100 frames, a start at 90, one wrap and an end at 10, the cursor moved 100 + 10 - 90 =
    // 20 frames.
    uint64_t movedFrames = v.wraps * m_frames + (v.pos >> 32) - startFrame;
    Advance(startFrame * align, movedFrames * align);
}

void PSoundBuffer::Advance(uint64_t from, uint64_t moved)
{
    if (moved == 0 || m_notify.empty())
        return;
    // Every offset the cursor reached, in the order it reached them: (from, from + moved].
    const uint64_t ring = uint64_t(m_frames) * m_format.blockAlign;
    const uint64_t to = from + moved;
    // Lays the ring end to end to cover wraps. In a 400-byte ring, 80 bytes from 360 reach up to
    // 440, so offset 380 is met first, then 0 (at 400) and 40 (at 440). Leaving out from itself
    // keeps a position reached by one call from being signalled again by the next.
    for (uint64_t base = 0; base <= to; base += ring)
        for (const Notify& n : m_notify) {
            // Offsets in a trailing partial frame are skipped, as the cursor wraps before reaching
            // them.
            if (n.offset == PSBPN_OFFSETSTOP || n.offset >= ring)
                continue;
            uint64_t at = base + n.offset;
            if (at > from && at <= to)
                n.event->Set();
        }
}

// ---------------------------------------------------------------------------------------
// 3D settings

template <class F> bool PSound3DBuffer::Change(uint32_t apply, F set)
{
    return m_settings.Change(m_device->m_mutex, apply, set);
}

bool PSound3DBuffer::SetPosition(float x, float y, float z, uint32_t apply)
{
    return Change(apply, [&](Params& p) { p.position = {x, y, z}; });
}

bool PSound3DBuffer::SetVelocity(float x, float y, float z, uint32_t apply)
{
    return Change(apply, [&](Params& p) { p.velocity = {x, y, z}; });
}

bool PSound3DBuffer::SetMinDistance(float distance, uint32_t apply)
{
    // A zero minimum would make the distance gain in ComputeGains zero everywhere but at the
    // listener's own spot.
    if (!PIsPositive(distance))
        return false;
    return Change(apply, [&](Params& p) { p.minDistance = distance; });
}

bool PSound3DBuffer::SetMaxDistance(float distance, uint32_t apply)
{
    if (!PIsPositive(distance))
        return false;
    return Change(apply, [&](Params& p) { p.maxDistance = distance; });
}

bool PSound3DBuffer::SetMode(uint32_t mode, uint32_t apply)
{
    if (mode > PS3DMODE_DISABLE)
        return false;
    return Change(apply, [&](Params& p) { p.mode = mode; });
}

bool PSound3DBuffer::SetConeAngles(uint32_t insideDegrees, uint32_t outsideDegrees, uint32_t apply)
{
    // Inside must not exceed outside, since ComputeGains blends across the gap between the two.
    // Both are set in one change, so they stay a matching pair.
    if (insideDegrees > 360 || outsideDegrees > 360 || insideDegrees > outsideDegrees)
        return false;
    return Change(apply, [&](Params& p) {
        p.coneInside = insideDegrees;
        p.coneOutside = outsideDegrees;
    });
}

bool PSound3DBuffer::SetConeOrientation(float x, float y, float z, uint32_t apply)
{
    // Any length will do, as ComputeGains normalises it; a zero vector leaves the cone without
    // effect.
    return Change(apply, [&](Params& p) { p.coneOrientation = {x, y, z}; });
}

bool PSound3DBuffer::SetConeOutsideVolume(int32_t volume, uint32_t apply)
{
    if (volume < PSBVOLUME_MIN || volume > PSBVOLUME_MAX)
        return false;
    return Change(apply, [&](Params& p) { p.coneOutsideVolume = volume; });
}

bool PSound3DBuffer::GetPosition(PVector3* out) const
{
    if (!out)
        return false;
    // Reads the pending settings, so after a deferred change this differs from the position being
    // heard until the commit. GetParams returns the active ones.
    Guard guard(m_device->m_mutex);
    *out = m_settings.pending.position;
    return true;
}

PSound3DBuffer::Params PSound3DBuffer::GetParams() const
{
    Guard guard(m_device->m_mutex);
    return m_settings.active;
}
