// The Windows installer (dist/orv-upscaler-<version>-win64-setup.exe, ORV_WINDOWS_SETUP) under
// Wine, as a user's script and a user run it, in a Wine prefix made afresh for every run
// (ORV_WINE_PREFIX).
//   InstallsUpscalesReplacesAndUninstallsCleanly  setup.exe /S, what it leaves (files, Start menu
//       shortcut, installed-programs entry, "Open with"), the installed tool at work, an install
//       over it elsewhere, and uninstall.exe /S;
//   NamesAMissingVisualCppRuntime                  the installer's first window in German, with
//       Wine's Visual C++ runtime DLLs switched off and on (read by dialog_text.exe, ORV_DIALOG_TEXT).
// Programs run through tests/wine/run_in_wine.sh (ORV_RUN_IN_WINE).
#include "picture/picture_io.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/wine/nearest_x4_photo.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace orv {
namespace {
namespace fs = std::filesystem;

constexpr const char* kVisualCppAddress = "https://aka.ms/vs/17/release/vc_redist.x64.exe";
constexpr const char* kVisualCppDlls = "msvcp140,msvcp140_1,msvcp140_atomic_wait,vcruntime140,vcruntime140_1";
// The installer speaks the language of Windows: German in these tests.
constexpr const char* kGerman = "ORV_WINE_LOCALE=de_DE.UTF-8";

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

fs::path from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) ADD_FAILURE() << name << " is not set (the tests are run by ctest)";
    return value ? fs::path(value) : fs::path();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// Registry keys and their values: key -> value name -> data ("(Default)" for a key's default
// value, "0x..." for a number).
using Registry = std::map<std::string, std::map<std::string, std::string>>;

class WindowsInstaller : public testing::Test {
protected:
    // run_in_wine.sh makes the prefix anew on the first run.
    static void SetUpTestSuite() { fs::remove_all(prefix()); }

    static fs::path prefix() { return from_environment("ORV_WINE_PREFIX"); }

    // Runs a Windows program in the prefix and waits until every Wine process has ended (the
    // uninstaller goes on in a copy of itself after the one started has ended). environment:
    // NAME=VALUE pairs for run_in_wine.sh.
    static Ran run(const std::string& program, const QStringList& arguments, const QStringList& environment = {}) {
        QProcess process;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : environment) variables.insert(pair.section('=', 0, 0), pair.section('=', 1));
        process.setProcessEnvironment(variables);
        QStringList all{q(prefix()), QString::fromStdString(program)};
        all += arguments;
        process.start(q(from_environment("ORV_RUN_IN_WINE")), all);
        Ran ran;
        // The guard against a hang; the test waits for the programs to end.
        if (!process.waitForFinished(600000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << program << " did not end within ten minutes";
            return ran;
        }
        ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ran.out = process.readAllStandardOutput().toStdString();
        ran.err = process.readAllStandardError().toStdString();
        return ran;
    }

    // The file of the prefix that a Windows path on drive C: names.
    static fs::path unix_path(const std::string& windows) {
        fs::path path = prefix() / "drive_c";
        for (const QString& part : QString::fromStdString(windows.substr(3)).split('\\', Qt::SkipEmptyParts))
            path /= part.toStdString();
        return path;
    }

    // The key and the keys below it, as `reg export` writes them (UTF-16, so that folder names in
    // any script come through; `reg query` would print them in the console's code page).
    static Registry registry(const std::string& key) {
        const fs::path file = prefix() / "drive_c" / "export.reg";
        fs::remove(file);
        Registry found;
        if (run("reg.exe", {"export", QString::fromStdString(key), "C:\\export.reg", "/y"}).status != 0) return found;
        const std::string bytes = read_all(file);
        fs::remove(file);
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
        // The text of the quoted string (with \\ and \" escapes) that starts at from; end is set past it.
        const auto unquote = [](const QString& line, qsizetype from, qsizetype& end) {
            QString out;
            for (end = from + 1; end < line.size() && line[end] != '"'; ++end) {
                if (line[end] == '\\' && end + 1 < line.size()) ++end;
                out += line[end];
            }
            ++end;
            return out.toStdString();
        };
        std::string current;
        for (QString line : text.split('\n')) {
            line.remove('\r');
            line.remove(QChar(0xFEFF));
            if (line.startsWith('[') && line.endsWith(']')) {
                current = line.mid(1, line.size() - 2).toStdString();
                found[current];
                continue;
            }
            qsizetype at = 0;
            std::string name;
            if (line.startsWith("@=")) {
                name = "(Default)";
                at = 2;
            } else if (line.startsWith('"')) {
                name = unquote(line, 0, at);
                ++at;  // the "="
            } else {
                continue;
            }
            std::string data;
            if (line.mid(at).startsWith('"')) data = unquote(line, at, at);
            else if (line.mid(at).startsWith("dword:")) data = "0x" + line.mid(at + 6).toStdString();
            else data = line.mid(at).toStdString();
            found[current][name] = data;
        }
        return found;
    }

    // The files and folders of drive C: whose names speak of the program ("ORV Upscaler",
    // "orv-upscaler.exe", "orv-upscale.exe", ...).
    static std::vector<std::string> program_traces() {
        std::vector<std::string> traces;
        for (const auto& entry : fs::recursive_directory_iterator(prefix() / "drive_c",
                                                                  fs::directory_options::skip_permission_denied))
            if (contains(lower(entry.path().filename().string()), "orv")) traces.push_back(entry.path().string());
        return traces;
    }

    // What the prefix's registry files hold of the program, by its names.
    static std::vector<std::string> registry_traces() {
        std::vector<std::string> traces;
        for (const char* file : {"user.reg", "system.reg"}) {
            const std::string text = lower(read_all(prefix() / file));
            for (const char* name : {"orv-upscale", "orv upscaler", "orvupscaler"})
                if (contains(text, name)) traces.push_back(std::string(file) + ": " + name);
        }
        return traces;
    }
};

constexpr const char* kUninstallKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ORV Upscaler";
constexpr const char* kApplicationKey = "HKEY_CURRENT_USER\\Software\\Classes\\Applications\\orv-upscaler.exe";
constexpr const char* kProgIdKey = "HKEY_CURRENT_USER\\Software\\Classes\\ORVUpscaler.Photo";


TEST_F(WindowsInstaller, InstallsUpscalesReplacesAndUninstallsCleanly) {
    // The user's folders, and what the user has before the program comes: the model and settings
    // in the roaming folder, and another viewer as the program for .jpg photos.
    const Ran folders = run("cmd.exe", {"/c", "echo %LOCALAPPDATA%&echo %APPDATA%"});
    ASSERT_EQ(folders.status, 0) << folders.err;
    std::istringstream lines(folders.out);
    std::string local, roaming;
    std::getline(lines, local);
    std::getline(lines, roaming);
    for (std::string* folder : {&local, &roaming})
        if (!folder->empty() && folder->back() == '\r') folder->pop_back();
    ASSERT_EQ(local.rfind("C:\\", 0), 0u) << folders.out;
    const fs::path model = unix_path(roaming) / "Talvenor" / "AI-Bibliothek" / "realesr-general-x4v3.onnx";
    const fs::path settings = unix_path(roaming) / "zudoror" / "upscaler.bin";
    fs::create_directories(model.parent_path());
    fs::create_directories(settings.parent_path());
    fs::copy_file(test::model("nearest-x4"), model);
    test::write_file(settings, "DE");
    // (.bmp: a type whose key holds a value but no key below it.)
    const Ran viewer = run("cmd.exe", {"/c", "reg add HKCU\\Software\\Classes\\.jpg /ve /d OtherViewer.jpg /f && "
                                             "reg add HKCU\\Software\\Classes\\.jpg\\OpenWithProgids /v OtherViewer.jpg /f && "
                                             "reg add HKCU\\Software\\Classes\\.bmp /ve /d Paint.Picture /f"});
    ASSERT_EQ(viewer.status, 0) << viewer.out << viewer.err;
    ASSERT_EQ(program_traces(), std::vector<std::string>{});
    ASSERT_EQ(registry_traces(), std::vector<std::string>{});

    const fs::path setup = from_environment("ORV_WINDOWS_SETUP");
    const std::string version = from_environment("ORV_VERSION").string();
    const std::string folder = local + "\\Programs\\ORV Upscaler";
    const fs::path installed = unix_path(folder);
    const fs::path shortcut = unix_path(roaming) / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "ORV Upscaler.lnk";

    SCOPED_TRACE("setup.exe /S");
    Ran ran = run(setup.string(), {"/S"}, {kGerman});
    ASSERT_EQ(ran.status, 0) << ran.err;
    for (const char* file : {"orv-upscaler.exe", "orv-upscale.exe", "onnxruntime.dll", "DirectML.dll", "Qt6Core.dll",
                             "languages.json", "platforms/qwindows.dll", "imageformats/qtiff.dll", "licenses",
                             "uninstall.exe"})
        EXPECT_TRUE(fs::exists(installed / file)) << installed / file;
    ASSERT_TRUE(fs::exists(shortcut));
    EXPECT_TRUE(contains(read_all(shortcut), folder + "\\orv-upscaler.exe")) << "the shortcut does not start the program";

    Registry entries = registry(kUninstallKey);
    const auto& entry = entries[kUninstallKey];
    EXPECT_EQ(entry.at("DisplayName"), "ORV Upscaler");
    EXPECT_EQ(entry.at("DisplayVersion"), version);
    EXPECT_EQ(entry.at("Publisher"), "Talvenor");
    EXPECT_EQ(entry.at("DisplayIcon"), "\"" + folder + "\\orv-upscaler.exe\",0");
    EXPECT_EQ(entry.at("InstallLocation"), folder);
    EXPECT_EQ(entry.at("UninstallString"), "\"" + folder + "\\uninstall.exe\"");
    EXPECT_EQ(entry.at("QuietUninstallString"), "\"" + folder + "\\uninstall.exe\" /S");
    const long size_kb = std::stol(entry.at("EstimatedSize"), nullptr, 16);
    EXPECT_GT(size_kb, 30'000) << "the installed size is given in kilobytes";
    EXPECT_LT(size_kb, 1'000'000);

    // "Open with": the program and its own file type name the photo through --input, quoted.
    const std::string command = "\"" + folder + "\\orv-upscaler.exe\" --input \"%1\"";
    Registry classes = registry("HKEY_CURRENT_USER\\Software\\Classes");
    EXPECT_EQ(classes[std::string(kApplicationKey) + "\\shell\\open\\command"]["(Default)"], command);
    EXPECT_EQ(classes[std::string(kProgIdKey) + "\\shell\\open\\command"]["(Default)"], command);
    EXPECT_EQ(classes[kApplicationKey]["FriendlyAppName"], "ORV Upscaler");
    for (const char* type : {".jpg", ".jpeg", ".png", ".webp", ".bmp", ".tif", ".tiff"}) {
        EXPECT_EQ(classes[std::string(kApplicationKey) + "\\SupportedTypes"].count(type), 1u) << type;
        EXPECT_EQ(classes["HKEY_CURRENT_USER\\Software\\Classes\\" + std::string(type) + "\\OpenWithProgids"].count(
                      "ORVUpscaler.Photo"),
                  1u)
            << type;
    }
    // Offered beside the other viewer, which stays the program for .jpg photos.
    EXPECT_EQ(classes["HKEY_CURRENT_USER\\Software\\Classes\\.jpg"]["(Default)"], "OtherViewer.jpg");
    EXPECT_EQ(classes["HKEY_CURRENT_USER\\Software\\Classes\\.jpg\\OpenWithProgids"].count("OtherViewer.jpg"), 1u);

    {
        SCOPED_TRACE("the installed tool, with the user's model (the nearest-x4 test model)");
        const fs::path photos = prefix() / "drive_c" / "Fotos";
        fs::create_directories(photos);
        const QImage photo = test::noise_picture(20, 14, 5);
        ASSERT_TRUE(photo.save(q(photos / "photo.png")));
        ran = run((installed / "orv-upscale.exe").string(), {"--scale", "4", "C:\\Fotos\\photo.png", "C:\\Fotos\\result.png"});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(test::nearest_x4_mismatches(photo, read_picture(photos / "result.png")), 0);

        // On a Windows without the Visual C++ runtime it says what to install, and where from.
        ran = run((installed / "orv-upscale.exe").string(), {"--scale", "4", "C:\\Fotos\\photo.png", "C:\\Fotos\\again.png"},
                  {QString("ORV_WINE_DISABLED_DLLS=") + kVisualCppDlls});
        EXPECT_EQ(ran.status, 1);
        EXPECT_TRUE(contains(ran.err, "the Microsoft Visual C++ 2015-2022 runtime (x64) that it needs is missing")) << ran.err;
        EXPECT_TRUE(contains(ran.err, std::string("install it from ") + kVisualCppAddress)) << ran.err;
        EXPECT_FALSE(contains(ran.err, "error 126")) << ran.err;
        EXPECT_FALSE(fs::exists(photos / "again.png"));
        fs::remove_all(photos);
    }

    // An install over an earlier one, into another folder (with a name no ANSI code page spells):
    // the earlier one's own uninstaller removes it first, and one entry names the new folder.
    const std::string moved = "C:\\Werkzeuge\\Foto-Vergrößerer 日本";
    const fs::path moved_folder = unix_path(moved);
    ASSERT_EQ(run("reg.exe", {"add", kUninstallKey, "/v", "DisplayVersion", "/d", "0.9.0", "/f"}).status, 0);
    // NSIS takes /D= only unquoted, to the line's end: the folder goes in pieces without spaces,
    // which Wine then joins with spaces and does not quote.
    QStringList arguments{"/S"};
    arguments += QString::fromStdString("/D=" + moved).split(' ');
    ran = run(setup.string(), arguments, {kGerman});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_FALSE(fs::exists(installed)) << "the earlier installation was not removed";
    EXPECT_TRUE(fs::exists(moved_folder / "orv-upscaler.exe"));
    EXPECT_TRUE(fs::exists(moved_folder / "uninstall.exe"));
    EXPECT_TRUE(fs::exists(shortcut));
    entries = registry(kUninstallKey);
    EXPECT_EQ(entries[kUninstallKey]["DisplayVersion"], version);
    EXPECT_EQ(entries[kUninstallKey]["InstallLocation"], moved);
    classes = registry(std::string(kApplicationKey) + "\\shell\\open\\command");
    EXPECT_EQ(classes[std::string(kApplicationKey) + "\\shell\\open\\command"]["(Default)"],
              "\"" + moved + "\\orv-upscaler.exe\" --input \"%1\"");

    // A file of the user's in the program's folder is not the program's.
    test::write_file(moved_folder / "Notizen.txt", "meine Notizen");

    SCOPED_TRACE("uninstall.exe /S");
    ran = run((moved_folder / "uninstall.exe").string(), {"/S"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_EQ(program_traces(), std::vector<std::string>{});
    EXPECT_EQ(registry_traces(), std::vector<std::string>{});
    std::vector<std::string> left;
    for (const auto& file : fs::recursive_directory_iterator(moved_folder)) left.push_back(file.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Notizen.txt"});
    // The user's model and settings, and the other programs' keys, stay as they were.
    EXPECT_EQ(read_all(model), read_all(test::model("nearest-x4")));
    EXPECT_EQ(read_all(settings), "DE");
    classes = registry("HKEY_CURRENT_USER\\Software\\Classes\\.jpg");
    EXPECT_EQ(classes["HKEY_CURRENT_USER\\Software\\Classes\\.jpg"]["(Default)"], "OtherViewer.jpg");
    EXPECT_EQ(classes["HKEY_CURRENT_USER\\Software\\Classes\\.jpg\\OpenWithProgids"].size(), 1u);
    classes = registry("HKEY_CURRENT_USER\\Software\\Classes\\.bmp");
    EXPECT_EQ(classes, (Registry{{"HKEY_CURRENT_USER\\Software\\Classes\\.bmp", {{"(Default)", "Paint.Picture"}}}}));
    EXPECT_EQ(registry("HKEY_CURRENT_USER\\Software\\Classes\\.png"), Registry{}) << "the key made for the program stays";
}

// Where Windows lacks the Visual C++ runtime, the installer's first window says so, in the
// language of Windows, with Microsoft's address; where it has it, the first window is the wizard's.
TEST_F(WindowsInstaller, NamesAMissingVisualCppRuntime) {
    const std::string setup = from_environment("ORV_WINDOWS_SETUP").string();
    const std::string dialog_text = from_environment("ORV_DIALOG_TEXT").string();
    const QStringList without_runtime{kGerman, QString("ORV_WINE_DISABLED_DLLS=") + kVisualCppDlls};
    Ran ran = run(dialog_text, {"--until", kVisualCppAddress, QString::fromStdString(setup)}, without_runtime);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_TRUE(contains(ran.out, "ORV Upscaler benötigt die Microsoft Visual C++-Laufzeitbibliothek, die auf diesem "
                                  "Computer fehlt"))
        << ran.out;
    EXPECT_TRUE(contains(ran.out, "„Microsoft Visual C++ 2015–2022 Redistributable (x64)“ von Microsoft:\n" +
                                      std::string(kVisualCppAddress)))
        << ran.out;

    ran = run(dialog_text, {"--until", "Willkommen", QString::fromStdString(setup)}, {kGerman});
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_TRUE(contains(ran.out, "Willkommen zur Installation\nvon ORV Upscaler")) << ran.out;
    EXPECT_FALSE(contains(ran.out, "Visual C++")) << ran.out;
}

}  // namespace
}  // namespace orv
