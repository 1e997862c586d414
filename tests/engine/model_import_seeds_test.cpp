// The model import's fuzz seeds (fuzz/corpus/model_import, written by
// tools/make_model_import_seeds.py, and the inputs the fuzzer once stopped on): each is converted
// or refused with ModelImportError, as its name says, and nothing else escapes; the sanitizer build
// of the suite runs them under AddressSanitizer and UBSan.
#include "model/model_import.h"

#include "tests/engine/engine_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orv {
namespace {
namespace fs = std::filesystem;

TEST(ModelImportSeeds, EachIsConvertedOrRefusedAsItsNameSays) {
    int converted = 0, refused = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ORV_FUZZ_CORPUS) / "model_import")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string text = test::read_file(entry.path());
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // Seeds named refused-... are damaged or hostile; the others are weight files to convert.
        const bool must_refuse = name.starts_with("refused-");
        try {
            const std::vector<std::uint8_t> model = onnx_model_from_pytorch_weights(bytes);
            EXPECT_FALSE(must_refuse) << "converted into " << model.size() << " bytes";
            EXPECT_FALSE(model.empty());
            ++converted;
        } catch (const ModelImportError& e) {
            EXPECT_TRUE(must_refuse) << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with("the weight file")) << e.what();
            ++refused;
        }
    }
    // A weight file of each container and damaged ones of each.
    EXPECT_GE(converted, 2);
    EXPECT_GE(refused, 4);
}

}  // namespace
}  // namespace orv
