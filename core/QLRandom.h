#pragma once
// The process-wide random generator: a 48-bit linear congruential generator, so a seed
// always gives the same sequence (the noise of a patch renders the same after setSeed).

#include <atomic>
#include <cstdint>

#include "core/QLRange.h"
#include "core/QLSingletonHolder.h"
#include "core/QLVector.h"

namespace quorlane {

/** Random numbers from one shared 48-bit state: seed = (seed x 0x5DEECE66D + 0xB) mod 2^48,
    each draw answering bits 16 to 47. The state advances by one compare-and-swap, so several
    threads may share the generator: their draws interleave, each draw takes the next value of
    the one sequence, and no value is handed out twice. Draws that take several values
    (flipRandomBit, randomizeBlock, the ranged helpers) may interleave with other threads'.
    Any thread, lock-free; never allocates, except getInstance() on first use. */
class QLRandom
{
public:
    /** The singleton, seeded with QLTime's current time at creation; safe when several
        threads ask first at once. Any thread. Allocates on first use. */
    static QLRandom* getInstance();

    /** Seeded with QLTime's current time. */
    QLRandom();
    QLRandom(const QLRandom&) = delete;
    QLRandom& operator=(const QLRandom&) = delete;

    //==== virtual operations, in slot order ====
    virtual ~QLRandom() = default;
    /** "QLRandom". */
    virtual const char* getClassName() const;
    /** Sets the state; only its low 48 bits take part in the sequence. */
    virtual void setSeed(std::int64_t seed);
    virtual std::int64_t getSeed() const;
    /** Bit 0 of getInt32(). */
    virtual bool getBool();
    /** -1 when getBool() is true, else 1. */
    virtual std::int32_t getPosNeg();
    /** True when p >= 1; false when p <= 0 or NaN; otherwise draws c in [0, 1] and answers
        p >= 1 - c. */
    virtual bool getTrueByChance(double p);
    /** getInt32() AND 0xFF. */
    virtual std::uint8_t getUInt8();
    /** getInt32() AND 0x7F: 0 to 127. */
    virtual std::int8_t getInt8();
    /** Advances the state and answers its bits 16 to 47. After setSeed(0): 0, 4232237, 178803790. */
    virtual std::int32_t getInt32();
    /** A value from r.start to r.start + r.length inclusive (the draw taken as unsigned, modulo
        r.length + 1); r.start, without a draw, when r.length < 1. Wraps to 32 bits. */
    virtual std::int32_t getInt32(const QLIRange& r);
    /** ((getInt32() AND 0x7FFFFFFF) x r.length) x (1 / 2147483647) + r.start: from r.start to
        r.start + r.length inclusive. */
    virtual double getFloat(const QLFRange& r);
    /** An index drawn with the probabilities of the weights: r = getFloat over [0, max(total, 0)],
        then the first index at which r <= the running sum, or at which the running sum reaches
        the total. -1 for a null or empty vector, or when no index qualifies (NaN weights). */
    virtual std::int32_t getWeightedOutcome(const QLVector<double>* weights);
    /** Inverts one random bit of one random byte of the n bytes and answers the new byte;
        does nothing and answers 0 for a null buffer or n < 1. */
    virtual std::uint8_t flipRandomBit(void* bytes, std::int32_t n);
    /** Fills the n bytes with successive getInt8() values (each 0 to 127); nothing for a null
        buffer or n < 1. */
    virtual void randomizeBlock(void* bytes, std::int32_t n);

    //==== runs of draws ====
    /** out[k] := the value of n successive getFloat(r) calls, the n states taken at once by one
        compare-and-swap (the values the calls would give where no other thread draws between
        them; another thread's draws come before or after the run, never inside it). Nothing
        for a null buffer or n < 1. Any thread, lock-free. Never allocates. */
    void getFloats(double* out, std::int32_t n, const QLFRange& r);
    /** io[k] += the same values. */
    void addFloats(double* io, std::int32_t n, const QLFRange& r);

private:
    /** Takes the next n states at once, handing each state's getFloat(r) value to use in order. */
    template <class Use>
    void drawRun(std::int32_t n, const QLFRange& r, Use&& use);

    static QLSingletonHolder<QLRandom> mgpSingletonInstance;

    std::atomic<std::int64_t> seed;
    const double scale = 4.656612875245797e-10;   // the double nearest to 1 / 2147483647
};

}   // namespace quorlane
