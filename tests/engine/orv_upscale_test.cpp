// The command-line upscaler, run as a user runs it: a separate process, its exit status, its
// one-line messages and the files it leaves.
#include "engine/blend.h"
#include "engine/blend_base.h"
#include "model/model_import.h"
#include "picture/picture_io.h"
#include "tests/engine/tool_outcome.h"
#include "tests/engine/engine_fixtures.h"
#ifndef _WIN32
#include "tests/support/model_server.h"
#endif

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/stat.h>
#endif

namespace orv {
namespace {
namespace fs = std::filesystem;

using test::Outcome;
using test::q;

// Runs the built tool as a child process for each test, with a private temporary folder that
// stands in for the application data folder; start and run are the only ways the tests launch it.
class OrvUpscale : public testing::Test {
protected:
    // Every test's inputs, outputs and application data live here, so that no run sees another
    // test's model or files.
    test::TempDir dir;

    // gate: a FIFO for the tool built with a test gate (cli/test_gate.h), which then waits there
    // before it puts any complete file in place.
    QProcess* start(const QStringList& arguments, const fs::path& gate = {}) {
        // Callers own the returned process and wrap it in a std::unique_ptr so that it is deleted
        // when the test ends.
        auto* process = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("APPDATA", q(dir / "appdata"));  // no model there unless a test puts one
        environment.insert("LSAN_OPTIONS", "print_suppressions=0");  // sanitizer builds: stderr as usual
        // The suite may itself run as a task of a job array: the tool would take only its share.
        environment.remove("SLURM_ARRAY_TASK_ID");
        environment.remove("SLURM_ARRAY_TASK_COUNT");
        if (!gate.empty()) environment.insert("ORV_TEST_GATE", q(gate));
        process->setProcessEnvironment(environment);
        // Picks the gated build only when a gate is given; it is the one that reads ORV_TEST_GATE.
        process->start(q(_runtime_base_directory() / (gate.empty() ? "orv-upscale" : "orv-upscale-gated")), arguments);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a function
        // returning void.
        EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
        return process;
    }
    Outcome run(const QStringList& arguments) {
        std::unique_ptr<QProcess> process(start(arguments));
        EXPECT_TRUE(process->waitForFinished(120000));
        // Only the exit status and standard error are kept; the tool's messages go to standard
        // error, and only --help is read from standard output.
        return {process->exitCode(), process->readAllStandardError().toStdString()};
    }
    fs::path photo(const std::string& name, const QImage& picture) {
        write_picture(picture, dir / name, picture_format_for(dir / name));
        return dir / name;
    }
    QStringList with_model(const std::string& model, QStringList arguments) {
        return QStringList{"--model", q(test::model(model))} + arguments;
    }
    // Reads the process's standard error until it has said `text`; everything read is kept in errors.
    static bool wait_for(QProcess& process, std::string& errors, const std::string& text) {
        process.setReadChannel(QProcess::StandardError);
        while (errors.find(text) == std::string::npos) {
            // Gives up after 60 s without new output, or once the process has ended without saying
            // text; the caller then sees everything collected so far.
            if (!process.waitForReadyRead(60000)) return false;
            errors += process.readAllStandardError().toStdString();
        }
        return true;
    }
    // Lets a gated tool go on (see start).
    static void open_gate(const fs::path& gate) {
        // Opening a FIFO for writing waits until a reader has it open; the single byte written is
        // what releases the waiting tool.
        const int fd = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "g", 1), 1);
        ::close(fd);
    }
    fs::path make_gate() {
        const fs::path gate = dir / "gate";
        // mkfifo fails if the name exists, so a test that makes the gate more than once removes it
        // between rounds.
        EXPECT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        return gate;
    }
    int files_in_dir() {
        int count = 0;
        // Counts regular files only, so folders such as appdata or out do not change the count.
        for (const auto& entry : fs::directory_iterator(dir.path())) count += entry.is_regular_file();
        return count;
    }
};

TEST_F(OrvUpscale, ExplainsABadCommandLine) {
    // One more than the processors reported, at least 1; on 8 processors this is "9".
    const QString too_many_threads = QString::number(std::max(1u, std::thread::hardware_concurrency()) + 1);
    // Each of these must be refused with status 2: no arguments, no output, a scale of 3, a
    // strength above 100, a thread count of 0, "1e3" or "2.0", too many threads, an unknown
    // option, three names without a folder, and --model without a value.
    const QStringList cases[] = {{}, {"only-input.png"}, {"--scale", "3", "a.png", "b.png"},
                                 {"--strength", "101", "a.png", "b.png"}, {"--threads", "0", "a.png", "b.png"},
                                 {"--threads", "1e3", "a.png", "b.png"}, {"--threads=2.0", "a.png", "b.png"},
                                 {"--threads", too_many_threads, "a.png", "b.png"},
                                 {"--colour", "a.png", "b.png"}, {"a.png", "b.png", "c.png"}, {"a.png", "b.png", "--model"}};
    for (const QStringList& arguments : cases) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.join(' ').toStdString();
        // rfind with position 0 only matches at the start, so this checks that the first message
        // begins with the tool's name.
        EXPECT_EQ(outcome.errors.rfind("orv-upscale: ", 0), 0u) << outcome.errors;
    }
    // More threads than processors: the message names how many there are.
    const Outcome threads = run({"--threads", too_many_threads, "a.png", "b.png"});
    // With 8 processors the message must contain "at most 8".
    EXPECT_NE(threads.errors.find("at most " + std::to_string(std::max(1u, std::thread::hardware_concurrency()))),
              std::string::npos) << threads.errors;
    // --help writes its usage to standard output and exits with 0, unlike the refusals above.
    std::unique_ptr<QProcess> help(start({"--help"}));
    ASSERT_TRUE(help->waitForFinished());
    EXPECT_EQ(help->exitCode(), 0);
    EXPECT_TRUE(help->readAllStandardOutput().startsWith("usage: orv-upscale"));
}

TEST_F(OrvUpscale, NamesTheModelPathItLookedFor) {
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    // No --model, and APPDATA points at an empty folder, so the default lookup must fail with
    // status 1.
    const Outcome outcome = run({q(input), q(dir / "out.png")});
    EXPECT_EQ(outcome.status, 1);
    // The expected path is built from the fixture's APPDATA, so the message must name where the
    // tool looked rather than a fixed place.
    const std::string expected = "model not found: " + (dir / "appdata" / "Talvenor" / "AI-Bibliothek" / "realesr-general-x4v3.onnx").string();
    EXPECT_NE(outcome.errors.find(expected), std::string::npos) << outcome.errors;
    // One newline in all: the whole failure is a single line.
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    // A --model that names no file fails the same way, with status 1.
    EXPECT_EQ(run(with_model("absent-model", {q(input), q(dir / "out.png")})).status, 1);
}

TEST_F(OrvUpscale, NeverWritesOverTheInput) {
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    const std::string before = test::read_file(input);
    // The same file spelled two ways: the "dir/./in.png" form must be recognised as the input too.
    for (const fs::path& output : {input, dir / "." / "in.png"}) {
        const Outcome outcome = run(with_model("nearest-x4", {q(input), q(output)}));
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.errors.find("refusing to write over it"), std::string::npos) << outcome.errors;
    }
    // Both refusals must leave the input's bytes untouched.
    EXPECT_EQ(test::read_file(input), before);
}

TEST_F(OrvUpscale, UpscalesEveryInputFormatIntoTheFormatOfTheOutputName) {
    // 37 x 23 with a factor of 4 gives 148 x 92, which nearest_enlargement also produces for
    // comparison.
    const QImage picture = test::noise_picture(37, 23, 3);
    const fs::path png = photo("in.png", picture);
    write_picture(picture, dir / "in.webp", PictureFormat::webp);
    write_picture(picture, dir / "in.jpg", PictureFormat::jpeg);
    ASSERT_TRUE(picture.save(q(dir / "in.bmp"), "BMP"));
    // The nearest-x4 model repeats each pixel 4 x 4, so its result can be compared exactly with
    // this enlargement.
    const QImage nearest = test::nearest_enlargement(picture, 4);
    ASSERT_EQ(run(with_model("nearest-x4", {"--scale", "4", q(png), q(dir / "out.png")})).status, 0);
    EXPECT_TRUE(read_picture(dir / "out.png") == nearest);
    // The "--scale=4" spelling must work as well as "--scale 4", and a BMP input must be read
    // although the tool does not write BMP.
    ASSERT_EQ(run(with_model("nearest-x4", {"--scale=4", q(dir / "in.bmp"), q(dir / "out-bmp.tif")})).status, 0);
    EXPECT_EQ(read_picture_header(dir / "out-bmp.tif").format, "tiff");
    EXPECT_TRUE(read_picture(dir / "out-bmp.tif") == nearest);  // lossless
    // Without --scale, 37 x 23 becomes 74 x 46, twice the size even with a 4x model; the
    // lower-case .JPG name still selects JPEG.
    ASSERT_EQ(run(with_model("nearest-x4", {q(dir / "in.jpg"), q(dir / "out.JPG")})).status, 0);
    EXPECT_EQ(read_picture_header(dir / "out.JPG").format, "jpeg");
    // JPEG and WebP are lossy, so only their sizes are checked and not their pixels.
    EXPECT_EQ(read_picture(dir / "out.JPG").size(), QSize(74, 46));
    ASSERT_EQ(run(with_model("nearest-x4", {q(dir / "in.webp"), q(dir / "out.webp")})).status, 0);
    EXPECT_EQ(read_picture_header(dir / "out.webp").format, "webp");
    EXPECT_EQ(read_picture(dir / "out.webp").size(), QSize(74, 46));
}

TEST_F(OrvUpscale, FindsTheModelAsTheProgramDoesAndMixesAtTheStrength) {
    fs::create_directories(dir / "appdata" / "Talvenor" / "AI-Bibliothek");
    // The copy's name differs in case and separators from the name the tool reports when nothing
    // is found, and a run without --model must still find it.
    fs::copy_file(test::model("tiny-x4"), dir / "appdata" / "Talvenor" / "AI-Bibliothek" / "RealESR_General_X4V3.onnx");
    const QImage picture = test::smooth_picture(30, 20);
    const fs::path input = photo("in.png", picture);
    // 30 x 20 at the default factor gives 60 x 40; --threads 1 must not change the result.
    ASSERT_EQ(run({"--threads", "1", q(input), q(dir / "full.png")}).status, 0);
    ASSERT_EQ(run({"--strength", "0", q(input), q(dir / "none.png")}).status, 0);
    ASSERT_EQ(run({"--strength", "37", q(input), q(dir / "some.png")}).status, 0);
    const QImage ai = read_picture(dir / "full.png");
    ASSERT_EQ(ai.size(), QSize(60, 40));
    // Strength 0 must give exactly the sharpened base, with none of the model's answer in it.
    const QImage base = sharpen_blend_base(picture, ai.size());
    EXPECT_TRUE(read_picture(dir / "none.png") == base);
    // Strength 37 must give exactly the base blended with the model's answer at 0.37.
    EXPECT_TRUE(read_picture(dir / "some.png") == blend_images(base, ai, 0.37));
    // Without this, equal base and model answers would make both blends pass without testing
    // anything.
    EXPECT_FALSE(ai == base);
}

TEST_F(OrvUpscale, ReadsTheModelInItsOwnRangeWhateverItsBrightestValues) {
    // A 10 x 10 photo of noise at 4x, through a model whose answers overshoot 1 (up to 1.8) and
    // through the same model answering in 0...255: the same result, not a black one.
    const fs::path input = photo("in.png", test::noise_picture(10, 10, 5));
    ASSERT_EQ(run(with_model("sharpen-x4", {"--scale", "4", q(input), q(dir / "unit.png")})).status, 0);
    ASSERT_EQ(run(with_model("sharpen-x4-255", {"--scale", "4", q(input), q(dir / "byte.png")})).status, 0);
    const QImage unit = read_picture(dir / "unit.png"), byte = read_picture(dir / "byte.png");
    ASSERT_EQ(unit.size(), QSize(40, 40));
    ASSERT_EQ(byte.size(), QSize(40, 40));
    double total = 0;
    for (int y = 0; y < 40; ++y)
        for (int i = 0; i < 120; ++i) {
            ASSERT_NEAR(unit.constScanLine(y)[i], byte.constScanLine(y)[i], 1) << "row " << y << ", byte " << i;
            total += unit.constScanLine(y)[i];
        }
    // A mean byte value above 60 out of 255 shows the result is not the black picture of a misread
    // range.
    EXPECT_GT(total / (40 * 120), 60.0);
}

TEST_F(OrvUpscale, ReportsAnUnreadablePhotoInOneLine) {
    // A file named like a PNG that holds text only.
    test::write_file(dir / "broken.png", "not a picture at all");
    const Outcome outcome = run(with_model("nearest-x4", {q(dir / "broken.png"), q(dir / "out.png")}));
    EXPECT_EQ(outcome.status, 1);
    // The failure line must name the file that could not be read.
    EXPECT_NE(outcome.errors.find("broken.png"), std::string::npos) << outcome.errors;
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    // A failed read must leave no output at all.
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(OrvUpscale, ChecksTheOutputBeforeAnyWork) {
    // The model does not exist: a run that got as far as the model would say so instead.
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    test::write_file(dir / "a-file", "x");
    // Status 2 marks an output the command line itself rules out; status 1 marks one the file
    // system rules out, as a name under a plain file.
    const struct {
        std::string output;
        int status;
        const char* says;
    } cases[] = {
        {"", 2, "OUTPUT is empty"},
        {(dir / "new").string() + "/", 2, "names a folder"},
        {((dir / "new") / "..").string(), 2, "names a folder"},
        {(dir / "a-file" / "out.png").string(), 1, "is not a folder"},
        // Names without a format the tool writes, which it once wrote as PNG.
        {(dir / "out.bmp").string(), 2, "names no format this tool writes; it writes PNG (.png), JPEG (.jpg, .jpeg), WebP (.webp) and TIFF (.tif, .tiff)"},
        {(dir / "out").string(), 2, "names no format this tool writes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // --model names a missing file, so any run that passed the output check would fail later
        // with another message, not the one expected.
        const Outcome outcome = run({"--model", q(dir / "missing.onnx"), q(input), QString::fromStdString(c.output)});
        EXPECT_EQ(outcome.status, c.status) << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    }
    // Only in.png and a-file: the checks create nothing, not even a folder for "new".
    EXPECT_EQ(files_in_dir(), 2);  // nothing new, not even a probe
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST_F(OrvUpscale, ReportsADamagedPhotoInOneLineWithTheDecodersReason) {
    // A PNG with one byte of its header chunk changed: libpng notices the wrong checksum.
    std::string bytes = test::read_file(photo("in.png", test::smooth_picture(20, 10)));
    // The 8-byte signature, the chunk length and the chunk type put the header's data at byte 16,
    // so byte 20 is the first byte of the height; flipping its lowest bit breaks the stored CRC.
    bytes[20] ^= 0x01;
    test::write_file(dir / "crc.png", bytes);
    const Outcome outcome = run(with_model("nearest-x4", {q(dir / "crc.png"), q(dir / "out.png")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    // "CRC" must come from the decoder's own reason, passed on within the single line.
    EXPECT_NE(outcome.errors.find("CRC"), std::string::npos) << outcome.errors;
}

TEST_F(OrvUpscale, UpscalesManyPhotosIntoAFolderAndNeverOverwrites) {
    const QImage picture = test::noise_picture(20, 12, 5);
    // Three formats in: in folder form each result is still written as PNG unless --format says
    // otherwise.
    const fs::path a = photo("a.png", picture), b = photo("b.jpg", picture), c = photo("c.webp", picture);
    test::write_file(dir / "broken.png", "not a picture");
    fs::create_directories(dir / "out");
    // An existing result that must survive: c.webp is skipped rather than written over.
    test::write_file(dir / "out" / "c_upscaled.png", "keep me");
    const Outcome outcome =
        run(with_model("nearest-x4", {"--scale", "4", q(a), q(dir / "broken.png"), q(b), q(c), q(dir / "out")}));
    // Any failed photo makes the status 1; a skipped one alone would not.
    EXPECT_EQ(outcome.status, 1) << outcome.errors;  // one failed, one skipped
    EXPECT_NE(outcome.errors.find("2 written, 1 skipped, 1 failed"), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find("2/4 broken.png: cannot read"), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find("4/4 c.webp: skipped"), std::string::npos) << outcome.errors;
    // Progress lines carry the photo's index, its name and the tile count; a 20 x 12 photo needs
    // one tile.
    EXPECT_NE(outcome.errors.find("3/4 b.jpg tile 1/1"), std::string::npos) << outcome.errors;
    EXPECT_TRUE(read_picture(dir / "out" / "a_upscaled.png") == test::nearest_enlargement(picture, 4));
    EXPECT_EQ(read_picture(dir / "out" / "b_upscaled.png").size(), QSize(80, 48));
    EXPECT_EQ(test::read_file(dir / "out" / "c_upscaled.png"), "keep me");

    // The format option; every photo written is a success.
    const Outcome webp = run(with_model("nearest-x4", {"--format", "webp", q(a), q(b), q(dir / "out")}));
    EXPECT_EQ(webp.status, 0) << webp.errors;
    EXPECT_NE(webp.errors.find("2 written, 0 skipped, 0 failed"), std::string::npos) << webp.errors;
    EXPECT_EQ(read_picture_header(dir / "out" / "a_upscaled.webp").format, "webp");
    // Several inputs need a folder; --format belongs to the folder form.
    EXPECT_EQ(run(with_model("nearest-x4", {q(a), q(b), q(dir / "x.png")})).status, 2);
    // --format with a single named output is refused with status 2, and neither run creates x.png.
    EXPECT_EQ(run(with_model("nearest-x4", {"--format", "jpg", q(a), q(dir / "x.png")})).status, 2);
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(OrvUpscale, PhotosOfOneNameGetTheirOwnResultsAndAResumedRunSkipsThem) {
    // Three seeds give three different pictures, so each result can be matched to its own photo.
    const QImage pictures[] = {test::noise_picture(12, 8, 1), test::noise_picture(12, 8, 2), test::noise_picture(12, 8, 3)};
    const fs::path photos[] = {dir / "card1" / "IMG.png", dir / "card2" / "IMG.png", dir / "card3" / "img.PNG"};
    for (int i = 0; i < 3; ++i) {
        fs::create_directories(photos[i].parent_path());
        write_picture(pictures[i], photos[i], PictureFormat::png);
    }
    fs::create_directories(dir / "out");
    const QStringList arguments =
        with_model("nearest-x4", {"--scale", "4", q(photos[0]), q(photos[1]), q(photos[2]), q(photos[0]), q(dir / "out")});
    const Outcome first = run(arguments);
    EXPECT_EQ(first.status, 0) << first.errors;  // the photo given twice is skipped, not failed
    // Three different photos are written and the repeat counts as skipped, so the status stays 0.
    EXPECT_NE(first.errors.find("3 written, 1 skipped, 0 failed"), std::string::npos) << first.errors;
    EXPECT_NE(first.errors.find("run: 1 of 4 photos done"), std::string::npos) << first.errors;
    // The stems are compared without regard to case: img.PNG collides with IMG.png and gets "
    // (3)", its own case kept.
    const char* names[] = {"IMG_upscaled.png", "IMG_upscaled (2).png", "img_upscaled (3).png"};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(read_picture(dir / "out" / names[i]) == test::nearest_enlargement(pictures[i], 4)) << names[i];
    // The same command again finds all of it done.
    const Outcome again = run(arguments);
    EXPECT_EQ(again.status, 0) << again.errors;
    // The second run writes nothing and skips all four photos.
    EXPECT_NE(again.errors.find("0 written, 4 skipped, 0 failed"), std::string::npos) << again.errors;
    // Three results only: neither run leaves any other file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3);
}

TEST_F(OrvUpscale, InstallsOnlyAModelTheRuntimeCanUse) {
    const fs::path models = dir / "appdata" / "Talvenor" / "AI-Bibliothek";
    const fs::path installed = models / "realesr-general-x4v3.onnx";
    // A refusal on a fresh machine leaves no empty folders behind either.
    ASSERT_EQ(run({"--install-model", q(test::model("nearest-x2"))}).status, 1);
    EXPECT_FALSE(fs::exists(dir / "appdata"));
    // Installs under the fixed name the tool looks up by default.
    const Outcome good = run({"--install-model", q(test::model("srvgg-x4"))});
    ASSERT_EQ(good.status, 0) << good.errors;
    EXPECT_EQ(test::read_file(installed), test::read_file(test::model("srvgg-x4")));

    // A model whose data lives in a file beside it would not find it once installed.
    fs::create_directories(dir / "external");
    // The model and its ".data" file stay side by side here; installing only the .onnx would lose
    // the data.
    fs::copy_file(test::model("external-data"), dir / "external" / "external-data.onnx");
    fs::copy_file(test::test_data_dir() / "external-data.onnx.data", dir / "external" / "external-data.onnx.data");
    // The same run works with --model, so the model can be used in place but not installed.
    ASSERT_EQ(run(with_model("nearest-x4", {q(photo("in.png", test::smooth_picture(20, 10))), q(dir / "direct.png")})).status, 0);
    test::write_file(dir / "fake.onnx", "not a model");
    test::write_file(dir / "fake.pth", "not a model");
    const struct {
        fs::path model;
        const char* says;
    } unfit[] = {
        {test::model("no-input"), "0 inputs"},
        {test::model("output-2d"), "not one image of 1 x 3 x H x W"},
        {test::model("two-channels"), "not one image of 1 x 3 x H x W"},
        {test::model("nearest-x2"), "not 1 x 3 x 48 x 40 (four times the size)"},
        {test::model("nan-output"), "values that are not numbers"},
        {test::model("failing-run"), "cannot use"},
        {dir / "external" / "external-data.onnx", "external"},
        {dir / "fake.onnx", "Protobuf parsing failed"},  // the runtime's reason
        {dir / "fake.pth", "named like a PyTorch weight file (.pth) but is not one"},
    };
    for (const auto& c : unfit) {
        SCOPED_TRACE(c.model.string());
        const Outcome outcome = run({"--install-model", q(c.model)});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
        // Every refusal must say that nothing was changed.
        EXPECT_NE(outcome.errors.find("nothing was changed"), std::string::npos) << outcome.errors;
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
        // The earlier install must survive every refusal byte for byte.
        EXPECT_EQ(test::read_file(installed), test::read_file(test::model("srvgg-x4")));
        EXPECT_EQ(std::distance(fs::directory_iterator(models), fs::directory_iterator()), 1);  // nothing beside it
    }
    // The installed model is the one a run without --model uses.
    EXPECT_EQ(run({q(dir / "in.png"), q(dir / "out.png")}).status, 0);
}

#ifndef _WIN32  // signals, FIFOs, mounts
TEST_F(OrvUpscale, AnInterruptStopsTheRunningTileAndWritesNothing) {
    // 900 x 700 gives enough work that the signal arrives while a tile is still being computed.
    const fs::path input = photo("in.png", test::smooth_picture(900, 700));  // 16 tiles of seconds each
    // 130 is 128 + 2, for SIGINT, and 143 is 128 + 15, for SIGTERM.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        std::unique_ptr<QProcess> process(start(with_model("srvgg-x4", {"--threads", "1", q(input), q(dir / "out.png")})));
        process->setReadChannel(QProcess::StandardError);
        // Wait until the first tile is being computed: the line naming the tiles comes right before.
        QByteArray errors;
        while (!errors.contains("tiles") && process->waitForReadyRead(20000)) errors += process->readAllStandardError();
        ASSERT_TRUE(errors.contains("tiles")) << errors.toStdString();
        ::kill(pid_t(process->processId()), signal);
        ASSERT_TRUE(process->waitForFinished(20000));
        errors += process->readAllStandardError();
        EXPECT_EQ(process->exitCode(), status) << errors.toStdString();
        // The tool must say that nothing was written.
        EXPECT_TRUE(errors.contains("nothing was written")) << errors.toStdString();
        EXPECT_FALSE(fs::exists(dir / "out.png"));
        // Only in.png: no temporary file is left beside it either.
        EXPECT_EQ(files_in_dir(), 1);  // the input alone: no temporary file either
    }
}

TEST_F(OrvUpscale, InterruptsDuringTheFinalWriteLetTheFileFinish) {
    // A large result, so that its encoding keeps the temporary file open for a while.
    const fs::path input = photo("in.png", test::noise_picture(900, 700, 9));
    fs::create_directories(dir / "out");
    // inotify reports each file created in out, which shows the moment the final write begins.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / "out").c_str(), IN_CREATE), 0);
    std::unique_ptr<QProcess> process(start(with_model("nearest-x4", {"--scale", "4", q(input), q(dir / "out" / "big.png")})));
    // Two files are made in the folder: the check of OUTPUT before the work makes and removes one,
    // and the second is the result's temporary file: the final write has begun.
    int created = 0;
    // Aligned so that each event can be read in place as an inotify_event.
    alignas(inotify_event) char events[4096];
    while (created < 2) {
        const ssize_t got = ::read(watch, events, sizeof events);
        ASSERT_GT(got, 0);
        // Events vary in length: each is followed by len bytes of name, so the pointer moves by
        // the header plus len.
        for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            created += (reinterpret_cast<inotify_event*>(at)->mask & IN_CREATE) != 0;
    }
    ::close(watch);
    ::kill(pid_t(process->processId()), SIGINT);
    ::kill(pid_t(process->processId()), SIGINT);  // a second one, which would otherwise stop at once
    ASSERT_TRUE(process->waitForFinished(60000));
    const std::string errors = process->readAllStandardError().toStdString();
    // Both signals arrived while the file was being written, yet the run finishes it and then
    // exits with SIGINT's 130.
    EXPECT_EQ(process->exitCode(), 130) << errors;  // the request is honoured once the file is whole
    // 900 x 700 at 4x gives 3600 x 2800.
    EXPECT_EQ(read_picture(dir / "out" / "big.png").size(), QSize(3600, 2800));
    // The temporary file was renamed to big.png rather than left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);  // no temporary file
}

TEST_F(OrvUpscale, ARequestDuringAResultsWriteStopsTheRunOnceThatFileIsComplete) {
    const QImage picture = test::noise_picture(20, 12, 5);
    const fs::path a = photo("a.png", picture), b = photo("b.png", picture), c = photo("c.png", picture);
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        // A folder of its own per signal, out2 or out15, so the second round does not find the
        // first round's results.
        const fs::path out = dir / ("out" + std::to_string(signal));
        fs::create_directories(out);
        // a, b and c make three photos; the gate holds the first result after it is complete but
        // before it is in place.
        const fs::path gate = make_gate();
        std::unique_ptr<QProcess> process(
            start(with_model("nearest-x4", {"--scale", "4", q(a), q(b), q(c), q(out)}), gate));
        std::string errors;
        ASSERT_TRUE(wait_for(*process, errors, "gate: ")) << errors;  // the first result is complete, not yet in place
        ::kill(pid_t(process->processId()), signal);
        // Waiting for this message before opening the gate ensures the signal is seen while the
        // file is still pending.
        ASSERT_TRUE(wait_for(*process, errors, "finishing the file being written")) << errors;
        open_gate(gate);
        ASSERT_TRUE(process->waitForFinished(60000));
        errors += process->readAllStandardError().toStdString();
        EXPECT_EQ(process->exitCode(), status) << errors;
        // Only a is written; b and c are not started or counted as skipped.
        EXPECT_NE(errors.find("1 written, 0 skipped, 0 failed"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("2/3 b.png tile"), std::string::npos) << errors;  // nothing else started
        EXPECT_TRUE(read_picture(out / "a_upscaled.png") == test::nearest_enlargement(picture, 4));
        // a_upscaled.png alone: no temporary file remains.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << errors;
        // Removed so that make_gate's mkfifo succeeds in the next round.
        fs::remove(gate);
    }
}

TEST_F(OrvUpscale, TwoRunsIntoOneFolderNeverOverwriteEachOther) {
    // Two photos of one name in two folders: both runs make out/IMG_upscaled.png.
    fs::create_directories(dir / "card1");
    fs::create_directories(dir / "card2");
    fs::create_directories(dir / "out");
    const QImage first = test::noise_picture(20, 12, 1), second = test::noise_picture(20, 12, 2);
    write_picture(first, dir / "card1" / "IMG.png", PictureFormat::png);
    write_picture(second, dir / "card2" / "IMG.png", PictureFormat::png);
    write_picture(first, dir / "card1" / "other.png", PictureFormat::png);
    const fs::path gate = make_gate();
    // The slow run is held at the gate after its IMG result is complete and its name was found
    // free.
    std::unique_ptr<QProcess> slow(start(
        with_model("nearest-x4", {"--scale", "4", q(dir / "card1" / "IMG.png"), q(dir / "card1" / "other.png"), q(dir / "out")}),
        gate));
    std::string errors;
    ASSERT_TRUE(wait_for(*slow, errors, "gate: ")) << errors;  // past its check that the name is free
    // The fast run uses the card2 photo of the same name plus other.png; it writes
    // IMG_upscaled.png and other_upscaled.png first.
    const Outcome fast = run(with_model("nearest-x4", {"--scale", "4", q(dir / "card2" / "IMG.png"), q(dir / "card1" / "other.png"), q(dir / "out")}));
    EXPECT_EQ(fast.status, 0) << fast.errors;
    open_gate(gate);  // the slow run's IMG result now meets the fast run's; its other one is skipped at once
    ASSERT_TRUE(slow->waitForFinished(60000));
    errors += slow->readAllStandardError().toStdString();
    // The slow run must skip its IMG result instead of writing over the fast run's, and must name
    // the file that exists.
    EXPECT_NE(errors.find("1/2 IMG.png: skipped, " + (dir / "out" / "IMG_upscaled.png").string() + " exists"),
              std::string::npos) << errors;
    EXPECT_NE(errors.find("0 written, 2 skipped, 0 failed"), std::string::npos) << errors;
    // The fast run's picture, from the second photo, is the one kept.
    EXPECT_TRUE(read_picture(dir / "out" / "IMG_upscaled.png") == test::nearest_enlargement(second, 4));
    // IMG_upscaled.png and other_upscaled.png only; the slow run leaves no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
}

TEST_F(OrvUpscale, WhatAKilledRunLeftIsRemovedByTheNextOne) {
    const fs::path input = photo("in.png", test::noise_picture(20, 12, 3));
    fs::create_directories(dir / "out");
    const fs::path models = dir / "appdata" / "Talvenor" / "AI-Bibliothek";
    // A model is installed first, so the second case has a file to replace; the first case uses
    // --model.
    ASSERT_EQ(run({"--install-model", q(test::model("nearest-x4"))}).status, 0);
    const std::string installed = test::read_file(models / "realesr-general-x4v3.onnx");
    const fs::path gate = make_gate();
    // A result in a folder, and a model being installed: each killed with its file complete but
    // not yet in place.
    const struct {
        QStringList arguments;
        fs::path folder;
    } cases[] = {
        {with_model("nearest-x4", {q(input), q(dir / "out")}), dir / "out"},
        {{"--install-model", q(test::model("srvgg-x4"))}, models},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        // Both cases pass through the gate, which prints the temporary file's path once that file
        // is complete.
        std::unique_ptr<QProcess> process(start(c.arguments, gate));
        std::string errors;
        ASSERT_TRUE(wait_for(*process, errors, "gate: ")) << errors;
        // 6 is the length of "gate: "; the path runs up to the end of that line.
        const std::string line = errors.substr(errors.find("gate: ") + 6);
        const fs::path temporary = line.substr(0, line.find('\n'));
        ::kill(pid_t(process->processId()), SIGKILL);
        ASSERT_TRUE(process->waitForFinished(20000));
        // The file must survive the kill, in the same folder as its final name.
        ASSERT_TRUE(fs::exists(temporary)) << temporary;
        EXPECT_EQ(temporary.parent_path(), c.folder);
        // The next run goes on a while later: a left file is older than any write under way.
        fs::last_write_time(temporary, fs::file_time_type::clock::now() - std::chrono::minutes(2));
        // The next run does the same kind of work: another install for the model folder, the same
        // upscale for out.
        const Outcome next = c.folder == models ? run({"--install-model", q(test::model("tiny-x4"))})
                                                : run(with_model("nearest-x4", {q(input), q(dir / "out")}));
        EXPECT_EQ(next.status, 0) << next.errors;
        EXPECT_FALSE(fs::exists(temporary));
    }
    // The later install replaced the first one.
    EXPECT_EQ(test::read_file(models / "realesr-general-x4v3.onnx"), test::read_file(test::model("tiny-x4")));
    // Guards that the two models differ, so the equality above shows a real replacement.
    EXPECT_NE(installed, test::read_file(test::model("tiny-x4")));
    // The model folder and out each hold their one final file; both left temporary files are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(models), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

TEST_F(OrvUpscale, ARefusedInstallStillRemovesWhatAKilledOneLeft) {
    const fs::path models = dir / "appdata" / "Talvenor" / "AI-Bibliothek";
    ASSERT_EQ(run({"--install-model", q(test::model("nearest-x4"))}).status, 0);
    const std::string installed = test::read_file(models / "realesr-general-x4v3.onnx");
    test::write_file(dir / "fake.pth", "not a model");
    test::ModelServer server("not a model");
    // Three ways to be refused: a fake weight file, a missing file, and an address the server has
    // nothing at.
    const QString sources[] = {q(dir / "fake.pth"), q(dir / "missing.pth"), QString::fromStdString(server.address("/missing"))};
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        // What an install killed a while ago left: a temporary file untouched for two minutes.
        const fs::path left = models / ".realesr-general-x4v3.onnx.0123456789abcdef.tmp";
        test::write_file(left, "half a model");
        // Two minutes old, so that it counts as left over rather than as a write under way.
        fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::minutes(2));
        const Outcome refused = run({"--install-model", source});
        EXPECT_EQ(refused.status, 1) << refused.errors;
        // Even a refused install must remove the left file.
        EXPECT_FALSE(fs::exists(left));
        // The refusal must leave the installed model as it was.
        EXPECT_EQ(test::read_file(models / "realesr-general-x4v3.onnx"), installed);
        EXPECT_EQ(std::distance(fs::directory_iterator(models), fs::directory_iterator()), 1);
    }
}

TEST_F(OrvUpscale, NamesAsLongAsTheFileSystemTakesWorkAndLongerOnesAreRefusedBeforeTheWork) {
    const QImage picture = test::noise_picture(8, 6, 4);
    // 242 + 13 for "_upscaled.png" is 255 bytes, the usual limit on one name; 243 + 13 is 256.
    const std::string fits(242, 'f'), too_long(243, 'l');  // + "_upscaled.png": 255 and 256 bytes
    const fs::path a = photo(fits + ".png", picture), b = photo(too_long + ".png", picture);
    fs::create_directories(dir / "out");
    // The long name comes first, so the test can see it refused and the run go on to the next
    // photo.
    const Outcome many = run(with_model("nearest-x4", {q(b), q(a), q(dir / "out")}));
    EXPECT_EQ(many.status, 1) << many.errors;
    EXPECT_NE(many.errors.find("1 written, 0 skipped, 1 failed"), std::string::npos) << many.errors;
    EXPECT_NE(many.errors.find("File name too long"), std::string::npos) << many.errors;
    // No tile line for the long name: it is refused before its upscale, not when its result is
    // written.
    EXPECT_EQ(many.errors.find("1/2 " + too_long + ".png tile"), std::string::npos) << many.errors;  // refused before the work
    EXPECT_TRUE(fs::exists(dir / "out" / (fits + "_upscaled.png")));
    // 251 + 4 for ".png" is 255 bytes, the longest single output name that fits.
    const fs::path longest = dir / (std::string(251, 'o') + ".png");
    EXPECT_EQ(run(with_model("nearest-x4", {q(a), q(longest)})).status, 0);
    EXPECT_TRUE(fs::exists(longest));
    // The missing model shows that the too-long name is caught before the model is loaded, since
    // that would fail with another message.
    const Outcome refused = run({"--model", q(dir / "missing.onnx"), q(a), q(dir / (std::string(252, 'o') + ".png"))});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("File name too long"), std::string::npos) << refused.errors;
}

TEST_F(OrvUpscale, InstallsTheAuthorsWeightFileFromAFileOrAnAddress) {
    const fs::path installed = dir / "appdata" / "Talvenor" / "AI-Bibliothek" / "realesr-general-x4v3.onnx";
    // ORV_ENGINE_FIXTURES is the fixtures folder given at build time.
    const fs::path weights = fs::path(ORV_ENGINE_FIXTURES) / "pytorch" / "compact-zip.pth";
    const std::string file = test::read_file(weights);
    // The expected bytes come from the same conversion run within the test, so the install must
    // store exactly that ONNX.
    const std::vector<std::uint8_t> converted =
        onnx_model_from_pytorch_weights({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    const std::string expected(converted.begin(), converted.end());
    const Outcome local = run({"--install-model", q(weights)});
    ASSERT_EQ(local.status, 0) << local.errors;
    EXPECT_EQ(test::read_file(installed), expected);
    // The installed model runs: the network's input enlarged by nearest neighbour plus its detail.
    EXPECT_EQ(run({"--scale", "4", q(photo("in.png", test::smooth_picture(20, 10))), q(dir / "out.png")}).status, 0);
    // 20 x 10 at 4x gives 80 x 40.
    EXPECT_EQ(read_picture(dir / "out.png").size(), QSize(80, 40));

    // Reinstalls nearest-x4 so that every refused case below can be compared with a known model.
    ASSERT_EQ(run({"--install-model", q(test::model("nearest-x4"))}).status, 0);
    const std::string before = test::read_file(installed);
    test::ModelServer server(file);
    const struct {
        const char* path;
        int status;
        const char* says;
    } cases[] = {
        {"/missing", 1, "the server answered 404"},
        {"/endless-404", 1, "the server answered 404 Not Found"},  // an error page without end is not read
        {"/cut", 1, "the transfer ended after"},
        {"/good", 0, "installed"},
        {"/moved", 0, "installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome outcome = run({"--install-model", QString::fromStdString(server.address(c.path))});
        EXPECT_EQ(outcome.status, c.status) << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
        // No warnings from Qt may reach standard error.
        EXPECT_EQ(outcome.errors.find("QIODevice"), std::string::npos) << outcome.errors;  // no warnings of Qt's
        // A success installs the converted weights; a failure must leave the model from before.
        EXPECT_EQ(test::read_file(installed), c.status == 0 ? expected : before);
        EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
        if (c.status == 0) {
            EXPECT_NE(outcome.errors.find("downloaded"), std::string::npos) << outcome.errors;  // the progress
            // Puts the known model back, so the next case compares with before.
            ASSERT_EQ(run({"--install-model", q(test::model("nearest-x4"))}).status, 0);
        } else {
            EXPECT_NE(outcome.errors.find("nothing was changed"), std::string::npos) << outcome.errors;
        }
    }
    // A password in the address is used but never shown, and a line break in it never breaks a line.
    const std::string host = server.address("").substr(std::string("http://").size());
    const Outcome with_password = run({"--install-model", QString::fromStdString("http://user:secret@" + host + "/good")});
    EXPECT_EQ(with_password.status, 0) << with_password.errors;
    // The echoed address keeps the user name and drops the password.
    EXPECT_NE(with_password.errors.find("installed http://user@" + host + "/good as "), std::string::npos) << with_password.errors;
    EXPECT_EQ(with_password.errors.find("secret"), std::string::npos) << with_password.errors;
    ASSERT_EQ(run({"--install-model", q(test::model("nearest-x4"))}).status, 0);
    // Two refusals: one with a password in the address, one with a CR LF in the path.
    for (const std::string& address : {"http://user:secret@" + host + "/missing", "http://" + host + "/go\r\nod"}) {
        SCOPED_TRACE(address);
        const Outcome refused = run({"--install-model", QString::fromStdString(address)});
        EXPECT_EQ(refused.status, 1) << refused.errors;
        EXPECT_EQ(refused.errors.find("secret"), std::string::npos) << refused.errors;
        // The line break inside the address must not split the single message line.
        EXPECT_EQ(std::count(refused.errors.begin(), refused.errors.end(), '\n'), 1) << refused.errors;
        EXPECT_EQ(refused.errors.find('\r'), std::string::npos) << refused.errors;
    }
    EXPECT_EQ(test::read_file(installed), before);
    // Ctrl+C while the file arrives.
    std::unique_ptr<QProcess> process(start({"--install-model", QString::fromStdString(server.address("/stall"))}));
    std::string errors;
    ASSERT_TRUE(wait_for(*process, errors, "downloaded")) << errors;
    ::kill(pid_t(process->processId()), SIGINT);
    ASSERT_TRUE(process->waitForFinished(20000));
    // 130 again, and the model from before is left as it was, with nothing beside it.
    EXPECT_EQ(process->exitCode(), 130) << errors << process->readAllStandardError().toStdString();
    EXPECT_EQ(test::read_file(installed), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(OrvUpscale, RefusesSpecialFilesAsInputOrOutput) {
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    // 0644, with no writer ever opened.
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0644), 0);
    // Nobody writes to the FIFO: reading it the usual way would wait forever.
    Outcome outcome = run(with_model("nearest-x4", {q(dir / "fifo.png"), q(dir / "out.png")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("is a FIFO, not a regular file"), std::string::npos) << outcome.errors;
    // An output that is a character device is refused.
    outcome = run(with_model("nearest-x4", {q(input), "/dev/null"}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("is a device, not a regular file"), std::string::npos) << outcome.errors;
    struct stat info {};
    // Confirms that /dev/null is a character device here, so the expected message holds.
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // The FIFO is also refused when it is named as the output.
    outcome = run(with_model("nearest-x4", {q(input), q(dir / "fifo.png")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("is a FIFO, not a regular file"), std::string::npos) << outcome.errors;
}

TEST_F(OrvUpscale, NamesTheRealReasonAnOutputFolderCannotBeWritten) {
    fs::create_directories(dir / "ro");
    // Mounting needs privileges; without them the test is skipped rather than failed.
    if (::mount("tmpfs", (dir / "ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a read-only tmpfs here: " << std::strerror(errno);
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    // The missing model means the output check alone decides both runs; "nested" needs folders a
    // and b that do not exist.
    const Outcome direct = run({"--model", q(dir / "missing.onnx"), q(input), q(dir / "ro" / "out.png")});
    const Outcome nested = run({"--model", q(dir / "missing.onnx"), q(input), q(dir / "ro" / "a" / "b" / "out.png")});
    ::umount2((dir / "ro").c_str(), MNT_DETACH);
    for (const Outcome& outcome : {direct, nested}) {
        EXPECT_EQ(outcome.status, 1);
        // Both runs must report the file system's own reason, not a missing folder.
        EXPECT_NE(outcome.errors.find("Read-only file system"), std::string::npos) << outcome.errors;
    }
}
#endif

}  // namespace
}  // namespace orv
