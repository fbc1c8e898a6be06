#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Screening of saved state before the framework's XML reader sees it. The reader trusts its
// input in ways a damaged or hostile project file could exploit, so only documents it reads
// safely, and that save back to themselves, get through.
namespace StateDocument
{
// The blob as the framework's reader will take it (its text runs to the length field, the end of
// the data or the first zero byte, whichever comes first), rebuilt so that reading it stays
// inside; empty when it can hold no document worth reading.
juce::MemoryBlock readableCopy (const void* data, int sizeInBytes);

// XML forbids repeating an attribute, but the framework's parser keeps repeats, and its tree then
// reads the first and saves the last: such a document is refused.
bool repeatsAProperty (const juce::ValueTree& tree);
} // namespace StateDocument
