#pragma once
// The music: one numbered track of "universe\engine\sound.ini" at a time, streamed from its
// file (WAV or MP3) and looped. Asking for another track fades the playing one out over the
// fade time; the new one then starts at full level.

#include <cstdint>

class CSoundStream;
class CWaveIO;
class DFile;

class CMusicPlayer {
public:
    static constexpr int TrackCount = 30;
    static constexpr int NameSize = 52;
    static constexpr int DirectorySize = 260;
    static constexpr float DefaultFadeTime = 2.0f;
    // With sound switched off the stream goes, and the wanted track starts this soon after
    // sound comes back.
    static constexpr float RestartDelay = 0.01f;

    struct Track {
        char fileName[NameSize] = {}; // empty: no track
        float level = 0.0f;
    };

    CMusicPlayer() = default;
    // Deletes the stream.
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Takes the device (null: the player never plays); fade time 2 s, level 1. True.
    bool Init(CWaveIO* device);
    // The MUSIC block: number (1..29), level and quoted file name per track, up to "MUSIC"
    // or the end of the file. False for a number out of range.
    bool ReadTracks(DFile* file);
    // Asks for a track; 0, or a number without a track, fades the music out to silence.
    // Nothing when that track plays already with no fade running. With a fade time of 0 the
    // track starts at once.
    void Play(int track);
    // Master level; applied to the stream at once.
    void SetLevel(float level);
    // Runs the fade and starts the wanted track when it has run out.
    void Update(float dt);
    // Ends the playing track and starts another at full level (silence for 0; silence with a
    // warning for a number without a track, and for a file that does not open, each named
    // once).
    void StartTrack(int track);

    // Names the playing track once when its file has turned out cut short (at its start,
    // or when the stream first reaches the cut); the track plays as far as it goes.
    void NameCutTrack();

    // Volume of the stream for a level: 1.0 gives 0, 0 gives -7000 hundredths of a decibel.
    static int32_t LevelVolume(float level);

    CWaveIO* device = nullptr;
    char musicDirectory[DirectorySize] = {}; // prefix of the track files ("music\")
    float level = 0.0f;
    float fadeTime = 0.0f; // seconds of the fade-out before a new track
    Track tracks[TrackCount];
    CSoundStream* stream = nullptr; // the playing track, owned
    int32_t currentTrack = 0;
    int32_t requestedTrack = 0;
    float fadeDuration = 0.0f;  // the fade time of the running fade
    float fadeRemaining = 0.0f; // 0: no fade runs
    bool named[TrackCount] = {}; // a track whose file did not open or is cut short was named once
};
