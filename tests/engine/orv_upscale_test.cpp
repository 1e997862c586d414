// The command-line upscaler, run as a user runs it: a separate process, its exit status, its
// one-line messages and the files it leaves.
#include "engine/blend.h"
#include "engine/blend_base.h"
#include "engine/picture_io.h"
#include "tests/engine/engine_fixtures.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <thread>
#ifndef _WIN32
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/stat.h>
#endif

namespace orv {
namespace {
namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string errors;  // standard error
};

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

class OrvUpscale : public testing::Test {
protected:
    test::TempDir dir;

    QProcess* start(const QStringList& arguments) {
        auto* process = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("APPDATA", q(dir / "appdata"));  // no model there unless a test puts one
        environment.insert("LSAN_OPTIONS", "print_suppressions=0");  // sanitizer builds: stderr as usual
        process->setProcessEnvironment(environment);
        process->start(q(_runtime_base_directory() / "orv-upscale"), arguments);
        EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
        return process;
    }
    Outcome run(const QStringList& arguments) {
        std::unique_ptr<QProcess> process(start(arguments));
        EXPECT_TRUE(process->waitForFinished(120000));
        return {process->exitCode(), process->readAllStandardError().toStdString()};
    }
    fs::path photo(const std::string& name, const QImage& picture) {
        write_picture(picture, dir / name, picture_format_for(dir / name));
        return dir / name;
    }
    QStringList with_model(const std::string& model, QStringList arguments) {
        return QStringList{"--model", q(test::model(model))} + arguments;
    }
    int files_in_dir() {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) count += entry.is_regular_file();
        return count;
    }
};

TEST_F(OrvUpscale, ExplainsABadCommandLine) {
    const QString too_many_threads = QString::number(std::max(1u, std::thread::hardware_concurrency()) + 1);
    const QStringList cases[] = {{}, {"only-input.png"}, {"--scale", "3", "a.png", "b.png"},
                                 {"--strength", "101", "a.png", "b.png"}, {"--threads", "0", "a.png", "b.png"},
                                 {"--threads", "1e3", "a.png", "b.png"}, {"--threads=2.0", "a.png", "b.png"},
                                 {"--threads", too_many_threads, "a.png", "b.png"},
                                 {"--colour", "a.png", "b.png"}, {"a.png", "b.png", "c.png"}, {"a.png", "b.png", "--model"}};
    for (const QStringList& arguments : cases) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(outcome.errors.rfind("orv-upscale: ", 0), 0u) << outcome.errors;
    }
    // More threads than processors: the message names how many there are.
    const Outcome threads = run({"--threads", too_many_threads, "a.png", "b.png"});
    EXPECT_NE(threads.errors.find("at most " + std::to_string(std::max(1u, std::thread::hardware_concurrency()))),
              std::string::npos) << threads.errors;
    std::unique_ptr<QProcess> help(start({"--help"}));
    ASSERT_TRUE(help->waitForFinished());
    EXPECT_EQ(help->exitCode(), 0);
    EXPECT_TRUE(help->readAllStandardOutput().startsWith("usage: orv-upscale"));
}

TEST_F(OrvUpscale, NamesTheModelPathItLookedFor) {
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    const Outcome outcome = run({q(input), q(dir / "out.png")});
    EXPECT_EQ(outcome.status, 1);
    const std::string expected = "model not found: " + (dir / "appdata" / "Talvenor" / "AI-Bibliothek" / "realesr-general-x4v3.onnx").string();
    EXPECT_NE(outcome.errors.find(expected), std::string::npos) << outcome.errors;
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_EQ(run(with_model("absent-model", {q(input), q(dir / "out.png")})).status, 1);
}

TEST_F(OrvUpscale, NeverWritesOverTheInput) {
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    const std::string before = test::read_file(input);
    for (const fs::path& output : {input, dir / "." / "in.png"}) {
        const Outcome outcome = run(with_model("nearest-x4", {q(input), q(output)}));
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.errors.find("refusing to write over it"), std::string::npos) << outcome.errors;
    }
    EXPECT_EQ(test::read_file(input), before);
}

TEST_F(OrvUpscale, UpscalesEveryInputFormatIntoTheFormatOfTheOutputName) {
    const QImage picture = test::noise_picture(37, 23, 3);
    const fs::path png = photo("in.png", picture);
    write_picture(picture, dir / "in.webp", PictureFormat::webp);
    write_picture(picture, dir / "in.jpg", PictureFormat::jpeg);
    ASSERT_TRUE(picture.save(q(dir / "in.bmp"), "BMP"));
    const QImage nearest = test::nearest_enlargement(picture, 4);
    ASSERT_EQ(run(with_model("nearest-x4", {"--scale", "4", q(png), q(dir / "out.png")})).status, 0);
    EXPECT_TRUE(read_picture(dir / "out.png") == nearest);
    ASSERT_EQ(run(with_model("nearest-x4", {"--scale=4", q(dir / "in.bmp"), q(dir / "out-bmp.bmp")})).status, 0);
    EXPECT_EQ(read_picture_header(dir / "out-bmp.bmp").format, "png");  // unknown extensions get PNG
    EXPECT_TRUE(read_picture(dir / "out-bmp.bmp") == nearest);
    ASSERT_EQ(run(with_model("nearest-x4", {q(dir / "in.jpg"), q(dir / "out.JPG")})).status, 0);
    EXPECT_EQ(read_picture_header(dir / "out.JPG").format, "jpeg");
    EXPECT_EQ(read_picture(dir / "out.JPG").size(), QSize(74, 46));
    ASSERT_EQ(run(with_model("nearest-x4", {q(dir / "in.webp"), q(dir / "out.webp")})).status, 0);
    EXPECT_EQ(read_picture_header(dir / "out.webp").format, "webp");
    EXPECT_EQ(read_picture(dir / "out.webp").size(), QSize(74, 46));
}

TEST_F(OrvUpscale, FindsTheModelAsTheProgramDoesAndMixesAtTheStrength) {
    fs::create_directories(dir / "appdata" / "Talvenor" / "AI-Bibliothek");
    fs::copy_file(test::model("tiny-x4"), dir / "appdata" / "Talvenor" / "AI-Bibliothek" / "RealESR_General_X4V3.onnx");
    const QImage picture = test::smooth_picture(30, 20);
    const fs::path input = photo("in.png", picture);
    ASSERT_EQ(run({"--threads", "1", q(input), q(dir / "full.png")}).status, 0);
    ASSERT_EQ(run({"--strength", "0", q(input), q(dir / "none.png")}).status, 0);
    ASSERT_EQ(run({"--strength", "37", q(input), q(dir / "some.png")}).status, 0);
    const QImage ai = read_picture(dir / "full.png");
    ASSERT_EQ(ai.size(), QSize(60, 40));
    const QImage base = sharpen_blend_base(picture, ai.size());
    EXPECT_TRUE(read_picture(dir / "none.png") == base);
    EXPECT_TRUE(read_picture(dir / "some.png") == blend_images(base, ai, 0.37));
    EXPECT_FALSE(ai == base);
}

TEST_F(OrvUpscale, ReportsAnUnreadablePhotoInOneLine) {
    test::write_file(dir / "broken.png", "not a picture at all");
    const Outcome outcome = run(with_model("nearest-x4", {q(dir / "broken.png"), q(dir / "out.png")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("broken.png"), std::string::npos) << outcome.errors;
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(OrvUpscale, ChecksTheOutputBeforeAnyWork) {
    // The model does not exist: a run that got as far as the model would say so instead.
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    test::write_file(dir / "a-file", "x");
    const struct {
        std::string output;
        int status;
        const char* says;
    } cases[] = {
        {"", 2, "OUTPUT is empty"},
        {(dir / "new").string() + "/", 2, "names a folder"},
        {((dir / "new") / "..").string(), 2, "names a folder"},
        {(dir / "a-file" / "out.png").string(), 1, "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const Outcome outcome = run({"--model", q(dir / "missing.onnx"), q(input), QString::fromStdString(c.output)});
        EXPECT_EQ(outcome.status, c.status) << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    }
    EXPECT_EQ(files_in_dir(), 2);  // nothing new, not even a probe
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST_F(OrvUpscale, ReportsADamagedPhotoInOneLineWithTheDecodersReason) {
    // A PNG with one byte of its header chunk changed: libpng notices the wrong checksum.
    std::string bytes = test::read_file(photo("in.png", test::smooth_picture(20, 10)));
    bytes[20] ^= 0x01;
    test::write_file(dir / "crc.png", bytes);
    const Outcome outcome = run(with_model("nearest-x4", {q(dir / "crc.png"), q(dir / "out.png")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    EXPECT_NE(outcome.errors.find("CRC"), std::string::npos) << outcome.errors;
}

TEST_F(OrvUpscale, UpscalesManyPhotosIntoAFolderAndNeverOverwrites) {
    const QImage picture = test::noise_picture(20, 12, 5);
    const fs::path a = photo("a.png", picture), b = photo("b.jpg", picture), c = photo("c.webp", picture);
    test::write_file(dir / "broken.png", "not a picture");
    fs::create_directories(dir / "out");
    test::write_file(dir / "out" / "c_upscaled.png", "keep me");
    const Outcome outcome =
        run(with_model("nearest-x4", {"--scale", "4", q(a), q(dir / "broken.png"), q(b), q(c), q(dir / "out")}));
    EXPECT_EQ(outcome.status, 1) << outcome.errors;  // one failed, one skipped
    EXPECT_NE(outcome.errors.find("2 written, 1 skipped, 1 failed"), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find("2/4 broken.png: cannot read"), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find("4/4 c.webp: skipped"), std::string::npos) << outcome.errors;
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
    EXPECT_EQ(run(with_model("nearest-x4", {"--format", "jpg", q(a), q(dir / "x.png")})).status, 2);
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(OrvUpscale, InstallsOnlyAModelTheRuntimeCanUse) {
    const fs::path installed = dir / "appdata" / "Talvenor" / "AI-Bibliothek" / "realesr-general-x4v3.onnx";
    for (const char* unfit : {"no-input", "output-2d"}) {
        const Outcome outcome = run({"--install-model", q(test::model(unfit))});
        EXPECT_EQ(outcome.status, 1) << unfit;
        EXPECT_NE(outcome.errors.find("nothing was copied"), std::string::npos) << outcome.errors;
        EXPECT_FALSE(fs::exists(installed)) << unfit;
    }
    test::write_file(dir / "fake.onnx", "not a model");
    const Outcome broken = run({"--install-model", q(dir / "fake.onnx")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.errors.find("Protobuf parsing failed"), std::string::npos) << broken.errors;  // the runtime's reason

    const Outcome good = run({"--install-model", q(test::model("srvgg-x4"))});
    ASSERT_EQ(good.status, 0) << good.errors;
    EXPECT_EQ(test::read_file(installed), test::read_file(test::model("srvgg-x4")));
    // The installed model is the one a run without --model uses.
    EXPECT_EQ(run({q(photo("in.png", test::smooth_picture(20, 10))), q(dir / "out.png")}).status, 0);
}

#ifndef _WIN32  // signals, FIFOs, mounts
TEST_F(OrvUpscale, AnInterruptStopsTheRunningTileAndWritesNothing) {
    const fs::path input = photo("in.png", test::smooth_picture(900, 700));  // 16 tiles of seconds each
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
        EXPECT_TRUE(errors.contains("nothing was written")) << errors.toStdString();
        EXPECT_FALSE(fs::exists(dir / "out.png"));
        EXPECT_EQ(files_in_dir(), 1);  // the input alone: no temporary file either
    }
}

TEST_F(OrvUpscale, InterruptsDuringTheFinalWriteLetTheFileFinish) {
    // A large result, so that its encoding keeps the temporary file open for a while.
    const fs::path input = photo("in.png", test::noise_picture(900, 700, 9));
    fs::create_directories(dir / "out");
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / "out").c_str(), IN_CREATE), 0);
    std::unique_ptr<QProcess> process(start(with_model("nearest-x4", {"--scale", "4", q(input), q(dir / "out" / "big.png")})));
    // Two files are made in the folder: the check of OUTPUT before the work makes and removes one,
    // and the second is the result's temporary file: the final write has begun.
    int created = 0;
    alignas(inotify_event) char events[4096];
    while (created < 2) {
        const ssize_t got = ::read(watch, events, sizeof events);
        ASSERT_GT(got, 0);
        for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            created += (reinterpret_cast<inotify_event*>(at)->mask & IN_CREATE) != 0;
    }
    ::close(watch);
    ::kill(pid_t(process->processId()), SIGINT);
    ::kill(pid_t(process->processId()), SIGINT);  // a second one, which would otherwise stop at once
    ASSERT_TRUE(process->waitForFinished(60000));
    const std::string errors = process->readAllStandardError().toStdString();
    EXPECT_EQ(process->exitCode(), 0) << errors;
    EXPECT_EQ(read_picture(dir / "out" / "big.png").size(), QSize(3600, 2800));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);  // no temporary file
}

TEST_F(OrvUpscale, RefusesSpecialFilesAsInputOrOutput) {
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0644), 0);
    // Nobody writes to the FIFO: reading it the usual way would wait forever.
    Outcome outcome = run(with_model("nearest-x4", {q(dir / "fifo.png"), q(dir / "out.png")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("is a FIFO, not a regular file"), std::string::npos) << outcome.errors;
    outcome = run(with_model("nearest-x4", {q(input), "/dev/null"}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("is a device, not a regular file"), std::string::npos) << outcome.errors;
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    outcome = run(with_model("nearest-x4", {q(input), q(dir / "fifo.png")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("is a FIFO, not a regular file"), std::string::npos) << outcome.errors;
}

TEST_F(OrvUpscale, NamesTheRealReasonAnOutputFolderCannotBeWritten) {
    fs::create_directories(dir / "ro");
    if (::mount("tmpfs", (dir / "ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a read-only tmpfs here: " << std::strerror(errno);
    const fs::path input = photo("in.png", test::smooth_picture(20, 10));
    const Outcome direct = run({"--model", q(dir / "missing.onnx"), q(input), q(dir / "ro" / "out.png")});
    const Outcome nested = run({"--model", q(dir / "missing.onnx"), q(input), q(dir / "ro" / "a" / "b" / "out.png")});
    ::umount2((dir / "ro").c_str(), MNT_DETACH);
    for (const Outcome& outcome : {direct, nested}) {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.errors.find("Read-only file system"), std::string::npos) << outcome.errors;
    }
}
#endif

}  // namespace
}  // namespace orv
