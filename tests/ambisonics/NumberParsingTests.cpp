#include "NumberParsing.h"
#include "ScopedCommaLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vanto;

namespace
{
struct Row
{
    const char* text;
    std::optional<double> value;
};

void expectTable (const NumberRules& rules, std::initializer_list<Row> rows, const char* ruleName)
{
    for (const auto& row : rows)
    {
        const auto v = parseNumber (row.text, rules);
        EXPECT_EQ (v.has_value(), row.value.has_value()) << ruleName << ": \"" << row.text << '"';
        if (v && row.value)
        {
            EXPECT_EQ (*v, *row.value) << ruleName << ": \"" << row.text << '"';
        }
    }
}

NumberRules tokenRules()
{
    NumberRules r;
    r.allowSurroundingSpace = false;
    return r;
}

NumberRules storedPortRules()
{
    NumberRules r;
    r.integerOnly = true;
    r.allowSign = false;
    return r;
}

NumberRules typedPortRules()
{
    NumberRules r;
    r.integerOnly = true;
    r.leadingNumberOnly = true;
    return r;
}

void expectEveryRuleSet()
{
    // Stored state and stored integers: a decimal number filling the text, white space around it.
    expectTable ({},
                 { { "0", 0.0 }, { "-20.0", -20.0 }, { "1e-3", 0.001 }, { "+4.5", 4.5 }, { " 3.0 ", 3.0 }, { "\t12\n", 12.0 },
                   { ".5", 0.5 }, { "7.", 7.0 }, { "2.5E2", 250.0 }, { "0.1", 0.1 }, { "-1.7976931348623157e308", -1.7976931348623157e308 },
                   { "", std::nullopt }, { " ", std::nullopt }, { "nan", std::nullopt }, { "inf", std::nullopt },
                   { "-Infinity", std::nullopt }, { "1e400", std::nullopt }, { "1.0.0", std::nullopt }, { "0x1p3", std::nullopt },
                   { "-", std::nullopt }, { "e", std::nullopt }, { "1e", std::nullopt }, { "1,5", std::nullopt },
                   { "12abc", std::nullopt }, { "- 1", std::nullopt }, { "1 2", std::nullopt } },
                 "stored value");
    // Link message tokens: the same, but a token holds no white space.
    expectTable (tokenRules(),
                 { { "45", 45.0 }, { "-12.5", -12.5 }, { "1e39", 1e39 }, { " 1", std::nullopt }, { "1 ", std::nullopt },
                   { "1,5", std::nullopt }, { "nan", std::nullopt } },
                 "link token");
    // A stored port: digits only.
    expectTable (storedPortRules(),
                 { { "9001", 9001.0 }, { " 9001 ", 9001.0 }, { "0009001", 9001.0 }, { "99999999999", 99999999999.0 },
                   { "-5", std::nullopt }, { "+5", std::nullopt }, { "1e3", std::nullopt }, { "9001x", std::nullopt },
                   { "90.5", std::nullopt }, { "", std::nullopt } },
                 "stored port");
    // A typed port: the leading whole number, as C's atoi reads it, whatever follows.
    expectTable (typedPortRules(),
                 { { "9001", 9001.0 }, { "  9001abc", 9001.0 }, { "\t+80", 80.0 }, { "-5", -5.0 }, { "90.5", 90.0 },
                   { "12e3", 12.0 }, { "abc", std::nullopt }, { "", std::nullopt }, { "+", std::nullopt },
                   { "- 80", std::nullopt } },
                 "typed port");
    NumberRules leadingDecimal;
    leadingDecimal.leadingNumberOnly = true;
    expectTable (leadingDecimal, { { "2e", 2.0 }, { "2e5x", 2e5 }, { "1.5,0", 1.5 } }, "leading decimal");
}
} // namespace

TEST (NumberParsing, RuleSets)
{
    expectEveryRuleSet();
}

// Hosts built on GUI toolkits set the user's locale at start-up; with a comma as the decimal
// separator the C library's own readers stop at the point. The parser reads the same everywhere.
TEST (NumberParsing, ReadsTheSameUnderACommaLocale)
{
    test::ScopedCommaLocale comma;
    ASSERT_TRUE (comma.isActive()) << "no German or French locale could be set or generated";
    EXPECT_NE (std::strtod ("0.5", nullptr), 0.5) << "the C library now stops at the point";

    expectEveryRuleSet();
}
