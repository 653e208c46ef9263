#pragma once
// A celestial body of the battle's background scene, as a movie sees it: the movie takes
// the body's star or planet node over from its orbit, places it each frame, and turns a
// star's flares on and off.

class DNode;

class TBackgroundPlanet {
public:
    // The body's star node (null for a planet) and planet sphere (null for a star).
    virtual DNode* StarNode() = 0;
    virtual DNode* PlanetNode() = 0;
    // The body's radius as its node shows it.
    virtual float Radius() const = 0;
    // The movie moves the body from now on; its orbit leaves it where the movie puts it.
    virtual void GiveToMovie() = 0;
    // A star's glow and rays on or off, and its brightness factor (nothing for a planet).
    virtual void SetStarShine(bool flares, float brightness) = 0;

protected:
    ~TBackgroundPlanet() = default;
};
