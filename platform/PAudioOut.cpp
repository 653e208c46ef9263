#include "platform/PAudioOut.h"

#include "platform/PSoundDevice.h"

#include <SDL.h>

#include <cstring>

namespace {
bool g_endWithProcess = false;
} // namespace

// ---------------------------------------------------------------------------------------
// SDL audio

PSdlAudioOut::~PSdlAudioOut()
{
    Stop();
}

bool PSdlAudioOut::Start(PSoundDevice* device)
{
    if (m_sdlDevice || !device)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    m_subsystem = true;
    m_link = new Link();
    m_link->device = device;

    SDL_AudioSpec want{};
    want.freq = int(PSoundDevice::MixRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024; // about 23 ms per callback
    want.callback = &PSdlAudioOut::Callback;
    want.userdata = m_link;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the card wants.
    m_sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!m_sdlDevice) {
        Stop();
        return false;
    }
    SDL_PauseAudioDevice(m_sdlDevice, 0);
    return true;
}

void PSdlAudioOut::EndWithProcess() { g_endWithProcess = true; }

void PSdlAudioOut::Stop()
{
    if (m_sdlDevice && g_endWithProcess) {
        // The callback runs under the device's lock: after this it pulls nothing more.
        SDL_LockAudioDevice(m_sdlDevice);
        m_link->device = nullptr;
        SDL_UnlockAudioDevice(m_sdlDevice);
        SDL_PauseAudioDevice(m_sdlDevice, 1);
        static Link* left = nullptr; // kept reachable to the end
        m_link->nextLeft = left;
        left = m_link;
        m_link = nullptr;
        m_sdlDevice = 0;
        m_subsystem = false;
        return;
    }
    if (m_sdlDevice) {
        // Closing waits for a running callback to return.
        SDL_CloseAudioDevice(m_sdlDevice);
        m_sdlDevice = 0;
    }
    if (m_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
    }
    delete m_link;
    m_link = nullptr;
}

void PSdlAudioOut::Callback(void* link, uint8_t* stream, int len)
{
    PSoundDevice* device = static_cast<Link*>(link)->device;
    if (!device) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    uint32_t frames = uint32_t(len) / 4;
    // SDL hands out a byte stream aligned for its sample format.
    device->Mix(reinterpret_cast<int16_t*>(stream), frames);
}

// ---------------------------------------------------------------------------------------
// Outputs pulled on demand

bool PNullAudioOut::Start(PSoundDevice* device)
{
    m_device = device;
    return device != nullptr;
}

void PNullAudioOut::Stop()
{
    m_device = nullptr;
}

void PNullAudioOut::Advance(uint32_t frames)
{
    m_block.resize(size_t(frames) * 2);
    if (m_device && frames)
        m_device->Mix(m_block.data(), frames);
}
