/*
 * Checks the panner's processor as a host meets it: the buses it offers, its parameters, its saved
 * state, how a parameter change reaches the link, and the gains that end up in the buffer. A
 * PluginWrapperScope stands before each processor, because the wrapper type and host it sets
 * decide which buses that processor is built with. State goes in as a blob through load() and is
 * read back from the parameter tree, the raw parameter values and linkState, which have to agree.
 * The audio tests keep a host's order of calls: channel counts, prepareToPlay, then processBlock,
 * which replaces the input in the same buffer.
 */
#include "LinkTestSupport.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "ScopedCommaLocale.h"
#include "StateBlobBytes.h"

#include <gtest/gtest.h>

#include <thread>

using vanto::HostIdentity;
using Wrapper = juce::AudioProcessor::WrapperType;

// Every processor here links on a port of its own, so these tests never meet a real panner on the
// default port, nor each other when they run in parallel.
namespace
{
// An empty MemoryBlock arrives here as a size of 0, so this also covers a host that hands over no
// state at all.
void load (juce::AudioProcessor& p, const juce::MemoryBlock& b)
{
    p.setStateInformation (b.getData(), (int) b.getSize());
}

// Order N has (N + 1)^2 channels: order 1 has 4, order 3 has 16 and order 5 has 36.
juce::AudioChannelSet amb (int order) { return juce::AudioChannelSet::ambisonic (order); }
} // namespace

// The buses are fixed when the processor is built, so each host needs a new scope and a new
// processor. The three hosts get the same buses and differ only in isReaper.
TEST (PannerProcessor, BusesAndHighestOrderPerHost)
{
    const struct { HostIdentity host; bool reaper; } cases[] = {
        { { false, 0 }, false }, { { true, 6 }, true },
        // REAPER 7 would get 121 channels, which this framework cannot describe: order 7 stays.
        { { true, 7 }, true },
    };
    for (const auto& c : cases)
    {
        vanto::test::PluginWrapperScope vst3 (Wrapper::wrapperType_VST3, c.host);
        LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
        EXPECT_EQ (p.maxOrder, 7);
        EXPECT_EQ (p.isReaper, c.reaper);
        EXPECT_EQ (p.getName(), "OrvelPanner");
        // This has to stop the test on failure, since the next lines dereference input bus 0.
        ASSERT_EQ (p.getBusCount (true), 1);
        EXPECT_EQ (p.getBus (true, 0)->getName(), "Stereo Input");
        EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
        // Four order-3 buses carry 4 * 16 = 64 channels, the (7 + 1)^2 that order 7 needs. The bus
        // name therefore gives the order of the whole set, while the layout gives that of one bus.
        ASSERT_EQ (p.getBusCount (false), 4);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (p.getBus (false, i)->getName(), "7th Order Output");
            EXPECT_EQ (p.getBus (false, i)->getCurrentLayout(), amb (3));
        }
    }

    // With a framework that could describe order 7, REAPER 7 gets the five-bus 121-channel set.
    const auto tenth = vanto::pannerOutputBuses (Wrapper::wrapperType_VST3, { true, 7 }, 7);
    // The channels add up to 64 + 3 * 16 + 9 = 121, which is (10 + 1)^2. That is why the last bus
    // is order 2 and why the buses are named for the 10th order.
    const int orders[] = { 7, 3, 3, 3, 2 };
    ASSERT_EQ (tenth.outputs.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (tenth.outputs[i], (vanto::BusSpec { "10th Order Output", orders[i] }));
    // The same framework limit with REAPER 6 stays at four buses, so both the host's version and
    // the framework have to allow the larger set.
    EXPECT_EQ (vanto::pannerOutputBuses (Wrapper::wrapperType_VST3, { true, 6 }, 7).outputs.size(), 4u);
    EXPECT_TRUE (vanto::pannerOutputBuses (Wrapper::wrapperType_AudioUnit, { true, 7 }, 7).isEmpty());

    // Under this wrapper type the processor has neither inputs nor outputs, but it still reports
    // order 7. Counts cannot be negative, so a sum of 0 means that both are 0.
    vanto::test::PluginWrapperScope other (Wrapper::wrapperType_Standalone);
    LocatrixAudioProcessor none { vanto::test::freeLoopbackPort() };
    EXPECT_EQ (none.getBusCount (true) + none.getBusCount (false), 0);
    EXPECT_EQ (none.maxOrder, 7);
}

// The table follows the parameters' index order, so a parameter that is added, removed or moved
// fails here as well as one whose range or default changes.
TEST (PannerProcessor, Parameters)
{
    vanto::test::PluginWrapperScope vst3;
    LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
    const struct { const char* id; const char* name; float lo, hi, step, def; const char* label; } cases[] = {
        { "azimuth", "Azimuth", -180, 180, 0.5f, 0, "deg" },
        { "elevation", "Elevation", -90, 90, 0.5f, 0, "deg" },
        { "width", "Width", 0, 180, 0.5f, 0, "deg" },
        { "order", "Order", 1, 7, 1, 7, "" },
    };
    ASSERT_EQ (p.getParameters().size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        const auto& c = cases[i];
        // The range, step and get() belong to the concrete class. If the cast gives null, the test
        // stops before using it.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (p.getParameters()[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, c.id);
        // The argument is a maximum length, long enough that none of these names is cut.
        EXPECT_EQ (param->getName (100), c.name);
        EXPECT_EQ (param->range.start, c.lo);
        EXPECT_EQ (param->range.end, c.hi);
        EXPECT_EQ (param->range.interval, c.step);
        EXPECT_EQ (param->get(), c.def) << c.id;
        EXPECT_EQ (param->getLabel(), c.label);
    }
    // The tree's type is the root tag of the state a processor accepts. Renaming it would make
    // sessions saved under the old tag look like another plug-in's state.
    EXPECT_EQ (p.parameters.state.getType().toString(), "VantoPannerParams");
}

// These are the values a processor holds before any state is loaded, and the loading tests below
// rely on them to tell a loaded value from an untouched one. A missing number would read as 0 and
// so fail too.
TEST (PannerProcessor, FreshRootProperties)
{
    vanto::test::PluginWrapperScope vst3;
    LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
    const auto& root = p.parameters.state;
    EXPECT_EQ (root["topDownView"], juce::var (false));
    EXPECT_EQ (root["isFirstLoad"], juce::var (true));
    EXPECT_EQ ((int) root["overlayScreenPosX"], 100);
    EXPECT_EQ ((int) root["overlayScreenPosY"], 100);
    EXPECT_EQ ((int) root["overlayWidth"], 500);
    EXPECT_EQ ((int) root["overlayHeight"], 250);
    EXPECT_EQ (root["overlayOpen"], juce::var (false));
    EXPECT_EQ (root["hasCustomColour"], juce::var (false));
    EXPECT_EQ (root["customOverlayColour"], juce::var (false));
    EXPECT_EQ (p.linkState.getOverlay().overlayOwner, "none");
    // The identifier is 32 lower-case hexadecimal digits without dashes, which is 128 bits.
    EXPECT_EQ (p.linkState.getOwnSource().uuid.length(), 32);
    EXPECT_TRUE (p.linkState.getOwnSource().uuid.containsOnly ("0123456789abcdef"));
}

// The layout rule is a free function that takes the host flags as arguments, so no processor or
// wrapper scope is needed here.
TEST (PannerProcessor, LayoutCheck)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // 64 discrete channels match the channel count of order 7, 8 * 8. They are accepted as a
    // single output, but not for AAX.
    const auto d64 = juce::AudioChannelSet::discreteChannels (64);
    auto layout = [] (juce::AudioChannelSet in, std::vector<juce::AudioChannelSet> outs) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        for (auto& o : outs)
            l.outputBuses.add (o);
        return l;
    };
    // The flags are REAPER, then AAX, then the expected answer. Without either host, each further
    // output has to equal output 0: order 2 on bus 1 beside order 3 on bus 0 is refused. For AAX
    // only output 0 counts, so order 5 followed by order 1 passes.
    const struct { const char* what; juce::AudioProcessor::BusesLayout l; bool reaper, aax, accepted; } cases[] = {
        { "mono in, order 1 out", layout (mono, { amb (1) }), false, false, true },
        { "stereo in, 64 discrete out", layout (stereo, { d64 }), false, false, true },
        { "5.1 in", layout (juce::AudioChannelSet::create5point1(), { amb (3) }), false, false, false },
        { "four order-3 outputs", layout (stereo, { amb (3), amb (3), amb (3), amb (3) }), false, false, true },
        { "outputs that differ", layout (stereo, { amb (3), amb (2), amb (3), amb (3) }), false, false, false },
        { "REAPER five buses 7,3,3,3,3", layout (stereo, { amb (3), amb (3), amb (3), amb (3), amb (3) }), true, false, false },
        { "five buses without REAPER differ from bus 0", layout (stereo, { amb (3), amb (3), amb (3), amb (3), amb (2) }), false, false, false },
        { "stereo out", layout (stereo, { stereo }), false, false, false },
        { "disabled input", layout (juce::AudioChannelSet::disabled(), { amb (3) }), false, false, false },
        { "AAX: 64 discrete refused", layout (stereo, { d64 }), false, true, false },
        { "AAX: order 5 accepted, other buses ignored", layout (mono, { amb (5), amb (1) }), false, true, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vanto::isPannerLayoutSupported (c.l, c.reaper, c.aax), c.accepted) << c.what;

    // This differs from the disabled input in the table, where a bus exists but has no channels.
    // Here the input list itself is empty, so the check must look at its length before it reads
    // bus 0.
    juce::AudioProcessor::BusesLayout none;
    none.outputBuses.add (amb (3));
    EXPECT_FALSE (vanto::isPannerLayoutSupported (none, false, false)) << "no input bus";
}

TEST (PannerProcessor, StateRoundTripAndLoadingRules)
{
    vanto::test::PluginWrapperScope vst3;
    LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
    // Hosts set parameters on a 0 to 1 scale, so the plain value is converted first: azimuth 45
    // becomes (45 + 180) / 360 = 0.625.
    auto set = [&] (const char* id, float v) {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    };

    // Nothing that fails to parse changes anything, not even "isFirstLoad".
    load (p, juce::MemoryBlock());
    // Twelve bytes are more than an 8-byte header, so this blob cannot be turned away just for
    // being too short. What follows the header is not XML.
    load (p, juce::MemoryBlock ("VC1!xxxxyyyy", 12));
    EXPECT_EQ (p.parameters.state["isFirstLoad"], juce::var (true));

    set ("azimuth", 45.0f);
    set ("width", 30.0f);
    // This flag is written straight to the tree, while the overlay's position and size go through
    // the processor's own methods. The saved state has to hold both.
    p.parameters.state.setProperty ("topDownView", true, nullptr);
    p.updateOverlayPosition ({ 300, 40 }, false);
    p.updateOverlayDimensions (640, 320, false);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    // The new processor starts at 100, 100 and 500 x 250 with azimuth and width at 0. The values
    // saved above differ from these, so finding them here shows that they came from the blob.
    LocatrixAudioProcessor q { vanto::test::freeLoopbackPort() };
    load (q, saved);
    EXPECT_EQ (q.parameters.getRawParameterValue ("azimuth")->load(), 45.0f);
    EXPECT_EQ (q.parameters.getRawParameterValue ("width")->load(), 30.0f);
    EXPECT_EQ (q.parameters.state["topDownView"], juce::var (true));
    EXPECT_EQ (q.linkState.getOverlay().x, 300);
    EXPECT_EQ (q.linkState.getOverlay().y, 40);
    EXPECT_EQ (q.linkState.getOverlay().width, 640);
    EXPECT_EQ (q.linkState.getOverlay().height, 320);
    EXPECT_EQ (q.parameters.state["isFirstLoad"], juce::var (false));
    // The flag is saved as well. In the blob, 8 header bytes come before the XML and one closing
    // null after it, hence + 8 and - 9, and a false flag is written as 0.
    juce::MemoryBlock again;
    q.getStateInformation (again);
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) again.getData() + 8, (int) again.getSize() - 9)
                     .contains ("isFirstLoad=\"0\""));

    // Another plug-in's state leaves the tree, but "isFirstLoad" still turns false.
    LocatrixAudioProcessor r { vanto::test::freeLoopbackPort() };
    // This blob parses, unlike the two at the start of the test, and that alone turns the flag.
    // The width of 900 differs from the default 500, so finding 500 shows that nothing was taken
    // over.
    load (r, vanto::test::stateBlobOf ("<VantoGateParams overlayWidth=\"900\"/>"));
    EXPECT_EQ (r.parameters.state["isFirstLoad"], juce::var (false));
    EXPECT_EQ (r.linkState.getOverlay().width, 500);

    // A state without overlay geometry takes it from what the instance already had.
    LocatrixAudioProcessor s { vanto::test::freeLoopbackPort() };
    // 77 and 410 are not the defaults, so a load that fell back to 100 and 500 would be caught.
    s.updateOverlayPosition ({ 77, 100 }, false);
    s.updateOverlayDimensions (410, 250, false);
    load (s, vanto::test::stateBlobOf ("<VantoPannerParams><PARAM id=\"azimuth\" value=\"10.0\"/></VantoPannerParams>"));
    EXPECT_EQ ((int) s.parameters.state["overlayScreenPosX"], 77);
    EXPECT_EQ ((int) s.parameters.state["overlayWidth"], 410);
    EXPECT_EQ (s.parameters.getRawParameterValue ("azimuth")->load(), 10.0f);
}

// A session saved and reopened in a host running with a comma as its decimal separator keeps every
// parameter and the overlay's geometry.
TEST (PannerProcessor, StateRoundTripUnderACommaLocale)
{
    // The locale is set before the first processor is made and stays until the test ends, so that
    // both writing and reading the state happen under it.
    vanto::test::ScopedCommaLocale comma;
    ASSERT_TRUE (comma.isActive()) << "no German or French locale could be set or generated";
    vanto::test::PluginWrapperScope vst3;

    LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
    // Three values end in a half, because a reader that expects a comma stops at the dot and would
    // turn 30.5 into 30. Each one lies on its parameter's step and is exact as a float, so the
    // comparison can be exact.
    const std::pair<const char*, float> values[] = { { "azimuth", -12.5f }, { "elevation", 30.5f }, { "width", 90.5f }, { "order", 4.0f } };
    for (const auto& [id, v] : values)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    }
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    LocatrixAudioProcessor q { vanto::test::freeLoopbackPort() };
    load (q, saved);
    for (const auto& [id, v] : values)
        EXPECT_EQ (q.parameters.getRawParameterValue (id)->load(), v) << id;

    // Geometry stored as decimal text is read the same way.
    LocatrixAudioProcessor r { vanto::test::freeLoopbackPort() };
    // Converting to int cuts the fraction, so 640.75 gives 640 and not 641. The height needs its
    // exponent read too: 3.2e2 is 320, while stopping at the dot would give 3.
    load (r, vanto::test::stateBlobOf ("<VantoPannerParams overlayScreenPosX=\"250.5\" overlayScreenPosY=\"80\" "
                                       "overlayWidth=\"640.75\" overlayHeight=\"3.2e2\"/>"));
    EXPECT_EQ ((int) r.parameters.state["overlayScreenPosX"], 250);
    EXPECT_EQ ((int) r.parameters.state["overlayWidth"], 640);
    EXPECT_EQ ((int) r.parameters.state["overlayHeight"], 320);
}

TEST (PannerProcessor, HostileStateValuesStayFiniteAndBounded)
{
    vanto::test::PluginWrapperScope vst3;
    LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
    // The position is far beyond the range of an int, and converting such a double to int is
    // undefined in C++, so it must be limited first. The negative width is a finite number and has
    // to be bounded as well.
    load (p, vanto::test::stateBlobOf ("<VantoPannerParams overlayScreenPosX=\"99999999999999999999\" overlayScreenPosY=\"nan\" "
                     "overlayWidth=\"-1e300\" overlayHeight=\"abc\"><PARAM id=\"azimuth\" value=\"nan\"/>"
                     "<PARAM id=\"order\" value=\"inf\"/></VantoPannerParams>"));
    // Only finiteness is required here, not a particular value. A NaN kept as a parameter would
    // spread into the gains computed from it.
    EXPECT_TRUE (std::isfinite (p.parameters.getRawParameterValue ("azimuth")->load()));
    EXPECT_TRUE (std::isfinite (p.parameters.getRawParameterValue ("order")->load()));
    EXPECT_GE (p.linkState.getOverlay().width, 0);
    // The bound is 1048576 in either direction, far more than a desktop needs but well inside an
    // int.
    EXPECT_LE (std::abs (p.linkState.getOverlay().x), 1 << 20);
    EXPECT_EQ (p.linkState.getOverlay().y, 100) << "text that is not a number keeps the value";
    EXPECT_EQ (p.linkState.getOverlay().height, 250);
}

// A parameter change on another thread (host automation) only marks the source; the message
// thread publishes it, with the last finite values.
TEST (PannerProcessor, SourceChangesArePublishedOnTheMessageThread)
{
    // A change and its publication are separate steps: the parameter call leaves a mark, and
    // publishPendingSourceChange() turns the mark into one callback. The test runs no message
    // loop, so it makes that second call itself and its own thread plays the message thread.
    vanto::test::PluginWrapperScope vst3;
    LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
    int published = 0;
    std::thread::id publishedOn;
    p.onOwnSourceChanged = [&] (const SourceProperties&) {
        ++published;
        publishedOn = std::this_thread::get_id();
    };

    std::thread automation ([&] {
        auto* az = p.parameters.getParameter ("azimuth");
        for (int i = 0; i < 50; ++i)
            az->setValueNotifyingHost (az->convertTo0to1 ((float) i));
    });
    // Joining orders everything the other thread did before the checks, so the plain counter and
    // thread id need no lock.
    automation.join();
    EXPECT_EQ (published, 0) << "nothing is published on the automation thread";

    p.publishPendingSourceChange();
    EXPECT_EQ (published, 1) << "fifty changes coalesce into one";
    EXPECT_EQ (publishedOn, std::this_thread::get_id());
    // The loop ends at i = 49, so the link must hold the latest value and not the one that first
    // set the mark.
    EXPECT_EQ (p.linkState.getOwnSource().azimuth, 49.0);

    // The first call used up the mark, so a second one without a new change publishes nothing.
    p.publishPendingSourceChange();
    EXPECT_EQ (published, 1);

    // The order is not part of the source.
    auto* order = p.parameters.getParameter ("order");
    // 0 on the host's scale is order 1, while the default is 7, so this is a real change and not a
    // repeated value.
    order->setValueNotifyingHost (0.0f);
    p.publishPendingSourceChange();
    EXPECT_EQ (published, 1);
}

TEST (PannerProcessor, ProcessesMonoAndStereoThroughTheBuses)
{
    vanto::test::PluginWrapperScope vst3;
    LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
    p.setPlayConfigDetails (2, 64, 48000.0, 128);
    p.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> b (64, 128);
    juce::MidiBuffer midi;
    // The input is written again for each pass, because the encoded output has replaced channels 0
    // and 1.
    for (int pass = 0; pass < 2; ++pass)
    {
        b.clear();
        for (int j = 0; j < 128; ++j)
            b.setSample (0, j, 1.0f), b.setSample (1, j, 1.0f);
        p.processBlock (b, midi);
    }
    std::vector<float> g;
    // With width 0 both inputs sit at azimuth 0, so a constant 1 on each gives 0.5 * (g + g) = g.
    // The default order 7 fills all 64 channels.
    AmbisonicsBase::ambiChannelsSN3D (0, 0, 7, g);
    for (int ch = 0; ch < 64; ++ch)
        EXPECT_NEAR (b.getSample (ch, 64), g[(size_t) ch], 1e-6f) << ch;
}

// A new instance opened at a restored direction starts there in its first block, and the 0-sample
// calls a host makes while it lists buses change nothing in between.
TEST (PannerProcessor, FirstBlockStartsAtTheRestoredDirectionAndEmptyCallsChangeNothing)
{
    vanto::test::PluginWrapperScope vst3;
    LocatrixAudioProcessor p { vanto::test::freeLoopbackPort() };
    load (p, vanto::test::stateBlobOf ("<VantoPannerParams><PARAM id=\"azimuth\" value=\"90.0\"/>"
                                       "<PARAM id=\"order\" value=\"1.0\"/></VantoPannerParams>"));
    p.setPlayConfigDetails (2, 64, 48000.0, 32);
    p.prepareToPlay (48000.0, 32);

    juce::MidiBuffer midi;
    // Each call gives a fresh buffer, since the processor overwrites the one it is handed.
    auto dcLeft = [] {
        juce::AudioBuffer<float> b (64, 32);
        b.clear();
        for (int j = 0; j < 32; ++j)
            b.setSample (0, j, 1.0f);
        return b;
    };
    auto b = dcLeft();
    p.processBlock (b, midi);
    // At azimuth 90 the gain of ACN 1 is sin 90 = 1, halved to 0.5. A start from the front would
    // give 0 here.
    EXPECT_NEAR (b.getSample (1, 0), 0.5f, 1e-6f) << "ACN 1 at azimuth 90 from the first sample";

    auto* az = p.parameters.getParameter ("azimuth");
    // The move is set before the empty call on purpose. If that call took -90 as already reached,
    // the next block would begin at -0.5 instead of 0.5.
    az->setValueNotifyingHost (az->convertTo0to1 (-90.0f));
    juce::AudioBuffer<float> empty (64, 0);
    p.processBlock (empty, midi);
    b = dcLeft();
    p.processBlock (b, midi);
    EXPECT_NEAR (b.getSample (1, 0), 0.5f, 1e-6f) << "the move ramps from where the last block ended";
    // The ramp runs from 0.5 to -0.5 over 32 samples, so the last one is 0.5 - 31/32 = -0.46875.
    // The full new gain belongs to the sample after the block.
    EXPECT_NEAR (b.getSample (1, 31), 0.5f - 1.0f * 31.0f / 32.0f, 1e-5f);
}
