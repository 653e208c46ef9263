// What a battle, a movie and a city ask of the system scene behind them, and of its bodies.

#include "_game/ASystem.h"
#include "_game/DPlanet.h"
#include "_game/DStarBody.h"

// Hands over a captureless maker; each call returns a newly allocated scene as a plain pointer.
void ASystem::Register()
{
    SetBackgroundMaker([]() -> TBackground* { return new ASystem(); });
}

void ASystem::SelectLocationBody(UEntity* celestial) { SelectPlanet(celestial); }

TBackgroundPlanet* ASystem::BackgroundPlanet(UEntity* celestial) const { return FindPlanet(celestial); }

// The pointer leads into the body node itself, so it holds only while that node lives; null when
// nothing is selected or the selected planet has no body.
const PMatrix* ASystem::SelectedPlanetFrame() const
{
    if (!selectedPlanet || !selectedPlanet->planetBody)
        return nullptr;
    return &selectedPlanet->planetBody->world;
}

// A snapshot in star list order that skips stars giving no light, so it can be empty.
std::vector<TBackground::StarLight> ASystem::StarLights() const
{
    std::vector<StarLight> lights;
    for (DStarBody* star = stars.head; star; star = star->nextStar)
        if (star->givesLight)
            lights.push_back({star->direction, star->brightness});
    return lights;
}

DNode* DPlanet::StarNode() { return starBody; }

DNode* DPlanet::PlanetNode() { return planetBody; }

void DPlanet::GiveToMovie() { movieControlled = true; }

void DPlanet::SetStarShine(bool flares, float brightness)
{
    if (!starBody)
        return;
    starBody->glowOn = starBody->raysOn = flares;
    starBody->brightnessFactor = brightness;
}
