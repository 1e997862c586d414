#include "i18n/toolkit_translation.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <cctype>
#include <memory>
#include <string>

namespace orv {
namespace {
// The translator in place now; replaced as a whole on every language switch.
std::unique_ptr<QTranslator> installed_translator;
}  // namespace

std::string toolkit_translation_file(std::string_view code) {
    std::string lower(code);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "qtbase_" + lower + ".qm";
}

bool install_toolkit_translation(std::string_view code, const std::filesystem::path& folder) {
    try {
        if (installed_translator) {
            QCoreApplication::removeTranslator(installed_translator.get());
            installed_translator.reset();
        }
        // Qt's texts are written in English; its English file holds nothing to load.
        if (code == "EN") return true;
        auto translator = std::make_unique<QTranslator>();
        const std::filesystem::path file = folder / toolkit_translation_file(code);
        if (!translator->load(QString::fromStdU16String(file.u16string()))) return false;
        if (!QCoreApplication::installTranslator(translator.get())) return false;
        installed_translator = std::move(translator);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace orv
