/*
 * Tests format_text, which replaces {name} placeholders with values from a FormatArgs map; "{{"
 * and "}}" stand for literal braces. A bad pattern throws FormatError with a message that names
 * the problem.
 */
#include "core/text_format.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(TextFormat, FillsNamedPlaceholdersAndEscapedBraces) {
    const FormatArgs args{{"w", "1920"}, {"h", "1080"}, {"path", "C:\\{x}"}};
    EXPECT_EQ(format_text("{w} × {h} px", args), "1920 × 1080 px");
    EXPECT_EQ(format_text("{{w}} is {w}", args), "{w} is 1920");
    EXPECT_EQ(format_text("}}{{", args), "}{");
    // Values are inserted as they stand, braces in them are not read again.
    EXPECT_EQ(format_text("at {path}", args), "at C:\\{x}");
    EXPECT_EQ(format_text("", args), "");
    EXPECT_EQ(format_text("no placeholders", {}), "no placeholders");
}

TEST(TextFormat, BadPatternsFailNamingTheProblem) {
    // Each case gives a word the error message must contain: the missing name, the unmatched
    // brace, or "empty" for {}.
    const struct { const char* pattern; const char* names; } cases[] = {
        {"{missing}", "missing"},
        {"lone { brace", "'{'"},
        {"lone } brace", "'}'"},
        {"{unclosed", "'{'"},
        {"{}", "empty"},
        {"{a{b}}", "'{'"},
    };
    for (const auto& c : cases) {
        try {
            format_text(c.pattern, {{"a", "1"}});
            ADD_FAILURE() << "no error for " << c.pattern;
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << c.pattern << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace orv
