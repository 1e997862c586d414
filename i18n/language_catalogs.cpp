/*
 * Loads each supported language's texts from a JSON file under the runtime base directory into the
 * program-wide LANGUAGE_CATALOGS table. Loading reads the object under "languages" for each code
 * in SUPPORTED_LANGUAGES and falls back to empty catalogs on any read or parse failure. Checking
 * lists the required keys that are absent or blank in each language. If there are gaps, it writes
 * a warning and gives each absent key its own name as text. Call _load_and_check_language_catalogs
 * before reading the table.
 */
#include "i18n/language_catalogs.h"

#include "i18n/ordered_json.h"
#include "core/program_folders.h"
#include "core/text_format.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace orv {
namespace fs = std::filesystem;

LanguageCatalogs LANGUAGE_CATALOGS;

bool is_supported_language(std::string_view code) {
    for (std::string_view supported : SUPPORTED_LANGUAGES)
        if (supported == code) return true;
    return false;
}

// The pointer points into entries_, so a later set that adds a key can move the text it points to.
const std::string* Catalog::find(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void Catalog::set(std::string_view key, std::string text) {
    // index_ maps a key to its position in entries_, which keeps insertion order. A duplicate key
    // replaces the text in place: setting "a", "b", "a" leaves two entries, with "a" first holding
    // the last text.
    const auto [it, inserted] = index_.try_emplace(std::string(key), entries_.size());
    if (inserted) entries_.emplace_back(std::string(key), std::move(text));
    else entries_[it->second].second = std::move(text);
}

const Catalog* LanguageCatalogs::find(std::string_view code) const {
    // A code's position in SUPPORTED_LANGUAGES is its catalog's position in catalogs. The match is
    // exact, so case matters.
    for (std::size_t i = 0; i < SUPPORTED_LANGUAGES.size(); ++i)
        if (SUPPORTED_LANGUAGES[i] == code) return &catalogs[i];
    return nullptr;
}

Catalog* LanguageCatalogs::find(std::string_view code) {
    // Reuses the const lookup; the cast only removes the const that as_const added.
    return const_cast<Catalog*>(std::as_const(*this).find(code));
}

const Catalog& LanguageCatalogs::at(std::string_view code) const {
    if (const Catalog* catalog = find(code)) return *catalog;
    throw std::out_of_range("unsupported language code: " + std::string(code));
}

Catalog& LanguageCatalogs::at(std::string_view code) {
    return const_cast<Catalog&>(std::as_const(*this).at(code));
}

fs::path _languages_path() { return RUNTIME_BASE_DIRECTORY / ORV_LANGUAGES_FILE; }

// A code with no flag file gets an empty path.
fs::path _flag_image_path(std::string_view code) {
    for (const auto& [flag_code, file] : ORV_FLAG_FILES)
        if (flag_code == code) return RUNTIME_BASE_DIRECTORY / fs::path(std::string(file));
    return {};
}

fs::path _language_file_path() { return ORV_REG_PATH / ORV_LANG_FILE; }

namespace {

std::string read_whole_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return content.str();
}

LanguageCatalogs catalogs_from_json(const JsonValue& document) {
    if (!document.is_object()) throw JsonError("the top level is not an object");
    LanguageCatalogs result;
    const JsonValue* languages = document.member("languages");
    // A document without "languages" is not an error; every catalog stays empty.
    if (!languages) return result;
    if (!languages->is_object()) throw JsonError("\"languages\" is not an object");
    for (std::size_t i = 0; i < SUPPORTED_LANGUAGES.size(); ++i) {
        const JsonValue* texts = languages->member(SUPPORTED_LANGUAGES[i]);
        // A missing or non-object language keeps an empty catalog. Within a language, a repeated
        // key keeps its last value.
        if (!texts || !texts->is_object()) continue;
        for (const auto& [key, value] : texts->members) result.catalogs[i].set(key, value.text());
    }
    return result;
}

}  // namespace

LanguageCatalogs _load_language_catalogs(const fs::path& file) {
    try {
        std::error_code ec;
        // A directory gives empty catalogs without trying to read it. Any exception from reading
        // or parsing does the same below.
        if (fs::is_directory(file, ec)) return {};
        return catalogs_from_json(parse_json(read_whole_file(file)));
    } catch (const std::exception&) {
        return {};
    }
}

LanguageCatalogs _load_language_catalogs() { return _load_language_catalogs(_languages_path()); }

std::vector<std::string_view> _missing_language_keys(const Catalog& catalog) {
    std::vector<std::string_view> missing;
    for (std::string_view key : REQUIRED_LANGUAGE_KEYS) {
        const std::string* text = catalog.find(key);
        // Text that is only whitespace counts as missing.
        if (!text || trim_whitespace(*text).empty()) missing.push_back(key);
    }
    return missing;
}

void _validate_language_catalogs(const LanguageCatalogs& catalogs) {
    std::string lines;
    for (std::size_t i = 0; i < SUPPORTED_LANGUAGES.size(); ++i) {
        const std::vector<std::string_view> missing = _missing_language_keys(catalogs.catalogs[i]);
        if (missing.empty()) continue;
        // One line per incomplete language, for example "\nde: title, ok" after "Language files
        // are incomplete:".
        lines += '\n';
        lines += SUPPORTED_LANGUAGES[i];
        lines += ": ";
        for (std::size_t k = 0; k < missing.size(); ++k) {
            if (k) lines += ", ";
            lines += missing[k];
        }
    }
    if (!lines.empty()) throw LanguageCatalogError("Language files are incomplete:" + lines);
}

void _validate_language_catalogs() { _validate_language_catalogs(LANGUAGE_CATALOGS); }

void _fill_missing_language_keys(LanguageCatalogs& catalogs) {
    for (Catalog& catalog : catalogs.catalogs)
        for (std::string_view key : REQUIRED_LANGUAGE_KEYS)
            if (!catalog.contains(key)) catalog.set(key, std::string(key));
}

void _load_and_check_language_catalogs(const fs::path& file, std::ostream& warnings) {
    // The global table is replaced before the check. Keys that are present but blank are reported
    // but keep their blank text.
    LANGUAGE_CATALOGS = _load_language_catalogs(file);
    try {
        _validate_language_catalogs(LANGUAGE_CATALOGS);
    } catch (const LanguageCatalogError& gaps) {
        warnings << "Sprachwarnung: " << gaps.what() << std::endl;
        _fill_missing_language_keys(LANGUAGE_CATALOGS);
    }
}

void _load_and_check_language_catalogs() { _load_and_check_language_catalogs(_languages_path(), std::cerr); }

}  // namespace orv
