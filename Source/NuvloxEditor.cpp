#include "NuvloxEditor.h"
#include "BinaryData.h"
#include "FocusLoop.h"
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

    // From the keyboard: Tab goes VAEL, WET, VAEL...; Shift-Tab back. JUCE would go by position
    // and take WET, at the top, first. A click on WET leaves the focus where it was, so WET has it
    // only when the keyboard (or a screen reader) brought it there, and then shows it.
    vaelControl.setExplicitFocusOrder (1);
    wetButton.setExplicitFocusOrder (2);
    wetButton.setMouseClickGrabsKeyboardFocus (false);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Last, so that resized() finds the children in place.
    setSize (720, 480);
}

NuvloxEditor::~NuvloxEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

namespace
{
// Round WET, on the page beside it: the loop encloses the button's corners.
juce::Rectangle<float> wetFocusBox (juce::Rectangle<int> button)
{
    return button.toFloat().withSizeKeepingCentre ((float) button.getWidth() * 1.5f, (float) button.getHeight() * 1.7f);
}
} // namespace

void NuvloxEditor::paint (juce::Graphics& g)
{
    g.drawImageWithin (backgroundImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred, false);

    if (wetShowsFocus)
        focusloop::draw (g, wetFocusBox (wetButton.getBounds()));
}

void NuvloxEditor::globalFocusChanged (juce::Component*)
{
    const auto shown = wetButton.hasKeyboardFocus (false);
    if (shown != wetShowsFocus)
    {
        wetShowsFocus = shown;
        repaint (wetFocusBox (wetButton.getBounds()).getSmallestIntegerContainer());
    }
}

void NuvloxEditor::resized()
{
    vaelControl.setBounds (105, 140, 510, 255);
    wetButton.setBounds (632, 22, 66, 30);
}
