// One panner instance in a process of its own, for tests of the link across processes.
//
//   vanto_panner_link_peer <port>
//
// Prints "ready <uuid>" once the instance exists, then answers one line per command on stdin:
//   state              -> state <uuid> <server 0|1> <overlay owner> <count> {<uuid> <azimuth>}...
//   set <id> <value>   -> ok          (sets a parameter as the host would)
//   own                -> ok          (asks for the overlay)
//   quit               -> bye         (destroys the instance and exits)
// End of input counts as quit.

#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace
{
std::unique_ptr<LocatrixAudioProcessor> instance;

void reply (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}

void handle (const juce::String& line)
{
    const auto words = juce::StringArray::fromTokens (line, " ", "");
    if (instance == nullptr)
        return;

    if (words[0] == "state")
    {
        auto& link = instance->interPluginCommunication;
        const auto sources = instance->linkState.getLinkedSources();
        juce::String text = "state " + link.connectUuid + " " + juce::String (link.isServer ? 1 : 0) + " "
                            + instance->linkState.getOverlay().overlayOwner + " " + juce::String ((int) sources.size());
        for (const auto& r : sources)
            text << " " << r.uuid << " " << juce::String (r.azimuth);
        reply (text);
    }
    else if (words[0] == "set")
    {
        if (auto* param = instance->parameters.getParameter (words[1]))
            param->setValueNotifyingHost (param->convertTo0to1 (words[2].getFloatValue()));
        reply ("ok");
    }
    else if (words[0] == "own")
    {
        instance->attemptOverlayOwnership();
        reply ("ok");
    }
    else if (words[0] == "quit")
    {
        instance.reset();
        reply ("bye");
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }
    else
    {
        reply ("unknown");
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const int port = std::atoi (argv[1]);

    juce::ScopedJuceInitialiser_GUI juce;
    {
        vanto::test::PluginWrapperScope vst3;
        instance = std::make_unique<LocatrixAudioProcessor> (port);
    }
    reply ("ready " + instance->interPluginCommunication.connectUuid);

    std::thread input ([] {
        std::string line;
        while (std::getline (std::cin, line))
        {
            const bool quit = line == "quit";
            juce::MessageManager::callAsync ([text = juce::String (line)] { handle (text); });
            if (quit)
                return;
        }
        juce::MessageManager::callAsync ([] { handle ("quit"); });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    input.detach(); // may still wait for input that never comes; the process ends here
    instance.reset();
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
