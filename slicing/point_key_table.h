#pragma once

#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <vector>

// Grid identity of contour points: an end (x, y) in mm is the point
// (round(x * 10000), round(y * 10000)), halves away from zero. std::llround is used on purpose:
// qRound64 rounds negative halves towards positive infinity and would split points that the
// slicer must treat as one.
struct PointKey
{
    qint64 kx = 0;
    qint64 ky = 0;
    friend bool operator==(const PointKey &a, const PointKey &b) { return a.kx == b.kx && a.ky == b.ky; }
    friend bool operator!=(const PointKey &a, const PointKey &b) { return !(a == b); }
};

// std::llround without the library call: below 2^52 the fraction v - trunc(v) is exact, so
// comparing it with one half rounds exactly as llround does; larger or non-finite values are
// left to llround itself.
inline qint64 roundHalfAwayFromZero(double v)
{
    if (!(std::fabs(v) < 4503599627370496.0))
        return static_cast<qint64>(std::llround(v));
    const qint64 t = static_cast<qint64>(v);
    const double fraction = v - static_cast<double>(t);
    // Without branches: the fractions of slicer coordinates are random, so a branch would
    // mispredict about every second time.
    return t + static_cast<qint64>(fraction >= 0.5) - static_cast<qint64>(fraction <= -0.5);
}

inline PointKey pointKeyOf(double x, double y)
{
    return PointKey{roundHalfAwayFromZero(x * 10000.0), roundHalfAwayFromZero(y * 10000.0)};
}

inline double keyCoordinate(qint64 k)
{
    return static_cast<double>(k) / 10000.0;
}

inline std::uint64_t hashPointKey(const PointKey &k)
{
    return (static_cast<std::uint64_t>(k.kx) * 1315423911ull) ^
           (static_cast<std::uint64_t>(k.ky) * 2654435761ull);
}

// Insertion-ordered table of keys: entry i is the i-th distinct key inserted, so walking
// 0..size()-1 is the first-appearance order and never depends on hash values. Sized up front
// for the expected number of keys so it never rehashes in a pass. Each slot holds its key, so a
// lookup in a large table costs one cache miss, not two.
template <typename Key, std::uint64_t (*HashOf)(const Key &)> class OrderedKeyTable
{
public:
    explicit OrderedKeyTable(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2 + 2)
            capacity <<= 1;
        slots.assign(capacity, Slot());
        mask = capacity - 1;
        shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --shift;
        keys.reserve(expected);
    }

    // Index of the key, adding it at the end when new.
    int insert(const Key &key, bool *added = nullptr)
    {
        size_t slot = slotOf(key);
        for (;;) {
            const Slot &s = slots[slot];
            if (s.index < 0)
                break;
            if (s.key == key) {
                if (added)
                    *added = false;
                return s.index;
            }
            slot = (slot + 1) & mask;
        }
        if (keys.size() * 2 + 2 > slots.size()) {
            grow();
            return insert(key, added);
        }
        const int index = static_cast<int>(keys.size());
        keys.push_back(key);
        slots[slot].key = key;
        slots[slot].index = index;
        if (added)
            *added = true;
        return index;
    }

    int find(const Key &key) const
    {
        size_t slot = slotOf(key);
        for (;;) {
            const Slot &s = slots[slot];
            if (s.index < 0)
                return -1;
            if (s.key == key)
                return s.index;
            slot = (slot + 1) & mask;
        }
    }

    int size() const { return static_cast<int>(keys.size()); }
    const Key &key(int index) const { return keys[static_cast<size_t>(index)]; }

private:
    struct Slot
    {
        Key key{};
        int index = -1;
    };

    size_t slotOf(const Key &key) const
    {
        // The key hash is multiplicative, so its low bits follow only the low bits of the
        // coordinates; a Fibonacci step spreads it over the slots.
        return static_cast<size_t>((HashOf(key) * 0x9E3779B97F4A7C15ull) >> shift) & mask;
    }

    void grow()
    {
        std::vector<Key> old;
        old.swap(keys);
        OrderedKeyTable bigger(old.size() * 2 + 8);
        for (const Key &k : old)
            bigger.insert(k);
        *this = std::move(bigger);
    }

    std::vector<Key> keys;
    std::vector<Slot> slots;
    size_t mask = 0;
    int shift = 64;
};

using PointKeyTable = OrderedKeyTable<PointKey, hashPointKey>;
