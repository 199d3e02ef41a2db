// The bounded OSC reader on its own: which datagrams it reads and into what, which it rejects and
// why, and that no bytes at all (cut, flipped, nested, random, lying about sizes) make it read
// outside the datagram or accept anything that is not exactly well-formed.

#include "OscBytes.h"
#include "OscReader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

using namespace rotate_test;
namespace osc = vanto::osc;

namespace
{
/** A datagram as the reader leaves it, in plain values: "address:ff(1,2)" style summaries. */
std::vector<std::string> summary (const osc::Datagram& d)
{
    // The tags of one message are gathered before its values, so a message "/ypr" with 10, 20 and
    // 30 gives "/ypr:fff(10.00,20.00,30.00)". Address and text are copied into the strings, so the
    // result stays usable after the datagram's bytes are gone.
    std::vector<std::string> out;
    for (int i = 0; i < d.numMessages; ++i)
    {
        const auto& m = d.messages[static_cast<size_t> (i)];
        std::string s (m.address);
        s += ":";
        for (int k = 0; k < m.numArguments; ++k)
            s += d.argument (m, k).type;
        s += "(";
        for (int k = 0; k < m.numArguments; ++k)
        {
            const auto& a = d.argument (m, k);
            if (k > 0)
                s += ",";
            // std::to_string writes six decimals and the cut keeps five characters, sign and point
            // included: 10 gives "10.00", 1 gives "1.000" and -20 gives "-20.0". Expected strings
            // in the tables must be written in this form. An 'r' prints its bits as one unsigned
            // decimal, and what is left, strings and blobs, prints as raw characters.
            if (a.type == 'f')
                s += std::to_string (a.float32()).substr (0, 5);
            else if (a.type == 'i')
                s += std::to_string (a.int32());
            else if (a.type == 'r')
                s += std::to_string (a.bits);
            else
                s += std::string (reinterpret_cast<const char*> (a.bytes), a.size);
        }
        s += ")";
        out.push_back (s);
    }
    return out;
}

/** Every view the reader produced lies inside the datagram's bytes. */
void expectViewsInside (const osc::Datagram& d, const std::vector<std::uint8_t>& bytes, const std::string& what)
{
    const auto* begin = reinterpret_cast<const char*> (bytes.data());
    const auto* end = begin + bytes.size();
    // The counts are checked first because the loops below index with them. An ASSERT here leaves
    // only this helper, not the calling test, so a caller goes on to its next datagram after a
    // failure.
    ASSERT_LE (d.numMessages, osc::maxElements) << what;
    ASSERT_LE (d.numArguments, osc::maxArguments) << what;
    for (int i = 0; i < d.numMessages; ++i)
    {
        const auto& m = d.messages[static_cast<size_t> (i)];
        ASSERT_GE (m.address.data(), begin) << what;
        // The end itself is allowed, since a view may finish exactly with the last byte.
        ASSERT_LE (m.address.data() + m.address.size(), end) << what;
        // Messages share one argument array and each owns a range of it, so the range has to stop
        // within the arguments counted for the whole datagram.
        ASSERT_LE (m.firstArgument + m.numArguments, d.numArguments) << what;
        for (int k = 0; k < m.numArguments; ++k)
        {
            const auto& a = d.argument (m, k);
            // Only strings and blobs are used through a pointer and a size; the numeric types are
            // taken from the argument's own value and have no range to check.
            if (a.type == 's' || a.type == 'b')
            {
                ASSERT_GE (reinterpret_cast<const char*> (a.bytes), begin) << what;
                ASSERT_LE (reinterpret_cast<const char*> (a.bytes) + a.size, end) << what;
            }
        }
    }
}

// The strings and blobs in d point into bytes, so the vector has to outlive any use of them.
// Counts can still be read afterwards.
osc::Error readBytes (const std::vector<std::uint8_t>& bytes, osc::Datagram& d)
{
    return osc::read (bytes.data(), bytes.size(), d);
}

OscBytes blob (std::initializer_list<int> bytes)
{
    OscBytes b;
    // The size written is the unpadded one. blob ({ 'x' }) becomes a size of 1, the 'x' and three
    // zeros, eight bytes in all, while an empty blob is just its four size bytes.
    b.i32 (static_cast<std::uint32_t> (bytes.size())).raw (bytes);
    while (b.data.size() % 4 != 0)
        b.raw ({ 0 });
    return b;
}

// The left side is taken by value, so the caller's bytes stay as they were. Nothing is padded
// here: both parts must already be whole multiples of four, or what follows would be misaligned.
OscBytes join (OscBytes a, const OscBytes& b)
{
    a.data.insert (a.data.end(), b.data.begin(), b.data.end());
    return a;
}
} // namespace

TEST (OscReader, ReadsWellFormedDatagrams)
{
    OscBytes twoInBundle;
    twoInBundle.bundleHeader().element (message ("/yaw", { 10 })).element (message ("/pitch", { -20 }));
    // The inner bundle sits between two plain messages, so the expected order a, b, c shows that
    // nested messages are listed where they occur, not after the outer ones.
    OscBytes nested;
    nested.bundleHeader()
        .element (message ("/a", { 1 }))
        .element (OscBytes().bundleHeader().element (message ("/b", { 2 })))
        .element (message ("/c", { 3 }));

    // Strings carry a terminator and blobs do not, which the padding rows rely on: "abcd" takes
    // eight bytes as a string, but 'w', 'x', 'y', 'z' take four after the blob's size.
    const struct
    {
        const char* what;
        OscBytes bytes;
        std::vector<std::string> messages;
    } table[] {
        { "three floats", message ("/ypr", { 10, 20, 30 }), { "/ypr:fff(10.00,20.00,30.00)" } },
        { "no arguments", OscBytes().str ("/ping").str (","), { "/ping:()" } },
        { "int and colour", OscBytes().str ("/x").str (",ir").i32 (0xffffffd6u).i32 (0x11223344u), { "/x:ir(-42,287454020)" } },
        { "strings of every padding", OscBytes().str ("/s").str (",ssss").str ("").str ("abc").str ("abcd").str ("abcdefg"),
          { "/s:ssss(,abc,abcd,abcdefg)" } },
        { "blobs of every padding", join (join (join (OscBytes().str ("/b").str (",bbb"), blob ({})), blob ({ 'x' })), blob ({ 'w', 'x', 'y', 'z' })),
          { "/b:bbb(,x,wxyz)" } },
        { "address of every allowed kind", OscBytes().str ("//a*b?[c-d]{e,f}!~").str (","), { "//a*b?[c-d]{e,f}!~:()" } },
        { "empty bundle", OscBytes().bundleHeader(), {} },
        { "bundle", twoInBundle, { "/yaw:f(10.00)", "/pitch:f(-20.0)" } },
        { "nested bundle in order", nested, { "/a:f(1.000)", "/b:f(2.000)", "/c:f(3.000)" } },
        { "deepest nesting read", nestedBundles (osc::maxBundleDepth, message ("/yaw", { 5 })), { "/yaw:f(5.000)" } },
    };

    for (const auto& row : table)
    {
        osc::Datagram d;
        // A rejected row ends the test here, because the comparisons below only mean something for
        // a datagram that was read.
        ASSERT_EQ (readBytes (row.bytes.data, d), osc::Error::none) << row.what;
        EXPECT_EQ (summary (d), row.messages) << row.what;
        expectViewsInside (d, row.bytes.data, row.what);
    }
}

TEST (OscReader, RejectsEverythingElseWhole)
{
    using E = osc::Error;
    const auto valid = message ("/yaw", { 45 });

    // As many messages or arguments as the reader takes, and one more.
    OscBytes fullBundle, overfullBundle;
    // The outer bundle itself uses up one of the maxElements, so maxElements - 1 messages fill it
    // and one more is expected to give tooManyElements.
    fullBundle.bundleHeader();
    for (int i = 0; i < osc::maxElements - 1; ++i)
        fullBundle.element (valid);
    overfullBundle = fullBundle;
    overfullBundle.element (valid);
    // Builds a message with n integer arguments, tags and values matching, so that only the number
    // of arguments can be at fault. For n = 13100 that is 8 bytes of address, 13104 of tags and
    // 52400 of values, 65512 together.
    const auto manyArguments = [] (int n) {
        OscBytes m;
        m.str ("/many").str (("," + std::string (static_cast<size_t> (n), 'i')).c_str());
        for (int i = 0; i < n; ++i)
            m.i32 (static_cast<std::uint32_t> (i));
        return m;
    };

    // The sizes near 2^32 are there for wraparound: 0xffffffff rounded up to a multiple of four
    // would become 0 in 32 bits, and 0xfffffffc is a proper multiple of four, so only a comparison
    // with the bytes left can reject it. The element size 13 has 20 bytes behind it, so it is
    // wrong for its alignment alone.
    const struct
    {
        const char* what;
        OscBytes bytes;
        // Some rows break several rules, and the code expected then also fixes which check comes
        // first. Two bytes are "empty" rather than "truncated", and 3300 bundles are "tooLarge"
        // before they are "tooDeep". An element of size 8 ends right after the padded "/yaw", so
        // its tags count as missing although they follow in the datagram.
        E error;
    } table[] {
        { "stray UTF-8 continuation bytes in the address", OscBytes().raw ({ 0x2f, 0x80, 0x80, 0x80, 0xaf, 0, 0, 0 }).str (",f").f32 (1),
          E::badAddress },
        { "UTF-8 letter in the address", OscBytes().raw ({ '/', 0xc3, 0xa9, 0 }).str (",f").f32 (1), E::badAddress },
        { "space in the address", OscBytes().str ("/y w").str (",f").f32 (1), E::badAddress },
        { "'#' in the address", OscBytes().str ("/y#w").str (",f").f32 (1), E::badAddress },
        { "control character in the address", OscBytes().raw ({ '/', 'a', 0x07, 0 }).str (",f").f32 (1), E::badAddress },
        { "DEL in the address", OscBytes().raw ({ '/', 'a', 0x7f, 0 }).str (",f").f32 (1), E::badAddress },
        { "neither message nor bundle", OscBytes().str ("yaw").str (",f").f32 (1), E::notOsc },
        { "shorter than four bytes", OscBytes().raw ({ '/', 0 }), E::empty },
        { "size not a multiple of four", OscBytes (valid).raw ({ 0 }), E::truncated },
        { "no type tags", OscBytes().str ("/yaw").f32 (45), E::badTypeTags },
        { "type tags without comma", OscBytes().str ("/yaw").str ("f").f32 (45), E::badTypeTags },
        { "double", OscBytes().str ("/yaw").str (",d").i32 (0).i32 (0), E::unsupportedType },
        { "64-bit integer", OscBytes().str ("/yaw").str (",h").i32 (0).i32 (0), E::unsupportedType },
        { "true", OscBytes().str ("/yaw").str (",T"), E::unsupportedType },
        { "array", OscBytes().str ("/yaw").str (",[f]").f32 (1), E::unsupportedType },
        { "address without terminator", OscBytes().raw ({ '/', 'y', 'a', 'w' }), E::truncated },
        { "type tags without terminator", OscBytes().str ("/yaw").raw ({ ',', 'f', 'f', 'f' }), E::truncated },
        { "float missing", OscBytes().str ("/yaw").str (",f"), E::truncated },
        { "string without terminator", OscBytes().str ("/yaw").str (",s").raw ({ '4', '5', '4', '5' }), E::truncated },
        { "padding not zero", OscBytes().raw ({ '/', 'y', 'a', 'w', 0, 1, 1, 1 }).str (",f").f32 (45), E::badPadding },
        { "type tag padding not zero", OscBytes().str ("/yaw").raw ({ ',', 'f', 0, 'x' }).f32 (45), E::badPadding },
        { "string padding not zero", OscBytes().str ("/s").str (",s").raw ({ 'a', 0, 'b', 0 }), E::badPadding },
        { "blob padding not zero", OscBytes().str ("/b").str (",b").i32 (1).raw ({ 'x', 0, 0, 1 }), E::badPadding },
        { "blob longer than the datagram", OscBytes().str ("/b").str (",b").i32 (1000).raw ({ 1, 2, 3, 4 }), E::truncated },
        { "blob size 0x7fffffff", OscBytes().str ("/b").str (",b").i32 (0x7fffffffu).raw ({ 1, 2, 3, 4 }), E::truncated },
        { "blob size 0xfffffff0", OscBytes().str ("/b").str (",b").i32 (0xfffffff0u).raw ({ 1, 2, 3, 4 }), E::truncated },
        { "blob size 0xffffffff", OscBytes().str ("/b").str (",b").i32 (0xffffffffu), E::truncated },
        { "blob without room for its padding", OscBytes().str ("/b").str (",b").i32 (5).raw ({ 1, 2, 3, 4 }), E::truncated },
        { "bytes after the arguments", OscBytes (valid).f32 (1), E::trailingBytes },
        { "bundle with a wrong tag", OscBytes().str ("#bundlx").i32 (0).i32 (1).element (valid), E::notOsc },
        { "bundle without time tag", OscBytes().str ("#bundle").i32 (0), E::truncated },
        { "element size 0", OscBytes().bundleHeader().i32 (0).element (valid), E::badSize },
        { "element size 4", OscBytes().bundleHeader().i32 (4).str ("/a"), E::badSize },
        { "element size not a multiple of four", OscBytes().bundleHeader().i32 (13).str ("/yaw").str (",f").f32 (45).raw ({ 0, 0, 0, 0 }),
          E::badSize },
        { "element longer than the datagram", OscBytes().bundleHeader().i32 (1000).str ("/yaw").str (",f").f32 (45), E::badSize },
        { "element size 0xfffffffc", OscBytes().bundleHeader().i32 (0xfffffffcu).str ("/yaw").str (",f").f32 (45), E::badSize },
        { "element shorter than its message", OscBytes().bundleHeader().i32 (8).str ("/yaw").str (",f").f32 (45), E::badTypeTags },
        { "element size cut", OscBytes().bundleHeader().element (valid).raw ({ 0, 0 }), E::truncated },
        { "element neither message nor bundle", OscBytes().bundleHeader().element (OscBytes().str ("yaw").str (",")), E::notOsc },
        { "one bundle too deep", nestedBundles (osc::maxBundleDepth + 1, valid), E::tooDeep },
        { "3274 bundles deep, as many as 64 kB hold", nestedBundles (3274, valid), E::tooDeep },
        { "3300 bundles deep", nestedBundles (3300, valid), E::tooLarge },
        { "one element too many", overfullBundle, E::tooManyElements },
        { "one argument too many", manyArguments (osc::maxArguments + 1), E::tooManyArguments },
        { "13100 arguments", manyArguments (13100), E::tooManyArguments },
    };

    for (const auto& row : table)
    {
        osc::Datagram d;
        // The streamed part runs only when the comparison fails; the second read of the same bytes
        // is there to name the error that was returned.
        EXPECT_EQ (readBytes (row.bytes.data, d), row.error) << row.what << ": " << osc::describe (readBytes (row.bytes.data, d));
        // A rejection must leave nothing behind, even when a good message came first: the row
        // "element size cut" has a complete "/yaw" before the fault.
        EXPECT_EQ (d.numMessages, 0) << row.what;
        EXPECT_EQ (d.numArguments, 0) << row.what;
    }

    // The limits themselves are read.
    osc::Datagram d;
    EXPECT_EQ (readBytes (fullBundle.data, d), E::none);
    EXPECT_EQ (d.numMessages, osc::maxElements - 1);
    // The bytes are a temporary that is gone after this statement, so only counts may be read from
    // d below, not strings or blobs.
    EXPECT_EQ (readBytes (manyArguments (osc::maxArguments).data, d), E::none);
    EXPECT_EQ (d.messages[0].numArguments, osc::maxArguments);
    // All zeros is neither a message nor a bundle, so the expected tooLarge also shows that the
    // size is judged before the content.
    std::vector<std::uint8_t> huge (osc::maxDatagramSize + 4, 0);
    EXPECT_EQ (readBytes (huge, d), E::tooLarge);
}

// A cut of a valid datagram reads only where it ends exactly between two elements of the outermost
// bundle (then as the elements before it); every other cut is rejected. With zero bytes appended
// to the next multiple of four, a cut may also read where those zeros stand for bytes of a time
// tag or a number, but again only as the elements before that end. Every single flipped bit gives
// either a read that stays inside the bytes or a rejection.
TEST (OscReader, CutsAndFlipsNeverReadOutside)
{
    // The inner bundle is 64 bytes: 16 of header, 20 for "/roll" with its size and 28 for the
    // string and blob message with its size. The blob holds three bytes, and the last 0 is its
    // padding.
    OscBytes inner;
    inner.bundleHeader().element (message ("/roll", { 20 })).element (OscBytes().str ("/s").str (",sb").str ("text").i32 (3).raw ({ 1, 2, 3, 0 }));
    OscBytes outer;
    outer.bundleHeader().element (message ("/yaw", { 10 })).element (inner).element (message ("/ypr", { 1, 2, 3 }));
    const auto& full = outer.data;

    // One datagram serves all reads of this test, so every read has to start its counts anew; the
    // cut at 16 expects 0 messages although the full datagram left 4.
    osc::Datagram d;
    ASSERT_EQ (readBytes (full, d), osc::Error::none);
    ASSERT_EQ (d.numMessages, 4);

    // Where the outer bundle's elements end, and how many messages lie before each end.
    const size_t yawEnd = 16 + 4 + message ("/yaw", { 10 }).data.size();
    const size_t innerEnd = yawEnd + 4 + inner.data.size();
    // With these messages the ends are 16, 36, 104 and 136. The gap between the inner bundle's two
    // elements, at 76, is no boundary: the outer element still claims 64 bytes and only 36 are
    // left.
    const std::map<size_t, int> boundaries { { 16, 0 }, { yawEnd, 1 }, { innerEnd, 3 }, { full.size(), 4 } };

    for (size_t n = 0; n < full.size(); ++n)
    {
        // Each cut gets a vector of its own, so the bytes cut off do not simply follow in memory
        // where a read past the end would find them.
        std::vector<std::uint8_t> cut (full.begin(), full.begin() + static_cast<std::ptrdiff_t> (n));
        const auto boundary = boundaries.find (n);
        if (boundary != boundaries.end())
        {
            EXPECT_EQ (readBytes (cut, d), osc::Error::none) << "cut at " << n;
            EXPECT_EQ (d.numMessages, boundary->second) << "cut at " << n;
        }
        else
        {
            EXPECT_NE (readBytes (cut, d), osc::Error::none) << "cut at " << n;
        }

        // Only the number of messages is compared after padding, since a value may change. A cut
        // at 33 keeps the first byte of the float 10, 0x41, and with three zeros it reads as 8.
        // Cuts at 133 to 135 are filled up to the full 136 bytes, which is why that size is among
        // the boundaries.
        while (cut.size() % 4 != 0)
            cut.push_back (0);
        if (readBytes (cut, d) == osc::Error::none)
        {
            const auto padded = boundaries.find (cut.size());
            // This has to be an ASSERT: the next line dereferences the iterator.
            ASSERT_NE (padded, boundaries.end()) << "cut at " << n << ", padded";
            EXPECT_EQ (d.numMessages, padded->second) << "cut at " << n << ", padded";
            expectViewsInside (d, cut, "cut at " + std::to_string (n));
        }
    }

    // No particular outcome is expected of a flip, since one inside a number or a letter of an
    // address can still be well-formed. Only the views of an accepted datagram are checked.
    for (size_t byte = 0; byte < full.size(); ++byte)
        for (int bit = 0; bit < 8; ++bit)
        {
            auto flipped = full;
            flipped[byte] = static_cast<std::uint8_t> (flipped[byte] ^ (1 << bit));
            if (readBytes (flipped, d) == osc::Error::none)
                expectViewsInside (d, flipped, "flip " + std::to_string (byte) + "." + std::to_string (bit));
        }
}

TEST (OscReader, RandomBytesNeverReadOutside)
{
    // The fixed seed repeats the same datagrams on each run with the same standard library, so the
    // index in a failure message is enough to find one again.
    std::mt19937 random (35);
    // The distribution works on int because the standard does not allow it for byte-sized types;
    // the values are narrowed when they are stored.
    std::uniform_int_distribution<int> byteValue (0, 255);
    std::uniform_int_distribution<int> length (0, 600);
    int read = 0;
    // Where there is room for eight bytes, indexes 0, 4, 8 start as a message "/ypr" and 2, 6, 10
    // as a bundle, whose tag fills the eight bytes with its terminator. Odd indexes stay fully
    // random.
    for (int i = 0; i < 20000; ++i)
    {
        std::vector<std::uint8_t> bytes (static_cast<size_t> (length (random)));
        for (auto& b : bytes)
            b = static_cast<std::uint8_t> (byteValue (random));
        // Half of them start like OSC, so the reader gets past its first checks.
        if (i % 2 == 0 && bytes.size() >= 8)
            std::memcpy (bytes.data(), i % 4 == 0 ? "/ypr\0\0\0\0" : "#bundle", 8);
        osc::Datagram d;
        if (readBytes (bytes, d) == osc::Error::none)
        {
            ++read;
            expectViewsInside (d, bytes, "random " + std::to_string (i));
        }
    }
    // The count is information only; what decides the test are the view checks in the loop.
    SUCCEED() << read << " of the random datagrams read as OSC";
}
