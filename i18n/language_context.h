// The object that governs the language of the interface: the application root implements
// LanguageContext, and dialogs and widget texts find it from any widget through
// `_application_from_parent`. Interface thread only.
#pragma once

#include <string>
#include <string_view>

class QObject;

namespace orv {

class LanguageContext {
public:
    // The newest context is the process's application: a widget whose chain of parents ends
    // without reaching a context (a separate top-level window) belongs to it.
    LanguageContext();
    virtual ~LanguageContext();
    LanguageContext(const LanguageContext&) = delete;
    LanguageContext& operator=(const LanguageContext&) = delete;

    // The code of the current language; empty while the application has not chosen one yet,
    // during which time the context is not found and texts pass untranslated.
    virtual std::string current_language() const = 0;

    // The lookups of translation.h on LANGUAGE_CATALOGS in the current language.
    std::string _tr(std::string_view key) const;
    std::string _canonical_text(std::string_view value) const;
    std::string _language_setting(std::string_view key, std::string_view default_value = {}) const;
    std::string _compose_app_title() const;
};

// The application that governs object's language: the first context with a current language
// on the chain of object and its parents, else the process's application if it has chosen a
// language. Nothing for nullptr.
LanguageContext* _application_from_parent(const QObject* object);

// The process's application (the newest context still alive), or nullptr. It may not have
// chosen a language yet.
LanguageContext* registered_application();

}  // namespace orv
