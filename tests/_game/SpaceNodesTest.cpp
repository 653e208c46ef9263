// The space scenes' node classes as the node factory makes them: the star cloud family under
// its codes 30 to 34, dust and galaxy markers, and the celestial bodies, two of which are mesh
// nodes.

#include "_game/DGalaxyMarks.h"
#include "_game/DPlanet.h"
#include "_game/DPlanetBody.h"
#include "_game/DStarBody.h"
#include "_game/DSpaceDust.h"
#include "_game/DStarCloudNode.h"
#include "_game/SpaceNodeTypes.h"
#include "engine/DMeshNode.h"
#include "engine/DNodeFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <memory>

TEST(SpaceNodes, TheFactoryMakesEachClassUnderItsCode)
{
    struct Case {
        int32_t code;
        std::function<bool(DNode*)> is;
    };
    const Case cases[] = {
        {NodeStarCloud, [](DNode* n) { return typeid(*n) == typeid(DStarCloudNode); }},
        {NodeGalaxyCloud, [](DNode* n) { return dynamic_cast<DGalaxyCloud*>(n) != nullptr; }},
        {NodeMistOuter, [](DNode* n) { return dynamic_cast<DMistOuter*>(n) != nullptr; }},
        {NodeMistInner, [](DNode* n) { return dynamic_cast<DMistInner*>(n) != nullptr; }},
        {NodeSystemCloud, [](DNode* n) { return dynamic_cast<DSystemCloud*>(n) && dynamic_cast<DStarCloudNode*>(n); }},
        {NodeSpaceDust, [](DNode* n) { return dynamic_cast<DSpaceDust*>(n) != nullptr; }},
        {NodeGalaxyMarks, [](DNode* n) { return dynamic_cast<DGalaxyMarks*>(n) != nullptr; }},
        {NodePlanet, [](DNode* n) { return dynamic_cast<DPlanet*>(n) != nullptr; }},
        {NodeStarBody, [](DNode* n) { return dynamic_cast<DStarBody*>(n) != nullptr; }},
        {NodePlanetBody, [](DNode* n) { return dynamic_cast<DPlanetBody*>(n) && dynamic_cast<DMeshNode*>(n); }},
        {NodePlanetRings, [](DNode* n) { return dynamic_cast<DPlanetRings*>(n) && dynamic_cast<DMeshNode*>(n); }},
    };
    RegisterSpaceNodeTypes(); // what the application does at start-up
    for (const Case& c : cases) {
        std::unique_ptr<DNode> n(NewNodeOfType(c.code));
        ASSERT_NE(n, nullptr) << c.code;
        EXPECT_TRUE(c.is(n.get())) << c.code;
    }
    // The cloud classes other than the backdrop keep the plain node's record.
    EXPECT_EQ(DMistInner::kBlockSize, DNode::kBlockSize);
    EXPECT_EQ(DSystemCloud::kBlockSize, 467u);
}
