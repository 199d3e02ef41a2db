// Damaged sessions through JUCE's VST3 hosting, as a host reopening them hands them to a bundle.
//
// JUCE's VST3 client, compiled into every bundle, appends a private section to the plug-in's own
// state: 8 zero bytes, a small binary tree ("JUCEPrivateData" with the host's bypass switch), the
// tree's length as a little-endian 64-bit integer and the text "JUCEPrivateData". A damaged byte
// anywhere in that section must never crash or stall the host: the section is read only when its
// length fits and its content is what the client writes, and the plug-in's own state in front of it
// is loaded or refused as it would be on its own. Afterwards the plug-in still processes audio.
// Each damaged state goes in twice: through JUCE's hosting (a stream the client reads block by
// block) and straight to the component in a stream that tells its size (read in one piece).
#include "BundleHosting.h"

// The VST3 SDK's interfaces have no virtual destructors (COM style, released through release()).
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow")
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <tuple>
#include <vector>

using namespace vanto::test;

namespace
{
const char* const kBundlePaths[] = {
#ifdef VANTO_PANNER_BUNDLE
    VANTO_PANNER_BUNDLE,
#endif
#ifdef VANTO_ROTATE_BUNDLE
    VANTO_ROTATE_BUNDLE,
#endif
#ifdef VANTO_MONITOR_BUNDLE
    VANTO_MONITOR_BUNDLE,
#endif
#ifdef VANTO_DEESSER_BUNDLE
    VANTO_DEESSER_BUNDLE,
#endif
#ifdef VANTO_EQUALIZER_BUNDLE
    VANTO_EQUALIZER_BUNDLE,
#endif
#ifdef VANTO_DELAY_BUNDLE
    VANTO_DELAY_BUNDLE,
#endif
#ifdef VANTO_COMPRESSOR_BUNDLE
    VANTO_COMPRESSOR_BUNDLE,
#endif
#ifdef VANTO_GATE_BUNDLE
    VANTO_GATE_BUNDLE,
#endif
#ifdef VANTO_SKELETON_BUNDLE
    VANTO_SKELETON_BUNDLE,
#endif
};

using Bytes = std::vector<uint8_t>;

const char kMarker[] = "JUCEPrivateData"; // also the private tree's type
constexpr size_t kMarkerSize = sizeof (kMarker) - 1;
constexpr size_t kTrailerSize = 8 + kMarkerSize; // the length field and the marker

/** The component's own bytes (what IComponent::getState wrote) inside a state saved by JUCE's
    VST3 hosting: a "VST3PluginState" element whose "IComponent" child holds them in base64. */
Bytes componentStateIn (const juce::MemoryBlock& hostState)
{
    Bytes bytes;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            juce::MemoryBlock block;
            if (block.fromBase64Encoding (component->getAllSubText()))
                bytes.assign (static_cast<const uint8_t*> (block.getData()), static_cast<const uint8_t*> (block.getData()) + block.getSize());
        }
    return bytes;
}

/** A state for JUCE's VST3 hosting that hands exactly these bytes to the component. */
juce::MemoryBlock hostStateAround (const Bytes& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (component.data(), component.size()).toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    return blob;
}

void putLittleEndian64 (Bytes& bytes, size_t at, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<uint8_t> (value >> (8 * i));
}

/** A saved component state taken apart: the plug-in's own state, then the private section. */
struct ComponentState
{
    Bytes own;  // "VC2!", the text's byte count, the text, one zero byte
    Bytes tree; // the private tree, between the 8 zero bytes and the length field

    /** The bytes as the client writes them, with the length field given (by default the tree's). */
    Bytes bytes (std::optional<uint64_t> length = std::nullopt) const
    {
        Bytes b = own;
        b.insert (b.end(), 8, 0);
        b.insert (b.end(), tree.begin(), tree.end());
        b.resize (b.size() + 8);
        putLittleEndian64 (b, b.size() - 8, length.value_or (tree.size()));
        b.insert (b.end(), kMarker, kMarker + kMarkerSize);
        return b;
    }
};

/** Splits a component state as the client writes it; fails the test when it is not laid out so. */
void split (const Bytes& bytes, ComponentState& state)
{
    ASSERT_GT (bytes.size(), 9u + 8u + kTrailerSize);
    ASSERT_EQ (std::memcmp (bytes.data(), "VC2!", 4), 0);
    const uint32_t count = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    const size_t ownSize = 9 + (size_t) count;
    ASSERT_GE (bytes.size(), ownSize + 8 + kTrailerSize);
    ASSERT_EQ (std::memcmp (bytes.data() + bytes.size() - kMarkerSize, kMarker, kMarkerSize), 0) << "no private section";
    for (size_t i = ownSize; i < ownSize + 8; ++i)
        ASSERT_EQ (bytes[i], 0) << "the 8 bytes before the private tree";
    state.own.assign (bytes.begin(), bytes.begin() + (long) ownSize);
    state.tree.assign (bytes.begin() + (long) ownSize + 8, bytes.end() - (long) kTrailerSize);
    ASSERT_EQ (state.bytes(), bytes) << "the length field holds the tree's length";
}

/** How many bytes of the component state the plug-in's own reader gets when the client reads it
    soundly: the marker missing, all of them; a length that fits in front of the trailer after
    the 8 zero bytes, those in front of the zero bytes; a length that does not fit, those in front
    of the trailer. */
size_t bytesForTheOwnReader (const Bytes& bytes)
{
    const size_t size = bytes.size();
    if (std::memcmp (bytes.data() + size - kMarkerSize, kMarker, kMarkerSize) != 0)
        return size;
    uint64_t length = 0;
    for (size_t i = 0; i < 8; ++i)
        length |= (uint64_t) bytes[size - kTrailerSize + i] << (8 * i);
    const uint64_t room = size - kTrailerSize;
    if (length <= room && room - length >= 8)
        return (size_t) (room - length - 8);
    return (size_t) room;
}

/** The plug-in's own state: the first bytes of a component state, up to its final zero byte. */
Bytes ownPartOf (const Bytes& bytes)
{
    if (bytes.size() < 8)
        return bytes;
    const uint32_t count = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    return Bytes (bytes.begin(), bytes.begin() + (long) std::min<size_t> (bytes.size(), 9 + (size_t) count));
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")
/** A read-only stream over bytes that also tells its size (ISizeableStream), as many hosts hand a
    state: JUCE's client then reads it in one piece, where it reads other streams block by block. */
class SizeableStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    explicit SizeableStream (const Bytes& b) : bytes (b) {}

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto n = (Steinberg::int32) std::min<Steinberg::int64> (std::max (numBytes, 0), (Steinberg::int64) bytes.size() - position);
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kResultFalse; }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const Steinberg::int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (Steinberg::int64) bytes.size();
        if (base + pos < 0 || base + pos > (Steinberg::int64) bytes.size())
            return Steinberg::kResultFalse;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) bytes.size();
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kResultFalse; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IBStream::iid))
        {
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
        {
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the caller's stack.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    const Bytes& bytes;
    Steinberg::int64 position = 0;
};
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/** The plug-in's VST3 component behind JUCE's hosting. */
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

/** Hands the bytes to the component itself, below JUCE's hosting, in a sizeable stream. */
void loadIntoComponent (Steinberg::Vst::IComponent& component, const Bytes& bytes)
{
    SizeableStream stream (bytes);
    component.setState (&stream);
}

struct Mutation
{
    std::string what;
    Bytes bytes;
};

class WrapperState : public testing::TestWithParam<const char*>
{
protected:
    juce::VST3PluginFormat format;

    std::unique_ptr<juce::AudioPluginInstance> instantiate() { return instantiateBundle (format, GetParam()); }

    static std::vector<float> valuesOf (juce::AudioPluginInstance& p)
    {
        std::vector<float> v;
        for (auto* parameter : p.getParameters())
            if (parameter != p.getBypassParameter())
                v.push_back (parameter->getValue());
        return v;
    }

    static bool same (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs (a[i] - b[i]) > 1.0e-6f)
                return false;
        return true;
    }
};

std::string bundleParamName (const testing::TestParamInfo<const char*>& info)
{
    return juce::File (info.param).getFileNameWithoutExtension().toStdString();
}
} // namespace

TEST_P (WrapperState, DamagedPrivateSectionNeitherCrashesNorStallsAndTheOwnStateLoadsAsOnItsOwn)
{
    auto original = instantiate();
    ASSERT_NE (original, nullptr) << GetParam();
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (original->getBypassParameter(), nullptr) << "the client's bypass switch";

    // The fresh instance's state, and a changed one with the bypass switch on.
    const auto defaults = valuesOf (*plugin);
    const auto freshState = savedState (*plugin);
    for (auto* p : original->getParameters())
        p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f); // range ends: exact whatever the step
    const auto changed = valuesOf (*original);
    ASSERT_FALSE (same (changed, defaults));

    ComponentState saved;
    split (componentStateIn (savedState (*original)), saved);
    if (HasFatalFailure())
        return;

    // The intact state restores the plug-in's values and the bypass switch.
    loadState (*plugin, hostStateAround (saved.bytes()));
    EXPECT_TRUE (same (valuesOf (*plugin), changed));
    EXPECT_EQ (plugin->getBypassParameter()->getValue(), 1.0f) << "the bypass switch from the private section";

    // The damaged states.
    std::vector<Mutation> mutations;
    const Bytes intact = saved.bytes();
    const uint64_t treeLength = saved.tree.size();
    {
        std::vector<std::pair<std::string, uint64_t>> lengths = {
            { "0", 0 },
            { "tree length - 1", treeLength - 1 },
            { "tree length + 1", treeLength + 1 },
            { "whole data length", intact.size() },
            { "whole data length - trailer", intact.size() - kTrailerSize },
            { "whole data length - trailer - 7", intact.size() - kTrailerSize - 7 },
            { "whole data length - trailer - 8", intact.size() - kTrailerSize - 8 },
            { "2^31 - 1", 0x7fffffffu },
            { "2^32 + tree length", (uint64_t (1) << 32) + treeLength },
            { "2^63", uint64_t (1) << 63 },
            { "2^64 - 1", ~uint64_t (0) },
        };
        for (int k = 0; k < 8; ++k)
        {
            lengths.push_back ({ "byte " + std::to_string (k) + " + 1", treeLength + (uint64_t (1) << (8 * k)) });
            lengths.push_back ({ "byte " + std::to_string (k) + " = 0xff", treeLength | (uint64_t (0xff) << (8 * k)) });
        }
        for (const auto& [what, length] : lengths)
            mutations.push_back ({ "length field " + what, saved.bytes (length) });
    }
    {
        // The tree as the client writes it for the bypass switch: its type, the property count
        // (JUCE's compressed integer: a byte count, the sign in its top bit, then little-endian
        // bytes), the name "Bypass", the value's byte count and a bool marker, the child count.
        Bytes expectedTree (kMarker, kMarker + kMarkerSize + 1);
        for (uint8_t b : std::initializer_list<uint8_t> { 1, 1, 'B', 'y', 'p', 'a', 's', 's', 0, 1, 1 })
            expectedTree.push_back (b);
        ASSERT_EQ (saved.tree.size(), expectedTree.size() + 2);
        ASSERT_TRUE (std::equal (expectedTree.begin(), expectedTree.end(), saved.tree.begin()));
        ASSERT_EQ (saved.tree.back(), 0) << "no children";
        const size_t countAt = kMarkerSize + 1, valueSizeAt = countAt + 2 + 7, childCountAt = saved.tree.size() - 1;

        const std::vector<std::pair<std::string, Bytes>> largeCounts = {
            { "255", { 0x01, 0xff } },
            { "65535", { 0x02, 0xff, 0xff } },
            { "2^24 - 1", { 0x03, 0xff, 0xff, 0xff } },
            { "2^31 - 1", { 0x04, 0xff, 0xff, 0xff, 0x7f } },
            { "2^32 - 1 (reads as -1)", { 0x04, 0xff, 0xff, 0xff, 0xff } },
            { "-2^31", { 0x84, 0x00, 0x00, 0x00, 0x80 } },
            { "2^31 - 1 with a five-byte width", { 0x05, 0xff, 0xff, 0xff, 0x7f, 0x00 } },
        };
        const std::vector<std::tuple<std::string, size_t, size_t>> places = {
            { "property count", countAt, 2 }, { "value byte count", valueSizeAt, 2 }, { "child count", childCountAt, 1 }
        };
        for (const auto& [where, at, width] : places)
            for (const auto& [what, encoded] : largeCounts)
            {
                // Once with the length field following the tree's new size (the count itself
                // damaged), once with the tree cut where the original ended.
                ComponentState damaged = saved;
                damaged.tree.erase (damaged.tree.begin() + (long) at, damaged.tree.begin() + (long) (at + width));
                damaged.tree.insert (damaged.tree.begin() + (long) at, encoded.begin(), encoded.end());
                mutations.push_back ({ where + " " + what, damaged.bytes() });
                damaged.tree.resize (saved.tree.size());
                mutations.push_back ({ where + " " + what + ", cut to the old length", damaged.bytes() });
            }
    }
    // Every byte of the private section (the 8 zero bytes, the tree, the length field and the
    // marker), each bit flipped and all bits flipped.
    for (size_t at = saved.own.size(); at < intact.size(); ++at)
        for (int mask : { 1, 2, 4, 8, 16, 32, 64, 128, 255 })
        {
            auto b = intact;
            b[at] = static_cast<uint8_t> (b[at] ^ mask);
            mutations.push_back ({ "byte " + std::to_string (at - saved.own.size()) + " of the section ^ " + std::to_string (mask), b });
        }

    const auto freshHostState = hostStateAround (componentStateIn (freshState));

    // The own state the plug-in saves after the intact and after the fresh state were handed
    // straight to its component.
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    const auto freshBytes = componentStateIn (freshState);
    loadIntoComponent (*component, intact);
    const auto ownAfterIntact = ownPartOf (componentStateIn (savedState (*plugin)));
    loadIntoComponent (*component, freshBytes);
    const auto ownAfterFresh = ownPartOf (componentStateIn (savedState (*plugin)));
    ASSERT_NE (ownAfterIntact, ownAfterFresh);
    const int blockSize = 64;
    prepareWithEveryBus (*plugin, blockSize);
    juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    double slowestLoadMs = 0.0;
    std::string slowestLoad;
    for (const auto& m : mutations)
    {
        SCOPED_TRACE (m.what);
        loadState (*plugin, freshHostState);
        ASSERT_TRUE (same (valuesOf (*plugin), defaults));

        const auto damagedState = hostStateAround (m.bytes);
        auto start = juce::Time::getMillisecondCounterHiRes();
        loadState (*plugin, damagedState);
        const auto noteTime = [&] (const char* path) {
            const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
            if (ms > slowestLoadMs)
            {
                slowestLoadMs = ms;
                slowestLoad = m.what + path;
            }
        };
        noteTime ("");

        // The own state loads when its whole text reaches its reader, and is refused otherwise;
        // nothing in between.
        const bool textComplete = bytesForTheOwnReader (m.bytes) + 1 >= saved.own.size();
        const auto after = valuesOf (*plugin);
        if (textComplete)
            EXPECT_TRUE (same (after, changed)) << "the own state loads";
        else
            EXPECT_TRUE (same (after, defaults)) << "the own state is refused";

        // And the plug-in processes audio.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (i + 1) * (float) (1 + ch % 5)));
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < plugin->getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << " sample " << i;

        // The same bytes in a sizeable stream straight to the component: the same outcome.
        loadIntoComponent (*component, freshBytes);
        start = juce::Time::getMillisecondCounterHiRes();
        loadIntoComponent (*component, m.bytes);
        noteTime (", sizeable stream");
        EXPECT_EQ (ownPartOf (componentStateIn (savedState (*plugin))), textComplete ? ownAfterIntact : ownAfterFresh)
            << "the own state through a sizeable stream";
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < plugin->getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << " sample " << i;
    }
    plugin->releaseResources();

    // For the record (no timing is asserted: a stall runs into the test's timeout).
    std::cout << bundleParamName ({ GetParam(), 0 }) << ": " << mutations.size() << " damaged states, slowest load "
              << slowestLoadMs << " ms (" << slowestLoad << ")\n";
    RecordProperty ("slowest_load_ms", std::to_string (slowestLoadMs));
}

INSTANTIATE_TEST_SUITE_P (Bundles, WrapperState, testing::ValuesIn (kBundlePaths), bundleParamName);
