#pragma once
// Breakpoint curve: vertices sorted by key, sampled into tables.

#include <cstdint>

#include "core/QLList.h"
#include "core/QLObject.h"
#include "core/QLRange.h"

namespace quorlane {

/** Three doubles; a breakpoint vertex is (key, value, 0). */
struct QL3Point
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const QL3Point&) const = default;
};

/** Breakpoint curve: vertices (key, value) kept in ascending key order with unique keys, and a
    key range that addVertex and deleteVertex keep up to date (movePoint and the two vertices
    of a new curve leave it alone). A new or cleared curve holds (0, 0) and (1, 0) with the range
    (0, 0). Threads: one owner at a time; edits allocate, reads never do. */
class QLBreakPointEnv : public QLObject
{
public:
    /** The vertices (0, 0) and (1, 0), range (0, 0). Event thread. Allocates. */
    QLBreakPointEnv();
    /** Starts from the new-curve state and adds every vertex of other with addVertex (so (0, 0)
        and (1, 0) stay unless other holds those keys with other values). Allocates. */
    QLBreakPointEnv(const QLBreakPointEnv& other);
    QLBreakPointEnv& operator=(const QLBreakPointEnv&) = delete;
    ~QLBreakPointEnv() override = default;

    /** A copy made by the copy constructor. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLBreakPointEnv". Never allocates. */
    const char* getClassName() const override;

    /** A vertex with an equal key takes the new value; otherwise the vertex goes before the
        first larger key, or to the end. The range then grows to include the key. Allocates. */
    virtual void addVertex(double key, double value);
    /** Removes vertex i (nothing for an index out of range). Removing the first vertex starts
        the range at the new first key, removing the last ends it at the new last key; removing
        the only vertex leaves the range as it was. Never allocates. */
    virtual void deleteVertex(int i);
    /** Number of vertices. Never allocates. */
    virtual int getVertexCount() const;
    /** Key and value of vertex i; both 0 for an index out of range. Never allocates. */
    virtual void getVertexByIndex(int i, double& key, double& value) const;
    /** Moves vertex i (nothing for an index out of range or when both equal the vertex's).
        Vertex 0 keeps its key. Another vertex takes the key, kept strictly between its
        neighbours' keys: a key at or beyond a neighbour stops min(0.001, 1 % of the old gap)
        short of it; a NaN key keeps the old key. The range is not updated. Never allocates. */
    virtual void movePoint(int i, double key, double value);
    /** Index of the vertex nearest to (key, value), the first of equals, when its distance is
        below radius; -1 otherwise. The search starts from a squared distance of 2 at index 0,
        so with a radius above sqrt(2) a curve with no vertex nearer than that answers 0.
        An empty curve answers -1. Never allocates. */
    virtual int getVertexByPoint(double key, double value, double radius) const;
    /** The value at key: the vertex's value for an equal key; otherwise, with k the first
        vertex at or above key, the value of the vertex before k (the first vertex when there is
        none) or, when interpolating, the straight line between those two. Beyond the last
        vertex the last value; 0 for an empty curve. Never allocates. */
    virtual double getValueAt(double key, std::uint8_t interpolate) const;
    /** Samples the curve into n entries: keys [0, 1] map onto the table, each pair of
        neighbours writes round((x1 - x0) * n) steps from y0 toward y1 (the last vertex's own
        value is not written), entries past the last written one repeat it, a table with
        nothing written is all 0. The flag has no effect. Never allocates. */
    virtual void getAllValues(double* out, int n, std::uint8_t flag) const;
    /** End of the key range (start + span). Never allocates. */
    virtual double getMaxKey() const;
    /** Start of the key range. Never allocates. */
    virtual double getMinKey() const;
    /** A copy of the key range. Never allocates. */
    virtual QLFRange getKeyRange() const;
    /** Back to the new-curve state. May allocate. */
    virtual void clear();

private:
    using Link = QLListLink<QL3Point>;
    Link* linkAt(int i) const;
    void appendDefaults();

    QLFRange keyRange{0.0, 0.0};
    QLList<QL3Point> vertices;   // ascending keys, unique
};

}   // namespace quorlane
