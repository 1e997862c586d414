// The size selector and the sidebar's size card: the photo's size, the result's size and a note
// when the pixel cap reduced the factor.
#include "workspace/panel.h"

#include "engine/size_policy.h"

#include <QLabel>

namespace orv {

namespace {
const QString NO_SIZE = QStringLiteral("\u2013");  // en dash

QString size_text(QSize size) {
    return QStringLiteral("%1 \u00d7 %2 px").arg(size.width()).arg(size.height());
}
}  // namespace

QStringList RuzovaZorazudPanel::_size_values() { return {_tr("size_2x"), _tr("size_4x")}; }

double RuzovaZorazudPanel::_size_factor() {
    return size_factor_for_key(_canonical_text(size_mode.get()).toStdString());
}

std::pair<double, bool> RuzovaZorazudPanel::_effective_factor(int width, int height) {
    const EffectiveFactor effective = effective_factor(QSize(width, height), _size_factor());
    return {effective.factor, effective.limited};
}

void RuzovaZorazudPanel::_update_size_info() {
    // A label that does not exist yet, or any other failure, leaves the card as it is.
    try {
        if (!size_label_original || !size_label_result || !size_value_original || !size_value_result ||
            !size_note_label)
            return;
        size_label_original->setText(_tr("upscale_label_original"));
        size_label_result->setText(_tr("upscale_label_result"));
        if (original_image.isNull()) {
            // The dash says "nothing" to the eye; a screen reader would read a lone "dash".
            for (QLabel* value : {size_value_original.data(), size_value_result.data()}) {
                value->setText(NO_SIZE);
                value->setAccessibleName(_tr("no_image_open"));
            }
            size_note_label->clear();
            return;
        }
        const QSize size = original_image.size();
        const auto [factor, limited] = _effective_factor(size.width(), size.height());
        size_value_original->setText(size_text(size));
        size_value_result->setText(size_text(sharpen_result_size(size, factor)));
        size_value_original->setAccessibleName(QString());  // its text says it
        size_value_result->setAccessibleName(QString());
        if (limited)
            size_note_label->setText(_tr("upscale_limited_note"));
        else
            size_note_label->clear();
    } catch (const std::exception&) {
        // A size text that cannot be made (no memory) keeps the card as it was.
    }
}

void RuzovaZorazudPanel::_size_changed() {
    _update_size_info();
    // The result on screen stays; the new size applies to the next upscale.
    if (!_sharpened.isNull() && !_processing && status_label) status_label->setText(_tr("sharpen_size_changed"));
}

}  // namespace orv
