#pragma once
// Test nodes and a builder for small networks described as text: "AB-D" is a layer of four
// slots holding nodes A, B and D with slot 2 empty.

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <pthread.h>

#include "network/QLNetwork.h"

namespace quorlane::test {

/** A node that knows its name and records its own destruction. */
class NamedNode : public QLNetNode
{
public:
    NamedNode(char nodeName, int inputs, int outputs, std::set<char>* destroyedNames)
        : name(nodeName), destroyed(destroyedNames)
    {
        setPortCount(QLIODIR_INPUT, inputs);
        setPortCount(QLIODIR_OUTPUT, outputs);
    }
    ~NamedNode() override
    {
        if (destroyed != nullptr)
            destroyed->insert(name);
    }
    NamedNode* ptrCopy() const override { return new NamedNode(name, inputPortCount, outputPortCount, nullptr); }
    char name;

private:
    std::set<char>* destroyed;
};

/** A route as four numbers, comparable and printable. */
struct Route
{
    int srcNode, srcPort, dstNode, dstPort;
    bool operator==(const Route& o) const
    {
        return std::tie(srcNode, srcPort, dstNode, dstPort) == std::tie(o.srcNode, o.srcPort, o.dstNode, o.dstPort);
    }
};

inline std::ostream& operator<<(std::ostream& os, const Route& r)
{
    return os << "{" << r.srcNode << "," << r.srcPort << "->" << r.dstNode << "," << r.dstPort << "}";
}

/** Fills layer 0 of net: one slot per character ('-' empty), every node with the same port
    counts, then the routes, made with wrap so that they may point at empty slots. */
inline void buildLayer(QLNetwork& net, const std::string& slots, const std::vector<Route>& routes,
                       std::set<char>* destroyed, int inputs = 2, int outputs = 2)
{
    for (char c : slots)
    {
        if (c == '-')
            net.replaceNode(0, net.getNodeCount(0), nullptr);   // an index past the end appends
        else
            net.addNode(0, new NamedNode(c, inputs, outputs, destroyed));
    }
    for (const Route& r : routes)
        net.makeConnection(0, r.srcNode, r.srcPort, r.dstNode, r.dstPort, 1);
}

/** Fills layer 0 of net with a chain of that many one-input, one-output nodes named 'n', each
    node i > 0 feeding node i - 1, so that node 0 is fed by the whole chain. */
inline void buildChain(QLNetwork& net, int nodes)
{
    for (int i = 0; i < nodes; ++i)
        net.addNode(0, new NamedNode('n', 1, 1, nullptr));
    for (int i = 1; i < nodes; ++i)
        net.makeConnection(0, i, 0, i - 1, 0, 0);
}

/** The layer's slots as text, as buildLayer takes them. */
inline std::string slotsOf(const QLNetwork& net, int layer = 0)
{
    std::string text;
    for (int i = 0; i < net.getNodeCount(layer); ++i)
    {
        const auto* node = dynamic_cast<const NamedNode*>(net.getNodeAt(layer, i));
        text += node != nullptr ? node->name : '-';
    }
    return text;
}

/** The layer's routes in list order. */
inline std::vector<Route> routesOf(const QLNetwork& net, int layer = 0)
{
    std::vector<Route> routes;
    for (int i = 0; i < net.getRouteCount(layer); ++i)
    {
        const QLNetRoute* r = net.getRouteAt(layer, i);
        routes.push_back(Route{r->srcNode, r->srcPort, r->dstNode, r->dstPort});
    }
    return routes;
}

/** Runs work on a new thread with a 256 KiB stack and waits for it: a walk that recursed once
    per node of a long chain would overflow it. */
inline void runOnSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const int created = pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    if (created == 0)
        pthread_join(thread, nullptr);
    else
        work();
}

}   // namespace quorlane::test
