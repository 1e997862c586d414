/*
 * Tests where the program keeps its files. The application-data folder comes from APPDATA, falling
 * back to HOME/AppData/Roaming. The settings folder is "zudoror" beneath it, and the runtime base
 * is the folder of the running executable.
 */
#include "core/folders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace orv {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before setenv, because the pointer getenv returned
        // may not survive the change.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    // Puts back the saved value, or removes a variable that did not exist, so later tests see the
    // environment as it was.
    ~ScopedEnv() { if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Folders, AppdataComesFromTheEnvironmentElseTheHomeFolder) {
    ScopedEnv home("HOME", "/home/anna");
    {
        ScopedEnv appdata("APPDATA", "/data/roaming");
        EXPECT_EQ(_appdata_directory(), std::filesystem::path("/data/roaming"));
    }
    // An empty APPDATA is treated the same as an unset one and falls back to HOME.
    for (const char* unset_or_empty : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv appdata("APPDATA", unset_or_empty);
        EXPECT_EQ(_appdata_directory(), std::filesystem::path("/home/anna/AppData/Roaming"));
    }
    EXPECT_EQ(settings_directory("/data/roaming"), std::filesystem::path("/data/roaming/zudoror"));
}

TEST(Folders, WithoutAnyHomeTheRootStandsForIt) {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv appdata("APPDATA", nullptr);
    // With HOME unset as well, the fallback path is built from the root.
    EXPECT_EQ(_appdata_directory(), std::filesystem::path("/AppData/Roaming"));
}

TEST(Folders, RuntimeBaseIsTheFolderOfThisExecutable) {
    const std::filesystem::path base = _runtime_base_directory();
    EXPECT_TRUE(base.is_absolute());
    // The test binary is expected to be named core_tests and to sit in the returned folder.
    EXPECT_TRUE(std::filesystem::exists(base / "core_tests")) << base;
}

}  // namespace
}  // namespace orv
