// A minimal application root for panel tests: translations come from a small table (a key the
// table lacks is returned unchanged), the root's own commands are recorded, and time runs only
// when the test advances the ManualScheduler.
#pragma once

#include "workspace/panel.h"

#include <QStringList>
#include <map>

namespace orv::test {

// Holds the clock in a base listed first, so it exists before the panel stores a reference to it.
struct HarnessClock {
    ManualScheduler clock;
};

class PanelHarness : public HarnessClock, public RuzovaZorazudPanel {
public:
    PanelHarness() : RuzovaZorazudPanel(clock) {}
    std::map<QString, QString> texts;       // key -> translation
    bool integrated = false;
    std::optional<QString> output;
    QStringList calls;                      // root commands that were called, by name

    QString _tr(const QString& key) const override {
        const auto it = texts.find(key);
        return it == texts.end() ? key : it->second;
    }
    QString _canonical_text(const QString& text) const override {
        for (const auto& [key, value] : texts)
            if (value == text) return key;
        return text;
    }
    QString _language_setting(const QString& key, const QString& fallback) const override {
        const auto it = texts.find(key);
        return it == texts.end() ? fallback : it->second;
    }
    QString app_title() const override { return "Upscaler Test"; }
    bool integrated_mode() const override { return integrated; }
    std::optional<QString> output_path() const override { return output; }
    QWidget* _build_language_flag_bar(QWidget* parent) override { return new QWidget(parent); }
    void open_help_page() override { calls << "open_help_page"; }
    void _close_application() override { calls << "_close_application"; }
    void _ensure_main_window_maximized() override { calls << "_ensure_main_window_maximized"; }
};

}  // namespace orv::test
