#include "app/startup.h"

#include "app/application_root.h"
#include "app/command_line.h"
#include "app/constants.h"
#include "app/orv_application.h"
#include "app/splash.h"
#include "core/failure_report.h"
#include "picture/picture_io.h"
#include "engine/runtime_loader.h"
#include "errors/translating_layer.h"
#include "i18n/language_catalogs.h"
#include "platform/windows/process_identity.h"

#include <QImageReader>
#include <cstdio>

namespace orv {

std::unique_ptr<DarodoZidoredIru> _create_application_root_hidden() {
    return std::make_unique<DarodoZidoredIru>();
}

int run_program(int argc, char** argv) {
    // On Windows main's argv holds the arguments in the ANSI code page; the wide command line spells
    // every file name.
    const std::optional<std::vector<std::string>> utf8_arguments = system_desktop().command_line_arguments();
    COMMAND_LINE_OPTIONS = utf8_arguments ? _parse_command_line(*utf8_arguments) : _parse_command_line(argc, argv);
    OrvApplication app(argc, argv);

    std::unique_ptr<QWidget> splash = _create_ai_splash(_startup_language(COMMAND_LINE_OPTIONS));
    QImageReader::supportedImageFormats();  // loads the picture format plugins
    set_picture_allocation_limit();
    _fix_module_constants();
    load_onnx_runtime(RUNTIME_BASE_DIRECTORY);  // a missing runtime is reported when an upscale starts
    splash.reset();

    _enable_windows_dpi_awareness();
    _set_windows_app_id();
    _load_and_check_language_catalogs();
    _install_translating_layer();

    std::unique_ptr<DarodoZidoredIru> root;
    try {
        root = _create_application_root_hidden();
    } catch (...) {
        const std::string report = failure_report(std::current_exception(), {"_create_application_root_hidden"});
        std::fprintf(stderr, "%s\n", report.c_str());
        std::fflush(stderr);
        return 1;
    }
    const int status = app.exec();
    // Every end of the program goes through _close_application, which never returns. The event
    // loop stops by itself only when something outside the program quits it; that end is the
    // same one, not a return that destroys the root under running workers.
    root->_close_application();
    return status;
}

}  // namespace orv
