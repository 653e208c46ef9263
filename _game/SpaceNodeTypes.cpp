/*
 * Tells the node factory how to build the space scenes' nodes by pairing type codes with creator
 * functions. The creators are instances of one template, so supporting another class takes its
 * include and one more registration here.
 */
#include "_game/SpaceNodeTypes.h"

#include "_game/DGalaxyMarks.h"
#include "_game/DPlanet.h"
#include "_game/DPlanetBody.h"
#include "_game/DStarBody.h"
#include "_game/DSpaceDust.h"
#include "_game/DStarCloudNode.h"
#include "engine/DNodeFactory.h"

namespace {

// The factory needs a plain function, and a constructor's address can't be taken. T must derive
// from DNode and construct without arguments; the new node is handed over as a raw pointer.
template <class T> DNode* NewSpaceNode() { return new T(); }

} // namespace

void RegisterSpaceNodeTypes()
{
    RegisterNodeCreator(NodeStarCloud, &NewSpaceNode<DStarCloudNode>);
    RegisterNodeCreator(NodeGalaxyCloud, &NewSpaceNode<DGalaxyCloud>);
    RegisterNodeCreator(NodeMistOuter, &NewSpaceNode<DMistOuter>);
    RegisterNodeCreator(NodeMistInner, &NewSpaceNode<DMistInner>);
    RegisterNodeCreator(NodeSystemCloud, &NewSpaceNode<DSystemCloud>);
    RegisterNodeCreator(NodeSpaceDust, &NewSpaceNode<DSpaceDust>);
    RegisterNodeCreator(NodeGalaxyMarks, &NewSpaceNode<DGalaxyMarks>);
    RegisterNodeCreator(NodePlanet, &NewSpaceNode<DPlanet>);
    RegisterNodeCreator(NodeStarBody, &NewSpaceNode<DStarBody>);
    RegisterNodeCreator(NodePlanetBody, &NewSpaceNode<DPlanetBody>);
    RegisterNodeCreator(NodePlanetRings, &NewSpaceNode<DPlanetRings>);
}
