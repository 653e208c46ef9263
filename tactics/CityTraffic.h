#pragma once
// The city's transport traffic between its hub stations, as the scene traffic object runs
// it in a city scene: new transports every 0.3 to 0.6 seconds while fewer than the wanted
// number are under way, the centre hub sending its docked transports off again, and the
// scene filled with a third of the wanted number at once.
//
// This is the seam to the scene traffic object (TTraffic): its operations carry the same
// names and meanings (Init, the listed ships, the wanted count, Fill, Update), so the city
// can hand its hubs to that object in its place. The city updates it once per frame.

#include <vector>

class TScene;
class TShip;
class TShot;

class CityTraffic {
public:
    // Stores the scene. Always true.
    bool Init(TScene* scene);
    // Launches transports from outside the scene to random listed ships until a third of
    // the wanted count is under way (docked ones included). False when a launch fails.
    bool Fill();
    // Counts down to the next launch attempt and launches (or re-launches) one transport.
    void Update(float dt);
    // The transports under way for this traffic (boat kind 6 flying to a listed ship),
    // counted up to the limit; docked ones only when asked.
    int CountUnderWay(int limit, bool withDocked) const;
    // A random transport class of the city's list (0 when the list is empty).
    static int TransportClass();
    // A listed ship at random.
    TShip* RandomShip() const;
    bool Listed(const TShip* ship) const;

    TScene* scene = nullptr;
    std::vector<TShip*> ships; // not owned
    int wanted = 0;
    float launchCountdown = 0.0f;

private:
    static void SetDelay(TShot* shot);
};
