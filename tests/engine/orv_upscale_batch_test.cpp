// The command-line upscaler at scale, run as a user runs it: folder trees, sizes in pixels, the
// report for scripts, and one run split into shards.
#include "picture/picture_io.h"
#include "pixels/resample.h"
#include "tests/engine/tool_outcome.h"
#include "tests/engine/engine_fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {
namespace {
namespace fs = std::filesystem;

using test::Outcome;
using test::q;

// Each test gets its own temporary folder; the source tree lives in its "photos" subfolder, which
// exists only once photo() or a test creates it.
class OrvUpscaleBatch : public testing::Test {
protected:
    test::TempDir dir;
    // Declared after dir, so it is initialised from an existing dir.
    fs::path src = dir / "photos";

    // environment: variables set for the tool besides the test's own (a job array's, say).
    QProcess* start(const QStringList& arguments, const std::map<QString, QString>& environment = {},
                    const fs::path& gate = {}) {
        // Allocated here and owned by the caller: run and the shard test hold the process in a
        // unique_ptr.
        auto* process = new QProcess;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        // APPDATA points into the temporary folder, so each run of the tool sees that folder
        // rather than the user's.
        variables.insert("APPDATA", q(dir / "appdata"));
        // In a sanitizer build, leak reports print no suppression list on stderr.
        variables.insert("LSAN_OPTIONS", "print_suppressions=0");
        // The suite may itself run as a task of a job array: the tool would take only its share.
        variables.remove("SLURM_ARRAY_TASK_ID");
        variables.remove("SLURM_ARRAY_TASK_COUNT");
        // The caller's variables are set after the Slurm variables are removed, so a test can put
        // them back.
        for (const auto& [name, value] : environment) variables.insert(name, value);
        // A gate path switches to the gated build of the tool and passes the gate's path in
        // ORV_TEST_GATE.
        if (!gate.empty()) variables.insert("ORV_TEST_GATE", q(gate));
        process->setProcessEnvironment(variables);
        // Every run gets the nearest-x4 model before the test's own arguments.
        process->start(q(_runtime_base_directory() / (gate.empty() ? "orv-upscale" : "orv-upscale-gated")),
                       QStringList{"--model", q(test::model("nearest-x4"))} + arguments);
        EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
        return process;
    }
    // Waits up to two minutes, then returns the exit code and all of stderr, where the tool writes
    // its progress and summary.
    static Outcome finish(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardError().toStdString()};
    }
    // Starts the tool with the given arguments and waits for it to finish before returning its
    // outcome.
    Outcome run(const QStringList& arguments, const std::map<QString, QString>& environment = {}) {
        std::unique_ptr<QProcess> process(start(arguments, environment));
        return finish(*process);
    }
    // A photo below the tree (or anywhere, for an absolute path), its folders made.
    QImage photo(const fs::path& relative, int width, int height, unsigned seed, PictureFormat format = PictureFormat::png) {
        const QImage picture = test::noise_picture(width, height, seed);
        fs::create_directories((src / relative).parent_path());
        write_picture(picture, src / relative, format);
        return picture;
    }
    // Every file below folder (hidden ones too), by relative path.
    static std::set<std::string> files_below(const fs::path& folder) {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).string());
        return files;
    }
    // The report's lines as JSON objects, each checked to be one whole object.
    static std::vector<QJsonObject> report_lines(const fs::path& file) {
        std::vector<QJsonObject> lines;
        std::istringstream text(test::read_file(file));
        for (std::string line; std::getline(text, line);) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
            EXPECT_TRUE(document.isObject()) << line;
            lines.push_back(document.object());
        }
        return lines;
    }
    // A missing or non-string value gives an empty string.
    static std::string text(const QJsonObject& line, const char* key) { return line.value(key).toString().toStdString(); }
};

// Photos with the same name in different folders, a TIFF, a photo without an extension and deep
// paths must all be written; hidden files, text files, a fake .png, symlink loops and a FIFO must
// be neither written nor counted as failed.
TEST_F(OrvUpscaleBatch, MirrorsAFolderTreeAndASecondRunSkipsAll) {
    const QImage card1 = photo("2019/card1/IMG_0001.png", 12, 8, 1);
    const QImage card2 = photo("2019/card2/IMG_0001.png", 10, 6, 2);  // the same name in another folder
    const QImage deep = photo("2020/trip/day 1/scan.tif", 9, 7, 3, PictureFormat::tiff);
    const QImage top = photo("top", 7, 5, 4);  // a photo by its content, without a photo's name
    photo(".hidden/h.png", 5, 5, 5);
    photo("2019/.h.png", 5, 5, 6);
    test::write_file(src / "2019" / "notes.txt", "not a photo");
    test::write_file(src / "2020" / "fake.png", "a text file with a photo's name");
#ifndef _WIN32
    // Leads back to the tree's root, so a walk that followed it would visit every photo again.
    fs::create_directory_symlink("../..", src / "2019" / "card1" / "loop");  // back to the tree's root
    fs::create_symlink("loop-b", src / "loop-a");                            // links that never end
    fs::create_symlink("loop-a", src / "loop-b");
    // A FIFO named like a photo: opening it to read would block with no writer, so the run must
    // finish without reading it.
    ASSERT_EQ(::mkfifo((src / "2020" / "pipe.png").c_str(), 0600), 0);
#endif
    const fs::path out = dir / "upscaled";
    // Source and destination are separate folders, with a fixed factor of 4.
    const Outcome first = run({"--scale", "4", q(src), q(out)});
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_NE(first.errors.find("4 written, 0 skipped, 0 failed"), std::string::npos) << first.errors;
    // Results are PNG whatever the input format, e.g. scan.tif becomes scan_upscaled.png.
    const std::map<std::string, QImage> expected = {{"2019/card1/IMG_0001_upscaled.png", card1},
                                                    {"2019/card2/IMG_0001_upscaled.png", card2},
                                                    {"2020/trip/day 1/scan_upscaled.png", deep},
                                                    {"top_upscaled.png", top}};
    std::set<std::string> names;
    for (const auto& [name, picture] : expected) {
        names.insert(name);
        // A nearest model at scale 4 must give exactly the nearest enlargement, pixel for pixel.
        EXPECT_TRUE(read_picture(out / name) == test::nearest_enlargement(picture, 4)) << name;
    }
    // Nothing else is written: no result for a hidden file, non-photo, link or FIFO.
    EXPECT_EQ(files_below(out), names);
    // In the order of their paths.
    EXPECT_LT(first.errors.find("1/4 IMG_0001.png"), first.errors.find("2/4 IMG_0001.png")) << first.errors;
    EXPECT_NE(first.errors.find("3/4 scan.tif"), std::string::npos) << first.errors;

    // The results already exist, so a second run skips all 4 and leaves the folder unchanged.
    const Outcome again = run({"--scale", "4", q(src), q(out)});
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_NE(again.errors.find("0 written, 4 skipped, 0 failed"), std::string::npos) << again.errors;
    EXPECT_EQ(files_below(out), names);
}

// The destination lies inside the source tree.
TEST_F(OrvUpscaleBatch, ResultsInsideTheTreeAreNeverTakenForPhotos) {
    photo("a.png", 6, 4, 1);
    photo("sub/b.png", 6, 4, 2);
    const fs::path inside = src / "upscaled";  // made by the run
    // The run creates src/upscaled itself.
    const Outcome first = run({q(src), q(inside)});
    ASSERT_EQ(first.status, 0) << first.errors;
    const Outcome again = run({q(src), q(inside)});
    EXPECT_EQ(again.status, 0) << again.errors;
    // The second run must find only the 2 photos; the 2 results in src/upscaled are not taken for
    // new photos.
    EXPECT_NE(again.errors.find("0 written, 2 skipped, 0 failed"), std::string::npos) << again.errors;
    EXPECT_EQ(files_below(inside), (std::set<std::string>{"a_upscaled.png", "sub/b_upscaled.png"}));
    // A destination that holds the tree would: refused before any work.
    for (const fs::path& around : {src, dir.path()}) {
        const Outcome refused = run({q(src), q(around)});
        EXPECT_EQ(refused.status, 2) << refused.errors;
        EXPECT_NE(refused.errors.find("holds SRC_FOLDER"), std::string::npos) << refused.errors;
    }
    test::write_file(dir / "a-file", "x");
    // A destination that is an existing file is a usage error as well.
    EXPECT_EQ(run({q(src), q(dir / "a-file")}).status, 2);
}

#ifndef _WIN32  // permissions
// A file or folder of the tree that cannot be read may hide photos: it is reported and counts as
// failed, and it gives no name away that a photo beside it would otherwise get.
TEST_F(OrvUpscaleBatch, WhatCannotBeReadIsAFailureAndTakesNoName) {
    // Runs only as root with setpriv available; otherwise root could still read everything and the
    // test is skipped.
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (::geteuid() != 0 || setpriv.isEmpty()) GTEST_SKIP() << "needs root and setpriv to take the right to read anything away";
    photo("a.png", 6, 4, 1);
    photo("locked/inside.png", 6, 4, 2);
    photo("locked.png", 6, 4, 3);
    photo("secret.png", 6, 4, 4);
    // No rights at all on the folder and on one photo beside it.
    fs::permissions(src / "locked", fs::perms::none);
    fs::permissions(src / "secret.png", fs::perms::none);
    // Started directly rather than through start(), because setpriv wraps the tool; only the Slurm
    // variables are removed.
    QProcess tool;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.remove("SLURM_ARRAY_TASK_ID");
    variables.remove("SLURM_ARRAY_TASK_COUNT");
    tool.setProcessEnvironment(variables);
    // Root without the capabilities that let it read what its permissions refuse.
    tool.start(setpriv, {"--bounding-set=-dac_override,-dac_read_search", q(_runtime_base_directory() / "orv-upscale"),
                         "--model", q(test::model("nearest-x4")), "--report", q(dir / "report.jsonl"), q(src), q(dir / "out")});
    // Waits for the tool and collects its exit code and stderr.
    const Outcome outcome = finish(tool);
    // The folder's rights are restored before any check, so what is below it can be reached again.
    fs::permissions(src / "locked", fs::perms::owner_all);
    // Failures give exit status 1; usage errors in the other tests give 2.
    EXPECT_EQ(outcome.status, 1) << outcome.errors;
    // a.png and locked.png are written; the locked folder and secret.png fail.
    EXPECT_NE(outcome.errors.find("2 written, 0 skipped, 2 failed"), std::string::npos) << outcome.errors;
    // locked.png still gets locked_upscaled.png, although the unreadable folder "locked" has the
    // same stem beside it.
    EXPECT_EQ(files_below(dir / "out"), (std::set<std::string>{"a_upscaled.png", "locked_upscaled.png"}));
    const std::vector<QJsonObject> lines = report_lines(dir / "report.jsonl");
    // One line per item in path order: a.png, locked, locked.png, secret.png, so the folder is at
    // index 1 and secret.png at index 3.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(text(lines[1], "input"), (src / "locked").string());
    EXPECT_EQ(text(lines[1], "reason"), "cannot read this folder: Permission denied");
    // An item that could not be read has no output.
    EXPECT_TRUE(lines[1].value("output").isNull());
    EXPECT_EQ(text(lines[3], "input"), (src / "secret.png").string());
    EXPECT_EQ(text(lines[3], "reason"), "cannot read this file: Permission denied");
}
#endif

// Each size keeps the 64 x 48 photo's proportions: width 96 gives 96 x 72, and a long edge of 160
// gives 160 x 120.
TEST_F(OrvUpscaleBatch, TargetSizesGiveExactlyThatSize) {
    const QImage picture = test::smooth_picture(64, 48);
    fs::create_directories(src);
    write_picture(picture, src / "in.png", PictureFormat::png);
    const struct {
        QStringList size;
        QSize result;
    } cases[] = {
        {{"--width", "96"}, {96, 72}},
        {{"--height", "72"}, {96, 72}},
        {{"--long-edge", "160"}, {160, 120}},
        {{"--long-edge=200"}, {200, 150}},
        {{"--long-edge", "320"}, {320, 240}},  // 5x: beyond the network's 4x
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.join(' ').toStdString());
        const fs::path out = dir / ("out-" + std::to_string(c.result.width()) + ".png");
        fs::remove(out);
        // Each case writes a new output file, removed beforehand so an earlier run cannot leave
        // one behind.
        const Outcome outcome = run(c.size + QStringList{q(src / "in.png"), q(out)});
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        const QImage result = read_picture(out);
        ASSERT_EQ(result.size(), c.result);
        // The nearest model adds no detail: the result is the photo resized, within a few levels.
        const QImage plain = resample(picture, c.result);
        double total = 0;
        for (int y = 0; y < c.result.height(); ++y)
            for (int i = 0; i < c.result.width() * 3; ++i) total += std::abs(result.constScanLine(y)[i] - plain.constScanLine(y)[i]);
        EXPECT_LT(total / (c.result.width() * c.result.height() * 3), 3.0);
        // "interpolated" must appear exactly when the width exceeds 64 x 4 = 256, i.e. only for
        // the 320 case.
        EXPECT_EQ(outcome.errors.find("interpolated") != std::string::npos, c.result.width() > 256) << outcome.errors;
    }
    // Not larger than the photo: refused with a line that says so, nothing written.
    const Outcome same = run({"--width", "64", q(src / "in.png"), q(dir / "same.png")});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.errors.find("refused: --width 64 is not larger than the photo's width (64 x 48)"), std::string::npos)
        << same.errors;
    EXPECT_FALSE(fs::exists(dir / "same.png"));
    // One size at a time.
    for (const QStringList& twice : {QStringList{"--width", "96", "--scale", "4"}, {"--scale=2", "--long-edge", "100"},
                                     {"--width", "96", "--height", "72"}, {"--width", "0"}, {"--long-edge", "1.5e3"}}) {
        const Outcome outcome = run(twice + QStringList{q(src / "in.png"), q(dir / "x.png")});
        EXPECT_EQ(outcome.status, 2) << twice.join(' ').toStdString() << outcome.errors;
    }
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// Each photo gets its own factor: small 40 x 30 becomes 100 x 75 (2.5x), tall 30 x 60 becomes 50 x
// 100, and big 120 x 90 is already larger and counts as failed.
TEST_F(OrvUpscaleBatch, EachPhotoOfATreeHasItsOwnFactorForATargetSize) {
    photo("small.png", 40, 30, 1);
    photo("tall.png", 30, 60, 2);
    photo("big.png", 120, 90, 3);
    const Outcome outcome = run({"--long-edge", "100", q(src), q(dir / "out")});
    EXPECT_EQ(outcome.status, 1) << outcome.errors;  // big.png is larger already
    EXPECT_NE(outcome.errors.find("2 written, 0 skipped, 1 failed"), std::string::npos) << outcome.errors;
    // big.png is 1 of 3 because it sorts first in path order.
    EXPECT_NE(outcome.errors.find("1/3 big.png: refused: --long-edge 100 is not larger than the photo's long edge (120 x 90)"),
              std::string::npos) << outcome.errors;
    EXPECT_EQ(read_picture(dir / "out" / "small_upscaled.png").size(), QSize(100, 75));
    EXPECT_EQ(read_picture(dir / "out" / "tall_upscaled.png").size(), QSize(50, 100));
    EXPECT_FALSE(fs::exists(dir / "out" / "big_upscaled.png"));
}

// a.png, a JPEG in a subfolder, a PNG cut in half, and b.png whose result already exists give one
// written, skipped or failed line each, in path order.
TEST_F(OrvUpscaleBatch, TheReportHasOneLinePerPhotoWithItsOutcome) {
    photo("a.png", 8, 6, 1);
    photo("b.png", 8, 6, 2);
    photo("sub/d.jpg", 8, 6, 3, PictureFormat::jpeg);
    photo("cut.png", 64, 64, 4);
    const std::string whole = test::read_file(src / "cut.png");
    test::write_file(src / "cut.png", whole.substr(0, whole.size() / 2));  // a photo cut short
    const fs::path out = dir / "out", report = dir / "report.jsonl";
    fs::create_directories(out);
    // An existing result, so b.png is skipped and this file is left untouched.
    test::write_file(out / "b_upscaled.png", "there already");
    const Outcome outcome = run({"--scale", "4", "--report", q(report), q(src), q(out)});
    EXPECT_EQ(outcome.status, 1) << outcome.errors;
    const std::vector<QJsonObject> lines = report_lines(report);
    ASSERT_EQ(lines.size(), 4u);
    const struct {
        std::string input, output, status;
        int width;
    } expected[] = {
        {"a.png", "a_upscaled.png", "written", 32},
        {"b.png", "b_upscaled.png", "skipped", 0},
        {"cut.png", "cut_upscaled.png", "failed", 0},
        {"sub/d.jpg", "sub/d_upscaled.png", "written", 32},
    };
    // Lines come in path order, so expected[i] matches lines[i].
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(expected[i].input);
        const QJsonObject& line = lines[i];
        EXPECT_EQ(text(line, "input"), (src / expected[i].input).string());
        EXPECT_EQ(text(line, "output"), (out / expected[i].output).string());
        EXPECT_EQ(text(line, "status"), expected[i].status);
        // The default of -1 makes a missing or non-numeric "seconds" fail the check.
        EXPECT_GE(line.value("seconds").toDouble(-1), 0.0);
        if (expected[i].status == "written") {
            EXPECT_TRUE(line.value("reason").isNull());
            // Written lines carry the result's size: 8 x 6 at scale 4 gives 32 x 24.
            EXPECT_EQ(line.value("width").toInt(), expected[i].width);
            EXPECT_EQ(line.value("height").toInt(), 24);
        } else {
            EXPECT_FALSE(text(line, "reason").empty());
            EXPECT_TRUE(line.value("width").isNull());
        }
    }
    // A failure's reason names the photo that failed.
    EXPECT_NE(text(lines[2], "reason").find("cut.png"), std::string::npos) << text(lines[2], "reason");
    EXPECT_EQ(test::read_file(out / "b_upscaled.png"), "there already");

    // One photo, and a failure before the photo's work: appended to the same report.
    ASSERT_EQ(run({"--report", q(report), q(src / "a.png"), q(dir / "one.webp")}).status, 0);
    // A refusal before the photo's work still appends a failed line.
    EXPECT_EQ(run({"--report", q(report), "--width", "8", q(src / "a.png"), q(dir / "two.png")}).status, 1);
    const std::vector<QJsonObject> more = report_lines(report);
    // The report is appended to rather than replaced: the 4 earlier lines plus these 2.
    ASSERT_EQ(more.size(), 6u);
    EXPECT_EQ(text(more[4], "status"), "written");
    EXPECT_EQ(more[4].value("width").toInt(), 16);
    EXPECT_EQ(text(more[4], "output"), (dir / "one.webp").string());
    EXPECT_EQ(text(more[5], "status"), "failed");
    EXPECT_NE(text(more[5], "reason").find("refused: --width 8"), std::string::npos);
    // A report that is one of the photos would spoil it.
    const std::string before = test::read_file(src / "a.png");
    // A report path equal to the source photo, or inside the source tree, is a usage error with
    // status 2.
    EXPECT_EQ(run({"--report", q(src / "a.png"), q(src / "b.png"), q(dir / "three.png")}).status, 2);
    EXPECT_EQ(run({"--report", q(src / "b.png"), q(src), q(dir / "out2")}).status, 2);
    // The photo's bytes are unchanged, so nothing was written to it.
    EXPECT_EQ(test::read_file(src / "a.png"), before);
}

#ifndef _WIN32  // signals, FIFOs
// The gated tool writes "gate: " to stderr and waits on the FIFO once a photo's result is
// complete; the tool is killed while waiting for the second time, after b.png's result is
// complete.
TEST_F(OrvUpscaleBatch, AKilledRunsReportHoldsThePhotosItFinished) {
    photo("a.png", 8, 6, 1);
    photo("b.png", 8, 6, 2);
    const fs::path gate = dir / "gate", report = dir / "report.jsonl";
    // The gate is a FIFO, so the tool's read blocks until the test writes to it.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    std::unique_ptr<QProcess> process(start({"--report", q(report), q(src), q(dir / "out")}, {}, gate));
    // waitForReadyRead waits on the channel set here, so stderr must be chosen before wait_for
    // runs.
    process->setReadChannel(QProcess::StandardError);
    std::string errors;
    // Reads stderr until `text` appears at or after `from`; false if 60 seconds pass without new
    // output.
    const auto wait_for = [&](const std::string& text, std::size_t from) {
        while (errors.find(text, from) == std::string::npos) {
            if (!process->waitForReadyRead(60000)) return false;
            errors += process->readAllStandardError().toStdString();
        }
        return true;
    };
    // Opening a FIFO for writing blocks until the tool opens it for reading; one byte lets the
    // tool go on.
    const auto open_gate = [&] {
        const int fd = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "g", 1), 1);
        ::close(fd);
    };
    // The first "gate: " means a.png's result is complete.
    ASSERT_TRUE(wait_for("gate: ", 0)) << errors;  // a.png's result is complete
    open_gate();
    // Searches past the first "gate: " so only the second one counts.
    ASSERT_TRUE(wait_for("gate: ", errors.find("gate: ") + 1)) << errors;  // and b.png's
    ::kill(pid_t(process->processId()), SIGKILL);
    // A killed process cannot write anything more, so the report holds only lines written before
    // the kill.
    ASSERT_TRUE(process->waitForFinished(20000));
    const std::vector<QJsonObject> lines = report_lines(report);
    // Only a.png's line is in the report, although b.png's result was complete when the tool was
    // killed.
    ASSERT_EQ(lines.size(), 1u) << test::read_file(report);
    EXPECT_EQ(text(lines[0], "input"), (src / "a.png").string());
    EXPECT_EQ(text(lines[0], "status"), "written");
}
#endif

// Three shards run together over one tree of 6 photos; each must take 2, write each photo once,
// and name the results as a single run would.
TEST_F(OrvUpscaleBatch, ShardsOfOneTreeWriteEveryPhotoOnce) {
    std::map<std::string, QImage> pictures;
    for (unsigned i = 0; i < 5; ++i) {
        // i % 2 alternates folders: p0, p2 and p4 in set0; p1 and p3 in set1.
        const std::string name = "set" + std::to_string(i % 2) + "/p" + std::to_string(i) + ".png";
        // Widths 6 to 10 with one seed each, so every result can be told apart.
        pictures[name] = photo(name, 6 + int(i), 5, i);
    }
    // Has the same stem as set0/p0.png, so whichever shard writes it must use the name "(2)".
    pictures["set0/p0.tif"] = photo("set0/p0.tif", 5, 5, 9, PictureFormat::tiff);  // the same result name as p0.png
    const fs::path out = dir / "out";
    std::vector<std::unique_ptr<QProcess>> shards;
    // All three are started before any is waited for, so they run at the same time on the same
    // output folder.
    for (int k = 0; k < 3; ++k)
        shards.emplace_back(start({"--scale", "4", "--shard", QString("%1/3").arg(k), "--report",
                                   q(dir / ("report-" + std::to_string(k) + ".jsonl")), q(src), q(out)}));
    std::multiset<std::string> written;
    for (int k = 0; k < 3; ++k) {
        const Outcome outcome = finish(*shards[std::size_t(k)]);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        // Each shard prints its share, e.g. "shard 0/3: 2 of 6 photos".
        EXPECT_NE(outcome.errors.find("shard " + std::to_string(k) + "/3: 2 of 6 photos"), std::string::npos) << outcome.errors;
        for (const QJsonObject& line : report_lines(dir / ("report-" + std::to_string(k) + ".jsonl"))) {
            EXPECT_EQ(text(line, "status"), "written");
            written.insert(text(line, "input"));
        }
    }
    ASSERT_EQ(written.size(), 6u);
    // Six report lines with six distinct inputs: every photo was written by exactly one shard.
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), 6u);  // none twice
    // Named as one run over the whole tree names them.
    const std::map<std::string, std::string> results = {
        {"set0/p0.png", "set0/p0_upscaled.png"}, {"set0/p0.tif", "set0/p0_upscaled (2).png"},
        {"set0/p2.png", "set0/p2_upscaled.png"}, {"set0/p4.png", "set0/p4_upscaled.png"},
        {"set1/p1.png", "set1/p1_upscaled.png"}, {"set1/p3.png", "set1/p3_upscaled.png"}};
    std::set<std::string> names;
    for (const auto& [input, result] : results) {
        names.insert(result);
        // Each result is the exact scale-4 nearest enlargement of its own photo.
        EXPECT_TRUE(read_picture(out / result) == test::nearest_enlargement(pictures[input], 4)) << result;
    }
    // The output folder holds exactly the six names, nothing extra.
    EXPECT_EQ(files_below(out), names);

    // A task of a Slurm job array takes its share without --shard: task 1 of 3 takes places 1 and 4.
    const Outcome task = run({"--scale", "4", q(src), q(dir / "task")},
                             {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}});
    // In path order the photos are set0/p0.png, set0/p0.tif, set0/p2.png, set0/p4.png, set1/p1.png
    // and set1/p3.png; task 1 of 3 takes the places where place mod 3 is 1, i.e. places 1 and 4.
    EXPECT_EQ(task.status, 0) << task.errors;
    EXPECT_NE(task.errors.find("shard 1/3 (from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT): 2 of 6 photos"),
              std::string::npos) << task.errors;
    // Task 1's results are the p0.tif and set1/p1 results, with the names a full run would give
    // them.
    EXPECT_EQ(files_below(dir / "task"), (std::set<std::string>{"set0/p0_upscaled (2).png", "set1/p1_upscaled.png"}));
    // An array numbered otherwise would leave photos to no task; one photo is not split.
    EXPECT_EQ(run({q(src), q(dir / "bad")}, {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}).status, 2);
    // A single photo cannot be sharded: status 2, and nothing is written.
    EXPECT_EQ(run({"--shard", "0/2", q(src / "set0" / "p0.png"), q(dir / "one.png")}).status, 2);
    EXPECT_FALSE(fs::exists(dir / "one.png"));
}

}  // namespace
}  // namespace orv
