// The program's dialog backend: Qt message boxes, file dialogs (native where the platform has
// them) and the colour chooser, each modal to its parent. A dialog that had become the active
// window gives the activation back to its parent's window when it closes, so that the keyboard
// focus (and a screen reader) is there again also where the system does not do it. Interface
// thread only.
#pragma once

#include "i18n/dialogs.h"

namespace orv {

class QtDialogBackend : public DialogBackend {
public:
    bool message_box(DialogKind kind, QWidget* parent, const std::string& title, const std::string& message) override;
    std::optional<std::filesystem::path> open_file(QWidget* parent, const FileDialogOptions& options) override;
    std::vector<std::filesystem::path> open_files(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<std::filesystem::path> save_as(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<std::filesystem::path> choose_folder(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QColor> choose_colour(QWidget* parent, const std::string& title, const QColor& initial) override;
};

// The Qt name filter of a file-type choice: "Images (*.png *.jpg)".
QString qt_name_filter(const FileType& type);

}  // namespace orv
