#include "core/program_folders.h"
#include "engine/blend_base.h"
#include "engine/tiler.h"
#include "processing/ui_task_queue.h"
#include "processing/upscale_road.h"
#include "tests/workspace/jobs_fixture.h"
#include "i18n/language_catalogs.h"
#include "i18n/translation.h"
#include "tests/workspace/panel_test_access.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orv {
namespace {
namespace fs = std::filesystem;

struct JobsTest : test::JobsFixture {};

TEST_F(JobsTest, AJobLocksTheEditorReportsEveryTileAndShowsTheResult) {
    install_model("tiny-x4");
    open(gradient(500, 300));  // 3 x 2 tiles
    panel.size_mode.set("4x");
    panel.strength_var.set(100);
    panel._start_sharpen();
    EXPECT_TRUE(panel._processing);
    EXPECT_FALSE(panel.open_button->isEnabled());
    EXPECT_FALSE(panel.save_button->isEnabled());
    EXPECT_TRUE(panel.cancel_button->isEnabled());
    EXPECT_EQ(status(), "Preparing");
    EXPECT_EQ(panel.clock.delay_of("_launch_sharpen_worker"), 120);
    const std::size_t pending = panel.clock.pending();
    panel._start_sharpen();  // a second click does nothing
    EXPECT_EQ(panel.clock.pending(), pending);

    const std::set<QString> seen = finish_job();
    for (int done = 1; done <= 6; ++done)
        EXPECT_TRUE(seen.count(QString("Tile %1 of 6").arg(done))) << done;
    EXPECT_EQ(status(), "Done: 2000 x 1200");
    EXPECT_EQ(panel.progress_percent_label->text(), "100 %");
    EXPECT_EQ(panel.progress_bar->value(), panel.progress_bar->maximum());
    EXPECT_EQ(panel._sharpened.size(), QSize(2000, 1200));
    EXPECT_EQ(panel._sharp_base, sharpen_blend_base(panel.original_image, QSize(2000, 1200)));
    EXPECT_EQ(panel.result_image.cacheKey(), panel._sharpened.cacheKey());
    EXPECT_EQ(panel.tool_mode.get(), "Result");
    EXPECT_TRUE(panel.open_button->isEnabled());
    EXPECT_TRUE(panel.save_button->isEnabled());
    EXPECT_FALSE(panel.cancel_button->isEnabled());
    ASSERT_EQ(panel.canvas->items().size(), 1u);  // rendered at once
    EXPECT_EQ(panel.canvas->items()[0].image.size(), QSize(640, 384));

    // The session is kept for the next job.
    const auto session = panel._sharpen_session;
    panel.size_mode.set("2x");
    panel._start_sharpen();
    finish_job();
    EXPECT_EQ(panel._sharpened.size(), QSize(1000, 600));
    EXPECT_EQ(panel._sharpen_session, session);
}

TEST_F(JobsTest, CancelBeforeTheFirstTileEndsCancelledAndKeepsTheEarlierResult) {
    install_model("tiny-x4");
    open(gradient(300, 200));
    panel._start_sharpen();
    finish_job();
    const QImage earlier = panel._sharpened;

    panel._start_sharpen();
    panel._cancel_sharpen();  // within the 120 ms: the worker still starts, and stops before a tile
    EXPECT_EQ(status(), "Cancelling");
    EXPECT_FALSE(panel.cancel_button->isEnabled());
    panel._cancel_sharpen();  // a second click does nothing
    const std::set<QString> seen = finish_job();
    EXPECT_EQ(seen.count("Tile 1 of 2"), 0u);
    EXPECT_EQ(status(), "Cancelled");
    EXPECT_EQ(panel.progress_percent_label->text(), "0 %");
    EXPECT_FALSE(panel._cancel_requested);
    EXPECT_EQ(panel._sharpened.cacheKey(), earlier.cacheKey());
}

// The real model behind a gate: each run waits until the test lets it through, so the test knows
// exactly which tile is running when it acts, on any machine.
class GatedSession : public SharpenSession {
public:
    explicit GatedSession(std::shared_ptr<SharpenSession> real) : real_(std::move(real)) {}
    std::vector<std::string> input_names() override { return real_->input_names(); }
    OutputRange output_range() override { return real_->output_range(); }
    std::vector<Ort::Value> run(const std::vector<std::string>& output_names, const SessionFeeds& feeds,
                                Ort::RunOptions& run_options) override {
        {
            std::unique_lock lock(mutex_);
            ++held_;
            ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return passes_ > 0; });
            --passes_;
            --held_;
        }
        try {
            std::vector<Ort::Value> outputs = real_->run(output_names, feeds, run_options);
            const std::lock_guard lock(mutex_);
            ++completed_;
            return outputs;
        } catch (...) {
            const std::lock_guard lock(mutex_);
            ++failed_;
            throw;
        }
    }
    // Waits until the nth run (counting from 1) is held at the gate; false after a minute without.
    bool run_is_held(int nth) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= nth && held_ > 0; });
    }
    void let_through(int runs) {
        const std::lock_guard lock(mutex_);
        passes_ += runs;
        changed_.notify_all();
    }
    int completed() {
        const std::lock_guard lock(mutex_);
        return completed_;
    }
    int failed() {
        const std::lock_guard lock(mutex_);
        return failed_;
    }
    int arrived() {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    std::shared_ptr<SharpenSession> real_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0, arrived_ = 0, passes_ = 0, completed_ = 0, failed_ = 0;
};

TEST_F(JobsTest, CancelDuringATileStopsThatTileThroughTheTerminateFlag) {
    install_model("tiny-x4");
    auto gate = std::make_shared<GatedSession>(open_upscale_session(orv_ai_path(orv_ai_directory(APPDATA_DIRECTORY)), 1));
    std::vector<fs::path> models;
    internals(panel)._session_opener() = [&, gate](const fs::path& model, int) {
        models.push_back(model);
        return gate;
    };
    open(gradient(448, 448));  // 2 x 2 tiles
    panel._start_sharpen();
    panel.clock.advance(120);  // launches the worker
    ASSERT_TRUE(gate->run_is_held(1));
    gate->let_through(1);  // the first tile runs to its end
    ASSERT_TRUE(gate->run_is_held(2));
    panel._cancel_sharpen();  // the second tile is in its run now
    gate->let_through(1000);
    finish_job();
    // The second tile's run reached the runtime with the terminate flag set and was stopped
    // there, not at the check between tiles.
    EXPECT_EQ(gate->completed(), 1);
    EXPECT_EQ(gate->failed(), 1);
    EXPECT_EQ(status(), "Cancelled");
    EXPECT_TRUE(panel._sharpened.isNull());
    EXPECT_TRUE(dialogs->calls.empty());
    // The session was built for the model the interface thread found.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], orv_ai_path(orv_ai_directory(APPDATA_DIRECTORY)));

    // The terminated run leaves the session usable, and it is kept.
    panel.size_mode.set("2x");
    open(gradient(64, 48), "small.png");
    panel._start_sharpen();
    finish_job();
    EXPECT_EQ(status(), "Done: 128 x 96");
    EXPECT_EQ(gate->completed(), 2);
    EXPECT_EQ(models.size(), 1u);
}

TEST_F(JobsTest, APanelThatGoesAwayDuringATileStopsItsJobAndWaitsForTheWorker) {
    install_model("tiny-x4");
    auto gate = std::make_shared<GatedSession>(open_upscale_session(orv_ai_path(orv_ai_directory(APPDATA_DIRECTORY)), 1));
    auto doomed = std::make_unique<test::PanelHarness>();
    internals(*doomed)._session_opener() = [gate](const fs::path&, int) { return gate; };
    doomed->original_image = gradient(448, 448);  // 2 x 2 tiles
    doomed->_start_sharpen();
    doomed->clock.advance(120);  // launches the worker
    ASSERT_TRUE(gate->run_is_held(1));
    // The first tile is let through only once the panel's destruction has asked the job to stop,
    // so its run meets the terminate flag; the cancel flag then keeps the second tile from starting.
    const std::atomic<bool>* cancel = &doomed->_cancel_requested;
    std::thread release([cancel, gate] {
        while (!cancel->load()) std::this_thread::yield();
        gate->let_through(1000);
    });
    doomed.reset();
    release.join();
    EXPECT_EQ(gate->arrived(), 1);
    EXPECT_EQ(gate->failed(), 1);
    EXPECT_EQ(gate->completed(), 0);
}

TEST_F(JobsTest, AResultOfAnotherSizeThanTheFactorGivesIsAFailure) {
    open(gradient(30, 20));
    panel._processing = true;
    panel._finish_sharpen(gradient(60, 41), gradient(60, 41), 2.0, nullptr);
    EXPECT_TRUE(panel._sharpened.isNull());
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].message, "Failed: the model's result has the wrong size");
    EXPECT_EQ(status(), "Photo ready");
}

TEST_F(JobsTest, CancelAfterTheLastTileStillEndsAsASuccess) {
    install_model("tiny-x4");
    open(gradient(100, 80));
    panel._start_sharpen();
    panel.clock.advance(120);  // launch; the pump does not run until the clock moves again
    // The worker has finished once its tile report and its finish wait in the queue.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (panel._ui_queue->size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(panel._ui_queue->size(), 2u);
    panel._cancel_sharpen();
    EXPECT_EQ(status(), "Cancelling");
    finish_job();
    EXPECT_EQ(status(), "Done: 200 x 160");
    EXPECT_EQ(panel._sharpened.size(), QSize(200, 160));
}

TEST_F(JobsTest, AFailingRunIsReportedAndTheEarlierResultStays) {
    install_model("tiny-x4");
    open(gradient(60, 40));
    panel._start_sharpen();
    finish_job();
    const QImage earlier = panel._sharpened;

    install_model("failing-run");
    panel._sharpen_session.reset();  // as if the program had just started with the broken model
    panel._start_sharpen();
    finish_job();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::error);
    EXPECT_EQ(dialogs->calls[0].title, "AI failed");
    EXPECT_EQ(dialogs->calls[0].message.rfind("Failed: ", 0), 0u);
    EXPECT_GT(dialogs->calls[0].message.size(), std::string("Failed: ").size());
    EXPECT_EQ(status(), "Photo ready");
    EXPECT_EQ(panel.progress_percent_label->text(), "0 %");
    EXPECT_EQ(panel._sharpened.cacheKey(), earlier.cacheKey());
    EXPECT_TRUE(panel.save_button->isEnabled());
}

TEST_F(JobsTest, AMissingModelIsNamedWithThePlatformsSeparatorsAndNothingStarts) {
    open(gradient(20, 20));
    panel._start_sharpen();
    EXPECT_FALSE(panel._processing);
    // The install dialog (model_install_test.cpp) opens with the missing model's title and message.
    const QPointer<ModelInstallDialog> dialog = internals(panel)._model_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "No model");
    const QString expected = "Put the model at " + QString::fromStdString((APPDATA_DIRECTORY / "Talvenor" / "AI-Bibliothek" /
                                                                          "realesr-general-x4v3.onnx").string());
    EXPECT_EQ(dialog->message_label()->text(), expected);
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(panel.clock.delay_of("_launch_sharpen_worker"), -1);
}

TEST_F(JobsTest, NothingStartsWithoutAPhotoOrWhileClosing) {
    install_model("tiny-x4");
    panel._start_sharpen();
    EXPECT_FALSE(panel._processing);
    open(gradient(20, 20));
    panel._closing = true;
    panel._start_sharpen();
    EXPECT_FALSE(panel._processing);
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(JobsTest, ACappedJobSaysSoWithTheResultSize) {
    open(gradient(30, 20));
    panel._processing = true;
    panel._limited_size = true;
    panel._finish_sharpen(gradient(31, 21), gradient(31, 21), 1.03, nullptr);
    EXPECT_EQ(status(), "Capped: 31 x 21");
    // A finish without a result and without an error is a failure all the same.
    panel._processing = true;
    panel._finish_sharpen(QImage(), QImage(), 2.0, nullptr);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].message, "Failed: unknown");
}

// A root that can pretend the runtime did not load at start-up, for want of the Visual C++
// runtime or otherwise.
struct NoRuntimeHarness : test::PanelHarness {
    bool _ai_runtime_loaded() const override { return false; }
    bool _visual_cpp_runtime_missing() const override { return visual_cpp_missing; }
    bool visual_cpp_missing = false;
};

TEST(JobsWithoutRuntime, TheUserIsToldAndNoJobStarts) {
    auto dialogs = std::make_shared<RecordingDialogBackend>();
    ScopedDialogBackend scoped(dialogs);
    NoRuntimeHarness panel;
    panel.texts = {{"ai_runtime_missing", "No runtime"}, {"ai_runtime_missing_message", "Install the runtime"}};
    panel.original_image = QImage(8, 8, QImage::Format_RGB888);
    panel._start_sharpen();
    EXPECT_FALSE(panel._processing);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].title, "No runtime");
    EXPECT_EQ(dialogs->calls[0].message, "Install the runtime");
    EXPECT_EQ(dialogs->calls[0].parent, &panel);
}

// Without the Visual C++ runtime the user is told, in the program's language, to install it from
// Microsoft's address; reinstalling the program would not help. Other failures keep the advice to
// reinstall. The texts are the shipped ones.
TEST(JobsWithoutRuntime, AMissingVisualCppRuntimeIsNamedWithWhereToGetItInTheUsersLanguage) {
    const LanguageCatalogs catalogs = _load_language_catalogs(RUNTIME_BASE_DIRECTORY / ORV_LANGUAGES_FILE);
    const std::string address = "https://aka.ms/vs/17/release/vc_redist.x64.exe";
    const struct {
        const char* language;
        bool visual_cpp_missing;
        std::string title;
        std::vector<std::string> says;
    } cases[] = {
        {"DE", true, "KI-Laufzeit fehlt",
         {"die Microsoft Visual C++-Laufzeitbibliothek fehlt", "Microsoft Visual C++ 2015–2022 Redistributable (x64)",
          "von Microsoft:\n" + address + "\n\nStarten Sie das Programm danach neu."}},
        {"EN", true, "AI engine missing",
         {"the Microsoft Visual C++ runtime is missing on this computer",
          "Microsoft Visual C++ 2015–2022 Redistributable (x64)", "from Microsoft:\n" + address + "\n\n"}},
        {"DE", false, "KI-Laufzeit fehlt", {"Bitte installieren Sie das Programm neu"}},
        {"EN", false, "AI engine missing", {"Please reinstall the program"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.visual_cpp_missing ? " without Visual C++" : " without ONNX Runtime"));
        auto dialogs = std::make_shared<RecordingDialogBackend>();
        ScopedDialogBackend scoped(dialogs);
        NoRuntimeHarness panel;
        panel.visual_cpp_missing = c.visual_cpp_missing;
        for (const char* key : {"ai_runtime_missing", "ai_runtime_missing_message", "visual_cpp_runtime_missing_message"})
            panel.texts[key] = QString::fromStdString(_tr(catalogs, c.language, key));
        panel.original_image = QImage(8, 8, QImage::Format_RGB888);
        panel._start_sharpen();
        EXPECT_FALSE(panel._processing);
        ASSERT_EQ(dialogs->calls.size(), 1u);
        EXPECT_EQ(dialogs->calls[0].title, c.title);
        const std::string& message = dialogs->calls[0].message;
        for (const std::string& part : c.says) EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
        EXPECT_EQ(message.find("Visual C++") != std::string::npos, c.visual_cpp_missing) << message;
        EXPECT_EQ(message.find('{'), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace orv
