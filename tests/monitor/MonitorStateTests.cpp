// The monitor's stored state with its three root properties, and the "SofaProcess" worker thread
// that will run SOFA conversions: requests, results, refusals while busy, and prompt exits.

#include "MonitorTestSupport.h"
#include "StateBlobBytes.h"

#include <cstdlib>

using namespace monitor_test;

TEST (MonitorState, NewInstanceSavesItsRootProperties)
{
    MonitorRig rig;
    juce::MemoryBlock saved;
    rig.processor->getStateInformation (saved);

    const auto xml = vanto::StateBlob::parse (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VantoMonitorParams");
    EXPECT_EQ (xml->getStringAttribute ("defaultHRTF"), "1");
    EXPECT_TRUE (xml->hasAttribute ("customHRTFPath"));
    EXPECT_EQ (xml->getStringAttribute ("customHRTFPath"), "");
    EXPECT_EQ (xml->getStringAttribute ("currentHRTF"), "Google Resonance (YouTube360)");
    EXPECT_EQ (xml->getNumChildElements(), 2);
}

TEST (MonitorState, RoundTripKeepsParametersAndRootProperties)
{
    MonitorRig source;
    auto& p = *source.processor;
    setParameter (p, "method", 1.0f);
    setParameter (p, "gain_dB", -12.5f);
    // Names are outside input: kept as they are, whatever they hold.
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyCurrentHRTF, juce::String::fromUTF8 ("../My Head \xe2\x9c\x93"), nullptr);
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyCustomHRTFPath, "/home/a/b c/MyHead.sofa", nullptr);
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyDefaultHRTF, false, nullptr);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    MonitorRig restored;
    auto& r = *restored.processor;
    r.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (r.parameters.getRawParameterValue ("method")->load(), 1.0f);
    EXPECT_NEAR (r.parameters.getRawParameterValue ("gain_dB")->load(), -12.5f, 1.0e-5f);
    EXPECT_EQ (r.parameters.state[DuophonAudioProcessor::propertyCurrentHRTF].toString(),
               juce::String::fromUTF8 ("../My Head \xe2\x9c\x93"));
    EXPECT_EQ (r.parameters.state[DuophonAudioProcessor::propertyCustomHRTFPath].toString(), "/home/a/b c/MyHead.sofa");
    EXPECT_FALSE (static_cast<bool> (r.parameters.state[DuophonAudioProcessor::propertyDefaultHRTF]));

    // Saving the restored state gives the same bytes.
    juce::MemoryBlock again;
    r.getStateInformation (again);
    EXPECT_EQ (again, saved);
}

TEST (MonitorState, MissingRootPropertiesKeepTheirFirstValues)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyCurrentHRTF, "MyHead", nullptr);

    const auto blob = vanto::test::stateBlobOf ("<VantoMonitorParams><PARAM id=\"method\" value=\"2.0\"/>"
                                                "<PARAM id=\"gain_dB\" value=\"-3.0\"/></VantoMonitorParams>");
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (p.parameters.getRawParameterValue ("method")->load(), 2.0f);
    EXPECT_EQ (p.parameters.state[DuophonAudioProcessor::propertyCurrentHRTF].toString(), "Google Resonance (YouTube360)");
    EXPECT_EQ (p.parameters.state[DuophonAudioProcessor::propertyCustomHRTFPath].toString(), "");
    EXPECT_TRUE (static_cast<bool> (p.parameters.state[DuophonAudioProcessor::propertyDefaultHRTF]));
}

TEST (MonitorState, ForeignOrMalformedStateChangesNothing)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    setParameter (p, "gain_dB", 6.0f);
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyCurrentHRTF, "Kept", nullptr);
    juce::MemoryBlock before;
    p.getStateInformation (before);

    const juce::MemoryBlock blobs[] = {
        vanto::test::stateBlobOf ("<VantoRotateParams currentHRTF=\"Other\"><PARAM id=\"gain_dB\" value=\"-20\"/></VantoRotateParams>"),
        vanto::test::stateBlobAround ("<VantoMonitorParams currentHRTF=\"Other\">", 5),
        vanto::test::stateBlobAround ("<VantoMonitorParams currentHRTF=\"Other\"", std::nullopt),
        juce::MemoryBlock ("VC2!", 4),
    };
    for (const auto& blob : blobs)
    {
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        juce::MemoryBlock after;
        p.getStateInformation (after);
        EXPECT_EQ (after, before);
    }

    // A lower-case tag is the monitor's own state.
    const auto lower = vanto::test::stateBlobOf ("<vantomonitorparams currentHRTF=\"Other\"/>");
    p.setStateInformation (lower.getData(), static_cast<int> (lower.getSize()));
    EXPECT_EQ (p.parameters.state[DuophonAudioProcessor::propertyCurrentHRTF].toString(), "Other");
}

//==============================================================================
namespace
{
/** Sets an environment variable for as long as it lives; unset when value is null. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* name, const char* value) : variable (name)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous)
            setenv (variable, previous->c_str(), 1);
        else
            unsetenv (variable);
    }

private:
    const char* variable;
    std::optional<std::string> previous;
};

/** A SOFA file path that need not exist: the worker hands it to the converter as it is. */
juce::File sofaFileIn (const juce::File& folder, const char* name) { return folder.getChildFile (name); }
} // namespace

TEST (MonitorStorage, SetsLiveUnderTheUsersApplicationDataFolder)
{
    ScopedTemporaryFolder config;
    EXPECT_EQ (vanto::monitor::hrtfSetsFolder (config.folder), config.folder.getChildFile ("Corvana/VantoMonitor/HRTFs"));

    const auto juceDefault = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    {
        ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", config.folder.getFullPathName().toRawUTF8());
        EXPECT_EQ (vanto::monitor::userApplicationDataRoot(), config.folder);
    }
    {
        ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ (vanto::monitor::userApplicationDataRoot(), juceDefault) << "a relative value is ignored";
    }
    {
        ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ (vanto::monitor::userApplicationDataRoot(), juceDefault);
        EXPECT_EQ (juceDefault, juce::File ("~/.config"));
    }

    MonitorRig rig;
    EXPECT_EQ (rig.processor->getHrtfSetsFolder(), vanto::monitor::hrtfSetsFolder (rig.appData.folder));
    EXPECT_FALSE (rig.processor->getHrtfSetsFolder().exists()) << "nothing is created up front";
}

TEST (MonitorSofaWorker, IdleUntilAskedAndRunsTheConverterOnItsThread)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    EXPECT_FALSE (p.isThreadRunning()) << "the worker starts with the first request";
    EXPECT_EQ (p.getThreadName(), "SofaProcess");
    EXPECT_EQ (p.sofaStatus.load(), -1);

    std::atomic<int> calls { 0 };
    juce::String threadName;
    vanto::monitor::SofaConversionJob seen;
    p.sofaConverter = [&] (const vanto::monitor::SofaConversionJob& job) {
        threadName = juce::Thread::getCurrentThread()->getThreadName();
        seen = job;
        EXPECT_FALSE (job.shouldStop());
        ++calls;
        return 0;
    };

    const auto sofa = sofaFileIn (rig.appData.folder, "My Head.sofa");
    ASSERT_TRUE (p.requestSofaConversion (sofa));
    ASSERT_TRUE (runUntil ([&] { return p.sofaDone.load(); }));
    EXPECT_EQ (calls.load(), 1);
    EXPECT_EQ (threadName, "SofaProcess");
    EXPECT_EQ (seen.sofaFile, sofa);
    EXPECT_EQ (seen.hrtfSetsFolder, p.getHrtfSetsFolder());
    EXPECT_EQ (p.sofaStatus.load(), 0);
    EXPECT_FALSE (p.sofaProcessing.load());
    EXPECT_FALSE (p.sofaRequested.load());
    EXPECT_EQ (p.getSofaPath(), sofa.getFullPathName());
    ASSERT_TRUE (runUntil ([&] { return p.parameters.state[DuophonAudioProcessor::propertyCustomHRTFPath].toString() == sofa.getFullPathName(); }));

    // As the HRTF panel does after each conversion: the worker leaves its loop at once.
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (p.stopThread (2000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
    p.sofaDone = false;

    // A new request starts it again; a new request also clears the last result.
    ASSERT_TRUE (p.requestSofaConversion (sofaFileIn (rig.appData.folder, "Other.sofa")));
    ASSERT_TRUE (runUntil ([&] { return p.sofaDone.load(); }));
    EXPECT_EQ (calls.load(), 2);
    EXPECT_EQ (seen.sofaFile.getFileName(), "Other.sofa");
}

TEST (MonitorSofaWorker, EveryOutcomeEndsWithDoneAndTheRecordedPath)
{
    struct Row
    {
        const char* what;
        std::function<int()> outcome; // empty: no converter installed
        int status;
    };
    const Row rows[] = {
        { "success", [] { return 0; }, 0 },
        { "failure", [] { return -1; }, -1 },
        { "another result", [] { return 7; }, -1 },
        { "an exception", []() -> int { throw std::runtime_error ("corrupt file"); }, -1 },
        { "out of memory", []() -> int { throw std::bad_alloc(); }, -1 },
        { "no converter yet", {}, -1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        MonitorRig rig;
        auto& p = *rig.processor;
        if (row.outcome)
            p.sofaConverter = [&row] (const vanto::monitor::SofaConversionJob&) { return row.outcome(); };

        const auto sofa = sofaFileIn (rig.appData.folder, "set.sofa");
        ASSERT_TRUE (p.requestSofaConversion (sofa));
        ASSERT_TRUE (runUntil ([&] { return p.sofaDone.load(); }));
        EXPECT_EQ (p.sofaStatus.load(), row.status);
        EXPECT_FALSE (p.sofaProcessing.load());
        EXPECT_TRUE (runUntil ([&] { return p.parameters.state[DuophonAudioProcessor::propertyCustomHRTFPath].toString() == sofa.getFullPathName(); }));
        EXPECT_TRUE (p.isThreadRunning()) << "the worker survives whatever the converter did";
    }
}

TEST (MonitorSofaWorker, ASecondRequestIsRefusedWhileOneRuns)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    juce::WaitableEvent release;
    std::atomic<int> calls { 0 };
    juce::StringArray converted;
    p.sofaConverter = [&] (const vanto::monitor::SofaConversionJob& job) {
        ++calls;
        converted.add (job.sofaFile.getFileName());
        release.wait (10000);
        return 0;
    };

    const auto first = sofaFileIn (rig.appData.folder, "first.sofa");
    const auto second = sofaFileIn (rig.appData.folder, "second.sofa");
    ASSERT_TRUE (p.requestSofaConversion (first));
    EXPECT_FALSE (p.requestSofaConversion (second)) << "refused while the request waits or runs";
    ASSERT_TRUE (runUntil ([&] { return p.sofaProcessing.load(); }));
    EXPECT_FALSE (p.requestSofaConversion (second));
    EXPECT_EQ (p.getSofaPath(), first.getFullPathName()) << "the path in use is never replaced";

    release.signal();
    ASSERT_TRUE (runUntil ([&] { return p.sofaDone.load(); }));
    p.sofaDone = false;
    ASSERT_TRUE (p.requestSofaConversion (second));
    release.signal();
    ASSERT_TRUE (runUntil ([&] { return p.sofaDone.load(); }));
    EXPECT_EQ (calls.load(), 2);
    EXPECT_EQ (converted, juce::StringArray ({ "first.sofa", "second.sofa" }));
}

TEST (MonitorSofaWorker, ClosingTheInstanceStopsAConversionPromptly)
{
    auto rig = std::make_unique<MonitorRig>();
    auto& p = *rig->processor;
    std::atomic<bool> started { false }, sawStop { false };
    p.sofaConverter = [&] (const vanto::monitor::SofaConversionJob& job) {
        started = true;
        // A long conversion that checks between its steps.
        for (int step = 0; step < 600000; ++step)
        {
            if (job.shouldStop())
            {
                sawStop = true;
                return -1;
            }
            juce::Thread::sleep (1);
        }
        return 0;
    };
    ASSERT_TRUE (p.requestSofaConversion (sofaFileIn (rig->appData.folder, "long.sofa")));
    ASSERT_TRUE (runUntil ([&] { return started.load(); }));

    const auto start = juce::Time::getMillisecondCounter();
    rig.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    EXPECT_TRUE (sawStop.load());
}

TEST (MonitorSofaWorker, ClosingAnIdleInstanceIsPrompt)
{
    auto rig = std::make_unique<MonitorRig>();
    rig->processor->sofaConverter = [] (const vanto::monitor::SofaConversionJob&) { return 0; };
    ASSERT_TRUE (rig->processor->requestSofaConversion (sofaFileIn (rig->appData.folder, "a.sofa")));
    ASSERT_TRUE (runUntil ([&] { return rig->processor->sofaDone.load(); }));
    ASSERT_TRUE (rig->processor->isThreadRunning()) << "waiting for the next request";

    const auto start = juce::Time::getMillisecondCounter();
    rig.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
}
