// The monitor's stored state with its three root properties, and the "SofaProcess" worker thread
// that will run SOFA conversions: requests, results, refusals while busy, and prompt exits.

#include "MonitorTestSupport.h"
#include "StateBlobBytes.h"

#include <cstdlib>
#include <thread>

using namespace monitor_test;

TEST (MonitorState, NewInstanceSavesItsRootProperties)
{
    MonitorRig rig;
    juce::MemoryBlock saved;
    rig.processor->getStateInformation (saved);

    // parse gives null for data it cannot read, so the pointer is asserted before use.
    const auto xml = vanto::StateBlob::parse (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VantoMonitorParams");
    EXPECT_EQ (xml->getStringAttribute ("defaultHRTF"), "1");
    // getStringAttribute returns an empty string for a missing attribute too, so only hasAttribute
    // shows that the empty path was really written.
    EXPECT_TRUE (xml->hasAttribute ("customHRTFPath"));
    EXPECT_EQ (xml->getStringAttribute ("customHRTFPath"), "");
    EXPECT_EQ (xml->getStringAttribute ("currentHRTF"), "Google Resonance (YouTube360)");
    // One PARAM child for each of the two parameters; the HRTF properties are attributes of the
    // root.
    EXPECT_EQ (xml->getNumChildElements(), 2);
}

TEST (MonitorState, RoundTripKeepsParametersAndRootProperties)
{
    MonitorRig source;
    auto& p = *source.processor;
    // Every value set here differs from that of a new instance (method 3, gain 0, default HRTF
    // on), so a value the restore missed would show.
    setParameter (p, "method", 1.0f);
    setParameter (p, "gain_dB", -12.5f);
    // Names are outside input: kept as they are, whatever they hold.
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyCurrentHRTF, juce::String::fromUTF8 ("../My Head \xe2\x9c\x93"), nullptr);
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyCustomHRTFPath, "/home/a/b c/MyHead.sofa", nullptr);
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyDefaultHRTF, false, nullptr);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    // A second processor starts from first values, so whatever it holds after the restore came
    // from the saved bytes.
    MonitorRig restored;
    auto& r = *restored.processor;
    r.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (r.parameters.getRawParameterValue ("method")->load(), 1.0f);
    // -12.5 lies 475 steps of 0.1 above -60, and 0.1 has no exact binary form, hence the
    // tolerance. The method moves in whole steps and is compared exactly.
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
    // Set to something other than the first value, so the test can tell a reset from a property
    // left alone: a state without the property must not keep the name chosen before it.
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyCurrentHRTF, "MyHead", nullptr);

    // Both parameters are present but the root has no attributes, so all three properties have to
    // fall back.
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
    // The gain and the name both differ from their first values, so the comparison below catches a
    // reset to defaults as well as a foreign value taken over.
    setParameter (p, "gain_dB", 6.0f);
    p.parameters.state.setProperty (DuophonAudioProcessor::propertyCurrentHRTF, "Kept", nullptr);
    juce::MemoryBlock before;
    p.getStateInformation (before);

    // In order: a foreign root tag whose parameter id also exists here, an element that is never
    // closed, a tag cut off before its end, and four bytes with no XML behind them. The first
    // three carry the name "Other", which would show up in the next save if any part were applied.
    const juce::MemoryBlock blobs[] = {
        vanto::test::stateBlobOf ("<VantoRotateParams currentHRTF=\"Other\"><PARAM id=\"gain_dB\" value=\"-20\"/></VantoRotateParams>"),
        vanto::test::stateBlobAround ("<VantoMonitorParams currentHRTF=\"Other\">", 5),
        vanto::test::stateBlobAround ("<VantoMonitorParams currentHRTF=\"Other\"", std::nullopt),
        juce::MemoryBlock ("VC2!", 4),
    };
    // The blobs are applied one after another to the same instance and compared with the same
    // baseline, so none may leave a trace.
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
    // The name is kept as a pointer and used again by the destructor, so it must outlive the
    // object; the tests pass literals.
    ScopedEnvironmentVariable (const char* name, const char* value) : variable (name)
    {
        // The old value is copied before the change, because the pointer from getenv may become
        // invalid once the variable is set or removed.
        if (const char* old = std::getenv (name))
            previous = old;
        // setenv copies the value, so a temporary string may be passed in. The final 1 makes it
        // overwrite an existing value.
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
    // Empty when the variable was not set at all, which is different from being set to an empty
    // string; the destructor restores either case as it was.
    std::optional<std::string> previous;
};

/** A SOFA file path that need not exist: the worker hands it to the converter as it is. */
juce::File sofaFileIn (const juce::File& folder, const char* name) { return folder.getChildFile (name); }
} // namespace

TEST (MonitorStorage, SetsLiveUnderTheUsersApplicationDataFolder)
{
    const vanto::test::ScopedUniqueFolder config ("vanto-monitor-test");
    EXPECT_EQ (vanto::monitor::hrtfSetsFolder (config.folder), config.folder.getChildFile ("Corvana/VantoMonitor/HRTFs"));

    // Read once before the variable is touched, so the blocks below compare against the same
    // folder.
    const auto juceDefault = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    {
        // Each block restores the variable at its closing brace, so the next one starts from the
        // real environment.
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
    // The rig supplies its own application data folder, so the sets stay out of the user's real
    // one.
    EXPECT_EQ (rig.processor->getHrtfSetsFolder(), vanto::monitor::hrtfSetsFolder (rig.appData.folder));
    EXPECT_FALSE (rig.processor->getHrtfSetsFolder().exists()) << "nothing is created up front";
}

namespace
{
using Code = ConversionStatus::Code;

/** A stand-in for the SOFA conversion: records where it ran and what it was given. */
struct ConverterProbe
{
    std::atomic<int> calls { 0 };
    // These plain members are written on the worker thread. A test may read them only after it has
    // taken the outcome, when the worker has finished with them; calls is atomic and has no such
    // limit.
    juce::String threadName;
    juce::File sofaFile, hrtfsFolder;
    // Runs on the worker inside the conversion, so a test can make it fail, throw or block there.
    std::function<ConversionStatus()> outcome = [] { return ConversionStatus::success(); };

    // The returned function holds a pointer to this probe, so the probe must stay in place for as
    // long as a conversion can still run.
    SofaRequests::Converter converter()
    {
        return [this] (const juce::File& sofa, const juce::File& folder, const SofaConversion::Options&,
                       const SofaConversion::CancelCheck& shouldCancel, const SofaConversion::ProgressCallback&) {
            threadName = juce::Thread::getCurrentThread()->getThreadName();
            sofaFile = sofa;
            hrtfsFolder = folder;
            // A fresh conversion must not see a cancel request left over from an earlier stop.
            EXPECT_FALSE (shouldCancel());
            // Counted before the outcome runs, so a conversion that throws is counted too.
            ++calls;
            return outcome();
        };
    }
};

// Polls until the worker has delivered. The result is empty if runUntil ends before that, so
// callers check it before dereferencing.
std::optional<SofaRequests::Outcome> awaitOutcome (DuophonAudioProcessor& p)
{
    std::optional<SofaRequests::Outcome> outcome;
    runUntil ([&] {
        // takeOutcome hands out an outcome once. Without this test, another call of the condition
        // would replace the one already held with an empty one.
        if (! outcome)
            outcome = p.sofaRequests.takeOutcome();
        return outcome.has_value();
    });
    return outcome;
}
} // namespace

TEST (MonitorSofaWorker, IdleUntilAskedAndRunsTheConversionOnItsThread)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    EXPECT_FALSE (p.isThreadRunning()) << "the worker starts with the first request";
    EXPECT_EQ (p.getThreadName(), "SofaProcess");
    EXPECT_FALSE (p.sofaRequests.isBusy());

    ConverterProbe probe;
    // The converter is replaced before the first request, while no worker thread exists that could
    // be reading it.
    p.sofaRequests.converter = probe.converter();

    const auto sofa = sofaFileIn (rig.appData.folder, "My Head.sofa");
    ASSERT_TRUE (p.requestSofaConversion (sofa));
    const auto outcome = awaitOutcome (p);
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->status.ok());
    // The set is named after the file without its extension.
    EXPECT_EQ (outcome->setName, "My Head");
    EXPECT_EQ (outcome->sofaPath, sofa.getFullPathName());
    EXPECT_EQ (probe.calls.load(), 1);
    EXPECT_EQ (probe.threadName, "SofaProcess");
    EXPECT_EQ (probe.sofaFile, sofa);
    EXPECT_EQ (probe.hrtfsFolder, p.getHrtfSetsFolder());
    EXPECT_FALSE (p.sofaRequests.isBusy());
    EXPECT_FALSE (p.sofaRequests.takeOutcome().has_value()) << "an outcome is collected once";
    // The path may reach the state later than the outcome can be taken, so it is waited for and
    // not checked once.
    ASSERT_TRUE (runUntil ([&] { return p.parameters.state[DuophonAudioProcessor::propertyCustomHRTFPath].toString() == sofa.getFullPathName(); }));

    // As the HRTF panel may after a conversion: the worker leaves its loop at once.
    const auto start = juce::Time::getMillisecondCounter();
    // stopThread returns false if the thread had to be killed after the 2000 ms. The tighter limit
    // below also shows that the stop wakes the idle worker, which does not sit out a wait.
    EXPECT_TRUE (p.stopThread (2000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);

    // A new request starts it again.
    ASSERT_TRUE (p.requestSofaConversion (sofaFileIn (rig.appData.folder, "Other.sofa")));
    ASSERT_TRUE (awaitOutcome (p).has_value());
    EXPECT_EQ (probe.calls.load(), 2);
    EXPECT_EQ (probe.sofaFile.getFileName(), "Other.sofa");
}

TEST (MonitorSofaWorker, EveryOutcomeReachesThePanelAndTheRecordedPath)
{
    struct Row
    {
        const char* what;
        std::function<ConversionStatus()> outcome;
        Code code;
    };
    // Both exceptions have to arrive as internalError and not escape the thread. Their lambdas
    // spell out the return type because a body that only throws would be deduced as void, which
    // does not fit the function type.
    const Row rows[] = {
        { "success", [] { return ConversionStatus::success(); }, Code::ok },
        { "failure", [] { return ConversionStatus::failure (Code::notSofa, "not a SOFA file"); }, Code::notSofa },
        { "an exception", []() -> ConversionStatus { throw std::runtime_error ("corrupt file"); }, Code::internalError },
        { "out of memory", []() -> ConversionStatus { throw std::bad_alloc(); }, Code::internalError },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        MonitorRig rig;
        auto& p = *rig.processor;
        ConverterProbe probe;
        probe.outcome = row.outcome;
        p.sofaRequests.converter = probe.converter();

        const auto sofa = sofaFileIn (rig.appData.folder, "set.sofa");
        ASSERT_TRUE (p.requestSofaConversion (sofa));
        const auto outcome = awaitOutcome (p);
        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (outcome->status.code, row.code);
        EXPECT_FALSE (outcome->describe().isEmpty()) << "the panel always has a line to show";
        EXPECT_FALSE (p.sofaRequests.isProcessing());
        // The requested path is recorded in every row, so after a failed conversion as well.
        EXPECT_TRUE (runUntil ([&] { return p.parameters.state[DuophonAudioProcessor::propertyCustomHRTFPath].toString() == sofa.getFullPathName(); }));
        EXPECT_TRUE (p.isThreadRunning()) << "the worker survives whatever the conversion did";
    }
}

TEST (MonitorSofaWorker, ASecondRequestIsRefusedWhileOneRuns)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    // A WaitableEvent resets itself by default, so each signal lets exactly one conversion go. A
    // signal given before anyone waits is kept until the next wait.
    juce::WaitableEvent release;
    ConverterProbe probe;
    juce::StringArray converted;
    probe.outcome = [&] {
        // Touched by the worker alone while conversions run; the test reads it after the last
        // outcome.
        converted.add (probe.sofaFile.getFileName());
        // The limit keeps a failing test from hanging the worker forever.
        release.wait (10000);
        return ConversionStatus::success();
    };
    p.sofaRequests.converter = probe.converter();

    const auto first = sofaFileIn (rig.appData.folder, "first.sofa");
    const auto second = sofaFileIn (rig.appData.folder, "second.sofa");
    ASSERT_TRUE (p.requestSofaConversion (first));
    // At this point the worker may or may not have picked up the first request. The same call is
    // repeated below once the conversion is known to be running, so both stages are covered.
    EXPECT_FALSE (p.requestSofaConversion (second)) << "refused while the request waits or runs";
    ASSERT_TRUE (runUntil ([&] { return p.sofaRequests.isProcessing(); }));
    EXPECT_FALSE (p.requestSofaConversion (second));
    EXPECT_TRUE (p.sofaRequests.isBusy());

    release.signal();
    ASSERT_TRUE (awaitOutcome (p).has_value());
    // Accepted now that the first conversion has finished and its outcome has been taken.
    ASSERT_TRUE (p.requestSofaConversion (second));
    release.signal();
    ASSERT_TRUE (awaitOutcome (p).has_value());
    // The refused requests were dropped and not queued: three were made for the second file, yet
    // it was converted once.
    EXPECT_EQ (probe.calls.load(), 2);
    EXPECT_EQ (converted, juce::StringArray ({ "first.sofa", "second.sofa" }));
}

TEST (MonitorSofaWorker, ClosingTheInstanceStopsAConversionPromptly)
{
    // Held by pointer so the test decides when the instance closes. The reference p dangles after
    // the reset and must not be used from there on.
    auto rig = std::make_unique<MonitorRig>();
    auto& p = *rig->processor;
    std::atomic<bool> started { false }, sawStop { false };
    p.sofaRequests.converter = [&] (const juce::File&, const juce::File&, const SofaConversion::Options&,
                                    const SofaConversion::CancelCheck& shouldCancel, const SofaConversion::ProgressCallback&) {
        started = true;
        // A long conversion that checks between its steps.
        for (int step = 0; step < 600000; ++step)
        {
            if (shouldCancel())
            {
                sawStop = true;
                return ConversionStatus::failure (Code::cancelled, "cancelled");
            }
            juce::Thread::sleep (1);
        }
        return ConversionStatus::success();
    };
    ASSERT_TRUE (p.requestSofaConversion (sofaFileIn (rig->appData.folder, "long.sofa")));
    // Waits until the converter is running, so that closing meets a conversion in progress and not
    // a request still waiting.
    ASSERT_TRUE (runUntil ([&] { return started.load(); }));

    const auto start = juce::Time::getMillisecondCounter();
    // The converter writes to this test's locals, so the destructor must not return before the
    // worker has ended.
    rig.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    EXPECT_TRUE (sawStop.load());
}

TEST (MonitorSofaWorker, ClosingAnIdleInstanceIsPrompt)
{
    auto rig = std::make_unique<MonitorRig>();
    ConverterProbe probe;
    rig->processor->sofaRequests.converter = probe.converter();
    ASSERT_TRUE (rig->processor->requestSofaConversion (sofaFileIn (rig->appData.folder, "a.sofa")));
    // Once the outcome is taken the worker has nothing left to do, so this times the close of a
    // waiting thread and not of a busy one.
    ASSERT_TRUE (awaitOutcome (*rig->processor).has_value());
    ASSERT_TRUE (rig->processor->isThreadRunning()) << "waiting for the next request";

    const auto start = juce::Time::getMillisecondCounter();
    rig.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
}

// A host may save the state on a thread of its own while the panel chooses a set, a state is
// restored and the worker records a conversion: every save is a whole tree, and (under
// ThreadSanitizer) no write of the tree meets the save's copy of it.
TEST (MonitorState, SavingWhileTheTreeIsWrittenOnOtherThreads)
{
    MonitorRig rig;
    auto& p = *rig.processor;
    ConverterProbe probe;
    p.sofaRequests.converter = probe.converter();

    const auto blob = vanto::test::stateBlobOf ("<VantoMonitorParams currentHRTF=\"Restored\"><PARAM id=\"gain_dB\" value=\"-3.0\"/>"
                                                "</VantoMonitorParams>");
    // Every name a save may find: the first value, the two chosen below and the restored one.
    // Anything else counts as torn.
    const juce::StringArray names { "A", "B", "Restored", "Google Resonance (YouTube360)" };

    std::atomic<bool> done { false };
    std::atomic<int> saves { 0 }, torn { 0 };
    // This thread only saves and counts; the totals are checked on the main thread after the join.
    std::thread host ([&] {
        while (! done.load())
        {
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            const auto xml = vanto::StateBlob::parse (saved.getData(), static_cast<int> (saved.getSize()));
            if (xml == nullptr || ! names.contains (xml->getStringAttribute ("currentHRTF"))
                || xml->getNumChildElements() != 2)
                ++torn;
            ++saves;
        }
    });

    for (int round = 0; round < 4; ++round)
    {
        // A new name for each round, so the wait for the recorded path cannot be met by what an
        // earlier round left.
        const auto sofa = rig.appData.folder.getChildFile ("set" + juce::String (round) + ".sofa");
        for (int i = 0; i < 50; ++i)
        {
            // Alternating the names makes each call change the property, as setting an equal value
            // would not write to the tree.
            EXPECT_TRUE (p.useHrtfSet (i % 2 == 0 ? "A" : "B"));
            // Restores at i = 0, 5, 10, 15 and 20, so five in each round.
            if (i < 25 && i % 5 == 0)
                p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
            if (i == 25) // restores end here: they would put back the state's own path
            {
                ASSERT_TRUE (p.requestSofaConversion (sofa));
            }
            vanto::test::runMessageLoop (1); // lets the worker record its conversion meanwhile
        }
        EXPECT_TRUE (awaitOutcome (p).has_value());
        EXPECT_TRUE (runUntil ([&] { return p.getStateProperty (DuophonAudioProcessor::propertyCustomHRTFPath).toString()
                                            == sofa.getFullPathName(); }));
    }
    // The rounds may finish before the other thread has saved often enough, so it is given more
    // time here.
    runUntil ([&] { return saves.load() > 10; });
    // The flag must be set before the join, or the saving loop would never end.
    done = true;
    host.join();

    // Without a minimum of saves, a torn count of zero would prove nothing.
    EXPECT_GT (saves.load(), 10);
    EXPECT_EQ (torn.load(), 0);
}
