#include "VaelControl.h"

VaelControl::VaelControl (juce::RangedAudioParameter& vaelParameter)
    : parameter (vaelParameter),
      displayedValue (vaelParameter.getValue())
{
    startTimerHz (60);
}

VaelControl::~VaelControl()
{
    if (dragging)
        parameter.endChangeGesture();
}

void VaelControl::mouseDown (const juce::MouseEvent&) {}
void VaelControl::mouseDrag (const juce::MouseEvent&) {}
void VaelControl::mouseUp (const juce::MouseEvent&) {}
void VaelControl::mouseDoubleClick (const juce::MouseEvent&) {}
void VaelControl::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}
void VaelControl::paint (juce::Graphics&) {}
bool VaelControl::keyPressed (const juce::KeyPress&) { return false; }
void VaelControl::timerCallback() {}
