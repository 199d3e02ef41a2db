#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace vanto::test
{
/** Runs the message loop on this thread (the message thread of a test) for a time, as a host's
    event loop would: timers fire, asynchronous updates and window events are handled. */
inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until the condition holds or the time is up (ten seconds unless said
    otherwise); returns the condition. A test awaits what it expects with this instead of sleeping
    for a guessed time. */
inline bool runUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return condition();
        runMessageLoop (5);
    }
    return true;
}
} // namespace vanto::test
