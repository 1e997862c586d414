#include "workspace/segmented_button.h"

#include "workspace/choice_button.h"
#include "workspace/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

namespace orv {
namespace {

constexpr int HEIGHT = 28;
constexpr int BORDER = 2;

// Outer corners of the first and last segment follow the track's rounding; inner edges are square.
QString segment_style(bool first, bool last) {
    const int radius = theme::BUTTON_RADIUS - 1;
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: none; padding: 0 10px; outline: none;"
               " border-top-left-radius: %5px; border-bottom-left-radius: %5px;"
               " border-top-right-radius: %6px; border-bottom-right-radius: %6px; }"
               "QPushButton:hover { background: %3; }"
               "QPushButton:checked { background: %4; }"
               "QPushButton:checked:hover { background: %7; }"
               "QPushButton:disabled { color: %8; }")
        .arg(theme::SEGMENT_IDLE, theme::DEFAULT_TEXT, theme::SEGMENT_IDLE_HOVER, theme::ACCENT)
        .arg(first ? radius : 0)
        .arg(last ? radius : 0)
        .arg(theme::ACCENT_HOVER, theme::DISABLED_TEXT);
}

}  // namespace

SegmentedButton::SegmentedButton(QWidget* parent, StringVar& variable, const QStringList& values, Command command_)
    : QWidget(parent), command(std::move(command_)), variable_(variable), values_(values),
      row_(new QHBoxLayout(this)) {
    setObjectName("segmented_button");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#segmented_button { background: %1; border-radius: %2px; }")
                      .arg(theme::SEGMENT_IDLE)
                      .arg(theme::BUTTON_RADIUS));
    setFixedHeight(HEIGHT);
    row_->setContentsMargins(BORDER, BORDER, BORDER, BORDER);
    row_->setSpacing(0);
    QPointer<SegmentedButton> guard(this);
    variable_.on_change([guard](const QString& value) {
        if (guard) guard->show_selection(value);
    });
    rebuild();
}

void SegmentedButton::set_values(const QStringList& values) {
    values_ = values;
    rebuild();
}

QString SegmentedButton::selected() const {
    for (QPushButton* button : segments_)
        if (button->isChecked()) return button->text();
    return {};
}

QPushButton* SegmentedButton::segment(const QString& value) const {
    for (QPushButton* button : segments_)
        if (button->text() == value) return button;
    return nullptr;
}

QPushButton* SegmentedButton::tab_stop() const {
    for (QPushButton* button : segments_)
        if (button->isChecked()) return button;
    return segments_.empty() ? nullptr : segments_.front();
}

void SegmentedButton::rebuild() {
    // The same number of segments (a language switch) keeps the buttons and renames them, so that
    // a segment holding the keyboard focus keeps it.
    if (segments_.size() == static_cast<std::size_t>(values_.size())) {
        for (std::size_t i = 0; i < segments_.size(); ++i) segments_[i]->setText(values_[static_cast<qsizetype>(i)]);
        show_selection(variable_.get());
        return;
    }
    // Deleted later: the old values may be replaced from within a segment's own click.
    for (QPushButton* button : segments_) {
        row_->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    segments_.clear();
    for (int i = 0; i < values_.size(); ++i) {
        auto* button = new ChoiceButton(values_[i], this);
        button->setFont(theme::default_font());
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(HEIGHT - 2 * BORDER);
        button->setStyleSheet(segment_style(i == 0, i == values_.size() - 1));
        // The value is read when clicked: a renamed segment stands for its new text. A click on
        // the selected segment keeps it selected, as a radio choice does.
        connect(button, &QPushButton::clicked, this, [this, button] { segment_clicked(button->text()); });
        button->on_arrow = [this, button](int step) { choose_neighbour(button, step); };
        row_->addWidget(button, 1);
        segments_.push_back(button);
    }
    show_selection(variable_.get());
}

void SegmentedButton::show_selection(const QString& value) {
    for (QPushButton* button : segments_) button->setChecked(button->text() == value);
}

void SegmentedButton::segment_clicked(const QString& value) {
    variable_.set(value);  // its listener shows the selection
    if (command) command(value);
}

void SegmentedButton::choose_neighbour(QPushButton* from, int step) {
    const auto count = static_cast<std::ptrdiff_t>(segments_.size());
    const auto at = std::find(segments_.begin(), segments_.end(), from) - segments_.begin();
    if (at == count || count < 2) return;
    ChoiceButton* next = segments_[static_cast<std::size_t>(((at + step) % count + count) % count)];
    if (!next->isEnabled()) return;
    next->setFocus(Qt::TabFocusReason);
    next->click();
}

}  // namespace orv
