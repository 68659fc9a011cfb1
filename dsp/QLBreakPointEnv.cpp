/*
 * Keeps a breakpoint curve as a linked list of (key, value, 0) points sorted by key, with a
 * separate key range that only addVertex, deleteVertex and clear change. Index-based calls walk
 * the list from the head through linkAt, so they cost time in proportion to the index. getValueAt
 * reads the curve by key, and getAllValues walks neighbouring pairs into a table.
 */
#include "dsp/QLBreakPointEnv.h"

#include <cmath>

namespace quorlane {

namespace {

constexpr double kMoveGap = 0.001;          // the most a moved key stops short of a neighbour
constexpr double kMoveGapFraction = 0.01;   // ... or this share of the old gap, if smaller
constexpr double kSearchStart = 2.0;        // squared distance the nearest-vertex search starts from

}   // namespace

QLBreakPointEnv::QLBreakPointEnv()
{
    appendDefaults();
}

QLBreakPointEnv::QLBreakPointEnv(const QLBreakPointEnv& other) : QLObject(other)
{
    appendDefaults();
    // Going through addVertex keeps the order and grows the range from (0, 0). For example, other
    // keys 0.5 and 2 give the range (0, 2), while other keys 0 and 1 only replace the default
    // values.
    for (const Link* link = other.vertices.getHead(); link != nullptr; link = link->next)
        addVertex(link->value.x, link->value.y);
}

QLObject* QLBreakPointEnv::ptrCopy() const
{
    return new QLBreakPointEnv(*this);
}

const char* QLBreakPointEnv::getClassName() const
{
    return "QLBreakPointEnv";
}

void QLBreakPointEnv::appendDefaults()
{
    // Appended directly: the range stays (0, 0).
    vertices.appendItem(QL3Point{0.0, 0.0, 0.0});
    vertices.appendItem(QL3Point{1.0, 0.0, 0.0});
}

// Walks i links from the head and returns null for a negative index or one at or past the count.
QLBreakPointEnv::Link* QLBreakPointEnv::linkAt(int i) const
{
    if (i < 0)
        return nullptr;
    Link* link = vertices.getHead();
    for (int k = 0; k < i && link != nullptr; ++k)
        link = link->next;
    return link;
}

void QLBreakPointEnv::addVertex(double key, double value)
{
    bool placed = false;
    int index = 0;
    // index counts the links passed, so insertItemAt puts the point where the first larger key
    // was. For example, keys 0, 0.5, 1 and key 0.7 insert at index 2.
    for (Link* link = vertices.getHead(); link != nullptr; link = link->next, ++index)
    {
        if (link->value.x == key)
        {
            link->value.y = value;
            link->value.z = 0.0;
            placed = true;
            break;
        }
        if (link->value.x > key)
        {
            vertices.insertItemAt(index, QL3Point{key, value, 0.0});
            placed = true;
            break;
        }
    }
    if (!placed)
        vertices.appendItem(QL3Point{key, value, 0.0});

    // Example: with range (0, 1), key -0.5 gives start -0.5 and length 1.5, keeping the end at 1,
    // while key 3 gives length 3. A NaN key matches no comparison: it is appended and leaves the
    // range alone.
    if (key < keyRange.start)
    {
        keyRange.length += keyRange.start - key;
        keyRange.start = key;
    }
    else if (key > keyRange.start + keyRange.length)
    {
        keyRange.length = key - keyRange.start;
    }
}

void QLBreakPointEnv::deleteVertex(int i)
{
    const int count = vertices.getCount();
    if (i < 0 || i >= count)
        return;
    // With a single vertex there is no neighbour to take the range from: it stays.
    if (count >= 2)
    {
        // Example: keys 0.2, 0.5, 1 with range (0.2, 0.8). Deleting index 0 gives (0.5, 0.5), and
        // deleting index 2 gives length 0.3. The clamp at 0 covers a neighbour moved by movePoint
        // past the range.
        if (i == 0)
        {
            const double oldEnd = keyRange.start + keyRange.length;
            keyRange.start = linkAt(1)->value.x;
            const double span = oldEnd - keyRange.start;
            keyRange.length = span > 0.0 ? span : 0.0;
        }
        else if (i == count - 1)
        {
            const double span = linkAt(count - 2)->value.x - keyRange.start;
            keyRange.length = span > 0.0 ? span : 0.0;
        }
    }
    // The range is set first because linkAt(1) and linkAt(count - 2) must read the list while it
    // still holds vertex i.
    vertices.removeItemAt(i);
}

int QLBreakPointEnv::getVertexCount() const
{
    return vertices.getCount();
}

void QLBreakPointEnv::getVertexByIndex(int i, double& key, double& value) const
{
    const Link* link = i < vertices.getCount() ? linkAt(i) : nullptr;
    key = link != nullptr ? link->value.x : 0.0;
    value = link != nullptr ? link->value.y : 0.0;
}

void QLBreakPointEnv::movePoint(int i, double key, double value)
{
    Link* link = i < vertices.getCount() ? linkAt(i) : nullptr;
    if (link == nullptr)
        return;
    const double oldKey = link->value.x;
    // Only an unchanged key and value return early; a new value with the same key still gets
    // stored.
    if (key == oldKey && value == link->value.y)
        return;
    link->value.y = value;
    // The value is already stored, so vertex 0 and a NaN key still take the new value.
    if (i == 0 || std::isnan(key))   // a NaN key would break the order
        return;

    const double previousKey = link->prev->value.x;
    if (key <= previousKey)
    {
        // Example: previous key 0.5, old key 0.55, requested 0.4 gives a gap of 0.0005, so the key
        // becomes 0.5005. Taking the old gap's share keeps the key strictly inside it.
        const double gap = kMoveGapFraction * (oldKey - previousKey);
        key = previousKey + (gap < kMoveGap ? gap : kMoveGap);
    }
    else if (link->next != nullptr && key >= link->next->value.x)
    {
        // The last vertex has no next link, so it may move to any larger key without the range
        // following.
        const double nextKey = link->next->value.x;
        const double gap = kMoveGapFraction * (nextKey - oldKey);
        key = nextKey - (gap < kMoveGap ? gap : kMoveGap);
    }
    link->value.x = key;
}

int QLBreakPointEnv::getVertexByPoint(double key, double value, double radius) const
{
    if (vertices.getHead() == nullptr)
        return -1;
    double best = kSearchStart;
    int bestIndex = 0;
    int index = 0;
    for (const Link* link = vertices.getHead(); link != nullptr; link = link->next, ++index)
    {
        const double dx = link->value.x - key;
        const double dy = link->value.y - value;
        const double d2 = dx * dx + dy * dy;
        if (d2 < best)
        {
            best = d2;
            bestIndex = index;
        }
    }
    return std::sqrt(best) < radius ? bestIndex : -1;
}

double QLBreakPointEnv::getValueAt(double key, std::uint8_t interpolate) const
{
    const Link* first = vertices.getHead();
    if (first == nullptr)
        return 0.0;
    const Link* k = first;
    // The negated test lets a NaN key pass every vertex, so it gets the last value.
    while (k != nullptr && !(k->value.x >= key))
        k = k->next;
    if (k == nullptr)   // beyond the last vertex
        return vertices.getTail()->value.y;
    if (k->value.x == key)
        return k->value.y;
    const Link* before = k->prev;
    // k is the head: a key below the first key gives the first value.
    if (before == nullptr)
        return first->value.y;
    if (interpolate == 0)
        return before->value.y;
    // Keys are unique and sorted, so span is above 0. Example: (0, 0) and (1, 2) at key 0.25 give
    // 0.5.
    const double span = k->value.x - before->value.x;
    return before->value.y + (key - before->value.x) * (k->value.y - before->value.y) / span;
}

void QLBreakPointEnv::getAllValues(double* out, int n, std::uint8_t /*flag*/) const
{
    if (out == nullptr || n < 1)
        return;
    int position = 0;
    double last = 0.0;
    bool written = false;
    const Link* left = vertices.getHead();
    for (const Link* right = left != nullptr ? left->next : nullptr; right != nullptr && position < n;
         left = right, right = right->next)
    {
        // Kept in floating point: a step count from far-apart or non-finite keys never meets an
        // integer conversion, and the writes stop at the end of the table.
        const double exact = (right->value.x - left->value.x) * static_cast<double>(n);
        // Rounds half up. Example: n = 10 with keys 0 and 0.25 gives exact 2.5, so 3 steps. A
        // negative or NaN product fails the test below, and the pair is skipped.
        double steps = std::trunc(exact);
        if (exact - steps >= 0.5)
            steps += 1.0;
        if (!(steps > 0.0))
            continue;
        const double y0 = left->value.y;
        // Dividing by steps stops one step short of y1, which the next pair writes first. For
        // example, 0 to 1 in 3 steps writes 0, 1/3, 2/3.
        const double slope = (right->value.y - y0) / steps;
        for (double j = 0.0; j < steps && position < n; j += 1.0)
        {
            last = y0 + j * slope;
            out[position++] = last;
            written = true;
        }
    }
    const double fill = written ? last : 0.0;
    while (position < n)
        out[position++] = fill;
}

double QLBreakPointEnv::getMaxKey() const
{
    return keyRange.start + keyRange.length;
}

double QLBreakPointEnv::getMinKey() const
{
    return keyRange.start;
}

QLFRange QLBreakPointEnv::getKeyRange() const
{
    return keyRange;
}

void QLBreakPointEnv::clear()
{
    while (vertices.getCount() > 0)
        vertices.removeItemAt(0);
    // appendDefaults bypasses addVertex, so the range must be reset here by hand.
    keyRange = QLFRange{0.0, 0.0};
    appendDefaults();
}

}   // namespace quorlane
