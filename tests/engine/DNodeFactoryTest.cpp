// The node factory: the engine's own classes under their codes, and the codes of the
// subsystems above it made through the creators those register (none until they do).

#include "engine/DCameraNode.h"
#include "engine/DMeshNode.h"
#include "engine/DNodeFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace d_node_factory_test {

namespace {

// A node of a higher subsystem, as a test stands it in.
struct StandIn : DNode {
    static inline int made = 0;
};
DNode* NewStandIn()
{
    ++StandIn::made;
    return new StandIn();
}
DNode* NewPlainNode() { return new DNode(); }

// Keeps a code's creator and puts it back afterwards, so that a test leaves the table as it
// found it.
struct KeptCreator {
    int32_t code;
    DNodeCreator kept;
    explicit KeptCreator(int32_t c) : code(c), kept(NodeCreator(c)) {}
    ~KeptCreator() { RegisterNodeCreator(code, kept); }
};

} // namespace

TEST(NodeFactory, TheEnginesOwnClassesNeedNoRegistration)
{
    std::unique_ptr<DNode> plain(NewNodeOfType(NodePlain));
    ASSERT_NE(plain, nullptr);
    const DNode& node = *plain;
    EXPECT_EQ(typeid(node), typeid(DNode));
    std::unique_ptr<DNode> camera(NewNodeOfType(NodeCamera));
    EXPECT_NE(dynamic_cast<DCameraNode*>(camera.get()), nullptr);
    std::unique_ptr<DNode> mesh(NewNodeOfType(NodeMesh));
    EXPECT_NE(dynamic_cast<DMeshNode*>(mesh.get()), nullptr);

    // Their codes cannot be taken over.
    for (int32_t code : {NodePlain, NodeCamera, NodeMesh, NodeEffect, NodeGridSphere}) {
        EXPECT_FALSE(RegisterNodeCreator(code, &NewStandIn)) << code;
        EXPECT_EQ(NodeCreator(code), nullptr) << code;
    }
}

TEST(NodeFactory, AHigherCodeIsMadeByItsRegisteredCreator)
{
    KeptCreator keep(NodeShip);
    ASSERT_TRUE(RegisterNodeCreator(NodeShip, nullptr));
    EXPECT_EQ(NewNodeOfType(NodeShip), nullptr) << "no creator, no node";

    StandIn::made = 0;
    ASSERT_TRUE(RegisterNodeCreator(NodeShip, &NewStandIn));
    EXPECT_EQ(NodeCreator(NodeShip), &NewStandIn);
    std::unique_ptr<DNode> ship(NewNodeOfType(NodeShip));
    EXPECT_NE(dynamic_cast<StandIn*>(ship.get()), nullptr);
    EXPECT_EQ(StandIn::made, 1);

    // A second registration replaces the first.
    ASSERT_TRUE(RegisterNodeCreator(NodeShip, &NewPlainNode));
    std::unique_ptr<DNode> other(NewNodeOfType(NodeShip));
    EXPECT_EQ(dynamic_cast<StandIn*>(other.get()), nullptr);
    EXPECT_EQ(StandIn::made, 1);
}

TEST(NodeFactory, UnknownCodesAreRefused)
{
    for (int32_t code : {-1, 2, 19, 36, 99, 107, 131, 1000}) {
        EXPECT_FALSE(RegisterNodeCreator(code, &NewStandIn)) << code;
        EXPECT_EQ(NodeCreator(code), nullptr) << code;
        EXPECT_EQ(NewNodeOfType(code), nullptr) << code;
    }
}

} // namespace d_node_factory_test
