#pragma once

#include <juce_core/juce_core.h>

// An output file written under a hidden temporary name beside its destination; `commit` moves
// it into place. Until then the destination is untouched, and a file never committed is
// removed, so a failure leaves nothing half-written behind. Failures throw RenderFailure.
class RenderPendingFile
{
public:
    explicit RenderPendingFile (const juce::File& destination);

    const juce::File& getFile() const noexcept { return temporary.getFile(); }
    juce::File getTarget() const { return temporary.getTargetFile(); }

    std::unique_ptr<juce::FileOutputStream> createStream() const;
    void writeBytes (const void* data, size_t size) const;
    void commit();

private:
    juce::TemporaryFile temporary;
};
