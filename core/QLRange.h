#pragma once
// Integer and floating-point ranges: a start and a span.

#include <cstdint>

namespace quorlane {

/** Integer range: start and length (span). A plain value. */
class QLIRange
{
public:
    QLIRange() = default;
    QLIRange(std::int64_t rangeStart, std::int64_t rangeLength) : start(rangeStart), length(rangeLength) {}
    QLIRange(const QLIRange&) = default;
    QLIRange& operator=(const QLIRange&) = default;
    virtual ~QLIRange() = default;

    std::int64_t start = 0;
    std::int64_t length = 0;
};

/** Floating-point range: start and length (span). A plain value. */
class QLFRange
{
public:
    QLFRange() = default;
    QLFRange(double rangeStart, double rangeLength) : start(rangeStart), length(rangeLength) {}
    QLFRange(const QLFRange&) = default;
    QLFRange& operator=(const QLFRange&) = default;
    virtual ~QLFRange() = default;

    double start = 0.0;
    double length = 0.0;
};

}   // namespace quorlane
