#pragma once
// Where the mixed signal goes: 44100 Hz, signed 16-bit, stereo, pulled from the sound
// device's mixer.
//   PSdlAudioOut    - the SDL audio device; its callback thread pulls the mixer.
//   PNullAudioOut   - pulls only when told to (Advance) and discards what it mixes.
//   PMemoryAudioOut - pulls when told to and hands back the samples, so tests can follow
//                     cursors, notifications and the exact output frame by frame.

#include <cstdint>
#include <vector>

class PSoundDevice;

class PAudioOut {
public:
    virtual ~PAudioOut() = default;
    // Begins pulling the device's mixer; false when the output cannot run.
    virtual bool Start(PSoundDevice* device) = 0;
    // Ends pulling; no mixer call is running or will run after it returns.
    virtual void Stop() = 0;
};

class PSdlAudioOut : public PAudioOut {
public:
    ~PSdlAudioOut() override;
    bool Start(PSoundDevice* device) override;
    void Stop() override;
    // The program ends right after its outputs stop: from now on Stop silences the SDL device
    // at once and leaves it to the end of the process, instead of waiting for SDL's audio
    // thread to play out its last buffers (some 50 ms at every exit). For the program's end
    // only: a device left so keeps its thread until the process ends.
    static void EndWithProcess();

private:
    // What the callback pulls, apart from the output: a device left to the process's end still
    // calls back after the output is gone.
    struct Link {
        PSoundDevice* device = nullptr;
        Link* nextLeft = nullptr; // the devices left to the process's end
    };
    static void Callback(void* link, uint8_t* stream, int len);

    Link* m_link = nullptr;
    uint32_t m_sdlDevice = 0;
    bool m_subsystem = false;
};

class PNullAudioOut : public PAudioOut {
public:
    bool Start(PSoundDevice* device) override;
    void Stop() override;
    // Mixes the next `frames` frames; every playing buffer moves on by that much.
    void Advance(uint32_t frames);

protected:
    PSoundDevice* m_device = nullptr;
    std::vector<int16_t> m_block;
};

class PMemoryAudioOut : public PNullAudioOut {
public:
    // The frames of the last Advance, interleaved left, right.
    const std::vector<int16_t>& Samples() const { return m_block; }
};
