#pragma once
// The GUI's text component (EDITBOX, kind 1001): one line of text shown through its window's
// text layer: a caption, a number or a value written by a screen, or a field the player types
// into. It can draw a border, a background panel and a pointer triangle, fade, and type its
// text out character by character. Its text is always stored in upper case, and every glyph it
// draws carries its component id as key, so it removes exactly its own glyphs.
//
// Events (code 102): 2000 left press, 2001 left double click, 2002 right press, 2003 right
// double click, 2004 editing begins, 2005 Enter or Esc typed while editing, 2006 a character
// was inserted.

#include "gui/DGuiComponent.h"

class DTextLayer;

struct DGuiEditBoxDef {
    uint8_t readOnly = 1;
    int32_t font = 1;
    int32_t fontSize = 0;  // 0..6 a row of the size table, any other value a size
    int32_t hAlign = 1;    // 0 left, 1 centre, 2 right
    DColor textColor = {0, 0, 0, 0};
    uint8_t hasBorder = 0;
    DColor borderColor = {0, 0, 0, 0};
    uint8_t hasBackground = 0;
    DColor backgroundColor = {0, 0, 0, 0};
    uint8_t hasPointer = 0;
    float tipX = 0, tipY = 0;
    int32_t clickSound = 0;
    float spacing = 3.0f;
    int32_t typeOutMode = 0; // 0 plain, 1 typed out with a block cursor
    float charSpacing = 0;
    int32_t mouseEffect = 0;
};

class DGuiEditBox : public DGuiComponent {
public:
    static constexpr int MaxText = 255;
    struct SizeRow {
        float size, scale;
    };
    static const SizeRow SizeTable[7];
    // The size and scale of a font size value: rows 0..6 from the table, else (size, 1).
    static SizeRow SizeOf(int32_t fontSize);

    explicit DGuiEditBox(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiEditBox() override;

    bool Init(const char* name, const DGuiComponentDef& def, const DGuiEditBoxDef& box);
    // The factory's loader: the header, then the keywords until END.
    static DGuiEditBox* Load(DGuiManager* manager, const char* name, DFile* file);
    // A box from "gui\<name>.editbox" (the same header and keywords); null when missing or bad.
    static DGuiEditBox* LoadFile(DGuiManager* manager, const char* name);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float x, float y, uint32_t msg, bool dbl) override;
    void Show() override;
    void Hide() override;
    DGuiComponent* Clone() override;

    void SetText(const char* text);
    int GetText(char* buffer, size_t size) const;
    const char* Text() const { return m_text; }
    void SetNumber(int value);
    void SetFloat(float value);
    bool GetInt(int* out) const;
    bool GetFloat(float* out) const;
    void SetWritable(bool writable);
    float TextExtent();
    // The pen's start from the box's left edge for the box's alignment, given its width and the text's extent.
    float AlignedStart(float width, float extent) const;
    float TextExtentRange(const char* first, const char* end);
    float PrefixExtent(const char* text, size_t length);
    void StartTypeOut();
    void StartTypeOutHeld();
    void Fade(bool out);
    void ResetFade();
    bool TypingOut() const { return typingOut; }

    DGuiEditBoxDef box;
    uint8_t editing = 0;
    int32_t cursor = 0;
    uint8_t heldBack = 0;
    DTextLayer* drawnLayer = nullptr;
    float typedCount = 0;
    float fadeValue = 0;
    DAnimValue typeOut{&typedCount};
    DAnimValue fade{&fadeValue};
    uint8_t typingOut = 0;
    float textExtent = 0;

private:
    void RemoveGlyphs();
    bool Insert(int c);
    char m_text[MaxText + 1] = " ";
};
