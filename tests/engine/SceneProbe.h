#pragma once
// A node that records what the scene does to it: updates (with their dt), culls and renders,
// in one journal shared by the nodes of a test, and its own deletion. A hook may run inside
// its update (to delete nodes, shake the camera ...). With bounds off its Cull leaves the
// visibility as it stands, like a plain node's.

#include "engine/DBoundedNode.h"
#include "engine/DScene.h"

#include <functional>
#include <string>
#include <vector>

namespace scenetest {

struct Journal {
    // "U:name", "C:name", "R:name", "X:name" (deleted), "0:name" and "1:name" (asked ahead
    // at that stage)
    std::vector<std::string> events;
    std::vector<float> dts;

    std::vector<std::string> Only(char kind) const
    {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e[0] == kind)
                out.push_back(e.substr(2));
        return out;
    }
};

class ProbeNode : public DBoundedNode {
public:
    ProbeNode(Journal* j, std::string n, bool withBounds = false) : journal(j), name(std::move(n)), bounds(withBounds) {}
    ~ProbeNode() override { journal->events.push_back("X:" + name); }

    void Update(float dt) override
    {
        journal->events.push_back("U:" + name);
        journal->dts.push_back(dt);
        DBoundedNode::Update(dt);
        if (auto hook = onUpdate) // a copy: the hook may delete this node, and itself with it
            hook(*this);
    }
    void AskAhead(int stage) const override { journal->events.push_back(std::to_string(stage) + ":" + name); }
    void Cull() override
    {
        journal->events.push_back("C:" + name);
        if (bounds)
            DBoundedNode::Cull();
    }
    void Render() override
    {
        journal->events.push_back("R:" + name);
        if (auto hook = onRender)
            hook(*this);
    }

    Journal* journal;
    std::string name;
    bool bounds;
    std::function<void(ProbeNode&)> onUpdate;
    std::function<void(ProbeNode&)> onRender;
};

// A probe attached to a scene under a parent (type code 0), placed at a position.
inline ProbeNode* AddProbe(DScene& scene, Journal& journal, const std::string& name, DNode* parent = nullptr,
                           PVector3 at = {0, 0, 0}, bool withBounds = false)
{
    auto* n = new ProbeNode(&journal, name, withBounds);
    n->Attach(&scene, parent, 0);
    PMatrixTranslation(&n->local, at.x, at.y, at.z);
    return n;
}

} // namespace scenetest
