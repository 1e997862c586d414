// An application root in a test: the program's folders point at temporary folders (the
// program's own resource files copied in), time runs on a manual clock, dialogs are recorded,
// the end of the process and the browser are recorded instead of happening.
#pragma once

#include "app/application_root.h"
#include "errors/translating_layer.h"
#include "i18n/language_catalogs.h"
#include "core/program_folders.h"
#include "i18n/recording_dialog_backend.h"
#include "tests/support/test_support.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace orv::test {

class RootFixture : public ::testing::Test {
protected:
    RootFixture() : dialogs_scope_(dialogs) {
        saved_ = {APPDATA_DIRECTORY, ORV_REG_PATH, RUNTIME_BASE_DIRECTORY};
        saved_catalogs_ = LANGUAGE_CATALOGS;
        APPDATA_DIRECTORY = appdata.path();
        ORV_REG_PATH = appdata / "zudoror";
        RUNTIME_BASE_DIRECTORY = program.path();
        // The tests run beside the program's resources; each test gets its own copy.
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".json" || extension == ".png" || extension == ".html" || extension == ".ico" ||
                extension == ".qm")
                std::filesystem::copy_file(entry.path(), program / entry.path().filename().string());
        }
        LANGUAGE_CATALOGS = _load_language_catalogs();
        _install_translating_layer();
    }

    ~RootFixture() override {
        root.reset();
        APPDATA_DIRECTORY = saved_[0];
        ORV_REG_PATH = saved_[1];
        RUNTIME_BASE_DIRECTORY = saved_[2];
        LANGUAGE_CATALOGS = saved_catalogs_;
    }

    static CommandLineOptions english() {
        CommandLineOptions options;
        options.language = "EN";
        return options;
    }

    DarodoZidoredIru& make_root(CommandLineOptions options = english()) {
        RootEnvironment environment;
        environment.options = std::move(options);
        auto manual = std::make_unique<ManualScheduler>();
        clock = manual.get();
        environment.scheduler = std::move(manual);
        environment.exit_process = [this](int code) { exits.push_back(code); };
        environment.open_url = [this](const QUrl& url) {
            opened.push_back(url);
            return browser_answer;
        };
        root = std::make_unique<DarodoZidoredIru>(std::move(environment));
        return *root;
    }

    TempDir appdata;
    TempDir program;
    std::shared_ptr<RecordingDialogBackend> dialogs = std::make_shared<RecordingDialogBackend>();
    ManualScheduler* clock = nullptr;
    std::vector<int> exits;
    std::vector<QUrl> opened;
    bool browser_answer = true;
    std::unique_ptr<DarodoZidoredIru> root;

private:
    ScopedDialogBackend dialogs_scope_;
    std::vector<std::filesystem::path> saved_;
    LanguageCatalogs saved_catalogs_;
};

}  // namespace orv::test
