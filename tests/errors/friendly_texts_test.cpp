/*
 * Checks the localized friendly error texts and the memory-message matcher against fixed
 * expectations. Each row of EXPECTED_TEXTS pairs a language code and a text name with the exact
 * expected string. text_named turns that name into the matching field of an OrvErrorTexts, so one
 * loop can compare every row. The other checks cover the order of the languages in
 * _ORV_ERROR_TEXTS, lookup by a lower-case code, an unknown code, forbidden byte sequences in the
 * texts, and the memory phrases with the exact regular expression behind them.
 */
#include "errors/friendly_errors.h"

#include <gtest/gtest.h>
#include <string>

namespace orv {
namespace {

// The friendly texts as the product defines them, one text per row, exactly as shown.
const struct {
    // Upper-case code as passed to _orv_error_texts_for; every name appears once for each of the
    // five codes.
    const char* language;
    const char* name;
    // Expected bytes exactly, with placeholders such as {path}, {mp}, {w} and {h} left unfilled,
    // so the product table holds templates rather than finished messages.
    const char* text;
} EXPECTED_TEXTS[] = {
    {"DE", "memory", "Dieses Bild ist für den verfügbaren Arbeitsspeicher zu groß.\n\nBitte wählen Sie ein kleineres Bild oder schließen Sie andere Programme und versuchen Sie es erneut."},
    {"DE", "generic", "Die KI konnte dieses Bild nicht verarbeiten.\n\nMöglicherweise ist es zu groß für den Arbeitsspeicher. Bitte versuchen Sie es mit einem kleineren oder anderen Bild."},
    {"DE", "details", "Details für den Support:\n{path}"},
    {"DE", "large_title", "Sehr großes Bild"},
    {"DE", "large_text", "Dieses Bild hat {mp} Megapixel ({w} × {h} Pixel).\n\nDie Verarbeitung kann sehr lange dauern oder wegen zu wenig Arbeitsspeicher fehlschlagen.\n\nTrotzdem fortfahren?"},
    {"EN", "memory", "This image is too large for the available memory.\n\nPlease choose a smaller image, or close other programs and try again."},
    {"EN", "generic", "The AI could not process this image.\n\nIt may be too large for the available memory. Please try a smaller or different image."},
    {"EN", "details", "Details for support:\n{path}"},
    {"EN", "large_title", "Very large image"},
    {"EN", "large_text", "This image has {mp} megapixels ({w} × {h} pixels).\n\nProcessing may take a very long time or fail because of insufficient memory.\n\nContinue anyway?"},
    {"ES", "memory", "Esta imagen es demasiado grande para la memoria disponible.\n\nElija una imagen más pequeña o cierre otros programas e inténtelo de nuevo."},
    {"ES", "generic", "La IA no pudo procesar esta imagen.\n\nQuizá sea demasiado grande para la memoria disponible. Pruebe con una imagen más pequeña o diferente."},
    {"ES", "details", "Detalles para el soporte:\n{path}"},
    {"ES", "large_title", "Imagen muy grande"},
    {"ES", "large_text", "Esta imagen tiene {mp} megapíxeles ({w} × {h} píxeles).\n\nEl procesamiento puede tardar mucho o fallar por falta de memoria.\n\n¿Continuar de todos modos?"},
    {"FR", "memory", "Cette image est trop grande pour la mémoire disponible.\n\nChoisissez une image plus petite ou fermez d'autres programmes, puis réessayez."},
    {"FR", "generic", "L'IA n'a pas pu traiter cette image.\n\nElle est peut-être trop grande pour la mémoire disponible. Essayez avec une image plus petite ou différente."},
    {"FR", "details", "Détails pour l'assistance :\n{path}"},
    {"FR", "large_title", "Image très grande"},
    {"FR", "large_text", "Cette image fait {mp} mégapixels ({w} × {h} pixels).\n\nLe traitement peut être très long ou échouer par manque de mémoire.\n\nContinuer quand même ?"},
    {"IT", "memory", "Questa immagine è troppo grande per la memoria disponibile.\n\nScegli un'immagine più piccola oppure chiudi altri programmi e riprova."},
    {"IT", "generic", "L'IA non è riuscita a elaborare questa immagine.\n\nForse è troppo grande per la memoria disponibile. Prova con un'immagine più piccola o diversa."},
    {"IT", "details", "Dettagli per l'assistenza:\n{path}"},
    {"IT", "large_title", "Immagine molto grande"},
    {"IT", "large_text", "Questa immagine ha {mp} megapixel ({w} × {h} pixel).\n\nL'elaborazione può richiedere molto tempo o fallire per mancanza di memoria.\n\nContinuare comunque?"},
};

// Throws invalid_argument for a name it does not know, so a misspelt row in the table stops the
// test instead of silently comparing nothing.
std::string_view text_named(const OrvErrorTexts& texts, std::string_view name) {
    if (name == "memory") return texts.memory;
    if (name == "generic") return texts.generic;
    if (name == "details") return texts.details;
    if (name == "large_title") return texts.large_title;
    if (name == "large_text") return texts.large_text;
    throw std::invalid_argument(std::string(name));
}

TEST(FriendlyTexts, EqualTheProductTextsCharacterForCharacter) {
    // Pinned at 25 rows, five names for each of five languages; a text added to the product
    // without a row here still fails the language-list check below.
    ASSERT_EQ(std::size(EXPECTED_TEXTS), 25u);
    for (const auto& row : EXPECTED_TEXTS) {
        const OrvErrorTexts* texts = _orv_error_texts_for(row.language);
        // ASSERT stops before the dereference below when a language is missing; the streamed code
        // names the failing row.
        ASSERT_NE(texts, nullptr) << row.language;
        EXPECT_EQ(text_named(*texts, row.name), row.text) << row.language << " " << row.name;
    }
    std::vector<std::string_view> languages;
    // The expected list is in alphabetical order, so the iteration order of _ORV_ERROR_TEXTS is
    // part of what is checked, not only its keys.
    for (const auto& [language, texts] : _ORV_ERROR_TEXTS) languages.push_back(language);
    EXPECT_EQ(languages, (std::vector<std::string_view>{"DE", "EN", "ES", "FR", "IT"}));
    // Lookup accepts a lower-case code and must return the very same table entry as the upper-case
    // one, since pointers are compared.
    EXPECT_EQ(_orv_error_texts_for("fr"), _orv_error_texts_for("FR"));
    // A code without texts gives nullptr rather than falling back to another language.
    EXPECT_EQ(_orv_error_texts_for("PT"), nullptr);
}

TEST(FriendlyTexts, UsePlainApostrophesBlanksAndTheMultiplicationSign) {
    for (const auto& [language, texts] : _ORV_ERROR_TEXTS) {
        for (std::string_view text : {texts.memory, texts.generic, texts.details, texts.large_title, texts.large_text}) {
            // Each of the five texts of every language is searched for the three byte sequences
            // named in the failure messages.
            EXPECT_EQ(text.find("\xE2\x80\x99"), std::string_view::npos) << "typographic apostrophe in " << language;
            EXPECT_EQ(text.find("\xC2\xA0"), std::string_view::npos) << "no-break space in " << language;
            EXPECT_EQ(text.find("\xE2\x80\xAF"), std::string_view::npos) << "narrow no-break space in " << language;
        }
        // The width and height placeholders must be joined by this sequence with one ordinary
        // space on each side, in every language.
        EXPECT_NE(texts.large_text.find("({w} \xC3\x97 {h} "), std::string_view::npos) << language;
    }
    // The French text keeps a space before the colon; together with the checks above it must be an
    // ordinary space.
    EXPECT_NE(_orv_error_texts_for("FR")->details.find("assistance :\n"), std::string_view::npos);
}

TEST(MemoryPattern, MatchesItsPhrasesInAnyCaseAnywhere) {
    const struct {
        const char* message;
        // Expected result of _orv_is_memory_message for the message. The false rows mark the
        // edges: an empty number before "pixels", a hyphen instead of underscore or space, a
        // doubled space, the bare word "memory", and the empty string.
        bool memory;
    } cases[] = {
        {"Unable to allocate 3.2 GiB for an array", true},
        {"MemoryError", true},
        {"std::bad_alloc", true},
        {"bad alloc", true},
        {"Bad Allocation in tile 3", true},
        {"CUDA out of memory. Tried to allocate", true},
        {"Not Enough Memory", true},
        {"INSUFFICIENT MEMORY for the session", true},
        {"Failed to allocate memory for requested buffer", true},
        {"Error allocating tensor", true},
        {"cannot allocate memory", true},
        {"HRESULT E_OUTOFMEMORY", true},
        {"DXGI error 887A0005 (device removed)", true},
        {"0x887a0006", true},
        {"possible Decompression Bomb DOS attack", true},
        {"picture of 300000000 pixels exceeds limit of 250000000 pixels", true},
        {"exceeds limit of  pixels", false},
        {"bad-alloc", false},
        {"out  of memory", false},
        {"memory", false},
        {"The file could not be written", false},
        {"", false},
    };
    // Matching ignores case and finds a phrase anywhere: "Bad Allocation in tile 3" matches
    // because "bad alloc" lies inside it, and "0x887a0006" matches through its tail.
    for (const auto& c : cases) EXPECT_EQ(_orv_is_memory_message(c.message), c.memory) << c.message;
    // Every alternative is lower case, so matching relies on ignoring case. The C++ escape "\\d"
    // reaches the regex as \d, which needs at least one digit.
    EXPECT_STREQ(_ORV_MEMORY_PATTERN,
                 "unable to allocate|memoryerror|bad[_ ]alloc|out of memory|not enough memory|insufficient memory|"
                 "failed to allocate|error allocating|cannot allocate|e_outofmemory|887a0005|887a0006|"
                 "decompression bomb|exceeds limit of \\d+ pixels");
}

}  // namespace
}  // namespace orv
