#pragma once
// What the script library asks of the main view beyond what the screens ask of it (the
// screens' view, screens/ScreenView.h): whether the player may zoom out of the system view,
// whether a scene's "SceneInit" rules run now, and a movie to play. The main view implements
// it and is registered from its making until it goes; without one the calls do nothing.

class LibraryView {
public:
    // The player may zoom out of the system view to the galaxy map.
    virtual void SetReady(bool on) = 0;
    // A scene's "SceneInit" rules run now (a mode chosen then is the mode to return to).
    virtual bool InSceneInit() const = 0;
    // The movie plays; the event follows its end.
    virtual void PlayMovie(const char* movie, const char* event) = 0;

    // The registered view, or null.
    static LibraryView* Main() { return main; }
    static void Register(LibraryView* view) { main = view; }
    // Forgets view when it is the registered one.
    static void Unregister(LibraryView* view)
    {
        if (main == view)
            main = nullptr;
    }

protected:
    ~LibraryView() = default;

private:
    static inline LibraryView* main = nullptr;
};
