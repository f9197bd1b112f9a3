#pragma once

#include <cstddef>

namespace sdtest {

// Makes every allocation of `from` bytes or more fail with std::bad_alloc while it lives, as on
// a machine out of memory. Only programs that link memory_shortage.cpp, which replaces the
// global allocation functions, may use it.
struct MemoryShortage
{
    explicit MemoryShortage(std::size_t from = 128 * 1024);
    ~MemoryShortage();
    MemoryShortage(const MemoryShortage &) = delete;
    MemoryShortage &operator=(const MemoryShortage &) = delete;
};

} // namespace sdtest
