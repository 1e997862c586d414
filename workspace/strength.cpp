// The strength slider: the result shown and saved is the AI result mixed with its blend base.
// The slider is debounced; a mix runs on a worker thread, one at a time, and requests that come
// meanwhile are merged into one that reads the slider when it starts.
//
// Every mix carries the generation of the AI result and of the last direct assignment it was
// started under. A mix that arrives after either changed (a new upscale, a new photo, the slider
// set to 0 or 100) is dropped, so what is shown and saved always matches the slider and the
// current result.
#include "workspace/panel.h"

#include "processing/upscale_road.h"

#include <algorithm>

namespace orv {

namespace {
constexpr int BLEND_DEBOUNCE_MS = 120;
}  // namespace

void RuzovaZorazudPanel::_schedule_blend() {
    cancel_timer(_blend_job);
    _blend_job = after(BLEND_DEBOUNCE_MS, [this] { _apply_strength(); }, "_apply_strength");
}

void RuzovaZorazudPanel::_apply_strength() {
    _blend_job = 0;
    if (_sharpened.isNull() || _sharp_base.isNull()) return;
    const double amount = settled_strength_amount(strength_amount(strength_var.get()));
    if (amount == 1.0) {
        _show_strength_result(_sharpened, 1.0);
        return;
    }
    if (amount == 0.0) {
        _show_strength_result(_sharp_base, 0.0);
        return;
    }
    if (!_blend_gate.start_or_wait()) return;  // the running mix ends first; then the slider is read anew
    try {
        // A mix is short and has no stop point: the owner's stop waits for it to end.
        _workers.start([this, base = _sharp_base, ai = _sharpened, amount, generation = _strength_generation](std::stop_token) mutable {
            _blend_worker(std::move(base), std::move(ai), amount, generation);
        });
    } catch (const std::exception&) {
        _blend_done(QImage(), amount, _strength_generation);  // no thread: the gate opens again; the preview keeps what it shows
    }
}

void RuzovaZorazudPanel::_blend_worker(QImage base, QImage ai, double amount, std::uint64_t generation) {
    QImage mixed;
    try {
        mixed = mix_at_strength(base, ai, amount);
    } catch (...) {
        mixed = QImage();  // dropped without a message; the preview keeps what it shows
    }
    _post_ui([this, mixed, amount, generation] { _blend_done(mixed, amount, generation); });
}

void RuzovaZorazudPanel::_blend_done(QImage mixed, double amount, std::uint64_t generation) {
    const bool again = _blend_gate.finish();
    if (!mixed.isNull() && !_sharpened.isNull() && generation == _strength_generation) {
        result_image = mixed;
        _result_amount = amount;
        _schedule_render();
    }
    if (again) _apply_strength();  // reads the slider now: values passed over meanwhile are never mixed
}

void RuzovaZorazudPanel::_show_strength_result(const QImage& picture, double amount) {
    _forget_strength_result();  // a mix still on its way would now be out of date
    result_image = picture;
    _result_amount = amount;
    _schedule_render();
}

void RuzovaZorazudPanel::_forget_strength_result() {
    ++_strength_generation;
    _result_amount.reset();
}

void RuzovaZorazudPanel::_settle_strength() {
    if (_sharpened.isNull() || _sharp_base.isNull()) return;
    const double due = settled_strength_amount(strength_amount(strength_var.get()));
    cancel_timer(_blend_job);
    if (_result_amount == due) return;
    _show_strength_result(mix_at_strength(_sharp_base, _sharpened, due), due);
    _blend_gate.forget_waiting();  // the mix asked for is the one just made
}

}  // namespace orv
