/*
 * Saves and loads plug-in parameter state as a binary blob and checks both directions: the exact
 * bytes written, the variants a load accepts, and the input it refuses while leaving the
 * parameters and their tree untouched. The tests on the fixture build a blob around XML text, pass
 * it to a processor through setStateInformation, then compare the gain and the state tree with
 * what they were or should become. A second processor with several parameters checks the order in
 * which missing PARAMs are filled in. The last test loads randomly edited blobs and asks for a
 * finite gain and a valid tree.
 */
#include "ScopedCommaLocale.h"
#include "SkeletonProcessor.h"
#include "StateBlob.h"
#include "StateBlobBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vanto;

namespace
{
// The declaration and the single space after it match the writer's output byte for byte;
// BytesOfASavedState compares a whole saved text with this.
juce::String xmlText (const juce::String& element)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + element;
}

// Strips the 8 header bytes (magic and count) and the final zero byte, 9 in all. The blob must
// hold at least those 9 bytes, or the length passed on becomes negative.
juce::String textOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

// GoogleTest builds a new fixture for each test, so a gain or tree left by one test does not reach
// the next. Within one test, successive loads act on the same processor.
struct StateBlobTest : testing::Test
{
    SkeletonAudioProcessor proc;

    // Reads the parameter's live value in dB, not the 0 to 1 form and not the text held in the
    // tree.
    float gain() { return proc.parameters.getRawParameterValue ("gain_dB")->load(); }

    void setGain (float dB)
    {
        // The host-facing setter takes a normalised value, hence the conversion from dB first.
        auto* p = proc.parameters.getParameter ("gain_dB");
        p->setValueNotifyingHost (p->convertTo0to1 (dB));
    }

    // copyState writes pending parameter values into the tree before copying it, so the text
    // reflects the current gain even though no timer has run.
    juce::String treeText() { return proc.parameters.copyState().toXmlString(); }

    void load (const juce::MemoryBlock& b) { proc.setStateInformation (b.getData(), (int) b.getSize()); }
};
} // namespace

TEST_F (StateBlobTest, BytesOfASavedState)
{
    setGain (-20.0f); // no message loop runs: the writer must flush the parameter itself

    juce::MemoryBlock blob;
    proc.getStateInformation (blob);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    ASSERT_GE (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The count is little-endian and is put together byte by byte, so the check does not depend on
    // the machine's byte order. A text of 300 bytes is stored as 44, 1, 0, 0, since 44 + 1 * 256 =
    // 300.
    const auto count = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16)
                     | ((juce::uint32) bytes[7] << 24);
    // The count covers the text alone, without the 8 header bytes and the closing zero.
    EXPECT_EQ (count, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    EXPECT_EQ (textOf (blob),
               xmlText ("<VantoSkeletonParams><PARAM id=\"gain_dB\" value=\"-20.0\"/></VantoSkeletonParams>"));
}

TEST_F (StateBlobTest, InteroperatesWithJuceBinaryXml)
{
    juce::MemoryBlock ours;
    setGain (-3.5f);
    proc.getStateInformation (ours);

    auto xml = juce::AudioProcessor::getXmlFromBinary (ours.getData(), (int) ours.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VantoSkeletonParams");

    juce::MemoryBlock theirs;
    juce::AudioProcessor::copyXmlToBinary (*xml, theirs);
    // Equality of memory blocks covers size and content, so JUCE's own writer must yield the same
    // header, XML layout and terminator as ours.
    EXPECT_EQ (theirs, ours);

    // Moves the gain away from the stored -3.5, so that the check below can pass only if the load
    // took effect.
    setGain (6.0f);
    load (theirs);
    EXPECT_FLOAT_EQ (gain(), -3.5f);
}

// The steps share one processor and build on each other: a later check may expect the gain that
// the load before it left behind.
TEST_F (StateBlobTest, RoundTripAndAcceptedVariants)
{
    setGain (-12.0f);
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);

    setGain (3.0f);
    load (saved);
    EXPECT_FLOAT_EQ (gain(), -12.0f);

    // A count larger than the data: the bytes present are read, and they form a whole document.
    setGain (0.0f);
    load (test::stateBlobAround (xmlText ("<VantoSkeletonParams><PARAM id=\"gain_dB\" value=\"-7.0\"/></VantoSkeletonParams>"), 100000));
    EXPECT_FLOAT_EQ (gain(), -7.0f);

    // A tag that differs only in case is accepted and kept, and saved again as loaded.
    load (test::stateBlobAround (xmlText ("<vantoskeletonPARAMS><PARAM id=\"gain_dB\" value=\"-9.0\"/></vantoskeletonPARAMS>")));
    EXPECT_FLOAT_EQ (gain(), -9.0f);
    juce::MemoryBlock again;
    proc.getStateInformation (again);
    EXPECT_TRUE (textOf (again).contains ("<vantoskeletonPARAMS>"));

    // No PARAM children: the parameter keeps its value, root properties become the blob's.
    load (test::stateBlobAround (xmlText ("<VantoSkeletonParams extra=\"1\"/>")));
    // The -9 comes from the previous load; this blob carries no value for the gain.
    EXPECT_FLOAT_EQ (gain(), -9.0f);
    EXPECT_EQ (proc.parameters.state.getProperty ("extra").toString(), "1");

    // Unknown PARAM ids stay in the tree and are saved again.
    load (test::stateBlobAround (xmlText ("<VantoSkeletonParams><PARAM id=\"future\" value=\"4.0\"/>"
                           "<PARAM id=\"gain_dB\" value=\"-1.0\"/></VantoSkeletonParams>")));
    EXPECT_FLOAT_EQ (gain(), -1.0f);
    juce::MemoryBlock withUnknown;
    proc.getStateInformation (withUnknown);
    EXPECT_TRUE (textOf (withUnknown).contains ("<PARAM id=\"future\" value=\"4.0\"/>"));
}

TEST_F (StateBlobTest, MalformedBlobsChangeNothing)
{
    setGain (-6.0f);
    juce::MemoryBlock valid;
    proc.getStateInformation (valid);
    const auto validText = textOf (valid);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;
    // The smallest frame is 9 bytes, 8 of header and the zero, so prefixes of 0 to 8 bytes are all
    // too short to be a blob.
    for (size_t n = 0; n <= 8; ++n)
        cases.push_back ({ "size " + juce::String ((int) n), juce::MemoryBlock (valid.getData(), n) });

    auto swapped = valid;
    // Exchanges the first and fourth bytes, turning "VC2!" into "!C2V" while the rest of the blob
    // stays valid.
    std::swap (static_cast<char*> (swapped.getData())[0], static_cast<char*> (swapped.getData())[3]);
    cases.push_back ({ "magic in another order", swapped });
    cases.push_back ({ "count 0", test::stateBlobAround (validText, 0) });
    cases.push_back ({ "count -1", test::stateBlobAround (validText, -1) });
    // The closing root tag has 22 characters, so dropping 20 leaves the text ending in "</". The
    // oversized count is the same as in the accepted variant above; here the document itself is
    // incomplete.
    cases.push_back ({ "count larger than data, truncated document",
                       test::stateBlobAround (validText.dropLastCharacters (20), 100000) });
    {
        auto cut = valid;
        auto* text = static_cast<char*> (cut.getData()) + 8;
        // The search stops at the blob's closing zero byte at the latest, so it cannot run past
        // the copy.
        auto* param = std::strstr (text, "<PARAM");
        ASSERT_NE (param, nullptr);
        *param = 0; // the text ends there, before the document is whole
        cases.push_back ({ "zero byte inside the text", cut });
    }
    cases.push_back ({ "another plug-in's state", test::stateBlobAround (xmlText ("<VantoGateParams><PARAM id=\"gain_dB\" value=\"1.0\"/></VantoGateParams>")) });
    cases.push_back ({ "not XML", test::stateBlobAround ("hello") });
    cases.push_back ({ "empty text", test::stateBlobAround ("") });
    // The entity's value refers to the entity itself, so expanding it would never end.
    cases.push_back ({ "recursive entity",
                       test::stateBlobAround ("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"x&a;\">]><VantoSkeletonParams v=\"&a;\"/>") });
    cases.push_back ({ "comment", test::stateBlobAround (xmlText ("<VantoSkeletonParams><!-- x --><PARAM id=\"gain_dB\" value=\"1.0\"/></VantoSkeletonParams>")) });
    cases.push_back ({ "CDATA", test::stateBlobAround (xmlText ("<VantoSkeletonParams><![CDATA[x]]></VantoSkeletonParams>")) });

    // 50 000 tags are opened and none is closed. A parser that recurses for each level could
    // exhaust the stack here, so the text has to be refused before such a parser sees it.
    juce::String deep;
    for (int i = 0; i < 50000; ++i)
        deep << "<a>";
    cases.push_back ({ "deep nesting", test::stateBlobAround (xmlText ("<VantoSkeletonParams>" + deep)) });
    // With the root as level 1, the innermost element is on level 9. The depth is written out here
    // and does not follow StateBlob::maxNestingDepth, so it must be adapted if that bound is
    // raised.
    cases.push_back ({ "nesting one level too deep",
                       test::stateBlobAround (xmlText ("<VantoSkeletonParams><a><b><c><d><e><f><g><h/></g></f></e></d></c></b></a></VantoSkeletonParams>")) });

    {
        // The two question marks are placeholders of the same length as the bad bytes, so the
        // count in the header stays right and the encoding is the sole defect.
        juce::MemoryBlock bad = test::stateBlobAround (xmlText ("<VantoSkeletonParams><PARAM id=\"gain_dB\" value=\"1.0\" x=\"??\"/></VantoSkeletonParams>"));
        auto* text = static_cast<char*> (bad.getData()) + 8;
        auto* q = std::strstr (text, "??");
        ASSERT_NE (q, nullptr);
        // 0xc3 announces a two-byte character whose second byte must lie in 0x80 to 0xbf; 0x28 is
        // a plain "(".
        q[0] = (char) 0xc3; // a lead byte followed by no continuation byte
        q[1] = (char) 0x28;
        cases.push_back ({ "invalid UTF-8", bad });
    }

    // Taken once, before the loop. Each blob goes into the same processor, so a state wrongly
    // accepted would also make later cases fail; the first failure reported is the one to look at.
    const auto before = treeText();
    for (auto& [what, blob] : cases)
    {
        load (blob);
        EXPECT_FLOAT_EQ (gain(), -6.0f) << what;
        EXPECT_EQ (treeText(), before) << what;
    }
    // A null pointer with a positive size: the size alone must not lead to a read.
    proc.setStateInformation (nullptr, 100);
    EXPECT_EQ (treeText(), before);
}

// States beyond the bounds, and text whose structure the parser would read otherwise than the
// pre-parse check, are refused before anything changes.
TEST_F (StateBlobTest, HostileShapesAreRefusedBeforeAnythingChanges)
{
    setGain (-6.0f);
    const auto before = treeText();
    // Most cases combine these pieces with a PARAM that sets the gain to 1.0, so a state accepted
    // by mistake shows up as a change from -6.
    const juce::String open ("<VantoSkeletonParams>"), close ("</VantoSkeletonParams>");
    const juce::String param ("<PARAM id=\"gain_dB\" value=\"1.0\"/>");

    // Gives attributes with distinct names, each with a leading space: a count of 2 yields a0="0"
    // and a1="1". Distinct names matter because a repeated one would be a different defect.
    auto attributes = [] (int count) {
        juce::MemoryOutputStream out;
        for (int i = 0; i < count; ++i)
            out << " a" << i << "=\"" << i << "\"";
        return out.toString();
    };
    auto repeated = [] (const juce::String& piece, int count) {
        juce::MemoryOutputStream out;
        for (int i = 0; i < count; ++i)
            out << piece;
        return out.toString();
    };

    // The counts are chosen around what an element already has. The child starts with id and
    // value, so adding the maximum less 1 makes one too many; the root is itself an element, so as
    // many PARAMs as maxElements exceed that bound by one.
    const std::pair<const char*, juce::String> cases[] = {
        // A save would check each of these attributes against all earlier ones: minutes.
        { "14 MB root with 500 000 distinct attributes", "<VantoSkeletonParams" + attributes (500000) + ">" + param + close },
        { "one attribute too many on the root, within the size bound",
          "<VantoSkeletonParams" + attributes (StateBlob::maxAttributesPerElement + 1) + ">" + param + close },
        { "one attribute too many on a child",
          open + "<PARAM id=\"gain_dB\" value=\"1.0\"" + attributes (StateBlob::maxAttributesPerElement - 1) + "/>" + close },
        { "one element too many", open + repeated (param, StateBlob::maxElements) + close },
        { "one byte over the size bound", open + param + close + repeated (" ", StateBlob::maxTextBytes) },
        // The parser ends a closing tag at its first '>', whatever quotes it holds: 50 000 levels.
        { "quoted text in a closing tag", open + "<p></x \"" + repeated ("<a>", 50000) + "\">" + close },
        { "'>' quoted in a closing tag", open + "<p></p \">\">" + param + close },
        // The parser skips an unknown entity up to the next ';', closing tags included.
        { "unknown entity across closing tags", open + repeated ("<a>&x</a>;", 50000) + close },
        { "unknown entity in an attribute", open + "<PARAM id=\"gain_dB\" value=\"&x;\"/>" + close },
        { "processing instruction inside a tag", "<VantoSkeletonParams <?x \"?> >" + param + close },
        { "processing instruction between elements", open + "<?x?>" + param + close },
        { "text content", open + "text" + param + close },
        { "closing tag of another name", open + "<PARAM id=\"gain_dB\" value=\"1.0\"></a>" + close },
        { "no closing tag", open + param },
        { "'<' in an attribute value", open + "<PARAM id=\"gain_dB\" value=\"1.0\" x=\"<\"/>" + close },
        { "character reference to 0", open + "<PARAM id=\"gain_dB\" value=\"1.0\" x=\"&#0;\"/>" + close },
        { "character reference to a surrogate", open + "<PARAM id=\"gain_dB\" value=\"1.0\" x=\"&#xD800;\"/>" + close },
        { "character reference beyond Unicode", open + "<PARAM id=\"gain_dB\" value=\"1.0\" x=\"&#1114112;\"/>" + close },
        { "attributes without white space between them", open + "<PARAM id=\"gain_dB\"value=\"1.0\"/>" + close },
        { "unquoted attribute value", open + "<PARAM id=gain_dB value=\"1.0\"/>" + close },
        { "a second root element", open + param + close + "<VantoSkeletonParams/>" },
        { "white space after '<'", "< VantoSkeletonParams>" + param + close },
    };

    for (const auto& [what, element] : cases)
    {
        const auto blob = test::stateBlobAround (xmlText (element));
        // parse is asked directly as well, because an unchanged processor alone would not tell a
        // refused text from one that was parsed and then ignored.
        EXPECT_EQ (StateBlob::parse (blob.getData(), (int) blob.getSize()), nullptr) << what;
        load (blob);
        EXPECT_FLOAT_EQ (gain(), -6.0f) << what;
        EXPECT_EQ (treeText(), before) << what;
    }
}

// Everything the plain form allows, up to each bound at once, is read, kept and saved again.
TEST_F (StateBlobTest, StatesAtTheBoundsAreAcceptedAndSavedAgain)
{
    juce::MemoryOutputStream text;
    text << "<VantoSkeletonParams";
    // Fills the root up to its attribute limit, using single quotes, the five predefined entities
    // and both decimal and hexadecimal character references, all of which the plain form must
    // allow.
    for (int i = 0; i < StateBlob::maxAttributesPerElement; ++i)
        text << " root" << i << "='&lt;&amp;&gt;&quot;&apos;&#233;&#x263A;'";
    text << ">\n  <PARAM id=\"gain_dB\" value=\"-2.5\" />\n";
    // The root, the gain's PARAM, one nested chain as deep as allowed, and PARAMs up to the bound.
    juce::String chain;
    // The root is level 1, so the chain starts at 2. With a limit of 4 it would be level2, level3
    // and level4, which is three elements, or the limit less 1.
    for (int depth = 2; depth <= StateBlob::maxNestingDepth; ++depth)
        chain << "<level" << depth << ">";
    // Closes the chain from the inside out. The space before each ">" is legal XML and must be
    // accepted too.
    for (int depth = StateBlob::maxNestingDepth; depth >= 2; --depth)
        chain << "</level" << depth << " >";
    text << chain;
    const int chainElements = StateBlob::maxNestingDepth - 1;
    // The root, the gain's PARAM and the chain are already counted, so this loop brings the total
    // to exactly maxElements.
    for (int i = 0; i < StateBlob::maxElements - 2 - chainElements; ++i)
        text << "<PARAM id=\"unknown" << i << "\" value=\"" << i << "\"/>";
    text << "</VantoSkeletonParams>";

    const auto blob = test::stateBlobAround (xmlText (text.toString()));
    // Guards the test's own premise: if the limits were changed so that this text outgrew the size
    // bound, the load would be refused for that reason and the later checks would mislead.
    ASSERT_LE (blob.getSize(), (size_t) StateBlob::maxTextBytes);
    load (blob);
    EXPECT_FLOAT_EQ (gain(), -2.5f);
    EXPECT_EQ (proc.parameters.state.getNumProperties(), StateBlob::maxAttributesPerElement);
    // The references come back decoded: 233 is the UTF-8 pair c3 a9, and hexadecimal 263A is e2 98
    // ba.
    EXPECT_EQ (proc.parameters.state.getProperty ("root7").toString(), juce::String::fromUTF8 ("<&>\"'\xc3\xa9\xe2\x98\xba"));

    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    // The loop above numbers from 0, so the last unknown PARAM has the loop's count less 1, hence
    // 3 here instead of 2. Finding it shows that the tail of the list was not cut off.
    EXPECT_TRUE (textOf (saved).contains ("<PARAM id=\"unknown" + juce::String (StateBlob::maxElements - 3 - chainElements) + "\""));
    // The writer may escape or lay out text differently from the input, so its output has to pass
    // the same limits again.
    const auto reread = StateBlob::parse (saved.getData(), (int) saved.getSize());
    ASSERT_NE (reread, nullptr) << "what the writer makes of it is read back";
}

namespace
{
/** A processor whose parameters are declared in an order other than their IDs' order (upper
    case sorts before lower case, "attack" before "threshold"). */
class ManyParametersProcessor : public ProcessorFrame
{
public:
    ManyParametersProcessor() : ProcessorFrame (BusesProperties(), "ManyParameters"), parameters (*this, nullptr, "VantoManyParams", layout()) {}

    // Declaration order on purpose differs from sorted order, which is Zeta, attack, kneeWidth,
    // makeUpGain, ratio, threshold. If the two agreed, a PARAM appended in declaration order would
    // go unnoticed.
    static constexpr const char* ids[] = { "threshold", "attack", "Zeta", "ratio", "makeUpGain", "kneeWidth" };

    // Static because it runs in the constructor's initialiser list, while the parameters member it
    // feeds is still being built.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        for (const auto* id : ids)
            l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                juce::NormalisableRange<float> (-50.0f, 50.0f, 0.5f), 1.0f));
        return l;
    }

    void prepareToPlay (double, int) override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // Both state calls go straight to StateBlob, so the tests on this class exercise the same
    // writer and loader without any further logic.
    void getStateInformation (juce::MemoryBlock& dest) override { StateBlob::write (parameters, dest); }
    void setStateInformation (const void* data, int size) override { StateBlob::load (parameters, data, size); }

    juce::AudioProcessorValueTreeState parameters;
};

juce::MemoryBlock savedState (juce::AudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}
} // namespace

// A state that lacks some parameters keeps their values and, saved again, gives exactly the bytes
// of a state that held them all: the added PARAMs stand where the parameter tree orders them.
TEST (StateBlobOrder, APartialStateIsSavedAgainAsTheFullOne)
{
    ManyParametersProcessor proc;
    for (int i = 0; i < (int) std::size (ManyParametersProcessor::ids); ++i)
    {
        auto* p = proc.parameters.getParameter (ManyParametersProcessor::ids[i]);
        // Gives -10, -6.5, -3, 0.5, 4 and 7.5. All lie on the range's 0.5 steps, so snapping does
        // not alter them, and none equals the default of 1, so a parameter that was reset instead
        // of kept would be seen.
        p->setValueNotifyingHost (p->convertTo0to1 (-10.0f + 3.5f * (float) i));
    }

    // Saved as a full state, with one PARAM the processor does not know, in its place by ID.
    auto full = proc.parameters.copyState();
    // Index 2 lies between attack and kneeWidth, where "future" belongs when IDs are sorted.
    full.addChild (juce::ValueTree ("PARAM", { { "id", "future" }, { "value", "4.0" } }), 2, nullptr);
    juce::MemoryBlock fullBlob;
    StateBlob::write (full, fullBlob);
    proc.setStateInformation (fullBlob.getData(), (int) fullBlob.getSize());
    // Establishes the reference: the full state must survive a load and a save unchanged,
    // otherwise the comparisons below would have nothing firm to compare with.
    ASSERT_EQ (savedState (proc), fullBlob);
    const auto fullText = textOf (fullBlob);
    ASSERT_TRUE (fullText.indexOf ("\"Zeta\"") < fullText.indexOf ("\"attack\"")
                 && fullText.indexOf ("\"attack\"") < fullText.indexOf ("\"future\"")
                 && fullText.indexOf ("\"future\"") < fullText.indexOf ("\"kneeWidth\""))
        << "the tree keeps its PARAMs ordered by ID: " << fullText;

    const std::pair<const char*, std::vector<juce::String>> cases[] = {
        { "no PARAM at all", { "Zeta", "attack", "future", "kneeWidth", "makeUpGain", "ratio", "threshold" } },
        { "the first missing", { "Zeta" } },
        { "the last missing", { "threshold" } },
        { "some in the middle missing", { "kneeWidth", "makeUpGain" } },
        { "all but the unknown one missing", { "Zeta", "attack", "kneeWidth", "makeUpGain", "ratio", "threshold" } },
        { "all but one known missing", { "Zeta", "attack", "future", "kneeWidth", "makeUpGain", "threshold" } },
    };
    for (const auto& [what, missing] : cases)
    {
        // A deep copy, so removing children here leaves the full tree intact for the next case.
        auto partial = full.createCopy();
        for (const auto& id : missing)
            partial.removeChild (partial.getChildWithProperty ("id", id), nullptr);
        juce::MemoryBlock partialBlob;
        StateBlob::write (partial, partialBlob);

        // Loaded into an instance that holds the full state's values already.
        proc.setStateInformation (fullBlob.getData(), (int) fullBlob.getSize());
        proc.setStateInformation (partialBlob.getData(), (int) partialBlob.getSize());
        // Missing PARAMs of known parameters are added again from the values held. No parameter
        // stands behind "future", so when the partial state lacks it, it is gone after the load
        // and the expected text is the full one without it.
        if (std::find (missing.begin(), missing.end(), "future") == missing.end())
            EXPECT_EQ (textOf (savedState (proc)), fullText) << what;
        else
            EXPECT_EQ (textOf (savedState (proc)), fullText.replace ("<PARAM id=\"future\" value=\"4.0\"/>", "")) << what;
    }
}

TEST_F (StateBlobTest, NonFiniteValuesKeepTheCurrentValue)
{
    // Covers words for non-finite numbers, a number too large for a double, plain text,
    // hexadecimal, and empty or blank values. The gain is set anew for each, so one case cannot
    // hide another's result.
    for (const char* value : { "nan", "NaN", "inf", "-inf", "1e999", "abc", "", "0x10", " " })
    {
        setGain (-4.0f);
        load (test::stateBlobAround (xmlText (juce::String ("<VantoSkeletonParams><PARAM id=\"gain_dB\" value=\"") + value
                               + "\"/></VantoSkeletonParams>")));
        EXPECT_TRUE (std::isfinite (gain())) << value;
        EXPECT_FLOAT_EQ (gain(), -4.0f) << value;
    }

    // Finite values outside the range are the parameter's to clamp.
    load (test::stateBlobAround (xmlText ("<VantoSkeletonParams><PARAM id=\"gain_dB\" value=\"1e6\"/></VantoSkeletonParams>")));
    // 1e6 is finite, so it reaches the parameter, whose upper limit of 12 then applies.
    EXPECT_FLOAT_EQ (gain(), 12.0f);
}

// A host that runs with a comma as its decimal separator saves and reopens a session: every value
// comes back, none is taken for malformed and replaced.
TEST_F (StateBlobTest, RoundTripUnderACommaLocale)
{
    // Declared first so that the locale stays in force for the saves and loads below, until the
    // test ends.
    test::ScopedCommaLocale comma;
    // Without a comma locale the rest would pass and prove nothing, so the test stops here
    // instead.
    ASSERT_TRUE (comma.isActive()) << "no German or French locale could be set or generated";

    setGain (-12.5f);
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    EXPECT_TRUE (textOf (saved).contains ("value=\"-12.5\"")) << "written with a point whatever the locale";

    setGain (3.0f);
    load (saved);
    EXPECT_FLOAT_EQ (gain(), -12.5f);

    // A point together with an exponent: a conversion that follows the locale would stop at the
    // point and give -7.
    load (test::stateBlobAround (xmlText ("<VantoSkeletonParams><PARAM id=\"gain_dB\" value=\"-7.5e0\"/></VantoSkeletonParams>")));
    EXPECT_FLOAT_EQ (gain(), -7.5f);
}

TEST (StateBlobText, FiniteNumberText)
{
    // A sign, an exponent and surrounding spaces are allowed, and a decimal point is optional.
    for (const char* ok : { "0", "-20.0", "1e-3", "+4.5", " 3.0 ", "12" })
        EXPECT_TRUE (isFiniteNumberText (ok)) << ok;
    // 1e400 is well formed but exceeds the largest double, about 1.8e308. "-" and "e" contain no
    // digit, and "0x1p3" is a hexadecimal form that the C conversion functions would read as 8.
    for (const char* bad : { "", "nan", "inf", "-Infinity", "1e400", "1.0.0x", "abc", "0x1p3", "-", "e" })
        EXPECT_FALSE (isFiniteNumberText (bad)) << bad;
}

// Random mutations of a valid blob: nothing may crash, hang or leave a non-finite parameter.
TEST_F (StateBlobTest, MutatedBlobsAreSafe)
{
    juce::MemoryBlock valid;
    proc.getStateInformation (valid);

    // The fixed seed makes the sequence the same on every run, so the iteration number in a
    // failure message is enough to reproduce it.
    std::mt19937 rng (20261217);
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        // Edits start from the valid blob each time and do not pile up, while the processor keeps
        // whatever earlier iterations loaded.
        juce::MemoryBlock m (valid);
        auto* d = static_cast<juce::uint8*> (m.getData());
        const int edits = 1 + (int) (rng() % 4);
        for (int e = 0; e < edits; ++e)
        {
            // The size never reaches 0, since truncation keeps at least one byte, so the remainder
            // is defined and the position lies inside the block.
            const auto pos = rng() % m.getSize();
            switch (rng() % 4)
            {
                case 0: d[pos] = (juce::uint8) rng(); break;
                // Flips a single bit, which leaves the byte close to its old value.
                case 1: d[pos] ^= (juce::uint8) (1u << (rng() % 8)); break;
                // The new size is at most the old one, so this shortens the block or leaves it as
                // it is.
                case 2: m.setSize (pos + 1); break;
                // Picks one of 7 characters, mostly XML markup, which reach the structural checks
                // more often than random bytes do. The literal's closing zero is never picked.
                case 3: d[pos] = (juce::uint8) "<>!&\"/0"[rng() % 7]; break;
            }
            // Resizing may move the storage, so the pointer is fetched again before the next edit.
            d = static_cast<juce::uint8*> (m.getData());
        }
        load (m);
        // An edit may leave a valid document with another number in it, so the gain is free to
        // change; it just has to stay finite.
        ASSERT_TRUE (std::isfinite (gain())) << "iteration " << iteration;
        ASSERT_TRUE (proc.parameters.state.isValid());
    }
}
