/*
 * Checks result_names, which gives each input an output path in its paired folder: the input's
 * stem, then "_upscaled", then the given extension. When a folder already has that name in any
 * letter case, the name gets " (2)", " (3)" and so on, counted per folder.
 */
#include "cli/result_names.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orv::cli {
namespace {
namespace fs = std::filesystem;

TEST(ResultNames, EachFolderGivesItsNamesOnceWithoutLetterCase) {
    // Trace: the two stems in out/2020 become IMG_upscaled.png and then IMG_upscaled (2).png.
    // img.PNG differs only in case, so it takes (3). The 2021 input also lands in out/2019, which
    // already holds IMG_upscaled.png, so it takes (2).
    const std::vector<fs::path> inputs = {"src/2019/IMG.jpg", "src/2020/IMG.jpg", "src/2020/IMG.png",
                                          "src/2020/img.PNG", "src/2021/IMG.jpg"};
    const std::vector<fs::path> folders = {"out/2019", "out/2020", "out/2020", "out/2020", "out/2019"};
    const std::vector<fs::path> expected = {"out/2019/IMG_upscaled.png", "out/2020/IMG_upscaled.png",
                                            "out/2020/IMG_upscaled (2).png", "out/2020/img_upscaled (3).png",
                                            "out/2019/IMG_upscaled (2).png"};
    EXPECT_EQ(result_names(inputs, folders, ".png"), expected);
}

TEST(ResultNames, AFileGivenTwiceKeepsOneName) {
    test::TempDir dir;
    test::write_file(dir / "a.png", "x");
    test::write_file(dir / "b.png", "y");
    // dir/./a.png names the same file as dir/a.png, so it gets the same name and not " (2)". The
    // files are created on disk so that both spellings can be recognised as one file.
    const std::vector<fs::path> inputs = {dir / "a.png", dir / "." / "a.png", dir / "b.png"};
    const std::vector<fs::path> names = result_names(inputs, {"out", "out", "out"}, ".webp");
    EXPECT_EQ(names, (std::vector<fs::path>{"out/a_upscaled.webp", "out/a_upscaled.webp", "out/b_upscaled.webp"}));
}

}  // namespace
}  // namespace orv::cli
