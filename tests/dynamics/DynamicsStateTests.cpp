// The state of the compressor and the gate: parameters and the display range through a save and
// a load, states of another type, malformed states and hostile ranges, and the range the editor
// hands over.

#include "DynamicsTestSupport.h"
#include "StateBlobBytes.h"

#include <gtest/gtest.h>

using namespace dynamics_test;

namespace
{
// Each test gets a fresh processor, and the suite runs once for the compressor and once for the
// gate. Saved states enter through load, either as raw blobs or as XML text wrapped by
// loadElement, and leave through savedText, which shows the XML the processor would hand to its
// host. The tests change parameters and the display range, load a state, then compare the live
// values or the saved text. A valid state without a usable range sets it to 12, while a malformed
// one leaves everything as it was.
template <typename P>
class DynamicsState : public testing::Test
{
protected:
    std::unique_ptr<P> processor = makeProcessor<P>();

    void load (const juce::MemoryBlock& blob)
    {
        processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }

    void loadElement (const juce::String& element) { load (vanto::test::stateBlobOf (element)); }

    juce::String savedText()
    {
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        // The XML sits between an 8-byte header and one terminating byte, so a blob of 109 bytes
        // holds 100 bytes of text.
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, static_cast<int> (blob.getSize()) - 9);
    }

    static juce::String type() { return P::stateType().toString(); }
};
using ProcessorTypes = testing::Types<SqueezoAudioProcessor, FloorixAudioProcessor>;
// The fixture is a dependent base class in these tests, so its members must be reached through
// this->.
TYPED_TEST_SUITE (DynamicsState, ProcessorTypes);
} // namespace

TYPED_TEST (DynamicsState, TypesAndTheDefaultRange)
{
    EXPECT_EQ (SqueezoAudioProcessor::stateType().toString(), "VantoCompressorParams");
    EXPECT_EQ (FloorixAudioProcessor::stateType().toString(), "VantoGateParams");
    EXPECT_EQ (this->processor->getVisualiserRange(), 12.0f);
    // The match is exact from the first character: one space follows the XML declaration, and the
    // range comes first in the root element, with one decimal.
    EXPECT_TRUE (this->savedText().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + this->type() + " visualiserRange=\"12.0\">"))
        << this->savedText();
}

TYPED_TEST (DynamicsState, RoundTripKeepsParametersAndRange)
{
    auto& p = *this->processor;
    // Values are in each parameter's own units. set converts them to 0..1 and raw reads them back
    // converted, hence the small tolerance in the comparison below.
    const std::pair<const char*, float> values[] = { { "inputGain", -12.5f }, { "threshold", -41.2f }, { "ratio", 7.3f },
                                                     { "kneeWidth", 4.4f },   { "attack", 23.5f },     { "release", 120.0f },
                                                     { "makeUpGain", 5.5f },  { "levelDetect", 0.0f } };
    for (const auto& [id, value] : values)
        set (p, id, value);
    // 30 differs from the default of 12, so a restored processor can only have got it from the
    // state.
    p.setVisualiserRange (30.0f);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    EXPECT_TRUE (this->savedText().contains ("visualiserRange=\"30.0\""));

    auto restored = makeProcessor<TypeParam>();
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (const auto& [id, value] : values)
        EXPECT_NEAR (raw (*restored, id), value, 1e-4f) << id;
    EXPECT_EQ (restored->getVisualiserRange(), 30.0f);

    // And saving the restored one gives the same bytes.
    juce::MemoryBlock again;
    // This is stricter than the tolerance above: attribute order and number formatting must match
    // as well.
    restored->getStateInformation (again);
    EXPECT_EQ (again, saved);
}

// A state with no parameters keeps every value and is saved again as a full state is.
TYPED_TEST (DynamicsState, AnEmptyStateIsSavedAgainAsTheFullOne)
{
    set (*this->processor, "ratio", 6.0f);
    const auto full = this->savedText();
    // The range equals the one already in force, so only a changed parameter could make the texts
    // differ. It goes in as "12" and must come out as "12.0", so echoing the loaded text would
    // fail.
    this->loadElement ("<" + this->type() + " visualiserRange=\"12\"/>");
    EXPECT_EQ (this->savedText(), full);
}

TYPED_TEST (DynamicsState, RangesFromStateAreAcceptedOnlyWithinZeroToNinety)
{
    // Zero itself is refused, 90 is accepted and 90.5 is not. The whole text must be a number,
    // though spaces around it are allowed. 1e-300 is positive as a double but becomes 0 as a
    // float, and 1e300 doesn't fit in a float; both end at 12.
    const std::pair<const char*, float> cases[] = {
        { "30", 30.0f },  { "24.0", 24.0f }, { "12", 12.0f },   { "6", 6.0f },       { "18", 18.0f },     { "20", 20.0f },
        { "90", 90.0f },  { "0.5", 0.5f },   { "0", 12.0f },    { "-5", 12.0f },     { "nan", 12.0f },    { "NaN", 12.0f },
        { "1e9", 12.0f }, { "inf", 12.0f },  { "-inf", 12.0f }, { "90.5", 12.0f },   { "abc", 12.0f },    { "", 12.0f },
        { "1e-300", 12.0f }, { "1e300", 12.0f }, { " 24 ", 24.0f }, { "24dB", 12.0f }, { "1,5", 12.0f },
    };
    for (const auto& [text, expected] : cases)
    {
        // Starting from 6 separates a fallback from a range left alone: "-5" must move it from 6
        // to 12. It also clears the previous case's result.
        this->processor->setVisualiserRange (6.0f);
        this->loadElement ("<" + this->type() + " visualiserRange=\"" + text + "\"/>");
        EXPECT_EQ (this->processor->getVisualiserRange(), expected) << text;
        // The range in force is saved, not the text that was loaded: "abc" comes back as "12.0"
        // and "24.0" as "24.0".
        EXPECT_TRUE (this->savedText().contains ("visualiserRange=\"" + juce::String (static_cast<double> (expected), 1) + "\""))
            << text << ": " << this->savedText();
    }
}

TYPED_TEST (DynamicsState, TagsAreComparedIgnoringCase)
{
    this->loadElement ("<" + this->type().toLowerCase() + " visualiserRange=\"24\"><PARAM id=\"ratio\" value=\"5.0\"/></"
                       + this->type().toLowerCase() + ">");
    EXPECT_EQ (this->processor->getVisualiserRange(), 24.0f);
    EXPECT_FLOAT_EQ (raw (*this->processor, "ratio"), 5.0f);
}

TYPED_TEST (DynamicsState, AStateOfAnotherTypeLeavesTheParameters)
{
    auto& p = *this->processor;
    set (p, "ratio", 3.0f);
    p.setVisualiserRange (6.0f);

    // Another type with a range: nothing changes.
    this->loadElement ("<VantoRotateParams visualiserRange=\"24\"><PARAM id=\"ratio\" value=\"9.0\"/></VantoRotateParams>");
    EXPECT_FLOAT_EQ (raw (p, "ratio"), 3.0f);
    EXPECT_EQ (p.getVisualiserRange(), 6.0f);

    // Another type without one: the parameters stay, the range goes back to 12.
    this->loadElement ("<VantoRotateParams><PARAM id=\"ratio\" value=\"9.0\"/></VantoRotateParams>");
    EXPECT_FLOAT_EQ (raw (p, "ratio"), 3.0f);
    EXPECT_EQ (p.getVisualiserRange(), 12.0f);

    // The other dynamics processor's state is another type too.
    const auto other = this->type() == "VantoGateParams" ? juce::String ("VantoCompressorParams") : juce::String ("VantoGateParams");
    this->loadElement ("<" + other + " visualiserRange=\"30\"><PARAM id=\"ratio\" value=\"9.0\"/></" + other + ">");
    EXPECT_FLOAT_EQ (raw (p, "ratio"), 3.0f);
    // The range was already 12 after the previous load, so this shows that the 30 was not taken.
    EXPECT_EQ (p.getVisualiserRange(), 12.0f);
}

TYPED_TEST (DynamicsState, MalformedStatesChangeNothing)
{
    auto& p = *this->processor;
    set (p, "threshold", -20.0f);
    p.setVisualiserRange (6.0f);
    const auto before = this->savedText();

    // The third text breaks off inside its tag. For the gate it names the right type, so a lenient
    // parser would show up as a range of 30.
    const char* const texts[] = { "", "not xml at all", "<VantoGateParams visualiserRange=\"30\"", "<a><b>" };
    for (const auto* text : texts)
    {
        this->load (vanto::test::stateBlobAround (text));
        this->load (vanto::test::stateBlobAround (text, 0));
        this->load (vanto::test::stateBlobAround (text, -4));
    }
    // Seven bytes are one fewer than the header that savedText skips.
    const char bytes[] = { 'V', 'C', '2', '!', 0, 0, 0 };
    p.setStateInformation (bytes, sizeof (bytes));
    p.setStateInformation (nullptr, 0);

    // Comparing the whole text catches a change to any saved parameter, not just the threshold set
    // above.
    EXPECT_EQ (this->savedText(), before);
    EXPECT_EQ (p.getVisualiserRange(), 6.0f);
}

TYPED_TEST (DynamicsState, NonFiniteParameterValuesInAStateKeepTheCurrentValues)
{
    auto& p = *this->processor;
    set (p, "attack", 30.0f);
    set (p, "release", 80.0f);
    this->loadElement ("<" + this->type() + "><PARAM id=\"attack\" value=\"nan\"/><PARAM id=\"release\" value=\"inf\"/>"
                       + "<PARAM id=\"ratio\" value=\"4.0\"/></" + this->type() + ">");
    EXPECT_FLOAT_EQ (raw (p, "attack"), 30.0f);
    EXPECT_FLOAT_EQ (raw (p, "release"), 80.0f);
    // A bad value costs only its own parameter; the valid ratio beside it is still loaded.
    EXPECT_FLOAT_EQ (raw (p, "ratio"), 4.0f);
    // A state without a range shows the default one.
    EXPECT_EQ (p.getVisualiserRange(), 12.0f);
}

TYPED_TEST (DynamicsState, ARangeFromTheEditorIsStoredWhenADisplayCanShowIt)
{
    auto& p = *this->processor;
    p.setVisualiserRange (6.0f);
    EXPECT_EQ (p.getVisualiserRange(), 6.0f);

    // After a loaded state, the range chosen before can be chosen again.
    this->loadElement ("<" + this->type() + " visualiserRange=\"30\"/>");
    EXPECT_EQ (p.getVisualiserRange(), 30.0f);
    p.setVisualiserRange (6.0f);
    EXPECT_EQ (p.getVisualiserRange(), 6.0f);
    // 24 is neither the default nor a value tried below, so a reset to 12 and a stored bad range
    // would both be noticed.
    p.setVisualiserRange (24.0f);
    EXPECT_EQ (p.getVisualiserRange(), 24.0f);

    // Ranges that no display can show are not stored.
    for (float hostile : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e9f, std::numeric_limits<float>::infinity() })
    {
        // Unlike a loaded state, which falls back to 12, a refused call keeps the current range. A
        // stored NaN would fail the comparison too, since NaN equals nothing.
        p.setVisualiserRange (hostile);
        EXPECT_EQ (p.getVisualiserRange(), 24.0f) << hostile;
    }
}
