/*
 * Tests failure_report, which turns a captured exception and a list of places into Python-style
 * traceback text. It also tests the helpers for an exception's demangled type name and its
 * message. For a nested exception the report prints the cause first, then a linking paragraph,
 * then the outer exception.
 */
#include "core/failure_report.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace orv {
namespace {

struct DiskFull : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs f and returns the exception it threw, or null if it returned normally. This gives each test
// an exception_ptr like one caught in real code.
template <typename F>
std::exception_ptr capture(F&& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(FailureReport, HasHeaderPlacesAndDemangledTypeLast) {
    const auto error = capture([] { throw DiskFull("no space left on device"); });
    const std::string report = failure_report(error, {"stage Anwendungsordner", "_ensure_application_directories"});
    EXPECT_EQ(report,
              "Traceback (most recent call last):\n"
              "  in stage Anwendungsordner\n"
              "  in _ensure_application_directories\n"
              "DiskFull: no space left on device");
    EXPECT_EQ(exception_type_name(capture([] { throw std::out_of_range("x"); })), "out_of_range");
    // A thrown int still gets a type name, "int", but its message is empty.
    EXPECT_EQ(exception_type_name(capture([] { throw 42; })), "int");
    EXPECT_EQ(exception_message(capture([] { throw 42; })), "");
}

TEST(FailureReport, NestedFailuresAreDescribedCauseFirst) {
    const auto error = capture([] {
        try {
            throw std::invalid_argument("bad pixel");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("decoding failed"));
        }
    });
    // The inner invalid_argument has no places of its own, so its block holds only the header and
    // the type line. The given places go only under the outer exception.
    const std::string report = failure_report(error, {"_open_image"});
    EXPECT_EQ(report,
              "Traceback (most recent call last):\n"
              "invalid_argument: bad pixel\n"
              "\n"
              "The above exception was the direct cause of the following exception:\n"
              "\n"
              "Traceback (most recent call last):\n"
              "  in _open_image\n"
              "runtime_error: decoding failed");
}

TEST(FailureReport, EmptyMessageKeepsTheTypeAlone) {
    EXPECT_EQ(failure_report(capture([] { throw std::runtime_error(""); })),
              "Traceback (most recent call last):\nruntime_error");
    // A null exception_ptr still gives the header, with UnknownError as the type.
    EXPECT_EQ(failure_report(nullptr), "Traceback (most recent call last):\nUnknownError");
}

}  // namespace
}  // namespace orv
