#include "workspace/model_install_dialog.h"

#include "engine/model_download.h"
#include "workspace/focus_ring.h"
#include "workspace/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace orv {

namespace {
constexpr const char* PRIMARY_TEXT = "#f4f7fb";
constexpr const char* SECONDARY_TEXT = "#aab3c2";
constexpr const char* ACTION = "#1d9b67";
constexpr const char* ACTION_HOVER = "#168057";
constexpr int TEXT_WIDTH = 460;
constexpr int BUTTON_HEIGHT = 34;

QLabel* new_text(QWidget* parent, const QString& text, const char* colour, int pixels, bool selectable = false) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(theme::label_style(colour));
    label->setFont(theme::ui_font(pixels));
    label->setWordWrap(true);
    label->setMinimumWidth(TEXT_WIDTH);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setVisible(!text.isEmpty());
    return label;
}

bool is_address(const QString& text) { return is_download_address(text.trimmed().toStdString()); }

QPushButton* new_button(QWidget* parent, const QString& text, const char* fill, const char* hover) {
    auto* button = new QPushButton(text, parent);
    button->setMinimumHeight(BUTTON_HEIGHT);
    button->setFont(theme::ui_font(14, true));
    button->setStyleSheet(theme::button_style(fill, hover) + "QPushButton { padding: 0 14px; }");
    button->setCursor(Qt::PointingHandCursor);
    // No default button: Enter presses only the button the focus ring shows (keyPressEvent), so
    // that it never starts a download the user did not point at.
    button->setAutoDefault(false);
    return button;
}
}  // namespace

ModelInstallDialog::ModelInstallDialog(QWidget* parent, const Texts& texts)
    : QDialog(parent), offers_choices_(!texts.offer.isEmpty()) {
    setWindowTitle(texts.title);
    setObjectName("model_install_dialog");
    setStyleSheet(QStringLiteral("#model_install_dialog { background: #0f1218; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    message_ = new_text(this, texts.message, PRIMARY_TEXT, 14, true);
    offer_ = new_text(this, texts.offer, PRIMARY_TEXT, 14);
    source_ = new_text(this, offers_choices_ ? texts.source : QString(), SECONDARY_TEXT, 12, true);
    for (QLabel* label : {message_, offer_, source_}) layout->addWidget(label);

    address_label_ = new_text(this, offers_choices_ ? texts.address : QString(), SECONDARY_TEXT, 12);
    address_ = new QLineEdit(this);
    address_->setObjectName("model_address");
    address_->setPlaceholderText(QStringLiteral("https://\u2026"));
    address_->setFont(theme::ui_font(13));
    address_->setMinimumHeight(BUTTON_HEIGHT - 4);
    address_->setStyleSheet(QStringLiteral("#model_address { background: #1b2029; color: %1; border: 1px solid #303644;"
                                           " border-radius: %2px; padding: 0 8px; selection-background-color: %3; }"
                                           "#model_address:disabled { color: %4; }")
                                .arg(PRIMARY_TEXT)
                                .arg(theme::BUTTON_RADIUS)
                                .arg(ACTION, theme::DISABLED_TEXT));
    address_->setAccessibleName(texts.address);
    // A drop replaces the field's text instead of adding to it; the dialog takes it.
    address_->setAcceptDrops(false);
    address_label_->setBuddy(address_);
    address_->setVisible(offers_choices_);
    layout->addWidget(address_label_);
    layout->addWidget(address_);
    status_ = new_text(this, QString(), SECONDARY_TEXT, 13);
    layout->addWidget(status_);

    progress_ = new QProgressBar(this);
    progress_->setStyleSheet(theme::progress_style(ACTION, 14));
    progress_->setFixedHeight(14);
    progress_->setTextVisible(false);
    progress_->setVisible(false);
    layout->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    download_ = new_button(this, texts.download, ACTION, ACTION_HOVER);
    choose_file_ = new_button(this, texts.choose_file, theme::SEGMENT_IDLE, theme::SEGMENT_IDLE_HOVER);
    cancel_ = new_button(this, texts.cancel, theme::SEGMENT_IDLE, theme::SEGMENT_IDLE_HOVER);
    download_->setVisible(offers_choices_);
    choose_file_->setVisible(offers_choices_);
    buttons->addWidget(download_);
    buttons->addWidget(choose_file_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    // The callbacks are read at the click, so that the panel may set them after construction.
    connect(download_, &QPushButton::clicked, this, [this] {
        if (download_clicked) download_clicked();
    });
    connect(choose_file_, &QPushButton::clicked, this, [this] {
        if (choose_file_clicked) choose_file_clicked();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    setAcceptDrops(offers_choices_);
    new FocusRing(this);
    // The first thing a keyboard or a screen reader meets: the download the dialog offers, or
    // the Cancel of a running install.
    (offers_choices_ ? download_ : cancel_)->setFocus(Qt::OtherFocusReason);
}

QString ModelInstallDialog::address() const { return address_->text().trimmed(); }

bool ModelInstallDialog::take_address(const QString& text) {
    if (!offers_choices_ || !address_->isEnabled() || !is_address(text)) return false;
    address_->setText(text.trimmed());
    return true;
}

bool ModelInstallDialog::dropped(const QMimeData* mime, QString* address, QString* file) const {
    if (!mime || !offers_choices_ || !download_->isEnabled()) return false;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            *file = url.toLocalFile();
            return true;
        }
        if (is_address(url.toString())) {
            *address = url.toString();
            return true;
        }
    }
    if (mime->hasText() && is_address(mime->text())) {
        *address = mime->text().trimmed();
        return true;
    }
    return false;
}

void ModelInstallDialog::dragEnterEvent(QDragEnterEvent* event) {
    QString address, file;
    if (dropped(event->mimeData(), &address, &file))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ModelInstallDialog::dropEvent(QDropEvent* event) {
    QString address, file;
    if (!dropped(event->mimeData(), &address, &file)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (!file.isEmpty()) {
        if (file_dropped) file_dropped(file);
        return;
    }
    take_address(address);
    download_->setFocus(Qt::OtherFocusReason);  // Enter now downloads from there
}

void ModelInstallDialog::fit_text() {
    // Before it is shown, the dialog takes the size its text needs when it is shown.
    if (!isVisible()) return;
    if (QLayout* own = layout()) own->activate();
    const int needed = std::max(minimumSizeHint().height(), heightForWidth(width()));
    if (height() < needed) resize(width(), needed);
}

void ModelInstallDialog::keyPressEvent(QKeyEvent* event) {
    // An address pasted while the focus is on a button goes where it belongs (the field takes its
    // own paste).
    if (event->matches(QKeySequence::Paste) && take_address(QApplication::clipboard()->text())) return;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The field passes Enter on to here. Which control has the focus is read once: the click
        // switches the choices off and moves the focus on to Cancel, which this key must not press.
        QPushButton* pressed = address_->hasFocus() ? download_ : nullptr;
        for (QPushButton* button : {download_, choose_file_, cancel_})
            if (button->hasFocus()) pressed = button;
        if (pressed) {
            event->accept();
            if (pressed->isEnabled()) pressed->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void ModelInstallDialog::reject() {
    // Whether the dialog closes is the panel's decision: during an install, Cancel only asks.
    if (cancel_clicked) cancel_clicked();
}

void ModelInstallDialog::show_choices() {
    download_->setEnabled(true);
    choose_file_->setEnabled(true);
    address_->setEnabled(true);
    cancel_->setEnabled(true);
    status_->clear();
    status_->setVisible(false);
    progress_->setVisible(false);
    if (chosen_ && (cancel_->hasFocus() || !focusWidget())) chosen_->setFocus(Qt::OtherFocusReason);
    fit_text();
}

void ModelInstallDialog::show_working(const QString& status, int percent) {
    if (download_->isEnabled()) {  // the install starts
        QWidget* focused = focusWidget();
        chosen_ = focused == address_ || focused == download_ || focused == choose_file_ ? focused : nullptr;
    }
    download_->setEnabled(false);
    choose_file_->setEnabled(false);
    address_->setEnabled(false);
    status_->setText(status);
    status_->setVisible(true);
    if (percent < 0) {
        progress_->setRange(0, 0);  // busy
    } else {
        progress_->setRange(0, 100);
        progress_->setValue(percent);
    }
    progress_->setVisible(true);
    fit_text();
}

void ModelInstallDialog::show_cancelling(const QString& status) {
    cancel_->setEnabled(false);
    status_->setText(status);
    status_->setVisible(true);
    fit_text();
}

}  // namespace orv
