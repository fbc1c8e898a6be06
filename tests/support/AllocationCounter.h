#pragma once

// Heap traffic on one thread. The program that links this replaces the C allocator (malloc and
// its relatives, free), which every C++ allocation reaches too; the replacement counts each call
// made on a thread that has a counter armed, and passes every other call straight through.
// Other threads of the process (JUCE's own, a host's) are never counted, so what a
// counter sees depends only on the code that ran on its thread.
//
// Link it only into programs of their own: a sanitizer brings an allocator of its own and the
// two cannot both be the process's. Modules opened at run time bind to these functions only if
// the program exports them (ENABLE_EXPORTS).

#include <atomic>
#include <cstdint>

namespace nuvlox::testing
{
// Counts the allocations and releases made on the thread that creates it, from then until it
// is destroyed. Counters may nest on one thread; each sees everything made while it lives. The
// counts may be read from any thread.
class ThreadAllocationCounter
{
public:
    ThreadAllocationCounter() noexcept;
    ~ThreadAllocationCounter();

    ThreadAllocationCounter (const ThreadAllocationCounter&) = delete;
    ThreadAllocationCounter& operator= (const ThreadAllocationCounter&) = delete;

    // Calls that obtained memory: malloc, calloc, realloc, the aligned forms, and with them
    // every operator new.
    int64_t allocations() const noexcept { return allocationCount.load (std::memory_order_relaxed); }

    // Calls that gave memory back: free of a non-null pointer (and realloc to a new block).
    int64_t releases() const noexcept { return releaseCount.load (std::memory_order_relaxed); }

    // Bytes obtained minus bytes given back on this thread since arming (usable sizes, so a
    // little more than was asked for), and the highest that figure reached.
    int64_t bytesHeld() const noexcept { return held.load (std::memory_order_relaxed); }
    int64_t peakBytesHeld() const noexcept { return peak.load (std::memory_order_relaxed); }

    // False where this library cannot replace the allocator (anything but the GNU C library):
    // the counters then stay at 0.
    static bool isAvailable() noexcept;

private:
    friend struct AllocationHooks;

    ThreadAllocationCounter* const enclosing;
    std::atomic<int64_t> allocationCount { 0 }, releaseCount { 0 }, held { 0 }, peak { 0 };
};
} // namespace nuvlox::testing
