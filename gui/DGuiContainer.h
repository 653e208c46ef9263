#pragma once
// CONTAINER (kind 1011): a component that holds other components. It builds, draws and feeds
// input to its children, offsets them by its own position minus a scroll position, can clip
// them to its rectangle ("Clipper") and can reveal them with a sweeping scan bar ("Efx" 1
// horizontal, 2 vertical, 400 pixels a second). It draws nothing else and never stops the
// window's input search. Every ".cont" file below "gui\containers\" is read at start-up into a
// prototype, which "PreDefined" definitions and screens clone.

#include "gui/DGuiComponent.h"

#include <vector>

class DGuiContainer : public DGuiComponent {
public:
    explicit DGuiContainer(DGuiManager* manager) : DGuiComponent(manager) {}
    // Deletes every child.
    ~DGuiContainer() override;

    // Base Init, kind 1011, stop flag off, the reveal animator.
    bool Init(const char* name, const DGuiComponentDef& def);
    // A CONTAINER definition (after its kind keyword and name); null when it fails.
    static DGuiContainer* Create(DGuiManager* manager, const char* name, DFile* file);
    // A prototype file read as one definition under the name.
    static DGuiContainer* LoadFile(DGuiManager* manager, const char* name, const char* path);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float x, float y, uint32_t msg, bool dbl) override;
    void Show() override;
    void Hide() override;
    void Enable() override;
    void Disable() override;
    void SetFilter(const DColor& c) override;
    void SetOverrideColor(const DColor& c) override;
    void UseOverrideColor(bool on) override;
    void SetParent(DGuiComponent* p) override;
    void SetClipParent(DGuiComponent* p) override;
    bool MoveBy(float dx, float dy) override;
    void SetSize(int32_t w, int32_t h) override;
    DGuiComponent* Clone() override;
    void SetHandler(DGuiWindow* window) override;
    void ClearHandler() override;
    void Invalidate() override;

    void AddChild(DGuiComponent* c);
    DGuiComponent* FindChild(const char* name) const;
    DGuiComponent* GetChild(int index) const;
    int ChildCount() const { return int(children.size()); }
    void Measure();
    bool ContentFits() const { return def.h >= contentH; }
    void SetScroll(float x, float y);
    void FitToContent();
    void SetEfx(int kind);
    void StartEfx();
    void ResolveParents();

    // The first child definition that was left out while the container was read (one that
    // cannot be read): its file, line and why; empty when every child came.
    DGuiLoadError leftOut;
    bool clipper = false;
    int32_t effect = 0;
    DColor revealColor = {0, 0, 0, 0};
    std::vector<DGuiComponent*> children;
    int32_t contentW = 0, contentH = 0;
    float scrollX = 0, scrollY = 0;
    PGfxViewport viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    float reveal = 0;
    DAnimValue revealAnim{&reveal};

private:
    const PGfxViewport* ChildClip(const PGfxViewport* received);
};
