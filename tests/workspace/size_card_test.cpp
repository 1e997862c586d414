/*
 * Tests the size card, which shows the opened photo's size and the result size for the selected 2x
 * or 4x. When a size would pass the cap it is shrunk and a note appears. Each test's labels are
 * children of the harness panel and are plugged into its card fields in SetUp, so
 * _update_size_info has widgets to write to. Size changes after an upscale only update the card
 * and the status; the shown result stays as it is.
 */
#include "tests/workspace/panel_harness.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace orv {
namespace {

// The labels are created as the panel's children, so the panel owns and deletes them.
struct SizeCardTest : ::testing::Test {
    test::PanelHarness panel;
    QLabel* label_original = new QLabel(&panel);
    QLabel* value_original = new QLabel(&panel);
    QLabel* label_result = new QLabel(&panel);
    QLabel* value_result = new QLabel(&panel);
    QLabel* note = new QLabel(&panel);
    QLabel* status = new QLabel(&panel);

    void SetUp() override {
        panel.texts = {{"size_2x", "2x"}, {"size_4x", "4x"}, {"upscale_label_original", "Photo"},
                       {"upscale_label_result", "Result"}, {"upscale_limited_note", "Capped"},
                       {"sharpen_size_changed", "Size changed"}};
        panel.size_label_original = label_original;
        panel.size_value_original = value_original;
        panel.size_label_result = label_result;
        panel.size_value_result = value_result;
        panel.size_note_label = note;
        panel.status_label = status;
        panel.size_mode.set("2x");
    }
    // The card reads only the photo's size: a one-bit picture keeps big sizes cheap.
    void open(int w, int h) { panel.original_image = QImage(w, h, QImage::Format_Mono); }
};

TEST_F(SizeCardTest, ShowsPhotoAndResultSizesWithTheCapNote) {
    struct Case {
        int w, h;
        const char* selection;
        const char* original;
        const char* result;
        bool limited;
    };
    // From the expected values, the cap is about 80 million pixels and keeps the shape. 2236² × 16
    // = 8944², about 79.995 million, is under it, while 2237 × 2236 × 4 × 4 gives 8948 × 8944,
    // about 80.03 million, which becomes 8946 × 8942. 4000 × 3000 at 4x would be 16000 × 12000 and
    // becomes 10328 × 7746. When the capped size is below 1.05 times the photo, as with 9000 ×
    // 9000, the photo's own size is shown, still with the note.
    const Case cases[] = {
        {4000, 3000, "2x", "4000 × 3000 px", "8000 × 6000 px", false},
        {4000, 3000, "4x", "4000 × 3000 px", "10328 × 7746 px", true},
        {5000, 4000, "2x", "5000 × 4000 px", "10000 × 8000 px", false},  // exactly at the cap
        {5000, 4000, "4x", "5000 × 4000 px", "10000 × 8000 px", true},
        {8000, 9000, "2x", "8000 × 9000 px", "8433 × 9487 px", true},
        {9000, 9000, "2x", "9000 × 9000 px", "9000 × 9000 px", true},  // below 1.05: own size
        {2236, 2236, "4x", "2236 × 2236 px", "8944 × 8944 px", false},
        {2237, 2236, "4x", "2237 × 2236 px", "8946 × 8942 px", true},
        {3, 2, "unknown text", "3 × 2 px", "6 × 4 px", false},  // unknown selection counts as 2x
    };
    for (const Case& c : cases) {
        panel.size_mode.set(QString::fromUtf8(c.selection));
        open(c.w, c.h);
        panel._update_size_info();
        EXPECT_EQ(label_original->text(), "Photo");
        EXPECT_EQ(label_result->text(), "Result");
        EXPECT_EQ(value_original->text(), QString::fromUtf8(c.original)) << c.w << "x" << c.h << " " << c.selection;
        EXPECT_EQ(value_result->text(), QString::fromUtf8(c.result)) << c.w << "x" << c.h << " " << c.selection;
        EXPECT_EQ(note->text(), c.limited ? "Capped" : "") << c.w << "x" << c.h << " " << c.selection;
    }
}

// Dropping the photo after a capped 4x view must clear both values to dashes and remove the note.
TEST_F(SizeCardTest, WithoutAPhotoShowsDashesAndNoNote) {
    open(4000, 3000);
    panel.size_mode.set("4x");
    panel._update_size_info();
    panel.original_image = QImage();
    panel._update_size_info();
    EXPECT_EQ(value_original->text(), QString::fromUtf8("–"));
    EXPECT_EQ(value_result->text(), QString::fromUtf8("–"));
    EXPECT_EQ(note->text(), "");
}

// A harness with no labels plugged in has a photo but nowhere to show sizes, and the update does
// nothing.
TEST_F(SizeCardTest, CardWithoutLabelsIsLeftAloneSilently) {
    test::PanelHarness bare;
    bare.original_image = QImage(10, 10, QImage::Format_RGB888);
    EXPECT_NO_THROW(bare._update_size_info());
}

TEST_F(SizeCardTest, ChangingTheSizeAfterAnUpscaleSaysItAppliesNextTime) {
    open(100, 100);
    status->setText("Ready");
    panel.size_mode.set("4x");
    // Before any AI result, changing the size only updates the card; the status stays as it was.
    panel._size_changed();
    EXPECT_EQ(status->text(), "Ready");  // no AI result yet
    EXPECT_EQ(value_result->text(), QString::fromUtf8("400 × 400 px"));

    panel._sharpened = QImage(400, 400, QImage::Format_RGB888);
    panel._processing = true;
    // While a job runs its own status is kept, even with an AI result present.
    panel._size_changed();
    EXPECT_EQ(status->text(), "Ready");  // a job runs: its status stays
    panel._processing = false;
    panel.size_mode.set("2x");
    panel._size_changed();
    // After an upscale with no job running, the status says the new size applies next time, and
    // the 400×400 result stays on screen.
    EXPECT_EQ(status->text(), "Size changed");
    EXPECT_EQ(value_result->text(), QString::fromUtf8("200 × 200 px"));
    EXPECT_EQ(panel._sharpened.size(), QSize(400, 400));  // the result on screen stays
}

TEST_F(SizeCardTest, SizeValuesAreTheTwoTranslatedChoices) {
    // The choices are the translated 2x and 4x texts, in that order.
    EXPECT_EQ(panel._size_values(), (QStringList{"2x", "4x"}));
}

}  // namespace
}  // namespace orv
