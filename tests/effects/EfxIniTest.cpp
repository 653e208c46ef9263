// The effect system's three files: the demo data, every keyword into its stored word, the
// grammar's edge cases and clean failures on bad input.

#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/CWaveFile.h"
#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DBlock.h"
#include "engine/DFileSystem.h"
#include "engine/DMesh.h"
#include "engine/DTexture.h"

#include "support/RenderSpace.h"
#include "support/TestPaths.h"
#include "platform/PPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// The ini files give angles in degrees and the effect system keeps radians: 60 becomes about
// 1.0472.
constexpr float Deg = 3.14159265358979f / 180.0f;

// A temporary program folder holding one test file at a time.
class IniFiles : public ::testing::Test {
protected:
    // The working directory moves into the temporary folder first, so that the bare name test.ini
    // resolves there. The global file system pointer is set before the effect system is made.
    void SetUp() override
    {
        root = testpaths::MakeTempDir("efxini") + "/";
        oldCwd = PPath::GetCwd();
        ASSERT_TRUE(PPath::SetCwd(root.c_str()));
        ASSERT_TRUE(files.Init(nullptr, nullptr));
        g_FileSystem = &files;
        fx = NewEffects();
    }
    // Undoes SetUp in a careful order: the effect system goes while the file system is still set,
    // and the working directory is left before its folder is deleted, since some platforms refuse
    // to remove the current one. Dropping the path cache last keeps entries for deleted files from
    // reaching the next test.
    void TearDown() override
    {
        fx.reset();
        g_FileSystem = nullptr;
        PPath::SetCwd(oldCwd.c_str());
        std::filesystem::remove_all(root);
        PPath::InvalidateCache();
    }

    // An effect system without renderer or sound: tables only.
    static std::unique_ptr<DEfxBase> NewEffects()
    {
        // The sound manager and music player must exist even without a device, because the sound
        // and music blocks are read into their tables.
        auto e = std::make_unique<DEfxBase>();
        e->soundManager = new CSoundManager;
        e->soundManager->Init(nullptr);
        e->musicPlayer = new CMusicPlayer;
        e->musicPlayer->Init(nullptr);
        return e;
    }

    // Writes test.ini (lines joined with CR LF, a line end after the last) and reads it.
    bool Load(const std::string& text, bool lineEnd = true)
    {
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // Passing false for lineEnd makes the last character of the text the last byte of the
        // file, which tests a closing keyword that nothing follows.
        if (lineEnd)
            crlf += "\r\n";
        // Binary mode keeps the line ends as built above. The file is closed at the end of this
        // statement, and the cache is dropped before reading because the same name is written
        // again and again. The tables in fx are not reset, so a second Load in one test works on
        // top of the first.
        std::ofstream(root + "test.ini", std::ios::binary) << crlf;
        PPath::InvalidateCache();
        return fx->LoadIniFile("test.ini");
    }

    // The stored words of a definition.
    static DBlock Words(const DEffectDef& d)
    {
        // The tests below address this block by word number: word n lies at byte 4 * n.
        DBlock b(DEffectDef::Bytes);
        d.Put(b, 0);
        return b;
    }

    std::string root, oldCwd;
    DFileSystem files;
    std::unique_ptr<DEfxBase> fx;
};

} // namespace

TEST(EfxDemoData, TheGameStartsItsEffectSystemOnTheDemoFiles)
{
    rendertest::LooseFiles loose;
    rendertest::NullSpace null;
    ASSERT_TRUE(null.Open());
    // Declared after the space, so it is destroyed first, while the space it was given still
    // exists.
    DEfxBase fx;
    ASSERT_TRUE(fx.Init(nullptr, null.space.get(), nullptr)) << fx.errorFile << " line " << fx.errorLine;

    EXPECT_NEAR(fx.fieldOfView[0], 60 * Deg, 1e-5);
    EXPECT_NEAR(fx.fieldOfView[1], 100 * Deg, 1e-5);
    EXPECT_TRUE(fx.inscriptions) << "the demo writes the ships' names onto their hulls";
    EXPECT_FLOAT_EQ(fx.musicPlayer->fadeTime, 2.5f);
    EXPECT_STREQ(fx.musicPlayer->tracks[1].fileName, "long_watch.mp3");
    EXPECT_STREQ(fx.musicPlayer->tracks[4].fileName, "still_water.mp3");
    EXPECT_EQ(fx.soundManager->groups[1].voiceCount, 6);
    const CSoundSlot& hum = fx.soundManager->sounds[45];
    EXPECT_TRUE(hum.looping && hum.distanceLevel && !hum.nonPositional);
    EXPECT_EQ(hum.groupRecord, &fx.soundManager->groups[4]);

    const DEffectDef& boom = fx.definitions[117];
    EXPECT_EQ(boom.number, 117);
    EXPECT_EQ(boom.linked, &fx.definitions[116]);
    EXPECT_EQ(boom.flare.type, 5);
    // The stored value is far larger than the one in the file: the keyword test below reads
    // ShakeFactor 0.25 back as 25000.
    EXPECT_FLOAT_EQ(boom.flare.shakeFactor, 50000.0f);
    EXPECT_EQ(boom.ani.multiply.count, 4);
    EXPECT_FLOAT_EQ(boom.ani.multiply.timeSpread, 0.4f);
    EXPECT_FLOAT_EQ(boom.ring.speed, 300.0f);
    EXPECT_EQ(boom.flash.type, 1);
    EXPECT_EQ(boom.sound.index.first, 51);
    EXPECT_EQ(boom.sound.index.last, 52);
    const DEffectDef& bolt = fx.definitions[105];
    EXPECT_TRUE(bolt.snake.additive);
    EXPECT_FLOAT_EQ(bolt.snake.period, 0.05f);
    EXPECT_FLOAT_EQ(bolt.flare.envelope.decay, -1.0f);
    EXPECT_TRUE(fx.definitions[102].noModColor);

    // Every sound an effect names is defined, and every number the universe data uses is.
    for (int n : {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 285}) {
        const DEffectDef& d = fx.definitions[n];
        EXPECT_EQ(d.number, n);
        // A first index of 0 means no sound and skips the loop. A last index of 0 means a single
        // sound: for 30 and 0 the upper bound is max(30, 0) = 30, one pass. For 51 and 52 there
        // are two passes.
        for (int s = d.sound.index.first; s != 0 && s <= std::max(d.sound.index.first, d.sound.index.last); ++s)
            EXPECT_NE(fx.soundManager->sounds[s].id, 0) << "effect " << n << " sound " << s;
    }
    // Number 0 marks a definition that no block has filled, so this shows that the demo's run of
    // effects stops at 120.
    EXPECT_EQ(fx.definitions[121].number, 0);
    // The stinger's bolt and impact: child bursts, a trail in heat colours seen end-on as
    // discs, a fire that waits before it takes hold.
    EXPECT_EQ(fx.definitions[119].flare.multiply.count, 2);
    EXPECT_TRUE(fx.definitions[119].snake.crSect);
    EXPECT_FLOAT_EQ(fx.definitions[119].snake.heat, 0.9f);
    EXPECT_FLOAT_EQ(fx.definitions[120].combust.envelope.delay, 0.3f);

    // Every listed sound is there; those placed in 3D are mono.
    int listed = 0;
    for (const CSoundSlot& s : fx.soundManager->sounds) {
        // An id of 0 marks an unused slot in the fixed table.
        if (s.id == 0)
            continue;
        ++listed;
        CWaveFile wave;
        ASSERT_TRUE(wave.Open((std::string("sound\\") + s.fileName).c_str())) << s.fileName;
        if (!s.nonPositional) {
            EXPECT_EQ(wave.m_format.channels, 1) << s.fileName;
        }
        wave.Close();
    }
    EXPECT_GT(listed, 10);
    for (int f = 0; f < DEfxBase::FaderCount; ++f)
        EXPECT_EQ(fx.faders[f]->blendPreset, DEfxBase::FaderPresets[f]);
}

TEST(EfxDemoData, TheRingEffectsResourcesAreHeldOnce)
{
    rendertest::LooseFiles loose;
    rendertest::NullSpace null;
    ASSERT_TRUE(null.Open());
    DSpace* space = null.space.get();
    {
        // The inner scope ends the first effect system before the texture path of the shared space
        // is changed below.
        DEfxBase fx;
        ASSERT_TRUE(fx.Init(nullptr, space, nullptr));
        // Finds out whether meshes can be built in code here; if not, the test is skipped. The
        // probe is released at once so that it does not add to the mesh count checked at the end
        // of the scope.
        if (DMesh* probe = DMesh::CreateProcedural(space, "@Null"))
            probe->Release();
        else
            GTEST_SKIP() << "no meshes built in code";
        ASSERT_TRUE(fx.PreloadResources()) << "no sound device: no sound is needed";
        ASSERT_NE(fx.ringTexture, nullptr);
        ASSERT_NE(fx.ringMesh, nullptr);
        EXPECT_STREQ(fx.ringTexture->name, "fx\\expring");
        EXPECT_EQ(fx.ringMesh->vertexCount, 4 * 30 + 4);
        // Loading again must succeed without taking another reference. With both counts still at
        // 1, the single Done below is enough to empty the space's texture and mesh lists.
        EXPECT_TRUE(fx.LoadRingResources());
        EXPECT_EQ(fx.ringTexture->refCount, 1);
        EXPECT_EQ(fx.ringMesh->refCount, 1);
        fx.Done();
        EXPECT_EQ(space->textures.count, 0);
        EXPECT_EQ(space->meshes.count, 0);
    }

    // Without its texture the ring cannot be had.
    space->texturePath[0] = '\0';
    DEfxBase bare;
    // Start-up itself still succeeds without the texture; the failure shows when the resources are
    // preloaded.
    ASSERT_TRUE(bare.Init(nullptr, space, nullptr));
    EXPECT_FALSE(bare.PreloadResources());
    EXPECT_EQ(bare.ringTexture, nullptr);
}

// Fills one definition through the parser, writes it out as raw words and checks them by position.
// This pins the stored layout as well as the keywords, so moving a field in the stored form breaks
// this test even if the parser still works.
TEST_F(IniFiles, EveryKeywordLandsInItsStoredWord)
{
    // Distinct values, so that a keyword read into the wrong word shows.
    ASSERT_TRUE(Load("EFX 7\n Link 9\n NoModColor\n"
                     " FLARE Type 3 NoZTest Behind Distant Size 4.5 Color 0.1 0.2 0.3 ColorB 0.4 0.5 0.6 Heat 1.5"
                     " HeatB 1.75 RFactor 2.5 Delay 0.25 Attack 0.5 Sustain 0.75 Decay 1.25 PulseFactor 1.125"
                     " ShakeFactor 0.25 Multiply 5 6.5 7.5 8.5 FLARE\n"
                     " ANI Index 2 8 Speed 2.5 Size 3.5 Color 0.7 0.8 0.9 Delay 4.5 Multiply 6 1.5 2.5 3.5 ANI\n"
                     " STRIP Texture 12 Ani 3 4 AniSpeed 0.5 Length 70 Radius 8 Color 1 0.5 0.25 ColorB 0.2 0.3 0.4"
                     " Heat 0.3 HeatB 0.4 Additive Delay 1 Attack 2 Sustain 3 Decay 4 PulseFactor 1.5"
                     " Multiply 7 9.5 10.5 11.5 STRIP\n"
                     " SNAKE Texture 13 TexScale 12 CrSect Period 0.2 Speed 33 SRadius 14 ERadius 3"
                     " Color 0.9 0.8 0.7 ColorB 0.6 0.5 0.4 Heat 0.35 HeatB 0.45 Additive Delay 5 Attack 6"
                     " Sustain 7 Decay 8 NodeAtt 0.125 NodeSus 0.375 NodeDec 0.625 SNAKE\n"
                     " COMBUST Size 20 Intensity 11 Spread 4 Heat 0.55 Delay 9 Attack 10 Sustain 11 Decay 12"
                     " COMBUST\n"
                     " SPARK Count 17 Heat 1.25 HeatDecay 0.75 MinSpeed 100 MaxSpeed 200 SPARK\n"
                     " RING Color 0.15 0.25 0.35 Delay 0.45 Speed 300 RING\n"
                     " FLASH Type 4 Radius 5000 Color 0.55 0.65 0.75 Heat 0.85 Delay 13 Attack 14 Sustain 15"
                     " Decay 16 PulseFactor 1.75 FLASH\n"
                     " SOUND Index 30 33 Level 0.9 Delay 2.25 SOUND\n"
                     "EFX"));
    const DBlock w = Words(fx->definitions[7]);
    // One expected word: its index and its value. Integers are kept in the float too, which is
    // exact for numbers this small. Colours are written with three parts but stored with four, and
    // the fourth is expected to be 1, as in words 10 and 14. ShakeFactor is the one written number
    // that changes on its way in, from 0.25 to 25000 in word 23.
    struct Word {
        int word;
        float value; // integers compared as integers
        bool integer;
    };
    const Word words[] = {
        {0, 7, true},       {1, 9, true},      {4, 3, true},      {6, 4.5f, false},  {7, 0.1f, false},
        {9, 0.3f, false},   {10, 1, false},    {11, 0.4f, false}, {14, 1, false},    {15, 1.5f, false},
        {16, 1.75f, false}, {17, 2.5f, false}, {18, 0.25f, false}, {19, 0.5f, false}, {20, 0.75f, false},
        {21, 1.25f, false}, {22, 1.125f, false}, {23, 25000, false}, {24, 5, true},   {25, 6.5f, false},
        {27, 8.5f, false},  {28, 2, true},     {29, 8, true},     {30, 2.5f, false}, {31, 3.5f, false},
        {32, 0.7f, false},  {36, 4.5f, false}, {37, 6, true},     {40, 3.5f, false}, {41, 12, true},
        {42, 3, true},      {43, 4, true},     {44, 0.5f, false}, {45, 70, false},   {46, 8, false},
        {47, 1, false},     {51, 0.2f, false}, {55, 0.3f, false}, {56, 0.4f, false}, {58, 1, false},
        {61, 4, false},     {62, 1.5f, false}, {63, 7, true},     {66, 11.5f, false}, {67, 13, true},
        {68, 12, false},    {70, 0.2f, false}, {71, 33, false},   {72, 14, false},   {73, 3, false},
        {74, 0.9f, false},  {78, 0.6f, false}, {82, 0.35f, false}, {83, 0.45f, false}, {85, 5, false},
        {88, 8, false},     {89, 0.125f, false}, {90, 0.375f, false}, {91, 0.625f, false}, {92, 20, false},
        {93, 11, false},    {94, 4, false},    {95, 0.55f, false}, {96, 9, false},    {99, 12, false},
        {100, 17, true},    {101, 1.25f, false}, {102, 0.75f, false}, {103, 100, false}, {104, 200, false},
        {105, 0.15f, false}, {108, 1, false},  {109, 0.45f, false}, {110, 300, false}, {111, 4, true},
        {112, 5000, false}, {113, 0.55f, false}, {116, 1, false}, {117, 0.85f, false}, {118, 13, false},
        {121, 16, false},   {122, 1.75f, false}, {123, 30, true}, {124, 33, true},   {125, 0.9f, false},
        {126, 2.25f, false},
    };
    for (const Word& x : words) {
        // The two kinds have to be read differently: the integer 3 and the float 3.0 have
        // different bits, so a value stored as the wrong type fails here.
        if (x.integer)
            EXPECT_EQ(w.I32(4 * x.word), int32_t(x.value)) << "word " << x.word;
        else
            EXPECT_FLOAT_EQ(w.F32(4 * x.word), x.value) << "word " << x.word;
    }
    // Flags: one byte each, in the words that hold them.
    const std::pair<uint32_t, bool> flags[] = {{12, true}, {20, true}, {21, true}, {22, true}, {23, false},
                                               {228, true}, {276, true}, {336, true}};
    // Bytes 20 to 22 are the three flags of FLARE and share word 5, whose last byte, 23, stays 0.
    // Byte 228 is word 57, the Additive of STRIP; 276 is word 69, CrSect; 336 is word 84, the
    // Additive of SNAKE.
    for (auto [at, on] : flags)
        EXPECT_EQ(w.Data()[at], on ? 1 : 0) << "byte " << at;
    // Byte 8 is word 2. An address would mean nothing in another run, so the link travels as the
    // number in word 1, here 9.
    EXPECT_EQ(w.U32(8), 0u) << "the link's address is not stored";

    // Read back through the table: the link finds its definition again.
    DEffectDef back;
    // Get needs the table to turn the stored link number back into a pointer to an entry.
    back.Get(w, 0, fx->definitions);
    EXPECT_EQ(back.linked, &fx->definitions[9]);
    EXPECT_TRUE(back.snake.crSect && back.flare.behind && back.strip.additive);
    // Comparing the whole block also covers the words that the list above leaves out.
    EXPECT_EQ(std::memcmp(Words(back).Data(), w.Data(), DEffectDef::Bytes), 0);
}

TEST_F(IniFiles, DefinitionsStartAtTheirDefaults)
{
    const DBlock w = Words(DEffectDef());
    // These are the decays of FLARE, STRIP, SNAKE and COMBUST. The decay of FLASH, word 121,
    // starts at 0 instead and is checked with the zero words below.
    for (int word : {21, 61, 88, 99})
        EXPECT_FLOAT_EQ(w.F32(4 * word), -1.0f) << "decay " << word;
    // The first four are the speeds of ANI and STRIP and the heats of COMBUST and SPARK. The
    // others are red or alpha parts of main colours, which start at full strength.
    for (int word : {30, 44, 95, 101, 7, 10, 32, 35, 47, 74, 105, 108})
        EXPECT_FLOAT_EQ(w.F32(4 * word), 1.0f) << "word " << word;
    // Word 68 is the TexScale of SNAKE, word 70 its Period and word 102 the HeatDecay of SPARK.
    EXPECT_FLOAT_EQ(w.F32(4 * 68), 20.0f);
    EXPECT_FLOAT_EQ(w.F32(4 * 70), 0.1f);
    EXPECT_FLOAT_EQ(w.F32(4 * 102), 0.1f);
    // Second colours and the colour of FLASH start at zero, unlike the main colours above. The
    // last seven words are numbers, types, textures and the first sound index, where 0 stands for
    // none.
    for (int word : {11, 14, 51, 54, 78, 113, 116, 121, 0, 1, 4, 41, 67, 111, 123})
        EXPECT_EQ(w.U32(4 * word), 0u) << "word " << word;
}

TEST_F(IniFiles, GrammarEdgeCases)
{
    // A second block of the same number changes only what it names.
    ASSERT_TRUE(Load("EFX 5 FLARE Type 2 Size 10 FLARE SOUND Index 30 0 SOUND EFX\n"
                     "EFX 5 FLARE Size 20 FLARE EFX"));
    EXPECT_EQ(fx->definitions[5].flare.type, 2);
    EXPECT_FLOAT_EQ(fx->definitions[5].flare.size, 20.0f);
    EXPECT_EQ(fx->definitions[5].sound.index.first, 30);

    // Keywords without regard to case; 299 is the last number; a link to a number no block
    // defines finds the defaults there.
    ASSERT_TRUE(Load("efx 299 link 298 flare type 4 Flare eFx"));
    EXPECT_EQ(fx->definitions[299].flare.type, 4);
    EXPECT_EQ(fx->definitions[299].linked, &fx->definitions[298]);
    EXPECT_EQ(fx->definitions[298].number, 0);
    EXPECT_FLOAT_EQ(fx->definitions[298].flare.color.r, 1.0f);


    // Malformed values do not fail: an integer reads 0, a float keeps what it held.
    ASSERT_TRUE(Load("EFX 8 FLARE Type 3 Size 5 Type x Size y FLARE EFX"));
    // The second Type overwrites the 3 with 0, while the second Size leaves the 5 alone. This
    // leniency covers values inside a part; an effect number that is not a number fails, as
    // BadInputFailsNamingTheFileAndLine shows.
    EXPECT_EQ(fx->definitions[8].flare.type, 0);
    EXPECT_FLOAT_EQ(fx->definitions[8].flare.size, 5.0f);

    // A closing keyword as the very last token, with nothing after it, still closes.
    ASSERT_TRUE(Load("RENDERING FOV 45 50 55 Inscriptions RENDERING", false));
    EXPECT_TRUE(fx->inscriptions);
    EXPECT_NEAR(fx->fieldOfView[2], 55 * Deg, 1e-5);

    // Sound blocks: numbers, groups, flags in any case, names cut to 51 characters.
    const std::string longName(60, 'n');
    ASSERT_TRUE(Load("SOUNDSYSTEM MusicFade 1.5 SOUNDSYSTEM\nSOUNDGROUPS 3 2 9 0 SOUNDGROUPS\n"
                     "SOUNDS 7 3 nlX \"a\\b.wav\" 8 12 cf \"" + longName + "\" SOUNDS\n"
                     "MUSIC 29 0.5 \"end.mp3\" MUSIC"));
    EXPECT_FLOAT_EQ(fx->musicFade, 1.5f);
    const CSoundManager& m = *fx->soundManager;
    EXPECT_EQ(m.groups[3].voiceCount, 2);
    EXPECT_EQ(m.groups[3].voices[1].manager, &m);
    // Group 9 with no voices is valid at both limits: group 10 and a count of -1 are refused in
    // the bad input test.
    EXPECT_EQ(m.groups[9].voiceCount, 0);
    const CSoundSlot& s7 = m.sounds[7];
    EXPECT_EQ(s7.id, 7);
    EXPECT_STREQ(s7.fileName, "a\\b.wav");
    // The small n and l work like capitals, and the X sets none of the four flags checked here.
    EXPECT_TRUE(s7.nonPositional && s7.looping && !s7.distanceLevel && !s7.fixedFrequency);
    EXPECT_EQ(s7.groupRecord, &m.groups[3]);
    const CSoundSlot& s8 = m.sounds[8];
    EXPECT_TRUE(s8.distanceLevel && s8.fixedFrequency && !s8.looping);
    // Sound 8 names group 12. A sound may name a group that does not exist and then has no group
    // record, while defining such a group in SOUNDGROUPS is an error.
    EXPECT_EQ(s8.groupRecord, nullptr) << "a group beyond the table: the sound never plays";
    EXPECT_EQ(std::strlen(s8.fileName), 51u);
    // Track 29 is the highest number accepted; 30 and 0 are both refused in the bad input test.
    EXPECT_STREQ(fx->musicPlayer->tracks[29].fileName, "end.mp3");
    EXPECT_FLOAT_EQ(fx->musicPlayer->tracks[29].level, 0.5f);
}

// Goes through the full Init, which reads its files from universe/engine, rather than through
// Load. Each start uses a new DEfxBase, so that no table or error text carries over from the one
// before.
TEST_F(IniFiles, WithoutASoundSystemBlockTheMusicFadeIsZero)
{
    rendertest::NullSpace null;
    ASSERT_TRUE(null.Open());
    std::filesystem::create_directories(root + "universe/engine");
    std::ofstream(root + "universe/engine/rendering.ini") << "RENDERING FOV 60 60 60 RENDERING\r\n";
    std::ofstream(root + "universe/engine/sound.ini") << "MUSIC 1 1 \"x.wav\" MUSIC\r\n";
    // An effect file without any block is accepted, whereas a rendering file without its RENDERING
    // block is refused further down.
    std::ofstream(root + "universe/engine/efx.ini") << "\r\n";
    PPath::InvalidateCache();
    DEfxBase e;
    ASSERT_TRUE(e.Init(nullptr, null.space.get(), nullptr));
    EXPECT_FLOAT_EQ(e.musicPlayer->fadeTime, 0.0f);
    EXPECT_EQ(e.soundManager->device, nullptr);

    // A missing file fails start-up and is named.
    std::filesystem::remove(root + "universe/engine/efx.ini");
    // Needed after a removal as well as after a write, or a remembered path could still stand for
    // the deleted file.
    PPath::InvalidateCache();
    DEfxBase missing;
    EXPECT_FALSE(missing.Init(nullptr, null.space.get(), nullptr));
    EXPECT_EQ(missing.errorFile, "universe\\engine\\efx.ini");
    // No line was read, so the line number stays 0; the name alone tells what went wrong.
    EXPECT_EQ(missing.errorLine, 0u);

    // The rendering options cut away (the file down to its comments) fail start-up too.
    std::ofstream(root + "universe/engine/efx.ini") << "\r\n";
    std::ofstream(root + "universe/engine/rendering.ini") << "// Rendering options.\r\n// FOV: the fields of\r\n";
    PPath::InvalidateCache();
    DEfxBase cut;
    EXPECT_FALSE(cut.Init(nullptr, null.space.get(), nullptr));
    EXPECT_EQ(cut.errorFile, "universe\\engine\\rendering.ini");
    EXPECT_EQ(cut.errorLine, 3u);
    EXPECT_EQ(cut.errorText, "the file holds no RENDERING block");
}

TEST_F(IniFiles, BadInputFailsNamingTheFileAndLine)
{
    struct Case {
        const char* text;
        uint32_t line;
    } cases[] = {
        {"RENDERING\n FOV 60 60 60\n end\nRENDERING", 3},        // "end" closes nothing
        {"EFX 0\nEFX", 1},                                         // numbers out of range
        {"EFX 300\nEFX", 1},
        {"\nEFX x FLARE Type 1 FLARE EFX", 2},                     // not a number
        {"SOUNDGROUPS\n 10 4\nSOUNDGROUPS", 2},
        {"SOUNDGROUPS\n 2 -1\nSOUNDGROUPS", 2},                   // no such voice count
        {"SOUNDS\n 1 8 N \"a.wav\"\n 200 8 N \"b.wav\"\nSOUNDS", 3},
        {"SOUNDS\n one 8 N \"a.wav\"\nSOUNDS", 2},
        {"MUSIC\n 30 1 \"a.wav\"\nMUSIC", 2},
        {"MUSIC\n 0 1 \"a.wav\"\nMUSIC", 2},
        {"SOUNDSYSTEM\n MusicFade 2\n Volume 1\nSOUNDSYSTEM", 3}, // unknown keywords at every level
        {"EFX 3\n FLARE\n  Type 2\n  Speed 4\n FLARE\nEFX", 4},
        {"EFX 3\n Sparkle\nEFX", 2},
        {"SHADERS\nSHADERS", 1},
        {"EFX 3\n FLARE Type 2\nEFX\n", 3},                      // a part left open: its closer is missing
        {"EFX 3\n SPARK Count 4 Multiply 2 1 1 1 SPARK\nEFX", 2},  // Multiply belongs to three parts only
    };
    for (const Case& c : cases) {
        // A new effect system for each case keeps definitions and error fields of the last one
        // from hiding a wrong result.
        fx = NewEffects();
        EXPECT_FALSE(Load(c.text)) << c.text;
        EXPECT_EQ(fx->errorFile, "test.ini") << c.text;
        EXPECT_EQ(fx->errorLine, c.line) << c.text;
    }
}

TEST_F(IniFiles, AFileThatEndsInsideABlockFails)
{
    // A cut file: the end of the text never stands for a block's closing keyword.
    struct Case {
        const char* text;
        // The outer block that the error text must name. When a part such as FLARE or SPARK is cut
        // off as well, the message still names EFX.
        const char* block;
    } cases[] = {
        {"RENDERING\r\n FOV 60 60 60\r\n", "RENDERING"},
        {"SOUNDSYSTEM\r\n MusicFade 2", "SOUNDSYSTEM"},
        {"SOUNDGROUPS\r\n 1 4\r\n", "SOUNDGROUPS"},
        {"SOUNDS\r\n 1 8 N \"a.wav\"\r\n", "SOUNDS"},
        {"MUSIC\r\n 1 1 \"a.wav\"\r\n", "MUSIC"},
        {"EFX 3\r\n FLARE Type 2 FLARE\r\n", "EFX"},
        {"EFX 3\r\n FLARE Type 2\r\n", "EFX"}, // the part and its effect
        {"EFX 3 Link 4 EFX\r\nEFX 4 SPARK", "EFX"},
    };
    for (const Case& c : cases) {
        fx = NewEffects();
        EXPECT_FALSE(Load(c.text)) << c.text;
        EXPECT_EQ(fx->errorFile, "test.ini") << c.text;
        // The exact line is left open here; it is enough that one is given, unlike the 0 for a
        // file that is missing.
        EXPECT_GE(fx->errorLine, 1u) << c.text;
        EXPECT_EQ(fx->errorText, std::string("the file ends before the block ") + c.block + " is closed") << c.text;
    }
    // The same blocks closed load.
    fx = NewEffects();
    // Shows that the failures above come from the missing closing keywords and not from the
    // contents of the blocks.
    EXPECT_TRUE(Load("RENDERING FOV 60 60 60 RENDERING\r\nEFX 3 FLARE Type 2 FLARE EFX\r\n")) << fx->errorText;
}
