// The equaliser with its editor open while a host calls it from three threads at once: audio on
// one, state saves and loads on another (hosts may restore state off the message thread), and the
// editor's timers, curves and band handles on the message thread. Runs under ThreadSanitizer too.

#include "EqualizerTestSupport.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace equalizer_test;

namespace
{
/** Synthetic mouse events on a handle, with positions given in the graph's coordinates. */
juce::MouseEvent mouseAt (DragHandle& handle, juce::Point<float> down, juce::Point<float> inGraph)
{
    const auto origin = handle.getPosition().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), inGraph - origin, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &handle, &handle, now,
                             down - origin, now, 1, inGraph != down);
}

juce::MemoryBlock stateWith (TonalisAudioProcessor& p, float frequency, float gainDb)
{
    for (int b = 0; b < TonalisAudioProcessor::numBands; ++b)
        setBand (p, b, b % 2 == 0 ? FilterType::peak : FilterType::lowShelf, frequency * (float) (b + 1), 1.0f + (float) b,
                 gainDb);
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}
} // namespace

TEST (EqualizerThreads, StateCallsFromAnotherThreadAreSafeWithTheEditorOpen)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 256);
    const auto first = stateWith (*p, 100.0f, 6.0f);
    const auto second = stateWith (*p, 230.0f, -9.0f);

    auto editor = std::make_unique<TonalisAudioProcessorEditor> (*p, p->parameters);
    auto& handles = editor->graph->handles;

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 }, blocks { 0 };

    std::thread audio ([&] {
        std::mt19937 rng (3);
        juce::AudioBuffer<float> buffer (busChannels (*p), 256);
        while (! stop.load())
        {
            fillWithNoise (buffer, rng, 0.1f);
            process (*p, buffer);
            ++blocks;
        }
    });

    std::thread host ([&] {
        juce::MemoryBlock saved;
        while (! stop.load())
        {
            const auto& blob = loads.load() % 2 == 0 ? first : second;
            p->setStateInformation (blob.getData(), (int) blob.getSize());
            p->getStateInformation (saved);
            ++loads;
        }
    });

    // The message thread: the editor's and the graph's timers run from the message loop, and the
    // band handles are dragged and double-clicked the whole time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    int round = 0;
    while (std::chrono::steady_clock::now() < end || loads.load() < 20)
    {
        auto& handle = *handles[round % TonalisAudioProcessor::numBands];
        handle.updatePosition();
        const auto down = handle.getBounds().toFloat().getCentre();
        handle.mouseDown (mouseAt (handle, down, down));
        handle.mouseDrag (mouseAt (handle, down, down + juce::Point<float> (3.0f, -2.0f)));
        handle.mouseUp (mouseAt (handle, down, down + juce::Point<float> (3.0f, -2.0f)));
        if (round % 5 == 0)
            handle.mouseDoubleClick (mouseAt (handle, down, down));
        editor->timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        ++round;
    }
    stop = true;
    audio.join();
    host.join();
    EXPECT_GT (blocks.load(), 0);

    // Once the message thread has caught up, the mirrors and the handles refer to the tree as it
    // is now: a handle's edit reaches the parameter.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    auto& handle = *handles[2];
    handle.updatePosition();
    const auto gainID = TonalisAudioProcessor::parameterID (BandParameter::gain, 2);
    const float before = get (*p, gainID);
    const auto down = handle.getBounds().toFloat().getCentre();
    handle.mouseDown (mouseAt (handle, down, down));
    handle.mouseDrag (mouseAt (handle, down, down + juce::Point<float> (0.0f, 20.0f)));
    handle.mouseUp (mouseAt (handle, down, down + juce::Point<float> (0.0f, 20.0f)));
    EXPECT_LT (get (*p, gainID), before - 1.0f);
    // The tree, and so the handle's value, catches up on the parameters' next flush on this thread;
    // within half of the parameter's 0.01 dB step, to which the parameter rounds.
    for (int i = 0; i < 200 && std::abs (get (*p, gainID) - (float) handle.gainValue.getValue()) >= 0.005f; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_NEAR (get (*p, gainID), (float) handle.gainValue.getValue(), 0.005f);
    EXPECT_TRUE (handle.gainValue.refersToSameSourceAs (
        p->valueMirrors[(size_t) TonalisAudioProcessor::mirrorIndex (BandParameter::gain, 2)]));

    editor.reset();
}
