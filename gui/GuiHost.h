#pragma once
// What the interface asks of the game that runs it: the application (its renderer, sound
// device, mouse and keys), the GUI manager that loads the screens' windows, the main text
// overlay they write into and the effect system whose sound manager plays the interface
// sounds. The game application is the host while it lives: it registers itself when made and
// goes again when deleted. Without a host a screen loads no window and takes no renderer or
// overlay, and interface sounds are silent.

class DApplication;
class DEfxBase;
class DGuiManager;
class DTextOverlay;

class GuiHost {
public:
    virtual ~GuiHost();

    virtual DApplication* Application() = 0;
    virtual DGuiManager* GuiManager() = 0;
    virtual DTextOverlay* MainOverlay() = 0;
    virtual DEfxBase* Effects() = 0;

    // The registered host, or null.
    static GuiHost* Current() { return current; }
    // The registered host's application, or null.
    static DApplication* HostApplication() { return current ? current->Application() : nullptr; }
    // Makes host the current one; Unregister forgets it when it is the current one.
    static void Register(GuiHost* host) { current = host; }
    static void Unregister(GuiHost* host);

private:
    static GuiHost* current;
};
