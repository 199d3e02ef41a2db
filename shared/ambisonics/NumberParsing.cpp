/*
 * Copies the number's characters from the text into a plain ASCII buffer, checking them against
 * the rules on the way, then has std::from_chars convert the buffer to a double. The sign stays
 * out of the buffer and is applied to the result at the end. Failure at either stage gives
 * nullopt.
 */
#include "NumberParsing.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vanto
{
namespace
{
bool isSpace (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

std::optional<double> parseNumber (juce::StringRef text, NumberRules rules)
{
    auto p = text.text;
    if (rules.allowSurroundingSpace)
        while (isSpace (*p))
            ++p;

    // The number's characters, all ASCII, are collected for the locale-independent conversion.
    std::string number;
    // std::from_chars refuses a leading '+', so the sign is remembered here instead of being
    // copied.
    bool negative = false;
    if (rules.allowSign && (*p == '+' || *p == '-'))
    {
        negative = *p == '-';
        ++p;
    }

    int mantissaDigits = 0;
    auto takeDigits = [&] (int& count) {
        for (; isDigit (*p); ++p, ++count)
            number += static_cast<char> (*p);
    };
    takeDigits (mantissaDigits);

    if (! rules.integerOnly)
    {
        // Digits on both sides of the point share one count, so "5." and ".5" pass but "." alone
        // fails below.
        if (*p == '.')
        {
            number += '.';
            ++p;
            takeDigits (mantissaDigits);
        }
        // An exponent counts only when digits follow it; when only the leading number counts,
        // "2e" is the number 2 followed by text.
        if (mantissaDigits > 0 && (*p == 'e' || *p == 'E'))
        {
            // Looks ahead without moving p, so "2e+" with leadingNumberOnly still converts as 2.
            auto afterE = p + 1;
            const bool signedExponent = *afterE == '+' || *afterE == '-';
            if (isDigit (*(signedExponent ? afterE + 1 : afterE)))
            {
                number += 'e';
                if (signedExponent)
                    number += static_cast<char> (*afterE);
                p = signedExponent ? afterE + 1 : afterE;
                int exponentDigits = 0;
                takeDigits (exponentDigits);
            }
            else if (! rules.leadingNumberOnly)
            {
                return std::nullopt;
            }
        }
    }

    if (mantissaDigits == 0)
        return std::nullopt;

    if (! rules.leadingNumberOnly)
    {
        if (rules.allowSurroundingSpace)
            while (isSpace (*p))
                ++p;
        // After "12 " in "12 3", p stands on the 3, so the text is refused.
        if (! p.isEmpty())
            return std::nullopt;
    }

    double value = 0.0;
    const auto* first = number.data();
    const auto* last = first + number.size();
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);
    // An exponent too large for a double, as in "1e999", sets error and ends here.
    if (error != std::errc() || end != last || ! std::isfinite (value))
        return std::nullopt;
    return negative ? -value : value;
}
} // namespace vanto
