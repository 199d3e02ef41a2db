#pragma once

// OSC 1.0 datagrams written byte by byte for tests, so a test can also write what no client would.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace rotate_test
{
/** OSC 1.0 bytes written by hand, so a test can also write what no client would. */
struct OscBytes
{
    std::vector<std::uint8_t> data;

    OscBytes& raw (std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            data.push_back (static_cast<std::uint8_t> (b));
        return *this;
    }
    OscBytes& str (const char* s) // NUL-terminated, padded to four bytes
    {
        const auto n = std::strlen (s);
        data.insert (data.end(), s, s + n);
        do
            data.push_back (0);
        while (data.size() % 4 != 0);
        return *this;
    }
    OscBytes& i32 (std::uint32_t v)
    {
        return raw ({ static_cast<int> (v >> 24) & 0xff, static_cast<int> (v >> 16) & 0xff, static_cast<int> (v >> 8) & 0xff,
                      static_cast<int> (v) & 0xff });
    }
    OscBytes& f32 (float f)
    {
        std::uint32_t v = 0;
        std::memcpy (&v, &f, 4);
        return i32 (v);
    }
    OscBytes& bundleHeader() { return str ("#bundle").i32 (0).i32 (1); } // time tag "immediately"
    OscBytes& element (const OscBytes& e)
    {
        i32 (static_cast<std::uint32_t> (e.data.size()));
        data.insert (data.end(), e.data.begin(), e.data.end());
        return *this;
    }
};

inline OscBytes message (const char* address, std::initializer_list<float> floats)
{
    OscBytes m;
    m.str (address);
    std::string tags = ",";
    tags.append (floats.size(), 'f');
    m.str (tags.c_str());
    for (float f : floats)
        m.f32 (f);
    return m;
}

/** `inner` wrapped in `depth` bundles, each holding only the next: written from the outside in,
    so even thousands of levels cost one pass. */
inline OscBytes nestedBundles (int depth, const OscBytes& inner)
{
    OscBytes out;
    for (int level = 0; level < depth; ++level)
    {
        out.bundleHeader();
        out.i32 (static_cast<std::uint32_t> (static_cast<std::size_t> (depth - level - 1) * 20 + inner.data.size()));
    }
    out.data.insert (out.data.end(), inner.data.begin(), inner.data.end());
    return out;
}
} // namespace rotate_test
