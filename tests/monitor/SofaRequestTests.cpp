/*
 * Runs SofaRequests with a worker thread as the processor would and follows a request from
 * acceptance to its outcome. The test thread places a request and wakes the worker, which converts
 * it; the test then waits for the outcome and takes it. An outcome has to be taken before the next
 * request is accepted. The second test stops the worker in the middle of a conversion and checks
 * that the existing set is untouched.
 */
#include "UniqueFolder.h"
#include "ConversionTestSets.h"

#include <SofaRequests.h>

#include <gtest/gtest.h>

using namespace ConversionTestSets;
using Code = ConversionStatus::Code;

namespace
{
// The processor's worker as it will run: wait on an event while idle, run a pending request with the
// thread's exit flag as the cancel check.
class Worker : public juce::Thread
{
public:
    Worker (SofaRequests& r, juce::File folder, SofaConversion::Options o = {})
        : juce::Thread ("SofaProcess"), requests (r), hrtfs (std::move (folder)), options (std::move (o))
    {
    }

    void run() override
    {
        // After a request has run, the loop looks for another before it sleeps. The wait has no
        // timeout, but a notify that comes just before it is not lost, because JUCE's thread event
        // stays signalled until a wait consumes it.
        while (! threadShouldExit())
            if (! requests.runPending (hrtfs, [this] { return threadShouldExit(); }, options))
                wait (-1);
    }

private:
    // Held by reference, so the requests must outlive the worker; the tests declare them first.
    SofaRequests& requests;
    juce::File hrtfs;
    SofaConversion::Options options;
};

struct Folder
{
    vanto::test::ScopedUniqueFolder temporary { "vanto-request-test" };
    juce::File root = temporary.folder;
    juce::File hrtfs = root.getChildFile ("HRTFs");
    Folder() { hrtfs.createDirectory(); }
};

SofaConversion::Options quick()
{
    SofaConversion::Options options;
    options.sampleRates = { 44100 };
    options.lastOrder = 2;
    return options;
}
} // namespace

TEST (SofaRequests, ARequestIsConvertedOnTheWorkerAndItsOutcomeCollectedOnce)
{
    Folder folder;
    const auto sofa = folder.root.getChildFile ("MyHead.sofa");
    ASSERT_TRUE (kemarFile().copyFileTo (sofa));

    SofaRequests requests;
    Worker worker (requests, folder.hrtfs, quick());
    worker.startThread();

    EXPECT_FALSE (requests.request (juce::File())); // a cancelled dialog asks for nothing
    ASSERT_TRUE (requests.request (sofa));
    EXPECT_TRUE (requests.isBusy());
    EXPECT_FALSE (requests.request (sofa)) << "a second request while one is pending is refused";
    worker.notify();

    ASSERT_TRUE (requests.waitForOutcome (20000));
    EXPECT_FALSE (requests.isProcessing());
    EXPECT_FALSE (requests.isBusy());
    EXPECT_EQ (requests.getProgress(), 1.0f);
    // Refused although isBusy() is already false: an outcome that has not been taken blocks new
    // requests too.
    EXPECT_FALSE (requests.request (sofa)) << "the outcome is collected first";

    const auto outcome = requests.takeOutcome();
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->status.ok()) << outcome->status.message;
    EXPECT_EQ (outcome->setName, "MyHead");
    EXPECT_EQ (outcome->sofaPath, sofa.getFullPathName());
    EXPECT_EQ (outcome->describe(), "Converted MyHead.sofa into the HRTF set MyHead.");
    EXPECT_TRUE (folder.hrtfs.getChildFile ("MyHead/MyHead_2_44100.wav").existsAsFile());
    // Taking the outcome removes it, so a second call finds nothing.
    EXPECT_FALSE (requests.takeOutcome().has_value());

    // A failing file: a status the panel can show, and no set named after it.
    const auto broken = folder.root.getChildFile ("Broken.sofa");
    ASSERT_TRUE (broken.replaceWithText ("not HDF5 at all, just some text that is long enough to be read"));
    ASSERT_TRUE (requests.request (broken));
    worker.notify();
    ASSERT_TRUE (requests.waitForOutcome (20000));
    const auto failed = requests.takeOutcome();
    ASSERT_TRUE (failed.has_value());
    EXPECT_EQ (failed->status.code, Code::notSofa);
    EXPECT_TRUE (failed->describe().startsWith ("Could not convert Broken.sofa.")) << failed->describe();
    EXPECT_FALSE (folder.hrtfs.getChildFile ("Broken").exists());

    EXPECT_TRUE (worker.stopThread (2000));
}

TEST (SofaRequests, StoppingTheWorkerDuringAConversionReturnsPromptlyAndLeavesNoPartialSet)
{
    Folder folder;
    SofaRequests requests;
    {
        // The inner scope ends this worker before the second one starts on the same requests.
        Worker first (requests, folder.hrtfs, quick());
        first.startThread();
        ASSERT_TRUE (requests.request (kemarFile()));
        first.notify();
        ASSERT_TRUE (requests.waitForOutcome (20000));
        ASSERT_TRUE (requests.takeOutcome()->status.ok());
        EXPECT_TRUE (first.stopThread (2000));
    }
    const auto setFolder = folder.hrtfs.getChildFile ("MIT_KEMAR_normal_pinna");
    const auto before = setFolder.findChildFiles (juce::File::findFiles, false).size();
    // One rate and two orders; a complete run of the second conversion would put 50 files here
    // instead.
    ASSERT_EQ (before, 2);

    // The full conversion (all rates and orders) takes seconds; the exit request ends it at once.
    Worker worker (requests, folder.hrtfs);
    worker.startThread();
    ASSERT_TRUE (requests.request (kemarFile()));
    worker.notify();
    // Each pass waits at most 5 ms. The loop also ends when an outcome arrives, so a conversion
    // that fails early cannot keep it spinning.
    while (requests.getProgress() < 0.1f && ! requests.waitForOutcome (5))
    {
    }
    ASSERT_TRUE (requests.isProcessing()) << "the conversion ended before it could be interrupted";

    // No notify is needed: the worker is busy converting, and the cancel check reads this flag.
    // Once runPending returns, the same flag ends the loop.
    worker.signalThreadShouldExit();
    EXPECT_TRUE (worker.waitForThreadToExit (2000)) << "the worker did not stop within the processor's wait";
    // An interrupted request still delivers an outcome, so whoever waits for it learns that it was
    // cancelled.
    const auto outcome = requests.takeOutcome();
    ASSERT_TRUE (outcome.has_value());
    EXPECT_EQ (outcome->status.code, Code::cancelled);
    EXPECT_EQ (setFolder.findChildFiles (juce::File::findFiles, false).size(), before);
    EXPECT_FALSE (folder.root.getChildFile (".HRTFs-staging").exists());
}
