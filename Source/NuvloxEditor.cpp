#include "NuvloxEditor.h"
#include "NuvloxProcessor.h"

NuvloxEditor::NuvloxEditor (NuvloxProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (720, 480);
}

NuvloxEditor::~NuvloxEditor() = default;

void NuvloxEditor::paint (juce::Graphics&) {}

void NuvloxEditor::resized() {}
