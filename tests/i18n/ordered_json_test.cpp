/*
 * parse_json builds JsonValue trees whose object members keep their text order. member() finds a
 * member by name or gives nullptr, and text() gives a string's decoded content or, for any other
 * value, its compact JSON form. Malformed input throws JsonError. The last test damages the
 * shipped languages.json at random to check that parsing either succeeds or throws only JsonError.
 */
#include "i18n/ordered_json.h"

#include "core/program_folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace orv {
namespace {

// members is walked in stored order, so the result shows the order that parsing kept.
std::vector<std::string> member_names(const JsonValue& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.members) names.push_back(name);
    return names;
}

TEST(OrderedJson, KeepsMembersInTextOrderAndADuplicateKeepsItsFirstPlaceWithTheLastValue) {
    // The repeated "zeta" keeps its first place among the members but takes the value "4" from its
    // second occurrence.
    const JsonValue value = parse_json(R"({"zeta": "1", "alpha": "2", "mid": "3", "zeta": "4"})");
    EXPECT_EQ(member_names(value), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(value.member("zeta")->text(), "4");
    EXPECT_EQ(value.member("missing"), nullptr);
}

TEST(OrderedJson, DecodesEscapesAndJoinsSurrogatePairs) {
    const JsonValue value = parse_json(R"("a\"b\\c\/d\n\t\u00e9\u20ac\ud83d\ude00")");
    EXPECT_EQ(value.text(), "a\"b\\c/d\n\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A surrogate without its partner cannot be stored as UTF-8; it becomes U+FFFD.
    EXPECT_EQ(parse_json(R"("x\ud800y")").text(), "x\xEF\xBF\xBDy");
    EXPECT_EQ(parse_json(R"("\udc00")").text(), "\xEF\xBF\xBD");
}

TEST(OrderedJson, GivesNonStringValuesTheirCompactJsonForm) {
    const JsonValue value =
        parse_json(R"({"n": -12.5e3, "t": true, "f": false, "z": null, "a": [1, "x", []], "o": {"k": {"q": 2}}})");
    // A number keeps its original spelling rather than being reformatted.
    EXPECT_EQ(value.member("n")->text(), "-12.5e3");
    EXPECT_EQ(value.member("t")->text(), "true");
    EXPECT_EQ(value.member("f")->text(), "false");
    EXPECT_EQ(value.member("z")->text(), "null");
    // Compact form separates array items with ", " and member names from values with ": ".
    EXPECT_EQ(value.member("a")->text(), "[1, \"x\", []]");
    EXPECT_EQ(value.member("o")->text(), "{\"k\": {\"q\": 2}}");
}

TEST(OrderedJson, RejectsMalformedText) {
    // Two thousand nested brackets must be refused, so nesting has a limit below that depth.
    const std::string deep(2000, '[');
    // Refused inputs include empty text, a leading byte-order mark, trailing text, trailing
    // commas, single quotes, raw tabs in strings, bad escapes, leading zeros, unfinished numbers
    // and literals, and malformed UTF-8 byte sequences.
    for (const std::string& bad : {
             std::string(""), std::string("   "), std::string("\xEF\xBB\xBF{}"), std::string("{} x"),
             std::string("{\"a\": 1,}"), std::string("[1 2]"), std::string("{'a': 1}"), std::string("{\"a\" 1}"),
             std::string("\"unterminated"), std::string("\"tab\there\""), std::string("\"\\x\""),
             std::string("\"\\u12G4\""), std::string("01"), std::string("1."), std::string("-"), std::string("1e"),
             std::string("tru"), std::string("\"\xC3\""), std::string("\"\xC0\xAF\""), std::string("\"\xED\xA0\x80\""),
             std::string("\"\xF4\x90\x80\x80\""), deep}) {
        // Only the first 40 bytes are printed, so the deep case gives a short message.
        EXPECT_THROW(parse_json(bad), JsonError) << "input: " << bad.substr(0, 40);
    }
}

TEST(OrderedJson, AcceptsWhatCommonReadersAccept) {
    EXPECT_EQ(parse_json(" \r\n\t{\"a\" : [ ] }\n").member("a")->items.size(), 0u);
    // NaN and Infinity are accepted and keep their spelling as text.
    EXPECT_EQ(parse_json("NaN").text(), "NaN");
    EXPECT_EQ(parse_json("-Infinity").text(), "-Infinity");
    EXPECT_EQ(parse_json("0.5E+2").text(), "0.5E+2");
    EXPECT_EQ(parse_json("\"\xF0\x9F\x98\x80\"").text(), "\xF0\x9F\x98\x80");
}

TEST(OrderedJson, DamagedLanguageFilesEitherParseOrFailCleanly) {
    // The shipped file must exist under RUNTIME_BASE_DIRECTORY and must parse before it is
    // damaged.
    const std::string original = test::read_file(RUNTIME_BASE_DIRECTORY / "languages.json");
    ASSERT_NO_THROW(parse_json(original));
    // The fixed seed makes all 300 rounds the same on every run.
    std::mt19937 random(7);
    const std::string bytes = "{}[]\",:\\u0 \n\xC3\xFF" "1e-";
    for (int round = 0; round < 300; ++round) {
        std::string damaged = original;
        // Each round makes one to four edits.
        for (int edit = 1 + static_cast<int>(random() % 4); edit > 0; --edit) {
            // at is always within the string, because the string is never empty here.
            const std::size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0: damaged[at] = bytes[random() % bytes.size()]; break;
                // erase removes up to 8 bytes and stops at the end of the string.
                case 1: damaged.erase(at, 1 + random() % 8); break;
                default: damaged.resize(at); break;
            }
            // Refilling an empty string with "{" keeps the next modulo by its size from dividing
            // by zero.
            if (damaged.empty()) damaged.assign(1, '{');
        }
        // Only JsonError is caught, so any other exception or a crash fails the test.
        try {
            parse_json(damaged);
        } catch (const JsonError&) {
        }
    }
}

}  // namespace
}  // namespace orv
