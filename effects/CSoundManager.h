#pragma once
// The game's sound effects: up to 199 numbered sounds from "universe\engine\sound.ini", each
// one static buffer, played through a few voices per sound group so that the loudest and
// nearest sounds win when too many are asked for at once. Positional sounds are placed in 3D
// around the listener (the camera of the current scene); looping sounds of moving effects
// follow them through emitters (CSoundEmitter). Two radio channels frame a spoken message
// with an opening sound, a crackle of static under it and a closing sound.
//
// Nothing starts at once: a request marks the sound, and the next Update applies the voice's
// settings and plays it. Everything here runs on the main thread.

#include "effects/CSoundEmitter.h"
#include "platform/PMath.h"

#include <cstdint>
#include <string>
#include <vector>

class CSoundManager;
class CSoundStatic;
class CWaveIO;
class DFile;
struct CSoundSlot;

// One voice of a sound group: the sound it plays and where, how loud, and how much that
// matters (the priority that decides who may take the voice over).
struct CSoundVoice {
    CSoundManager* manager = nullptr;
    bool free = false;          // may be taken without stealing; recomputed every update
    CSoundSlot* sound = nullptr;
    PVector3 position = {};     // world position of a positional sound
    PVector3 velocity = {};     // relative velocity, for Doppler
    float level = 0.0f;         // 1.0 = full
    float priority = 0.0f;      // the level, over the squared listener distance when positional
    float frequencyFactor = 0.0f;

    // Free when it has no sound, its sound has stopped, or a one-shot sound has played for
    // 2 s (at the manager's frequency factor); the priority as for a new request.
    void UpdateState();
    // Frequency, 3D placement (positional sounds) and volume onto the sound's buffer.
    void Apply();
};

// A group bounds how many of its sounds play at once.
struct CSoundGroup {
    int32_t voiceCount = 0;
    CSoundVoice* voices = nullptr; // voiceCount voices, owned
};

// One defined sound.
struct CSoundSlot {
    static constexpr int NameSize = 52;
    enum Request : int32_t { None = 0, Start = 1, Stop = 2 };

    int32_t id = 0;                  // its own number 1..199; 0 = not defined
    char fileName[NameSize] = {};    // below the device's sound directory
    uint32_t line = 0;               // the line of the sound file that defines it
    int32_t group = 0;               // sound group 1..9 as written
    bool nonPositional = false;      // "N": no 3D, the priority is the level itself
    bool looping = false;            // "L": plays looped, never free while it plays
    bool distanceLevel = false;      // "C": an emitter scales its level by distance
    bool fixedFrequency = false;     // "F": the manager's frequency factor does not apply
    CSoundGroup* groupRecord = nullptr; // null for a group outside 1..9: the sound never plays
    CSoundStatic* buffer = nullptr;  // made on first use or at preloading, owned
    CSoundVoice* voice = nullptr;    // the voice assigned to the sound, or null
    int32_t request = None;

    // The sound's buffer, loaded once (true at once when it exists).
    bool LoadBuffer(CSoundManager* manager);
};

class CSoundManager {
public:
    static constexpr int GroupCount = 10;
    static constexpr int SoundCount = 200;
    static constexpr int ChannelCount = 2;
    // At most this many free voices of a group are considered for a new sound.
    static constexpr int MaxFreeChoices = 30;
    // A group holds at most this many voices.
    static constexpr int MaxGroupVoices = 256;
    static constexpr float DefaultMinDistance = 2000.0f;

    CSoundManager() = default;
    // Deletes the radio buffers, every emitter (listed or pooled), every sound's buffer and
    // every group's voices.
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // Takes the device (null: the manager stays silent for good), the listener factors and
    // the four communication sounds of each radio channel. False when one of those sounds
    // cannot be loaded.
    bool Init(CWaveIO* device);
    // The SOUNDGROUPS and SOUNDS blocks of sound.ini, read up to their closing keyword or the
    // end of the file. False for a number outside 1..9 or 1..199, or a voice count outside
    // 0..MaxGroupVoices.
    bool ReadGroups(DFile* file);
    bool ReadSounds(DFile* file);
    // Proves every defined sound loads (true without a device); false at the first that
    // fails, whose slot is then failedSlot. Each is loaded whole and let go again: its
    // samples come back at its first play (LoadBuffer), so none are held before.
    bool PreloadSounds();

    // Plays sound `first`, or one of first..last picked at random when last >= first, at a
    // world position (null or the zero vector for interface sounds) and level. Nothing unless
    // sound is on and first is 1..199 and last below 200.
    void PlaySound(const float position[3], int first, int last, float level);
    // The voice a request got (see PlaySound), or null when the sound loses to the voices
    // playing. The sound starts at the next Update.
    CSoundVoice* StartVoice(const PVector3& position, int first, int last, float level);

    // Speaks a message file on radio channel 0 or 1: mode 0 with the comm sounds around it,
    // mode 1 after the radio switch, any other mode at once and bare. False when sound is off
    // or the file cannot be loaded (the channel is then silent).
    bool PlayVoice(int channel, const char* fileName, float level, int mode);
    void StopVoice(int channel);
    // Stops every sound and both radio channels; requests and voices stay.
    void StopAll();

    // Once per frame: emitters, requests, voice states, the listener (one commit of every
    // deferred 3D change), the radio channels.
    void Update(float dt);

    // An emitter from the pool (or a new one) for sound first, or one of first..last; null
    // for numbers out of range.
    static CSoundEmitter* NewEmitter(CSoundManager* manager, int first, int last);
    CSoundEmitter* AllocEmitter();

    // A level as hundredths of a decibel for voices and radio sounds: 1.0 gives 0, 0.5
    // gives -1500, 0 gives -3000.
    static int32_t LevelVolume(float level);
    // A device exists, sound is switched on in the settings, and the manager is enabled.
    bool SoundOn() const;
    // Squared distance from a point to the listener.
    float ListenerDistance2(const PVector3& p) const;

    // ---- Fields other subsystems read or write -----------------------------------------------
    CWaveIO* device = nullptr;
    bool enabled = false;            // sounds may start
    bool paused = false;             // updates held while a cut scene plays: the scene sounds stand still
    float frequencyFactor = 0.0f;    // the tactical scene's speed; 1.0 after Init
    float minDistance = 0.0f;        // 3D minimum distance of every positional voice
    PVector3 listenerPosition = {};  // written with the view matrix by the scene's sound update
    PMatrix viewMatrix = {};
    CSoundEmitterList emitters;      // the live emitters
    float noiseAmount = 0.0f;        // strength of the radio static, 0 = none
    CSoundGroup groups[GroupCount];  // 1..9 from SOUNDGROUPS
    CSoundSlot sounds[SoundCount];   // 1..199 from SOUNDS
    CSoundEmitterPool emitterPool;   // released emitters

    // ---- Radio channels ---------------------------------------------------------------------
    CSoundStatic* voiceBuffer[ChannelCount] = {}; // the message being spoken, or null
    CSoundStatic* staticNoise[ChannelCount] = {};
    CSoundStatic* commStart[ChannelCount] = {};
    CSoundStatic* commOut[ChannelCount] = {};
    CSoundStatic* radioSwitch[ChannelCount] = {};
    std::string failedSound; // the radio sound that made Init fail, with its folder
    std::vector<std::string> voicesNamed; // the voice files named as missing or damaged, once each
    int32_t failedSlot = 0;  // the sound that made PreloadSounds fail (0: none)
    float channelLevel[ChannelCount] = {};
    int32_t channelMode[ChannelCount] = {}; // 0 comm frame, 1 radio switch frame, else none
    bool pending[ChannelCount] = {};         // the opening sound plays; the message waits

private:
    CSoundSlot* ChooseSound(int first, int last, float priority, CSoundVoice** keep);
    CSoundVoice* ChooseVoice(CSoundGroup* group, float priority);
    void UpdateListener();
    void UpdateChannels();
};
