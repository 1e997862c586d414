/*
 * Tests Shard, which splits a list of positions among count workers. parse_shard reads
 * "index/count" text, and takes(position) says whether one shard handles a position.
 * shard_of_slurm_array builds a shard from Slurm array-task variables. It reads them through a
 * lookup function, so these tests can supply a map in place of the real environment.
 */
#include "cli/shard.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace orv::cli {
namespace {

TEST(Shard, ReadsKOfN) {
    EXPECT_EQ(parse_shard("0/1").text(), "0/1");
    EXPECT_EQ(parse_shard("2/3").index, 2);
    EXPECT_EQ(parse_shard("2/3").count, 3);
    // The refused forms are missing parts, an index that is not below the count, a zero count,
    // signs, non-digits, extra parts, fractions, a leading space and a count too large to accept.
    for (const char* bad : {"", "1", "1/", "/3", "3/3", "4/3", "0/0", "-1/3", "1/-3", "a/3", "1/3/5", "1.0/3", " 1/3", "1/1000000000"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_shard(bad), ShardError);
    }
}

TEST(Shard, NShardsTakeEveryPositionOnce) {
    for (const int count : {1, 2, 3, 7}) {
        // For each position this counts how many of the count shards take it. All 50 positions
        // must be taken by exactly one shard.
        std::vector<int> takers(50, 0);
        for (int index = 0; index < count; ++index)
            for (std::size_t position = 0; position < takers.size(); ++position)
                takers[position] += Shard{index, count}.takes(position);
        for (std::size_t position = 0; position < takers.size(); ++position) EXPECT_EQ(takers[position], 1) << position;
    }
    // Both results fit a position-modulo-count rule: 4 % 3 = 1 is shard 1's, while 5 % 3 = 2 is
    // not.
    EXPECT_TRUE((Shard{1, 3}.takes(4)));
    EXPECT_FALSE((Shard{1, 3}.takes(5)));
}

TEST(Shard, TakesTheShareOfASlurmArrayTask) {
    using Environment = std::map<std::string, std::string>;
    const struct {
        Environment environment;
        const char* shard;  // nullptr: none; "error": refused
    } cases[] = {
        {{}, nullptr},
        {{{"SLURM_ARRAY_TASK_ID", "1"}}, nullptr},  // not an array task without the count
        {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", ""}}, nullptr},
        {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, "1/3"},
        {{{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "2"}}, "2/3"},
        // Ids that are not 0 ... count - 1 would leave a share to no task.
        {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, "error"},
        {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "3"}}, "error"},
        {{{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "4"}}, "error"},
        {{{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, "error"},
        {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "0"}}, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.environment));
        // Stands in for getenv: a name missing from the case's map reads as null, the same as an
        // unset variable.
        const auto environment = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        // "error" cases must throw ShardError. A null shard field expects no shard, and any other
        // text must equal the shard's text().
        if (c.shard && std::string(c.shard) == "error") {
            EXPECT_THROW(shard_of_slurm_array(environment), ShardError);
            continue;
        }
        const std::optional<Shard> shard = shard_of_slurm_array(environment);
        if (!c.shard) {
            EXPECT_FALSE(shard);
        } else {
            ASSERT_TRUE(shard);
            EXPECT_EQ(shard->text(), c.shard);
        }
    }
}

}  // namespace
}  // namespace orv::cli
