#include "StateDocument.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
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
} // namespace

namespace StateDocument
{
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
} // namespace StateDocument
