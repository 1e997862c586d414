// Splitting one many-photos run over several machines: run K of N (a shard) takes the photos whose
// position in the run's list, counted from 0, leaves K when divided by N. Every run lists the
// photos the same way and names every result from the whole list, so N runs with K = 0 ... N - 1
// write each photo once, into the names one run alone would give them. Pure; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace orv::cli {

struct Shard {
    int index = 0;  // K
    int count = 1;  // N

    bool takes(std::size_t position) const { return position % std::size_t(count) == std::size_t(index); }
    std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

// A shard that cannot be used; the message says why.
class ShardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "K/N": whole numbers with 0 <= K < N. Throws ShardError.
Shard parse_shard(const std::string& text);

// The share of a task of a Slurm job array: SLURM_ARRAY_TASK_ID of SLURM_ARRAY_TASK_COUNT, read
// through environment (getenv, or a test's table). None outside a job array (either variable unset
// or empty). An array whose task ids are not 0 ... count - 1 (--array=1-3, --array=0-4:2) would
// leave photos to no task; it throws ShardError, as do values that are not whole numbers.
std::optional<Shard> shard_of_slurm_array(const std::function<const char*(const char*)>& environment);

}  // namespace orv::cli
