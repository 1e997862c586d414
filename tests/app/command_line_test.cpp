/*
 * Tests parse_command_line_arguments and _parse_command_line. The first returns the options, an
 * optional exit code and the texts meant for standard output and standard error. The second is the
 * process entry: it prints those texts and exits, or returns the options. Options may be written
 * as unique prefixes, with their value either after = or as the next argument. Bad lines end with
 * a usage line, an error message and status 2, while help ends with status 0. Unknown arguments
 * are kept in options.ignored rather than rejected. A randomised test checks that no mix of tricky
 * arguments breaks these rules.
 */
#include "app/command_line.h"

#include "i18n/language_catalogs.h"

#include <gtest/gtest.h>
#include <random>

namespace orv {
namespace {

// Every error output starts with this usage line, and so does the help output.
const std::string USAGE =
    "usage: orv-upscaler [-h] [--integrated] [--owner-hwnd OWNER_HWND] [--language {DE,EN,ES,FR,IT}] "
    "[--input INPUT] [--output OUTPUT]\n";

CommandLineParse parse(const std::vector<std::string>& arguments) { return parse_command_line_arguments(arguments); }

TEST(CommandLine, NoArgumentsGiveTheDefaults) {
    const CommandLineParse parsed = parse({});
    EXPECT_FALSE(parsed.exit_code);
    EXPECT_FALSE(parsed.options.integrated);
    EXPECT_EQ(parsed.options.owner_hwnd, 0);
    EXPECT_FALSE(parsed.options.language);
    EXPECT_FALSE(parsed.options.input_path);
    EXPECT_FALSE(parsed.options.output_path);
    EXPECT_EQ(parsed.standard_error, "");
}

// Each option may take its value after = or as the next argument, and any unique prefix of an
// option name is accepted.
TEST(CommandLine, ReadsEveryOptionWithBlankOrEqualsAndUniquePrefixes) {
    const CommandLineParse parsed = parse({"--integrated", "--owner-hwnd", "123456", "--lang=IT", "--inp",
                                           "C:\\Fotos\\Strand.jpg", "--out=/tmp/a b.png"});
    ASSERT_FALSE(parsed.exit_code) << parsed.standard_error;
    EXPECT_TRUE(parsed.options.integrated);
    EXPECT_EQ(parsed.options.owner_hwnd, 123456);
    EXPECT_EQ(parsed.options.language, "IT");
    EXPECT_EQ(parsed.options.input_path, "C:\\Fotos\\Strand.jpg");
    EXPECT_EQ(parsed.options.output_path, "/tmp/a b.png");

    // Prefixes of the flag and of --owner-hwnd; the last value given wins.
    const CommandLineParse short_forms = parse({"--int", "--ow=7", "--owner-hwnd", " +8 ", "--input=", "--input", "-5"});
    ASSERT_FALSE(short_forms.exit_code) << short_forms.standard_error;
    EXPECT_TRUE(short_forms.options.integrated);
    // " +8 ", with spaces and a sign, still reads as 8, and it replaces the earlier 7.
    EXPECT_EQ(short_forms.options.owner_hwnd, 8);
    EXPECT_EQ(short_forms.options.input_path, "-5");  // a negative number is a value, not an option
}

TEST(CommandLine, UnknownArgumentsAreIgnored) {
    // Unknown options, stray words and everything after -- are kept in ignored in their order,
    // except -- itself. --lang DE before them still counts.
    const CommandLineParse parsed = parse({"--lang", "DE", "--foo", "1", "extra", "-x", "--bar=--language", "--", "--language", "xx"});
    ASSERT_FALSE(parsed.exit_code) << parsed.standard_error;
    EXPECT_EQ(parsed.options.language, "DE");
    EXPECT_EQ(parsed.options.ignored,
              (std::vector<std::string>{"--foo", "1", "extra", "-x", "--bar=--language", "--language", "xx"}));
    EXPECT_EQ(parse({"--foo", "1", "extra"}).options.language, std::nullopt);
    EXPECT_FALSE(parse({"--", "--in"}).exit_code) << "nothing after -- is an option";
}

// Negative handles clamp to 0. Values beyond the 64-bit range saturate: below it to 0, above it to
// INT64_MAX.
TEST(CommandLine, NegativeOwnerHandlesBecomeZeroAndHugeOnesStayHuge) {
    EXPECT_EQ(parse({"--owner-hwnd", "-5"}).options.owner_hwnd, 0);
    EXPECT_EQ(parse({"--owner-hwnd=-99999999999999999999999"}).options.owner_hwnd, 0);
    EXPECT_EQ(parse({"--owner-hwnd=99999999999999999999999"}).options.owner_hwnd, INT64_MAX);
}

TEST(CommandLine, BadCommandLinesEndWithUsageErrorAndStatusTwo) {
    // A value starting with -, such as --integrated or -h, is taken as an option, so the option
    // before it lacks its argument. An ambiguous prefix is reported even after --help, whereas a
    // bad language value after --help is not.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--language", "de"}, "argument --language: invalid choice: 'de' (choose from 'DE', 'EN', 'ES', 'FR', 'IT')"},
        {{"--language=PT"}, "argument --language: invalid choice: 'PT' (choose from 'DE', 'EN', 'ES', 'FR', 'IT')"},
        {{"--owner-hwnd", "x"}, "argument --owner-hwnd: invalid int value: 'x'"},
        {{"--owner-hwnd=12ab"}, "argument --owner-hwnd: invalid int value: '12ab'"},
        {{"--owner-hwnd="}, "argument --owner-hwnd: invalid int value: ''"},
        {{"--owner-hwnd", "1.5"}, "argument --owner-hwnd: invalid int value: '1.5'"},
        {{"--in", "a.png"}, "ambiguous option: --in could match --integrated, --input"},
        {{"--o=1"}, "ambiguous option: --o=1 could match --owner-hwnd, --output"},
        {{"--help", "--in"}, "ambiguous option: --in could match --integrated, --input"},
        {{"--input", "a.png", "--int", "--out", "b.png", "--o"}, "ambiguous option: --o could match --owner-hwnd, --output"},
        {{"--language"}, "argument --language: expected one argument"},
        {{"--input", "--integrated"}, "argument --input: expected one argument"},
        {{"--output", "-h"}, "argument --output: expected one argument"},
        {{"--integrated=yes"}, "argument --integrated: ignored explicit argument 'yes'"},
    };
    for (const auto& c : cases) {
        const CommandLineParse parsed = parse(c.arguments);
        EXPECT_EQ(parsed.exit_code, 2) << c.error;
        // The expected error output is the usage line, then "orv-upscaler: error: " and the case's
        // message.
        EXPECT_EQ(parsed.standard_error, USAGE + "orv-upscaler: error: " + c.error + "\n");
        EXPECT_EQ(parsed.standard_output, "");
    }
}

// Every spelling of help, including the prefix --he, prints the usage line and every option and
// ends with 0, even when a bad value follows it.
TEST(CommandLine, HelpPrintsTheUsageSummaryAndEndsWithStatusZero) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-h"}, {"--help"}, {"--he"}, {"--lang", "EN", "--help", "--language", "bad"}}) {
        const CommandLineParse parsed = parse(arguments);
        EXPECT_EQ(parsed.exit_code, 0);
        EXPECT_EQ(parsed.standard_output.rfind(USAGE, 0), 0u);
        for (const char* option : {"--integrated", "--owner-hwnd", "--language", "--input", "--output", "-h, --help"})
            EXPECT_NE(parsed.standard_output.find(option), std::string::npos) << option;
        EXPECT_EQ(parsed.standard_error, "");
    }
    // An error met before the help option ends the run first.
    EXPECT_EQ(parse({"--language", "de", "--help"}).exit_code, 2);
}

// The program name in the output is the last component of argv[0], so a Windows path gives
// orv-upscaler.exe. On success the entry returns the options instead of exiting.
TEST(CommandLine, TheProcessEntryPrintsAndExits) {
    const char* help[] = {"/opt/orv/orv-upscaler", "--help"};
    // EXPECT_EXIT runs the call in a child process, so its exit does not end the test.
    EXPECT_EXIT(_parse_command_line(2, help), testing::ExitedWithCode(0), "");
    const char* bad[] = {"C:\\Programme\\ORV\\orv-upscaler.exe", "--language", "de"};
    EXPECT_EXIT(_parse_command_line(3, bad), testing::ExitedWithCode(2),
                "usage: orv-upscaler.exe \\[-h\\].*\norv-upscaler.exe: error: argument --language: invalid choice: 'de'");
    const char* good[] = {"orv-upscaler", "--lang", "DE", "--foo", "1", "extra"};
    const CommandLineOptions options = _parse_command_line(6, good);
    EXPECT_EQ(options.language, "DE");
}

TEST(CommandLine, AnyCommandLineRunsOrEndsWithZeroOrTwo) {
    const std::vector<std::string> pool = {
        "--integrated", "--owner-hwnd", "--language", "--input", "--output", "--in", "--o", "--lang", "-h", "--help",
        "--", "-", "--=", "DE", "de", "12", "-7", "x", "", " ", "--foo", "--language=", "--owner-hwnd=9", "--int=1",
        "a b", "-x y", "\xC3\xA9", "--out=--", "--help=1"};
    // A fixed seed keeps the 5000 random command lines the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 5000; ++round) {
        // Each round uses between zero and five arguments, each drawn from the pool.
        std::vector<std::string> arguments(random() % 6);
        for (std::string& argument : arguments) argument = pool[random() % pool.size()];
        const CommandLineParse parsed = parse(arguments);
        // A run that goes on must hold a supported language and a non-negative handle. One that
        // ends must end with 0 and empty error output, or with 2 and a message.
        if (!parsed.exit_code) {
            EXPECT_TRUE(!parsed.options.language || is_supported_language(*parsed.options.language));
            EXPECT_GE(parsed.options.owner_hwnd, 0);
        } else {
            EXPECT_TRUE(*parsed.exit_code == 0 || *parsed.exit_code == 2);
            EXPECT_EQ(parsed.standard_error.empty(), *parsed.exit_code == 0);
        }
    }
}

}  // namespace
}  // namespace orv
