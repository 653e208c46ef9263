// The loudest the demo can get: every sound of its table at once next to the listener, both
// radio channels speaking and the battle music, with every volume slider at its maximum, mixed
// on the memory output. The mixer keeps the sum inside the sample range (it turns it down
// rather than clipping it), while quieter mixes pass it untouched.

#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/CWaveIO.h"
#include "effects/DEfxBase.h"
#include "engine/DSettings.h"
#include "platform/PAudioOut.h"

#include "support/RenderSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace loudmix_test {

struct Peak {
    int peak = 0;
    int atFullScale = 0; // samples at -32768 or 32767
};

// Starts everything the demo can play at the given slider level and mixes `seconds`.
Peak MixEverything(float level, float seconds)
{
    rendertest::LooseFiles loose;
    rendertest::NullSpace null;
    EXPECT_TRUE(null.Open());
    g_Settings.SetDefaults();
    g_Settings.soundEnabled = 1;
    for (float& l : g_Settings.soundLevels)
        l = level;
    CWaveIO io;
    PWaveFormat primary;
    MakePcmFormat(&primary, 2, 44100, 16);
    EXPECT_TRUE(io.Init(nullptr, &P_SOUND_DRIVER_MEMORY, &primary, true));
    std::snprintf(io.m_soundDirectory, sizeof io.m_soundDirectory, "%s", "sound\\");
    Peak result;
    {
        DEfxBase fx;
        EXPECT_TRUE(fx.Init(nullptr, null.space.get(), &io)) << fx.errorFile << " " << fx.errorText;
        std::snprintf(fx.musicPlayer->musicDirectory, sizeof fx.musicPlayer->musicDirectory, "%s", "music\\");
        CSoundManager& sounds = *fx.soundManager;
        EXPECT_TRUE(sounds.PreloadSounds());
        fx.musicPlayer->Play(3);
        fx.musicPlayer->Update(0.1f);
        // Every sound a few units in front of the listener: each at its full level.
        const float close[3] = {0.0f, 0.0f, 10.0f};
        int started = 0;
        for (const CSoundSlot& slot : sounds.sounds)
            if (slot.id != 0) {
                sounds.PlaySound(close, slot.id, 0, 1.0f);
                ++started;
            }
        EXPECT_GE(started, 10);
        EXPECT_TRUE(sounds.PlayVoice(0, "dialogs\\DLG_Ashmere_Hail.wav", 1.0f, 2));
        EXPECT_TRUE(sounds.PlayVoice(1, "speech\\fight.wav", 1.0f, 2));
        auto* out = static_cast<PMemoryAudioOut*>(io.m_device->Output());
        for (float t = 0.0f; t < seconds; t += 0.05f) {
            sounds.Update(0.05f);
            fx.musicPlayer->Update(0.05f);
            out->Advance(2205);
            for (int16_t s : out->Samples()) {
                result.peak = std::max(result.peak, std::abs(int(s)));
                result.atFullScale += s == 32767 || s == -32768;
            }
        }
    }
    io.Done();
    return result;
}

TEST(LoudMix, EverySoundAtOnceAtEveryMaximumStaysBelowFullScale)
{
    const Peak loud = MixEverything(1.0f, 2.5f);
    EXPECT_EQ(loud.atFullScale, 0);
    EXPECT_LE(loud.peak, 32000) << "headroom below full scale";
    EXPECT_GT(loud.peak, 16000) << "and the battle is still loud";
}

} // namespace loudmix_test
