// VantoRotate as a host loads it: its state round trip through the real bundle, with every
// parameter moved to a value it can hold, and a rotated sound field from the restored instance.

#include "BundleHosting.h"

#include <cmath>
#include <iterator>

using namespace vanto::test;

namespace
{
class RotateBundle : public testing::Test
{
protected:
    juce::VST3PluginFormat format;

    std::unique_ptr<juce::AudioPluginInstance> instantiate() { return instantiateBundle (format, VANTO_ROTATE_BUNDLE); }
};
} // namespace

TEST_F (RotateBundle, StateRoundTripKeepsEveryParameterAndRotates)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "OrvelRotate");

    // Values each parameter can hold exactly (stepped ones on their steps), none of them default
    // except the tracker connection, which a stored state must keep off.
    struct Setting
    {
        const char* name;
        float value, min, max;
    };
    const Setting settings[] = {
        { "Yaw", 90, -180, 180 },
        { "Pitch", -12.5f, -180, 180 },
        { "Roll", 33.3f, -180, 180 },
        { "Update Rate", 3, 0, 9 },
        { "Micro Head Movements Max Size", 0, 0, 10 },
        { "Enable Tracker Connection", 0, 0, 1 },
        { "OSC Connect", 1, 0, 1 },
        { "Flip Yaw", 0, 0, 1 },
        { "Flip Pitch", 1, 0, 1 },
        { "Flip Roll", 1, 0, 1 },
    };
    ASSERT_EQ (plugin->getParameters().size(), static_cast<int> (std::size (settings)) + 1); // and the host's bypass
    for (const auto& s : settings)
        setParameter (*plugin, s.name, s.value, s.min, s.max);

    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    copyState (*plugin, *restored);
    expectSameParameterValues (*plugin, *restored);
    EXPECT_EQ (findParameter (*restored, "Enable Tracker Connection")->getValue(), 0.0f);

    // The restored instance rotates: yaw 90, pitch and roll flipped to 12.5 and -33.3.
    const int numIn = restored->getTotalNumInputChannels(), numOut = restored->getTotalNumOutputChannels();
    prepareWithEveryBus (*restored, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (numIn, numOut), 512);
    buffer.clear();
    for (int i = 0; i < 512; ++i)
    {
        const float s = std::sin (0.05f * static_cast<float> (i));
        buffer.setSample (0, i, s);
        buffer.setSample (3, i, s); // a plane wave from the front: W and x
    }
    juce::MidiBuffer midi;
    restored->processBlock (buffer, midi);

    // Where the front ends up: R = Rx(-33.3) Ry(12.5) Rz(90) applied to (1, 0, 0).
    const double y = juce::degreesToRadians (90.0), p = juce::degreesToRadians (12.5), r = juce::degreesToRadians (-33.3);
    const double afterYaw[3] = { std::cos (y), std::sin (y), 0.0 };
    const double afterPitch[3] = { std::cos (p) * afterYaw[0] + std::sin (p) * afterYaw[2], afterYaw[1],
                                   -std::sin (p) * afterYaw[0] + std::cos (p) * afterYaw[2] };
    const double expected[3] = { afterPitch[0], std::cos (r) * afterPitch[1] - std::sin (r) * afterPitch[2],
                                 std::sin (r) * afterPitch[1] + std::cos (r) * afterPitch[2] };
    for (int i = 0; i < 512; ++i)
    {
        const double s = std::sin (0.05 * i);
        ASSERT_NEAR (buffer.getSample (0, i), s, 1.0e-5) << i;
        ASSERT_NEAR (buffer.getSample (1, i), expected[1] * s, 1.0e-4) << i;
        ASSERT_NEAR (buffer.getSample (2, i), expected[2] * s, 1.0e-4) << i;
        ASSERT_NEAR (buffer.getSample (3, i), expected[0] * s, 1.0e-4) << i;
    }
    for (int ch = 4; ch < buffer.getNumChannels(); ++ch)
        ASSERT_EQ (buffer.getMagnitude (ch, 0, 512), 0.0f) << ch;
}
