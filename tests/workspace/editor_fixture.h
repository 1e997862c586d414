// A panel with the widgets the editing operations touch, built directly (not through the
// layout), a recording dialog backend, and the settings folder in a temporary folder. Time runs
// when the test advances the clock; workers deliver through the UI task queue, so a test waits
// for them with run_until.
#pragma once

#include "i18n/dialogs.h"
#include "core/program_folders.h"
#include "model/model_location.h"
#include "i18n/recording_dialog_backend.h"
#include "tests/support/test_support.h"
#include "tests/workspace/panel_harness.h"
#include "tests/workspace/panel_test_access.h"

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace orv::test {

class EditorFixture : public ::testing::Test {
protected:
    PanelHarness panel;
    std::shared_ptr<RecordingDialogBackend> dialogs = std::make_shared<RecordingDialogBackend>();
    ScopedDialogBackend scoped_dialogs{dialogs};
    TempDir temp;
    std::filesystem::path saved_reg_path = ORV_REG_PATH;
    std::filesystem::path saved_appdata = APPDATA_DIRECTORY;

    void SetUp() override {
        ORV_REG_PATH = temp / "settings" / "zudoror";
        APPDATA_DIRECTORY = temp / "appdata";
        internals(panel)._model_directory() = orv_ai_directory(APPDATA_DIRECTORY);  // as the root passes ORV_AI_DIR
        panel.texts = {
            {"preview_original", "Photo"}, {"preview_result", "Result"}, {"view_fit", "Fit"}, {"view_100", "100 %"},
            {"size_2x", "2x"}, {"size_4x", "4x"}, {"progress_percent", "{value} %"}, {"photo_ready", "Photo ready"},
            {"open_image", "Open photo"}, {"filetype_images", "Images"}, {"filetype_all", "All files"},
            {"image_open_failed_title", "Cannot open"}, {"image_open_failed_message", "Open failed: {error}"},
            {"file_dialog_open_failed_title", "Dialog broke"}, {"file_dialog_open_failed_message", "Dialog: {error}"},
            {"save_result", "Save result"}, {"result_saved", "Saved"}, {"save_failed_title", "Cannot save"},
            {"save_failed_message", "Save failed: {error}"}, {"original_protected_title", "Protected"},
            {"original_protected_message", "That is the photo"}, {"filename_suffix_result", "upscaled"},
            {"sharpen_preparing", "Preparing"}, {"sharpen_running", "Tile {done} of {total}"},
            {"sharpen_done", "Done: {w} x {h}"}, {"sharpen_size_limited", "Capped: {w} x {h}"},
            {"cancelled", "Cancelled"}, {"cancelling", "Cancelling"}, {"processing_failed_title", "AI failed"},
            {"processing_failed_message", "Failed: {error}"}, {"unknown_error", "unknown"},
            {"model_missing", "No model"}, {"model_missing_message", "Put the model at {path}"},
            {"ai_runtime_missing", "No runtime"}, {"ai_runtime_missing_message", "Install the runtime"},
            {"open_image_to_begin", "Open a photo"}, {"upscale_label_original", "Photo"},
            {"upscale_label_result", "Result"},
        };
        panel.tool_mode.set("Result");
        panel.view_mode.set("Fit");
        panel.size_mode.set("2x");
        panel.open_button = new QPushButton(&panel);
        panel.remove_button = new QPushButton(&panel);
        panel.cancel_button = new QPushButton(&panel);
        panel.save_button = new QPushButton(&panel);
        panel.status_label = new QLabel(&panel);
        panel.progress_percent_label = new QLabel(&panel);
        panel.progress_bar = new QProgressBar(&panel);
        panel.size_label_original = new QLabel(&panel);
        panel.size_value_original = new QLabel(&panel);
        panel.size_label_result = new QLabel(&panel);
        panel.size_value_result = new QLabel(&panel);
        panel.size_note_label = new QLabel(&panel);
        panel.canvas = new CanvasWidget(&panel);
        panel.canvas->resize(640, 480);
        panel.save_button->setEnabled(false);
        panel.remove_button->setEnabled(false);
        panel.cancel_button->setEnabled(false);
        panel._pump_ui_queue();
    }

    void TearDown() override {
        // Workers still running are stopped before the temporary folder they may use goes away.
        internals(panel)._workers().stop_and_join();
        ORV_REG_PATH = saved_reg_path;
        APPDATA_DIRECTORY = saved_appdata;
    }

    // Advances the clock in 30 ms steps (one pump each), giving workers real time in between,
    // until done() holds; false when it did not within timeout_ms of real time.
    bool run_until(const std::function<bool()>& done, int timeout_ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            panel.clock.advance(30);
        }
        return true;
    }

    // Opens file_name (or asks the dialog when empty) and waits until the photo has been read.
    void open_and_wait(const QString& file_name = {}) {
        panel._open_image(file_name);
        EXPECT_TRUE(run_until([&] { return !internals(panel)._reading_photo(); }));
    }
    void open_and_wait(const std::filesystem::path& file) { open_and_wait(QString::fromStdString(file.string())); }

    // A picture with a different colour in every pixel, saved to file_name.
    static QImage gradient(int w, int h) {
        QImage picture(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.setPixelColor(x, y, QColor((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
        return picture;
    }
    std::filesystem::path write_photo(const std::string& name, const QImage& picture, const char* format) {
        const std::filesystem::path file = temp / name;
        std::filesystem::create_directories(file.parent_path());
        EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), format));
        return file;
    }
    QString status() const { return panel.status_label->text(); }
};

}  // namespace orv::test
