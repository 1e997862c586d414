/*
 * Each LanguageContext lookup is forwarded to the translation.h function of the same name, on
 * LANGUAGE_CATALOGS and in the context's own current_language(). A file-local pointer records the
 * most recently constructed context. _application_from_parent walks a QObject's parents to find
 * the governing context.
 */
#include "i18n/language_context.h"

#include "i18n/translation.h"

#include <QObject>
#include <unordered_set>

namespace orv {
namespace {

// Every constructor overwrites this, and only that context's destructor clears it. An older
// context still alive never becomes the registered one again.
LanguageContext* g_application = nullptr;

// A context counts only once it has chosen a language; nullptr counts as none.
bool has_language(const LanguageContext* context) {
    return context && !context->current_language().empty();
}

}  // namespace

LanguageContext::LanguageContext() { g_application = this; }

LanguageContext::~LanguageContext() {
    if (g_application == this) g_application = nullptr;
}

std::string LanguageContext::_tr(std::string_view key) const {
    return orv::_tr(LANGUAGE_CATALOGS, current_language(), key);
}

std::string LanguageContext::_canonical_text(std::string_view value) const {
    return orv::_canonical_text(LANGUAGE_CATALOGS, value);
}

std::string LanguageContext::_language_setting(std::string_view key, std::string_view default_value) const {
    return orv::_language_setting(LANGUAGE_CATALOGS, current_language(), key, default_value);
}

std::string LanguageContext::_compose_app_title() const {
    return orv::_compose_app_title(LANGUAGE_CATALOGS, current_language());
}

LanguageContext* registered_application() { return g_application; }

LanguageContext* _application_from_parent(const QObject* object) {
    if (!object) return nullptr;
    std::unordered_set<const QObject*> visited;
    for (const QObject* current = object; current; current = current->parent()) {
        // A parent chain that loops back on itself ends the search with nothing, without trying
        // the registered application.
        if (!visited.insert(current).second) return nullptr;
        auto* context = dynamic_cast<LanguageContext*>(const_cast<QObject*>(current));
        if (has_language(context)) return context;
    }
    // Reached when no object on the chain is a context with a language.
    return has_language(g_application) ? g_application : nullptr;
}

}  // namespace orv
