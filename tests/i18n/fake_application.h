// Test doubles for the language layer, shared by the i18n and errors tests: an application
// window with a settable language, and a scope that replaces the process's catalogs.
#pragma once

#include "i18n/language_catalogs.h"
#include "i18n/language_context.h"

#include <QWidget>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

class FakeApplication : public QWidget, public LanguageContext {
public:
    explicit FakeApplication(std::string language = {}) : language_(std::move(language)) {}
    std::string current_language() const override { return language_; }
    void set_language(std::string language) { language_ = std::move(language); }

private:
    std::string language_;
};

using CatalogTexts = std::vector<std::pair<std::string, std::string>>;

inline Catalog make_catalog(const CatalogTexts& texts) {
    Catalog catalog;
    for (const auto& [key, text] : texts) catalog.set(key, text);
    return catalog;
}

// Replaces LANGUAGE_CATALOGS for one scope and puts the previous catalogs back after.
class ScopedCatalogs {
public:
    explicit ScopedCatalogs(LanguageCatalogs catalogs) : previous_(std::move(LANGUAGE_CATALOGS)) {
        LANGUAGE_CATALOGS = std::move(catalogs);
    }
    ~ScopedCatalogs() { LANGUAGE_CATALOGS = std::move(previous_); }
    ScopedCatalogs(const ScopedCatalogs&) = delete;
    ScopedCatalogs& operator=(const ScopedCatalogs&) = delete;

private:
    LanguageCatalogs previous_;
};

}  // namespace orv::test
