// The flag bar in the header and switching the interface language while the program runs.
#include "app/application_root.h"

#include "core/text_format.h"
#include "i18n/dialogs.h"
#include "i18n/language_catalogs.h"
#include "core/program_folders.h"
#include "i18n/toolkit_translation.h"
#include "workspace/choice_button.h"
#include "workspace/layout_grid.h"
#include "workspace/theme.h"

#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QPushButton>
#include <array>
#include <fstream>
#include <string_view>

namespace orv {
namespace {

constexpr int FLAG_BUTTON_WIDTH = 44;
constexpr int FLAG_BUTTON_HEIGHT = 30;
constexpr QSize FLAG_PICTURE_SIZE(42, 28);

// Each language in its own words: what a flag's tool tip shows and a screen reader says.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> LANGUAGE_OWN_NAMES = {{
    {"DE", "Deutsch"},
    {"EN", "English"},
    {"ES", "Español"},
    {"FR", "Français"},
    {"IT", "Italiano"},
}};

QString own_name(std::string_view code) {
    for (const auto& [known, name] : LANGUAGE_OWN_NAMES)
        if (known == code) return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
}

std::string upper(std::string code) {
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return code;
}

// The active language's flag is framed by a line of its text colour in the pixel the button
// leaves around its picture, so that its picture keeps its place and size.
QString flag_button_style(bool active) {
    return QStringLiteral(
               "QPushButton { background: transparent; border: %2; border-radius: 0; color: %1; padding: 0;"
               " outline: none; }"
               "QPushButton:hover { background: #20252f; }")
        .arg(active ? "#ffffff" : "#d7deea", active ? "1px solid #ffffff" : "none");
}

std::optional<QImage> read_flag(const std::filesystem::path& file) {
    try {
        std::error_code error;
        if (file.empty() || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
        QImageReader reader(QString::fromStdU16String(file.u16string()));
        const QImage image = reader.read();
        if (image.isNull()) return std::nullopt;
        return image.convertToFormat(QImage::Format_RGBA8888);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

DarodoZidoredIru::FlagImages DarodoZidoredIru::_load_language_flag_images() {
    FlagImages images;
    for (const std::string_view code : SUPPORTED_LANGUAGES) images.emplace(std::string(code), read_flag(_flag_image_path(code)));
    return images;
}

QWidget* DarodoZidoredIru::_build_language_flag_bar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("language_bar");
    auto* row = new QGridLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    FlagBar buttons;
    int column = 0;
    for (const std::string_view code_view : SUPPORTED_LANGUAGES) {
        const std::string code(code_view);
        // A choice among the languages: the active one is checked, and a screen reader says so.
        auto* button = new ChoiceButton(QString(), bar);
        button->setFixedSize(FLAG_BUTTON_WIDTH, FLAG_BUTTON_HEIGHT);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(theme::ui_font(11, true));
        button->setToolTip(own_name(code));
        button->setAccessibleName(own_name(code));
        const auto image = _language_flag_images.find(code);
        if (image != _language_flag_images.end() && image->second) {
            button->setIcon(QIcon(QPixmap::fromImage(
                image->second->scaled(FLAG_PICTURE_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
            button->setIconSize(FLAG_PICTURE_SIZE);
        } else {
            button->setText(QString::fromStdString(code));  // a code, not translated
        }
        connect(button, &QPushButton::clicked, this, _command("_select_language", [this, code] { _select_language(code); }));
        grid(row, button, 0, column++, pad(1, 0), "e");
        buttons.emplace_back(code, button);
    }
    // The arrows move the focus along the flags, round the ends, without choosing: a language is
    // chosen with Space or Enter, since choosing re-labels the whole window.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        static_cast<ChoiceButton*>(buttons[i].second.data())->on_arrow = [flags = buttons, i](int step) {
            const auto count = static_cast<std::ptrdiff_t>(flags.size());
            for (std::ptrdiff_t k = 1; k < count; ++k) {
                const auto next = static_cast<std::size_t>(((std::ptrdiff_t(i) + step * k) % count + count) % count);
                if (QWidget* flag = flags[next].second; flag && flag->isEnabled() && flag->isVisible()) {
                    flag->setFocus(Qt::TabFocusReason);
                    return;
                }
            }
        };
    _language_button_groups.push_back(std::move(buttons));
    _refresh_language_buttons();
    return bar;
}

void DarodoZidoredIru::_refresh_language_buttons() {
    std::vector<FlagBar> alive;
    for (FlagBar& bar : _language_button_groups) {
        bool any = false;
        for (auto& [code, button] : bar) {
            if (!button) continue;
            any = true;
            try {
                button->setStyleSheet(flag_button_style(code == current_language_));
                button->setChecked(code == current_language_);
            } catch (...) {
                // The style sheet could not be made: this flag keeps its colours, the others change.
            }
        }
        if (any) alive.push_back(std::move(bar));
    }
    _language_button_groups = std::move(alive);
}

void DarodoZidoredIru::_save_language_preference(const std::string& code_given) {
    const std::string code = upper(code_given);
    if (!is_supported_language(code)) return;
    std::filesystem::create_directories(ORV_REG_PATH);
    const std::filesystem::path file = _language_file_path();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << code;
    out.close();
    if (!out)
        throw std::filesystem::filesystem_error("cannot write the language preference", file,
                                                std::make_error_code(std::errc::io_error));
}

void DarodoZidoredIru::_select_language(const std::string& code_given) {
    const std::string code = upper(code_given);
    if (!is_supported_language(code)) return;
    try {
        _save_language_preference(code);
    } catch (const std::filesystem::filesystem_error& failure) {
        // Shown in the language still active; nothing else changes.
        show_error(this, "language_save_failed_title",
                   format_text(_tr("language_save_failed_message").toStdString(), {{"error", failure.what()}}));
        return;
    }
    // The three choices are read as keys under the catalogs that produced their texts, so that they
    // survive also a language file that lost those texts meanwhile.
    StringVar* const choices[] = {&tool_mode, &view_mode, &size_mode};
    QString keys[3];
    for (int i = 0; i < 3; ++i) keys[i] = _canonical_text(choices[i]->get());
    current_language_ = code;
    install_toolkit_translation(current_language_, RUNTIME_BASE_DIRECTORY);
    LANGUAGE_CATALOGS = _load_language_catalogs();
    for (int i = 0; i < 3; ++i) choices[i]->set(_tr(keys[i]));
    _apply_language_to_all_windows();
}

void DarodoZidoredIru::_apply_language_to_all_windows() {
    _translate_object_remover_controls();
    _refresh_language_buttons();
}

}  // namespace orv
