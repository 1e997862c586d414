// The program's dialog backend: Qt message boxes, file dialogs (native where the platform has
// them) and the colour chooser, each modal to its parent. Interface thread only.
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
