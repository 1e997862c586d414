/*
 * Decides whether an error gets a friendly text in the application's language in place of its raw
 * message: memory failures, messages carrying the report marker, and titles listed as failures in
 * any language. When one does, the raw title and message go to the last-error file and the text
 * points to that file. It also asks before a picture above _ORV_LARGE_IMAGE_PIXELS is opened. The
 * texts are looked up by an upper-cased language code, falling back to English. Every exception is
 * caught and turns into a neutral answer instead of being thrown.
 */
#include "errors/friendly_errors.h"

#include "core/rounding.h"
#include "core/text_format.h"
#include "errors/last_error_file.h"
#include "i18n/dialogs.h"
#include "i18n/language_catalogs.h"
#include "i18n/language_context.h"
#include "i18n/language_detection.h"

#include <QRegularExpression>
#include <QWidget>
#include <QString>

namespace orv {
namespace {

const OrvErrorTexts& english_texts() { return *_orv_error_texts_for("EN"); }

// The language set on the application reached through parent comes first; when it is empty or
// cannot be found, the stored application language is used.
std::string language_for(const QObject* parent) {
    if (parent)
        if (const LanguageContext* application = _application_from_parent(parent)) {
            std::string language = application->current_language();
            if (!language.empty()) return language;
        }
    return _load_application_language();
}

const QRegularExpression& memory_expression() {
    // Built once on first use, with function-local static initialisation, and then reused for
    // every message.
    static const QRegularExpression expression(
        QString::fromLatin1(_ORV_MEMORY_PATTERN),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

}  // namespace

const OrvErrorTexts* _orv_error_texts_for(std::string_view code) {
    std::string upper(code);
    // Only ASCII letters are upper-cased, so "en" and "En" both match "EN"; a code with no texts
    // gives nullptr.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const auto& [language, texts] : _ORV_ERROR_TEXTS)
        if (language == upper) return &texts;
    return nullptr;
}

const OrvErrorTexts& _orv_error_texts(const QObject* parent) {
    try {
        if (const OrvErrorTexts* texts = _orv_error_texts_for(language_for(parent))) return *texts;
    } catch (...) {
        // The application's language could not be asked: the English texts.
    }
    return english_texts();
}

bool _orv_is_memory_message(std::string_view message) {
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    return memory_expression().match(text).hasMatch();
}

bool _orv_title_is_failure(std::string_view title) {
    if (title.empty()) return false;
    try {
        // A title counts when it equals a key itself or that key's translation in any catalog.
        for (std::string_view key : _ORV_ALWAYS_FRIENDLY_TITLES)
            if (title == key) return true;
        for (const Catalog& catalog : LANGUAGE_CATALOGS.catalogs)
            for (std::string_view key : _ORV_ALWAYS_FRIENDLY_TITLES)
                if (const std::string* text = catalog.find(key); text && *text == title) return true;
    } catch (...) {
        // The catalogs could not be searched: the title counts as an ordinary one.
    }
    return false;
}

std::optional<std::string> _orv_friendly_message(const QObject* parent, std::string_view title, std::string_view message) {
    try {
        const bool memory = _orv_is_memory_message(message);
        const bool report = message.find(_ORV_REPORT_MARKER) != std::string_view::npos;
        const bool always = _orv_title_is_failure(title);
        // Every other message gets nullopt.
        if (!memory && !report && !always) return std::nullopt;

        const OrvErrorTexts& texts = _orv_error_texts(parent);
        // A memory message gets the memory text even when it also carries the report marker.
        std::string body(memory ? texts.memory : texts.generic);
        // The details paragraph is added only when the file was written; its UTF-16 path is turned
        // into UTF-8 for format_text.
        if (const auto file = _orv_write_last_error(title, message)) {
            body += "\n\n";
            const std::string path = QString::fromStdU16String(file->u16string()).toStdString();
            body += format_text(texts.details, {{"path", path}});
        }
        return body;
    } catch (...) {
        return std::nullopt;
    }
}

bool _orv_confirm_large_image(QWidget* application, std::int64_t width, std::int64_t height) {
    try {
        // Counted in double so that two large sides cannot overflow the product.
        const double pixels = static_cast<double>(width) * static_cast<double>(height);
        if (pixels <= static_cast<double>(_ORV_LARGE_IMAGE_PIXELS)) return true;
        const OrvErrorTexts& texts = _orv_error_texts(application);
        // Rounded half to even: 12,345,678 pixels show as 12 and 2,500,000 as 2.
        const std::int64_t megapixels = round_half_even(pixels / 1'000'000.0);
        const std::string question = format_text(
            texts.large_text,
            {{"mp", std::to_string(megapixels)}, {"w", std::to_string(width)}, {"h", std::to_string(height)}});
        return ask_yes_no(application, texts.large_title, question);
    } catch (...) {
        // When the question cannot be asked, the picture is opened as if the answer were yes.
        return true;
    }
}

}  // namespace orv
