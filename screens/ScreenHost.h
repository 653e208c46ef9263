#pragma once
// What the screens ask of the game application beyond what the interface asks of it
// (GuiHost): the message box and the end of a modal run, saving, loading and starting a game,
// the saved games' folder and names, and the cache of the speakers' pictures. The game
// application registers itself when made and goes when deleted. Without it the screens run
// on their own: no box shows, nothing is saved, loaded or started, and no saved game is
// listed.

#include <string>

class NpcPictureCache;

class ScreenHost {
public:
    virtual ~ScreenHost();

    // The message box with the texts of the two keys (mode 0 OK, 1 OK and Cancel, 3 Yes, No
    // and Cancel); 1 OK, 2 Cancel, 6 Yes or 7 No.
    virtual int MessageBox(const char* titleKey, const char* textKey, int mode) = 0;
    // What a modal screen calls to end its run with a result.
    virtual void EndModal(int result) = 0;
    virtual bool SaveGame(const char* name) = 0;
    virtual bool LoadGame(const char* name) = 0;
    // What a load that did not load left of the game: the game that ran goes on as it was
    // (also when nothing of the file was read), no game ran (the start screen stays), or the
    // game that ran could not be kept and a new one began.
    enum class LoadRefusal { GameKept, NoGame, NewGame };
    virtual LoadRefusal LastLoadRefusal() = 0;
    virtual bool NewGame() = 0;
    // The saved games' folder, once what a save cut off halfway left there has gone.
    virtual std::string TidySaveFolder() = 0;
    // Whether name is one a saved game may have, and the path of the saved game of that name.
    virtual bool IsSaveFileName(const char* name) = 0;
    virtual std::string SaveFilePath(const char* name) = 0;
    virtual NpcPictureCache* PictureCache() = 0;

    // The registered host, or null.
    static ScreenHost* Current() { return current; }
    static void Register(ScreenHost* host) { current = host; }
    // Forgets host when it is the registered one.
    static void Unregister(ScreenHost* host);

private:
    static ScreenHost* current;
};
