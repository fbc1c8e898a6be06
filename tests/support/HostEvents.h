#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What a host hears from a processor (the plug-in's own, or a hosted instance): gesture begins
// and ends and value changes, in order, from whichever thread sends them.
class HostEvents final : public juce::AudioProcessorListener
{
public:
    enum class Kind { begin, value, end };

    struct Event
    {
        Kind kind;
        int index;
        float value; // 0 for gestures

        bool operator== (const Event& o) const { return kind == o.kind && index == o.index && std::equal_to<float>{} (value, o.value); }
    };

    explicit HostEvents (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostEvents() override { processor.removeListener (this); }

    // Everything heard since the last take, which is forgotten.
    std::vector<Event> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (heard, {});
    }

    // Everything heard since the last take, left in place.
    std::vector<Event> events() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return heard;
    }

    // How many of the given kind are waiting to be taken, for one parameter or (-1) for any.
    int count (Kind kind, int index = -1) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        int n = 0;
        for (const auto& e : heard)
            n += e.kind == kind && (index < 0 || e.index == index) ? 1 : 0;
        return n;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { add ({ Kind::value, index, value }); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ({ Kind::begin, index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ({ Kind::end, index, 0.0f }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    void add (Event e)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        heard.push_back (e);
    }

    juce::AudioProcessor& processor;
    mutable std::mutex mutex;
    std::vector<Event> heard;

    JUCE_DECLARE_NON_COPYABLE (HostEvents)
};

inline std::ostream& operator<< (std::ostream& os, const HostEvents::Event& e)
{
    const char* names[] = { "begin", "value", "end" };
    return os << names[(int) e.kind] << "(" << e.index
              << (e.kind == HostEvents::Kind::value ? ", " + std::to_string (e.value) : "") << ")";
}
