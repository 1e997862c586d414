/*
 * Turns an exception_ptr into a traceback-style text. exception_type_name and exception_message
 * rethrow the pointer to look at it; failure_report follows std::nested_exception links from the
 * outer exception inwards, then prints the innermost first, attaching places only to the
 * outermost, last section.
 */
#include "core/failure_report.h"

#include <typeinfo>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#endif

namespace orv {
namespace {

std::string demangle(const char* raw) {
#if defined(__GNUC__) || defined(__clang__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    // The demangler allocates with malloc, hence std::free; if it fails, the mangled name stays.
    std::string name = (status == 0 && readable) ? readable.get() : raw;
#else
    std::string name = raw;
    for (const char* prefix : {"class ", "struct "})
        if (name.rfind(prefix, 0) == 0) name.erase(0, std::char_traits<char>::length(prefix));
#endif
    // std::throw_with_nested wraps the thrown type in a library template; report the type that
    // was thrown.
    for (const char* wrapper : {"std::_Nested_exception<", "std::__nested<", "std::_With_nested<",
                                "std::_With_nested_v2<"}) {
        const std::size_t length = std::char_traits<char>::length(wrapper);
        // For example "std::_Nested_exception<std::runtime_error>" becomes "std::runtime_error";
        // trailing spaces left by "> >" spellings are trimmed.
        if (name.rfind(wrapper, 0) == 0 && name.back() == '>') {
            name = name.substr(length, name.size() - length - 1);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            break;
        }
    }
    // Keep the bare class name: templates keep their arguments, namespaces go.
    const std::size_t template_start = name.find('<');
    // Searching only before the first '<' keeps namespaces inside template arguments:
    // "orv::Box<std::string>" gives "Box<std::string>", and "std::runtime_error" gives
    // "runtime_error".
    const std::size_t last_scope = name.rfind("::", template_start);
    if (last_scope != std::string::npos) name.erase(0, last_scope + 2);
    return name;
}

// The exception nested inside error by std::throw_with_nested, or null.
std::exception_ptr nested_cause(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        return nested.nested_ptr();
    } catch (...) {
        // Any other type carries no nested cause.
    }
    return nullptr;
}

void describe_one(std::string& out, const std::exception_ptr& error, const std::vector<std::string>& places) {
    out += FAILURE_REPORT_HEADER;
    out += '\n';
    for (const std::string& place : places) out += "  in " + place + '\n';
    const std::string message = exception_message(error);
    out += exception_type_name(error);
    if (!message.empty()) out += ": " + message;
}

}  // namespace

std::string exception_type_name(const std::exception_ptr& error) {
    if (!error) return "UnknownError";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name());
    } catch (...) {
#if defined(__GNUC__) || defined(__clang__)
        // Within catch(...) the runtime still knows the thrown type, so a thrown int reports as
        // "int".
        if (const std::type_info* type = abi::__cxa_current_exception_type()) return demangle(type->name());
#endif
    }
    return "UnknownError";
}

std::string exception_message(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Not a std::exception: it has no message of its own.
    }
    return {};
}

std::string failure_report(const std::exception_ptr& error, const std::vector<std::string>& places) {
    std::vector<std::exception_ptr> chain;  // outermost first
    // The cap of 64 bounds the walk for a very long chain.
    for (std::exception_ptr e = error; e && chain.size() < 64; e = nested_cause(e)) chain.push_back(e);
    // A null error still gives one section reading "UnknownError".
    if (chain.empty()) chain.push_back(nullptr);

    std::string out;
    // Counting down prints causes first: a runtime_error "disk" nested in a logic_error "save"
    // gives the runtime_error section, the cause sentence, then the logic_error section with the
    // places.
    for (std::size_t i = chain.size(); i-- > 0;) {
        describe_one(out, chain[i], i == 0 ? places : std::vector<std::string>{});
        if (i > 0) out += "\n\nThe above exception was the direct cause of the following exception:\n\n";
    }
    return out;
}

}  // namespace orv
