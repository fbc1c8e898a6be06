#include "StateDocument.h"
#include "StateNumber.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
// JUCE's XmlDocument and ValueTree recurse once per nesting level on the host's message thread;
// a state holds a handful of tags, and this many keeps that thread's stack safe.
constexpr std::ptrdiff_t maximumTagsInState = 1000;

// XmlDocument can step past the end of its text (invalid UTF-8, an unfinished "&#x"): it gets
// checked text only, with zeros behind it to stop on.
constexpr int zerosAfterText = 4;

// The characters XML allows in a document, written out or as references.
bool isXmlCharacter (uint32_t c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

// Valid UTF-8 of characters XML allows, each in its shortest form: JUCE's XmlElement writes
// anything else back in a form the next restore refuses.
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

// Only the five named references and numeric ones for legal characters: XmlDocument keeps any
// other as text and may read it again as markup, past its end.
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

// The blob as JUCE's getXmlFromBinary will take it (text up to the length field, the end of the
// data or the first zero byte), rebuilt so that reading it stays inside; empty when it holds no
// document worth reading.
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

    // A processing instruction inside an element followed by text sends XmlDocument round in
    // circles for ever; only the declaration at the start may have one.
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

// XML forbids repeating an attribute, but XmlDocument keeps repeats, and ValueTree then reads the
// first and saves the last.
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

// The value a parameter takes from a number read from saved state: clamped to its range, NaN
// as 0 like any other text that is no number.
float valueTaken (const juce::RangedAudioParameter& parameter, double number)
{
    if (std::isnan (number))
        return 0.0f;

    const auto& range = parameter.getNormalisableRange();
    const auto inRange = (float) std::clamp (number, (double) range.start, (double) range.end);
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (inRange));
}

// Value texts are read by our own reader: JUCE's overflows on long exponents.
double numberIn (const juce::var& text)
{
    const auto string = text.toString();
    return StateNumber::read ({ string.toRawUTF8(), string.getNumBytesAsUTF8() });
}
} // namespace

namespace StateDocument
{
juce::ValueTree readTree (const void* data, int sizeInBytes, juce::StringRef stateType)
{
    const auto blob = readableCopy (data, sizeInBytes);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    // Root tags are compared ignoring case, so documents written with another spelling load too.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    return repeatsAProperty (tree) ? juce::ValueTree() : tree;
}

juce::ValueTree treeToRestore (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters,
                               juce::StringRef stateType)
{
    auto tree = readTree (data, sizeInBytes, stateType);
    if (! tree.isValid())
        return {};

    for (auto* p : parameters.processor.getParameters())
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        // Every child naming the parameter holds the value it takes, so later saves hold numbers
        // in range that read back the same.
        const auto id = parameter->getParameterID();
        auto named = false;
        for (auto child : tree)
        {
            if (child.getProperty ("id").toString() != id)
                continue;

            named = true;
            const auto number = child.hasProperty ("value") ? numberIn (child.getProperty ("value"))
                                                            : (double) parameter->convertFrom0to1 (parameter->getDefaultValue());
            child.setProperty ("value", valueTaken (*parameter, number), nullptr);
        }

        // AudioProcessorValueTreeState would append a child without a value for a parameter the
        // document does not name, and so reset it to its default; a child with the live value
        // keeps it.
        if (! named)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", parameters.getRawParameterValue (id)->load(), nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    return tree;
}
} // namespace StateDocument
