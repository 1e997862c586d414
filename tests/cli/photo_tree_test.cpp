/*
 * Checks how the command line finds photos: by the first bytes of a file rather than its name, and
 * by walking a folder tree that may hold links, loops, hidden entries, FIFOs, a mount of itself
 * and the results' own folder. The walk returns entries by relative path, and the fixture turns
 * them into strings with any problem appended, so one list comparison shows both order and choice.
 * lies_within is checked on its own for the folder relations the walk depends on.
 */
#include "cli/photo_tree.h"

#include "core/safe_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

namespace orv::cli {
namespace {
namespace fs = std::filesystem;

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
const std::string jpeg = "\xff\xd8\xff\xe0 rest of a picture";
const std::string webp("RIFF\x10\0\0\0WEBPVP8 ", 16);

// Builds 18 bytes: "BM", sixteen zero bytes, and the information header size placed at byte 14.
std::string bmp(std::uint8_t info_size) {
    std::string bytes = "BM" + std::string(16, '\0');
    bytes[14] = char(info_size);
    return bytes;
}

TEST(PhotoTree, KnowsPhotosByTheirFirstBytes) {
    test::TempDir dir;
    const struct {
        std::string bytes;
        bool photo;
    } cases[] = {
        {png, true},
        {jpeg, true},
        {webp, true},
        {std::string("II*\0", 4) + "tiff", true},
        {std::string("MM\0*", 4) + "tiff", true},
        {std::string("II+\0", 4) + "bigtiff", true},
        {bmp(40), true},
        {bmp(124), true},
        {bmp(41), false},          // "BM" and no information header that BMP knows
        {"BMW is a car, not a bitmap", false},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false},
        {"GIF89a...", false},     // read by Qt, not a photo format of the program
        {std::string(png, 0, 5), false},
        {"", false},
    };
    // Every case overwrites the same file, so each answer comes from that case's bytes alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        test::write_file(dir / "file", c.bytes);
        EXPECT_EQ(is_photo_by_content(dir / "file"), c.photo);
    }
}

#ifndef _WIN32  // links, FIFOs, mounts
class PhotoTreeWalk : public testing::Test {
protected:
    test::TempDir dir;
    fs::path root = dir / "tree";

    void file(const fs::path& relative, const std::string& bytes) {
        fs::create_directories((root / relative).parent_path());
        test::write_file(root / relative, bytes);
    }
    std::vector<std::string> walked(const fs::path& results) {
        std::vector<std::string> found;
        for (const TreeEntry& entry : photos_in_tree(root, results))
            found.push_back(entry.relative.string() + (entry.problem.empty() ? "" : " ! " + entry.problem));
        return found;
    }
};

TEST_F(PhotoTreeWalk, TakesThePhotosInPathOrderAndPassesOverTheRest) {
    // card2 is written before card1, yet card1 comes first in the result, so the order is by path
    // rather than by creation.
    file("2019/card2/IMG_0001.jpg", jpeg);
    file("2019/card1/IMG_0001.jpg", jpeg);  // the same name in another folder
    file("2019/card1/notes.txt", "not a photo");
    file("2019/fake.png", "a text file with a photo's name");
    file("2020/scan", png);                 // a photo without a photo's name
    file(".hidden/h.png", png);
    file("2020/.h.png", png);
    file("out/IMG_0001_upscaled.png", png);  // the results' folder inside the tree
    fs::create_directories(dir / "outside");
    test::write_file(dir / "outside" / "o.png", png);
    test::write_file(dir / "elsewhere.webp", webp);
    fs::create_directory_symlink("..", root / "2019" / "card1" / "up");            // a loop back to the tree
    fs::create_directory_symlink(root / "2019", root / "2020" / "again");          // into the tree
    fs::create_symlink(root / "2020" / "scan", root / "2020" / "scan-link.png");  // a photo of the tree again
    fs::create_directory_symlink(root / "out", root / "results-link");            // into the results
    fs::create_symlink("self", root / "self");                                    // a link loop of its own
    fs::create_symlink(dir / "missing.png", root / "dangling.png");
    fs::create_directory_symlink(dir / "outside", root / "outside");              // out of the tree: followed
    fs::create_symlink(dir / "elsewhere.webp", root / "outside_photo.webp");
    fs::create_directory_symlink(dir / "outside", root / "zz-outside-again");     // the same folder again
    ASSERT_EQ(::mkfifo((root / "2020" / "fifo.png").c_str(), 0600), 0);             // never opened
    // Left out: the hidden folder and file, the text file, fake.png, the results' folder, every
    // link back into the tree, the loops, the dangling link, the second link to outside and the
    // FIFO.
    const std::vector<std::string> expected = {"2019/card1/IMG_0001.jpg", "2019/card2/IMG_0001.jpg", "2020/scan",
                                               "outside/o.png", "outside_photo.webp"};
    EXPECT_EQ(walked(root / "out"), expected);
    // The same tree walked again gives the same list; a results' folder elsewhere leaves out/ in.
    EXPECT_EQ(walked(root / "out"), expected);
    std::vector<std::string> with_out = expected;
    // The results' file sorts between "2020/scan" and "outside/o.png", at index 3.
    with_out.insert(with_out.begin() + 3, "out/IMG_0001_upscaled.png");
    EXPECT_EQ(walked(dir / "results"), with_out);
}

TEST_F(PhotoTreeWalk, AFolderMountedInsideItselfIsWalkedOnce) {
    file("a/photo.png", png);
    fs::create_directories(root / "a" / "mirror");
    // A bind mount needs privileges, so the test is skipped where it cannot be made.
    if (::mount(root.c_str(), (root / "a" / "mirror").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    const std::vector<std::string> found = walked(dir / "results");
    ::umount2((root / "a" / "mirror").c_str(), MNT_DETACH);
    EXPECT_EQ(found, std::vector<std::string>{"a/photo.png"});
}

TEST_F(PhotoTreeWalk, SaysWhatCannotBeRead) {
    // Both a root that does not exist and a root that is a plain file are refused with FileError.
    EXPECT_THROW(photos_in_tree(dir / "missing", dir / "results"), FileError);
    test::write_file(dir / "a-file", "x");
    EXPECT_THROW(photos_in_tree(dir / "a-file", dir / "results"), FileError);
}

TEST(PhotoTree, KnowsWhatLiesWithinAFolder) {
    test::TempDir dir;
    fs::create_directories(dir / "photos" / "2019");
    fs::create_directory_symlink(dir / "photos", dir / "link");
    EXPECT_TRUE(lies_within(dir / "photos" / "2019", dir / "photos"));
    // A trailing slash on the folder changes nothing, and a folder lies within itself.
    EXPECT_TRUE(lies_within(dir / "photos", dir / "photos/"));
    EXPECT_TRUE(lies_within(dir / "photos", dir / "link"));             // links resolved
    EXPECT_TRUE(lies_within(dir / "photos" / "new" / "x", dir / "photos"));  // need not exist
    EXPECT_TRUE(lies_within(dir / "photos" / "2019" / "..", dir / "photos"));
    EXPECT_FALSE(lies_within(dir / "photos", dir / "photos" / "2019"));
    // A folder whose name only begins with the other's name is not inside it.
    EXPECT_FALSE(lies_within(dir / "photos-2", dir / "photos"));
}
#endif

}  // namespace
}  // namespace orv::cli
