/*
 * Keeps one streamed music track going and switches tracks through a fade-out. Play records the
 * wanted track and normally just starts the fade; Update counts the fade down by the elapsed
 * seconds and then hands over to StartTrack, which replaces the stream. SetLevel folds master
 * level, track level and fade into one volume, so it has to run again whenever one of them
 * changes. The player owns the stream, and a null stream means silence.
 */
#include "effects/CMusicPlayer.h"

#include "engine/Log.h"
#include "effects/CSoundStream.h"
#include "effects/CWaveFile.h"
#include "effects/CWaveIO.h"
#include "engine/DFile.h"
#include "engine/DSettings.h"
#include "engine/TextValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

CMusicPlayer::~CMusicPlayer()
{
    delete stream;
    stream = nullptr;
}

bool CMusicPlayer::Init(CWaveIO* d)
{
    device = d;
    fadeTime = DefaultFadeTime;
    SetLevel(1.0f);
    return true;
}

bool CMusicPlayer::ReadTracks(DFile* file)
{
    char token[TokenSize];
    while (ReadToken(file, token)) {
        if (strcasecmp(token, "MUSIC") == 0)
            return true;
        // A token that is no number converts to 0 and is refused here together with the numbers
        // outside the array.
        long id = std::strtol(token, nullptr, 10);
        if (id < 1 || id >= TrackCount)
            return false;
        Track& t = tracks[id];
        ReadFloat(file, &t.level);
        ReadQuotedString(file, t.fileName, true, sizeof t.fileName);
    }
    return false; // the file ends inside the block
}

int32_t CMusicPlayer::LevelVolume(float v)
{
    if (!std::isfinite(v))
        v = 0.0f;
    v = std::clamp(v, -2.0f, 2.0f); // beyond both ends of the volume range
    // Level 0.5 gives -7000 + 3500 = -3500. Levels above 1 give positive values, 7000 for 2, which
    // the buffer's SetVolume cuts to the top of its range.
    return -7000 - int32_t(-7000.0f * v);
}

void CMusicPlayer::SetLevel(float newLevel)
{
    level = newLevel;
    if (!stream)
        return;
    float v = level;
    if (currentTrack >= 1 && currentTrack < TrackCount)
        v *= tracks[currentTrack].level;
    // With master level 1, track level 0.5 and 1 s left of a 2 s fade, v is 0.25 and the volume
    // -5250.
    if (fadeRemaining > 0.0f && fadeDuration > 0.0f)
        v *= fadeRemaining / fadeDuration;
    stream->SetVolume(LevelVolume(v));
}

void CMusicPlayer::Play(int track)
{
    if (!device)
        return;
    if (track == currentTrack && fadeRemaining <= 0.0f)
        return;
    requestedTrack = track;
    if (fadeRemaining > 0.0f)
        return; // a running fade only changes its target
    if (fadeTime <= 0.0f) {
        StartTrack(track);
        return;
    }
    // The old track plays on while Update lowers it. With no stream there is nothing to fade, and
    // the next Update starts the track without waiting.
    fadeRemaining = fadeDuration = fadeTime;
}

void CMusicPlayer::Update(float dt)
{
    if (!device)
        return;
    if (g_Settings.soundEnabled == 0) {
        delete stream;
        stream = nullptr;
        // Set again at each update while sound is off, so that a fade is still pending when sound
        // returns; the null stream then skips the countdown and requestedTrack starts.
        fadeRemaining = fadeDuration = RestartDelay;
        return;
    }
    NameCutTrack();
    if (fadeRemaining <= 0.0f)
        return;
    if (stream) {
        fadeRemaining -= dt;
        if (fadeRemaining > 0.0f) {
            SetLevel(level);
            return;
        }
    }
    StartTrack(requestedTrack);
}

void CMusicPlayer::StartTrack(int track)
{
    if (!device)
        return;
    delete stream;
    stream = nullptr;
    // Has to be 0 before SetLevel runs below, or the rest of the old fade would scale down the new
    // track.
    fadeRemaining = 0.0f;
    currentTrack = track;
    if (track == 0)
        return; // silence asked for
    // A number the data asks for that names no track: silence, said once.
    if (track < 1 || track >= TrackCount) {
        LogWarning("no music track %d: the tracks are numbered 1 to %d", track, TrackCount - 1);
        return;
    }
    if (!tracks[track].fileName[0]) {
        if (!named[track])
            LogWarning("no music track %d in the MUSIC block of universe\\engine\\sound.ini", track);
        named[track] = true;
        return;
    }
    char path[DirectorySize + NameSize];
    std::snprintf(path, sizeof path, "%s%s", musicDirectory, tracks[track].fileName);

    // The track's path is whole: the device's sound directory must not prefix it.
    char soundDirectory[sizeof device->m_soundDirectory];
    std::memcpy(soundDirectory, device->m_soundDirectory, sizeof soundDirectory);
    device->m_soundDirectory[0] = '\0';
    stream = new (std::nothrow) CSoundStream;
    bool ok = stream && stream->Open(device, path, true, 0);
    // Put back before the result is looked at, so that a failed open leaves the device's directory
    // as it was.
    std::memcpy(device->m_soundDirectory, soundDirectory, sizeof soundDirectory);
    if (!ok) {
        delete stream;
        stream = nullptr;
        if (!named[track])
            LogWarning("cannot play the music %s: missing or not a sound file", path);
        named[track] = true;
        return;
    }
    stream->SetGroup(3);
    SetLevel(level);
    stream->Play();
    NameCutTrack();
}

void CMusicPlayer::NameCutTrack()
{
    // The named flag is shared with the warnings of StartTrack, so a track is reported once in
    // all, whichever problem shows first.
    if (!stream || !stream->m_waveFile || currentTrack < 1 || currentTrack >= TrackCount || named[currentTrack])
        return;
    if (!stream->m_waveFile->CutShort())
        return;
    named[currentTrack] = true;
    std::string path = stream->m_waveFile->m_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    LogWarning("%s is cut short (damaged); music track %d plays as far as the file goes", path.c_str(), currentTrack);
}
