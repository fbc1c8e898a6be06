#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Damaged JUCE trailers behind a good blob, as a damaged project hands them back to the VST3
// component: the one table that the host tests and the Windows probe both run (no JUCE here, the
// probe has none). The tree's JUCE must refuse each state as a whole and change nothing.
namespace damaged
{
constexpr const char* trailerMagic = "JUCEPrivateData";
constexpr size_t trailerMagicSize = 15;

// JUCE's VST3 client writes eight bytes it skips on restore, its private tree, the tree's length
// (64 bits, least significant byte first) and the marker.
inline std::string trailerAround (const std::string& tree, uint64_t length)
{
    std::string bytes (8, '\0');
    bytes += tree;
    for (int i = 0; i < 8; ++i)
        bytes += (char) ((length >> (8 * i)) & 0xff);
    return bytes + trailerMagic;
}

// JUCE's private tree with Bypass false, as it writes it: the type, one property (a bool), no
// children. Behind a blob, a sound trailer.
inline const std::string bypassOff ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x01\x03\0", 29);

struct Case
{
    const char* name;
    std::string bytes;
};

// A length field that claims more private bytes than lie before it. JUCE's client took it on trust
// and read the tree from before the start of the data (one byte before it in the first case, far
// enough to crash the host with 2^40 + 64) or past its end (2^64 - 1).
inline std::vector<Case> lengthsBeyondTheData (const std::string& blob)
{
    const auto whole = blob.size() + 8 + bypassOff.size() + 8 + trailerMagicSize;
    return {
        { "one byte claimed, nothing before the trailer", trailerAround ("", 1) },
        { "the whole data claimed", blob + trailerAround (bypassOff, whole) },
        { "one byte more than lies before it", blob + trailerAround (bypassOff, blob.size() + bypassOff.size() + 1) },
        { "2^40 + 64 claimed", blob + trailerAround (bypassOff, (uint64_t (1) << 40) + 64) },
        { "2^64 - 1 claimed", blob + trailerAround (bypassOff, ~uint64_t (0)) },
        // The marker with no room for the trailer's leading zeros: the size left for the
        // plug-in's own state wrapped below zero.
        { "an empty tree in a data shorter than a trailer", std::string ("VC2!\x01\0\0", 7) + trailerAround ("", 0).substr (8) },
    };
}

// Counts in the private tree that claim more entries than its bytes could hold. JUCE read the
// 2^31 - 1 properties one by one from the exhausted data (about 106 s of the host's thread),
// reserved room for 2^31 - 1 children (16 GB), and filled an array with 2^31 - 1 empty values.
inline std::vector<Case> countsBeyondTheBytes (const std::string& blob)
{
    const struct
    {
        const char* name;
        std::string tree;
    } trees[] = {
        { "2^31 - 1 properties in seven bytes", std::string ("a\0\x04\xff\xff\xff\x7f", 7) },
        { "2^31 - 1 children", std::string ("a\0\0\x04\xff\xff\xff\x7f", 8) },
        { "one property more than it holds", std::string ("JUCEPrivateData\0\x01\x02" "Bypass\0\x01\x01\x03", 28) },
        { "a Bypass array of 2^31 - 1 values", std::string ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x06\x07\x04\xff\xff\xff\x7f", 33) },
    };
    std::vector<Case> cases;
    for (const auto& [name, tree] : trees)
        cases.push_back ({ name, blob + trailerAround (tree, tree.size()) });
    return cases;
}

// A private tree nested a million levels deep, in children or in arrays: a few MB that ran the
// host's thread out of stack in JUCE's reader.
inline std::vector<Case> nestedWithoutEnd (const std::string& blob)
{
    std::string nestedChildren ("JUCEPrivateData\0\0\x01\x01", 19);
    std::string nestedArrays ("JUCEPrivateData\0\x01\x01" "Bypass\0", 25);
    for (int level = 0; level < 1000000; ++level)
    {
        nestedChildren += std::string ("a\0\0\x01\x01", 5);
        nestedArrays += std::string ("\x01\x05\x07\x01\x01", 5);
    }
    nestedChildren += std::string ("a\0\0\0", 4);
    return {
        { "children a million deep", blob + trailerAround (nestedChildren, nestedChildren.size()) },
        { "arrays a million deep", blob + trailerAround (nestedArrays, nestedArrays.size()) },
    };
}
} // namespace damaged
