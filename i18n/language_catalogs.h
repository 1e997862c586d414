// The five language catalogs of the interface: reading languages.json, the start-up
// completeness check with its gap filling, and the files the languages use. Interface thread
// only; LANGUAGE_CATALOGS is replaced as a whole, never edited while texts are looked up.
#pragma once

#include <array>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

// Language codes, always enumerated in this order.
inline constexpr std::array<std::string_view, 5> SUPPORTED_LANGUAGES = {"DE", "EN", "ES", "FR", "IT"};

bool is_supported_language(std::string_view code);

inline constexpr const char* ORV_APP_NAME_KEY = "app_name";
inline constexpr const char* ORV_APP_TITLE_KEY = "app_title";
inline constexpr const char* ORV_LANGUAGES_FILE = "languages.json";
inline constexpr const char* ORV_LANG_FILE = "upscaler.bin";

// Flag picture file per language code, in the order of SUPPORTED_LANGUAGES.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> ORV_FLAG_FILES = {{
    {"DE", "flag_de.png"},
    {"EN", "flag_en.png"},
    {"ES", "flag_es.png"},
    {"FR", "flag_fr.png"},
    {"IT", "flag_it.png"},
}};

// Keys every catalog must hold with a non-blank text, in the order the completeness check
// names them.
inline constexpr std::array<std::string_view, 70> REQUIRED_LANGUAGE_KEYS = {
    "back_to_menu", "ai_runtime_missing", "ai_runtime_missing_message", "app_name", "app_title",
    "cancel_button", "cancelled", "cancelling", "close_program", "sharpen_button", "sharpen_done",
    "sharpen_preparing", "sharpen_running", "sharpen_strength", "sharpen_size_title",
    "sharpen_size_limited", "sharpen_size_changed", "upscale_label_original", "upscale_label_result",
    "upscale_limited_note", "size_2x", "size_4x", "display_error_message",
    "file_dialog_open_failed_message", "file_dialog_open_failed_title", "filename_suffix_result",
    "help", "help_not_configured_message", "help_not_configured_title", "help_open_failed_message",
    "help_open_failed_title", "help_target_open_failed_message", "image_open_failed_message",
    "image_open_failed_title", "language_save_failed_message", "language_save_failed_title",
    "model_missing", "model_missing_message", "no_image_open", "original_protected_message",
    "original_protected_title", "open_image", "open_image_to_begin", "open_photo", "percent_value",
    "photo_ready", "preview_display_failed", "preview_original", "preview_result",
    "processing_failed_message", "processing_failed_title", "program_error_title", "progress",
    "progress_percent", "progress_zero", "result_saved", "save_failed_message", "save_failed_title",
    "save_result", "sidebar_description", "sidebar_title", "startup_failed_title", "startup_message",
    "unknown_error", "view_100", "view_fit", "view_hint", "workspace_title", "ai_app_label",
    "apply_result",
};

// One language's texts, key to text, in the order the keys stood in the file followed by keys
// appended later.
class Catalog {
public:
    using Entry = std::pair<std::string, std::string>;

    // The text of key, or nullptr when the catalog lacks it. Valid until the catalog changes.
    const std::string* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Sets the text of key: a new key goes to the end, a known key keeps its place.
    void set(std::string_view key, std::string text);
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;  // key -> position in entries_
};

// The catalogs of all five languages, in the order of SUPPORTED_LANGUAGES.
struct LanguageCatalogs {
    std::array<Catalog, SUPPORTED_LANGUAGES.size()> catalogs;

    // The catalog of code, or nullptr for a code that is not supported.
    const Catalog* find(std::string_view code) const;
    Catalog* find(std::string_view code);
    // The catalog of code; throws std::out_of_range for a code that is not supported.
    const Catalog& at(std::string_view code) const;
    Catalog& at(std::string_view code);
};

// The catalogs of the running program: loaded and checked at start-up, replaced by a fresh load
// when the user picks a language.
extern LanguageCatalogs LANGUAGE_CATALOGS;

// RUNTIME_BASE_DIRECTORY / "languages.json".
std::filesystem::path _languages_path();
// RUNTIME_BASE_DIRECTORY / the flag file of code; empty for a code that is not supported.
std::filesystem::path _flag_image_path(std::string_view code);
// ORV_REG_PATH / "upscaler.bin".
std::filesystem::path _language_file_path();

// Reads the catalogs from file. Never fails: a missing or unreadable file, invalid UTF-8 (a
// byte-order mark included), invalid JSON, or a top level or "languages" member that is not an
// object gives five empty catalogs. A language whose member is missing or not an object gets an
// empty catalog; texts that are not JSON strings are kept in their JSON form.
LanguageCatalogs _load_language_catalogs(const std::filesystem::path& file);
LanguageCatalogs _load_language_catalogs();  // from _languages_path()

// Raised by the completeness check; the message lists the gaps, one language per line.
class LanguageCatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The required keys that catalog lacks or holds with a blank text, in table order.
std::vector<std::string_view> _missing_language_keys(const Catalog& catalog);

// Fails with LanguageCatalogError "Language files are incomplete:\n" followed by one line per
// incomplete language ("DE: key_a, key_b") when any catalog lacks a required text.
void _validate_language_catalogs(const LanguageCatalogs& catalogs);
void _validate_language_catalogs();  // of LANGUAGE_CATALOGS

// Appends every required key a catalog lacks, with the key itself as its text. Keys present
// with a blank text stay blank.
void _fill_missing_language_keys(LanguageCatalogs& catalogs);

// The start-up step: loads LANGUAGE_CATALOGS from file, checks them, and on a gap writes
// "Sprachwarnung: " and the failure text as one line to warnings, then fills the gaps.
// Never fails.
void _load_and_check_language_catalogs(const std::filesystem::path& file, std::ostream& warnings);
void _load_and_check_language_catalogs();  // _languages_path(), standard error

}  // namespace orv
