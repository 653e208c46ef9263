#pragma once
// The player's commands: named tactics the player gives the selected own ships against a
// target from the command page of the tactical interface (close in, run away, recon, send
// bombers, stealth, artillery, drain shields, destroy hull, attack devices). Each command is
// one static object that rates how well a ship can carry it out from its working devices and
// issues itself by binding the ship's command rule set of the same name (the universe's
// "commands" scripts). Every command registers itself at program start, in a fixed order.

#include <vector>

class TShip;

class PlayerCommand {
public:
    // Appends the command to the registry.
    PlayerCommand();
    virtual ~PlayerCommand() = default;
    PlayerCommand(const PlayerCommand&) = delete;
    PlayerCommand& operator=(const PlayerCommand&) = delete;

    virtual const char* GetName() { return "N/A"; }
    // How well the ship can carry the command out: 0, 0.25, 0.5 or 1.
    virtual float Rate(TShip* ship) = 0;

    // Gives the command to the ship against the target: a follower leaves its formation,
    // the ship's command rule set becomes the command of this name with "target" in its
    // start event, and the ship is marked as commanded by the player. Its pilot leaves the
    // player mode while the command runs (TShip::ClearCommand puts it back). Nothing for a
    // missing ship or target.
    void Issue(TShip* ship, TShip* target);

    // Every command in registration order.
    static const std::vector<PlayerCommand*>& All();
    // The command of that name, ignoring case (the last one on a tie); null when none.
    static PlayerCommand* Find(const char* name);
};
