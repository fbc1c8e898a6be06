// The module as the platform loader and a bare VST3 host meet it: exports, factory record,
// class list and class identifiers, with no JUCE on the host side.
#include "BlobStream.h"
#include "LoadedModule.h"

#include <pluginterfaces/base/ipluginbase.h>
#if NUVLOX_HAS_MODULEINFO_PARSER
 #include <pluginterfaces/base/iplugincompatibility.h>
 #include <public.sdk/source/vst/moduleinfo/moduleinfoparser.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace Steinberg;

namespace
{
// The bundle under test: NUVLOX_VST3 in the environment (a packaged copy), else this build's.
const std::string bundle = std::getenv ("NUVLOX_VST3") != nullptr && *std::getenv ("NUVLOX_VST3") != 0
                               ? std::string (std::getenv ("NUVLOX_VST3"))
                               : std::string (NUVLOX_TEST_BUNDLE);
// Built from bundle, which must stay defined above it: constants in one source file are
// initialised in the order they are written.
const std::string module = bundle + "/Contents/x86_64-linux/Nuvlox.so";

// JUCE 7 shares one factory object and lists no compatibility class; JUCE 8 makes a new
// factory per call, adds the compatibility class and carries a newer SDK string.
const bool framework7 = std::string (NUVLOX_JUCE_VERSION).rfind ("7.", 0) == 0;

// Copies the identifier into a std::array so that callers can compare it with ==, which on a raw
// TUID would compare addresses. The result of getClassInfo is not looked at; info starts zeroed,
// so a call that writes nothing gives 16 zero bytes.
std::array<unsigned char, 16> classId (IPluginFactory& factory, int32 index)
{
    PClassInfo info {};
    factory.getClassInfo (index, &info);
    std::array<unsigned char, 16> id {};
    std::memcpy (id.data(), info.cid, 16);
    return id;
}

// Asks nm for the module's dynamic symbols and keeps the names. If nm cannot be run the set is
// empty, which the export test then reports as a mismatch.
std::set<std::string> definedDynamicSymbols()
{
    std::set<std::string> names;
    // The quotes keep a bundle path with spaces in one argument.
    const auto command = "nm -D --defined-only '" + module + "'";
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char line[512];
        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            // Each width in the format below is one less than its buffer, leaving room for the
            // terminating zero. A line such as "0000000000001139 T ModuleExit" gives the three
            // fields.
            char address[64], type[8], name[400];
            if (std::sscanf (line, "%63s %7s %399s", address, type, name) == 3)
                names.insert (name);
        }
        pclose (pipe);
    }
    return names;
}
} // namespace

TEST (RawModule, ExportsOnlyTheVst3EntryPoints)
{
    // The sets are compared whole, so an extra exported symbol fails the test just as a missing
    // entry point does.
    const std::set<std::string> expected { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
    EXPECT_EQ (definedDynamicSymbols(), expected);
}

TEST (RawModule, FactoryRecordAndClassList)
{
    // The checks on the module are assertions because the lines after them call through these
    // pointers.
    LoadedModule loaded (module);
    ASSERT_NE (loaded.handle, nullptr) << dlerror();
    ASSERT_TRUE (loaded.entered);
    ASSERT_NE (loaded.getFactory, nullptr);

    auto* factory = loaded.getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, NUVLOX_COMPANY_NAME);
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // An exact comparison, not a test of one bit: any further flag in the record fails.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);

    struct ExpectedClass
    {
        const char* category;
        const char* subCategories;
    };
    // The order matters, as entry i is compared with the factory's class i. The compatibility
    // class, where there is one, comes third.
    std::vector<ExpectedClass> expected { { "Audio Module Class", "Fx|Delay" },
                                          { "Component Controller Class", "Fx|Delay" } };
    if (! framework7)
        expected.push_back ({ "Plugin Compatibility Class", "" });

    const auto sdkVersion = framework7 ? "VST 3.7.2" : "VST 3.7.12";

    // Stops here on a wrong count, 2 being right for JUCE 7 and 3 for JUCE 8, so the loop below
    // never asks for a class that is not there.
    ASSERT_EQ (factory->countClasses(), (int32) expected.size());

    IPluginFactory2* factory2 = nullptr;
    // Each successful queryInterface hands over a reference of its own, given back by the releases
    // at the end of the test.
    ASSERT_EQ (factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&factory3)), kResultOk);

    for (int32 i = 0; i < (int32) expected.size(); ++i)
    {
        SCOPED_TRACE (expected[(size_t) i].category);
        PClassInfo2 c {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), kResultOk);
        EXPECT_STREQ (c.category, expected[(size_t) i].category);
        EXPECT_STREQ (c.subCategories, expected[(size_t) i].subCategories);
        EXPECT_STREQ (c.name, NUVLOX_PRODUCT_NAME);
        EXPECT_EQ (c.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_STREQ (c.vendor, NUVLOX_COMPANY_NAME);
        EXPECT_STREQ (c.version, NUVLOX_VERSION);
        EXPECT_STREQ (c.sdkVersion, sdkVersion);

        // Bytes 8..15 carry the manufacturer and plug-in codes, most significant char first.
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (c.cid) + 8, 4), NUVLOX_MANUFACTURER_CODE);
        // The explicit length of 4 is needed because a TUID is 16 plain bytes with no terminating
        // zero.
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (c.cid) + 12, 4), NUVLOX_PLUGIN_CODE);

        // The Unicode record must describe the same class at the same index, so its identifier is
        // compared with the one just read.
        PClassInfoW w {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &w), kResultOk);
        EXPECT_EQ (std::memcmp (w.cid, c.cid, 16), 0);
        // Collected into a string so that the comparison is by content and not by pointer. The
        // expected name is widened char by char, which is right only while the product name is
        // plain ASCII.
        std::u16string name;
        for (auto* p = w.name; *p != 0; ++p)
            name.push_back ((char16_t) *p);
        const std::string product = NUVLOX_PRODUCT_NAME;
        EXPECT_EQ (name, std::u16string (product.begin(), product.end()));
    }

    // Index 0 is valid, so the null pointer is the only reason to refuse. All three interfaces
    // must return an error instead of writing through it.
    EXPECT_EQ (factory->getClassInfo (0, nullptr), kInvalidArgument);
    EXPECT_EQ (factory2->getClassInfo2 (0, nullptr), kInvalidArgument);
    EXPECT_EQ (factory3->getClassInfoUnicode (0, nullptr), kInvalidArgument);

    factory3->release();
    factory2->release();
    factory->release();
}

TEST (RawModule, FactoryObjectsPerCall)
{
    LoadedModule loaded (module);
    ASSERT_NE (loaded.getFactory, nullptr) << dlerror();

    auto* first = loaded.getFactory();
    // The first factory is still held here. Were it released before this call, a new object could
    // land at the same address and the comparison of pointers below would mean nothing.
    auto* second = loaded.getFactory();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    if (framework7)
        EXPECT_EQ (first, second);
    else
        EXPECT_NE (first, second);

    EXPECT_EQ (first->countClasses(), second->countClasses());
    for (int32 i = 0; i < first->countClasses(); ++i)
        EXPECT_EQ (classId (*first, i), classId (*second, i));

    // Two calls gave two references, so two releases are due even when both pointers are the same
    // object.
    second->release();
    first->release();
}

TEST (RawModule, ClassIdentifiersAreStableAcrossLoads)
{
    std::vector<std::array<unsigned char, 16>> firstIds, secondIds;
    // One pass for each list, with a LoadedModule of its own that goes out of scope before the
    // next pass begins.
    for (auto* ids : { &firstIds, &secondIds })
    {
        LoadedModule loaded (module);
        ASSERT_NE (loaded.getFactory, nullptr) << dlerror();
        auto* factory = loaded.getFactory();
        for (int32 i = 0; i < factory->countClasses(); ++i)
            ids->push_back (classId (*factory, i));
        // Released while loaded is still in scope, since the factory's code lives in the module.
        factory->release();
    }
    EXPECT_EQ (firstIds, secondIds);
    // Two empty lists would be equal as well, so this makes the comparison above count for
    // something. It also guards the two indexes below, where the processor and the controller must
    // have different identifiers.
    ASSERT_GE (firstIds.size(), 2u);
    EXPECT_NE (firstIds[0], firstIds[1]);
}

#if NUVLOX_HAS_MODULEINFO_PARSER
namespace
{
// A class identifier as moduleinfo.json spells it on Linux: its 16 bytes in order, in hex.
std::string hexOf (const TUID cid)
{
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        char digits[3];
        // The cast to unsigned char comes first because char may be signed: byte E5 would
        // otherwise widen to FFFFFFE5 and be cut to "FF" in the buffer of three.
        std::snprintf (digits, sizeof (digits), "%02X", (unsigned) (unsigned char) cid[i]);
        text += digits;
    }
    return text;
}

// Rebuilds the factory's single string from the parser's list: "Fx" and "Delay" give "Fx|Delay",
// and an empty list gives the empty string expected of the compatibility class.
std::string joined (const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : "|") + part;
    return text;
}
} // namespace
#endif

// Hosts (the VST3 SDK's own tools among them) read this file instead of loading the module, so
// it must say exactly what the factory says. Read with the VST3 SDK's own parser.
TEST (RawModule, ModuleInfoMatchesTheFactory)
{
    if (framework7)
        GTEST_SKIP() << "JUCE 7 writes no moduleinfo.json; hosts read its factory";
#if ! NUVLOX_HAS_MODULEINFO_PARSER
    // Fails instead of skipping, so a build that should have the file cannot pass without it being
    // compared.
    FAIL() << "this framework's VST3 SDK has no moduleinfo parser";
#else
    std::ifstream file (bundle + "/Contents/Resources/moduleinfo.json", std::ios::binary);
    ASSERT_TRUE (file.good()) << "no Contents/Resources/moduleinfo.json in " << bundle;
    std::stringstream text;
    text << file.rdbuf();
    std::stringstream errors;
    const auto info = ModuleInfoLib::parseJson (text.str(), &errors);
    ASSERT_TRUE (info.has_value()) << errors.str();

    // Name and version are written out here and not taken from the build's macros, so a new
    // version number has to be entered here too.
    EXPECT_EQ (info->name, "Nuvlox");
    EXPECT_EQ (info->version, "0.1.4");

    LoadedModule loaded (module);
    ASSERT_NE (loaded.getFactory, nullptr) << dlerror();
    auto* factory = loaded.getFactory();
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), kResultOk);

    PFactoryInfo record {};
    ASSERT_EQ (factory->getFactoryInfo (&record), kResultOk);
    EXPECT_EQ (info->factoryInfo.vendor, record.vendor);
    EXPECT_EQ (info->factoryInfo.url, record.url);
    EXPECT_EQ (info->factoryInfo.email, record.email);
    EXPECT_EQ (info->factoryInfo.flags, record.flags);

    // Classes are matched by position, so the file must list them in the factory's order. Equal
    // sizes keep the index into info->classes in range.
    ASSERT_EQ (info->classes.size(), (size_t) factory->countClasses());
    // Stays -1 if no class has the compatibility category; the assertion after the loop stops the
    // test before that value is used as an index.
    int32 compatibilityIndex = -1;
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo2 c {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), kResultOk);
        SCOPED_TRACE (c.category);
        const auto& described = info->classes[(size_t) i];
        EXPECT_EQ (described.cid, hexOf (c.cid));
        EXPECT_EQ (described.category, c.category);
        EXPECT_EQ (described.name, c.name);
        EXPECT_EQ (described.vendor, c.vendor);
        EXPECT_EQ (described.version, c.version);
        EXPECT_EQ (described.sdkVersion, c.sdkVersion);
        EXPECT_EQ (joined (described.subCategories), c.subCategories);
        EXPECT_EQ (described.cardinality, c.cardinality);
        EXPECT_EQ (described.flags, c.classFlags);
        EXPECT_TRUE (described.snapshots.empty());
        if (std::string (c.category) == kPluginCompatibilityClass)
            compatibilityIndex = i;
    }

    // The compatibility class replaces no older classes, and the file says the same.
    ASSERT_GE (compatibilityIndex, 0);
    // Read again because the loop's own record is gone; its identifier is needed to create the
    // object.
    PClassInfo2 compatibility {};
    ASSERT_EQ (factory2->getClassInfo2 (compatibilityIndex, &compatibility), kResultOk);
    IPluginCompatibility* object = nullptr;
    ASSERT_EQ (factory->createInstance (compatibility.cid, IPluginCompatibility_iid, reinterpret_cast<void**> (&object)), kResultOk);
    ASSERT_NE (object, nullptr);
    BlobStream json;
    EXPECT_EQ (object->getCompatibilityJSON (&json), kResultOk);
    // The text is already in json, so the object can go before the text is examined.
    object->release();
    const std::string written (json.data().begin(), json.data().end());
    EXPECT_EQ (written, "[]");
    // The text goes through the SDK's parser too, so that the object's list and the file's are
    // both seen to be empty in parsed form.
    const auto replaced = ModuleInfoLib::parseCompatibilityJson (written, &errors);
    ASSERT_TRUE (replaced.has_value()) << errors.str();
    EXPECT_TRUE (replaced->empty());
    EXPECT_TRUE (info->compatibility.empty());

    factory2->release();
    factory->release();
#endif
}
