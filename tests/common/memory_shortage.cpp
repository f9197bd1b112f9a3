#include "memory_shortage.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation of a program that links this file goes through here, so that a test can make
// the large ones fail as they would on a machine out of memory.
namespace {
constexpr std::size_t noLimit = ~std::size_t(0);
std::atomic<std::size_t> refusedFrom{noLimit};

void *allocate(std::size_t size)
{
    if (size >= refusedFrom.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace sdtest {
MemoryShortage::MemoryShortage(std::size_t from)
{
    refusedFrom = from;
}
MemoryShortage::~MemoryShortage()
{
    refusedFrom = noLimit;
}
} // namespace sdtest

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
