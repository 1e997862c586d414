/*
 * Gets a shard either from "K/N" text or from a Slurm job array's environment variables. Both
 * paths accept numbers only through whole_number, so only plain digit strings pass.
 */
#include "cli/shard.h"

#include <algorithm>

namespace orv::cli {

namespace {

// A plain whole number of at most nine digits, or none.
std::optional<int> whole_number(const std::string& text) {
    // Nine digits at most keeps std::stoi within int (999999999 is below 2^31), and the
    // digits-only check means it never throws here.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(text);
}

}  // namespace

Shard parse_shard(const std::string& text) {
    // Without a slash, substr(0, npos) takes the whole text as K and count stays empty, which
    // fails below. In "3/4/5" the count "4/5" is not a whole number.
    const std::size_t slash = text.find('/');
    const std::optional<int> index = whole_number(text.substr(0, slash));
    const std::optional<int> count = slash == std::string::npos ? std::nullopt : whole_number(text.substr(slash + 1));
    if (!index || !count) throw ShardError("--shard is K/N with whole numbers, not \"" + text + "\"");
    // K cannot be negative because only digits pass, so this rejects "2/2" and "0/0".
    if (*count < 1 || *index >= *count) throw ShardError("--shard K/N needs 0 <= K < N, not " + text);
    return {*index, *count};
}

std::optional<Shard> shard_of_slurm_array(const std::function<const char*(const char*)>& environment) {
    const auto value = [&](const char* name) -> std::string {
        const char* text = environment(name);
        // An unset variable reads as empty, the same as one set to nothing.
        return text ? text : "";
    };
    const std::string id = value("SLURM_ARRAY_TASK_ID"), count = value("SLURM_ARRAY_TASK_COUNT");
    if (id.empty() || count.empty()) return std::nullopt;
    const std::optional<int> index = whole_number(id), tasks = whole_number(count);
    if (!index || !tasks || *tasks < 1)
        throw ShardError("SLURM_ARRAY_TASK_ID \"" + id + "\" and SLURM_ARRAY_TASK_COUNT \"" + count +
                         "\" are not a task's place in a job array");
    // The ids must be 0 ... count - 1: the first and last id say so where Slurm gives them.
    const std::string first = value("SLURM_ARRAY_TASK_MIN"), last = value("SLURM_ARRAY_TASK_MAX");
    // A missing MIN or MAX is accepted. If given, MIN must be exactly "0", so "00" fails, and MAX
    // must be count - 1. --array=1-3 fails on MIN; --array=0-4:2 gives a count of 3 with MAX 4 and
    // fails on MAX.
    const bool from_zero = (first.empty() || first == "0") &&
                           (last.empty() || whole_number(last) == std::optional<int>(*tasks - 1));
    if (*index >= *tasks || !from_zero)
        throw ShardError("the job array's tasks must be numbered 0 to " + std::to_string(*tasks - 1) +
                         " (sbatch --array=0-" + std::to_string(*tasks - 1) + "), so that each takes its share; this one is task " +
                         id + (first.empty() ? "" : " of " + first + "-" + last) + "; or give --shard K/N");
    return Shard{*index, *tasks};
}

}  // namespace orv::cli
