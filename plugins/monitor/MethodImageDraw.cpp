/*
 * Draws one of several line figures, chosen by the method number at each paint. All sizes derive
 * from a diameter of three quarters of the shorter side, so the figures scale with the component,
 * while line widths stay fixed.
 */
#include "MethodImageDraw.h"

#include "Palette.h"

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

void strokeRounded (juce::Graphics& g, const juce::Path& path, float width)
{
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

MethodImageDraw::MethodImageDraw()
{
    // Clicks pass through to whatever lies behind, for this component and its children.
    setInterceptsMouseClicks (false, false);
}

MethodImageDraw::~MethodImageDraw()
{
    setLookAndFeel (nullptr);
}

void MethodImageDraw::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // A component of 200 by 100 gives a diameter of 75 and a radius of 37.5.
    const float diameter = 0.75f * juce::jmin (w, h);
    const float radius = diameter / 2.0f;

    g.setColour (vanto::customBlue);

    switch (shownMethod)
    {
        case 0: // stereo: the listening circle and the two cardioids' circles, touching at its centre
        {
            const float top = (h - diameter) / 2.0f;
            g.drawEllipse ((w - diameter) / 2.0f, top, diameter, diameter, 4.0f);
            g.drawEllipse (w / 2.0f - diameter, top, diameter, diameter, 2.0f);
            g.drawEllipse (w / 2.0f, top, diameter, diameter, 2.0f);
            break;
        }

        case 1:
        case 2: // UHJ: two nested wedges pointing up, from a centre below the component's middle
        {
            // The wedges' centre lies at 9/8 of the diameter from the top: at a height of 100 and
            // a diameter of 75 that is about 84.
            const juce::Rectangle<float> circle (w / 2.0f - diameter, diameter / 8.0f, 2.0f * diameter, 2.0f * diameter);
            juce::Path narrow, wide;
            // Angles run clockwise from twelve o'clock, so this spans 30 degrees to either side of
            // upright, and the wide wedge 45.
            narrow.addPieSegment (circle, 11.0f * pi / 6.0f, 13.0f * pi / 6.0f, 0.0f);
            wide.addPieSegment (circle, 7.0f * pi / 4.0f, 9.0f * pi / 4.0f, 0.0f);
            strokeRounded (g, narrow, 4.0f);
            strokeRounded (g, wide, 2.0f);
            g.drawText (shownMethod == 1 ? "IIR" : "FIR", juce::Rectangle<float> (0.25f * w, 0.15f * h, 0.5f * w, 0.5f * h),
                        juce::Justification::centred, false);
            break;
        }

        case 3: // binaural: a headband over the upper half circle and an ear cup below each end
        {
            juce::Path headband;
            headband.addCentredArc (w / 2.0f, h / 2.0f, radius, radius, 0.0f, 3.0f * pi / 2.0f, 5.0f * pi / 2.0f, true);
            strokeRounded (g, headband, 4.0f);
            // The 2 pixels are half the headband's line width, so the cup's outer edge lines up
            // with the band's.
            g.drawRect (juce::Rectangle<float> (w / 2.0f - radius - 2.0f, h / 2.0f, radius / 2.0f, radius), 4.0f);
            g.drawRect (juce::Rectangle<float> (w / 2.0f + radius / 2.0f + 2.0f, h / 2.0f, radius / 2.0f, radius), 4.0f);
            break;
        }

        default:
            break;
    }
}
