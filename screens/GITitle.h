#pragma once
// The caption that mission scripts put over the tactical scene ("Title"): optional lines with
// the date, the star system and the celestial body of the scene's location, then a text. It
// hides by itself twelve seconds after it was shown, unless it was shown as persistent.

#include "gui/GIInterface.h"

class DGuiListBox;

class GITitle : public GIInterface {
public:
    static constexpr float kShowSeconds = 12.0f;

    const char* GetName() override { return "Title"; }
    void Tick(float dt) override;

    // The window with its LISTBOX "text"; false without.
    bool Init();
    // Writes the chosen lines and the text (null: none) from the first row down and shows
    // the caption; the twelve seconds start again.
    // While the mission status screen is open the caption would stand in its frame: a caption
    // shown then waits, hidden, with its clock stopped, until the screen closes.
    void Show(bool withDate, bool withSystem, bool withCelestial, const char* text, bool persistent);
    // The mission status screen opens over the battle: a shown caption is put away.
    void Hold();
    // It closes: the caption put away or written meanwhile shows again.
    void Release();
    // The script takes the caption away, also one waiting for the status screen to close.
    void Dismiss();

    DGuiListBox* lines = nullptr;
    float clock = 0.0f;
    bool persistent = false;
    bool held = false;
};
