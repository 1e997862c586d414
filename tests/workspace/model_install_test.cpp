// The window's road to a first upscale without a model: the install dialog that Upscale opens,
// its sources (a chosen file, a download from a server on 127.0.0.1 that the test runs, from the
// authors' address or one of the user's own), its Cancel, its failures and how they read in the
// user's language, its text while it works, and the install a dropped model file or link offers.
#include "engine/model_download.h"
#include "engine/model_install.h"
#include "engine/model_location.h"
#include "i18n/failure_reasons.h"
#include "tests/workspace/jobs_fixture.h"
#include "tests/support/model_server.h"
#include "tests/workspace/panel_test_access.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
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
            {"model_drop_message", "Install {file}?"}, {"model_address_label", "Another address"},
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
    bool drop(const fs::path& file) { return drop_on(panel, QUrl::fromLocalFile(QString::fromStdString(file.string()))); }
    // Drags a link (or, with url empty, text) over target and drops it there; whether the drag
    // was welcome and the drop taken.
    bool drop_on(QWidget& target, const QUrl& url, const QString& text = {}) {
        QMimeData mime;
        if (url.isEmpty())
            mime.setText(text);
        else
            mime.setUrls({url});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(target).event(&enter);  // as the window delivers a drag to its widget
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(target).event(&event);
        panel.clock.run_idle();
        EXPECT_EQ(enter.isAccepted(), event.isAccepted());
        return event.isAccepted();
    }
    // Clicks Download and waits for the install it starts to end; the error box's message, if any.
    std::string download_and_wait() {
        const std::size_t before = dialogs->calls.size();
        dialog()->download_button()->click();
        EXPECT_TRUE(run_until([&] { return !installing(); }, 60000));
        return dialogs->calls.size() > before ? dialogs->calls.back().message : std::string();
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

// While it works the dialog shows its status and progress below all of its text, which stays
// whole (the dialog grows), and shows all of it again afterwards.
TEST_F(ModelInstallTest, TheDialogsTextStaysWholeWhileItDownloads) {
    panel.texts["model_missing_message"] =
        "The AI model file was not found. Please copy it to this location:\n\n{path}";
    panel.texts["model_install_offer"] =
        "You can download the model now from the release of its authors, the Real-ESRGAN project (BSD 3-Clause "
        "licence, about 5 MB), or choose a model file you already have (.pth or .onnx).";
    ModelServer server(test::read_file(weight_file()));
    upscale_without_model();
    // The texts of the dialog's labels that are lower than their lines need.
    const auto cut_texts = [&] {
        QApplication::processEvents();
        QStringList cut;
        for (QLabel* label : dialog()->findChildren<QLabel*>())
            if (label->isVisible() && label->wordWrap() && label->height() < label->heightForWidth(label->width()))
                cut << QString("%1 (%2 of %3 px)").arg(label->text()).arg(label->height()).arg(label->heightForWidth(label->width()));
        return cut.join(" | ").toStdString();
    };
    EXPECT_EQ(cut_texts(), "");

    internals(panel)._model_download_address() = server.address("/stall");
    dialog()->download_button()->click();
    EXPECT_TRUE(run_until([&] { return dialog()->progress_bar()->maximum() == 100 && dialog()->progress_bar()->value() >= 40; }));
    EXPECT_TRUE(dialog()->status_label()->isVisible());
    EXPECT_TRUE(dialog()->progress_bar()->isVisible());
    EXPECT_EQ(cut_texts(), "");
    dialog()->cancel_button()->click();
    EXPECT_EQ(dialog()->status_label()->text(), "Cancelling");
    EXPECT_EQ(cut_texts(), "");
    finish_install();
}

// The user's own address (a mirror, a company's copy), typed, pasted or dropped, goes through the
// same download and the same checks as the authors' one, and as the tool's --install-model.
TEST_F(ModelInstallTest, AnAddressOfTheUsersOwnIsPastedOrDroppedAndCheckedAsTheAuthorsIs) {
    ModelServer server(test::read_file(weight_file()));
    ModelServer impostor("<html>not a weight file</html>");
    upscale_without_model();
    QLineEdit* field = dialog()->address_field();
    ASSERT_TRUE(field->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->accessibleName(), "Another address");

    // Pasted while the focus is on a button; dropped as a link or as text: the field holds it alone.
    QApplication::clipboard()->setText("  " + QString::fromStdString(server.address("/pasted.pth")) + "\n");
    QTest::keyClick(dialog()->cancel_button(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString::fromStdString(server.address("/pasted.pth")));
    EXPECT_TRUE(drop_on(*dialog(), QUrl("https://mirror.example/models/realesr-general-x4v3.pth")));
    EXPECT_EQ(field->text(), "https://mirror.example/models/realesr-general-x4v3.pth");
    EXPECT_TRUE(drop_on(*dialog(), QUrl(), " https://copy.example.org/m.pth "));
    EXPECT_EQ(field->text(), "https://copy.example.org/m.pth");
    EXPECT_FALSE(drop_on(*dialog(), QUrl(), "just some words"));
    EXPECT_EQ(field->text(), "https://copy.example.org/m.pth");
    EXPECT_FALSE(installing());  // nothing starts before Download

    // Refused as the tool refuses them: no http(s) address, a file that is no model, no file at all.
    struct Refused {
        std::string address;
        std::string reason;
    };
    const Refused refused[] = {
        {"ftp://example.org/m.pth", "is not an http:// or https:// address"},
        {impostor.address("/good.pth"), "it is named like a PyTorch weight file (.pth) but is not one"},
        {server.address("/missing"), "the server answered 404"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.address);
        field->setText(QString::fromStdString(r.address));
        const std::string message = download_and_wait();
        EXPECT_NE(message.find(r.reason), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(model()));
        EXPECT_TRUE(files_beside_the_model().empty());
        ASSERT_TRUE(dialog());
        EXPECT_TRUE(field->isEnabled());
    }

    // Enter in the field downloads from there, and only that: the focus that moves on to Cancel
    // meanwhile does not take the key. The upscale that asked runs.
    dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog()));
    field->setFocus();
    field->setText(QString::fromStdString(server.address("/good")));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog()->status_label()->text(), "Downloading");
    EXPECT_FALSE(field->isEnabled());
    ASSERT_TRUE(installing());
    EXPECT_FALSE(internals(panel)._model_install_cancel()->load());
    finish_install();
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(fs::is_regular_file(model()));
    EXPECT_EQ(status(), "Done: 80 x 60");
}

TEST_F(ModelInstallTest, ALinkToAModelDroppedOnTheWindowIsOfferedLikeADroppedFile) {
    ModelServer server(test::read_file(weight_file()));
    open(gradient(40, 30));
    // Photos open from files only, and a link to anything but a model file is no model.
    EXPECT_FALSE(drop_on(panel, QUrl("http://127.0.0.1:9/photo.jpg")));
    EXPECT_FALSE(drop_on(panel, QUrl("ftp://127.0.0.1/m.pth")));
    EXPECT_TRUE(dialogs->calls.empty());

    // The question names the address without the password it carries.
    QUrl link(QString::fromStdString(server.address("/good.pth")));
    link.setUserInfo("anna:secret");
    dialogs->answers.push_back(false);
    EXPECT_TRUE(drop_on(panel, link));
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::ask_yes_no);
    EXPECT_NE(dialogs->calls[0].message.find("http://anna@127.0.0.1:"), std::string::npos) << dialogs->calls[0].message;
    EXPECT_EQ(dialogs->calls[0].message.find("secret"), std::string::npos) << dialogs->calls[0].message;
    EXPECT_FALSE(dialog());
    EXPECT_FALSE(fs::exists(model()));

    dialogs->answers.push_back(true);
    EXPECT_TRUE(drop_on(panel, QUrl(QString::fromStdString(server.address("/good.pth")))));
    ASSERT_TRUE(dialog());  // progress and Cancel only
    EXPECT_FALSE(dialog()->address_field()->isVisibleTo(dialog()));
    finish_install();
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(fs::is_regular_file(model()));
    EXPECT_EQ(status(), "Model installed");
    EXPECT_EQ(dialogs->calls.size(), 2u);
}

// English words that may not remain in a German or Italian line once the file names and addresses
// in it are taken out.
QStringList english_words_in(QString line, const std::vector<std::string>& names) {
    for (const std::string& name : names) line.remove(QString::fromStdString(name));
    static const QStringList ENGLISH = {"the", "is", "was", "cannot", "not", "has", "of", "as", "nothing", "changed",
                                        "which", "than", "named", "gives", "that", "it", "are", "answered",
                                        "ended", "after", "file", "model", "server", "found", "refused", "connection"};
    QStringList found;
    for (const QString& word : line.split(QRegularExpression("[^\\p{L}]+"), Qt::SkipEmptyParts))
        if (ENGLISH.contains(word)) found << word;
    return found;
}

// The refusals of the install and the failures of the download, as the engine words them today,
// each reach a German or an Italian user wholly in their language: these shapes are the ones the
// translation knows. (Italian says "file" and "server" too: those words are allowed there.)
TEST_F(ModelInstallTest, RefusalsAndDownloadFailuresReadWhollyInGermanAndItalian) {
    const std::string weights = test::read_file(weight_file());
    const std::string legacy = test::read_file(fs::path(ORV_ENGINE_FIXTURES) / "pytorch" / "compact-legacy.pth");
    struct Sample {
        std::string name;
        std::string content;  // empty with a model name: the generated test model
    };
    const Sample files[] = {
        {"garbage.pth", "garbage"}, {"garbage.onnx", "garbage"}, {"empty.pth", ""}, {"cut.pth", weights.substr(0, 3000)},
        {"cut-legacy.pth", legacy.substr(0, legacy.size() / 2)}, {"nearest-x2.onnx", {}}, {"no-input.onnx", {}},
        {"nan-output.onnx", {}}, {"two-channels.onnx", {}}, {"output-2d.onnx", {}}, {"failing-run.onnx", {}},
        {"grey-last.onnx", {}},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> messages;  // a message and the names in it
    for (const Sample& sample : files) {
        fs::path file = temp / sample.name;
        if (sample.content.empty() && sample.name.ends_with(".onnx"))
            file = test::test_data_dir() / sample.name;
        else
            test::write_file(file, sample.content);
        try {
            install_model_file(file, model());
            ADD_FAILURE() << sample.name << " was installed";
        } catch (const ModelInstallError& e) {
            messages.push_back({e.what(), {file.string()}});
        }
    }
    ModelServer server(weights);
    int closed_port = 0;
    {
        ModelServer gone("");
        closed_port = std::stoi(gone.address("").substr(std::string("http://127.0.0.1:").size()));
    }
    const std::atomic<bool> no_cancel{false};
    for (const std::string& address : {server.address("/missing"), server.address("/cut"), std::string("https://"),
                                       "http://127.0.0.1:" + std::to_string(closed_port) + "/m.pth"}) {
        try {
            download_model(address, [](const char*, std::size_t) {}, {}, no_cancel);
            ADD_FAILURE() << address << " was downloaded";
        } catch (const ModelDownloadError& e) {
            messages.push_back({with_network_reason(e.what(), e.network_error()), {address}});
        }
    }
    ASSERT_EQ(messages.size(), 16u);
    EXPECT_NE(messages.back().first.find("(ConnectionRefusedError)"), std::string::npos) << messages.back().first;
    for (const auto& [message, names] : messages)
        for (const char* language : {"DE", "IT"}) {
            const QString shown = QString::fromStdString(translate_failure_reasons(message, language));
            QStringList english = english_words_in(shown, names);
            if (std::string(language) == "IT") {
                english.removeAll("file");
                english.removeAll("server");
            }
            EXPECT_TRUE(english.isEmpty()) << language << ": " << shown.toStdString() << "\n  from: " << message;
            for (const std::string& name : names) {
                if (name == "https://") continue;  // only in the words the check took out
                EXPECT_TRUE(shown.contains(QString::fromStdString(name))) << shown.toStdString();
            }
        }
}

}  // namespace
}  // namespace orv
