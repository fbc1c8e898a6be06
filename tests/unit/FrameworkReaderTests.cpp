// JUCE's readers of binary saved data, on damaged input, as mended in
// third_party/JUCE (its UPSTREAM.md lists the changes); data JUCE wrote itself still reads back whole.
#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace
{
class FrameworkReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! NUVLOX_JUCE_IN_TREE)
            GTEST_SKIP() << "JUCE " << NUVLOX_JUCE_VERSION << " is not the copy in third_party/JUCE, "
                            "whose readers are mended for damaged data";
    }
};

juce::ValueTree treeFrom (const std::string& bytes) { return juce::ValueTree::readFromData (bytes.data(), bytes.size()); }
} // namespace

TEST_F (FrameworkReader, CompressedIntOfMagnitudeTwoToThe31Reads)
{
    const std::string bytes ("\x84\0\0\0\x80", 5);
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    EXPECT_EQ (in.readCompressedInt(), INT_MIN);
}

// A count no data of this size could hold is damaged data, and known at once.
TEST_F (FrameworkReader, TreeWithCountsBeyondItsBytesIsInvalid)
{
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "2^31 - 1 properties", std::string ("a\0\x04\xff\xff\xff\x7f", 7) },
        { "one property more than it holds", std::string ("a\0\x01\x02" "b\0\x01\x01\x02", 9) },
        { "a negative property count", std::string ("a\0\x81\x01", 4) },
        { "2^31 - 1 children", std::string ("a\0\0\x04\xff\xff\xff\x7f", 8) },
        { "two children in room for one", std::string ("a\0\0\x01\x02" "b\0\0", 8) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (treeFrom (c.bytes).isValid());
    }
}

TEST_F (FrameworkReader, ValuesStopAtTheEndOfTheData)
{
    // An array claiming 2^31 - 1 values, and a binary value claiming 2 GB, in a few bytes each.
    const auto array = treeFrom (std::string ("a\0\x01\x01" "p\0\x01\x06\x07\x04\xff\xff\xff\x7f" "\x01\x01\x02", 17))["p"];
    ASSERT_TRUE (array.isArray());
    EXPECT_EQ (array.size(), 1);
    EXPECT_TRUE ((bool) array[0]);

    // A count of -2^31 (found by the component fuzzer): counting it down overflowed.
    const auto negative = treeFrom (std::string ("a\0\x01\x01" "p\0\x01\x06\x07\x84\0\0\0\x80", 14))["p"];
    ASSERT_TRUE (negative.isArray());
    EXPECT_EQ (negative.size(), 0);

    const auto binary = treeFrom (std::string ("a\0\x01\x01" "p\0\x04\xff\xff\xff\x7f\x08" "xyz", 15))["p"];
    ASSERT_TRUE (binary.isBinaryData());
    EXPECT_EQ (binary.getBinaryData()->toString(), "xyz");
}

// Two empty binary values under one name (found by the component fuzzer): comparing the two
// handed memcmp a null pointer.
TEST_F (FrameworkReader, EmptyBinaryValuesCompare)
{
    const auto tree = treeFrom (std::string ("a\0\x01\x02" "p\0\x01\x01\x08" "p\0\x01\x01\x08" "\0", 16));
    ASSERT_TRUE (tree["p"].isBinaryData());
    EXPECT_EQ (tree["p"].getBinaryData()->getSize(), 0u);
    EXPECT_EQ (juce::MemoryBlock(), juce::MemoryBlock());
}

TEST_F (FrameworkReader, TreeJuceWroteReadsBackWhole)
{
    juce::ValueTree tree ("root");
    tree.setProperty ("bool", true, nullptr);
    tree.setProperty ("int", -7, nullptr);
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 0.25, nullptr);
    tree.setProperty ("text", "-2147483648", nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\0\x01\x02", 3)), nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> {}, juce::var() }, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree child ("child");
        child.appendChild (juce::ValueTree ("grandchild"), nullptr);
        tree.appendChild (child, nullptr);
    }
    tree.appendChild (juce::ValueTree ("empty"), nullptr);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto back = juce::ValueTree::readFromData (out.getData(), out.getDataSize());
    EXPECT_TRUE (back.isEquivalentTo (tree));
}

// Nesting takes a few bytes a level: a few MB of it ran the reading thread out of stack. Past 255
// levels the data is taken as damaged; JUCE's own deep trees and arrays still read back.
TEST_F (FrameworkReader, NestingBeyondAnySavedTreeIsDamagedData)
{
    juce::ValueTree deepest ("root");
    auto tree = deepest;
    juce::var array = juce::Array<juce::var> {};
    for (int level = 1; level < 255; ++level)
    {
        juce::ValueTree child ("child");
        tree.appendChild (child, nullptr);
        tree = child;
        array = juce::Array<juce::var> { array, level };
    }
    deepest.setProperty ("array", array, nullptr);
    juce::MemoryOutputStream out;
    deepest.writeToStream (out);
    EXPECT_TRUE (juce::ValueTree::readFromData (out.getData(), out.getDataSize()).isEquivalentTo (deepest));

    const int levels = 1000000;
    std::string children ("a\0\0\x01\x01", 5);
    std::string nestedChildren;
    for (int level = 0; level < levels; ++level)
        nestedChildren += children;
    EXPECT_FALSE (treeFrom (nestedChildren + std::string ("a\0\0\0", 4)).isValid());

    std::string nestedArrays ("a\0\x01\x01" "p\0", 6);
    for (int level = 0; level < levels; ++level)
        nestedArrays += std::string ("\x01\x05\x07\x01\x01", 5);
    // The arrays end where the nesting does; what follows is read as the rest of the tree.
    EXPECT_FALSE (treeFrom (nestedArrays).isValid());
}
