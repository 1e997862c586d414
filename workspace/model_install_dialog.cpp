#include "workspace/model_install_dialog.h"

#include "workspace/focus_ring.h"
#include "workspace/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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
    status_ = new_text(this, QString(), SECONDARY_TEXT, 13);
    for (QLabel* label : {message_, offer_, source_, status_}) layout->addWidget(label);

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
    new FocusRing(this);
}

void ModelInstallDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        for (QPushButton* button : {download_, choose_file_, cancel_}) {
            if (button->hasFocus() && button->isEnabled()) {
                button->click();
                return;
            }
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
    cancel_->setEnabled(true);
    status_->clear();
    status_->setVisible(false);
    progress_->setVisible(false);
}

void ModelInstallDialog::show_working(const QString& status, int percent) {
    download_->setEnabled(false);
    choose_file_->setEnabled(false);
    status_->setText(status);
    status_->setVisible(true);
    if (percent < 0) {
        progress_->setRange(0, 0);  // busy
    } else {
        progress_->setRange(0, 100);
        progress_->setValue(percent);
    }
    progress_->setVisible(true);
}

void ModelInstallDialog::show_cancelling(const QString& status) {
    cancel_->setEnabled(false);
    status_->setText(status);
    status_->setVisible(true);
}

}  // namespace orv
