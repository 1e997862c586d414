#include "pixels/bulk_memory.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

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

// A cache over made-up addresses whose release records what was given back.
struct RecordingCache {
    explicit RecordingCache(std::chrono::milliseconds keep)
        : cache(keep, 3, 100, [this](void* memory, std::size_t) {
              std::lock_guard lock(mutex);
              released.push_back(memory);
          }) {}
    std::vector<void*> given_back() {
        std::lock_guard lock(mutex);
        return released;
    }
    std::mutex mutex;
    std::vector<void*> released;
    BulkBlockCache cache;  // last: its thread may release until it is gone
};

void* block(int n) { return reinterpret_cast<void*>(std::uintptr_t(n) * 4096); }

TEST(BulkMemory, KeepsBlocksForReuseWithinItsLimits) {
    RecordingCache kept(std::chrono::hours(1));
    kept.cache.give(block(1), 10);
    kept.cache.give(block(2), 20);
    kept.cache.give(block(3), 10);
    EXPECT_EQ(kept.cache.kept_bytes(), 40u);
    EXPECT_EQ(kept.cache.take(10), block(3));  // the most recent of that size
    EXPECT_TRUE(kept.given_back().empty());
    // A size nothing has: everything goes back before new memory is taken.
    EXPECT_EQ(kept.cache.take(30), nullptr);
    EXPECT_EQ(kept.given_back(), (std::vector<void*>{block(1), block(2)}));
    EXPECT_EQ(kept.cache.kept_bytes(), 0u);
    // At most 3 blocks and 100 bytes: the oldest go first.
    for (int n = 4; n <= 7; ++n) kept.cache.give(block(n), 10);
    EXPECT_EQ(kept.given_back().back(), block(4));
    kept.cache.give(block(8), 95);  // pushes out all three older blocks
    EXPECT_EQ(kept.cache.kept_bytes(), 95u);
    EXPECT_EQ(kept.given_back(), (std::vector<void*>{block(1), block(2), block(4), block(5), block(6), block(7)}));
}

TEST(BulkMemory, KeptBlocksGoBackWhenTheirTimeIsUpWithoutAnotherRequest) {
    // A block kept for no time at all: the cache's own thread gives it back, with no further
    // request to trigger it.
    RecordingCache kept(std::chrono::milliseconds(0));
    kept.cache.give(block(1), 10);
    kept.cache.wait_until_empty();
    EXPECT_EQ(kept.given_back(), std::vector<void*>{block(1)});
}

TEST(BulkMemory, GivesEveryKeptBlockBackWhenItGoes) {
    std::vector<void*> released;
    {
        BulkBlockCache cache(std::chrono::hours(1), 8, 1000, [&](void* memory, std::size_t) { released.push_back(memory); });
        cache.give(block(1), 10);
        cache.give(block(2), 10);
    }
    EXPECT_EQ(released.size(), 2u);
}

}  // namespace
}  // namespace orv
