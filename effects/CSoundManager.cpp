/*
 * Shares a limited number of voices among the game's sounds and plays radio speech on separate
 * channels. PlaySound and the emitters go through StartVoice, which picks a sound and a voice and
 * leaves a request in the sound's slot; nothing is heard until Update carries the requests out. A
 * voice and its sound point at each other, and whoever parts them must cut both links. Speech
 * skips the voices: PlayVoice loads it into a channel and UpdateChannels leads it through opening
 * sound, speech and closing sound. Init has to succeed with a device before anything plays.
 */
#include "effects/CSoundManager.h"

#include "effects/CSoundStatic.h"
#include "effects/CWaveIO.h"
#include "engine/DFile.h"
#include "engine/DSettings.h"
#include "engine/Log.h"
#include "engine/TextValues.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Channel sounds go without frequency control because nothing here changes their pitch; Apply does
// so for the numbered sounds, whose flags therefore include it.
constexpr uint32_t VoiceFlags = PSBCAPS_LOCDEFER;
constexpr uint32_t PlainFlags = PSBCAPS_LOCDEFER | PSBCAPS_CTRLFREQUENCY;
constexpr uint32_t PositionalFlags = PSBCAPS_LOCDEFER | PSBCAPS_CTRLFREQUENCY | PSBCAPS_CTRL3D;
constexpr float MaxDistance = 1000000000.0f;
// Squared distances below this count as this (a sound at the listener's very place).
constexpr float NearestDistance2 = 1e-6f;

// The block's numbers: the token as a plain integer, with no named constants.
int PlainInt(const char* token)
{
    long v = std::strtol(token, nullptr, 10);
    // Clamped while still a long, so that a huge number cannot wrap into the valid range when it
    // becomes an int.
    return int(std::clamp(v, -1000000L, 1000000L));
}

// rand() x n / 32768, truncated: a random index below n.
int RandomBelow(int n) { return int(int64_t(PSoundRand()) * n / 32768); }

// Reads block entries up to the closing keyword (a block the file ends in fails); each entry starts
// with its number, which must lie in 1..maxId. read(number) takes the rest of the entry.
template <class F> bool ReadEntries(DFile* file, const char* closer, int maxId, F read)
{
    char token[TokenSize];
    while (ReadToken(file, token)) {
        if (strcasecmp(token, closer) == 0)
            return true;
        // A word where a number belongs becomes 0 and ends the block as a failure.
        int id = PlainInt(token);
        if (id < 1 || id > maxId || !read(id))
            return false;
    }
    return false;
}

// A sound of a radio channel (a message or one of the communication sounds): the radio
// voices' volume group.
CSoundStatic* LoadChannelSound(CWaveIO* device, const char* name, bool looping)
{
    auto* s = new (std::nothrow) CSoundStatic;
    if (!s)
        return nullptr;
    if (!s->Load(device, name, VoiceFlags)) {
        delete s;
        return nullptr;
    }
    s->SetGroup(1);
    if (looping)
        s->m_playFlags |= PSBPLAY_LOOPING;
    return s;
}

// Channel 1's copy of a channel 0 radio sound: a buffer of its own (position, volume) on the
// same samples.
CSoundStatic* DuplicateChannelSound(CSoundStatic* source)
{
    auto* s = new (std::nothrow) CSoundStatic;
    if (!s)
        return nullptr;
    if (!s->Duplicate(source)) {
        delete s;
        return nullptr;
    }
    s->SetGroup(1);
    return s;
}

// A null sound counts as not playing, so a missing opening sound does not hold up a waiting voice.
bool IsPlaying(CSoundStatic* s) { return s && s->IsPlaying(); }

void SetVolume(CSoundStatic* s, int32_t volume)
{
    if (s)
        s->SetVolume(volume);
}

PVector3 Minus(const PVector3& a, const PVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

} // namespace

// =============================================================================================
// Sounds and voices.

bool CSoundSlot::LoadBuffer(CSoundManager* manager)
{
    // Buffers are loaded at first use and then kept, so repeated calls cost nothing.
    if (buffer)
        return true;
    if (!manager || !manager->device)
        return false;
    buffer = new (std::nothrow) CSoundStatic;
    if (!buffer)
        return false;
    if (!buffer->Load(manager->device, fileName, nonPositional ? PlainFlags : PositionalFlags)) {
        delete buffer; // a later request tries again
        buffer = nullptr;
        return false;
    }
    if (looping)
        buffer->m_playFlags |= PSBPLAY_LOOPING;
    // These are the device's volume groups, not the voice groups of the data: sounds of voice
    // group 8 go to device group 2, the rest to 0.
    buffer->SetGroup(group == 8 ? 2 : 0);
    return true;
}

void CSoundVoice::UpdateState()
{
    if (!sound) {
        free = true;
        priority = 0.0f;
        return;
    }
    CSoundStatic* b = sound->buffer;
    // A one-shot gives up its voice once its play position reaches 2 s, or 4 s at a manager factor
    // of 0.5. It sounds on until another sound takes the voice over. Looping sounds hold theirs
    // while they play.
    free = !b || !b->IsPlaying() || (!sound->looping && b->GetPlayTime() >= 2.0f / manager->frequencyFactor);
    // Worked out from the current listener position, so a voice the listener moves away from
    // becomes easier to take.
    priority = sound->nonPositional ? level : level / manager->ListenerDistance2(position);
}

void CSoundVoice::Apply()
{
    CSoundStatic* b = sound ? sound->buffer : nullptr;
    if (!b)
        return;
    // A 44100 Hz sound with factor 1 plays at 22050 Hz while the manager's factor is 0.5; one with
    // fixedFrequency stays at 44100.
    double hz = double(b->m_samplesPerSec) * frequencyFactor;
    if (!sound->fixedFrequency)
        hz *= manager->frequencyFactor;
    if (!std::isfinite(hz))
        hz = 0.0;
    // Clamped before the cast, since converting a negative or too large double to an unsigned
    // integer is undefined.
    b->SetFrequency(uint32_t(std::clamp(hz, 0.0, double(PSBFREQUENCY_MAX))));
    if (!sound->nonPositional) {
        b->SetDistances(manager->minDistance, MaxDistance);
        b->SetPosition(&position);
        b->SetVelocity(&velocity);
    }
    b->SetVolume(CSoundManager::LevelVolume(level));
}

// =============================================================================================
// The manager.

CSoundManager::~CSoundManager()
{
    // Deleting a buffer also takes it out of the device's list, so the device must still exist
    // here.
    for (int c = 0; c < ChannelCount; ++c) {
        for (CSoundStatic** s : {&voiceBuffer[c], &staticNoise[c], &commStart[c], &commOut[c], &radioSwitch[c]}) {
            delete *s;
            *s = nullptr;
        }
    }
    // Unlinking moves emitters.first on, which is what ends the loop. Emitters still held by
    // effects are deleted too, so their owners must not use them afterwards.
    while (CSoundEmitter* e = emitters.first) {
        emitters.Unlink(e);
        delete e;
    }
    while (CSoundEmitter* e = emitterPool.Pop())
        delete e;
    for (CSoundSlot& s : sounds) {
        delete s.buffer;
        s.buffer = nullptr;
    }
    for (CSoundGroup& g : groups) {
        delete[] g.voices;
        g.voices = nullptr;
        g.voiceCount = 0;
    }
}

bool CSoundManager::Init(CWaveIO* d)
{
    device = d;
    // Running without a device counts as success; SoundOn then stays false and play requests do
    // nothing.
    if (!device)
        return true;
    device->SetListenerFactors(0.001f, 1.0f, 1.0f);
    frequencyFactor = 1.0f;
    minDistance = DefaultMinDistance;
    // The first radio sound that does not load is named in failedSound. The channels after
    // the first play the same sounds from buffers of their own that share the samples.
    auto load = [this](int c, CSoundStatic** slots, const char* name, bool looping) {
        // Channel 0 has to be filled first, because the later channels duplicate its buffers.
        slots[c] = c == 0 ? LoadChannelSound(device, name, looping) : DuplicateChannelSound(slots[0]);
        if (!slots[c])
            failedSound = std::string(device->m_soundDirectory) + name;
        return slots[c] != nullptr;
    };
    for (int c = 0; c < ChannelCount; ++c) {
        if (!load(c, staticNoise, "communication\\static_noise_04.wav", true) ||
            !load(c, commStart, "communication\\comm_start.wav", false) ||
            !load(c, commOut, "communication\\comm out.wav", false) ||
            !load(c, radioSwitch, "communication\\radioswitch.wav", false))
            return false;
    }
    // Set only after every channel sound has loaded. PlayVoice and UpdateChannels rely on this
    // when they use the opening, closing and noise sounds without a null test.
    enabled = true;
    return true;
}

bool CSoundManager::ReadGroups(DFile* file)
{
    return ReadEntries(file, "SOUNDGROUPS", GroupCount - 1, [&](int id) {
        int count = 0;
        ReadInt(file, &count);
        // Refused before the old voices are touched, so a bad count leaves the group as it was.
        if (count < 0 || count > MaxGroupVoices)
            return false;
        CSoundGroup& g = groups[id];
        // A group given again starts over: no sound keeps a voice of the old array.
        for (CSoundSlot& s : sounds)
            if (s.voice && s.groupRecord == &g)
                s.voice = nullptr;
        delete[] g.voices;
        // A count of 0 leaves the group without voices, and ChooseVoice then finds none for its
        // sounds.
        g.voices = count ? new CSoundVoice[size_t(count)] : nullptr;
        g.voiceCount = count;
        // The voices need the way back to the manager for the listener distance and the frequency
        // factor.
        for (int v = 0; v < count; ++v)
            g.voices[v].manager = this;
        return true;
    });
}

bool CSoundManager::ReadSounds(DFile* file)
{
    return ReadEntries(file, "SOUNDS", SoundCount - 1, [&](int id) {
        CSoundSlot& s = sounds[id];
        // A nonzero id marks the slot as defined; PreloadSounds skips slots with 0 and ChooseSound
        // ends a range search at one.
        s.id = id;
        s.line = file->Line();
        ReadInt(file, &s.group);
        // Cleared first, so that a sound given twice does not keep flags of its earlier entry.
        s.nonPositional = s.looping = s.distanceLevel = s.fixedFrequency = false;
        char flags[TokenSize] = {};
        ReadToken(file, flags);
        // The letters combine in any order and case: "LC" makes a looping sound whose level falls
        // with distance. Other characters are passed over.
        for (const char* c = flags; *c; ++c) {
            switch (*c) {
            case 'C': case 'c': s.distanceLevel = true; break;
            case 'F': case 'f': s.fixedFrequency = true; break;
            case 'L': case 'l': s.looping = true; break;
            case 'N': case 'n': s.nonPositional = true; break;
            default: break;
            }
        }
        ReadQuotedString(file, s.fileName, true, sizeof s.fileName);
        // A group number outside the table leaves a null record, for which ChooseVoice gives no
        // voice.
        s.groupRecord = s.group >= 1 && s.group < GroupCount ? &groups[s.group] : nullptr;
        return true;
    });
}

bool CSoundManager::PreloadSounds()
{
    failedSlot = 0;
    if (!device)
        return true;
    for (int i = 1; i < SoundCount; ++i) {
        CSoundSlot& s = sounds[i];
        // A sound that already holds a buffer has proved loadable and may be playing, so it is
        // left alone.
        if (s.id == 0 || s.buffer)
            continue;
        if (!s.LoadBuffer(this)) {
            failedSlot = i;
            return false;
        }
        // This is a trial load: the buffer goes again at once, and StartVoice loads the sound when
        // it is first needed. failedSlot names the first sound that failed, or stays 0.
        delete s.buffer;
        s.buffer = nullptr;
    }
    return true;
}

bool CSoundManager::SoundOn() const { return device && g_Settings.soundEnabled != 0 && enabled; }

float CSoundManager::ListenerDistance2(const PVector3& p) const
{
    PVector3 d = Minus(p, listenerPosition);
    // The square is used as it is: at distance 10 it is 100, so level 1 has priority 0.01. The
    // lower bound keeps callers from dividing by 0.
    return std::max(d.x * d.x + d.y * d.y + d.z * d.z, NearestDistance2);
}

int32_t CSoundManager::LevelVolume(float level)
{
    if (!std::isfinite(level))
        level = 0.0f;
    level = std::clamp(level, -4.0f, 4.0f); // far beyond both ends of the volume range
    // Level 1 gives 0, 0.5 gives -1500 and 0 gives -3000, which is 30 dB down and not full
    // silence. Positive results from levels above 1 are cut off in SetVolume.
    return -3000 - int32_t(-3000.0f * level);
}

void CSoundManager::PlaySound(const float position[3], int first, int last, float level)
{
    if (!SoundOn() || first < 1 || first >= SoundCount || last >= SoundCount)
        return;
    // Without a position the sound is placed at the world's origin, which matters only for
    // positional sounds.
    PVector3 p = position ? PVector3{position[0], position[1], position[2]} : PVector3{0, 0, 0};
    if (CSoundVoice* v = StartVoice(p, first, last, level)) {
        // Apply uses whatever the voice holds, so the pitch and speed left by its previous sound
        // have to be replaced.
        v->frequencyFactor = 1.0f;
        v->velocity = {0, 0, 0};
    }
}

CSoundSlot* CSoundManager::ChooseSound(int first, int last, float priority, CSoundVoice** keep)
{
    *keep = nullptr;
    // With last below first just one sound is meant, and it may restart on its own voice if the
    // request is at least as strong. Equal numbers take the range path below, where a busy sound
    // is refused instead.
    if (last < first) {
        CSoundSlot* s = &sounds[first];
        if (s->voice) {
            // A free voice is the sound's own to take again, however quiet the request.
            if (!s->voice->free && priority < s->voice->priority)
                return nullptr;
            *keep = s->voice;
        }
        return s;
    }
    const int n = last - first + 1;
    // Starts at a random place and goes round once: for 5 to 8 starting at 7 the order is 7, 8, 5,
    // 6. The first sound whose voice is missing or free wins.
    int id = first + RandomBelow(n);
    for (int tries = 0; tries < n; ++tries) {
        CSoundSlot* s = &sounds[id];
        if (s->id == 0)
            return nullptr;
        if (!s->voice || s->voice->free)
            return s;
        id = id == last ? first : id + 1;
    }
    return nullptr;
}

CSoundVoice* CSoundManager::ChooseVoice(CSoundGroup* group, float priority)
{
    if (!group)
        return nullptr;
    CSoundVoice* freeVoices[MaxFreeChoices];
    int freeCount = 0;
    CSoundVoice* lowest = nullptr;
    for (int i = 0; i < group->voiceCount; ++i) {
        CSoundVoice* v = &group->voices[i];
        if (v->free) {
            if (freeCount < MaxFreeChoices)
                freeVoices[freeCount++] = v;
        } else if (!lowest || v->priority < lowest->priority) {
            lowest = v;
        }
    }
    // Free voices are preferred to taking a busy one, and the choice among those collected is
    // random.
    if (freeCount > 0)
        return freeVoices[RandomBelow(freeCount)];
    // A busy voice is taken only by a request more than twice as strong: one at 0.4 yields to 0.9
    // but not to 0.8. This keeps sounds of similar strength from pushing each other out.
    if (lowest && lowest->priority * 2.0f < priority)
        return lowest;
    return nullptr;
}

CSoundVoice* CSoundManager::StartVoice(const PVector3& position, int first, int last, float level)
{
    if (first < 1 || first >= SoundCount || last >= SoundCount)
        return nullptr;
    // The first sound of the range decides whether the request is positional.
    const float priority = sounds[first].nonPositional ? level : level / ListenerDistance2(position);

    CSoundVoice* voice = nullptr;
    CSoundSlot* sound = ChooseSound(first, last, priority, &voice);
    if (!sound)
        return nullptr;
    if (!voice)
        voice = ChooseVoice(sound->groupRecord, priority);
    if (!voice)
        return nullptr;

    if (voice->sound != sound) {
        // Loaded before any link changes, so that a file that fails to load does not cost the
        // voice's present sound its place.
        if (!sound->LoadBuffer(this))
            return nullptr;
        if (CSoundSlot* old = voice->sound) {
            // The old sound shares the voice no longer, so it must fall silent; Stop also replaces
            // a Start it may have been given earlier in the same update.
            old->request = CSoundSlot::Stop;
            old->voice = nullptr;
        }
        if (CSoundVoice* had = sound->voice) {
            // The sound may still be tied to a free voice from earlier. Without this cut two
            // voices would claim the same buffer.
            had->sound = nullptr;
            had->free = true;
        }
        voice->sound = sound;
        sound->voice = voice;
    }
    voice->position = position;
    voice->free = false;
    voice->level = level;
    voice->priority = priority;
    // Only noted here; Update applies the voice's settings and starts the buffer. It also
    // overrides a Stop left by an emitter cleared in the meantime.
    sound->request = CSoundSlot::Start;
    return voice;
}

bool CSoundManager::PlayVoice(int channel, const char* fileName, float level, int mode)
{
    if (!SoundOn() || channel < 0 || channel >= ChannelCount || !fileName)
        return false;
    channelLevel[channel] = level;
    channelMode[channel] = mode;
    // Frees the previous speech before its pointer is overwritten below, also when the new file
    // then fails to load.
    StopVoice(channel);
    CSoundStatic* voice = LoadChannelSound(device, fileName, false);
    if (!voice) {
        // A voice file that is missing, cut short or not a wave file is named once; the
        // voice stays silent and the game goes on.
        std::string path = std::string(device ? device->m_soundDirectory : "") + fileName;
        std::replace(path.begin(), path.end(), '\\', '/');
        // The list of reported paths keeps a file that is asked for repeatedly from filling the
        // log.
        if (std::find(voicesNamed.begin(), voicesNamed.end(), path) == voicesNamed.end()) {
            voicesNamed.push_back(path);
            LogWarning("cannot play %s: missing, cut short or not a sound file", path.c_str());
        }
        return false;
    }
    voiceBuffer[channel] = voice;
    voice->SetVolume(LevelVolume(level));
    // Mode 1 opens with the radio switch at half level and mode 0 with the comm start sound; both
    // leave the speech pending until UpdateChannels sees the opening end. Other modes start the
    // speech right away, without static noise.
    if (mode == 1) {
        SetVolume(radioSwitch[channel], LevelVolume(level * 0.5f));
        radioSwitch[channel]->Play();
        pending[channel] = true;
    } else if (mode == 0) {
        SetVolume(commStart[channel], LevelVolume(level));
        SetVolume(commOut[channel], LevelVolume(level));
        commStart[channel]->Play();
        pending[channel] = true;
    } else {
        voice->Play();
        pending[channel] = false;
    }
    return true;
}

void CSoundManager::StopVoice(int channel)
{
    if (!device || channel < 0 || channel >= ChannelCount)
        return;
    delete voiceBuffer[channel];
    voiceBuffer[channel] = nullptr;
    // Tested because this can run when Init had stopped partway. The closing sounds are not
    // stopped and may ring out.
    if (staticNoise[channel])
        staticNoise[channel]->Stop();
    if (commStart[channel])
        commStart[channel]->Stop();
    pending[channel] = false;
}

void CSoundManager::StopAll()
{
    // Voices and requests keep their state, so emitters that are still active can start their
    // sounds again at the next running Update.
    for (int i = 1; i < SoundCount; ++i)
        if (sounds[i].buffer)
            sounds[i].buffer->Stop();
    StopVoice(0);
    StopVoice(1);
}

void CSoundManager::Update(float dt)
{
    // Requests made before a pause stay in their slots and are carried out when updates resume.
    if (paused || !SoundOn())
        return;
    // Strength is claimed anew at each update: a voice nobody asks for again stays at 0 and falls
    // to any request above 0. When several emitters share a sound, the strongest request keeps its
    // voice.
    for (int g = 1; g < GroupCount; ++g)
        for (int v = 0; v < groups[g].voiceCount; ++v)
            groups[g].voices[v].priority = 0.0f;

    for (CSoundEmitter* e = emitters.first; e; e = e->next)
        e->Update(dt);

    for (int i = 1; i < SoundCount; ++i) {
        CSoundSlot& s = sounds[i];
        if (s.request == CSoundSlot::Start && s.buffer) {
            if (s.voice)
                s.voice->Apply();
            // Looping sounds keep their position, because their emitters ask for them at each
            // update and a rewind would restart the loop every time.
            if (!s.looping)
                s.buffer->ResetPosition();
            s.buffer->Play();
        } else if (s.request == CSoundSlot::Stop && s.buffer) {
            s.buffer->Stop();
        }
        s.request = CSoundSlot::None;
    }

    // Has to follow the starts above; a voice whose buffer had not been started yet would be
    // judged free.
    for (int g = 1; g < GroupCount; ++g)
        for (int v = 0; v < groups[g].voiceCount; ++v)
            groups[g].voices[v].UpdateState();

    UpdateListener();
    UpdateChannels();
}

void CSoundManager::UpdateListener()
{
    // The camera's axes in the world: the view matrix inverted carries the points one unit
    // ahead of and above the eye into the world.
    PVector3 front = {0, 0, 1}, top = {0, 1, 0};
    PMatrix inverse;
    // If the view matrix has no inverse, the default axes above are used.
    if (PMatrixInverse(&inverse, nullptr, &viewMatrix)) {
        auto toWorld = [&](PVector3 p) {
            PVector4 t;
            PVec3Transform(&t, &p, &inverse);
            if (t.w != 0.0f)
                p = {t.x / t.w, t.y / t.w, t.z / t.w};
            // Taking away the listener's place turns the point into a direction. With the eye at
            // (10, 0, 0) looking along +x, the point ahead becomes (11, 0, 0) and the result is
            // (1, 0, 0).
            return Minus(p, listenerPosition);
        };
        front = toWorld({0, 0, 1});
        top = toWorld({0, 1, 0});
    }
    // The listener is reported at rest because emitter velocities are already relative to it; its
    // real speed would count twice in the Doppler shift.
    const PVector3 still = {0, 0, 0};
    device->SetListener(&listenerPosition, &front, &top, &still);
    device->CommitListener();
}

void CSoundManager::UpdateChannels()
{
    for (int c = 0; c < ChannelCount; ++c) {
        CSoundStatic* voice = voiceBuffer[c];
        if (!voice)
            continue;
        // The power lifts small amounts: 0.1 becomes about 0.5. The test keeps pow away from
        // negative bases, for which it gives NaN.
        float noise = noiseAmount > 0.0f ? std::pow(noiseAmount, 0.3f) : 0.0f;
        SetVolume(staticNoise[c], LevelVolume(noise * channelLevel[c]));
        if (pending[c]) {
            // The speech waits for both possible opening sounds, whichever mode was used, and the
            // static noise starts together with it.
            if (!IsPlaying(commStart[c]) && !IsPlaying(radioSwitch[c])) {
                voice->Play();
                staticNoise[c]->Play();
                pending[c] = false;
            }
        } else if (!voice->IsPlaying()) {
            // The speech has ended: the closing sound matches the mode, and other modes have none.
            // Clearing the buffer below makes later updates pass over the channel, so this happens
            // once.
            if (channelMode[c] == 1)
                radioSwitch[c]->Play();
            else if (channelMode[c] == 0)
                commOut[c]->Play();
            delete voice;
            voiceBuffer[c] = nullptr;
            staticNoise[c]->Stop();
        }
    }
    if (voiceBuffer[1]) {
        // Channel 1 steps back while channel 0 holds a voice: level 1 becomes 0.9, a volume of
        // about -300 in place of 0.
        float level = channelLevel[1] * (voiceBuffer[0] ? 0.9f : 1.0f);
        int32_t volume = LevelVolume(level);
        for (CSoundStatic* s : {voiceBuffer[1], radioSwitch[1], commOut[1], commStart[1], staticNoise[1]})
            SetVolume(s, volume);
    }
}

CSoundEmitter* CSoundManager::AllocEmitter()
{
    // Pooled emitters were cleared before they were pushed. Either way the result is in no list
    // yet; Init or ReadRecord appends it.
    if (CSoundEmitter* e = emitterPool.Pop())
        return e;
    return new (std::nothrow) CSoundEmitter;
}

CSoundEmitter* CSoundManager::NewEmitter(CSoundManager* manager, int first, int last)
{
    if (!manager)
        return nullptr;
    CSoundEmitter* e = manager->AllocEmitter();
    if (!e)
        return nullptr;
    if (!e->Init(manager, first, last)) {
        // Init refuses before it sets the manager or joins the list, so Release would ignore this
        // emitter; it is returned to the pool by hand.
        e->Clear();
        manager->emitterPool.Push(e);
        return nullptr;
    }
    return e;
}
