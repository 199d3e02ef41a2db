/*
 * Turns the ring of history columns into three curves, drawn from the oldest column at the left to
 * the newest at the right. prepare() resets the history and, when the columns no longer fit,
 * defers the layout to the message thread, where handleAsyncUpdate() goes through resized() just
 * as a change of size does. paint() works from the geometry the history hands out and maps each
 * entry to a height with yForEntry().
 */
#include "WaveformGainReductionVisualiser.h"

#include "Palette.h"

#include <cmath>

namespace
{
constexpr float floorDb = -90.0f;
} // namespace

WaveformGainReductionVisualiser::WaveformGainReductionVisualiser()
    : repaintHook (this, [this] { repaint(); })
{
}

WaveformGainReductionVisualiser::~WaveformGainReductionVisualiser()
{
    // An update still queued from prepare() must not reach a view that is being destroyed.
    cancelPendingUpdate();
}

void WaveformGainReductionVisualiser::prepare (double sampleRate, double timeSpanSeconds)
{
    if (history.prepare (sampleRate, timeSpanSeconds))
        triggerAsyncUpdate();
}

void WaveformGainReductionVisualiser::handleAsyncUpdate()
{
    // A view without a width has no columns to lay out; its first resized() does it then.
    if (getWidth() > 0)
        resized();
}

void WaveformGainReductionVisualiser::resized()
{
    history.layOut (getWidth());
    repaint();
}

void WaveformGainReductionVisualiser::setRangeDb (float newRangeDb)
{
    if (vanto::dynamics::isAcceptedRange (newRangeDb))
        rangeDb = newRangeDb;
}

float WaveformGainReductionVisualiser::dbOfEntry (float value) noexcept
{
    // Zero, negative and NaN values fail the comparison and never reach the logarithm. A factor of
    // 0.5 gives about -6.02 dB.
    return value > 0.0f ? std::max (20.0f * std::log10 (value), floorDb) : floorDb;
}

float WaveformGainReductionVisualiser::yForEntry (float value, float height, float range) noexcept
{
    const float y = -height * dbOfEntry (value) / range;
    // With height 200 and range 12, a value of 0.5 lands at y = 100.3 and silence at 1500. With
    // range 1 silence would be at 18000 and is held at 3416.
    return juce::jlimit (-16.0f * height - 16.0f, 17.0f * height + 16.0f, y);
}

void WaveformGainReductionVisualiser::paint (juce::Graphics& g)
{
    const auto* geometry = history.geometryForDisplay();
    if (geometry == nullptr || geometry->numColumns <= 0)
        return;

    const int w = geometry->numColumns;
    const int n = geometry->length;
    const auto h = static_cast<float> (getHeight());
    const auto fw = static_cast<float> (w);

    // The newest w entries, oldest at the left. The ring is never shorter than w + 10.
    int start = geometry->columnWriteIndex.load (std::memory_order_acquire) - w;
    // With w = 100, n = 110 and a write index of 5, start goes from -95 to 15: entries 15 to 109
    // are read first, then 0 to 4.
    if (start < 0)
        start += n;

    const auto y = [&] (int trace, int column) {
        return yForEntry (geometry->entry (trace, (start + column) % n), h, rangeDb);
    };

    const auto blue = vanto::customBlue;
    for (int trace = 0; trace < vanto::dynamics::GainReductionHistory::numTraces; ++trace)
    {
        juce::Path path;
        path.startNewSubPath (-2.0f, y (trace, 0));
        for (int j = 0; j < w; ++j)
            path.lineTo (static_cast<float> (j), y (trace, j));

        const juce::PathStrokeType stroke (trace == 2 ? 2.0f : 1.0f, juce::PathStrokeType::mitered,
                                           juce::PathStrokeType::butt);
        if (trace == 2)
        {
            g.setColour (juce::Colours::white);
            g.strokePath (path, stroke);
            continue;
        }

        // The areas close below the view; the newest columns are the most opaque.
        path.lineTo (fw, y (trace, w - 1));
        // The corners lie two pixels outside the view, so the outline's sides and bottom edge stay
        // out of sight.
        path.lineTo (fw + 2.0f, h + 2.0f);
        path.lineTo (-2.0f, h + 2.0f);
        path.closeSubPath();

        const auto oldest = blue.withAlpha (static_cast<juce::uint8> (trace == 0 ? 0x1a : 0x40));
        g.setGradientFill (juce::ColourGradient (blue.withAlpha (static_cast<juce::uint8> (0x80)), fw, 0.0f, oldest, 0.0f,
                                                 0.0f, false));
        g.fillPath (path);

        if (trace == 1)
        {
            g.setColour (blue);
            g.strokePath (path, stroke);
        }
    }
}
