// Allocation counting for the audio path. Its own program: the replaced allocation functions
// below see every allocation in the process.
#include "EngineRig.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

void note()
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (size_t size)
{
    note();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Counts heap allocations made on any thread while alive.
struct AllocationCounter
{
    AllocationCounter() { allocations = 0; counting = true; }
    ~AllocationCounter() { counting = false; }
    long count() const { return allocations.load(); }
};
} // namespace

// The C allocator too: JUCE allocates with malloc as well as with new.
extern "C" void* malloc (size_t size)
{
    note();
    return __libc_malloc (size);
}
extern "C" void* calloc (size_t n, size_t size)
{
    note();
    return __libc_calloc (n, size);
}
extern "C" void* realloc (void* p, size_t size)
{
    note();
    return __libc_realloc (p, size);
}

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { note(); return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { note(); return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }

TEST (EngineRealtime, CounterSeesAllocations)
{
    AllocationCounter counter;
    auto* p = new std::vector<float> (100);
    void* q = std::malloc (10);
    delete p;
    std::free (q);
    EXPECT_GE (counter.count(), 3);
}

TEST (EngineRealtime, ProcessBlockNeverAllocates)
{
    for (bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono input" : "stereo input");
        EngineRig rig;
        rig.setMonoInput (mono);
        rig.prepare (48000.0, 512);

        // Buffers made beforehand; a block is a view into them.
        auto stereo = EngineRig::noise (40000, 1);
        auto single = EngineRig::noise (40000, 2, 1);
        juce::Random random (3);

        AllocationCounter counter;
        for (int block = 0; block < 5000; ++block)
        {
            if (block % 7 == 0)
                rig.setRaw (random.nextFloat() * 100.0f, random.nextBool() ? 1.0f : 0.0f);

            const int n = block % 50 == 0 ? 0 : (block % 97 == 0 ? 40000 : random.nextInt (2049));
            auto& source = block % 11 == 0 ? single : stereo;
            juce::AudioBuffer<float> view (source.getArrayOfWritePointers(), source.getNumChannels(), 0, n);
            rig.process (view);
        }
        EXPECT_EQ (counter.count(), 0);
    }
}

TEST (EngineRealtime, PrepareReusesStorageLargeEnough)
{
    EngineRig rig;
    rig.prepare (96000.0, 512);

    AllocationCounter counter;
    for (double rate : { 96000.0, 48000.0, 44100.0, 10.0, 96000.0 })
        rig.prepare (rate, 4096);
    EXPECT_EQ (counter.count(), 0);
}
