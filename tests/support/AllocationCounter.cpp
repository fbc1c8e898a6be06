#include "AllocationCounter.h"

#if defined(__GLIBC__)
 #include <cerrno>
 #include <cstddef>
 #include <malloc.h>

// The C library's own allocator under its internal names: the replacements below forward to it.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);
#endif

namespace nuvlox::testing
{
namespace
{
// Initial-exec: reading it never allocates, not even on a thread's first call into malloc.
#if defined(__GNUC__)
__attribute__ ((tls_model ("initial-exec")))
#endif
thread_local ThreadAllocationCounter* innermost = nullptr;
} // namespace

ThreadAllocationCounter::ThreadAllocationCounter() noexcept : enclosing (innermost)
{
    innermost = this;
}

ThreadAllocationCounter::~ThreadAllocationCounter()
{
    innermost = enclosing;
}

bool ThreadAllocationCounter::isAvailable() noexcept
{
#if defined(__GLIBC__)
    return true;
#else
    return false;
#endif
}

struct AllocationHooks
{
    static void allocated (int64_t bytes) noexcept
    {
        for (auto* c = innermost; c != nullptr; c = c->enclosing)
        {
            c->allocationCount.fetch_add (1, std::memory_order_relaxed);
            const auto now = c->held.fetch_add (bytes, std::memory_order_relaxed) + bytes;
            if (now > c->peak.load (std::memory_order_relaxed))
                c->peak.store (now, std::memory_order_relaxed); // only this thread writes it
        }
    }

    static void released (int64_t bytes) noexcept
    {
        for (auto* c = innermost; c != nullptr; c = c->enclosing)
        {
            c->releaseCount.fetch_add (1, std::memory_order_relaxed);
            c->held.fetch_sub (bytes, std::memory_order_relaxed);
        }
    }

#if defined(__GLIBC__)
    static int64_t sizeOf (void* p) noexcept { return p != nullptr ? (int64_t) malloc_usable_size (p) : 0; }

    // Counted whether or not it succeeds: asking is what a real-time thread must not do.
    static void* obtained (void* p) noexcept
    {
        if (innermost != nullptr)
            allocated (sizeOf (p));
        return p;
    }
#endif
};
} // namespace nuvlox::testing

#if defined(__GLIBC__)
using nuvlox::testing::AllocationHooks;

extern "C"
{
void* malloc (size_t size) { return AllocationHooks::obtained (__libc_malloc (size)); }
void* calloc (size_t n, size_t size) { return AllocationHooks::obtained (__libc_calloc (n, size)); }
void* memalign (size_t alignment, size_t size) { return AllocationHooks::obtained (__libc_memalign (alignment, size)); }
void* aligned_alloc (size_t alignment, size_t size) { return AllocationHooks::obtained (__libc_memalign (alignment, size)); }

int posix_memalign (void** p, size_t alignment, size_t size)
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    auto* q = AllocationHooks::obtained (__libc_memalign (alignment, size));
    if (q == nullptr)
        return ENOMEM;
    *p = q;
    return 0;
}

void* realloc (void* p, size_t size)
{
    if (nuvlox::testing::innermost == nullptr)
        return __libc_realloc (p, size);

    const auto before = AllocationHooks::sizeOf (p);
    auto* q = __libc_realloc (p, size);
    // A failed resize keeps the old block; otherwise the old block is gone, in place or not.
    if (p != nullptr && (q != nullptr || size == 0))
        AllocationHooks::released (before);
    if (size != 0 || p == nullptr)
        AllocationHooks::allocated (AllocationHooks::sizeOf (q));
    return q;
}

void free (void* p)
{
    if (p != nullptr && nuvlox::testing::innermost != nullptr)
        AllocationHooks::released (AllocationHooks::sizeOf (p));
    __libc_free (p);
}
}
#endif
