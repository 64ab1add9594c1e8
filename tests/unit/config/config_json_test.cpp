/*
 * Checks that reading and writing a configuration keeps its meaning and its member order, with one
 * fixed layout on output. Layout and number cases go through a parse and a write and compare the
 * text; the others look at the parsed value, at refused input or at the text form of single
 * members. Number spelling matters throughout, because a value has to come out with the digits it
 * came in with.
 */
#include "config/config_json.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// A refused text is reported and gives an empty string, so the optional is not read without a
// value and the caller's comparison fails too.
std::string roundTrip(const std::string& text)
{
    auto parsed = parseConfigJson(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? writeConfigJson(*parsed) : std::string();
}

TEST(ConfigJson, WritesTheCandidateLayout)
{
    const std::string text = "{\n"
                             "  \"b\": 1,\n"
                             "  \"a\": {\n"
                             "    \"empty\": {},\n"
                             "    \"none\": [],\n"
                             "    \"list\": [\n"
                             "      true,\n"
                             "      null,\n"
                             "      \"Финляндия ✓\"\n"
                             "    ]\n"
                             "  }\n"
                             "}";
    EXPECT_EQ(roundTrip(text), text);
    // Compact input comes out in the same layout, member order untouched.
    EXPECT_EQ(roundTrip(R"({"b":1,"a":{"empty":{},"none":[],"list":[true,null,"Финляндия ✓"]}})"), text);
}

TEST(ConfigJson, KeepsEveryNumberAsWritten)
{
    // Conversion to double would change several of these: the 30-digit integer would lose digits
    // and 1.10 would become 1.1.
    for (const char* number : {"0", "-7", "443", "18446744073709551615", "123456789012345678901234567890", "1.0",
                               "1.10", "0.1", "-0.5", "1e5", "2.5E-3", "50.0", "1.7976931348623157e308"}) {
        const std::string text = std::string("[\n  ") + number + "\n]";
        EXPECT_EQ(roundTrip(text), text) << number;
    }
}

TEST(ConfigJson, EscapesOnlyWhatJsonRequires)
{
    auto parsed = parseConfigJson(R"(["q\"b\\s\/ \b\f\n\r\t \u0001\u001F \u00e9 \ud83d\ude00"])");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(writeConfigJson(*parsed), "[\n  \"q\\\"b\\\\s/ \\b\\f\\n\\r\\t \\u0001\\u001f é 😀\"\n]");
}

TEST(ConfigJson, RepeatedNameKeepsFirstPlaceAndLastValue)
{
    auto parsed = parseConfigJson(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(writeConfigJson(*parsed), "{\n  \"a\": 3,\n  \"b\": 2\n}");

    // Large objects take the indexed path; the rule is the same.
    std::string big = "{";
    for (int i = 0; i < 100; ++i)
        big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Repeats k5 after k0 to k99, so 101 members are read and 100 remain, with k5 still at index
    // 5.
    big += "\"k5\":\"again\"}";
    auto bigParsed = parseConfigJson(big);
    ASSERT_TRUE(bigParsed);
    EXPECT_EQ(bigParsed->size(), 100u);
    EXPECT_EQ(bigParsed->begin().key(), "k0");
    EXPECT_EQ((*bigParsed)["k5"], "again");
    EXPECT_EQ(std::next(bigParsed->begin(), 5).key(), "k5");
}

TEST(ConfigJson, RefusesMalformedAndTooDeepText)
{
    // Numbers beyond the double range are refused with the document.
    for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{} x", "nul", "\"\xff\"", "{\"a\" 1}", "01", "[1e999]"})
        EXPECT_FALSE(parseConfigJson(std::string(text))) << text;

    // The limit itself is allowed; one level more is refused.
    const int depth = kMaxConfigJsonDepth;
    EXPECT_TRUE(parseConfigJson(std::string(depth, '[') + std::string(depth, ']')));
    EXPECT_FALSE(parseConfigJson(std::string(depth + 1, '[') + std::string(depth + 1, ']')));
    // Far deeper input is refused without exhausting the stack.
    EXPECT_FALSE(parseConfigJson(std::string(1'000'000, '[')));
}

TEST(ConfigJson, TextFormAndNumbers)
{
    auto parsed = parseConfigJson(R"({"s":"x","n":null,"i":-3,"f":2.50,"b":true,"o":{"k":1},"a":[1]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(memberTextForm(*parsed, "s"), "x");
    // A null member and a missing one give the same empty text.
    EXPECT_EQ(memberTextForm(*parsed, "n"), "");
    EXPECT_EQ(memberTextForm(*parsed, "missing"), "");
    EXPECT_EQ(memberTextForm(*parsed, "i"), "-3");
    EXPECT_EQ(memberTextForm(*parsed, "f"), "2.50");
    EXPECT_EQ(memberTextForm(*parsed, "b"), "true");
    EXPECT_EQ(memberTextForm(*parsed, "o"), R"({"k":1})");
    EXPECT_EQ(memberTextForm(*parsed, "a"), "[1]");
    // The text form above keeps 2.50 as written, while the numeric form is the value 2.5; a string
    // member yields no number.
    EXPECT_EQ(jsonNumber((*parsed)["f"]), 2.5);
    EXPECT_EQ(jsonNumber((*parsed)["i"]), -3.0);
    EXPECT_FALSE(jsonNumber((*parsed)["s"]));
}

} // namespace
} // namespace lumora
