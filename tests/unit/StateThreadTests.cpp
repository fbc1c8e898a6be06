// Save and restore on the message thread while an audio thread processes and another thread
// automates both parameters, as a host may do all at once. Built with ThreadSanitizer, this must
// run without a report; in any build the values must stay in range.
#include "MessagePump.h"
#include "NuvloxProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

TEST (StateThreads, SaveAndRestoreWhileProcessingAndAutomating)
{
    constexpr int blockSize = 256;
    NuvloxProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<bool> outputFinite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, std::sin ((float) (block * blockSize + i) * 0.01f) * 0.5f);

            // As JUCE's VST3 wrapper does around each block.
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        outputFinite = false;
        }
    });

    std::thread automation ([&]
    {
        auto* vael = processor.parameters.getParameter ("vael");
        auto* wet = processor.parameters.getParameter ("wet");
        for (int i = 0; ! stop; ++i)
        {
            vael->beginChangeGesture();
            vael->setValueNotifyingHost ((float) (i % 101) / 100.0f);
            vael->endChangeGesture();
            wet->setValueNotifyingHost ((float) (i & 1));
            std::this_thread::yield();
        }
    });

    const auto document = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?> )")
                          + R"(<NuvloxState><Extra/><PARAM id="vael" value="25"/></NuvloxState>)";
    juce::MemoryBlock other;
    {
        juce::MemoryOutputStream out (other, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) document.getNumBytesAsUTF8());
        out << document;
        out.writeByte (0);
    }

    // The message thread: saves, restores what it saved and a document of its own, and lets the
    // state object's timer copy live values into its tree in between.
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    for (int round = 0; juce::Time::getMillisecondCounter() < end; ++round)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        if (round % 4 == 0)
            processor.setStateInformation (other.getData(), (int) other.getSize());
        MessagePump::runFor (1);
    }

    stop = true;
    audio.join();
    automation.join();

    EXPECT_TRUE (outputFinite);
    const auto vael = processor.parameters.getRawParameterValue ("vael")->load();
    const auto wet = processor.parameters.getRawParameterValue ("wet")->load();
    EXPECT_GE (vael, 0.0f);
    EXPECT_LE (vael, 100.0f);
    EXPECT_TRUE (std::equal_to<float>{} (wet, 0.0f) || std::equal_to<float>{} (wet, 1.0f));
}
