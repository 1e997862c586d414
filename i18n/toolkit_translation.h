// Qt's own texts (message-box buttons, the file dialogs, the text boxes' context menus) in the
// interface language. They come from Qt's translation files qtbase_<code>.qm, shipped beside the
// executable; the program's own texts come from languages.json. Interface thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orv {

// The file that holds Qt's texts for a language code ("FR" -> "qtbase_fr.qm").
std::string toolkit_translation_file(std::string_view code);

// Puts Qt's texts for code in place of those installed before, reading them from folder (English
// needs no file: it is the language Qt's texts are written in). False, with Qt's English texts in
// place, when the file is missing or unreadable; never throws.
bool install_toolkit_translation(std::string_view code, const std::filesystem::path& folder);

}  // namespace orv
