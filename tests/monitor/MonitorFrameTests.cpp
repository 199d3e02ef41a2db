// The monitor's frame: its bus set and layout check for each host and wrapper, its two parameters
// and their texts.

#include "MonitorTestSupport.h"

using namespace monitor_test;
using Wrapper = juce::AudioProcessor::WrapperType;
using Set = juce::AudioChannelSet;

namespace
{
// The first and last fields are the flags the processor exposes as isReaper and isCubaseOrNuendo;
// the number between them differs only for REAPER and is 0 for the other hosts.
const vanto::HostIdentity otherHost { false, 0, false };
const vanto::HostIdentity reaper6 { true, 6, false };
const vanto::HostIdentity reaper7 { true, 7, false };
const vanto::HostIdentity cubase { false, 0, true };

// Buses are added in list order. An empty list leaves that direction without a bus, which is not
// the same as one bus holding a disabled set; the layout check below covers both.
juce::AudioProcessor::BusesLayout layoutOf (std::initializer_list<Set> inputs, std::initializer_list<Set> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& s : inputs)
        layout.inputBuses.add (s);
    for (const auto& s : outputs)
        layout.outputBuses.add (s);
    return layout;
}
} // namespace

TEST (MonitorBuses, OfferedSetByHostAndWrapper)
{
    struct Row
    {
        const char* what;
        Wrapper wrapper;
        vanto::HostIdentity host;
        int inputBuses;
        const char* inputName;
        // Every input bus of the row must have this set and the name above. Neither is read in
        // rows with no input bus.
        Set inputSet;
        int outputBuses;
    };
    // Each row with inputs adds up to 64 channels, either as four order-3 sets of (3 + 1) squared
    // = 16 channels or as one discrete set of 64.
    const Row rows[] = {
        { "VST3, other host", Wrapper::wrapperType_VST3, otherHost, 4, "7th Order input", Set::ambisonic (3), 1 },
        { "VST3, REAPER 6", Wrapper::wrapperType_VST3, reaper6, 4, "7th Order input", Set::ambisonic (3), 1 },
        // The 121-channel set needs an order-7 bus the framework cannot describe.
        { "VST3, REAPER 7", Wrapper::wrapperType_VST3, reaper7, 4, "7th Order input", Set::ambisonic (3), 1 },
        { "VST3, Cubase", Wrapper::wrapperType_VST3, cubase, 1, "7th Order input", Set::discreteChannels (64), 1 },
        { "Standalone, Cubase", Wrapper::wrapperType_Standalone, cubase, 1, "7th Order input", Set::discreteChannels (64), 1 },
        { "AAX, other host", Wrapper::wrapperType_AAX, otherHost, 0, "", Set::disabled(), 0 },
        { "Standalone", Wrapper::wrapperType_Standalone, reaper7, 0, "", Set::disabled(), 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Host and wrapper are handed over when the rig is built, so each row needs a rig of its
        // own.
        MonitorRig rig (row.host, row.wrapper);
        auto& p = *rig.processor;

        // The order stays 7 in every row, even in those without a bus.
        EXPECT_EQ (p.maxOrder, 7);
        EXPECT_EQ (p.isReaper, row.host.isReaper);
        EXPECT_EQ (p.isCubaseOrNuendo, row.host.isCubaseOrNuendo);
        // The counts are asserted because getBus returns null for an index that does not exist,
        // and the checks below dereference it.
        ASSERT_EQ (p.getBusCount (true), row.inputBuses);
        ASSERT_EQ (p.getBusCount (false), row.outputBuses);
        for (int i = 0; i < row.inputBuses; ++i)
        {
            EXPECT_EQ (p.getBus (true, i)->getName(), row.inputName);
            EXPECT_EQ (p.getBus (true, i)->getCurrentLayout(), row.inputSet);
        }
        if (row.outputBuses == 1)
        {
            EXPECT_EQ (p.getBus (false, 0)->getName(), "Stereo Output");
            EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), Set::stereo());
            // This is the sum over all input buses: 4 x 16 for the ambisonic rows, 1 x 64 for the
            // discrete ones.
            EXPECT_EQ (p.getTotalNumInputChannels(), 64);
            EXPECT_TRUE (p.checkBusesLayoutSupported (p.getBusesLayout())) << "its own layout is accepted";
        }
    }
}

TEST (MonitorBuses, LayoutCheckByHostAndWrapper)
{
    // An ambisonic set of order n has (n + 1) squared channels: 4, 16 and 36 here. The table
    // refuses 36 discrete channels but takes order 5 with the same count, so the kind of set
    // matters as well as its size.
    const auto a1 = Set::ambisonic (1), a3 = Set::ambisonic (3), a5 = Set::ambisonic (5);
    const auto d64 = Set::discreteChannels (64), stereo = Set::stereo();

    struct Layout
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        // Accepted under AAX, in Cubase, in another host, in REAPER.
        bool aax, cubaseHost, other, reaper;
    };
    // Read by column: AAX takes no discrete input, only Cubase takes an output equal to its input,
    // unequal input buses pass under AAX and in Cubase, and REAPER alone refuses five equal buses.
    // The last six rows are refused everywhere.
    const Layout layouts[] = {
        { "four order-3 buses, stereo", layoutOf ({ a3, a3, a3, a3 }, { stereo }), true, true, true, true },
        { "first order, stereo", layoutOf ({ a1 }, { stereo }), true, true, true, true },
        { "fifth order, stereo", layoutOf ({ a5 }, { stereo }), true, true, true, true },
        { "64 discrete, stereo", layoutOf ({ d64 }, { stereo }), false, true, true, true },
        { "64 discrete, the same out", layoutOf ({ d64 }, { d64 }), false, true, false, false },
        { "order 3, the same out", layoutOf ({ a3 }, { a3 }), false, true, false, false },
        { "64 discrete, 16 out", layoutOf ({ d64 }, { a3 }), false, false, false, false },
        { "unequal input buses", layoutOf ({ a3, a1 }, { stereo }), true, true, false, false },
        { "five equal input buses", layoutOf ({ a3, a3, a3, a3, a3 }, { stereo }), true, true, true, false },
        { "five buses 5, 3, 3, 3, 2", layoutOf ({ a5, a3, a3, a3, Set::ambisonic (2) }, { stereo }), true, true, false, false },
        { "36 discrete, stereo", layoutOf ({ Set::discreteChannels (36) }, { stereo }), false, false, false, false },
        { "stereo in, stereo out", layoutOf ({ stereo }, { stereo }), false, false, false, false },
        { "order 3, mono out", layoutOf ({ a3 }, { Set::mono() }), false, false, false, false },
        { "no input bus", layoutOf ({}, { stereo }), false, false, false, false },
        { "disabled input", layoutOf ({ Set::disabled() }, { stereo }), false, false, false, false },
        { "no output bus", layoutOf ({ a3 }, {}), false, false, false, false },
    };

    struct Context
    {
        const char* what;
        Wrapper wrapper;
        vanto::HostIdentity host;
        // Points at the column of Layout that holds this context's expected answers, so one loop
        // serves them all. Both REAPER versions share a column.
        bool Layout::*accepted;
    };
    const Context contexts[] = {
        { "AAX", Wrapper::wrapperType_AAX, otherHost, &Layout::aax },
        { "Cubase", Wrapper::wrapperType_VST3, cubase, &Layout::cubaseHost },
        { "other host", Wrapper::wrapperType_VST3, otherHost, &Layout::other },
        { "REAPER 6", Wrapper::wrapperType_VST3, reaper6, &Layout::reaper },
        { "REAPER 7", Wrapper::wrapperType_VST3, reaper7, &Layout::reaper },
    };

    for (const auto& context : contexts)
    {
        // One rig serves all layouts of a context, because the question does not change the
        // processor's buses. It is put to isBusesLayoutSupported directly, since
        // checkBusesLayoutSupported also demands the processor's current bus counts.
        MonitorRig rig (context.host, context.wrapper);
        for (const auto& l : layouts)
            EXPECT_EQ (rig.processor->isBusesLayoutSupported (l.layout), l.*(context.accepted))
                << context.what << ": " << l.what;
    }
}

// Pins the condition behind the REAPER 7 rows above. Once ambisonicSet (7) has a value the first
// check fails, and the four-bus expectation must be reconsidered.
TEST (MonitorBuses, ReaperSevenOnThisFrameworkWorksAtOrderSeven)
{
    // Without an order-7 channel set the 121-channel field cannot reach the processor: the fallback
    // is the four-bus set, at order 7, and a five-bus proposal of orders 7, 3, 3, 3, 2 cannot be made.
    EXPECT_FALSE (vanto::ambisonicSet (7).has_value());
    const auto set = vanto::monitor::monitorBusSetFor (Wrapper::wrapperType_VST3, reaper7);
    ASSERT_EQ (set.inputs.size(), 4u);
    ASSERT_EQ (set.outputs.size(), 1u);
}

//==============================================================================
TEST (MonitorParameters, DeclaredAsTheHostSeesThem)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    EXPECT_EQ (p.getName(), "OrvelMonitor");
    // This type name becomes the root tag of the saved state, and a state with a different tag is
    // ignored on restore, so renaming it would cut off existing sessions.
    EXPECT_EQ (p.parameters.state.getType().toString(), "VantoMonitorParams");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());

    struct Row
    {
        const char* id;
        const char* name;
        float min, max, step, defaultValue;
        const char* label;
    };
    const Row rows[] = {
        { "method", "Conversion Method", 0, 3, 1, 3, "" },
        { "gain_dB", "Gain", -60, 24, 0.1f, 0, "dB" },
    };
    // The rows are matched by index, so the order in which the parameters are declared is checked
    // too.
    const auto& all = p.getParameters();
    ASSERT_EQ (all.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        // The method is a float parameter as well; its interval of 1 is what confines it to whole
        // values.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (all[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, rows[i].id);
        EXPECT_EQ (param->getName (100), rows[i].name);
        EXPECT_EQ (param->range.start, rows[i].min);
        EXPECT_EQ (param->range.end, rows[i].max);
        EXPECT_EQ (param->range.interval, rows[i].step);
        // The default comes normalised to 0..1, and gain's 0 dB is (0 + 60) / 84, about 0.714. The
        // cast is needed because AudioParameterFloat makes its override private.
        EXPECT_EQ (param->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue()), rows[i].defaultValue);
        EXPECT_EQ (param->getLabel(), rows[i].label);
    }
}

TEST (MonitorParameters, MethodTextsBothWays)
{
    struct Row
    {
        float value;
        const char* text;
    };
    // Valid values run from 0 up to but not including 4, and the fraction is dropped: 2.7 gives
    // the text of 2. Because -0.5 gives no text, the range must be checked before truncation,
    // which would turn it into 0. NaN and infinity must also be turned away before a cast to int,
    // which is undefined for them.
    const Row rows[] = {
        { 0.0f, "Stereo Decode" },           { 0.99f, "Stereo Decode" },
        { 1.0f, "UHJ Super Stereo (IIR)" },  { 2.0f, "UHJ Super Stereo (FIR)" },
        { 2.7f, "UHJ Super Stereo (FIR)" },  { 3.0f, "Binaural" },
        { 3.99f, "Binaural" },               { 4.0f, "" },
        { -0.5f, "" },                       { std::numeric_limits<float>::quiet_NaN(), "" },
        { std::numeric_limits<float>::infinity(), "" },
    };
    // The length of 20 is already shorter than the 22 characters of the UHJ names, which must
    // still come back whole.
    for (const auto& row : rows)
        EXPECT_EQ (DuophonAudioProcessor::methodToText (row.value, 20), row.text) << row.value;
    EXPECT_EQ (DuophonAudioProcessor::methodToText (1.0f, 3), "UHJ Super Stereo (IIR)") << "no length limit";

    MonitorRig rig;
    auto* method = rig.processor->parameters.getParameter ("method");
    auto* gain = rig.processor->parameters.getParameter ("gain_dB");
    // getText takes a normalised value, so each plain value is converted first: method 1 becomes
    // 1/3, and a gain of -6 becomes 54 / 84.
    EXPECT_EQ (method->getText (method->convertTo0to1 (1.0f), 100), "UHJ Super Stereo (IIR)");
    // The text has one decimal and no unit; "dB" is given by the parameter's label.
    EXPECT_EQ (gain->getText (gain->convertTo0to1 (-6.0f), 100), "-6.0");
    EXPECT_EQ (gain->getText (gain->convertTo0to1 (24.0f), 100), "24.0");

    // What a user types into the host's field.
    const std::pair<const char*, float> typed[] = {
        { "uhj super stereo (fir)", 2.0f }, { "Binaural", 3.0f }, { "Cardioid decode", 0.0f }, { "1", 1.0f }, { "9", 3.0f },
    };
    for (const auto& [text, value] : typed)
        EXPECT_EQ (method->convertFrom0to1 (method->getValueForText (text)), value) << text;
}
