// Allocation counting for the audio path. Its own program: it replaces the process's allocator
// and counts what the thread under test asks of it (JUCE's own threads allocate
// whenever they like, and never count).
#include "AllocationCounter.h"
#include "EngineRig.h"

#include <cstdlib>
#include <thread>

using nuvlox::testing::ThreadAllocationCounter;

namespace
{
// The compiler may drop an allocation whose result is never used; these are used.
void* volatile kept = nullptr;
void* volatile kept2 = nullptr;
} // namespace

TEST (EngineRealtime, CounterSeesThisThreadOnly)
{
    ASSERT_TRUE (ThreadAllocationCounter::isAvailable());

    std::atomic<int> step { 0 };
    std::thread other ([&step]
    {
        while (step.load() != 1)
            std::this_thread::yield();
        auto* v = new std::vector<float> (100);
        kept2 = v;
        delete v;
        void* p = std::malloc (10);
        kept2 = p;
        std::free (p);
        step = 2;
    });

    // Figures are taken first and checked afterwards: a failing check allocates.
    struct Figures
    {
        int64_t allocations, releases, held, peak;
    };
    Figures whileOtherRan {}, afterMalloc {}, inner {}, afterInner {}, atEnd {};
    auto figures = [] (const ThreadAllocationCounter& c)
    { return Figures { c.allocations(), c.releases(), c.bytesHeld(), c.peakBytesHeld() }; };
    {
        ThreadAllocationCounter counter;
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        whileOtherRan = figures (counter);

        kept = std::malloc (1000);
        afterMalloc = figures (counter);
        {
            ThreadAllocationCounter nested;
            kept = std::realloc (kept, 5000);
            auto* v = new std::vector<float> (100);
            kept2 = v;
            delete v;
            inner = figures (nested);
        }
        afterInner = figures (counter);
        std::free (kept);
        atEnd = figures (counter);
    }
    other.join();

    EXPECT_EQ (whileOtherRan.allocations, 0) << "another thread's allocations were counted";
    EXPECT_EQ (whileOtherRan.releases, 0);
    EXPECT_EQ (afterMalloc.allocations, 1);
    EXPECT_GE (afterMalloc.held, 1000);
    // realloc gives one block back and takes one; the vector takes and gives back two.
    EXPECT_EQ (inner.allocations, 3);
    EXPECT_EQ (inner.releases, 3);
    EXPECT_EQ (afterInner.allocations, 4);
    EXPECT_EQ (afterInner.releases, 3);
    EXPECT_GE (afterInner.peak, 5000);
    EXPECT_EQ (atEnd.releases, 4);
    EXPECT_EQ (atEnd.held, 0);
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

        ThreadAllocationCounter counter;
        for (int block = 0; block < 5000; ++block)
        {
            if (block % 7 == 0)
                rig.setRaw (random.nextFloat() * 100.0f, random.nextBool() ? 1.0f : 0.0f);

            const int n = block % 50 == 0 ? 0 : (block % 97 == 0 ? 40000 : random.nextInt (2049));
            auto& source = block % 11 == 0 ? single : stereo;
            juce::AudioBuffer<float> view (source.getArrayOfWritePointers(), source.getNumChannels(), 0, n);
            rig.process (view);
        }
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.releases(), 0);
    }
}

TEST (EngineRealtime, PrepareReusesStorageLargeEnough)
{
    EngineRig rig;
    rig.prepare (96000.0, 512);

    ThreadAllocationCounter counter;
    for (double rate : { 96000.0, 48000.0, 44100.0, 10.0, 96000.0 })
        rig.prepare (rate, 4096);
    EXPECT_EQ (counter.allocations(), 0);
}
