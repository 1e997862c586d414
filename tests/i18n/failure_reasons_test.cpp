// The English reasons of failure messages in the user's language: exact texts for each kind of
// frame around a reason, every reason users meet in all four other languages with its file name,
// numbers and system code kept, and everything unknown left as it is.
#include "i18n/failure_reasons.h"

#include "i18n/dialogs.h"
#include "i18n/recording_dialog_backend.h"
#include "tests/i18n/fake_application.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// Each case pairs a language code, an English message and the exact text expected back. The codes
// appear in upper and lower case ("fr", "FR"), and both must be translated. The expected texts
// show the shapes a translation takes: German moves the file name to the front of the sentence,
// French puts a space before the colon, and each operating-system reason gains its error name in
// parentheses, such as "(EACCES)".
TEST(FailureReasons, FramesAndReasonsInEachLanguage) {
    struct Case {
        const char* language;
        std::string message;
        std::string expected;
    };
    // Worked case: "cannot write /out/b.jpg: Permission denied" in "fr" turns the frame into
    // French, keeps "/out/b.jpg", writes " : " for ": ", and appends "(EACCES)" after the
    // translated reason. Sizes and byte counts such as "100 of 2048" and "20000 x 20000 =
    // 400000000" must come through digit for digit.
    const Case cases[] = {
        {"DE", "cannot read /photos/a.png: the PNG file is truncated (its end chunk is missing)",
         "/photos/a.png kann nicht gelesen werden: die PNG-Datei ist unvollständig (ihr Endblock fehlt)"},
        {"fr", "cannot write /out/b.jpg: Permission denied",
         "impossible d'écrire /out/b.jpg : permission refusée (EACCES)"},
        {"ES", "cannot read /tmp/pipe.png: it is a FIFO, not a regular file",
         "no se puede leer /tmp/pipe.png: es una FIFO (tubería con nombre), no un archivo normal"},
        {"IT", "cannot read /p/x.webp: the WebP file is truncated (100 of 2048 bytes)",
         "impossibile leggere /p/x.webp: il file WebP è troncato (100 di 2048 byte)"},
        {"DE", "cannot install the model: /m/model.onnx: No space left on device; nothing was changed",
         "das Modell kann nicht installiert werden: /m/model.onnx: kein Platz mehr auf dem Datenträger (ENOSPC); "
         "es wurde nichts geändert"},
        {"IT", "cannot create /home/u/AppData/Roaming/Talvenor: Read-only file system",
         "impossibile creare /home/u/AppData/Roaming/Talvenor: file system di sola lettura (EROFS)"},
        // A file name with ": " in it stays whole.
        {"DE", "cannot read /a: b/c.png: No such file or directory",
         "/a: b/c.png kann nicht gelesen werden: Datei oder Ordner nicht gefunden (ENOENT)"},
        // The decoder's own words in parentheses are kept as they came.
        {"FR", "cannot read /p/n.png: not a picture in a known format (Unsupported image format)",
         "impossible de lire /p/n.png : ce n'est pas une image dans un format connu (Unsupported image format)"},
        {"ES", "cannot read /p/big.png: the picture has 20000 x 20000 = 400000000 pixels, which exceeds limit of "
               "250000000 pixels",
         "no se puede leer /p/big.png: la imagen tiene 20000 x 20000 = 400000000 píxeles y supera el límite de "
         "250000000 píxeles"},
        // Windows' English words, with its own code.
        {"DE", "cannot write C:\\Fotos\\b.png: Access is denied.",
         "C:\\Fotos\\b.png kann nicht geschrieben werden: Zugriff verweigert (ERROR_ACCESS_DENIED)"},
        // Only the line that ends in a reason changes; the catalog's first line stays.
        {"DE", "Das Foto konnte nicht geöffnet werden.\n\ncannot read /p/{a}.jpg: the JPEG file is damaged (bad segment length)",
         "Das Foto konnte nicht geöffnet werden.\n\n/p/{a}.jpg kann nicht gelesen werden: die JPEG-Datei ist beschädigt "
         "(falsche Segmentlänge)"},
        // A reason behind some other text and a colon, and a reason alone.
        {"FR", "Open failed: Permission denied", "Open failed : permission refusée (EACCES)"},
        {"IT", "File name too long", "nome del file troppo lungo (ENAMETOOLONG)"},
    };
    // EXPECT_EQ lets every case run even after one fails, and streaming the message names the case
    // that broke.
    for (const Case& c : cases) EXPECT_EQ(translate_failure_reasons(c.message, c.language), c.expected) << c.message;
}

// Here the test checks properties instead of exact texts, so one table covers all four languages.
// The file and numbers must be present, and the English reason and the "cannot read" frame must
// both be gone.
TEST(FailureReasons, EveryReasonUsersMeetIsTranslatedWithItsFileNumbersAndCodeKept) {
    struct Sample {
        std::string message;
        std::vector<std::string> kept;  // what each translation still holds
        std::string english;            // what none of them holds any more
    };
    // This path contains a space and a number, and every sample requires it to appear unchanged in
    // every translation.
    const std::string file = "/home/anna/Bilder/Urlaub 2024.png";
    // Twenty samples. Those naming a format (PNG, JPEG, WebP, BMP, png) require the format word to
    // survive. The device and folder samples require only the file. The libpng detail, with its
    // own colons, must stay word for word inside its parentheses.
    const Sample samples[] = {
        {"cannot read " + file + ": No such file or directory", {file, "(ENOENT)"}, "No such file"},
        {"cannot write " + file + ": Permission denied", {file, "(EACCES)"}, "Permission denied"},
        {"cannot write " + file + ": Read-only file system", {file, "(EROFS)"}, "Read-only"},
        {"cannot write " + file + ": No space left on device", {file, "(ENOSPC)"}, "No space"},
        {"cannot write " + file + ": File name too long", {file, "(ENAMETOOLONG)"}, "too long"},
        {"cannot read " + file + ": it is a FIFO, not a regular file", {file, "FIFO"}, "regular file"},
        {"cannot read " + file + ": it is a device, not a regular file", {file}, "regular file"},
        {"cannot read " + file + ": it is a folder, not a regular file", {file}, "regular file"},
        {"cannot read " + file + ": the PNG file is truncated (its end chunk is missing)", {file, "PNG"}, "truncated"},
        {"cannot read " + file + ": the PNG file is damaged (bad chunk)", {file, "PNG"}, "damaged"},
        {"cannot read " + file + ": the PNG file is damaged (its header states a bit depth or colour type that PNG "
                                 "does not have)", {file, "PNG"}, "damaged"},
        {"cannot read " + file + ": the PNG file is damaged (its image data is far larger than its declared picture "
                                 "can hold)", {file, "PNG"}, "damaged"},
        {"cannot read " + file + ": the JPEG file is truncated (its end marker is missing)", {file, "JPEG"}, "truncated"},
        {"cannot read " + file + ": the WebP file is truncated", {file, "WebP"}, "truncated"},
        {"cannot read " + file + ": the BMP file is truncated (54 of 3126 bytes)", {file, "BMP", "54", "3126"}, "truncated"},
        {"cannot read " + file + ": the BMP file is truncated (300 bytes hold fewer than its 20 rows of 48 bytes)",
         {file, "300", "20", "48"}, "truncated"},
        {"cannot read " + file + ": the file is damaged: its 900000 bytes are far more than a 10 x 10 png picture can "
                                 "take", {file, "900000", "10 x 10", "png"}, "damaged"},
        {"cannot read " + file + ": the png data cannot be decoded (libpng error: IDAT: CRC error)",
         {file, "png", "(libpng error: IDAT: CRC error)"}, "cannot be decoded"},
        {"cannot read " + file + ": not a picture in a known format (Unsupported image format)", {file}, "known format"},
        {"cannot read " + file + ": the picture has 30000 x 10000 = 300000000 pixels, which exceeds limit of "
                                 "250000000 pixels", {file, "30000 x 10000", "300000000", "250000000"}, "exceeds"},
    };
    // With four languages and twenty samples, this runs 80 translations.
    for (const char* language : {"DE", "ES", "FR", "IT"})
        for (const Sample& sample : samples) {
            // find returning npos means "absent", so EXPECT_NE against npos asserts presence and
            // EXPECT_EQ asserts absence.
            const std::string shown = translate_failure_reasons(sample.message, language);
            for (const std::string& kept : sample.kept)
                EXPECT_NE(shown.find(kept), std::string::npos) << language << ": " << shown << " lacks " << kept;
            // The English fragment being gone shows that the reason itself was translated, not
            // only the frame around it.
            EXPECT_EQ(shown.find(sample.english), std::string::npos) << language << ": " << shown;
            // A translated reason under an untranslated frame fails here.
            EXPECT_EQ(shown.find("cannot read"), std::string::npos) << language << ": " << shown;
        }
}

// The model install's refusals and the download's failures, each line whole in the language:
// the frame, the reason, and the file, address, numbers and names kept.
TEST(FailureReasons, ModelRefusalsAndDownloadFailuresInGermanAndItalian) {
    struct Case {
        const char* language;
        std::string message;
        std::string expected;
    };
    // Here the model and download refusals keep paths, addresses, tensor names, shapes and counts.
    // Some translations add a parenthesized explanation that the English lacks. The ONNX Runtime
    // text is replaced by a sentence, and the last case keeps the engine's English detail in
    // parentheses. The address refusal swaps straight quotes for German quotation marks.
    const Case cases[] = {
        {"DE", "cannot use /m/garbage.pth as the model: it is named like a PyTorch weight file (.pth) but is not one; "
               "nothing was changed",
         "/m/garbage.pth kann nicht als Modell verwendet werden: die Datei ist wie eine PyTorch-Gewichtsdatei (.pth) "
         "benannt, ist aber keine; es wurde nichts geändert"},
        {"IT", "cannot use /m/garbage.onnx as the model: Load model from /m/garbage.onnx failed:Protobuf parsing failed.; "
               "nothing was changed",
         "impossibile usare /m/garbage.onnx come modello: il file non è un modello ONNX (ONNX Runtime non riesce a "
         "leggerlo); non è stato modificato nulla"},
        {"DE", "cannot use /m/x2.onnx as the model: for a picture of 1 x 3 x 12 x 10 the model gives 1 x 3 x 24 x 20, not "
               "1 x 3 x 48 x 40 (four times the size); nothing was changed",
         "/m/x2.onnx kann nicht als Modell verwendet werden: für ein Bild von 1 x 3 x 12 x 10 liefert das Modell "
         "1 x 3 x 24 x 20 statt 1 x 3 x 48 x 40 (die vierfache Größe); es wurde nichts geändert"},
        {"IT", "cannot use /m/other.pth as the model: the weight file lacks body.34.weight; nothing was changed",
         "impossibile usare /m/other.pth come modello: nel file di pesi manca body.34.weight (è di un'altra rete); non è "
         "stato modificato nulla"},
        {"DE", "cannot download https://mirror.example/m.pth: the server answered 404 Not Found",
         "https://mirror.example/m.pth kann nicht heruntergeladen werden: der Server antwortete mit 404 Not Found"},
        {"IT", "cannot download https://github.com/x/m.pth: no server of that name was found; is the computer online? "
               "(HostNotFoundError)",
         "impossibile scaricare https://github.com/x/m.pth: nessun server con quel nome trovato; il computer è connesso "
         "a Internet? (HostNotFoundError)"},
        {"DE", "cannot download http://m.example/m.pth: the transfer stalled: less than 64 kB arrived in 60 seconds",
         "http://m.example/m.pth kann nicht heruntergeladen werden: die Übertragung stockte: in 60 Sekunden kamen "
         "weniger als 64 kB an"},
        {"IT", "cannot download https://m.example/m.pth: cannot write in /home/u/m.download: No space left on device",
         "impossibile scaricare https://m.example/m.pth: impossibile scrivere in /home/u/m.download: spazio esaurito sul "
         "dispositivo (ENOSPC)"},
        {"DE", "cannot download https://m.example/m.pth: the server sent it on more than 10 times",
         "https://m.example/m.pth kann nicht heruntergeladen werden: der Server hat mehr als 10-mal weitergeleitet"},
        {"IT", "cannot use /m/w.pth as the model: the weight file has zip entries a/data/0 and a/data/1 that overlap; "
               "nothing was changed",
         "impossibile usare /m/w.pth come modello: il file di pesi ha le voci ZIP a/data/0 e a/data/1, che si "
         "sovrappongono (il file è danneggiato); non è stato modificato nulla"},
        {"DE", "\"ftp://x/m.pth\" is not an http:// or https:// address", "„ftp://x/m.pth“ ist keine http://- oder https://-Adresse"},
        // A weight file's rarer refusals: the sentence in the language, the engine's detail kept.
        {"IT", "cannot use /m/w.pth as the model: the weight file has a tensor with backward hooks; nothing was changed",
         "impossibile usare /m/w.pth come modello: il file di pesi è danneggiato o non è di questa rete (the weight file "
         "has a tensor with backward hooks); non è stato modificato nulla"},
    };
    // The check is exact, so word order and punctuation in each expected text are part of the
    // contract.
    for (const Case& c : cases) EXPECT_EQ(translate_failure_reasons(c.message, c.language), c.expected) << c.message;
}

TEST(FailureReasons, TheNetworksFailuresAreNamedByTheirCodeInEveryLanguage) {
    // This German network text stands after the download frame. with_network_reason swaps it for
    // English words and a parenthesized code name only when the code is one it knows.
    const std::string qt_words = "cannot download https://a.example/m.pth: Host a.example konnte nicht gefunden werden";
    // Any other message, and a code without a reason, stay as they are.
    EXPECT_EQ(with_network_reason(qt_words, 0), qt_words);
    // Code 0 and an unknown code such as 4242 both leave the message untouched.
    EXPECT_EQ(with_network_reason(qt_words, 4242), qt_words);
    // A message without the download frame stays unchanged even when a code is given.
    EXPECT_EQ(with_network_reason("the download was cancelled", 3), "the download was cancelled");
    int named = 0;
    // The loop scans codes 1 to 499, and every code that changes the message counts as named.
    for (int code = 1; code < 500; ++code) {
        const std::string english = with_network_reason(qt_words, code);
        // An unchanged message means this code has no reason, so it is skipped.
        if (english == qt_words) continue;
        ++named;
        const std::string prefix = "cannot download https://a.example/m.pth: ";
        // rfind(prefix, 0) == 0 is a starts-with test: the frame and address must be kept in
        // front.
        ASSERT_EQ(english.rfind(prefix, 0), 0u) << english;
        // The last " (" separates the English words from the code name. Everything between the
        // prefix and it is the reason that translation must remove.
        const std::size_t name_at = english.rfind(" (");
        ASSERT_NE(name_at, std::string::npos) << english;
        const std::string words = english.substr(prefix.size(), name_at - prefix.size());
        const std::string name = english.substr(name_at + 1);  // "(HostNotFoundError)"
        for (const char* language : {"DE", "ES", "FR", "IT"}) {
            const std::string shown = translate_failure_reasons(english, language);
            // None of the English reason words may remain in any of the four translations.
            EXPECT_EQ(shown.find(words), std::string::npos) << language << ": " << shown;
            EXPECT_EQ(shown.find("cannot download"), std::string::npos) << language << ": " << shown;
            EXPECT_NE(shown.find("https://a.example/m.pth"), std::string::npos) << language << ": " << shown;
            // The code name, for example "(HostNotFoundError)", must stay as the very end of the
            // translated line.
            EXPECT_TRUE(shown.ends_with(name)) << language << ": " << shown;
        }
    }
    // At least 15 codes between 1 and 499 must have a reason.
    EXPECT_GE(named, 15);
}

// Only DE, ES, FR and IT translate. EN, an unsupported code and an empty code return the message
// as given.
TEST(FailureReasons, WhatIsNotKnownOrEnglishStaysAsItIs) {
    const std::string known = "cannot read /p/a.png: No such file or directory";
    EXPECT_EQ(translate_failure_reasons(known, "EN"), known);
    EXPECT_EQ(translate_failure_reasons(known, "PT"), known);
    EXPECT_EQ(translate_failure_reasons(known, ""), known);
    // With an unknown reason, the whole line stays English, its "cannot read" frame included. A
    // known reason that is merely the tail of a sentence, without a colon frame or standing alone,
    // is also left as is. So is the empty message.
    for (const std::string unknown : {"cannot read /p/a.png: Too many open files", "the tile 3 failed", "",
                                      "Something else: the server spoke in riddles",
                                      "an end like No such file or directory"})
        EXPECT_EQ(translate_failure_reasons(unknown, "DE"), unknown);
}

// The dialog layer shows an error box's reasons in the language of the application it finds
// from the box's parent; without an application, and for other kinds of box, they stay.
TEST(FailureReasons, ErrorBoxesShowTheReasonsInTheApplicationsLanguage) {
    // Dialog translation hooks are process-wide, so they are reset here and again at the end to
    // keep other tests out of their reach.
    _reset_dialog_translation_hooks_for_tests();
    // The hook gets the parent, title and message, and replaces the message only for
    // "processing_failed_title". Returning nullopt leaves the normal reason translation in charge.
    _install_dialog_translation_hooks([](const QObject*, const std::string& title, const std::string&) {
        return title == "processing_failed_title" ? std::optional<std::string>("FRIENDLY") : std::nullopt;
    });
    // The recording backend keeps each dialog that is shown, and last() reads the most recent one.
    auto backend = std::make_shared<RecordingDialogBackend>();
    ScopedDialogBackend scoped(backend);
    // show_error finds this object through the parent passed to it and uses its language.
    test::FakeApplication app("DE");
    const std::string message = "Das Ergebnis konnte nicht gespeichert werden.\n\ncannot write /out/r.png: No space left on device";

    // Only the reason line after the blank line is translated; the German catalog sentence above
    // it is kept.
    show_error(&app, "save_failed_title", message);
    EXPECT_EQ(backend->last().message, "Das Ergebnis konnte nicht gespeichert werden.\n\n"
                                       "/out/r.png kann nicht geschrieben werden: kein Platz mehr auf dem Datenträger "
                                       "(ENOSPC)");
    // The language is read at each call, so changing it changes the next box.
    app.set_language("IT");
    show_error(&app, "save_failed_title", "cannot write /out/r.png: Permission denied");
    EXPECT_EQ(backend->last().message, "impossibile scrivere /out/r.png: permesso negato (EACCES)");

    // A hook replacement takes precedence over translating the reasons.
    show_error(&app, "processing_failed_title", message);  // the friendly replacement wins
    EXPECT_EQ(backend->last().message, "FRIENDLY");
    // A warning box shows the message unchanged even with a German application.
    show_warning(&app, "save_failed_title", message);
    EXPECT_EQ(backend->last().message, message);
    _reset_dialog_translation_hooks_for_tests();
}

}  // namespace
}  // namespace orv
