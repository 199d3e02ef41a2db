#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vanto
{
/** What a number in a text may look like. The defaults read a plain decimal number that fills the
    whole text, white space around it aside, as stored state and link messages hold them. */
struct NumberRules
{
    /** Digits only: no decimal point and no exponent. */
    bool integerOnly = false;
    /** A leading '+' or '-'. */
    bool allowSign = true;
    /** Spaces, tabs and line breaks before (and, for a whole text, after) the number. */
    bool allowSurroundingSpace = true;
    /** Only the number at the start of the text counts, whatever follows it, the way C's atoi
        reads a typed number ("9001abc" gives 9001); otherwise the number must be the whole text. */
    bool leadingNumberOnly = false;
};

/** The one number parser of the suite: reads decimal text the same way under every locale (a
    host may run with a comma as its decimal separator; the text always uses a point), and gives
    nothing for text that breaks the rules or a number that is not finite. Accepts
    [+-] digits [. digits] [e [+-] digits], or [+-] . digits [...]; never "nan", "inf", hexadecimal
    or a comma. The value is the correctly rounded double. */
std::optional<double> parseNumber (juce::StringRef text, NumberRules rules = {});
} // namespace vanto
