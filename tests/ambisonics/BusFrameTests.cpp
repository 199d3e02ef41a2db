/*
 * Checks how a host's identity and the plug-in wrapper settle the highest ambisonic order and the
 * bus set, and how a SoundFieldProcessor built on those answers behaves. The deciding functions
 * take host, wrapper and describable order as arguments, so tables of cases cover them without any
 * set-up. Constructing a processor depends on ambient state instead: a PluginWrapperScope has to
 * be alive first, because the constructor is handed nothing but a name. FrameOnly makes the base
 * class instantiable, and amb and layoutOf build the layouts that the later tests compare or
 * propose.
 */
#include "BusFrame.h"
#include "PluginWrapperScope.h"
#include "ProcessorFrame.h"

#include <gtest/gtest.h>

using namespace vanto;
using Wrapper = juce::AudioProcessor::WrapperType;

TEST (HostIdentity, MajorVersionFromVersionText)
{
    // The leading digits alone count: "7.27" stops at the point and gives 7, and "0007.1" also
    // gives 7. Text that does not start with a digit, even by one space, gives 0, and a number too
    // large for int saturates at the maximum instead of wrapping.
    const struct { const char* text; int expected; } cases[] = {
        { "7.27", 7 }, { "6.83", 6 }, { "10.0", 10 }, { "7", 7 }, { "", 0 }, { "v7", 0 },
        { " 7.1", 0 }, { "0007.1", 7 }, { "999999999999999999999999999999", std::numeric_limits<int>::max() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (majorFromVersionText (c.text), c.expected) << '"' << c.text << '"';
}

TEST (HostIdentity, BundleAndReaperName)
{
    // The bundle is the enclosing .app directory, here three levels above the executable.
    const juce::File exe ("/Applications/REAPER.app/Contents/MacOS/REAPER");
    EXPECT_EQ (bundleOf (exe).getFullPathName(), "/Applications/REAPER.app");

    // Neither letter case nor a trailing "64" may prevent a match.
    EXPECT_TRUE (executableLooksLikeReaper (juce::File ("/opt/REAPER/reaper")));
    EXPECT_TRUE (executableLooksLikeReaper (juce::File ("/usr/bin/Reaper64")));
    EXPECT_FALSE (executableLooksLikeReaper (juce::File ("/usr/bin/ardour8")));
}

TEST (HostIdentity, OverrideIsScopedAndNests)
{
    // Read before any override exists, so that the end of the test can show the outermost scope
    // restoring this value and not some default.
    const auto real = hostIdentity();
    {
        ScopedHostIdentityOverride outer ({ true, 7 });
        EXPECT_EQ (hostIdentity(), (HostIdentity { true, 7 }));
        {
            ScopedHostIdentityOverride inner ({ false, 3 });
            EXPECT_EQ (hostIdentity(), (HostIdentity { false, 3 }));
        }
        // Ending the inner scope has to bring back the outer override, not the real identity;
        // overrides therefore behave as a stack and must end in reverse order.
        EXPECT_EQ (hostIdentity(), (HostIdentity { true, 7 }));
    }
    EXPECT_EQ (hostIdentity(), real);
    // This test binary is not REAPER, and Linux hosts report no bundle version.
    EXPECT_FALSE (real.isReaper);
    EXPECT_EQ (real.majorVersion, 0);
    EXPECT_FALSE (real.isCubaseOrNuendo);
    // These two values differ in their third member alone, so the comparison must include it;
    // otherwise the equality checks above could miss a difference there.
    EXPECT_FALSE ((HostIdentity { false, 0, true }) == (HostIdentity { false, 0, false }));
}

// Host identity and wrapper -> highest order and bus set, both with the framework's real limit
// and with a framework that could describe order-7 buses.
TEST (BusFrame, HighestOrderAndBusSetPerHost)
{
    // Order 10 needs three things at once: REAPER of version 7 or later, a VST3 or Audio Unit
    // wrapper, and a framework able to describe order 7. The rows remove one condition at a time
    // and expect order 7 again. The bus set is a separate answer: the Audio Unit row reaches order
    // 10 with no set at all.
    const struct
    {
        HostIdentity host;
        Wrapper wrapper;
        // Highest order the framework is taken to describe as a channel set. Passing it in lets
        // rows with 7 reach the tenth-order path, which kJuceMaxAmbisonicOrder rules out.
        int describable;
        int maxOrder;
        const char* set; // "7th", "10th" or "none"
    } cases[] = {
        { { true, 7 }, Wrapper::wrapperType_VST3, 7, 10, "10th" },
        { { true, 10 }, Wrapper::wrapperType_VST3, 7, 10, "10th" },
        { { true, 6 }, Wrapper::wrapperType_VST3, 7, 7, "7th" },
        { { false, 12 }, Wrapper::wrapperType_VST3, 7, 7, "7th" },
        { { true, 7 }, Wrapper::wrapperType_AudioUnit, 7, 10, "none" },
        { { true, 7 }, Wrapper::wrapperType_AAX, 7, 7, "none" },
        { { true, 7 }, Wrapper::wrapperType_Standalone, 7, 7, "none" },
        { { false, 0 }, Wrapper::wrapperType_Undefined, 7, 7, "none" },
        // JUCE 7.0.5 cannot describe an order-7 bus: REAPER 7 falls back to the seventh-order set.
        { { true, 7 }, Wrapper::wrapperType_VST3, kJuceMaxAmbisonicOrder, 7, "7th" },
        { { true, 10 }, Wrapper::wrapperType_AudioUnit, kJuceMaxAmbisonicOrder, 7, "none" },
    };

    for (const auto& c : cases)
    {
        // Adds the row's inputs to each failure message below, since the expectations themselves
        // do not say which case was running.
        SCOPED_TRACE (testing::Message() << "reaper " << c.host.isReaper << " v" << c.host.majorVersion
                                         << " wrapper " << (int) c.wrapper << " describable " << c.describable);
        EXPECT_EQ (highestOrderFor (c.wrapper, c.host, c.describable), c.maxOrder);

        const auto set = soundFieldBusSetFor (c.wrapper, c.host, c.describable);
        const juce::String which (c.set);
        if (which == "none")
        {
            // An empty set has no channels to add up, so the comparison with the highest order
            // further down would fail for a valid row.
            EXPECT_TRUE (set.isEmpty());
            continue;
        }

        const auto expected = which == "10th" ? tenthOrderBusSet() : seventhOrderBusSet();
        EXPECT_EQ (set.inputs, expected.inputs);
        EXPECT_EQ (set.outputs, expected.outputs);

        // The input buses together must hold exactly the channels of the highest order. Four buses
        // of order 3 give 4 x 16 = 64, which is order 7; orders 7, 3, 3, 3, 2 give 64 + 16 + 16 +
        // 16 + 9 = 121, which is order 10.
        int channelsIn = 0;
        for (const auto& b : set.inputs)
            channelsIn += numChannelsForOrder (b.order);
        EXPECT_EQ (channelsIn, numChannelsForOrder (c.maxOrder)) << "buses and highest order disagree";
    }
}

TEST (BusFrame, SetShapes)
{
    const auto seventh = seventhOrderBusSet();
    // A wrong size ends the test here, before the loop indexes four elements.
    ASSERT_EQ (seventh.inputs.size(), 4u);
    ASSERT_EQ (seventh.outputs.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        // Names are compared exactly, including the lower-case "input" here against the "Input" of
        // the tenth-order set.
        EXPECT_EQ (seventh.inputs[(size_t) i], (BusSpec { "7th Order input", 3 }));
        EXPECT_EQ (seventh.outputs[(size_t) i], (BusSpec { "7th Order output", 3 }));
    }

    const auto tenth = tenthOrderBusSet();
    // The sequence matters as well as the contents: the order-7 bus comes first and the order-2
    // bus last.
    const int orders[] = { 7, 3, 3, 3, 2 };
    ASSERT_EQ (tenth.inputs.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (tenth.inputs[i], (BusSpec { "10th Order Input", orders[i] }));
        EXPECT_EQ (tenth.outputs[i], (BusSpec { "10th Order Output", orders[i] }));
    }
}

TEST (BusFrame, AmbisonicSetsOnlyWhereDescribable)
{
    for (int order = 0; order <= kJuceMaxAmbisonicOrder; ++order)
    {
        const auto set = ambisonicSet (order);
        ASSERT_TRUE (set.has_value()) << order;
        EXPECT_EQ (set->size(), numChannelsForOrder (order));
        EXPECT_EQ (set->getAmbisonicOrder(), order);
    }
    // Orders beyond the framework's limit and negative ones give an empty optional, so a caller
    // must test the result before using it.
    EXPECT_FALSE (ambisonicSet (6).has_value());
    EXPECT_FALSE (ambisonicSet (7).has_value());
    EXPECT_FALSE (ambisonicSet (-1).has_value());
    // The second argument is the describable limit: order 3 is refused once that limit is 2,
    // although the framework itself could describe it.
    EXPECT_FALSE (ambisonicSet (3, 2).has_value());
}

namespace
{
juce::AudioChannelSet amb (int order) { return juce::AudioChannelSet::ambisonic (order); }

// The position in each vector is the bus index, so the first entry is the main bus. An empty
// vector gives a layout without any bus in that direction, which is not the same as a disabled
// bus.
juce::AudioProcessor::BusesLayout layoutOf (std::vector<juce::AudioChannelSet> in, std::vector<juce::AudioChannelSet> out)
{
    juce::AudioProcessor::BusesLayout l;
    for (auto& s : in)
        l.inputBuses.add (s);
    for (auto& s : out)
        l.outputBuses.add (s);
    return l;
}
} // namespace

TEST (BusFrame, LayoutCheck)
{
    // A disabled bus keeps its index but has no channels. That is accepted for later buses and
    // refused for the first one in either direction.
    const auto off = juce::AudioChannelSet::disabled();
    const auto d64 = juce::AudioChannelSet::discreteChannels (64);
    // Under the main-bus rules the first input and first output must be equal, and be either
    // ambisonic of order 1 or more or 64 discrete channels. Later buses are not compared: order 4
    // in against order 1 out passes. Discrete sets of another size fail, as the row with 36 shows.
    const struct
    {
        const char* what;
        bool isReaper;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    } cases[] = {
        { "order 1 main buses", false, layoutOf ({ amb (1), amb (3), amb (3), amb (3) }, { amb (1), amb (3), amb (3), amb (3) }), true },
        { "order 3 main, other buses disabled", false, layoutOf ({ amb (3), off, off, off }, { amb (3), off, off, off }), true },
        { "order 5 main", false, layoutOf ({ amb (5) }, { amb (5) }), true },
        { "order 2 main, order 4 elsewhere", false, layoutOf ({ amb (2), amb (4) }, { amb (2), amb (1) }), true },
        { "64 discrete", false, layoutOf ({ d64, amb (3) }, { d64, amb (3) }), true },
        { "64 discrete in REAPER", true, layoutOf ({ d64 }, { d64 }), true },
        { "order 2 in, order 3 out", false, layoutOf ({ amb (2) }, { amb (3) }), false },
        { "stereo", false, layoutOf ({ juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() }), false },
        { "mono", false, layoutOf ({ juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() }), false },
        { "36 discrete", false, layoutOf ({ juce::AudioChannelSet::discreteChannels (36) }, { juce::AudioChannelSet::discreteChannels (36) }), false },
        { "order 0", false, layoutOf ({ amb (0) }, { amb (0) }), false },
        { "first input disabled", false, layoutOf ({ off, amb (3) }, { off, amb (3) }), false },
        { "first output disabled", false, layoutOf ({ amb (3), amb (3) }, { off, amb (3) }), false },
        { "no input bus", false, layoutOf ({}, { amb (3) }), false },
        { "no output bus", false, layoutOf ({ amb (3) }, {}), false },
        { "no buses", false, layoutOf ({}, {}), false },
        { "four buses in REAPER follow the main-bus rules", true, layoutOf ({ amb (3), amb (3), amb (3), amb (3) }, { amb (3), amb (3), amb (3), amb (3) }), true },
        // Five buses each way in REAPER: only the 7,3,3,3,2 shape, which needs an order-7 set
        // that this framework cannot describe.
        { "five buses in REAPER", true, layoutOf ({ amb (3), amb (3), amb (3), amb (3), amb (2) }, { amb (3), amb (3), amb (3), amb (3), amb (2) }), false },
        { "five buses outside REAPER follow the main-bus rules", false, layoutOf ({ amb (3), amb (3), amb (3), amb (3), amb (2) }, { amb (3), amb (3), amb (3), amb (3), amb (2) }), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSoundFieldLayoutSupported (c.layout, c.isReaper), c.accepted) << c.what;
}

namespace
{
// Fills in the overrides with empty bodies, so that whatever the tests observe comes from
// SoundFieldProcessor itself.
struct FrameOnly : SoundFieldProcessor
{
    FrameOnly() : SoundFieldProcessor ("FrameOnly") {}
    void prepareToPlay (double, int) override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    // The tests do not call this. hasEditor() is still expected to be true, because that answer
    // comes from the base class.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

TEST (ProcessorFrame, ConstructedUnderEachWrapper)
{
    {
        // Declared before the processor so that its constructor sees this wrapper and host.
        // Version 6 keeps REAPER on the seventh-order set.
        test::PluginWrapperScope vst3 (Wrapper::wrapperType_VST3, HostIdentity { true, 6 });
        FrameOnly p;
        EXPECT_EQ (p.maxOrder, 7);
        EXPECT_TRUE (p.isReaper);
        // The bus counts are asserted because the loop dereferences getBus() for indices 0 to 3.
        ASSERT_EQ (p.getBusCount (true), 4);
        ASSERT_EQ (p.getBusCount (false), 4);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (p.getBus (true, i)->getName(), "7th Order input");
            EXPECT_EQ (p.getBus (false, i)->getName(), "7th Order output");
            EXPECT_EQ (p.getBus (true, i)->getCurrentLayout(), amb (3));
            EXPECT_TRUE (p.getBus (true, i)->isEnabled());
        }
        // Four enabled buses of order 3 carry 4 x 16 = 64 channels each way.
        EXPECT_EQ (p.getTotalNumInputChannels(), 64);
        EXPECT_EQ (p.getTotalNumOutputChannels(), 64);

        // The fixed answers every processor gives.
        EXPECT_EQ (p.getName(), "FrameOnly");
        EXPECT_FALSE (p.acceptsMidi());
        EXPECT_FALSE (p.producesMidi());
        EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
        EXPECT_TRUE (p.hasEditor());
        EXPECT_EQ (p.getNumPrograms(), 1);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getProgramName (0), "Default");
    }
    {
        // A standalone wrapper has an empty bus set, so the processor starts without buses while
        // maxOrder is still 7. Code that needs the order must not derive it from the buses.
        test::PluginWrapperScope other (Wrapper::wrapperType_Standalone, HostIdentity { false, 0 });
        FrameOnly p;
        EXPECT_EQ (p.maxOrder, 7);
        EXPECT_FALSE (p.isReaper);
        EXPECT_EQ (p.getBusCount (true), 0);
        EXPECT_EQ (p.getBusCount (false), 0);
    }
}

TEST (ProcessorFrame, HostNegotiatesOnlyMatchingLayouts)
{
    test::PluginWrapperScope vst3 (Wrapper::wrapperType_VST3, HostIdentity { false, 0 });
    FrameOnly p;

    // Starting from the current layout changes the main pair alone and leaves the other three
    // pairs at order 3.
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = amb (1);
    layout.outputBuses.getReference (0) = amb (1);
    EXPECT_TRUE (p.setBusesLayout (layout));
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), amb (1));

    // The layout still has order 1 as its main input, so an output of order 2 breaks the rule that
    // the two match.
    layout.outputBuses.getReference (0) = amb (2);
    EXPECT_FALSE (p.setBusesLayout (layout));
    // A refused layout must leave the earlier one in force, not apply it in part.
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), amb (1));
}
