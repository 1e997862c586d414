#include "cli/report.h"

#include "core/safe_files.h"
#include "tests/support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <sstream>
#ifndef _WIN32
#include <sys/mount.h>
#endif

namespace orv::cli {
namespace {
namespace fs = std::filesystem;

TEST(Report, EscapesWhatJsonCannotHoldAsItIs) {
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"plain/name.jpg", R"("plain/name.jpg")"},
        {"say \"cheese\"\\now", R"("say \"cheese\"\\now")"},
        {std::string("tab\tline\nreturn\rbell\a\b\f") + '\0' + "\x1f\x7f", R"("tab\tline\nreturn\rbell\u0007\b\f\u0000\u001f\u007f")"},
        {"Fotos äöü 日本 😀", "\"Fotos äöü 日本 😀\""},  // UTF-8 as it is
        // Bytes that are no UTF-8: stray, cut short, overlong, a surrogate, beyond U+10FFFF.
        {"caf\xe9.jpg", R"("caf\udce9.jpg")"},
        {"end\xe6\x97", R"("end\udce6\udc97")"},
        {"\xc0\xaf", R"("\udcc0\udcaf")"},
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
        {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json_string(c.text), c.json);
    }
}

TEST(Report, EachOutcomeIsOneLineOfJson) {
    PhotoOutcome written{"in/a \"b\".jpg", "out/a \"b\"_upscaled.png", PhotoStatus::written, {}, QSize(200, 150), 1.23456};
    PhotoOutcome failed{"in/c.png", "out/c_upscaled.png", PhotoStatus::failed, "cannot read in/c.png: truncated\nfile", QSize(9, 9), 0.5};
    PhotoOutcome skipped{"in/d.png", "out/d_upscaled.png", PhotoStatus::skipped, "the result exists", {}, 0};
    PhotoOutcome unreadable{"in/locked", {}, PhotoStatus::failed, "cannot read this folder: Permission denied", {}, -1};
    // Seconds are rounded to three places, 1.23456 giving 1.235, and an empty reason is written as
    // null.
    EXPECT_EQ(report_line(written), R"({"input":"in/a \"b\".jpg","output":"out/a \"b\"_upscaled.png","status":"written",)"
                                    R"("reason":null,"width":200,"height":150,"seconds":1.235})" "\n");
    for (const PhotoOutcome& outcome : {failed, skipped, unreadable}) {
        const std::string line = report_line(outcome);
        ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_EQ(object.value("reason").toString().toStdString(), outcome.reason);
        // Width and height are null for every outcome but a written one, even when a size is
        // given, as with 9 by 9 here.
        EXPECT_TRUE(object.value("width").isNull() && object.value("height").isNull()) << line;  // nothing written
        EXPECT_EQ(object.value("output").isNull(), outcome.output.empty());
        // A negative time, as with the -1 of the unreadable folder, still comes out as zero or
        // more.
        EXPECT_GE(object.value("seconds").toDouble(), 0.0);
    }
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(report_line(skipped))).object().value("status").toString(),
              "skipped");
}

// Python gives the bytes of a name that is no UTF-8 back from the report, as the header promises.
TEST(Report, NamesThatAreNoUtf8ComeBackByteForByte) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    const std::string name = "in/caf\xe9 \"\x01\".jpg";
    // The name holds a byte that is no UTF-8, a quote and a control byte, so all three escaping
    // paths are crossed.
    const std::string line = report_line({name, {}, PhotoStatus::failed, "x", {}, 0});
    QProcess process;
    process.start(python, {"-c", "import json, os, sys; line = sys.stdin.read(); "
                                 "sys.stdout.buffer.write(os.fsencode(json.loads(line)['input']))"});
    process.write(QByteArray::fromStdString(line));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), name);
}

TEST(Report, AppendsToWhatIsThere) {
    test::TempDir dir;
    test::write_file(dir / "report.jsonl", "{\"earlier\":true}\n");
    {
        // The first report is closed at the end of its block before a second one opens the same
        // file.
        RunReport report(dir / "report.jsonl");
        report.add({"a.png", "a_upscaled.png", PhotoStatus::written, {}, QSize(2, 2), 0.1});
    }
    RunReport again(dir / "report.jsonl");
    again.add({"b.png", "b_upscaled.png", PhotoStatus::skipped, "the result exists", {}, 0});
    std::istringstream lines(test::read_file(dir / "report.jsonl"));
    std::string line;
    std::vector<std::string> inputs;
    while (std::getline(lines, line)) inputs.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("input").toString().toStdString());
    // The earlier line has no "input" key, so it reads as an empty string; both new lines follow
    // it rather than replacing it.
    EXPECT_EQ(inputs, (std::vector<std::string>{"", "a.png", "b.png"}));
    // A report in a folder that does not exist fails at once rather than at the first line.
    EXPECT_THROW(RunReport(dir / "missing-folder" / "report.jsonl"), FileError);
}

#ifndef _WIN32
// On a disk that fills up, the report keeps whole lines only and says so.
TEST(Report, AFullDiskLeavesWholeLinesAndIsAFailure) {
    test::TempDir dir;
    fs::create_directories(dir / "tiny");
    // A 4 KiB tmpfs fills after some tens of lines of about two hundred bytes; mounting needs
    // privileges, so the test is skipped without them.
    if (::mount("tmpfs", (dir / "tiny").c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    int added = 0;
    std::string failure;
    {
        RunReport report(dir / "tiny" / "report.jsonl");
        try {
            // added grows only after add returns, so it ends as the number of lines that were
            // written in full.
            for (; added < 1000; ++added)
                report.add({"photos/" + std::string(100, 'p') + std::to_string(added) + ".jpg", "out.png",
                            PhotoStatus::written, {}, QSize(8000, 6000), 12.5});
        } catch (const FileError& e) {
            failure = e.what();
        }
    }
    const std::string kept = test::read_file(dir / "tiny" / "report.jsonl");
    ::umount2((dir / "tiny").c_str(), MNT_DETACH);
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    EXPECT_GT(added, 10);
    EXPECT_LT(added, 1000);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), '\n');
    std::istringstream lines(kept);
    std::string line;
    int whole = 0;
    while (std::getline(lines, line)) {
        QJsonParseError error;
        QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        ++whole;
    }
    // Every line is valid JSON and there are exactly as many as successful adds, so the failing
    // add left nothing partial.
    EXPECT_EQ(whole, added);
}
#endif

}  // namespace
}  // namespace orv::cli
