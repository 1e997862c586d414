/*
 * Tests how the model file is found, which providers and how many threads a session gets, and
 * _OrvSafeSession, the wrapper around an inner SharpenSession. FakeRuntime gives the wrapper a
 * factory whose inner sessions record every build and run and then fail or answer as each test
 * sets up. This lets the tests drive the wrapper's fallback from the graphics card to the CPU, its
 * check of the card's answer to a probe, and its reading of the model's output range. The fixture
 * loads the real runtime once per suite because Ort objects are used throughout, and the last
 * tests build real sessions from test models.
 */
#include "engine/session.h"

#include "engine/model_location.h"
#include "tests/engine/engine_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace orv {
namespace {
namespace fs = std::filesystem;

// ---- Finding the model ---------------------------------------------------------------------------

TEST(ModelLocation, LivesInTheApplicationDataFolder) {
    // Both functions only join the given folder with fixed names, so the paths need not exist.
    EXPECT_EQ(orv_ai_directory("/home/u/AppData/Roaming"), fs::path("/home/u/AppData/Roaming/Talvenor/AI-Bibliothek"));
    EXPECT_EQ(orv_ai_path("/x/AI-Bibliothek"), fs::path("/x/AI-Bibliothek/realesr-general-x4v3.onnx"));
}

TEST(ModelLocation, FindsTheModelUnderRelaxedNames) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        const char* found;  // nullptr: the exact path is returned
    } cases[] = {
        {"the exact name wins", {"realesr-general-x4v3.onnx", "a-realesr-x4v3.onnx"}, {}, "realesr-general-x4v3.onnx"},
        {"case, hyphens and underscores ignored", {"RealESR_General-X4V3.ONNX"}, {}, "RealESR_General-X4V3.ONNX"},
        {"the denoising variant", {"realesr-general-wdn-x4v3.onnx"}, {}, "realesr-general-wdn-x4v3.onnx"},
        {"a backup does not count", {"realesr-general-x4v3.onnx.bak"}, {}, nullptr},
        {"another model does not count", {"RealESRGAN_x4plus.onnx"}, {}, nullptr},
        {"the lower-cased name that sorts first", {"realesr-x4v3-b.onnx", "REALESR-x4v3-a.onnx"}, {}, "REALESR-x4v3-a.onnx"},
        {"a folder is skipped", {}, {"realesr-general-x4v3.onnx"}, nullptr},
        {"a folder named like a match is skipped", {"zz-realesr-x4v3.onnx"}, {"a-realesr-x4v3.onnx"}, "zz-realesr-x4v3.onnx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const auto& f : c.files) test::write_file(dir / f, "model");
        for (const auto& f : c.folders) fs::create_directories(dir / f);
        // A null found means that no file qualified; the resolver then gives the exact expected
        // path, just as it does for a missing folder.
        const fs::path want = c.found ? dir / c.found : orv_ai_path(dir.path());
        EXPECT_EQ(_resolve_sharpen_model_path(dir.path()), want);
    }
}

TEST(ModelLocation, AMissingFolderGivesTheExpectedPath) {
    test::TempDir dir;
    EXPECT_EQ(_resolve_sharpen_model_path(dir / "absent"), orv_ai_path(dir / "absent"));
}

// ---- Providers and options -------------------------------------------------------------------------

TEST(SessionChoice, PrefersGraphicsCardsAndKeepsOnlyWhatIsOffered) {
    using List = std::vector<std::string>;
    // TensorRT is offered but dropped, CUDA comes before the CPU, and the CPU is kept last.
    EXPECT_EQ(choose_sharpen_providers({"CPUExecutionProvider", "CUDAExecutionProvider", "TensorrtExecutionProvider"}),
              (List{"CUDAExecutionProvider", "CPUExecutionProvider"}));
    EXPECT_EQ(choose_sharpen_providers({"CPUExecutionProvider", "DmlExecutionProvider"}),
              (List{"DmlExecutionProvider", "CPUExecutionProvider"}));
    EXPECT_EQ(choose_sharpen_providers({"CPUExecutionProvider"}), (List{"CPUExecutionProvider"}));
    // A list with no known provider is returned as given, and the CPU is not added.
    EXPECT_EQ(choose_sharpen_providers({"XnnpackExecutionProvider"}), (List{"XnnpackExecutionProvider"}));
}

TEST(SessionChoice, LeavesOneProcessorForTheInterface) {
    // One thread fewer than the logical processors, but at least 1 once any processor is reported
    // and at most 8. So 0 stays 0, 2 gives 1, and 16 and 128 both give 8.
    const std::pair<unsigned, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {4, 3}, {9, 8}, {16, 8}, {128, 8}};
    for (const auto& [logical, threads] : cases) EXPECT_EQ(sharpen_intra_op_threads(logical), threads) << logical;
}

// ---- The safe session, with fake inner sessions ---------------------------------------------------

// Records every build and run; each inner session fails or answers as the test says.
struct FakeRuntime {
    // One entry per build attempt, in order, holding the provider list it was asked for, including
    // builds that failed.
    std::vector<std::vector<std::string>> builds;
    std::vector<std::vector<std::string>> runs;  // the providers of the session that ran
    // Pointers rather than copies, so a test can check that the very same RunOptions object
    // reached each run.
    std::vector<const Ort::RunOptions*> run_options;
    std::function<bool(const std::vector<std::string>&)> build_fails = [](const auto&) { return false; };
    // An empty string means that the run succeeds; any other text is thrown as the run's error.
    std::function<std::string(const std::vector<std::string>&)> run_error = [](const auto&) { return std::string(); };
    // What a run answers (nothing unless a test says), from the providers and the feeds.
    std::function<std::vector<Ort::Value>(const std::vector<std::string>&, const SessionFeeds&)> answer;

    // The lambda captures this, so the FakeRuntime must outlive every session built from it. A
    // failing build throws an error named after the first provider, which lets a test tell the
    // card's error from the CPU's.
    SessionFactory factory() {
        return [this](const fs::path&, const Ort::SessionOptions&, const std::vector<std::string>& providers) {
            builds.push_back(providers);
            if (build_fails(providers)) throw Ort::Exception("cannot build on " + providers.front(), ORT_FAIL);
            return std::unique_ptr<SharpenSession>(new Inner(*this, providers));
        };
    }

    struct Inner : SharpenSession {
        Inner(FakeRuntime& r, std::vector<std::string> p) : runtime(r), providers(std::move(p)) {}
        std::vector<std::string> input_names() override { return {"input"}; }
        // Records the run before it may fail, so failed runs are counted too. Without an answer
        // function the run returns no outputs, which the probe tests treat as a wrong answer.
        std::vector<Ort::Value> run(const std::vector<std::string>&, const SessionFeeds& feeds, Ort::RunOptions& options) override {
            runtime.runs.push_back(providers);
            runtime.run_options.push_back(&options);
            if (const std::string error = runtime.run_error(providers); !error.empty()) throw Ort::Exception(std::string(error), ORT_FAIL);
            return runtime.answer ? runtime.answer(providers, feeds) : std::vector<Ort::Value>{};
        }
        FakeRuntime& runtime;
        std::vector<std::string> providers;
    };
};

const std::vector<std::string> gpu_first{CUDA_PROVIDER, CPU_PROVIDER};
const std::vector<std::string> cpu_alone{CPU_PROVIDER};
// The message a run ends with when its terminate flag is set; a run ended this way is a
// cancellation, not a fault of the card.
const char* terminated = "Exiting due to terminate flag being set to true.";

class SafeSession : public testing::Test {
protected:
    // Before the members: they are runtime objects.
    static void SetUpTestSuite() { test::load_runtime(); }
    void SetUp() override { test::require_runtime(); }
    FakeRuntime fake;
    Ort::RunOptions options;
    SessionFeeds feeds;
    // The constructor already builds the first inner session and, when that fails, the CPU one, so
    // builds are recorded before make returns.
    std::unique_ptr<_OrvSafeSession> make(const std::vector<std::string>& providers) {
        return std::make_unique<_OrvSafeSession>(fake.factory(), "model.onnx", Ort::SessionOptions(), providers);
    }
};

TEST_F(SafeSession, FallsBackToTheCpuOnceWhenTheGraphicsCardCannotBuild) {
    fake.build_fails = [](const auto& p) { return p.front() == CUDA_PROVIDER; };
    const auto session = make(gpu_first);
    EXPECT_TRUE(session->_on_cpu());
    EXPECT_EQ(session->providers(), cpu_alone);
    // Two builds: the GPU list fails, then the CPU list alone succeeds, and the session stays
    // there.
    EXPECT_EQ(fake.builds, (std::vector<std::vector<std::string>>{gpu_first, cpu_alone}));
}

TEST_F(SafeSession, PassesOnABuildFailureThatHasNoFallback) {
    fake.build_fails = [](const auto&) { return true; };
    EXPECT_THROW(make(cpu_alone), Ort::Exception);
    EXPECT_EQ(fake.builds.size(), 1u);  // already on the CPU: no second try
    fake.builds.clear();
    try {
        make(gpu_first);
        FAIL() << "no error";
    } catch (const Ort::Exception& e) {
        EXPECT_STREQ(e.what(), "cannot build on CPUExecutionProvider");  // the CPU rebuild's error
    }
    // The GPU try and the CPU retry; when both fail, the exception passed on is the CPU's.
    EXPECT_EQ(fake.builds.size(), 2u);
}

TEST_F(SafeSession, RepeatsAFailedGraphicsCardRunOnTheCpuWithTheSameRunOptions) {
    fake.run_error = [](const auto& p) { return p.front() == CUDA_PROVIDER ? std::string("device lost") : std::string(); };
    const auto session = make(gpu_first);
    EXPECT_FALSE(session->_on_cpu());
    session->run({}, feeds, options);
    EXPECT_TRUE(session->_on_cpu());
    EXPECT_EQ(fake.runs, (std::vector<std::vector<std::string>>{gpu_first, cpu_alone}));
    // Both inner runs get the same RunOptions, so a terminate flag set on it would also stop the
    // retry on the CPU.
    EXPECT_EQ(fake.run_options, (std::vector<const Ort::RunOptions*>{&options, &options}));
    // From now on every run is on the CPU, and its failures are passed on without a retry.
    fake.run_error = [](const auto&) { return std::string("out of memory"); };
    EXPECT_THROW(session->run({}, feeds, options), Ort::Exception);
    EXPECT_EQ(fake.runs.size(), 3u);
    // The failing CPU run causes no rebuild, so the builds stay at two.
    EXPECT_EQ(fake.builds.size(), 2u);
}

TEST_F(SafeSession, ACancelledRunStaysOnTheGraphicsCard) {
    fake.run_error = [](const auto&) { return std::string(terminated); };
    const auto session = make(gpu_first);
    EXPECT_THROW(session->run({}, feeds, options), Ort::Exception);
    // A cancellation leaves the card session in place: no rebuild and no retry.
    EXPECT_FALSE(session->_on_cpu());
    EXPECT_EQ(session->providers(), gpu_first);
    EXPECT_EQ(fake.builds.size(), 1u);
    EXPECT_EQ(fake.runs.size(), 1u);
}

TEST_F(SafeSession, AFailedSwitchKeepsThePreviousSession) {
    const auto session = make(gpu_first);
    fake.build_fails = [](const auto&) { return true; };
    // _switch_to_cpu builds the CPU session before it gives up the old one; when that build
    // throws, the card session stays in place and the next run still goes to it.
    EXPECT_THROW(session->_switch_to_cpu(), Ort::Exception);
    EXPECT_FALSE(session->_on_cpu());
    EXPECT_EQ(session->providers(), gpu_first);
    session->run({}, feeds, options);
    EXPECT_EQ(fake.runs.back(), gpu_first);
}

// An answer of the shape 1 x 3 x H x W made from the probe fed in: its values transformed.
std::vector<Ort::Value> answer_from(const SessionFeeds& feeds, const std::function<float(float)>& transform) {
    const Ort::Value& probe = feeds.values.front();
    // The answer takes the probe's shape, not an enlarged one, so it matches the probe element for
    // element.
    const std::vector<std::int64_t> shape = probe.GetTensorTypeAndShapeInfo().GetShape();
    const std::size_t count = probe.GetTensorTypeAndShapeInfo().GetElementCount();
    Ort::AllocatorWithDefaultOptions allocator;
    // Allocated with the default allocator; the returned Value owns the memory.
    Ort::Value answer = Ort::Value::CreateTensor<float>(allocator, shape.data(), shape.size());
    const float* in = probe.GetTensorData<float>();
    float* out = answer.GetTensorMutableData<float>();
    for (std::size_t i = 0; i < count; ++i) out[i] = transform(in[i]);
    std::vector<Ort::Value> outputs;
    outputs.push_back(std::move(answer));
    return outputs;
}

TEST_F(SafeSession, AGraphicsCardThatAnswersTheProbeWronglyGivesWayToTheCpu) {
    struct Case {
        const char* name;
        std::function<float(float)> graphics_card_answer;  // empty: no output at all
        bool moves_to_cpu;
    };
    const Case cases[] = {
        {"the probe's colours", [](float v) { return v; }, false},
        {"the colours in 0...255", [](float v) { return v * 255; }, false},
        {"slightly different colours", [](float v) { return v + 0.05f; }, false},
        {"black", [](float) { return 0.0f; }, true},
        {"white", [](float) { return 1.0f; }, true},
        {"not a number", [](float) { return std::numeric_limits<float>::quiet_NaN(); }, true},
        {"no output", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRuntime runtime;
        runtime.answer = [&](const std::vector<std::string>& providers, const SessionFeeds& feeds) {
            // A CPU session always echoes the probe, and the card answers with the case's
            // transform. When the transform is empty, the card returns no output.
            if (providers.front() == CPU_PROVIDER || c.graphics_card_answer)
                return answer_from(feeds, providers.front() == CPU_PROVIDER ? [](float v) { return v; } : c.graphics_card_answer);
            return std::vector<Ort::Value>{};
        };
        _OrvSafeSession session(runtime.factory(), "model.onnx", Ort::SessionOptions(), gpu_first);
        _check_graphics_card_answer(session);
        // The cases show what is accepted: the probe itself, the probe in 0..255 and a small shift
        // are kept, while black, white, NaN and a missing output move the session to the CPU.
        EXPECT_EQ(session._on_cpu(), c.moves_to_cpu);
        // The probe runs once, on the card; after a move to the CPU it is not repeated there.
        EXPECT_EQ(runtime.runs, std::vector<std::vector<std::string>>{gpu_first});  // one probe, on the card
        // A wrong answer costs exactly one extra build, the CPU one.
        EXPECT_EQ(runtime.builds.size(), c.moves_to_cpu ? 2u : 1u);
    }
}

TEST_F(SafeSession, TheProbeRunsOnlyOnAGraphicsCard) {
    // On the processor from the start: nothing to check.
    const auto on_cpu = make(cpu_alone);
    _check_graphics_card_answer(*on_cpu);
    EXPECT_TRUE(fake.runs.empty());
    // A card whose probe run fails has moved to the processor by its own fallback, once.
    fake.run_error = [](const auto& p) { return p.front() == CUDA_PROVIDER ? std::string("device lost") : std::string(); };
    const auto failing = make(gpu_first);
    _check_graphics_card_answer(*failing);
    EXPECT_TRUE(failing->_on_cpu());
    // The first entry comes from the CPU-only session made above. Then come the card build and the
    // CPU rebuild that the failed probe run triggered; the check itself adds no build.
    EXPECT_EQ(fake.builds, (std::vector<std::vector<std::string>>{cpu_alone, gpu_first, cpu_alone}));
}

TEST_F(SafeSession, AGraphicsCardAnswerOvershootingOneIsNoWrongAnswer) {
    // Super-resolution output overshoots 1 at edges; here a few values (the bluest rows) reach
    // 1.8. Read as 0...255 the colours would be black and the card wrongly given up.
    FakeRuntime runtime;
    runtime.answer = [](const std::vector<std::string>&, const SessionFeeds& feeds) {
        return answer_from(feeds, [](float v) { return v > 0.795f ? 1.8f : v; });
    };
    _OrvSafeSession session(runtime.factory(), "model.onnx", Ort::SessionOptions(), gpu_first);
    _check_graphics_card_answer(session);
    EXPECT_FALSE(session._on_cpu());
}

// The side of the square picture fed to a run.
std::int64_t fed_side(const SessionFeeds& feeds) {
    // The last dimension of the first feed; the probe is square, so this is both its width and its
    // height.
    return feeds.values.front().GetTensorTypeAndShapeInfo().GetShape().back();
}

TEST_F(SafeSession, ReadsTheModelsOutputRangeOnceFromAGreyPicture) {
    const auto same = [](float v) { return v; };
    const auto times_255 = [](float v) { return v * 255; };
    struct Case {
        const char* name;
        std::function<float(float)> answer;  // empty: no output at all
        int only_side;                       // the one side the model takes; 0: any
        bool card_fails;                     // every run on the graphics card fails
        OutputRange want;
        std::vector<std::int64_t> sides;  // of the probes the model took, in order
        bool moves_to_cpu;
    };
    // One grey probe of RANGE_PROBE_SIZE decides the range. Outputs 3.5 times too bright still
    // read as 0..1, and outputs at 40 times still read as 0..255. NaN and a missing output fall
    // back to 0..1.
    const Case cases[] = {
        {"0...1", same, 0, false, OutputRange::unit, {RANGE_PROBE_SIZE}, false},
        {"0...255", times_255, 0, false, OutputRange::byte, {RANGE_PROBE_SIZE}, false},
        {"0...1, bright everywhere", [](float v) { return v * 3.5f; }, 0, false, OutputRange::unit, {RANGE_PROBE_SIZE}, false},
        {"0...255, dark everywhere", [](float v) { return v * 40; }, 0, false, OutputRange::byte, {RANGE_PROBE_SIZE}, false},
        {"not a number", [](float) { return std::numeric_limits<float>::quiet_NaN(); }, 0, false, OutputRange::unit,
         {RANGE_PROBE_SIZE}, false},
        {"no output", {}, 0, false, OutputRange::unit, {RANGE_PROBE_SIZE}, false},
        // A refused small picture says nothing about the card: the tile runs there too.
        {"0...255 with a fixed size", times_255, GRAPHICS_CARD_PROBE_SIZE, false, OutputRange::byte,
         {RANGE_PROBE_SIZE, GRAPHICS_CARD_PROBE_SIZE}, false},
        // A card that fails a tile gives way to the processor, as it would for the first tile.
        {"a failing card", times_255, 0, true, OutputRange::byte, {GRAPHICS_CARD_PROBE_SIZE}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRuntime runtime;
        std::vector<std::int64_t> sides;
        runtime.run_error = [&](const std::vector<std::string>& providers) {
            return c.card_fails && providers.front() == CUDA_PROVIDER ? std::string("device lost") : std::string();
        };
        runtime.answer = [&](const std::vector<std::string>&, const SessionFeeds& feeds) {
            sides.push_back(fed_side(feeds));
            // A model fixed to one side throws a dimensions error for any other side, after the
            // side has been recorded, so refused probes still appear in sides.
            if (c.only_side && fed_side(feeds) != c.only_side) throw Ort::Exception("Got invalid dimensions", ORT_FAIL);
            return c.answer ? answer_from(feeds, c.answer) : std::vector<Ort::Value>{};
        };
        _OrvSafeSession session(runtime.factory(), "model.onnx", Ort::SessionOptions(), gpu_first);
        // The range is 0..1 until the probe has decided it.
        EXPECT_EQ(session.output_range(), OutputRange::unit);  // before the probe
        session._decide_output_range();
        EXPECT_EQ(session.output_range(), c.want);
        EXPECT_EQ(sides, c.sides);
        // sides holds only the runs that reached an answer. A failing card adds its two failed
        // runs, the small probe and the tile-sized one, before the CPU repeats the tile.
        EXPECT_EQ(runtime.runs.size(), c.sides.size() + (c.card_fails ? 2u : 0u));  // and the card's failed runs
        EXPECT_EQ(session._on_cpu(), c.moves_to_cpu);
    }
}

TEST_F(SafeSession, AModelThatFailsEveryProbeIsReadInZeroToOne) {
    fake.run_error = [](const auto&) { return std::string("cannot run"); };
    const auto session = make(cpu_alone);
    session->_decide_output_range();  // throws nothing: the tiles report the failure
    EXPECT_EQ(session->output_range(), OutputRange::unit);
    // The small probe and the tile-sized probe both fail. With no answer the range stays 0..1, and
    // the error is left for the real tiles to report.
    EXPECT_EQ(fake.runs.size(), 2u);
}

// ---- The real runtime ------------------------------------------------------------------------------

TEST_F(SafeSession, BuildsRealSessionsOnTheCpu) {
    // A real session built on the CPU from a named test model. Its inputs come from the model, and
    // a model without inputs reports an empty list.
    const auto session = test::cpu_session("nearest-x4");
    EXPECT_TRUE(session->_on_cpu());
    EXPECT_EQ(session->providers(), cpu_alone);
    EXPECT_EQ(session->input_names(), std::vector<std::string>{"input"});
    EXPECT_TRUE(test::cpu_session("no-input")->input_names().empty());
}

TEST_F(SafeSession, ReportsABrokenModelFile) {
    test::TempDir dir;
    test::write_file(dir / "broken.onnx", "this is not a model");
    // Both a file that is not a model and a file that does not exist throw Ort::Exception when
    // opened.
    EXPECT_THROW(open_sharpen_session(dir / "broken.onnx", 1), Ort::Exception);
    EXPECT_THROW(open_sharpen_session(dir / "absent.onnx", 1), Ort::Exception);
}

TEST_F(SafeSession, RecognisesARunEndedByTheTerminateFlag) {
    // The runtime cannot report the flag back; the wrapper relies on the message it ends with.
    const auto session = test::cpu_session("nearest-x4");
    // An 8 x 8 mid-grey picture in 1 x 3 x H x W order. The tensor wraps the vector's buffer, so
    // pixels must stay alive while runs use it.
    std::vector<float> pixels(3 * 8 * 8, 0.5f);
    const std::int64_t shape[] = {1, 3, 8, 8};
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    feeds.names = {"input"};
    feeds.values.push_back(Ort::Value::CreateTensor<float>(memory, pixels.data(), pixels.size(), shape, 4));
    EXPECT_EQ(session->run({}, feeds, options).size(), 1u);
    // The flag is set on the same options, so the next run stops before it finishes.
    options.SetTerminate();
    try {
        session->run({}, feeds, options);
        FAIL() << "the run was not stopped";
    } catch (const Ort::Exception& e) {
        EXPECT_TRUE(run_was_terminated(e)) << e.what();
    }
    try {
        // UnsetTerminate returns the options cleared, so this model's own failure must not be
        // taken for a cancellation.
        test::cpu_session("failing-run")->run({}, feeds, options.UnsetTerminate());
        FAIL() << "the run did not fail";
    } catch (const Ort::Exception& e) {
        EXPECT_FALSE(run_was_terminated(e)) << e.what();
    }
}

}  // namespace
}  // namespace orv
