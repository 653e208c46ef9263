/*
 * Reads the rendering, sound and effect definitions from three ini files, owns the sound manager,
 * the music player and the screen faders, and draws the screen flashes. Init creates these objects
 * before it reads the files, because blocks in the files are handed to them. ReadBlocks dispatches
 * on the name of a block, and an effect block goes on through ReadEfx to ReadPart, which finds the
 * field for each keyword in a table. Flashes are summed per pass by AddScreenFlash and drawn and
 * cleared by RenderScreenFlashes. Most sound calls are passed on to the manager and do nothing
 * when there is none.
 */
#include "effects/DEfxBase.h"

#include "engine/Log.h"
#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/CWaveIO.h"
#include "effects/DFader.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DMesh.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/TextValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <new>
#include <strings.h>
#include <type_traits>

namespace {

bool IsWord(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }

// ---- Keyword tables of the EFX parts ---------------------------------------------------------
// Each keyword of a part names one field of the part's record; its reader takes the field's
// value in the form the field's type asks for.

template <class T> struct MemberOf;
// Splits a pointer to member into its class and its value type, so that a table entry names just
// the member and the compiler works out the rest.
template <class C, class V> struct MemberOf<V C::*> {
    using Class = C;
    using Value = V;
};

// The type of the field alone decides how many values are taken from the file: none for a flag,
// two for a range, four for a multiply record, read in the order written here. A field of another
// type stops the compilation at the assertion.
template <class V> void ReadField(DFile* f, V& v)
{
    if constexpr (std::is_same_v<V, int32_t>) {
        int x = 0;
        ReadInt(f, &x); // a malformed integer reads 0
        v = x;
    } else if constexpr (std::is_same_v<V, float>) {
        ReadFloat(f, &v); // a malformed float keeps its value
    } else if constexpr (std::is_same_v<V, DColor>) {
        ReadColor(f, &v);
    } else if constexpr (std::is_same_v<V, bool>) {
        v = true; // a flag takes no value
    } else if constexpr (std::is_same_v<V, DEfxRange>) {
        ReadField(f, v.first);
        ReadField(f, v.last);
    } else {
        static_assert(std::is_same_v<V, DEfxMultiply>);
        ReadField(f, v.count);
        ReadField(f, v.positionSpread);
        ReadField(f, v.scaleSpread);
        ReadField(f, v.timeSpread);
    }
}

// Each member used gives a plain function of its own, whose address fits the read pointer of Key;
// no member pointer has to be stored in the tables.
template <auto M> void Field(DFile* f, typename MemberOf<decltype(M)>::Class& s) { ReadField(f, s.*M); }

// A field of a part's envelope.
template <auto E, auto M> void Envelope(DFile* f, typename MemberOf<decltype(E)>::Class& s)
{
    ReadField(f, s.*E.*M);
}

// One table entry: the keyword as written in the file, compared without regard to case, and the
// function that reads its value into the part.
template <class S> struct Key {
    const char* name;
    void (*read)(DFile*, S&);
};

using Flare = DEffectDef::Flare;
using Ani = DEffectDef::Ani;
using Strip = DEffectDef::Strip;
using Snake = DEffectDef::Snake;
using Combust = DEffectDef::Combust;
using Spark = DEffectDef::Spark;
using Ring = DEffectDef::Ring;
using Flash = DEffectDef::Flash;
using Sound = DEffectDef::Sound;

// The record holds 100000 times the number in the file: 0.5 is stored as 50000. The present value
// is scaled down first, so that a malformed number, which leaves v alone, scales back to about
// what was there.
void ReadShake(DFile* f, Flare& s)
{
    float v = s.shakeFactor / 100000.0f;
    ReadFloat(f, &v);
    s.shakeFactor = v * 100000.0f;
}

// The order of entries has no meaning for the file, where keywords may come in any order and may
// repeat. A repeated keyword is read into the same field again, and a flag once set cannot be
// unset.
constexpr Key<Flare> FlareKeys[] = {
    {"Type", &Field<&Flare::type>},
    {"NoZTest", &Field<&Flare::noZTest>},
    {"Behind", &Field<&Flare::behind>},
    {"Distant", &Field<&Flare::distant>},
    {"Size", &Field<&Flare::size>},
    {"Color", &Field<&Flare::color>},
    {"ColorB", &Field<&Flare::colorB>},
    {"Heat", &Field<&Flare::heat>},
    {"HeatB", &Field<&Flare::heatB>},
    {"RFactor", &Field<&Flare::rFactor>},
    {"PulseFactor", &Field<&Flare::pulseFactor>},
    {"ShakeFactor", &ReadShake},
    {"Multiply", &Field<&Flare::multiply>},
    {"Delay", &Envelope<&Flare::envelope, &DEfxEnvelope::delay>},
    {"Attack", &Envelope<&Flare::envelope, &DEfxEnvelope::attack>},
    {"Sustain", &Envelope<&Flare::envelope, &DEfxEnvelope::sustain>},
    {"Decay", &Envelope<&Flare::envelope, &DEfxEnvelope::decay>},
};
// The delay is a field of the part itself here, as in the ring and sound tables, while the parts
// with an envelope keep theirs inside it.
constexpr Key<Ani> AniKeys[] = {
    {"Index", &Field<&Ani::index>},
    {"Speed", &Field<&Ani::speed>},
    {"Size", &Field<&Ani::size>},
    {"Color", &Field<&Ani::color>},
    {"Delay", &Field<&Ani::delay>},
    {"Multiply", &Field<&Ani::multiply>},
};
// "Ani" in this table is a field of the strip. It does not clash with the ANI part of a
// definition, because ReadPart looks up words in the table of the open part until that part
// closes.
constexpr Key<Strip> StripKeys[] = {
    {"Texture", &Field<&Strip::texture>},
    {"Ani", &Field<&Strip::ani>},
    {"AniSpeed", &Field<&Strip::aniSpeed>},
    {"Length", &Field<&Strip::length>},
    {"Radius", &Field<&Strip::radius>},
    {"Color", &Field<&Strip::color>},
    {"ColorB", &Field<&Strip::colorB>},
    {"Heat", &Field<&Strip::heat>},
    {"HeatB", &Field<&Strip::heatB>},
    {"Additive", &Field<&Strip::additive>},
    {"PulseFactor", &Field<&Strip::pulseFactor>},
    {"Multiply", &Field<&Strip::multiply>},
    {"Delay", &Envelope<&Strip::envelope, &DEfxEnvelope::delay>},
    {"Attack", &Envelope<&Strip::envelope, &DEfxEnvelope::attack>},
    {"Sustain", &Envelope<&Strip::envelope, &DEfxEnvelope::sustain>},
    {"Decay", &Envelope<&Strip::envelope, &DEfxEnvelope::decay>},
};
constexpr Key<Snake> SnakeKeys[] = {
    {"Texture", &Field<&Snake::texture>},
    {"TexScale", &Field<&Snake::texScale>},
    {"CrSect", &Field<&Snake::crSect>},
    {"Period", &Field<&Snake::period>},
    {"Speed", &Field<&Snake::speed>},
    {"SRadius", &Field<&Snake::sRadius>},
    {"ERadius", &Field<&Snake::eRadius>},
    {"Color", &Field<&Snake::color>},
    {"ColorB", &Field<&Snake::colorB>},
    {"Heat", &Field<&Snake::heat>},
    {"HeatB", &Field<&Snake::heatB>},
    {"Additive", &Field<&Snake::additive>},
    {"NodeAtt", &Field<&Snake::nodeAttack>},
    {"NodeSus", &Field<&Snake::nodeSustain>},
    {"NodeDec", &Field<&Snake::nodeDecay>},
    {"Delay", &Envelope<&Snake::envelope, &DEfxEnvelope::delay>},
    {"Attack", &Envelope<&Snake::envelope, &DEfxEnvelope::attack>},
    {"Sustain", &Envelope<&Snake::envelope, &DEfxEnvelope::sustain>},
    {"Decay", &Envelope<&Snake::envelope, &DEfxEnvelope::decay>},
};
constexpr Key<Combust> CombustKeys[] = {
    {"Size", &Field<&Combust::size>},
    {"Intensity", &Field<&Combust::intensity>},
    {"Spread", &Field<&Combust::spread>},
    {"Heat", &Field<&Combust::heat>},
    {"Delay", &Envelope<&Combust::envelope, &DEfxEnvelope::delay>},
    {"Attack", &Envelope<&Combust::envelope, &DEfxEnvelope::attack>},
    {"Sustain", &Envelope<&Combust::envelope, &DEfxEnvelope::sustain>},
    {"Decay", &Envelope<&Combust::envelope, &DEfxEnvelope::decay>},
};
constexpr Key<Spark> SparkKeys[] = {
    {"Count", &Field<&Spark::count>},
    {"Heat", &Field<&Spark::heat>},
    {"HeatDecay", &Field<&Spark::heatDecay>},
    {"MinSpeed", &Field<&Spark::minSpeed>},
    {"MaxSpeed", &Field<&Spark::maxSpeed>},
};
constexpr Key<Ring> RingKeys[] = {
    {"Color", &Field<&Ring::color>},
    {"Delay", &Field<&Ring::delay>},
    {"Speed", &Field<&Ring::speed>},
};
constexpr Key<Flash> FlashKeys[] = {
    {"Type", &Field<&Flash::type>},
    {"Radius", &Field<&Flash::radius>},
    {"Color", &Field<&Flash::color>},
    {"Heat", &Field<&Flash::heat>},
    {"PulseFactor", &Field<&Flash::pulseFactor>},
    {"Delay", &Envelope<&Flash::envelope, &DEfxEnvelope::delay>},
    {"Attack", &Envelope<&Flash::envelope, &DEfxEnvelope::attack>},
    {"Sustain", &Envelope<&Flash::envelope, &DEfxEnvelope::sustain>},
    {"Decay", &Envelope<&Flash::envelope, &DEfxEnvelope::decay>},
};
constexpr Key<Sound> SoundKeys[] = {
    {"Index", &Field<&Sound::index>},
    {"Level", &Field<&Sound::level>},
    {"Delay", &Field<&Sound::delay>},
};

// Takes the array by reference so that its length comes from the type; a new entry in a table
// needs no count changed elsewhere.
template <class S, size_t N> const Key<S>* FindKey(const Key<S> (&keys)[N], const char* token)
{
    for (const Key<S>& k : keys)
        if (IsWord(token, k.name))
            return &k;
    return nullptr;
}

// One part, up to its closing keyword; a part the file ends inside fails.
template <class S, size_t N> bool ReadPart(DFile* f, S& part, const Key<S> (&keys)[N], const char* closer)
{
    char token[TokenSize];
    while (ReadToken(f, token)) {
        // The closing word is tested before the table, so a keyword spelled like the part's own
        // name could never be reached. A part opens and closes with the same word.
        if (IsWord(token, closer))
            return true;
        const Key<S>* k = FindKey(keys, token);
        // An unknown word fails the whole file instead of being skipped, since the number of
        // values that follow it is not known.
        if (!k)
            return false;
        k->read(f, part);
    }
    return false;
}

// Three angles in degrees, kept in radians; a malformed one keeps its value.
void ReadAngles(DFile* f, float (&out)[3])
{
    for (float& a : out)
        ReadAngle(f, &a);
}

} // namespace

DEfxBase::~DEfxBase() { Done(); }

// On failure the objects made so far stay in place for Done, which the destructor also calls. The
// renderer and the sound device are only borrowed and are not released by this class.
bool DEfxBase::Init(void*, DSpace* renderer, CWaveIO* soundDevice)
{
    LogPrint("initializing DEfxBase");
    space = renderer;
    waveIO = soundDevice;
    for (int f = 0; f < FaderCount; ++f) {
        faders[f] = DFader::Create(space);
        if (!faders[f])
            return false;
        faders[f]->blendPreset = FaderPresets[f];
    }
    ClearScreenFlashes();

    soundManager = new (std::nothrow) CSoundManager;
    if (!soundManager)
        return false;
    if (!soundManager->Init(waveIO)) {
        errorFile = soundManager->failedSound;
        errorLine = 0;
        errorText = "missing or not a sound the device can play";
        return false;
    }
    musicPlayer = new (std::nothrow) CMusicPlayer;
    if (!musicPlayer || !musicPlayer->Init(waveIO))
        return false;

    const struct {
        const char* path;
        const char* block;
    } files[] = {// The rendering options are the file's one block; the sounds and effects may be
                 // empty, and a block of theirs that a cut leaves open fails as it is read.
                 {"universe\\engine\\rendering.ini", "RENDERING"},
                 {"universe\\engine\\sound.ini", nullptr},
                 {"universe\\engine\\efx.ini", nullptr}};
    // Stops at the first file that fails, so the error fields describe that one.
    for (const auto& f : files)
        if (!LoadIniFile(f.path, f.block))
            return false;

    // Sets the first four of the device's ten volume groups from the settings; the others keep
    // their offsets.
    for (int g = 0; g < 4; ++g)
        SetGroupLevel(g, g_Settings.soundLevels[g]);
    // Has to follow the loading, because the MusicFade keyword of the sound system block may have
    // changed the value.
    musicPlayer->fadeTime = musicFade;
    return true;
}

// Each pointer is cleared after its object goes, so a second call, such as the destructor's after
// an explicit one, finds nothing to free. The mesh and the texture are released rather than
// deleted.
void DEfxBase::Done()
{
    delete musicPlayer;
    musicPlayer = nullptr;
    delete soundManager;
    soundManager = nullptr;
    if (ringMesh)
        ringMesh->Release();
    ringMesh = nullptr;
    if (ringTexture)
        ringTexture->Release();
    ringTexture = nullptr;
    for (DFader*& f : faders) {
        delete f;
        f = nullptr;
    }
}

void DEfxBase::SetGroupLevel(int group, float level)
{
    if (group < 0 || group > 3 || !waveIO)
        return;
    // A NaN would pass the clamp below, as both of its comparisons are false, and converting it to
    // an integer is undefined.
    if (!std::isfinite(level))
        level = 0.0f;
    level = level < -2.0f ? -2.0f : level > 2.0f ? 2.0f : level; // beyond the volume range
    // Level 1 gives offset 0, level 0.5 gives -2000 and level 0 gives -4000. The clamped ends, -2
    // and 2, give -12000 and 4000.
    waveIO->SetGroupVolume(int32_t(level * 4000.0f) - 4000, group);
}

bool DEfxBase::PreloadResources()
{
    // The sounds are preloaded only after the ring's texture and mesh are there; a failure of
    // those ends the call early.
    return LoadRingResources() && soundManager && soundManager->PreloadSounds();
}

bool DEfxBase::LoadRingResources()
{
    if (!space)
        return false;
    // Fetches just what is still missing, so repeated calls take no second reference and a later
    // call tries a failed item again.
    if (!ringTexture)
        ringTexture = space->GetTexture(RingTextureName);
    if (!ringMesh)
        ringMesh = DMesh::CreateProcedural(space, RingMeshName);
    return ringTexture && ringMesh;
}

void DEfxBase::Update(float dt)
{
    if (soundManager)
        soundManager->Update(dt);
    if (musicPlayer)
        musicPlayer->Update(dt);
}

void DEfxBase::SetListener(const PVector3& position, const PMatrix& view)
{
    // Only stores the position and the view in the manager; nothing is sent to the sound device
    // from here.
    if (soundManager) {
        soundManager->listenerPosition = position;
        soundManager->viewMatrix = view;
    }
}

bool DEfxBase::HasSound() const { return soundManager != nullptr; }

bool DEfxBase::IsLoopingSound(int sound) const
{
    // Number 0 counts as no sound, and the range is tested before the array is indexed.
    return soundManager && sound >= 1 && sound < CSoundManager::SoundCount && soundManager->sounds[sound].looping;
}

DEffectSound* DEfxBase::NewEffectSound(int first, int last)
{
    return CSoundManager::NewEmitter(soundManager, first, last);
}

DEffectSound* DEfxBase::LoadEffectSound(DStream* stream)
{
    return soundManager ? CSoundEmitter::Load(stream, soundManager) : nullptr;
}

void DEfxBase::PlaySound(const float position[3], int first, int last, float level)
{
    if (soundManager)
        soundManager->PlaySound(position, first, last, level);
}

bool DEfxBase::LoadIniFile(const char* path, const char* neededBlock)
{
    // The list of block names belongs to one file; names left from the file before could satisfy
    // the test for a needed block.
    blocksRead.clear();
    LogPrint("reading \"%s\"", path);
    DFilePtr file(g_FileSystem ? g_FileSystem->Open(path, nullptr, true, false, nullptr, false) : nullptr);
    if (!file) {
        LogPrint("***** file not found: \"%s\"", path);
        errorFile = path;
        errorLine = 0;
        errorText = "not found";
        return false;
    }
    if (!ReadBlocks(file.get())) {
        file->ReportError();
        errorFile = path;
        errorLine = file->Line();
        // Nothing left to read: the file ended inside a block.
        if (file->PeekTokenChar() < 0)
            errorText = "the file ends before the block " + errorText + " is closed";
        else
            errorText = "a keyword or value the block " + errorText + " does not take";
        return false;
    }
    // Spaces on both sides make this a whole-word search: "RENDERING " becomes " RENDERING " and
    // matches, while a longer name containing the word would not. The names were collected in
    // upper case, so neededBlock must be given in upper case too.
    if (neededBlock && (" " + blocksRead).find(" " + std::string(neededBlock) + " ") == std::string::npos) {
        errorFile = path;
        errorLine = file->Line();
        errorText = std::string("the file holds no ") + neededBlock + " block";
        return false;
    }
    return true;
}

bool DEfxBase::ReadBlocks(DFile* f)
{
    char token[TokenSize];
    while (ReadToken(f, token)) {
        // Saved now because the inner loops read their keywords into the same token buffer.
        // LoadIniFile later builds its message around this name.
        errorText = token; // the block being read, for the error line
        for (const char* c = token; *c; ++c)
            blocksRead += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        blocksRead += ' ';
        bool ok = true;
        if (IsWord(token, "RENDERING")) {
            bool closed = false;
            while (ok && !closed && ReadToken(f, token)) {
                if (IsWord(token, "RENDERING"))
                    closed = true;
                else if (IsWord(token, "FOV"))
                    ReadAngles(f, fieldOfView);
                else if (IsWord(token, "Inscriptions"))
                    inscriptions = true;
                else
                    ok = false;
            }
            // The loop also ends when the file runs out, and then closed is still false and the
            // block fails.
            ok = ok && closed;
        } else if (IsWord(token, "SOUNDSYSTEM")) {
            bool closed = false;
            while (ok && !closed && ReadToken(f, token)) {
                if (IsWord(token, "SOUNDSYSTEM"))
                    closed = true;
                else if (IsWord(token, "MusicFade"))
                    ReadFloat(f, &musicFade);
                else
                    ok = false;
            }
            ok = ok && closed;
        } else if (IsWord(token, "SOUNDGROUPS")) {
            ok = soundManager && soundManager->ReadGroups(f);
        } else if (IsWord(token, "SOUNDS")) {
            ok = soundManager && soundManager->ReadSounds(f);
        } else if (IsWord(token, "MUSIC")) {
            ok = musicPlayer && musicPlayer->ReadTracks(f);
        } else if (IsWord(token, "EFX")) {
            int n = 0;
            ReadInt(f, &n);
            // Slot 0 is never filled, which leaves 0 free to mean "no link". A missing or
            // malformed number ends up here as well.
            if (n < 1 || n >= DefinitionCount)
                return false;
            // The record is not reset first, so a second block with the same number changes only
            // the fields it names.
            DEffectDef& def = definitions[n];
            def.number = n;
            ok = ReadEfx(f, def);
            // Points at the slot in the array and not at finished contents, so an effect may link
            // to one that is defined further down.
            def.linked = def.link > 0 && def.link < DefinitionCount ? &definitions[def.link] : nullptr;
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool DEfxBase::ReadEfx(DFile* f, DEffectDef& d)
{
    char token[TokenSize];
    while (ReadToken(f, token)) {
        bool ok = true;
        // The word that opened the definition also closes it. Part names met in this loop are
        // openings, since ReadPart consumes the closing ones.
        if (IsWord(token, "EFX"))
            return true;
        if (IsWord(token, "Link"))
            ReadField(f, d.link);
        else if (IsWord(token, "NoModColor"))
            d.noModColor = true;
        else if (IsWord(token, "FLARE"))
            ok = ReadPart(f, d.flare, FlareKeys, "FLARE");
        else if (IsWord(token, "ANI"))
            ok = ReadPart(f, d.ani, AniKeys, "ANI");
        else if (IsWord(token, "STRIP"))
            ok = ReadPart(f, d.strip, StripKeys, "STRIP");
        else if (IsWord(token, "SNAKE"))
            ok = ReadPart(f, d.snake, SnakeKeys, "SNAKE");
        else if (IsWord(token, "COMBUST"))
            ok = ReadPart(f, d.combust, CombustKeys, "COMBUST");
        else if (IsWord(token, "SPARK"))
            ok = ReadPart(f, d.spark, SparkKeys, "SPARK");
        else if (IsWord(token, "RING"))
            ok = ReadPart(f, d.ring, RingKeys, "RING");
        else if (IsWord(token, "FLASH"))
            ok = ReadPart(f, d.flash, FlashKeys, "FLASH");
        else if (IsWord(token, "SOUND"))
            ok = ReadPart(f, d.sound, SoundKeys, "SOUND");
        else
            ok = false;
        if (!ok)
            return false;
    }
    return false; // the file ends inside the definition
}

// =============================================================================================
// Screen flashes.

DFader* DEfxBase::AddScreenFlash(int pass, int fader, const DColor& colour)
{
    // Faders are numbered from 1 here, while their array starts at 0: fader 2 is faders[1], but
    // its sums are at index 2 of the pass.
    if (pass < 0 || pass >= PassCount || fader < 1 || fader > FaderCount || !faders[fader - 1])
        return nullptr;
    // Flashes of one frame add up without a limit: two with red 0.3 give 0.6. Alpha is set to 1
    // and not summed.
    DColor& sum = flashSums[pass][fader];
    sum.r += colour.r;
    sum.g += colour.g;
    sum.b += colour.b;
    sum.a = 1.0f;
    // The level is shared by the passes, and only the colours are kept per pass. A fader flashed
    // in one pass therefore has level 1 in the others too, with the colour that was summed for
    // them.
    faders[fader - 1]->level = 1.0f;
    return faders[fader - 1];
}

void DEfxBase::RenderScreenFlashes()
{
    // Monitors 1 to 3 have sums of their own; any other value, or no renderer, uses pass 0.
    const int pass = space && space->monitor >= 1 && space->monitor <= 3 ? space->monitor : 0;
    // The colours are copied for all faders before the first Shows or Render call, so that both
    // work with the sums of this pass.
    for (int f = 1; f <= FaderCount; ++f)
        if (faders[f - 1])
            faders[f - 1]->colour = flashSums[pass][f];
    // The brightening fader (2) counts twice: once in its place and once more over the other
    // three. While faders 3 and 4 show nothing its two draws follow one another and may be
    // made as one.
    bool laterShow = false;
    for (int f = 3; f <= FaderCount; ++f)
        laterShow = laterShow || (faders[f - 1] && faders[f - 1]->Shows());
    // The order matters, as each fader blends over what the ones before it left: 1, 2, 3, 4 and
    // then 2 again when a later one shows.
    for (int f = 1; f <= FaderCount; ++f) {
        if (!faders[f - 1])
            continue;
        if (f == 2 && !laterShow)
            RenderBrighteningTwice(*faders[1]);
        else
            faders[f - 1]->Render();
    }
    if (laterShow && faders[1])
        faders[1]->Render();
    // Pass 0 stands alone and pass 3 is the last of its three. Clearing after pass 1 or 2 would
    // wipe the sums that the following passes still have to draw.
    if (pass == 0 || pass == 3)
        ClearScreenFlashes();
}

void DEfxBase::RenderBrighteningTwice(DFader& f)
{
    // The brightening fader counts twice: each draw takes what lies beneath times 1 + c, so
    // the two give 1 + 2c + c^2. Where that fits the colour's range (c up to about 0.41 in
    // each channel), one draw in that colour gives the same picture for half the pixels,
    // which a whole-screen pass of a software rasteriser pays for.
    const DColor c = {std::clamp(f.colour.r * f.level, 0.0f, 1.0f), std::clamp(f.colour.g * f.level, 0.0f, 1.0f),
                      std::clamp(f.colour.b * f.level, 0.0f, 1.0f), f.colour.a};
    // This is (1 + v)^2 - 1. For 0.3 it gives 0.69, and 1.3 x 1.3 = 1.69; for 0.5 it gives 1.25,
    // which is out of range and needs two draws.
    const auto twice = [](float v) { return 2.0f * v + v * v; };
    // The shortcut holds for one even colour under this preset, so a texture or a gradient rules
    // it out. A level below the minimum must also stay as it is, because the single draw would
    // raise it to 1.
    if (f.blendPreset != 7 || f.texture || f.gradient || twice(c.r) > 1.0f || twice(c.g) > 1.0f ||
        twice(c.b) > 1.0f || f.level < DFader::MinLevel) {
        f.Render();
        f.Render();
        return;
    }
    // Kept for restoring after the draw: the fader belongs to the caller, and the next pass still
    // relies on its level.
    const DColor colour = f.colour;
    const float level = f.level;
    f.colour = {twice(c.r), twice(c.g), twice(c.b), c.a};
    // The level is already multiplied into c, so leaving it in place would apply it a second time.
    f.level = 1.0f;
    f.Render();
    f.colour = colour;
    f.level = level;
}

void DEfxBase::ClearScreenFlashes()
{
    // Resets the levels together with the sums of every pass, so flashes have to be added again
    // for each frame. Empty fader slots are skipped.
    for (DFader* f : faders)
        if (f)
            f->level = 0.0f;
    for (auto& pass : flashSums)
        for (DColor& sum : pass)
            sum = DColors::Black;
}
