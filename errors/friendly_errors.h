// Friendly error texts: whether an error box's message is replaced by a short, translated text
// (out-of-memory failures, raw failure reports, failure titles), the built-in texts themselves,
// and the question before a very large photo is opened. Nothing here lets a failure escape.
// Interface thread only (inside dialog calls).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QObject;
class QWidget;

namespace orv {

// The five friendly texts of one language. details holds {path}; large_text {mp}, {w}, {h}.
struct OrvErrorTexts {
    std::string_view memory;
    std::string_view generic;
    std::string_view details;
    std::string_view large_title;
    std::string_view large_text;
};

// Built in, so that they are there even when the language file is missing or incomplete.
inline constexpr std::array<std::pair<std::string_view, OrvErrorTexts>, 5> _ORV_ERROR_TEXTS = {{
    {"DE", {
        .memory = "Dieses Bild ist für den verfügbaren Arbeitsspeicher zu groß.\n\n"
            "Bitte wählen Sie ein kleineres Bild oder schließen Sie andere Programme und versuchen Sie es erneut.",
        .generic = "Die KI konnte dieses Bild nicht verarbeiten.\n\n"
            "Möglicherweise ist es zu groß für den Arbeitsspeicher. Bitte versuchen Sie es mit einem kleineren oder anderen Bild.",
        .details = "Details für den Support:\n{path}",
        .large_title = "Sehr großes Bild",
        .large_text = "Dieses Bild hat {mp} Megapixel ({w} × {h} Pixel).\n\n"
            "Die Verarbeitung kann sehr lange dauern oder wegen zu wenig Arbeitsspeicher fehlschlagen.\n\n"
            "Trotzdem fortfahren?",
    }},
    {"EN", {
        .memory = "This image is too large for the available memory.\n\n"
            "Please choose a smaller image, or close other programs and try again.",
        .generic = "The AI could not process this image.\n\n"
            "It may be too large for the available memory. Please try a smaller or different image.",
        .details = "Details for support:\n{path}",
        .large_title = "Very large image",
        .large_text = "This image has {mp} megapixels ({w} × {h} pixels).\n\n"
            "Processing may take a very long time or fail because of insufficient memory.\n\n"
            "Continue anyway?",
    }},
    {"ES", {
        .memory = "Esta imagen es demasiado grande para la memoria disponible.\n\n"
            "Elija una imagen más pequeña o cierre otros programas e inténtelo de nuevo.",
        .generic = "La IA no pudo procesar esta imagen.\n\n"
            "Quizá sea demasiado grande para la memoria disponible. Pruebe con una imagen más pequeña o diferente.",
        .details = "Detalles para el soporte:\n{path}",
        .large_title = "Imagen muy grande",
        .large_text = "Esta imagen tiene {mp} megapíxeles ({w} × {h} píxeles).\n\n"
            "El procesamiento puede tardar mucho o fallar por falta de memoria.\n\n"
            "¿Continuar de todos modos?",
    }},
    {"FR", {
        .memory = "Cette image est trop grande pour la mémoire disponible.\n\n"
            "Choisissez une image plus petite ou fermez d'autres programmes, puis réessayez.",
        .generic = "L'IA n'a pas pu traiter cette image.\n\n"
            "Elle est peut-être trop grande pour la mémoire disponible. Essayez avec une image plus petite ou différente.",
        .details = "Détails pour l'assistance :\n{path}",
        .large_title = "Image très grande",
        .large_text = "Cette image fait {mp} mégapixels ({w} × {h} pixels).\n\n"
            "Le traitement peut être très long ou échouer par manque de mémoire.\n\n"
            "Continuer quand même ?",
    }},
    {"IT", {
        .memory = "Questa immagine è troppo grande per la memoria disponibile.\n\n"
            "Scegli un'immagine più piccola oppure chiudi altri programmi e riprova.",
        .generic = "L'IA non è riuscita a elaborare questa immagine.\n\n"
            "Forse è troppo grande per la memoria disponibile. Prova con un'immagine più piccola o diversa.",
        .details = "Dettagli per l'assistenza:\n{path}",
        .large_title = "Immagine molto grande",
        .large_text = "Questa immagine ha {mp} megapixel ({w} × {h} pixel).\n\n"
            "L'elaborazione può richiedere molto tempo o fallire per mancanza di memoria.\n\n"
            "Continuare comunque?",
    }},
}};

// Messages that tell of exhausted memory, a lost graphics device or a refused huge picture.
// Searched anywhere in the message, letter case ignored.
inline constexpr const char* _ORV_MEMORY_PATTERN =
    "unable to allocate|memoryerror|bad[_ ]alloc|out of memory|not enough memory|insufficient memory|"
    "failed to allocate|error allocating|cannot allocate|e_outofmemory|887a0005|887a0006|"
    "decompression bomb|exceeds limit of \\d+ pixels";

// Dialog titles (keys, or their texts in any catalog) whose messages are always replaced.
inline constexpr std::array<std::string_view, 5> _ORV_ALWAYS_FRIENDLY_TITLES = {
    "program_error_title", "processing_failed_title", "colorization_failed_title", "object_remove_failed_title",
    "hintergrundentfernung_fehlgeschlagen",
};

// A message holding this is a raw failure report.
inline constexpr const char* _ORV_REPORT_MARKER = "Traceback (most recent call last)";

// Above this many pixels the user is asked before a photo is decoded.
inline constexpr std::int64_t _ORV_LARGE_IMAGE_PIXELS = 50'000'000;

// The texts of code (upper-cased), or nothing for a language the table lacks.
const OrvErrorTexts* _orv_error_texts_for(std::string_view code);

// The texts for the language that governs parent: the application's current language when one
// is found from parent, else the saved preference, else the detected language; EN when the
// table lacks that language or anything fails.
const OrvErrorTexts& _orv_error_texts(const QObject* parent);

// True when the message matches _ORV_MEMORY_PATTERN.
bool _orv_is_memory_message(std::string_view message);

// True for a title that is one of _ORV_ALWAYS_FRIENDLY_TITLES or equals the text of one of them
// in any catalog of LANGUAGE_CATALOGS. False for the empty title and on any failure.
bool _orv_title_is_failure(std::string_view title);

// The message an error box should show instead of message, or nothing to show it unchanged.
// A replacement is due when the message tells of exhausted memory (memory text), holds a raw
// failure report or the title is a failure title (generic text). The full message then goes to
// the last-error file, whose path is appended as the details paragraph when it was written.
std::optional<std::string> _orv_friendly_message(const QObject* parent, std::string_view title, std::string_view message);

// Asks, through the dialog layer with application as parent, whether a photo of width x height
// pixels above _ORV_LARGE_IMAGE_PIXELS should be opened. True without asking at or below the
// limit, true for yes, false for no, and true when anything fails.
bool _orv_confirm_large_image(QWidget* application, std::int64_t width, std::int64_t height);

}  // namespace orv
