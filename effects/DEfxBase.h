#pragma once
// The game's one effect and sound hub: the 300 effect definitions, the rendering and sound
// options, the sound manager and music player, the shared ring-effect resources and the four
// screen-flash faders. The game application creates it at start-up; every scene keeps a
// pointer to it (as the DSceneEffects the engine knows) and spawns effects by definition
// number through it.
//
// Its three files ("universe\engine\rendering.ini", "sound.ini", "efx.ini") share one
// grammar: any file may hold any top-level block, each block (and each part of an EFX block)
// is closed by its own keyword written once more, keywords compare without case, and the end
// of the file closes whatever is open. A keyword that its block does not know, or a number
// out of range, fails the file; a malformed value does not (an integer reads 0, a float
// keeps what it held).

#include "engine/DColor.h"
#include "engine/DEffectDef.h"
#include "engine/DSceneEffects.h"

#include <cstdint>
#include <string>

class CMusicPlayer;
class CSoundManager;
class CWaveIO;
class DFader;
class DFile;
class DMesh;
class DSpace;
class DTexture;

class DEfxBase : public DSceneEffects {
public:
    static constexpr int DefinitionCount = DEffectDef::TableSize;
    static constexpr int FaderCount = 4;
    static constexpr int PassCount = 4;
    // The blend presets of faders 1..4.
    static constexpr int FaderPresets[FaderCount] = {3, 7, 6, 8};
    static constexpr const char* RingTextureName = "fx\\expring";
    // The shared ring: inner radius 0.5, outer 1.0, 30 segments.
    static constexpr const char* RingMeshName = "@Ring 0.500000 1.000000 30";

    // Every definition at its defaults.
    DEfxBase() = default;
    // Done.
    ~DEfxBase() override;
    DEfxBase(const DEfxBase&) = delete;
    DEfxBase& operator=(const DEfxBase&) = delete;

    // Start-up: the faders, the sound manager and music player on the sound device (null: no
    // sound), the three files, the stored sound levels and the music fade. False at the first
    // failure (what was made stays for Done; a file's failure names it in errorFile and
    // errorLine). The window is not used.
    bool Init(void* window, DSpace* renderer, CWaveIO* soundDevice);
    // Deletes the music player, the sound manager and the faders and drops the ring
    // resources; harmless when they are not there.
    void Done();

    // Volume of sound group 0..3 (effects, radio, interface, music) from a level 0..1:
    // 1 full, 0 at -40 dB. Other groups, or no device, nothing.
    void SetGroupLevel(int group, float level);
    // The ring resources, then every defined sound. Once after Init (with the music folder
    // set in the music player).
    bool PreloadResources();
    // The texture "fx\expring" and the ring mesh, each taken once; false when either cannot
    // be had.
    bool LoadRingResources() override;
    // The sound manager's and the music player's update; every scene's sound update ends
    // with it.
    void Update(float dt) override;
    // The sound manager's listener (nothing without sound).
    void SetListener(const PVector3& position, const PMatrix& view) override;

    // ---- The sound of effects, through the sound manager ---------------------------------------
    bool HasSound() const override;
    bool IsLoopingSound(int sound) const override;
    // A sound manager's emitter (CSoundEmitter).
    DEffectSound* NewEffectSound(int first, int last) override;
    DEffectSound* LoadEffectSound(DStream* stream) override;
    void PlaySound(const float position[3], int first, int last, float level) override;
    // Reads one file of the grammar above. With a block keyword, the file must hold that
    // block: one cut before it (down to its comments) is damaged, not empty.
    bool LoadIniFile(const char* path, const char* neededBlock = nullptr);

    // ---- Screen flashes ------------------------------------------------------------------------
    // Adds a colour (r, g, b) to fader 1..4's sum in render pass 0..3 and lights the fader;
    // null, and nothing done, for other numbers.
    DFader* AddScreenFlash(int pass, int fader, const DColor& colour) override;
    // At the end of each rendered pass: the four faders show the pass's sums (fader 2's
    // brightening applied twice, in one draw where its colour allows);
    // after pass 0 or 3 the sums are cleared.
    void RenderScreenFlashes() override;
    void ClearScreenFlashes();

    // ---- Fields ------------------------------------------------------------------------------
    // The renderer (space), the RENDERING options (fieldOfView, inscriptions), the definitions
    // and the ring resources (ringTexture, ringMesh) are DSceneEffects' fields.
    CWaveIO* waveIO = nullptr;   // the sound device, not owned; null without sound
    float musicFade = 0.0f;      // SOUNDSYSTEM "MusicFade", seconds
    CSoundManager* soundManager = nullptr;   // owned
    CMusicPlayer* musicPlayer = nullptr;     // owned
    DFader* faders[FaderCount] = {};         // faders 1..4, owned
    DColor flashSums[PassCount][FaderCount + 1] = {}; // per pass; slot f for fader f

    // The file that failed Init, and the line of its bad token (0: it did not open).
    std::string errorFile;
    uint32_t errorLine = 0;
    std::string errorText; // what is wrong there (empty when the file did not open)

private:
    bool ReadBlocks(DFile* file);
    std::string blocksRead; // the keywords of the blocks the file being read held, each followed by " "
    // Fader 2's draw that counts twice: one draw in the colour of both where it fits.
    static void RenderBrighteningTwice(DFader& fader);
    bool ReadEfx(DFile* file, DEffectDef& def);
};
