#include "engine/output_range.h"

#include "tests/engine/engine_fixtures.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace orv {
namespace {

// A model's range from its mean answer to a picture of mean `given`: the nearer of the two by
// ratio. Around mid-grey the line lies at 0.5 x sqrt(255) = 7.98.
TEST(OutputRange, IsTheNearerOfTheTwoRanges) {
    const struct {
        double answer, given;
        OutputRange want;
    } cases[] = {
        {0.5, 0.5, OutputRange::unit},   {0.55, 0.5, OutputRange::unit}, {1.8, 0.5, OutputRange::unit},
        {7.9, 0.5, OutputRange::unit},   {8.1, 0.5, OutputRange::byte},  {127.5, 0.5, OutputRange::byte},
        {20.0, 0.5, OutputRange::byte},  {0.0, 0.5, OutputRange::unit},  {-3.0, 0.5, OutputRange::unit},
        {std::nan(""), 0.5, OutputRange::unit}, {3.0, 0.1, OutputRange::byte}, {3.0, 0.5, OutputRange::unit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_range_for_mean(c.answer, c.given), c.want) << c.answer << " for " << c.given;
}

struct OutputRangeOfAnswer : testing::Test {
    static void SetUpTestSuite() { test::load_runtime(); }
    void SetUp() override { test::require_runtime(); }
};

template <typename T>
Ort::Value tensor_of(std::vector<T> values) {
    Ort::AllocatorWithDefaultOptions allocator;
    const std::int64_t shape[] = {1, std::int64_t(values.size())};
    Ort::Value value = Ort::Value::CreateTensor<T>(allocator, shape, 2);
    std::copy(values.begin(), values.end(), value.template GetTensorMutableData<T>());
    return value;
}

// The answers of a model to mid-grey, in the element types the tiles are read in: the mean of
// the finite values decides; without any, 0...1.
TEST_F(OutputRangeOfAnswer, ReadsEveryElementType) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(output_range_of_answer(tensor_of<float>({0.4f, 1.8f, 0.3f, -0.1f}), 0.5), OutputRange::unit);
    EXPECT_EQ(output_range_of_answer(tensor_of<float>({nan, 127.0f, INFINITY, 128.0f}), 0.5), OutputRange::byte);
    EXPECT_EQ(output_range_of_answer(tensor_of<float>({nan, nan}), 0.5), OutputRange::unit);
    EXPECT_EQ(output_range_of_answer(tensor_of<double>({0.5, 0.5}), 0.5), OutputRange::unit);
    EXPECT_EQ(output_range_of_answer(tensor_of<std::uint8_t>({127, 128}), 0.5), OutputRange::byte);
    EXPECT_EQ(output_range_of_answer(tensor_of<std::int64_t>({0, 1}), 0.5), OutputRange::unit);
    EXPECT_EQ(output_range_of_answer(tensor_of<std::int32_t>({120, 130}), 0.5), OutputRange::byte);
    EXPECT_EQ(output_range_of_answer(tensor_of<std::int8_t>({100, 100}), 0.5), OutputRange::unit);  // a type not read
}

}  // namespace
}  // namespace orv
