// The one door through which tests reach what the editor panel keeps to itself: the panel names
// PanelTestAccess its friend, and a test writes internals(panel)._reading_photo() where the
// panel's own code writes _reading_photo. Each accessor hands out the member itself (a
// reference), so a test reads and sets exactly what the panel does. Test code (and the preview
// benchmark, which times the panel's fit and mix threads) only.
#pragma once

#include "workspace/model_install_dialog.h"
#include "workspace/panel.h"

#include <QLabel>
#include <QSlider>

namespace orv {

class PanelTestAccess {
public:
    explicit PanelTestAccess(RuzovaZorazudPanel& panel) : panel_(panel) {}

    // Interface-thread state.
    bool& _reading_photo() const { return panel_._reading_photo; }
    std::optional<double>& _result_amount() const { return panel_._result_amount; }
    NewestRequestGate& _blend_gate() const { return panel_._blend_gate; }
    NewestRequestGate& _fit_gate() const { return panel_._fit_gate; }
    auto& _fit_cache() const { return panel_._fit_cache; }
    std::uint64_t& _strength_generation() const { return panel_._strength_generation; }
    std::filesystem::path& _resource_directory() const { return panel_._resource_directory; }
    std::filesystem::path& _model_directory() const { return panel_._model_directory; }
    QPointer<ModelInstallDialog>& _model_dialog() const { return panel_._model_dialog; }
    std::string& _model_download_address() const { return panel_._model_download_address; }

    WorkerThreads& _workers() const { return panel_._workers; }

    // Shared with the upscale worker.
    auto& _session_opener() const { return panel_._session_opener; }
    std::shared_ptr<std::atomic<bool>>& _model_install_cancel() const { return panel_._model_install_cancel; }

    // Widgets.
    QPointer<QSlider>& strength_slider() const { return panel_.strength_slider; }
    QPointer<QLabel>& sidebar_title_label() const { return panel_.sidebar_title_label; }
    QPointer<QLabel>& sidebar_description_label() const { return panel_.sidebar_description_label; }

    // Operations.
    void _forget_strength_result() const { panel_._forget_strength_result(); }
    void _bind_editing_shortcuts() const { panel_._bind_editing_shortcuts(); }
    void _bind_view_and_cancel_shortcuts() const { panel_._bind_view_and_cancel_shortcuts(); }

private:
    RuzovaZorazudPanel& panel_;
};

inline PanelTestAccess internals(RuzovaZorazudPanel& panel) { return PanelTestAccess(panel); }

}  // namespace orv
