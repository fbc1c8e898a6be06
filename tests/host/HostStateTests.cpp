// Saved state through the built bundle's VST3 state path, as a DAW saves and reloads a project:
// the component's getState and setState, and the host's own project state around them.
#include "BlobStream.h"
#include "DamagedTrailers.h"
#include "HostFixture.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
using damaged::trailerMagic;
using damaged::trailerMagicSize;

std::string componentState (juce::AudioPluginInstance& instance)
{
    BlobStream out;
    EXPECT_EQ (componentOf (instance)->getState (&out), Steinberg::kResultOk);
    return std::string (out.data().begin(), out.data().end());
}

void setComponentState (juce::AudioPluginInstance& instance, const std::string& bytes)
{
    BlobStream in (std::vector<char> (bytes.begin(), bytes.end()));
    EXPECT_EQ (componentOf (instance)->setState (&in), Steinberg::kResultTrue);
}

// Delivers the host's parameter changes to the plug-in, as the next audio block does.
void processOneBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

uint64_t littleEndian (const std::string& bytes, size_t offset, int count)
{
    uint64_t value = 0;
    for (int i = count; --i >= 0;)
        value = (value << 8) | (uint8_t) bytes[offset + (size_t) i];
    return value;
}

// A component state taken apart: our blob, and JUCE's trailer when there is one.
struct SplitState
{
    std::string blob;
    bool hasTrailer = false;
    juce::ValueTree privateData;
};

SplitState split (const std::string& bytes)
{
    SplitState result;
    if (bytes.size() < 9)
        return result;

    const auto length = (size_t) littleEndian (bytes, 4, 4);
    result.blob = bytes.substr (0, std::min (bytes.size(), length + 9));
    const auto rest = bytes.substr (result.blob.size());
    if (rest.size() >= 31 && rest.compare (rest.size() - trailerMagicSize, trailerMagicSize, trailerMagic) == 0)
    {
        const auto treeSize = (size_t) littleEndian (rest, rest.size() - trailerMagicSize - 8, 8);
        EXPECT_EQ (rest.substr (0, 8), std::string (8, '\0'));
        EXPECT_EQ (rest.size(), 8 + treeSize + 8 + trailerMagicSize);
        result.hasTrailer = true;
        result.privateData = juce::ValueTree::readFromData (rest.data() + 8, treeSize);
    }
    return result;
}

// The parameter values a blob holds, read back from its XML.
std::pair<juce::String, juce::String> savedValues (const std::string& blob)
{
    std::pair<juce::String, juce::String> values;
    if (blob.size() <= 9)
        return values;
    if (auto xml = juce::parseXML (juce::String::fromUTF8 (blob.data() + 8, (int) blob.size() - 9)))
        for (auto* child : xml->getChildIterator())
            (child->getStringAttribute ("id") == "vael" ? values.first : values.second) = child->getStringAttribute ("value");
    return values;
}

std::string blob (const std::string& xml)
{
    std::string bytes = "VC2!" + std::string (4, '\0') + xml + std::string (1, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[4 + (size_t) i] = (char) ((xml.size() >> (8 * i)) & 0xff);
    return bytes;
}

// JUCE's VST3 wrapper writes eight zero bytes before its tree and skips them unread on restore.
std::string trailer (const juce::ValueTree& privateData, const std::string& skipped = std::string (8, '\0'))
{
    juce::MemoryOutputStream tree;
    privateData.writeToStream (tree);
    juce::MemoryOutputStream out;
    out.write (skipped.data(), 8);
    out.write (tree.getData(), tree.getDataSize());
    out.writeInt64 ((juce::int64) tree.getDataSize());
    out << trailerMagic;
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";
const std::string halfOpenBlob = blob (declaration + R"(<NuvloxState><PARAM id="vael" value="50.0"/><PARAM id="wet" value="1.0"/></NuvloxState>)");
} // namespace

TEST_F (HostedNuvlox, ComponentStateIsTheBlobFollowedByTheBypassTrailer)
{
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "active");
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        ASSERT_NE (componentOf (*instance), nullptr);

        const auto [vael, wet] = PluginHost::findParameters (*instance);
        vael->setValueNotifyingHost (0.25f);
        wet->setValueNotifyingHost (1.0f);
        instance->getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        processOneBlock (*instance);

        const auto bytes = componentState (*instance);
        const auto parts = split (bytes);
        EXPECT_EQ (parts.blob.substr (0, 4), "VC2!");
        EXPECT_EQ (littleEndian (parts.blob, 4, 4), parts.blob.size() - 9);
        EXPECT_EQ (parts.blob.back(), '\0');
        EXPECT_EQ (parts.blob.substr (8, parts.blob.size() - 9),
                   declaration + R"(<NuvloxState><PARAM id="vael" value="25.0"/><PARAM id="wet" value="1.0"/></NuvloxState>)");

        ASSERT_TRUE (parts.hasTrailer);
        EXPECT_EQ (parts.privateData.getType().toString(), trailerMagic);
        EXPECT_EQ (parts.privateData.getNumProperties(), 1);
        EXPECT_EQ ((bool) parts.privateData.getProperty ("Bypass"), bypassed);

        // The same bytes bring a new instance to the same state, bypass included.
        auto other = create();
        ASSERT_NE (other, nullptr);
        setComponentState (*other, bytes);
        EXPECT_EQ (componentState (*other), bytes);
    }
}

TEST_F (HostedNuvlox, OnlyTheBlobReachesTheRestoreHook)
{
    // A blob whose text runs to the end of the data (its length field says more) with its root
    // left open: whatever follows it decides whether the document is whole.
    auto openRoot = blob (declaration + R"(<NuvloxState><PARAM id="vael" value="50"/>)");
    openRoot.replace (4, 4, "\xff\xff\xff\x7f");
    openRoot.pop_back();

    juce::ValueTree bypassed (trailerMagic);
    bypassed.setProperty ("Bypass", true, nullptr);

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* vael;
        const char* wet;
        bool bypassed;
    };
    const Case cases[] = {
        // Had the trailer reached the hook, the bytes it skips would have closed the root.
        { "trailer", openRoot + trailer (bypassed, "</N>    "), "0.0", "0.0", true },
        { "no trailer: all of it", openRoot + R"(<PARAM id="wet" value="1"/></NuvloxState>)", "50.0", "1.0", false },
        { "blob alone", halfOpenBlob, "50.0", "1.0", false },
        { "blob and trailer", halfOpenBlob + trailer (bypassed), "50.0", "1.0", true },
        { "trailer with an empty tree", halfOpenBlob + trailer (juce::ValueTree (trailerMagic)), "50.0", "1.0", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        setComponentState (*instance, c.bytes);

        const auto parts = split (componentState (*instance));
        EXPECT_EQ (savedValues (parts.blob).first, c.vael);
        EXPECT_EQ (savedValues (parts.blob).second, c.wet);
        EXPECT_EQ ((bool) parts.privateData.getProperty ("Bypass"), c.bypassed);
    }
}

TEST_F (HostedNuvlox, RestoredProjectShowsInTheHostsParameterView)
{
    auto source = create();
    ASSERT_NE (source, nullptr);
    const auto [sourceVael, sourceWet] = PluginHost::findParameters (*source);
    sourceVael->setValueNotifyingHost (0.75f);
    sourceWet->setValueNotifyingHost (1.0f);
    source->getBypassParameter()->setValueNotifyingHost (1.0f);
    processOneBlock (*source);

    juce::MemoryBlock project;
    source->getStateInformation (project);

    auto target = create();
    ASSERT_NE (target, nullptr);
    target->setStateInformation (project.getData(), (int) project.getSize());

    const auto [vael, wet] = PluginHost::findParameters (*target);
    EXPECT_FLOAT_EQ (vael->getValue(), 0.75f);
    EXPECT_EQ (vael->getText (vael->getValue(), 100), "75.0000000");
    EXPECT_EQ (wet->getValue(), 1.0f);
    EXPECT_EQ (target->getBypassParameter()->getValue(), 1.0f);
    EXPECT_EQ (componentState (*target), componentState (*source));
}

namespace
{
// Damaged data handed back by a host, through the component as a project reload does. The
// instance starts away from every default (vael 25 %, wet on, bypass on) and the blob in front of
// each damaged trailer says otherwise (vael 50 %, bypass off where it names one): JUCE's VST3 client
// must refuse the state as a whole and leave all of it, bypass included, as it was.
class DamagedState : public HostedNuvlox
{
protected:
    void SetUp() override
    {
        // The local changes to JUCE that make these hold are in third_party/JUCE only (see its
        // UPSTREAM.md); another JUCE's client crashes or stalls on these bytes, or takes them.
        if (! NUVLOX_JUCE_IN_TREE)
            GTEST_SKIP() << "JUCE " << NUVLOX_JUCE_VERSION << " is not the copy in third_party/JUCE, "
                            "whose VST3 client is mended for damaged trailers";
    }

    void expectRefused (const std::string& bytes)
    {
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        const auto [vael, wet] = PluginHost::findParameters (*instance);
        vael->setValueNotifyingHost (0.25f);
        wet->setValueNotifyingHost (1.0f);
        instance->getBypassParameter()->setValueNotifyingHost (1.0f);
        processOneBlock (*instance);
        const auto before = componentState (*instance);

        BlobStream in (std::vector<char> (bytes.begin(), bytes.end()));
        componentOf (*instance)->setState (&in);
        processOneBlock (*instance);

        EXPECT_EQ (componentState (*instance), before);
        EXPECT_FLOAT_EQ (vael->getValue(), 0.25f);
        EXPECT_EQ (wet->getValue(), 1.0f);
        EXPECT_EQ (instance->getBypassParameter()->getValue(), 1.0f);
    }

    void expectAllRefused (const std::vector<damaged::Case>& cases)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            expectRefused (c.bytes);
        }
    }
};

} // namespace

// The damaged trailers' tables (tests/support/DamagedTrailers.h, which the Windows probe runs too),
// behind a blob at vael 50 %; their comments say what JUCE's client made of each.
TEST_F (DamagedState, TrailerLengthBeyondTheDataRefusesTheState)
{
    expectAllRefused (damaged::lengthsBeyondTheData (halfOpenBlob));
}

TEST_F (DamagedState, PrivateTreeCountsBeyondItsBytesRefuseTheState)
{
    expectAllRefused (damaged::countsBeyondTheBytes (halfOpenBlob));
}

TEST_F (DamagedState, PrivateTreeNestedWithoutEndRefusesTheState)
{
    expectAllRefused (damaged::nestedWithoutEnd (halfOpenBlob));
}

// The tree in the table is the one JUCE writes: behind the same blob it is taken.
TEST_F (DamagedState, TheTablesSoundTrailerIsJucesOwn)
{
    juce::ValueTree bypassOff (trailerMagic);
    bypassOff.setProperty ("Bypass", false, nullptr);
    juce::MemoryOutputStream tree;
    bypassOff.writeToStream (tree);
    EXPECT_EQ (std::string (static_cast<const char*> (tree.getData()), tree.getDataSize()), damaged::bypassOff);
}

// JUCE writes the bypass as a bool. Its client took any other type as one (a text by its number,
// read with getIntValue) and restored the rest of the state with it.
TEST_F (DamagedState, BypassThatIsNotABoolRefusesTheState)
{
    for (const auto& bypass : { juce::var ("-2147483648"), juce::var ("1"), juce::var (1), juce::var (1.0) })
    {
        SCOPED_TRACE (bypass.toString().toStdString());
        juce::ValueTree privateData (trailerMagic);
        privateData.setProperty ("Bypass", bypass, nullptr);
        expectRefused (halfOpenBlob + trailer (privateData));
    }
}
