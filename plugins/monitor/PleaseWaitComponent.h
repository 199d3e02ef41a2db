#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The box the HRTF panel shows while a SOFA file is converted: a grey rounded box with a blue
    outline, the message and, below it, how far the conversion has come. Message thread only. */
class PleaseWaitComponent : public juce::Component
{
public:
    PleaseWaitComponent();
    ~PleaseWaitComponent() override;

    void paint (juce::Graphics&) override;

    /** The fraction of the conversion done, 0 to 1; repaints only when the shown percentage changes. */
    void setProgress (float fractionDone);

    /** The message's text; the line feed leaves room for the progress below it. */
    static constexpr const char* message = "Processing .SOFA file... \n";

    /** The progress line, such as "42 %". */
    juce::String progressText() const;

private:
    int percentDone = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PleaseWaitComponent)
};
