#pragma once

#include "OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>

namespace vanto::test
{
/** Paints into a fresh, fully transparent ARGB image. */
inline juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& painter)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    painter (g);
    return image;
}

/** What a probed pixel should show. */
struct Expect
{
    enum Kind
    {
        colour,      // this colour, opaque or with the alpha given
        transparent, // nothing drawn (alpha below a quarter)
        drawn,       // anything with at least half alpha
        tinted       // this colour at any alpha of at least half (partly covered pixels)
    };

    Kind kind = colour;
    juce::Colour value;

    static Expect is (juce::uint32 argb) { return { colour, juce::Colour (argb) }; }
    static Expect is (juce::Colour c) { return { colour, c }; }
    static Expect clear() { return { transparent, {} }; }
    static Expect ink() { return { drawn, {} }; }
    static Expect tint (juce::uint32 argb) { return { tinted, juce::Colour (argb) }; }
};

struct Probe
{
    float x, y;
    Expect expect;
};

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
}

inline juce::String describe (juce::Colour c)
{
    return "0x" + juce::String::toHexString (c.getARGB()).paddedLeft ('0', 8);
}

/** Checks one pixel (the one containing the point) against its expectation; antialiased edges are
    avoided by the probes themselves, so colours match within a small tolerance. */
inline ::testing::AssertionResult pixelMatches (const juce::Image& image, const Probe& probe, int tolerance = 6)
{
    const int px = static_cast<int> (std::floor (probe.x));
    const int py = static_cast<int> (std::floor (probe.y));
    if (! juce::isPositiveAndBelow (px, image.getWidth()) || ! juce::isPositiveAndBelow (py, image.getHeight()))
        return ::testing::AssertionFailure() << "probe (" << px << ", " << py << ") outside the image";

    const auto seen = image.getPixelAt (px, py);
    const auto where = "pixel (" + juce::String (px) + ", " + juce::String (py) + ") is " + describe (seen);

    switch (probe.expect.kind)
    {
        case Expect::transparent:
            if (seen.getAlpha() < 64)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << where << ", expected nothing drawn";

        case Expect::drawn:
            if (seen.getAlpha() >= 128)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << where << ", expected something drawn";

        case Expect::tinted:
            if (seen.getAlpha() >= 128
                && channelDistance (seen.withAlpha (static_cast<juce::uint8> (255)), probe.expect.value) <= tolerance)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << where << ", expected a tint of " << describe (probe.expect.value);

        case Expect::colour:
        default:
            if (channelDistance (seen, probe.expect.value) <= tolerance)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << where << ", expected " << describe (probe.expect.value);
    }
}

/** Bounds of the pixels a predicate accepts; empty when there are none. */
inline juce::Rectangle<int> inkBounds (const juce::Image& image, const std::function<bool (juce::Colour)>& isInk,
                                       juce::Rectangle<int> within = {})
{
    if (within.isEmpty())
        within = image.getBounds();

    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    if (left == INT_MAX)
        return {};

    return { left, top, right - left + 1, bottom - top + 1 };
}

inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& accept)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (accept (image.getPixelAt (x, y)))
                ++n;
    return n;
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** A pixel of a given colour, at any alpha of at least half. */
inline std::function<bool (juce::Colour)> inkOf (juce::Colour target, int tolerance = 40)
{
    return [target, tolerance] (juce::Colour c) {
        return c.getAlpha() >= 128 && channelDistance (c.withAlpha (static_cast<juce::uint8> (255)), target) <= tolerance;
    };
}

/** Redirects the standard error stream into a string while it lives. */
class CapturedStandardError
{
public:
    CapturedStandardError() : previous (std::cerr.rdbuf (captured.rdbuf())) {}
    ~CapturedStandardError() { std::cerr.rdbuf (previous); }

    std::string text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};
} // namespace vanto::test
