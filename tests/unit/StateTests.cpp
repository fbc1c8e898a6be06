// The saved state: its exact bytes, and what every kind of blob a project file may hold does on
// restore. Anything not accepted must leave the state exactly as it was.
#include "HostEvents.h"
#include "NuvloxProcessor.h"
#include "SavedState.h"
#include "StateValueTexts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The trailing space is part of the expected bytes, because a save puts one between the
// declaration and the root tag. With it the text is 39 characters long, which is the offset where
// one rejected case inserts its second processing instruction.
constexpr auto declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

// The size is passed explicitly because a blob holds zero bytes, in its length field and as its
// terminator. Building the string from the pointer alone would stop at the first of them.
std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// The XML text of a saved blob, without the header and the terminator.
std::string savedXml (NuvloxProcessor& processor)
{
    // Eight header bytes (four of magic, four of length) and one terminator make the 9 that is
    // taken off. The size test comes first because the subtraction is unsigned and would wrap for
    // a shorter blob, which gives an empty string instead.
    const auto blob = textOf (save (processor));
    return blob.size() > 9 ? blob.substr (8, blob.size() - 9) : std::string();
}

// Overwrites four bytes in place, lowest byte first, so the string must already reach offset + 4.
// For example 258, which is 0x102, is stored as 02 01 00 00.
void putLittleEndian (std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

// A blob as AudioProcessor::copyXmlToBinary writes it, with the length field overridable.
std::string blob (const std::string& xml, std::optional<uint32_t> length = {}, const char* magic = "VC2!")
{
    // Exactly four characters are read from magic, so a replacement must have at least four. The
    // four zero bytes only reserve room for the length, which is filled in on the next line.
    std::string bytes = std::string (magic, 4) + std::string (4, '\0') + xml + std::string (1, '\0');
    // The length counts the XML text alone, neither the header nor the terminator. An override
    // changes just this field, so a case can claim more or less text than the blob really carries.
    putLittleEndian (bytes, 4, length.value_or ((uint32_t) xml.size()));
    return bytes;
}

std::string document (const std::string& children, const std::string& root = "NuvloxState")
{
    // The parentheses make the right-hand side a std::string before it meets declaration, a plain
    // character pointer that cannot be added to a literal. The root name goes into both tags, so a
    // different root still gives well-formed XML.
    return declaration + ("<" + root + ">" + children + "</" + root + ">");
}

void restore (NuvloxProcessor& processor, const std::string& bytes)
{
    // The size includes the terminator when the blob has one, as a host would hand back the whole
    // block it was given.
    processor.setStateInformation (bytes.data(), (int) bytes.size());
}

// Raw values are in the parameter's own units, 0 to 100 here and 0 or 1 for wet, while
// setValueNotifyingHost takes the normalised 0 to 1.
float vael (NuvloxProcessor& p) { return p.parameters.getRawParameterValue ("vael")->load(); }
float wet (NuvloxProcessor& p) { return p.parameters.getRawParameterValue ("wet")->load(); }

// Away from both defaults, so that a reset shows.
void setAwayFromDefaults (NuvloxProcessor& processor)
{
    // Normalised 0.375 is a raw 37.5. Together with wet at 1 it also differs from the 50 and 0
    // that the rejected blobs mostly carry, so a blob applied in part shows up as well as a reset
    // does.
    processor.parameters.getParameter ("vael")->setValueNotifyingHost (0.375f);
    processor.parameters.getParameter ("wet")->setValueNotifyingHost (1.0f);
}

// Both parameters are written even when they were never touched, vael before wet, and a whole
// number is saved with its decimal as 0.0.
const std::string freshXml = document (R"(<PARAM id="vael" value="0.0"/><PARAM id="wet" value="0.0"/>)");
} // namespace

TEST (StateSave, ExactLayoutOfANewProcessor)
{
    NuvloxProcessor processor;
    const auto bytes = textOf (save (processor));

    // This has to stop the test on failure, since the lines below index the header and subtract 9
    // from an unsigned size.
    ASSERT_GT (bytes.size(), 9u);
    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    // The length is put together by hand from byte 7 down to byte 4, so the check does not depend
    // on the machine's byte order. Bytes 02 01 00 00 give 258. The cast to uint8_t keeps a byte of
    // 0x80 or more from being sign-extended into the higher bits.
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | (uint8_t) bytes[(size_t) i + 4];
    EXPECT_EQ (length, bytes.size() - 9);
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (bytes.substr (8, length), freshXml);
}

TEST (StateSave, RoundTripAndRepeatability)
{
    NuvloxProcessor source;
    source.parameters.getParameter ("vael")->setValueNotifyingHost (0.625f);
    source.parameters.getParameter ("wet")->setValueNotifyingHost (1.0f);
    const auto first = save (source);
    // Saving must not alter what the next save writes, otherwise the byte comparisons in the other
    // tests would mean nothing.
    EXPECT_EQ (save (source), first);

    NuvloxProcessor target;
    target.setStateInformation (first.getData(), (int) first.getSize());
    // Normalised 0.625 over a range of 100 is 62.5, which a float holds exactly, so plain equality
    // is right here.
    EXPECT_EQ (vael (target), 62.5f);
    EXPECT_EQ (wet (target), 1.0f);
    EXPECT_EQ (save (target), first);

    // Two new processors agree with each other byte for byte.
    NuvloxProcessor a, b;
    const auto fromA = save (a);
    // Restoring one new processor's state into another must be a complete no-op: no extra
    // children, no changed number format, and both values still at their default of 0.
    b.setStateInformation (fromA.getData(), (int) fromA.getSize());
    EXPECT_EQ (save (b), fromA);
    EXPECT_EQ (vael (b), 0.0f);
    EXPECT_EQ (wet (b), 0.0f);
}

TEST (StateRestore, RejectedBlobsChangeNothing)
{
    // The values are 50 and 0, while the processor under test holds 37.5 and 1. If any part of
    // this document were applied, at least one comparison would fail.
    const auto good = document (R"(<PARAM id="vael" value="50"/><PARAM id="wet" value="0"/>)");
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Many cases hold a valid vael child beside the fault, so a reader that applies children
    // before it has judged the whole text is caught. The length with its top bit set is negative
    // when read as a signed 32-bit number, although its low bits hold the true size. In the last
    // case the length ends the text just before the first "/>", inside the vael tag, while the
    // complete document still follows in the data; ignoring the length field would make that blob
    // restorable.
    const Case cases[] = {
        { "empty", "" },
        { "8 bytes with the magic", blob ("").substr (0, 8) },
        { "length 0", blob (good, 0u) },
        { "length with its top bit set", blob (good, 0x80000000u | (uint32_t) good.size()) },
        { "length -1", blob (good, 0xffffffffu) },
        { "wrong magic", blob (good, {}, "VC3!") },
        { "magic in the other byte order", blob (good, {}, "!2CV") },
        { "another root tag", blob (document (R"(<PARAM id="vael" value="50"/>)", "OtherState")) },
        { "root tag with a prefix", blob (document (R"(<PARAM id="vael" value="50"/>)", "XNuvloxState")) },
        { "broken XML", blob (good.substr (0, good.find ("value=\"0\""))) },
        { "unclosed child", blob (declaration + std::string (R"(<NuvloxState><PARAM id="vael" value="50"></NuvloxState>)")) },
        { "a repeated attribute", blob (document (R"(<PARAM id="vael" value="75" value="9"/>)")) },
        { "a repeated id", blob (document (R"(<PARAM id="vael" id="wet" value="0"/>)")) },
        { "a repeated attribute deep inside", blob (document (R"(<A><B x="1" y="2" x="3"/></A><PARAM id="vael" value="50"/>)")) },
        { "a processing instruction inside the root",
          blob (document (R"(<PARAM id="vael" value="50"/><?pi?>text)")) },
        { "a second processing instruction", blob (document (R"(<PARAM id="vael" value="50"/>)").insert (39, "<?pi?>")) },
        // 'm' written in two bytes: JUCE's XML writer would garble it.
        { "an overlong character", blob (document ("<\xc1\xad/><PARAM id=\"vael\" value=\"50\"/>")) },
        { "a control character", blob (document ("<A t=\"\x01\"/><PARAM id=\"vael\" value=\"50\"/>")) },
        { "a surrogate written out", blob (document ("<A t=\"\xed\xa0\x80\"/><PARAM id=\"vael\" value=\"50\"/>")) },
        { "an unknown reference", blob (document (R"(<A>&foo;</A><PARAM id="vael" value="50"/>)")) },
        { "a reference the parser would read as markup", blob (document (R"(<A>&<B>&#x41;</A><PARAM id="vael" value="50"/>)")) },
        { "an empty reference", blob (document (R"(<A t="&;"/><PARAM id="vael" value="50"/>)")) },
        { "a numeric reference without digits", blob (document (R"(<A t="&#;"/><PARAM id="vael" value="50"/>)")) },
        { "a hex reference without digits", blob (document (R"(<A t="&#x;"/><PARAM id="vael" value="50"/>)")) },
        { "a reference without its semicolon", blob (document (R"(<A t="&amp"/><PARAM id="vael" value="50"/>)")) },
        { "a reference to character 0", blob (document (R"(<A t="&#0;"/><PARAM id="vael" value="50"/>)")) },
        { "a reference to a surrogate", blob (document (R"(<A t="&#xD800;"/><PARAM id="vael" value="50"/>)")) },
        { "a reference beyond the last character", blob (document (R"(<A t="&#x110000;"/><PARAM id="vael" value="50"/>)")) },
        { "not XML at all", blob ("vael=50 wet=0") },
        { "only the declaration", blob (declaration) },
        { "length cuts a child open", blob (good, (uint32_t) good.find ("/>")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case keeps a blob that is wrongly accepted from affecting the
        // cases after it.
        NuvloxProcessor processor;
        setAwayFromDefaults (processor);
        const auto before = save (processor);

        restore (processor, c.bytes);

        EXPECT_EQ (vael (processor), 37.5f);
        EXPECT_EQ (wet (processor), 1.0f);
        // The two values alone are not enough: comparing the saved bytes also catches a changed
        // root tag, or children left behind in the state tree.
        EXPECT_EQ (save (processor), before);
    }
}

TEST (StateRestore, HostileCallsChangeNothing)
{
    NuvloxProcessor processor;
    setAwayFromDefaults (processor);
    const auto before = save (processor);
    // This blob is a good one, so in the calls below that pass it, only the size argument makes
    // the call unacceptable.
    const auto good = blob (document (R"(<PARAM id="vael" value="50"/>)"));

    processor.setStateInformation (nullptr, 0);
    // A null pointer with a positive size must be refused before the header is read, so checking
    // the size alone does not do.
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (good.data(), -1);
    // The smallest int has no positive counterpart and becomes a huge number when converted to an
    // unsigned size, so a negative size has to be refused before any arithmetic or cast.
    processor.setStateInformation (good.data(), std::numeric_limits<int>::min());
    // Eight bytes are a complete header with no text after it, even though more data lies behind
    // the pointer.
    processor.setStateInformation (good.data(), 8);

    EXPECT_EQ (save (processor), before);
}

TEST (StateRestore, WhatEachDocumentDoes)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // Expected raw values after the restore. Each case starts from 37.5 and 1, so those
        // numbers mean that the document left the parameter alone.
        float vael, wet;
        std::string savedAfter; // the next save's XML text
    };
    // The numbers are spelled 50.0 and 0.0, as a save writes them, so the same text can serve as
    // input and as expected output.
    const auto both = R"(<PARAM id="vael" value="50.0"/><PARAM id="wet" value="0.0"/>)";
    const auto halfOpen = document (both);
    // The expected texts show which parts of a document a restore may rewrite. A direct child of
    // the root whose id names a parameter has its value rewritten in the saved format, so 20
    // becomes 20.0; other children keep theirs as written, such as the 9 of "other" or the 90 of a
    // grandchild. A parameter without a child keeps its current value and gets a child appended at
    // the end. That differs from a child without a value attribute, which puts the parameter back
    // to its default: vael goes to 0, not 37.5.
    const Case cases[] = {
        { "both values", blob (halfOpen), 50.0f, 0.0f, halfOpen },
        { "length beyond the data is cut to it", blob (halfOpen, 100000u), 50.0f, 0.0f, halfOpen },
        { "length beyond the data, no terminator",
          [&] { auto b = blob (halfOpen, 100000u); b.pop_back(); return b; }(), 50.0f, 0.0f, halfOpen },
        // JUCE's XmlDocument accepts a closing tag of the root that is cut short; every child
        // before it is whole, so what it restores is what the document says.
        { "root's closing tag cut short",
          blob (halfOpen.substr (0, halfOpen.size() - 5)), 50.0f, 0.0f, halfOpen },
        { "no declaration", blob (R"(<NuvloxState><PARAM id="vael" value="50"/><PARAM id="wet" value="0"/></NuvloxState>)"),
          50.0f, 0.0f, halfOpen },
        { "lower-case root is kept",
          blob (document (both, "nuvloxstate")), 50.0f, 0.0f, document (both, "nuvloxstate") },
        { "mixed-case root is kept",
          blob (document (both, "NUVLOXstate")), 50.0f, 0.0f, document (both, "NUVLOXstate") },
        { "PARAM without value takes the default",
          blob (document (R"(<PARAM id="vael"/><PARAM id="wet" value="1"/>)")), 0.0f, 1.0f,
          document (R"(<PARAM id="vael" value="0.0"/><PARAM id="wet" value="1.0"/>)") },
        { "value above the range is clamped",
          blob (document (R"(<PARAM id="vael" value="150"/><PARAM id="wet" value="1"/>)")), 100.0f, 1.0f,
          document (R"(<PARAM id="vael" value="100.0"/><PARAM id="wet" value="1.0"/>)") },
        { "value below the range is clamped",
          blob (document (R"(<PARAM id="vael" value="-5"/><PARAM id="wet" value="-3"/>)")), 0.0f, 0.0f,
          document (R"(<PARAM id="vael" value="0.0"/><PARAM id="wet" value="0.0"/>)") },
        { "wet is rounded to on or off",
          blob (document (R"(<PARAM id="vael" value="12.5"/><PARAM id="wet" value="0.7"/>)")), 12.5f, 1.0f,
          document (R"(<PARAM id="vael" value="12.5"/><PARAM id="wet" value="1.0"/>)") },
        { "document without wet keeps it and appends its child",
          blob (document (R"(<PARAM id="vael" value="25"/>)")), 25.0f, 1.0f,
          document (R"(<PARAM id="vael" value="25.0"/><PARAM id="wet" value="1.0"/>)") },
        { "document with neither keeps both, in parameter order",
          blob (document ("")), 37.5f, 1.0f,
          document (R"(<PARAM id="vael" value="37.5"/><PARAM id="wet" value="1.0"/>)") },
        { "children keep the document's order",
          blob (document (R"(<PARAM id="wet" value="0"/><PARAM id="vael" value="10"/>)")), 10.0f, 0.0f,
          document (R"(<PARAM id="wet" value="0.0"/><PARAM id="vael" value="10.0"/>)") },
        { "unrecognised children and attributes are written back",
          blob (document (R"(<Extra note="a &amp; b é€😀"><Deep x="1"/></Extra><PARAM id="vael" value="75" unit="%"/><PARAM id="other" value="9"/>)")),
          75.0f, 1.0f,
          document (R"(<Extra note="a &amp; b &#233;&#8364;&#128512;"><Deep x="1"/></Extra><PARAM id="vael" value="75.0" unit="%"/><PARAM id="other" value="9"/><PARAM id="wet" value="1.0"/>)") },
        // Text between tags has no place in a state tree, so it is not kept.
        { "references are read and written back as JUCE escapes them",
          blob (document (R"(<Note t="&#x41;&#233;&lt;&quot;&apos;&gt;">x &amp; y</Note><PARAM id="vael" value="50"/>)")), 50.0f, 1.0f,
          document (R"(<Note t="A&#233;&lt;&quot;'&gt;"/><PARAM id="vael" value="50.0"/><PARAM id="wet" value="1.0"/>)") },
        { "a child's tag is not examined",
          blob (document (R"(<Knob id="vael" value="75"/>)")), 75.0f, 1.0f,
          document (R"(<Knob id="vael" value="75.0"/><PARAM id="wet" value="1.0"/>)") },
        { "a grandchild names no parameter",
          blob (document (R"(<Group><PARAM id="vael" value="90"/></Group>)")), 37.5f, 1.0f,
          document (R"(<Group><PARAM id="vael" value="90"/></Group><PARAM id="vael" value="37.5"/><PARAM id="wet" value="1.0"/>)") },
        { "the later of two children for one parameter wins",
          blob (document (R"(<PARAM id="vael" value="20"/><PARAM id="vael" value="80"/>)")), 80.0f, 1.0f,
          document (R"(<PARAM id="vael" value="20.0"/><PARAM id="vael" value="80.0"/><PARAM id="wet" value="1.0"/>)") },
        { "ids are compared exactly",
          blob (document (R"(<PARAM id="VAEL" value="20"/>)")), 37.5f, 1.0f,
          document (R"(<PARAM id="VAEL" value="20"/><PARAM id="vael" value="37.5"/><PARAM id="wet" value="1.0"/>)") },
        { "a value that is not a number reads as 0",
          blob (document (R"(<PARAM id="vael" value="abc"/><PARAM id="wet" value="on"/>)")), 0.0f, 0.0f,
          document (R"(<PARAM id="vael" value="0.0"/><PARAM id="wet" value="0.0"/>)") },
        { "nan reads as 0",
          blob (document (R"(<PARAM id="vael" value="nan"/><PARAM id="wet" value="NaN"/>)")), 0.0f, 0.0f,
          document (R"(<PARAM id="vael" value="0.0"/><PARAM id="wet" value="0.0"/>)") },
        { "infinities are clamped",
          blob (document (R"(<PARAM id="vael" value="inf"/><PARAM id="wet" value="-inf"/>)")), 100.0f, 0.0f,
          document (R"(<PARAM id="vael" value="100.0"/><PARAM id="wet" value="0.0"/>)") },
        { "a number too large for a float is clamped",
          blob (document (R"(<PARAM id="vael" value="1e999"/><PARAM id="wet" value="1e40"/>)")), 100.0f, 1.0f,
          document (R"(<PARAM id="vael" value="100.0"/><PARAM id="wet" value="1.0"/>)") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NuvloxProcessor processor;
        setAwayFromDefaults (processor);

        restore (processor, c.bytes);

        EXPECT_EQ (vael (processor), c.vael);
        EXPECT_EQ (wet (processor), c.wet);
        // Comparing the whole text also checks the root's spelling, the order of the children and
        // the data that belongs to no parameter, none of which the two values reveal.
        EXPECT_EQ (savedXml (processor), c.savedAfter);
        // What was saved restores to the same values and saves to the same bytes again.
        const auto again = save (processor);
        // This processor is deliberately left at its defaults of 0. In the case with neither
        // parameter, 37.5 and 1 can then come only from the saved bytes, not from a value that
        // happened to be there already.
        NuvloxProcessor other;
        other.setStateInformation (again.getData(), (int) again.getSize());
        EXPECT_EQ (vael (other), c.vael);
        EXPECT_EQ (wet (other), c.wet);
        EXPECT_EQ (save (other), again);
    }
}

TEST (StateRestore, RestoredValuesReachTheHostAndListeners)
{
    NuvloxProcessor processor;
    // It has to exist before the restore in order to hear it, and being declared after the
    // processor it is destroyed before it.
    HostEvents heard (processor);
    restore (processor, blob (document (R"(<PARAM id="vael" value="40"/><PARAM id="wet" value="1"/>)")));

    using K = HostEvents::Kind;
    // Index 0 is vael and index 1 is wet, with normalised values: a raw 40 out of 100 is heard as
    // 0.4. The vectors are compared whole, so a missing, repeated, additional or reordered event
    // fails the test.
    const std::vector<HostEvents::Event> expected { { K::value, 0, 0.4f }, { K::value, 1, 1.0f } };
    EXPECT_EQ (heard.take(), expected);
}

TEST (StateRestore, SurvivesDocumentsBuiltToHurt)
{
    // JUCE's XmlDocument parses recursively: deep nesting must be refused before it runs out of stack,
    // while a state with many unknown children still loads.
    std::string deep;
    // None of the 200000 tags is closed, so each one nests a level deeper than the one before.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    // These 300 children are siblings, so the document is wide but hardly deep. A limit on nesting
    // must not turn into a limit on the number of children.
    std::string manyChildren;
    for (int i = 0; i < 300; ++i)
        manyChildren += "<Extra n=\"" + std::to_string (i) + "\"/>";

    {
        NuvloxProcessor processor;
        setAwayFromDefaults (processor);
        const auto before = save (processor);
        restore (processor, blob (document (deep)));
        // The first document ends with the root's closing tag after all the open children; this
        // one simply stops. Both must be refused without touching the state.
        restore (processor, blob (declaration + std::string ("<NuvloxState>") + deep));
        EXPECT_EQ (save (processor), before);
    }
    {
        NuvloxProcessor processor;
        // The vael child comes last, so its value arrives only if the reader gets past all 300
        // unknown children.
        restore (processor, blob (document (manyChildren + R"(<PARAM id="vael" value="50"/>)")));
        EXPECT_EQ (vael (processor), 50.0f);
        // The children are numbered from 0, so 299 is the last of them; finding it shows that the
        // list was not cut short on the way through.
        EXPECT_NE (savedXml (processor).find ("<Extra n=\"299\"/>"), std::string::npos);
    }

    // Text JUCE's XmlDocument would read past the end of (the sanitizer build checks the
    // reads): invalid UTF-8, and an unfinished character escape at the very end of the text.
    // Each comes with a length field reaching the end of the data and no terminator.
    const std::string start = declaration + std::string (R"(<NuvloxState><PARAM id="vael" value="50"/>)");
    // The first three texts stop inside a character: one byte of two, two of three, three of four.
    // The byte 0xff cannot occur in UTF-8 at all, and the last two texts stop in a hexadecimal
    // reference before its first digit.
    for (const auto& text : { start + "\xc3", start + "\xe2\x82", start + "\xf0\x9f\x98", start + "<a e=\"\xff",
                              start + "\xff\xff\xff\xff</NuvloxState>", start + "&#x", start + "<a b=\"&#x" })
    {
        SCOPED_TRACE (text.substr (start.size()));
        // The largest positive 32-bit length always exceeds the data, so the reader has to cut it
        // to what is there. With the terminator then removed, the last byte of the text is the
        // last byte of the blob.
        auto bytes = blob (text, 0x7fffffffu);
        bytes.pop_back();
        // A std::string keeps a zero byte after its contents, where a reader running past the end
        // could stop unnoticed. The vector has no such byte, so a read beyond the text leaves its
        // elements and the sanitizer can report it.
        const std::vector<char> exact (bytes.begin(), bytes.end());
        NuvloxProcessor processor;
        setAwayFromDefaults (processor);
        const auto before = save (processor);
        processor.setStateInformation (exact.data(), (int) exact.size());
        EXPECT_EQ (save (processor), before);
    }
}

TEST (StateRestore, EverySavedValueComesBackExactly)
{
    // Values reach the parameter through its normalised form; whatever a save holds must restore
    // to the same raw value and save to the same bytes again.
    NuvloxProcessor source, target;
    // The same two processors are used for all 2001 steps, so every restore has to replace the
    // values of the step before. A step is 0.05 in vael's units: step 750 is normalised 0.375, a
    // raw 37.5.
    for (int step = 0; step <= 2000; ++step)
    {
        const auto normalised = (float) step / 2000.0f;
        source.parameters.getParameter ("vael")->setValueNotifyingHost (normalised);
        source.parameters.getParameter ("wet")->setValueNotifyingHost (normalised);
        const auto blob = save (source);
        target.setStateInformation (blob.getData(), (int) blob.getSize());
        // The comparison is exact on purpose, since a tolerance would hide a value that drifts
        // slightly with every save and restore. The first mismatch ends the test, which avoids
        // thousands of repeated failures.
        ASSERT_EQ (vael (target), vael (source)) << normalised;
        ASSERT_EQ (wet (target), wet (source)) << normalised;
        ASSERT_EQ (save (target), blob) << normalised;
    }
}

TEST (StateRestore, EveryValueTextRestoresAsTheTableSays)
{
    for (const auto& row : stateValueTexts())
    {
        // Only the first 60 characters go into the trace, which keeps a failure readable when the
        // text is long; a shorter text is shown whole.
        SCOPED_TRACE (row.text.substr (0, 60));
        NuvloxProcessor processor;
        setAwayFromDefaults (processor);
        restore (processor, stateBlobWithValue (row.text));
        EXPECT_EQ (vael (processor), row.vael);
        EXPECT_EQ (wet (processor), row.wet);

        const auto again = save (processor);
        NuvloxProcessor other;
        other.setStateInformation (again.getData(), (int) again.getSize());
        EXPECT_EQ (vael (other), row.vael);
        // Equal bytes also cover wet, which is not compared separately for the second processor.
        EXPECT_EQ (save (other), again);
    }
}

TEST (StateRestore, ExponentThatOverflowedJucesReader)
{
    // A fuzzer's find: JUCE's reader overflowed an int on this exponent, so the value depended
    // on what the compiler made of undefined code.
    juce::MemoryOutputStream found;
    // A failed decode must end the test here, otherwise a damaged literal would look like a fault
    // in the restore.
    ASSERT_TRUE (juce::Base64::convertFromBase64 (found, "VkMyIWoAAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVVEYtOCI/Pgo8TnV2bG94U3RhdGU+"
                                           "PFBBUkFNIGlkPSJ2YWVsIiB2YWx1ZT0iMWU5OTk5OTk5OTk5Ii8+PC9OdXZsb3hTdGF0ZT4A"));
    NuvloxProcessor processor;
    setAwayFromDefaults (processor);
    processor.setStateInformation (found.getData(), (int) found.getDataSize());
    // The number lies far above the range, so it ends at the upper limit of 100, as 1e999 does in
    // the table of documents above.
    EXPECT_EQ (vael (processor), 100.0f);
    EXPECT_EQ (wet (processor), 1.0f);
}
