// Drives every built bundle through the VST3 interfaces themselves, below JUCE's hosting layer,
// which would otherwise paper over exactly the failures a host sees: buses whose speaker
// arrangement does not match their channel count, unnamed programs, missing exports.
#include "HostFixture.h"
#include "StateBlobBytes.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>
#include <public.sdk/source/common/memorystream.h>

#include <cmath>
#include <dlfcn.h>

using namespace Steinberg;
using namespace vanto::test;

namespace
{
// Takes no length, so the text must end in a zero within the 128 units of the String128.
juce::String fromString128 (const Vst::String128 s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
}

// The host context handed to every initialize call. It is a plain member of the fixture, so
// reference counting is a formality here: its lifetime is the fixture's.
class TestHostApplication : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16 text[] = u"VantoTestHost";
        // std::end lies past the literal's terminating zero, so 13 letters and the zero are
        // copied, 14 of the 128 units the caller provides.
        std::copy (std::begin (text), std::end (text), name);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        // A plug-in that asks the host to make an object, such as a message, gets a null pointer
        // and has to cope without it.
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Answers for the two interfaces this class has. No reference is added on success, because
        // addRef and release do not count.
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // A constant count: a plug-in's release can never delete the fixture's member.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

/** Holds one reference to a VST3 interface and releases it. */
template <typename Interface>
struct Ref
{
    // Public so that its address can go to createInstance and queryInterface as the out parameter.
    // Those calls hand over a reference already counted, so nothing here calls addRef. Fill it
    // only while it is null, or the earlier reference is lost.
    Interface* p = nullptr;

    Ref() = default;
    // A copy would release the same reference a second time. Declaring these also rules out
    // moving, so a container has to hold a Ref through a pointer.
    Ref (const Ref&) = delete;
    Ref& operator= (const Ref&) = delete;
    ~Ref() { reset(); }

    void reset()
    {
        if (p != nullptr)
            p->release();
        // Nulling makes a second reset harmless, which matters because the destructor resets again
        // after an explicit call.
        p = nullptr;
    }

    Interface* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

/** One bundle's shared object, entered and exited as a host does. */
class Vst3Module
{
public:
    // Leaves factory null when any step fails instead of throwing. The caller tells the cases
    // apart: a null handle means the library did not load and error says why; a null factory with
    // a valid handle means an export is absent, ModuleEntry returned false or no factory came
    // back.
    explicit Vst3Module (const juce::File& library)
    {
        // RTLD_NOW resolves all symbols at once, so an undefined function fails the load here and
        // not at its first call. RTLD_LOCAL keeps the bundle's symbols out of the resolution of
        // libraries loaded later.
        handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }
        entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
        // The order of the conditions matters: ModuleEntry runs only once all three exports are
        // known to exist, and the factory is requested only after ModuleEntry has succeeded.
        if (entry != nullptr && exitFn != nullptr && getFactory != nullptr && entry (handle))
            factory.p = getFactory();
    }

    // Undoes the constructor in reverse. The factory's code lives in the library, so it is
    // released before ModuleExit, and the library is closed last.
    ~Vst3Module()
    {
        if (factory.p != nullptr)
        {
            factory.p->release();
            // The factory member is destroyed after this body, when the library is already closed.
            // Left non-null, it would call release in unmapped code.
            factory.p = nullptr;
        }
        if (exitFn != nullptr)
            exitFn();
        if (handle != nullptr)
            dlclose (handle);
    }

    /** The class id of the plug-in's processor component. */
    bool findComponentClass (PClassInfo& info) const
    {
        // Needs a non-null factory, which SetUp asserts first. The search stops at the first audio
        // effect class and leaves its description in info; when it returns false, info may hold
        // some other class.
        for (int32 i = 0; i < factory->countClasses(); ++i)
            if (factory->getClassInfo (i, &info) == kResultOk && juce::String (info.category) == kVstAudioEffectClass)
                return true;
        return false;
    }

    void* handle = nullptr;
    juce::String error;
    bool (*entry) (void*) = nullptr;
    bool (*exitFn)() = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;
    Ref<IPluginFactory> factory;
};

/** The XML text of a state blob at the start of a component state. */
juce::String stateText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // Four bytes of tag, four of length and one closing byte make 9, the size of a blob with empty
    // text. Anything shorter yields an empty string.
    if (size < 9)
        return {};
    // The length is little-endian: bytes 2C 01 00 00 give 44 + 256 = 300. Each byte is widened to
    // unsigned before its shift, since a high byte of 0x80 or more would not fit a signed int
    // shifted by 24.
    const auto count = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16)
                     | ((juce::uint32) bytes[7] << 24);
    // The stored length is capped at what follows the 8 header bytes, so a wrong length cannot
    // read past the data. Whatever comes after the text is ignored.
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + 8, (int) juce::jmin ((size_t) count, size - 8));
}

// Each test loads the library afresh and gets one initialized component. When an assertion in
// SetUp fails, the test body is skipped but TearDown still runs, so it has to cope with members
// that were never filled.
class Vst3InterfaceTest : public testing::TestWithParam<BuiltBundle>
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Vst3Module> (bundleLibrary (GetParam()));
        // Checked before the factory, so that a library that fails to load reports the loader's
        // message and not absent exports.
        ASSERT_NE (module->handle, nullptr) << module->error;
        ASSERT_TRUE (module->factory) << "GetPluginFactory, ModuleEntry and ModuleExit must be exported";
        ASSERT_TRUE (module->findComponentClass (componentClass));

        ASSERT_EQ (module->factory->createInstance (componentClass.cid, Vst::IComponent::iid, (void**) &component.p), kResultOk);
        ASSERT_EQ (component->initialize (&host), kResultOk);
        // Asks the component for its processing side; this is a reference of its own and has to be
        // released separately.
        ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor.p), kResultOk);
    }

    void TearDown() override
    {
        // The component is terminated while still referenced, then both interfaces are released,
        // and the module goes last because their code is in its library.
        if (component)
            component->terminate();
        processor.reset();
        component.reset();
        module.reset();
    }

    // Declared first and therefore destroyed last, so the context outlives the component that was
    // initialized with it.
    TestHostApplication host;
    std::unique_ptr<Vst3Module> module;
    PClassInfo componentClass {};
    Ref<Vst::IComponent> component;
    Ref<Vst::IAudioProcessor> processor;
};
} // namespace

TEST_P (Vst3InterfaceTest, FactoryDescribesOneEffectWithItsCategories)
{
    PFactoryInfo info;
    ASSERT_EQ (module->factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Vanto Audio");

    int effects = 0, controllers = 0;
    for (int32 i = 0; i < module->factory->countClasses(); ++i)
    {
        PClassInfo c;
        ASSERT_EQ (module->factory->getClassInfo (i, &c), kResultOk);
        // Counts by category, so a class of any third category would not fail the test, while a
        // second effect or controller would.
        effects += juce::String (c.category) == kVstAudioEffectClass ? 1 : 0;
        controllers += juce::String (c.category) == kVstComponentControllerClass ? 1 : 0;
    }
    EXPECT_EQ (effects, 1);
    EXPECT_EQ (controllers, 1);
    EXPECT_GT (std::strlen (componentClass.name), 0u);

    // The sub-categories are not part of PClassInfo; they come from the second version of the
    // factory interface.
    Ref<IPluginFactory2> factory2;
    ASSERT_EQ (module->factory->queryInterface (IPluginFactory2::iid, (void**) &factory2.p), kResultOk);
    for (int32 i = 0; i < module->factory->countClasses(); ++i)
    {
        PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), kResultOk);
        // Compared as one string, so the order of the categories counts as well as their names.
        if (juce::String (c.category) == kVstAudioEffectClass)
            EXPECT_STREQ (c.subCategories, GetParam().vst3Categories);
    }
}

TEST_P (Vst3InterfaceTest, EveryBusArrangementDescribesItsChannelCount)
{
    std::vector<Vst::SpeakerArrangement> in, out;
    for (auto dir : { Vst::kInput, Vst::kOutput })
    {
        const auto count = component->getBusCount (Vst::kAudio, dir);
        // An effect without inputs passes; one without outputs does not.
        if (dir == Vst::kOutput)
            EXPECT_GT (count, 0);

        for (int32 i = 0; i < count; ++i)
        {
            Vst::BusInfo info;
            ASSERT_EQ (component->getBusInfo (Vst::kAudio, dir, i, info), kResultOk);
            Vst::SpeakerArrangement arr = 0;
            ASSERT_EQ (processor->getBusArrangement (dir, i, arr), kResultOk);

            const auto name = fromString128 (info.name);
            EXPECT_FALSE (name.isEmpty());
            EXPECT_GT (info.channelCount, 0) << name;
            // A speaker arrangement is a bit mask with one bit per speaker: stereo is 0x3, two
            // bits, and must go with a channelCount of 2. An arrangement left at 0 fails for any
            // real bus.
            EXPECT_EQ (Vst::SpeakerArr::getChannelCount (arr), info.channelCount)
                << (dir == Vst::kInput ? "input " : "output ") << i << " \"" << name << "\" arrangement 0x"
                << std::hex << arr;
            (dir == Vst::kInput ? in : out).push_back (arr);
        }
    }

    // The host proposing the arrangements the plug-in itself reported is accepted.
    EXPECT_EQ (processor->setBusArrangements (in.data(), (int32) in.size(), out.data(), (int32) out.size()), kResultTrue);
}

TEST_P (Vst3InterfaceTest, EveryProgramHasAName)
{
    TUID controllerId;
    // The controller is a separate class; the component names its id and the same factory creates
    // it.
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    Ref<Vst::IEditController> controller;
    ASSERT_EQ (module->factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller.p), kResultOk);
    ASSERT_EQ (controller->initialize (&host), kResultOk);

    // Connect the two halves as a host does, so the controller can see the processor's programs.
    Ref<Vst::IConnectionPoint> componentPoint, controllerPoint;
    ASSERT_EQ (component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint.p), kResultOk);
    ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint.p), kResultOk);
    // Connected in both directions, since each half can send messages only to the peer it was
    // given.
    componentPoint->connect (controllerPoint.p);
    controllerPoint->connect (componentPoint.p);

    // Both halves are asked, and each must offer IUnitInfo and name its programs by itself.
    for (FUnknown* side : { static_cast<FUnknown*> (component.p), static_cast<FUnknown*> (controller.p) })
    {
        Ref<Vst::IUnitInfo> units;
        ASSERT_EQ (side->queryInterface (Vst::IUnitInfo::iid, (void**) &units.p), kResultOk);

        int named = 0;
        for (int32 l = 0; l < units->getProgramListCount(); ++l)
        {
            Vst::ProgramListInfo list;
            ASSERT_EQ (units->getProgramListInfo (l, list), kResultOk);
            for (int32 p = 0; p < list.programCount; ++p)
            {
                // Zeroed first, so a call that reports success without writing a name shows up as
                // an empty one.
                Vst::String128 name {};
                ASSERT_EQ (units->getProgramName (list.id, p, name), kResultOk);
                EXPECT_FALSE (fromString128 (name).trim().isEmpty()) << "program " << p << " of list " << l;
                ++named;
            }
        }
        // Without this a half with no program lists would pass, because the loops above would
        // check nothing.
        EXPECT_GE (named, 1) << (side == component.p ? "component" : "controller") << ": the one program is exposed to the host";
    }

    // The halves are parted before the controller is terminated, so neither keeps a peer that is
    // going away. The Refs then release at the end of the scope.
    controllerPoint->disconnect (componentPoint.p);
    componentPoint->disconnect (controllerPoint.p);
    controller->terminate();
}

// A host that activates every bus and processes through the interfaces: a full field (order 7,
// every channel of every input bus) comes out finite on every output bus, with sound on each, and
// on channel 63 where the effect has one. Input channel 63 is the last channel of the last bus, so
// a host and the plug-in that order buses or channels differently would lose or move it.
TEST_P (Vst3InterfaceTest, ProcessesEveryChannelOfEveryActiveBus)
{
    // Indexed by bus direction, where kInput is 0 and kOutput is 1.
    std::vector<Vst::SpeakerArrangement> arrangements[2];
    std::vector<int> channels[2];
    for (auto dir : { Vst::kInput, Vst::kOutput })
        for (int32 i = 0; i < component->getBusCount (Vst::kAudio, dir); ++i)
        {
            Vst::BusInfo info;
            ASSERT_EQ (component->getBusInfo (Vst::kAudio, dir, i, info), kResultOk);
            Vst::SpeakerArrangement arr = 0;
            ASSERT_EQ (processor->getBusArrangement (dir, i, arr), kResultOk);
            arrangements[dir].push_back (arr);
            channels[dir].push_back (info.channelCount);
        }
    ASSERT_EQ (processor->setBusArrangements (arrangements[Vst::kInput].data(), (int32) arrangements[Vst::kInput].size(),
                                              arrangements[Vst::kOutput].data(), (int32) arrangements[Vst::kOutput].size()),
               kResultTrue);
    for (auto dir : { Vst::kInput, Vst::kOutput })
        for (int32 i = 0; i < (int32) channels[dir].size(); ++i)
            ASSERT_EQ (component->activateBus (Vst::kAudio, dir, i, true), kResultOk) << "bus " << i;

    const int blockSize = 512;
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
    // Arrangements, bus activation and setup all come while the component is inactive; setActive
    // and then setProcessing follow. The shutdown below runs in the opposite order.
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    ASSERT_EQ (component->setActive (true), kResultOk);
    processor->setProcessing (true);

    // One buffer per channel, bus after bus, inputs and outputs apart as many hosts keep them.
    std::vector<std::vector<float>> samples[2];
    std::vector<std::vector<float*>> pointers[2];
    std::vector<Vst::AudioBusBuffers> buses[2];
    for (auto dir : { Vst::kInput, Vst::kOutput })
    {
        for (int count : channels[dir])
        {
            pointers[dir].emplace_back();
            for (int ch = 0; ch < count; ++ch)
                samples[dir].emplace_back ((size_t) blockSize, 0.0f);
        }
        // samples is one flat list over all buses, and first is where the current bus begins in
        // it. With buses of 2 and 4 channels, first is 0 and then 2, so channel 1 of the second
        // bus is entry 3. The step adds the current bus's count before bus moves on.
        for (size_t bus = 0, first = 0; bus < channels[dir].size(); first += (size_t) channels[dir][bus], ++bus)
        {
            for (int ch = 0; ch < channels[dir][bus]; ++ch)
                pointers[dir][bus].push_back (samples[dir][first + (size_t) ch].data());
            Vst::AudioBusBuffers b;
            b.numChannels = channels[dir][bus];
            // Taken after the last push_back for this bus, since growing the list could move it
            // and leave this pointer dangling.
            b.channelBuffers32 = pointers[dir][bus].data();
            buses[dir].push_back (b);
        }
    }

    // Parameter changes, events and the process context stay null, so the plug-in must process
    // without them.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = (int32) buses[Vst::kInput].size();
    data.numOutputs = (int32) buses[Vst::kOutput].size();
    data.inputs = buses[Vst::kInput].data();
    data.outputs = buses[Vst::kOutput].data();
    // Ten blocks are 5120 samples, about 107 ms at 48 kHz. Each block overwrites the outputs, so
    // the checks below see the last one, when the effect has had nine blocks to settle.
    for (int block = 0; block < 10; ++block)
    {
        for (size_t ch = 0; ch < samples[Vst::kInput].size(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                samples[Vst::kInput][ch][(size_t) i] = 0.25f * std::sin (0.01f * (float) (block * blockSize + i) * (float) (1 + ch % 7));
        ASSERT_EQ (processor->process (data), kResultOk) << "block " << block;
    }
    processor->setProcessing (false);
    component->setActive (false);

    const auto& out = samples[Vst::kOutput];
    // Has to come before the peaks: jmax keeps the old value when compared with NaN, so a NaN
    // would go unnoticed there.
    for (size_t ch = 0; ch < out.size(); ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_TRUE (std::isfinite (out[ch][(size_t) i])) << "channel " << ch << " sample " << i;
    auto peak = [&] (size_t ch) {
        float p = 0.0f;
        for (float x : out[ch])
            p = juce::jmax (p, std::abs (x));
        return p;
    };
    for (size_t bus = 0, first = 0; bus < channels[Vst::kOutput].size(); first += (size_t) channels[Vst::kOutput][bus], ++bus)
    {
        float loudest = 0.0f;
        for (size_t ch = first; ch < first + (size_t) channels[Vst::kOutput][bus]; ++ch)
            loudest = juce::jmax (loudest, peak (ch));
        // The inputs peak at 0.25, so this threshold is about 48 dB below them: well clear of
        // silence, yet tolerant of an effect that lowers the level. One audible channel is enough
        // for the bus.
        EXPECT_GT (loudest, 1.0e-3f) << "output bus " << bus;
    }
    if (out.size() >= 64)
    {
        EXPECT_GT (peak (63), 1.0e-3f) << "channel 63 carries sound";
    }
}

// Hostile component state handed over by a host must leave the plug-in's state as it was.
TEST_P (Vst3InterfaceTest, MalformedComponentStateChangesNothing)
{
    // Compares whole saved states, including whatever follows the plug-in's own text. The bytes
    // are copied because the stream's memory goes with it.
    auto stateOf = [this] {
        MemoryStream s;
        EXPECT_EQ (component->getState (&s), kResultOk);
        return juce::MemoryBlock (s.getData(), (size_t) s.getSize());
    };
    // Start from a state the host has restored once, as in a reopened project.
    auto own = stateOf();
    {
        MemoryStream s (own.getData(), (TSize) own.getSize());
        ASSERT_EQ (component->setState (&s), kResultOk);
    }
    const auto before = stateOf();
    ASSERT_GT (before.getSize(), 9u);

    // Its own root tag, so that only the hostile shape decides.
    const auto root = juce::parseXML (stateText (before.getData(), before.getSize()))->getTagName();
    // Three oversized shapes: 20000 nested elements that are never closed, one element with 500000
    // attributes (several megabytes of text), and a closing tag that carries a long quoted string.
    juce::MemoryOutputStream deep, attributes, closingTag;
    for (int i = 0; i < 20000; ++i)
        deep << "<a>";
    attributes << "<" << root;
    for (int i = 0; i < 500000; ++i)
        attributes << " a" << i << "=\"" << i << "\"";
    attributes << "/>";
    closingTag << "<" << root << "><p></x \"";
    for (int i = 0; i < 50000; ++i)
        closingTag << "<a>";
    closingTag << "\"></" << root << ">";
    // Among these, the document type defines an entity in terms of itself, so expanding it would
    // never end.
    const juce::String texts[] = { "", "VC2", "VC2!\xff\xff\xff\xff", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"x&a;\">]><a v=\"&a;\"/>",
                                   "<VantoGateParams/>", deep.toString(), attributes.toString(), closingTag.toString() };
    for (const auto& text : texts)
    {
        auto blob = vanto::test::stateBlobAround (text);
        // Nothing at all, a cut inside the 8-byte header, and the whole blob.
        for (size_t len : { (size_t) 0, (size_t) 5, blob.getSize() })
        {
            MemoryStream s (blob.getData(), (TSize) len);
            // The result is not checked; what counts is that the next save is byte for byte the
            // same.
            component->setState (&s);
            // Only the first 40 characters go into the message, as some texts are megabytes long.
            EXPECT_EQ (stateOf(), before) << text.substring (0, 40) << " (" << (int) len << " bytes)";
        }
    }
}

// The bundle's own state, grown tenfold in every dimension the reader bounds (bytes, elements,
// attributes of each element), is still accepted: the bounds lie far above any real state.
TEST_P (Vst3InterfaceTest, ItsStateGrownTenfoldIsStillAccepted)
{
    auto textOfState = [this] {
        MemoryStream s;
        EXPECT_EQ (component->getState (&s), kResultOk);
        return stateText (s.getData(), (size_t) s.getSize());
    };

    const auto own = juce::parseXML (textOfState());
    ASSERT_NE (own, nullptr);
    // Counts the root and its direct children; deeper elements are not counted.
    const int realElements = 1 + own->getNumChildElements();
    int realAttributes = own->getNumAttributes();
    for (auto* child : own->getChildIterator())
        realAttributes = juce::jmax (realAttributes, child->getNumAttributes());

    // Ten times the elements, each with ten times the attributes it has, in many more bytes.
    juce::XmlElement grown (*own);
    auto widen = [] (juce::XmlElement& e) {
        // Adds nine new attributes for each present one: 2 become 20, with margin0 to margin17
        // added. The count is read once, before the loop, because setAttribute raises it.
        for (int i = e.getNumAttributes() * 9; --i >= 0;)
            e.setAttribute ("margin" + juce::String (i), "room for " + juce::String (i));
    };
    // The existing elements are widened before any extras are added, so that no extra is widened
    // twice.
    widen (grown);
    for (auto* child : grown.getChildIterator())
        widen (*child);
    // Nine more for each real element: 11 become 110.
    for (int i = 0; i < realElements * 9; ++i)
    {
        auto* extra = grown.createNewChildElement ("PARAM");
        extra->setAttribute ("id", "unknown" + juce::String (i));
        extra->setAttribute ("value", juce::String (i));
        widen (*extra);
    }
    const auto grownText = grown.toString (juce::XmlElement::TextFormat().singleLine());
    // Guards the test's own premise, that the text really is at least ten times as long.
    ASSERT_GE (grownText.getNumBytesAsUTF8(), 10 * own->toString (juce::XmlElement::TextFormat().singleLine()).getNumBytesAsUTF8());

    auto blob = vanto::test::stateBlobAround (grownText);
    MemoryStream in (blob.getData(), (TSize) blob.getSize());
    component->setState (&in);

    const auto after = textOfState();
    // Acceptance is judged from the next save, which must still hold the last extra element and,
    // below, the highest margin. This relies on the plug-in keeping entries it does not know.
    EXPECT_TRUE (after.contains ("unknown" + juce::String (realElements * 9 - 1))) << "the grown state was taken";
    EXPECT_TRUE (after.contains ("margin" + juce::String (realAttributes * 9 - 1)));
}

// On Linux, JUCE's VST3 client runs its own message thread until an editor opens, so this test's
// thread is a host thread like any DAW's: it makes several instances, saves each into the next,
// over and over, while their message thread runs their timers (and, for the panner, the link
// between them), then tears them down.
TEST_P (Vst3InterfaceTest, SeveralInstancesSavedAndRestoredFromAHostThread)
{
    // Ref can be neither copied nor moved, so the vector holds pointers to them. The raw pointers
    // in the next list own nothing; the first belongs to the fixture.
    std::vector<std::unique_ptr<Ref<Vst::IComponent>>> more;
    std::vector<Vst::IComponent*> all { component.p };
    for (int i = 0; i < 2; ++i)
    {
        more.push_back (std::make_unique<Ref<Vst::IComponent>>());
        auto& c = *more.back();
        ASSERT_EQ (module->factory->createInstance (componentClass.cid, Vst::IComponent::iid, (void**) &c.p), kResultOk);
        ASSERT_EQ (c->initialize (&host), kResultOk);
        all.push_back (c.p);
    }

    for (int round = 0; round < 25; ++round)
    {
        for (size_t i = 0; i < all.size(); ++i)
        {
            MemoryStream saved;
            ASSERT_EQ (all[i]->getState (&saved), kResultOk);
            ASSERT_GT (saved.getSize(), 9);
            // A second stream over the same bytes, because saved stands at its end after writing.
            // It reads saved's memory, so saved has to outlive the load.
            MemoryStream in (saved.getData(), saved.getSize());
            // The states travel in a ring: 0 into 1, 1 into 2, 2 back into 0. Each save comes
            // after the previous load, so the first instance's state reaches all three within one
            // round.
            EXPECT_EQ (all[(i + 1) % all.size()]->setState (&in), kResultOk);
        }
        juce::Thread::sleep (2); // the instances' own message thread gets on with its work
    }

    // All now hold the same state, and say so.
    MemoryStream first;
    ASSERT_EQ (all[0]->getState (&first), kResultOk);
    for (auto* c : all)
    {
        MemoryStream s;
        ASSERT_EQ (c->getState (&s), kResultOk);
        // Only the plug-in's own text is compared, not the bytes that may follow it.
        EXPECT_EQ (stateText (s.getData(), (size_t) s.getSize()), stateText (first.getData(), (size_t) first.getSize()));
    }

    // The extra instances must be gone before TearDown closes the library; the fixture's own
    // component is left to TearDown.
    for (auto& c : more)
    {
        (*c)->terminate();
        c->reset();
    }
}

// Runs each test above once per entry of kBuiltBundles, with bundleName supplying the suffix of
// the test's name.
INSTANTIATE_TEST_SUITE_P (Bundles, Vst3InterfaceTest, testing::ValuesIn (kBuiltBundles), bundleName);
