// The software mixer: simultaneous 3D voices mixed in blocks of 1024 frames, as the audio
// callback pulls them. "realtime_fraction" is the share of real time the mixing takes
// (printed with an SI prefix and a time unit: "2.07ms" is 0.00207, a fifth of a percent of one core).

#include "platform/PAudioOut.h"
#include "platform/PSoundBuffer.h"
#include "platform/PSoundDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t BlockFrames = 1024;

struct Scene {
    PSoundDevice* device = nullptr;
    PSound3DListener* listener = nullptr;

    // `voices` looping mono sounds of one second, spread round the listener; with `moving`
    // they fly past (Doppler) and play at their own pitch (resampled).
    Scene(int voices, bool moving)
    {
        device = PSoundDevice::Create(std::make_unique<PNullAudioOut>());
        PSoundBuffer* primary = device->CreateBuffer({PSBCAPS_PRIMARYBUFFER | PSBCAPS_CTRL3D, 0, nullptr});
        listener = primary->GetListener();
        listener->SetDistanceFactor(0.001f, PS3D_IMMEDIATE);
        PWaveFormat f{PWAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        std::vector<int16_t> tone(44100);
        for (int v = 0; v < voices; ++v) {
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = int16_t(8000 * std::sin(6.2831853 * (200.0 + 37.0 * v) * double(i) / 44100.0));
            PSoundBuffer* b = device->CreateBuffer({0x40030 | PSBCAPS_CTRLVOLUME, uint32_t(tone.size() * 2), &f});
            void *p1, *p2;
            uint32_t n1, n2;
            b->Lock(0, 0, &p1, &n1, &p2, &n2, PSBLOCK_ENTIREBUFFER);
            std::memcpy(p1, tone.data(), n1);
            b->Unlock(p1, n1, p2, n2);
            PSound3DBuffer* s = b->Get3D();
            float angle = 6.2831853f * float(v) / float(voices);
            s->SetMinDistance(2000.0f, PS3D_IMMEDIATE);
            s->SetPosition(5000.0f * std::cos(angle), 300.0f * float(v % 5), 5000.0f * std::sin(angle), PS3D_IMMEDIATE);
            if (moving) {
                s->SetVelocity(-40000.0f * std::sin(angle), 0, 40000.0f * std::cos(angle), PS3D_IMMEDIATE);
                b->SetFrequency(22050 + 1000 * uint32_t(v));
            }
            b->SetVolume(-300 * (v % 4));
            b->Play(PSBPLAY_LOOPING);
        }
    }
    ~Scene() { device->Release(); }
};

void MixVoices(benchmark::State& state, bool moving)
{
    Scene scene(int(state.range(0)), moving);
    std::vector<int16_t> out(BlockFrames * 2);
    for (auto _ : state) {
        scene.device->Mix(out.data(), BlockFrames);
        benchmark::DoNotOptimize(out.data());
    }
    double audioSeconds = double(state.iterations()) * BlockFrames / PSoundDevice::MixRate;
    state.counters["realtime_fraction"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Mix3DVoices(benchmark::State& state) { MixVoices(state, false); }
void BM_Mix3DVoicesMovingResampled(benchmark::State& state) { MixVoices(state, true); }

} // namespace

BENCHMARK(BM_Mix3DVoices)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_Mix3DVoicesMovingResampled)->Arg(32);

BENCHMARK_MAIN();
