// The window's road to a first upscale without a model: the install dialog that Upscale opens,
// its two sources (a chosen file, a download from a server on 127.0.0.1 that the test runs), its
// Cancel, its failures, and the install a dropped model file offers.
#include "engine/model_location.h"
#include "tests/workspace/jobs_fixture.h"
#include "tests/support/model_server.h"
#include "tests/workspace/panel_test_access.h"

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>

namespace orv {
namespace {
namespace fs = std::filesystem;

// The authors' network layout with small weights, saved by PyTorch as the authors save theirs.
fs::path weight_file() { return fs::path(ORV_ENGINE_FIXTURES) / "pytorch" / "compact-zip.pth"; }

using test::ModelServer;

class ModelInstallTest : public test::JobsFixture {
protected:
    void SetUp() override {
        JobsFixture::SetUp();
        panel.texts.insert({
            {"cancel_button", "Cancel"}, {"model_install_offer", "Download it or choose a file"},
            {"model_download_source", "From {address}"}, {"model_download_button", "Download"},
            {"model_choose_file_button", "Choose a file"}, {"model_file_dialog_title", "Pick the model"},
            {"filetype_model", "AI model"}, {"model_downloading", "Downloading"}, {"model_installing", "Installing"},
            {"model_installed", "Model installed"}, {"model_install_failed_title", "Model not installed"},
            {"model_install_failed_message", "Install failed: {error}"}, {"model_drop_title", "Install model"},
            {"model_drop_message", "Install {file}?"},
        });
        internals(panel)._model_download_address() = "http://127.0.0.1:9/never-asked";
    }
    void TearDown() override {
        // The install worker holds the panel too: let it deliver first.
        EXPECT_TRUE(run_until([&] { return !installing(); }, 60000));
        JobsFixture::TearDown();
    }

    ModelInstallDialog* dialog() { return internals(panel)._model_dialog(); }
    bool installing() { return internals(panel)._model_install_cancel() != nullptr; }
    fs::path model() const { return orv_ai_path(orv_ai_directory(APPDATA_DIRECTORY)); }
    std::vector<fs::path> files_beside_the_model() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(model().parent_path(), ec)) files.push_back(entry.path());
        return files;
    }
    // Opens a photo and presses Upscale without a model: the install dialog opens.
    void upscale_without_model() {
        open(gradient(40, 30));
        panel._start_sharpen();
        ASSERT_FALSE(panel._processing);
        ASSERT_TRUE(dialog());
        ASSERT_TRUE(dialog()->isVisible());
    }
    // Waits until the install has ended and the upscale it started (if any) has too.
    void finish_install() {
        EXPECT_TRUE(run_until([&] { return !installing() && !panel._processing; }, 120000));
    }
    bool drop(const fs::path& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(panel).event(&event);  // as the window delivers a drop to its widget
        panel.clock.run_idle();
        return event.isAccepted();
    }
};

TEST_F(ModelInstallTest, AChosenWeightFileIsInstalledAndTheUpscaleThatAskedForItRuns) {
    upscale_without_model();
    EXPECT_EQ(dialog()->windowTitle(), "No model");
    EXPECT_TRUE(dialog()->message_label()->text().startsWith("Put the model at "));
    EXPECT_EQ(dialog()->download_button()->text(), "Download");
    EXPECT_EQ(dialog()->choose_file_button()->text(), "Choose a file");
    EXPECT_EQ(dialog()->windowModality(), Qt::WindowModal);

    dialogs->file_answers.push_back(weight_file());
    dialog()->choose_file_button()->click();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::open_file);
    EXPECT_EQ(dialogs->calls[0].title, "Pick the model");
    ASSERT_EQ(dialogs->calls[0].options.file_types.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].options.file_types[0].label, "AI model");
    EXPECT_EQ(dialogs->calls[0].options.file_types[0].patterns, "*.pth *.onnx");
    // The install runs on its worker; the dialog shows it and takes no second choice meanwhile.
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->status_label()->text(), "Installing");
    EXPECT_FALSE(dialog()->download_button()->isEnabled());
    EXPECT_FALSE(dialog()->choose_file_button()->isEnabled());
    EXPECT_TRUE(dialog()->cancel_button()->isEnabled());

    finish_install();
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(fs::is_regular_file(model()));
    EXPECT_EQ(status(), "Done: 80 x 60");  // the upscale ran, with the photo and the size asked for
    EXPECT_EQ(panel._sharpened.size(), QSize(80, 60));
    EXPECT_EQ(dialogs->calls.size(), 1u);  // no error box
}

TEST_F(ModelInstallTest, CancelAndAnUnansweredFileDialogChangeNothing) {
    upscale_without_model();
    dialogs->file_answers.push_back(std::nullopt);  // the file dialog is cancelled
    dialog()->choose_file_button()->click();
    ASSERT_TRUE(dialog());
    EXPECT_FALSE(installing());
    EXPECT_TRUE(dialog()->choose_file_button()->isEnabled());

    dialog()->cancel_button()->click();
    EXPECT_FALSE(dialog());
    EXPECT_FALSE(installing());
    EXPECT_FALSE(fs::exists(model()));
    EXPECT_FALSE(panel._processing);
    EXPECT_EQ(status(), "Photo ready");
    EXPECT_EQ(dialogs->calls.size(), 1u);  // the file dialog only

    // Esc and the window's close button are the same Cancel; Upscale opens the dialog again.
    panel._start_sharpen();
    ASSERT_TRUE(dialog());
    dialog()->close();
    EXPECT_FALSE(dialog());
    EXPECT_FALSE(fs::exists(model()));
}

TEST_F(ModelInstallTest, AFailedInstallNamesItsReasonInOneLineAndChangesNothing) {
    const std::string weights = test::read_file(weight_file());
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"cut.pth", weights.substr(0, weights.size() / 2)},
        {"text.pth", "not a weight file"},
        {"text.onnx", "not a model either"},
    };
    upscale_without_model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(temp / c.name, c.content);
        dialogs->calls.clear();
        dialogs->file_answers.push_back(temp / c.name);
        dialog()->choose_file_button()->click();
        EXPECT_TRUE(run_until([&] { return !installing(); }, 60000));
        ASSERT_EQ(dialogs->calls.size(), 2u);
        const RecordingDialogBackend::Call& box = dialogs->calls[1];
        EXPECT_EQ(box.kind, DialogKind::error);
        EXPECT_EQ(box.title, "Model not installed");
        const std::string prefix = "Install failed: ";
        ASSERT_EQ(box.message.rfind(prefix, 0), 0u) << box.message;
        const std::string reason = box.message.substr(prefix.size());
        EXPECT_NE(reason.find(c.name), std::string::npos) << reason;  // names the file it refused
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        // Nothing is left behind, and the dialog offers its choices again.
        EXPECT_FALSE(fs::exists(model()));
        EXPECT_TRUE(files_beside_the_model().empty());
        ASSERT_TRUE(dialog());
        EXPECT_TRUE(dialog()->choose_file_button()->isEnabled());
        EXPECT_TRUE(dialog()->download_button()->isEnabled());
        EXPECT_FALSE(dialog()->progress_bar()->isVisible());
        EXPECT_FALSE(panel._processing);
    }
}

TEST_F(ModelInstallTest, DownloadsInstallAndUpscaleAndAFailedOrCancelledOneChangesNothing) {
    ModelServer server(test::read_file(weight_file()));
    // An address with a password: used, never shown, neither in the dialog nor in its failure.
    const std::string host = server.address("").substr(std::string("http://").size());
    internals(panel)._model_download_address() = "http://user:secret@" + host + "/missing";
    upscale_without_model();
    bool source_shown = false;
    for (const QLabel* label : dialog()->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains("secret")) << label->text().toStdString();
        source_shown |= label->text().toStdString() == "From http://user@" + host + "/missing";
    }
    EXPECT_TRUE(source_shown);

    // The server answers 404: the reason names it, the dialog stays.
    dialog()->download_button()->click();
    EXPECT_EQ(dialog()->status_label()->text(), "Downloading");
    EXPECT_TRUE(run_until([&] { return !installing(); }, 60000));
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].title, "Model not installed");
    EXPECT_NE(dialogs->calls[0].message.find("404"), std::string::npos) << dialogs->calls[0].message;
    EXPECT_NE(dialogs->calls[0].message.find("http://user@" + host + "/missing"), std::string::npos) << dialogs->calls[0].message;
    EXPECT_EQ(dialogs->calls[0].message.find("secret"), std::string::npos) << dialogs->calls[0].message;
    EXPECT_FALSE(fs::exists(model()));
    ASSERT_TRUE(dialog());

    // Cancel while the transfer hangs half-way: the dialog closes, quietly, with nothing installed.
    internals(panel)._model_download_address() = server.address("/stall");
    dialog()->download_button()->click();
    EXPECT_TRUE(run_until([&] { return dialog()->progress_bar()->maximum() == 100 && dialog()->progress_bar()->value() >= 40; }));
    EXPECT_EQ(dialog()->status_label()->text(), "Downloading");
    dialog()->cancel_button()->click();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->status_label()->text(), "Cancelling");
    EXPECT_FALSE(dialog()->cancel_button()->isEnabled());
    finish_install();
    EXPECT_FALSE(dialog());
    EXPECT_FALSE(fs::exists(model()));
    EXPECT_TRUE(files_beside_the_model().empty());
    EXPECT_EQ(dialogs->calls.size(), 1u);  // no box for a cancel
    EXPECT_EQ(status(), "Photo ready");

    // The whole file: installed, and the upscale runs.
    internals(panel)._model_download_address() = server.address("/good");
    panel._start_sharpen();
    ASSERT_TRUE(dialog());
    dialog()->download_button()->click();
    finish_install();
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(fs::is_regular_file(model()));
    EXPECT_EQ(status(), "Done: 80 x 60");
    EXPECT_EQ(dialogs->calls.size(), 1u);
}

TEST_F(ModelInstallTest, ADroppedModelFileIsInstalledOnlyWhenTheUserAgreesAndReplacesTheSession) {
    install_model("tiny-x4");
    open(gradient(40, 30));
    panel._start_sharpen();
    finish_job();
    ASSERT_TRUE(panel._sharpen_session);
    const std::string before = test::read_file(model());
    const QImage earlier = panel._sharpened;
    fs::copy_file(weight_file(), temp / "weights.PTH");

    dialogs->answers.push_back(false);
    EXPECT_TRUE(drop(temp / "weights.PTH"));
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::ask_yes_no);
    EXPECT_EQ(dialogs->calls[0].title, "Install model");
    EXPECT_EQ(dialogs->calls[0].message, "Install weights.PTH?");
    EXPECT_FALSE(dialog());
    EXPECT_EQ(test::read_file(model()), before);

    dialogs->answers.push_back(true);
    EXPECT_TRUE(drop(temp / "weights.PTH"));
    ASSERT_TRUE(dialog());  // progress and Cancel only
    EXPECT_EQ(dialog()->windowTitle(), "Install model");
    EXPECT_FALSE(dialog()->download_button()->isVisibleTo(dialog()));
    EXPECT_FALSE(drop(temp / "weights.PTH"));  // one install at a time
    finish_install();
    EXPECT_FALSE(dialog());
    EXPECT_NE(test::read_file(model()), before);
    EXPECT_EQ(status(), "Model installed");
    // Nobody asked for an upscale; the next one builds its session from the new model.
    EXPECT_EQ(panel._sharpened.cacheKey(), earlier.cacheKey());
    EXPECT_FALSE(panel._sharpen_session);
    EXPECT_EQ(dialogs->calls.size(), 2u);

    // A broken dropped file: its reason, and the model stays as it is.
    const std::string installed = test::read_file(model());
    test::write_file(temp / "broken.onnx", "no model");
    EXPECT_TRUE(drop(temp / "broken.onnx"));
    finish_install();
    ASSERT_EQ(dialogs->calls.size(), 4u);
    EXPECT_EQ(dialogs->calls[3].title, "Model not installed");
    EXPECT_FALSE(dialog());
    EXPECT_EQ(test::read_file(model()), installed);
    EXPECT_EQ(files_beside_the_model().size(), 1u);
}

}  // namespace
}  // namespace orv
