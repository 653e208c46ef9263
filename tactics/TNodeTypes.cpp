/*
 * Ties each tactical type code to a function that makes an empty object of its class, so the node
 * factory can create these nodes from the code alone.
 */
#include "tactics/TNodeTypes.h"

#include "engine/DNodeFactory.h"
#include "tactics/CityTubeNet.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "tactics/TEngine.h"
#include "tactics/TFormation.h"
#include "tactics/TShield.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TTraffic.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"

namespace {

// The node part of a new, empty object of the class (the whole object for the plain nodes).
template <class T> DNode* NewTacticalNode() { return new T(); }

} // namespace

// The TScene constructor calls this too, so it runs again for each scene made and must stay
// harmless when repeated.
void RegisterTacticalNodeTypes()
{
    // Each class named here needs a default constructor and an implicit conversion to DNode*, or
    // its template instance does not compile.
    RegisterNodeCreator(NodeShip, &NewTacticalNode<TShip>);
    RegisterNodeCreator(NodeDevice, &NewTacticalNode<TDevice>);
    RegisterNodeCreator(NodeWeapon, &NewTacticalNode<TWeapon>);
    RegisterNodeCreator(NodeShield, &NewTacticalNode<TShield>);
    RegisterNodeCreator(NodeEngine, &NewTacticalNode<TEngine>);
    RegisterNodeCreator(NodeFormation, &NewTacticalNode<TFormation>);
    RegisterNodeCreator(NodeTraffic, &NewTacticalNode<TTraffic>);
    RegisterNodeCreator(NodeWeaponTurret, &NewTacticalNode<TWeaponTurret>);
    RegisterNodeCreator(NodeShot, &NewTacticalNode<TShot>);
    RegisterNodeCreator(NodeSceneGate, &NewTacticalNode<SceneGate>);
    RegisterNodeCreator(NodeCityTubeNet, &NewTacticalNode<CityTubeNet>);
}
