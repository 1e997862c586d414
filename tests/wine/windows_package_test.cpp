// The Windows package (scripts/package-windows.sh) run under Wine as a user runs it, from the
// unpacked zip that the test windows_package_made leaves in ORV_WINDOWS_PACKAGE:
//   WindowsPackageTool    orv-upscale.exe on a photo in a folder with a non-ASCII name, and on a
//                         16-bit TIFF in planes and tiles;
//   WindowsPackageWindow  orv-upscaler.exe on Wine's X11 driver in a virtual display, driven with
//                         xdotool and watched through screenshots and the test host program
//                         host_window.exe (ORV_HOST_WINDOW).
// Both run in the Wine prefix ORV_WINE_PREFIX through tests/wine/run_in_wine.sh (ORV_RUN_IN_WINE).
// The screenshots are kept in ORV_SCREENSHOTS for a person to look at.
#include "picture/picture_io.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/photo_metadata_fixture.h"
#include "tests/engine/tiff_fixture.h"
#include "tests/support/test_support.h"
#include "tests/wine/nearest_x4_photo.h"

#include <QDeadlineTimer>
#include <QImageReader>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orv {
namespace {
namespace fs = std::filesystem;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

fs::path from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) ADD_FAILURE() << name << " is not set (the tests are run by ctest)";
    return value ? fs::path(value) : fs::path();
}

// The Wine prefix the tests run in, and the Windows side of its paths.
struct WinePrefix {
    fs::path root = from_environment("ORV_WINE_PREFIX");

    // A fresh folder C:\<name> of the prefix.
    fs::path fresh_folder(const fs::path& name) const {
        const fs::path folder = root / "drive_c" / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
    // The Windows path of a file inside the prefix's drive C:.
    std::string windows_path(const fs::path& file) const {
        std::string relative = fs::relative(file, root / "drive_c").string();
        for (char& c : relative)
            if (c == '/') c = '\\';
        return "C:\\" + relative;
    }
    // The Windows path of any other file: Wine's drive Z: is the root folder.
    static std::string z_path(const fs::path& file) {
        std::string path = fs::absolute(file).string();
        for (char& c : path)
            if (c == '/') c = '\\';
        return "Z:" + path;
    }
    // Starts a Windows program of the package (or any) with arguments; the caller waits.
    void start(QProcess& process, const std::string& program, const QStringList& arguments) const {
        QStringList all{q(root), QString::fromStdString(program)};
        all += arguments;
        process.start(q(from_environment("ORV_RUN_IN_WINE")), all);
    }
};

fs::path package() { return from_environment("ORV_WINDOWS_PACKAGE"); }

QString w(const std::string& windows_path) { return QString::fromStdString(windows_path); }


// ---- orv-upscale.exe ------------------------------------------------------------------------------

TEST(WindowsPackageTool, UpscalesAPhotoInANonAsciiFolderOnTheProcessorAndKeepsItsMetadata) {
    const WinePrefix wine;
    const fs::path folder = wine.fresh_folder(fs::path(u8"Fotos äöü 日本"));
    const QImage photo = test::noise_picture(24, 18, 11);
    // Exiv2 reads the other formats' metadata from blocks the program takes out of the file, but
    // opens a TIFF itself, by its name: the TIFF photo is the one that needs the folder's wide name.
    test::write_photo_with_metadata(photo, folder / "photo.png");
    test::write_photo_with_metadata(photo, folder / "photo.tif");
    fs::copy_file(test::model("nearest-x4"), folder / "nearest-x4.onnx");

    const std::pair<const char*, const char*> runs[] = {
        {"photo.png", "result.png"}, {"photo.png", "result.jpg"}, {"photo.png", "result.webp"},
        {"photo.tif", "result.tif"}};
    for (const auto& [in, out] : runs) {
        SCOPED_TRACE(std::string(in) + " -> " + out);
        QProcess tool;
        wine.start(tool, (package() / "orv-upscale.exe").string(),
                   {"--model", w(wine.windows_path(folder / "nearest-x4.onnx")), "--scale", "4",
                    w(wine.windows_path(folder / in)), w(wine.windows_path(folder / out))});
        ASSERT_TRUE(tool.waitForFinished(300000));
        const std::string said = tool.readAllStandardError().toStdString();
        ASSERT_EQ(tool.exitCode(), 0) << said;
        // The runtime offers DirectML, Wine has no adapter for it: the tiles ran on the processor.
        EXPECT_NE(said.find("tiles on CPUExecutionProvider"), std::string::npos) << said;
        test::expect_photo_metadata_kept(folder / out, QSize(96, 72));
        if (std::string(out) == "result.png" || std::string(out) == "result.tif") {
            EXPECT_EQ(test::nearest_x4_mismatches(photo, read_picture(folder / out)), 0);
        }
    }

    // The same photo as 16-bit RGB in planes and tiles, which the package's libtiff reads for the
    // program (each 8-bit value v stored as v x 257, which is v again once reduced).
    const test::TiffLayout layout = {24, 18, PHOTOMETRIC_RGB, 16, {}, COMPRESSION_LZW, true, true, 16};
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            for (const int v : {qRed(photo.pixel(x, y)), qGreen(photo.pixel(x, y)), qBlue(photo.pixel(x, y))})
                samples.push_back(std::uint16_t(v * 257));
    test::write_tiff(folder / "deep.tif", layout, samples);
    QProcess tool;
    wine.start(tool, (package() / "orv-upscale.exe").string(),
               {"--model", w(wine.windows_path(folder / "nearest-x4.onnx")), "--scale", "4",
                w(wine.windows_path(folder / "deep.tif")), w(wine.windows_path(folder / "deep.png"))});
    ASSERT_TRUE(tool.waitForFinished(300000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(test::nearest_x4_mismatches(photo, read_picture(folder / "deep.png")), 0);
}

// ---- orv-upscaler.exe -------------------------------------------------------------------------------

// The virtual display the window tests run in.
struct Display {
    // The whole screen now, also kept as ORV_SCREENSHOTS/<name>.png.
    QImage shot(const std::string& name) const {
        const fs::path folder = from_environment("ORV_SCREENSHOTS");
        fs::create_directories(folder);
        const fs::path file = folder / (name + ".png");
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", q(file)}), 0);
        return QImage(q(file));
    }
    static void click(QPoint at) {
        QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    static void key(const QString& keys) { QProcess::execute("xdotool", {"key", keys}); }
};

bool near(QRgb pixel, QRgb colour) {
    return std::abs(qRed(pixel) - qRed(colour)) <= 6 && std::abs(qGreen(pixel) - qGreen(colour)) <= 6 &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= 6;
}

// A point on the lowest button of one of these colours in the sidebar: a run of at least 30
// pixels of them down a column left of the buttons' texts (the size card's border is 2 pixels
// high). A disabled button keeps its colour; only its text is dimmed.
std::optional<QPoint> sidebar_button(const QImage& shot, std::initializer_list<QRgb> colours) {
    const int x = 40;
    std::optional<QPoint> found;
    int run = 0;
    for (int y = 0; y <= shot.height(); ++y) {
        bool in = false;
        if (y < shot.height())
            for (QRgb colour : colours) in = in || near(shot.pixel(x, y), colour);
        if (in) {
            ++run;
        } else {
            if (run >= 30) found = QPoint(x, y - run / 2);
            run = 0;
        }
    }
    return found;
}

constexpr QRgb kUpscaleColours[] = {qRgb(0x1d, 0x9b, 0x67), qRgb(0x16, 0x80, 0x57)};  // with hover
constexpr QRgb kSaveColours[] = {qRgb(0x6c, 0x5c, 0xe7), qRgb(0x59, 0x48, 0xd8)};

// The share of pixels of this colour in the shot.
double share_of(const QImage& shot, QRgb colour) {
    long count = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) count += near(shot.pixel(x, y), colour);
    return double(count) / ((shot.width() / 2) * (shot.height() / 2));
}

// The mean grey level of shot's pixels, leaving out those near the colour left_out (a photo's).
double mean_brightness(const QImage& shot, QRgb left_out) {
    double sum = 0;
    long counted = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4) {
            const QRgb pixel = shot.pixel(x, y);
            if (near(pixel, left_out)) continue;
            sum += qGray(pixel);
            ++counted;
        }
    return counted ? sum / counted : 255.0;
}

// Takes screenshots until `found` answers for one, or the process ends, or two minutes pass (the
// guard against a hang; the waiting itself is for the picture on the screen).
template <typename Found>
auto wait_for_screen(const Display& display, QProcess& process, const std::string& name, Found found)
    -> decltype(found(QImage())) {
    const QDeadlineTimer guard(120000);
    while (!guard.hasExpired() && process.state() == QProcess::Running) {
        if (auto answer = found(display.shot(name))) return answer;
        process.waitForFinished(250);
    }
    return {};
}

// A photo of one strong colour, so that it can be seen in a screenshot.
constexpr QRgb kPhotoColour = qRgb(255, 0, 255);
QImage magenta_photo() {
    QImage photo(400, 300, QImage::Format_RGB888);
    photo.fill(QColor::fromRgb(kPhotoColour));
    return photo;
}

// The 32 x 32 image of the program's icon file in the package.
QImage packaged_icon_32() {
    QImageReader reader(q(package() / "_ORV_icon.ico"));
    do {
        const QImage image = reader.read();
        if (image.size() == QSize(32, 32)) return image.convertToFormat(QImage::Format_ARGB32);
    } while (reader.jumpToNextImage());
    return {};
}

// Whether a visible window of the program shows the program's icon to the desktop: Wine's X11
// driver puts the icons a window is given (WM_SETICON) into its _NET_WM_ICON property, whose
// 32 x 32 image must be the icon file's (within rounding of the edges' partly transparent pixels).
bool window_shows_program_icon() {
    const QImage expected = packaged_icon_32();
    if (expected.isNull()) return false;
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "ORV"});
    search.waitForFinished(30000);
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty()) continue;
        QProcess property;
        property.start("xprop", {"-id", QString::fromLatin1(id.trimmed()), "-notype", "32c", "_NET_WM_ICON"});
        property.waitForFinished(30000);
        const QByteArray text = property.readAllStandardOutput();
        const int equals = text.indexOf('=');
        if (equals < 0) continue;
        std::vector<quint32> values;
        for (const QByteArray& value : text.mid(equals + 1).split(',')) values.push_back(value.trimmed().toUInt());
        // One image after another: width, height, then width x height ARGB pixels.
        for (std::size_t at = 0; at + 2 <= values.size();) {
            const std::size_t width = values[at], height = values[at + 1], begin = at + 2;
            at = begin + width * height;
            if (width != 32 || height != 32 || at > values.size()) continue;
            int differing = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const QRgb shown = values[begin + std::size_t(y) * 32 + std::size_t(x)], file = expected.pixel(x, y);
                    const bool opaque = qAlpha(file) > 200;
                    differing += std::abs(qAlpha(shown) - qAlpha(file)) > 16 ||
                                 (opaque && (std::abs(qRed(shown) - qRed(file)) > 16 ||
                                             std::abs(qGreen(shown) - qGreen(file)) > 16 ||
                                             std::abs(qBlue(shown) - qBlue(file)) > 16));
                }
            if (differing <= 32 * 32 / 50) return true;
        }
    }
    return false;
}

// What a test sees while it waits for the result to be saved.
enum class Saving { done, wait, press_save };

// Waits for the photo on the screen, upscales it and presses the save button (Apply in integrated
// mode) whenever `next` asks for it, until `next` answers done. A press while the upscale runs
// changes nothing (the editor is locked from the upscale's click on), so the first press that
// counts comes after the upscale has finished.
void upscale_then_save(const Display& display, QProcess& program, const std::function<Saving()>& next) {
    const auto upscale = wait_for_screen(display, program, "2-photo-open", [](const QImage& shot) {
        return share_of(shot, kPhotoColour) > 0.05 ? sidebar_button(shot, {kUpscaleColours[0], kUpscaleColours[1]})
                                                   : std::nullopt;
    });
    ASSERT_TRUE(upscale) << "no photo and upscale button on the screen";
    EXPECT_TRUE(window_shows_program_icon()) << "the window does not show the program's icon";
    Display::click(*upscale);
    const std::optional<bool> done =
        wait_for_screen(display, program, "3-upscaled", [&](const QImage& shot) -> std::optional<bool> {
            const Saving state = next();
            if (state == Saving::done) return true;
            if (state == Saving::press_save)
                if (const auto save = sidebar_button(shot, {kSaveColours[0], kSaveColours[1]})) Display::click(*save);
            return std::nullopt;
        });
    ASSERT_TRUE(done.value_or(next() == Saving::done)) << "the result was not saved";
    if (program.state() == QProcess::Running) display.shot("4-saved");
}

class WindowsPackageWindow : public testing::Test {
protected:
    void SetUp() override {
        // The model where the program looks for it: %APPDATA% of the prefix's user. Asking for it
        // also makes the prefix where it is missing, before any file is put into it (making it
        // starts from an empty folder).
        QProcess appdata;
        wine.start(appdata, "cmd.exe", {"/c", "echo", "%APPDATA%"});
        ASSERT_TRUE(appdata.waitForFinished(120000));
        const std::string windows = appdata.readAllStandardOutput().trimmed().toStdString();
        ASSERT_EQ(windows.rfind("C:\\", 0), 0u) << windows;
        fs::path unix_path = wine.root / "drive_c";
        for (const QString& part : QString::fromStdString(windows.substr(3)).split('\\')) unix_path /= part.toStdString();
        model_folder = unix_path / "Talvenor" / "AI-Bibliothek";
        fs::create_directories(model_folder);
        fs::copy_file(test::model("nearest-x4"), model_folder / "realesr-general-x4v3.onnx",
                      fs::copy_options::overwrite_existing);
        folder = wine.fresh_folder(fs::path(u8"Fotos äöü 日本"));
        ASSERT_TRUE(magenta_photo().save(q(folder / "photo.png")));
    }
    void TearDown() override {
        // A program a failed test left running would hold the prefix for the next test.
        QProcess::execute("sh", {"-c", "WINEPREFIX=\"$1\" wineserver -k", "sh", q(wine.root)});
        fs::remove(model_folder / "realesr-general-x4v3.onnx");
    }

    const WinePrefix wine;
    Display display;
    fs::path folder, model_folder;
};

// The window appears maximised and dark with the program's icon, opens the photo named by --input,
// upscales it and saves the result through the save dialog.
TEST_F(WindowsPackageWindow, StandAloneOpensUpscalesAndSaves) {
    QProcess host;
    // The save dialog is given no folder and starts in the current one, as when the program is
    // started from the photo's folder.
    host.setWorkingDirectory(q(folder));
    wine.start(host, from_environment("ORV_HOST_WINDOW").string(),
               {w(WinePrefix::z_path(package() / "orv-upscaler.exe")), "--input", w(wine.windows_path(folder / "photo.png"))});
    ASSERT_TRUE(host.waitForStarted());
    const auto first = wait_for_screen(display, host, "1-window", [](const QImage& shot) -> std::optional<QImage> {
        // Dark around the photo, which may be open already when a busy machine starts it slowly.
        return mean_brightness(shot, kPhotoColour) < 60 && share_of(shot, qRgb(0x11, 0x14, 0x1b)) > 0.05
                   ? std::optional(shot)
                   : std::nullopt;
    });
    ASSERT_TRUE(first) << "no dark window on the screen";

    auto results = [&] {
        int found = 0;
        for (const auto& entry : fs::directory_iterator(folder)) found += entry.path().filename() != "photo.png";
        return found;
    };
    int since_return = -1;  // polls since Return was sent to the save dialog
    upscale_then_save(display, host, [&] {
        if (results() > 0) return Saving::done;
        // The save dialog, a second window, proposes a name beside the photo: accept it. Return
        // goes again only when the dialog stays long after it: one more while it closes would
        // reach the window, whose focused button (Save, as clicked) would open it again.
        if (QProcess::execute("sh", {"-c", "[ $(xdotool search --onlyvisible --name . | wc -l) -ge 2 ]"}) == 0) {
            if (since_return < 0 || ++since_return > 20) {
                Display::key("Return");
                since_return = 0;
            }
            return Saving::wait;
        }
        return since_return < 0 ? Saving::press_save : Saving::wait;
    });
    Display::key("alt+F4");
    ASSERT_TRUE(host.waitForFinished(120000));
    const std::string said = host.readAllStandardOutput().toStdString();
    EXPECT_NE(said.find("window: maximised yes"), std::string::npos) << said;
    ASSERT_EQ(results(), 1);
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "photo.png") {
            const QImage result = read_picture(entry.path());
            EXPECT_EQ(result.size(), QSize(800, 600)) << entry.path();
            // The test model enlarges by repeating pixels: the result is the photo's colour.
            EXPECT_TRUE(near(result.pixel(400, 300), kPhotoColour)) << std::hex << result.pixel(400, 300);
        }
    }
}

// Started by a host with its window handle: the window is owned by the host's, shows the
// program icon, and Apply writes the result to the output path and ends the program with 0.
TEST_F(WindowsPackageWindow, IntegratedAppliesTheResultToTheOutputAndEnds) {
    const fs::path output = folder / "applied.png";
    QProcess host;
    wine.start(host, from_environment("ORV_HOST_WINDOW").string(),
               {"--own", w(WinePrefix::z_path(package() / "orv-upscaler.exe")), "--language", "EN", "--input",
                w(wine.windows_path(folder / "photo.png")), "--output", w(wine.windows_path(output))});
    ASSERT_TRUE(host.waitForStarted());
    upscale_then_save(display, host, [&] { return host.state() == QProcess::Running ? Saving::press_save : Saving::done; });
    // (It has ended already when Apply was seen to work.)
    ASSERT_TRUE(host.state() == QProcess::NotRunning || host.waitForFinished(120000));
    const std::string said = host.readAllStandardOutput().toStdString();
    EXPECT_NE(said.find("window: maximised yes"), std::string::npos) << said;
    EXPECT_NE(said.find("window: owned by the host yes"), std::string::npos) << said;
    EXPECT_NE(said.find("exit: 0"), std::string::npos) << said;
    EXPECT_EQ(host.exitCode(), 0);
    ASSERT_TRUE(fs::exists(output));
    const QImage result = read_picture(output);
    EXPECT_EQ(result.size(), QSize(800, 600));
    EXPECT_TRUE(near(result.pixel(400, 300), kPhotoColour)) << std::hex << result.pixel(400, 300);
}

}  // namespace
}  // namespace orv
