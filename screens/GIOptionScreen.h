#pragma once
// The option screen ("OptionScreen"): edits the display and sound settings record. Every
// change reaches the renderer, the sound system and the global record at once; OK stores the
// record in the settings file, Cancel and Esc put back what the screen was opened with. It is
// opened from the start screen's options entry and returns to the start screen's menu.
//
// On this platform the adapter is the one SDL and OpenGL give the window, and no adapter
// offers the three-monitor modes: both values are kept in the record as they are. A new
// resolution or window mode takes effect on the SDL window at the next start.

#include "engine/DSettings.h"
#include "gui/GIInterface.h"

#include <cstdint>

class DGuiButton;
class DGuiComponent;
class DGuiSlider;

class GIOptionScreen : public GIInterface {
public:
    const char* GetName() override { return "OptionScreen"; }
    // Hides and shows the screen again.
    void Refresh() override;
    // Esc: the opening values come back and the screen returns to the start screen's menu.
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    // Takes the global record as the working copy and its backup; writes the controls.
    void OnShow() override;

    // The base Init; false without the window.
    bool Init();

    // Writes the working record into the controls.
    void UpdateControls();
    // Applies the working record to the renderer and the sound system and copies it into
    // the global record.
    void Apply();
    // Quality preset 0..3: mesh and texture quality and the flags; controls; Apply.
    void ApplyPreset(int preset);
    // A flag button reported its state: the bit follows it; Apply.
    void SetFlag(uint32_t bit, uint32_t event);
    // Hides the screen and opens the start screen's menu.
    void Back();

    // The component of that name anywhere in the window (inside frames too), or null.
    DGuiComponent* Find(const char* name) const;

    bool restartNeeded = false;
    bool reloadNeeded = false;
    DSettings backup = {};
    DSettings working = {};

    // The adapter's abilities as the last Apply or UpdateControls saw them.
    uint32_t caps = 0;

    // The resolution buttons, widths and heights.
    struct Resolution {
        const char* button;
        const char* label;
        int32_t width, height;
    };
    static const Resolution kResolutions[4];
    // The flag buttons and their labels (null: none).
    struct FlagButton {
        uint32_t bit;
        const char* button;
        const char* label;
    };
    static const FlagButton kFlagButtons[15];

private:
    void SetButton(const char* name, bool on);
    void SetSlider(const char* name, float value);
    void ShowNamed(const char* name, bool show);
    uint32_t QueryCaps() const;
};
