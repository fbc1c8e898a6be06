#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What restoring saved state does with the bytes a host hands over. JUCE's XmlDocument trusts its
// input in ways a damaged or hostile project file could exploit, so only documents it reads
// safely, and that save back to themselves, get as far as the parameters.
namespace StateDocument
{
// The tree the state object is to take from saved state: the document's tree with every child
// that names a parameter holding the value that parameter takes, and a child holding the present
// value for each parameter the document does not name. Invalid when the data is to be ignored,
// leaving the state as it was.
juce::ValueTree treeToRestore (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters,
                               juce::StringRef stateType);

// The saved tree as it stands, when the data holds a readable document whose root is stateType
// in any letter case; invalid otherwise. treeToRestore accepts exactly these.
juce::ValueTree readTree (const void* data, int sizeInBytes, juce::StringRef stateType);
} // namespace StateDocument
