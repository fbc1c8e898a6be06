#include "NuvloxProcessor.h"
#include "NuvloxEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
constexpr auto stateType = "NuvloxState";

// The framework parses and copies a document recursively, one call per nesting level, on the
// host's message thread, and every level takes a '<' of its own. A state holds a handful of tags;
// refusing more than this keeps any project file from exhausting that thread's stack.
constexpr std::ptrdiff_t maximumTagsInState = 1000;

// The framework's parser trusts its text: it steps over the end of an invalid UTF-8 sequence and
// past the end of an unfinished "&#x" escape. It is given only checked text, with zeros behind it
// to stop on should it still step too far.
constexpr int zerosAfterText = 4;

// The characters XML allows in a document, written out or as references.
bool isXmlCharacter (uint32_t c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

// Valid UTF-8 of characters XML allows, each in its shortest form. The framework's reader takes
// more, but its writer then garbles longer forms and escapes control characters into references
// that XML forbids, and the next save would not restore.
bool isXmlText (const char* text, int length)
{
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    for (juce::CharPointer_UTF8 reader (text); reader.getAddress() < text + length;)
    {
        const auto* start = reader.getAddress();
        const auto c = reader.getAndAdvance();
        if (! isXmlCharacter ((uint32_t) c))
            return false;

        char shortest[8] {};
        juce::CharPointer_UTF8 writer (shortest);
        writer.write (c);
        const auto size = (size_t) (writer.getAddress() - shortest);
        if (size != (size_t) (reader.getAddress() - start) || std::memcmp (shortest, start, size) != 0)
            return false;
    }
    return true;
}

// XML without a DTD knows five named references and numeric ones for legal characters. The
// framework's parser lets any other name stand as text, and reads it again as markup when it starts
// with '<', past the end of it if it ends in an unfinished escape: documents with others are refused.
bool referencesAreWellFormed (std::string_view text)
{
    for (auto ampersand = text.find ('&'); ampersand != std::string_view::npos; ampersand = text.find ('&', ampersand + 1))
    {
        const auto semicolon = text.find (';', ampersand);
        if (semicolon == std::string_view::npos)
            return false;

        const auto name = text.substr (ampersand + 1, semicolon - ampersand - 1);
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
            continue;

        if (name.size() < 2 || name[0] != '#')
            return false;

        const auto hex = name[1] == 'x';
        const auto digits = name.substr (hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8)
            return false;

        uint32_t code = 0;
        for (const auto c : digits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c)
                                   : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0)
                return false;
            code = code * (hex ? 16u : 10u) + (uint32_t) digit;
        }

        if (! isXmlCharacter (code))
            return false;
    }
    return true;
}

// The blob as the framework's reader will take it (its text runs to the length field, the end of
// the data or the first zero byte, whichever comes first), rebuilt so that reading it stays inside;
// empty when it can hold no document worth reading.
juce::MemoryBlock readableCopy (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const auto* text = bytes + 8;
    const auto textLength = (int) (std::find (text, text + std::min (length, sizeInBytes - 8), '\0') - text);
    if (! isXmlText (text, textLength)
        || std::count (text, text + textLength, '<') > maximumTagsInState)
        return {};

    // A processing instruction inside an element followed by text sends the framework's parser
    // round in circles for ever; only the declaration at the start may have one.
    const std::string_view view (text, (size_t) textLength);
    auto instruction = view.find ("<?");
    if (instruction == view.find_first_not_of (" \t\r\n"))
        instruction = view.find ("<?", instruction + 2);
    if (instruction != std::string_view::npos || ! referencesAreWellFormed (view))
        return {};

    juce::MemoryBlock copy;
    {
        juce::MemoryOutputStream out (copy, false);
        out.write (bytes, 4);
        out.writeInt (textLength + zerosAfterText);
        out.write (text, (size_t) textLength);
        out.writeRepeatedByte (0, zerosAfterText + 1);
    }
    return copy;
}

// XML forbids repeating an attribute, but the framework's parser keeps repeats, and its tree then
// reads the first and saves the last: such a document is refused.
bool repeatsAProperty (const juce::ValueTree& tree)
{
    std::vector<const void*> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).getCharPointer().getAddress()); // pooled: one address per name
    std::sort (names.begin(), names.end());
    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    return std::any_of (tree.begin(), tree.end(), [] (const juce::ValueTree& child) { return repeatsAProperty (child); });
}
} // namespace

NuvloxProcessor::NuvloxProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (stateType), createParameterLayout())
{
    vaelValue = parameters.getRawParameterValue ("vael");
    wetValue = parameters.getRawParameterValue ("wet");
}

NuvloxProcessor::~NuvloxProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout NuvloxProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto vaelAttributes = juce::AudioParameterFloatAttributes().withLabel ("%");
    const juce::NormalisableRange<float> vaelRange (0.0f, 100.0f, 0.0f, 1.0f);
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("vael", 1), "VAEL",
                                                             vaelRange, 0.0f, vaelAttributes));

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("wet", 1), "WET", false));

    return layout;
}

const juce::String NuvloxProcessor::getName() const { return "Nuvlox"; }

// A full reset at every activation: the line is silent again and both gains take the present
// parameter values over at once. The block size is not needed: nothing depends on it.
void NuvloxProcessor::prepareToPlay (double sampleRate, int)
{
    const float wet = wetValue->load();
    const float vael = vaelValue->load();
    const double rate = aperture::usableSampleRate (sampleRate);

    tapLengths = aperture::tapLengthsFor (rate);
    // assign keeps the storage when it is already large enough.
    delayLine.assign (static_cast<size_t> (aperture::lineLengthFor (tapLengths)), 0.0f);
    writePosition = 0;

    tapGainRamp.restAt (aperture::tapGainFor (vael), aperture::rampLengthFor (rate, aperture::tapRampSeconds));
    dryGainRamp.restAt (aperture::dryGainFor (wet), aperture::rampLengthFor (rate, aperture::dryRampSeconds));
}

void NuvloxProcessor::releaseResources() {}

void NuvloxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    tapGainRamp.retarget (aperture::tapGainFor (vaelValue->load()));
    dryGainRamp.retarget (aperture::dryGainFor (wetValue->load()));

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0 || buffer.getNumChannels() == 0)
        return;

    // Only channels 0 and 1 are ours; a buffer short of a channel simply loses that output.
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const bool monoInput = getTotalNumInputChannels() == 1;

    // Before any prepare there is no line to read: pass the dry input on unchanged, as if the
    // taps were silent (a mono input then reaches both outputs).
    if (delayLine.empty())
    {
        if (monoInput && right != nullptr)
            std::copy (left, left + numSamples, right);
        return;
    }

    const aperture::EngineState state { delayLine.data(), static_cast<int64_t> (delayLine.size()), tapLengths,
                                        writePosition, tapGainRamp, dryGainRamp };
    aperture::process (state, left, right, monoInput, numSamples);
}

double NuvloxProcessor::getTailLengthSeconds() const { return 0.107; }

bool NuvloxProcessor::acceptsMidi() const { return false; }

bool NuvloxProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* NuvloxProcessor::createEditor() { return new NuvloxEditor (*this); }

bool NuvloxProcessor::hasEditor() const { return true; }

int NuvloxProcessor::getNumPrograms() { return 1; }

int NuvloxProcessor::getCurrentProgram() { return 0; }

void NuvloxProcessor::setCurrentProgram (int) {}

const juce::String NuvloxProcessor::getProgramName (int) { return {}; }

void NuvloxProcessor::changeProgramName (int, const juce::String&) {}

void NuvloxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void NuvloxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto blob = readableCopy (data, sizeInBytes);
    const auto xml = getXmlFromBinary (blob.getData(), (int) blob.getSize());
    // Root tags are compared ignoring case, so documents written with another spelling load too.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (repeatsAProperty (tree))
        return;

    for (auto* p : getParameters())
    {
        auto& parameter = *static_cast<juce::RangedAudioParameter*> (p);
        const auto id = parameter.getParameterID();
        auto named = false;

        // Each child naming the parameter gets the value the parameter will take from it, so that
        // later saves hold numbers in range. Text that reads as NaN counts as 0, like any other
        // text that is not a number: the framework would pass NaN on to the engine.
        for (auto child : tree)
        {
            if (child.getProperty ("id").toString() != id)
                continue;

            named = true;
            const auto target = child.hasProperty ("value") ? (float) child.getProperty ("value")
                                                            : parameter.convertFrom0to1 (parameter.getDefaultValue());
            const auto taken = std::isnan (target) ? 0.0f : parameter.convertFrom0to1 (parameter.convertTo0to1 (target));
            child.setProperty ("value", taken, nullptr);
        }

        // A parameter the document does not name keeps its present value. The state object would
        // otherwise append a child for it and, seeing that child without a value, reset it to its
        // default; appending the child ourselves, with the live value, gives the same tree.
        if (! named)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", parameters.getRawParameterValue (id)->load(), nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    parameters.replaceState (tree);
}

bool NuvloxProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A disabled or missing bus reads as the empty set, which is neither mono nor stereo.
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference (0);
    if (output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.inputBuses.getReference (0);
    if (input == juce::AudioChannelSet::mono())
        return true;

    return input == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NuvloxProcessor();
}
