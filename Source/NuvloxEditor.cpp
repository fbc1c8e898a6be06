#include "NuvloxEditor.h"
#include "BinaryData.h"
#include "NuvloxIdentifiers.h"
#include "NuvloxProcessor.h"

NuvloxEditor::NuvloxEditor (NuvloxProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      vaelControl (*owner.parameters.getParameter (nuvlox::ids::vael)),
      wetButton (nuvlox::ids::wetName),
      wetAttachment (owner.parameters, nuvlox::ids::wet, wetButton),
      tooltipWindow (this, 500)
{
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);

    addAndMakeVisible (vaelControl);
    addAndMakeVisible (wetButton);

    wetButton.setClickingTogglesState (true);
    wetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffd9cfb8));
    wetButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffdf985e));
    wetButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    wetButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);

    // Last, so that resized() finds the children in place.
    setSize (720, 480);
}

NuvloxEditor::~NuvloxEditor() = default;

void NuvloxEditor::paint (juce::Graphics& g)
{
    g.drawImageWithin (backgroundImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred, false);
}

void NuvloxEditor::resized()
{
    vaelControl.setBounds (105, 140, 510, 255);
    wetButton.setBounds (632, 22, 66, 30);
}
