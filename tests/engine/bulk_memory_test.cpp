#include "engine/bulk_memory.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(BulkMemory, LargePicturesBehaveLikeAnyPicture) {
    for (const QSize size : {QSize(10, 10), QSize(2001, 1003)}) {  // heap, and bulk memory
        QImage picture = new_picture(size);
        ASSERT_EQ(picture.size(), size);
        ASSERT_EQ(picture.format(), QImage::Format_RGB888);
        ASSERT_EQ(picture.bytesPerLine() % 4, 0);
        picture.fill(QColor(1, 2, 3));
        QImage copy = picture;
        copy.setPixelColor(5, 5, QColor(9, 9, 9));  // detaches the copy only
        EXPECT_EQ(picture.pixelColor(5, 5), QColor(1, 2, 3));
        EXPECT_EQ(copy.pixelColor(5, 5), QColor(9, 9, 9));
        EXPECT_EQ(copy.pixelColor(size.width() - 1, size.height() - 1), QColor(1, 2, 3));
    }
    EXPECT_TRUE(new_picture(QSize(0, 5)).isNull());
}

TEST(BulkMemory, ReleasedBlocksCanBeTakenAgain) {
    for (int round = 0; round < 5; ++round) {
        QImage picture = new_picture({3000, 2000});
        picture.fill(QColor(round, 0, 0));
        EXPECT_EQ(picture.pixelColor(2999, 1999), QColor(round, 0, 0));
        BulkArray<float> values(std::size_t(3) << 20);
        values[values.size() - 1] = float(round);
        BulkArray<float> moved = std::move(values);
        EXPECT_EQ(moved[moved.size() - 1], float(round));
        EXPECT_EQ(values.size(), 0u);
    }
}

}  // namespace
}  // namespace orv
