// Describes a failure as a multi-line report:
//
//   Traceback (most recent call last):
//     in <outermost place>
//     in <innermost place>
//   TypeName: message
//
// Exceptions raised with std::throw_with_nested are described cause first, each followed by
// "The above exception was the direct cause of the following exception:". Pure; any thread.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace orv {

inline constexpr const char* FAILURE_REPORT_HEADER = "Traceback (most recent call last):";

// The readable type name of a failure: the exception's dynamic type, demangled, without
// namespaces ("runtime_error", "SharpenCancelled"); "UnknownError" when it cannot be told.
std::string exception_type_name(const std::exception_ptr& error);

// The failure's message (what() for std::exception, empty otherwise).
std::string exception_message(const std::exception_ptr& error);

// The report for error; places are the points the failure passed, outermost first.
std::string failure_report(const std::exception_ptr& error, const std::vector<std::string>& places = {});

}  // namespace orv
