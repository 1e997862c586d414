// The editor's interface-thread costs, measured on the panel itself:
//   - a fitted render of an 80-megapixel result (bar: 0.25 s);
//   - one drag step at 100 % on a 1920 x 1080 canvas, render and paint (bar: 8 ms);
//     both also with an orientation tag that turns the photo a quarter (last argument 1), so
//     that the preview turns what it shows;
// Canvas sizes are screen pixels: run with QT_SCALE_FACTOR=1.5 or 2 to measure a scaled display,
// where the same screen pixels are fewer logical ones.
//   - the same two on an 8000 x 6000 photo with transparency, shown over the checkerboard
//     (bar: the same);
//   - the longest stall of the event loop while an srvgg-x4 upscale runs and while blends run
//     one after another (bar: 50 ms), seen as the lateness of a 5 ms timer.
//   build/bin/preview_bench
#include "core/scheduler.h"
#include "model/model_location.h"
#include "engine/runtime_loader.h"
#include "core/program_folders.h"
#include "tests/workspace/panel_test_access.h"
#include "workspace/panel.h"
#include "bench/translucent_photo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageIOHandler>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <random>

namespace {
namespace fs = std::filesystem;

// A root with the few answers the panel asks of it.
class BenchRoot : public orv::RuzovaZorazudPanel {
public:
    explicit BenchRoot(orv::Scheduler& scheduler) : RuzovaZorazudPanel(scheduler) {
        canvas = new orv::CanvasWidget(this);
        status_label = new QLabel(this);
        cancel_button = new QPushButton(this);
        view_mode.set("view_fit");
        tool_mode.set("preview_result");
        size_mode.set("size_4x");
    }
    QString _tr(const QString& key) const override { return key == "sharpen_running" ? "{done}/{total}" : key; }
    QString _canonical_text(const QString& text) const override { return text; }
    QString _language_setting(const QString&, const QString& fallback) const override { return fallback; }
    QString app_title() const override { return "bench"; }
    bool integrated_mode() const override { return false; }
    std::optional<QString> output_path() const override { return std::nullopt; }
    QWidget* _build_language_flag_bar(QWidget* parent) override { return new QWidget(parent); }
    void open_help_page() override {}
    void _close_application() override {}
    void _ensure_main_window_maximized() override {}
};

// The logical size that covers w x h screen pixels on this display.
QSize logical_size(int w, int h) {
    const double scale = qApp->devicePixelRatio();
    return QSize(qRound(w / scale), qRound(h / scale));
}

QImage noisy_picture(int w, int h, unsigned seed) {
    QImage picture(w, h, QImage::Format_RGB888);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        uchar* row = picture.scanLine(y);
        const auto base = static_cast<std::uint8_t>(random());
        for (int i = 0; i < w * 3; ++i) row[i] = static_cast<std::uint8_t>(base + i / 7 + (random() & 7));
    }
    return picture;
}

const QImage& eighty_megapixels() {
    static const QImage picture = noisy_picture(10328, 7746, 1);  // a 4000 x 3000 photo at 4x
    return picture;
}

// The cut-out photo with transparency (bench/translucent_photo.h), made once.
const QImage& translucent_photo() {
    static const QImage picture = orv::bench::translucent_photo(false);
    return picture;
}

// The orientation a benchmark's argument asks for: 1 is a camera's quarter turn (Exif 6).
QImageIOHandler::Transformations orientation_of(std::int64_t argument) {
    return argument ? QImageIOHandler::TransformationRotate90 : QImageIOHandler::TransformationNone;
}

// Runs the event loop until the fit thread's fit has arrived. Sleeps between events (the panel's
// queue is pumped by a timer): processEvents with a time limit would spin, and on a machine of
// two cores a spinning interface thread takes the fit thread's time.
void wait_for_fit(BenchRoot& root) {
    while (orv::internals(root)._fit_gate().running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Wall time from the render request until the Lanczos fit of photo is on the canvas; the counter
// interface_ms is the part the interface thread spends in _render_canvas (the rest runs on the
// fit thread while the event loop goes on).
void fit_renders(benchmark::State& state, const QImage& photo, QImageIOHandler::Transformations orientation) {
    orv::QtScheduler scheduler;
    BenchRoot root(scheduler);
    root.canvas->resize(logical_size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    root._pump_ui_queue();
    root.result_image = photo;
    root._photo_orientation = orientation;
    double interface_ms = 0;
    for (auto _ : state) {
        orv::internals(root)._fit_cache().clear();
        QElapsedTimer request;
        request.start();
        root._render_canvas();
        interface_ms = std::max(interface_ms, request.nsecsElapsed() / 1e6);
        wait_for_fit(root);
        benchmark::DoNotOptimize(root._canvas_photo);
    }
    state.counters["interface_ms_max"] = interface_ms;
    state.counters["shown_w"] = root._canvas_photo.width();
    state.counters["scale"] = root.canvas->device_scale();
}

void BM_FitRenderOfEightyMegapixels(benchmark::State& state) {
    fit_renders(state, eighty_megapixels(), orientation_of(state.range(2)));
}
// The canvas of a 1000 x 700 window area, and that of a maximised window on a 1920 x 1080 screen.
BENCHMARK(BM_FitRenderOfEightyMegapixels)->Args({1000, 700, 0})->Args({1520, 940, 0})->Args({1520, 940, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// As above, for the translucent photo: the interface thread shows the nearest stand-in over the
// checkerboard while the fit thread makes the Lanczos fit (over the checkerboard as well).
void BM_FitRenderOfTranslucentPhoto(benchmark::State& state) {
    fit_renders(state, translucent_photo(), QImageIOHandler::TransformationNone);
}
BENCHMARK(BM_FitRenderOfTranslucentPhoto)->Args({1520, 940})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Drag steps at 100 % over photo, each done when the new view is painted.
void drag_steps(benchmark::State& state, const QImage& photo) {
    orv::QtScheduler scheduler;
    BenchRoot root(scheduler);
    root.resize(logical_size(1920, 1080));
    root.canvas->setGeometry(QRect(QPoint(0, 0), logical_size(1920, 1080)));
    root.show();
    root.original_image = photo;
    root.result_image = photo;
    root._photo_orientation = orientation_of(state.range(0));
    root.view_mode.set("view_100");
    root._render_canvas();
    root._on_canvas_press({960, 540});
    int step = 0;
    for (auto _ : state) {
        step = (step + 7) % 600;
        root._on_canvas_drag({960 - step, 540 - step / 2});
        root.canvas->repaint();
    }
    root._on_canvas_release({0, 0});
    state.counters["canvas_w"] = root.canvas->pixel_size().width();
    state.counters["scale"] = root.canvas->device_scale();
}

void BM_DragStepAtHundredPercent(benchmark::State& state) { drag_steps(state, eighty_megapixels()); }
BENCHMARK(BM_DragStepAtHundredPercent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The translucent photo: the shown region composed over the checkerboard.
void BM_DragStepOverTranslucentPhoto(benchmark::State& state) { drag_steps(state, translucent_photo()); }
BENCHMARK(BM_DragStepOverTranslucentPhoto)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Runs the event loop until done() holds and returns the longest gap between the ticks of a
// 5 ms timer, in milliseconds, less the 5 ms it should take.
double longest_stall(const std::function<bool()>& done, const std::function<void()>& each_tick = {}) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
        if (each_tick) each_tick();
        if (done()) QCoreApplication::exit();
    });
    ticker.start(5);
    last = clock.nsecsElapsed();
    QCoreApplication::exec();
    return std::max(0.0, worst / 1e6 - 5.0);
}

void BM_EventLoopStallDuringUpscale(benchmark::State& state) {
    const fs::path appdata = fs::temp_directory_path() / "orv-preview-bench";
    const fs::path folder = orv::orv_ai_directory(appdata);
    fs::create_directories(folder);
    fs::copy_file(fs::path(ORV_TEST_DATA_DIR) / "srvgg-x4.onnx", orv::orv_ai_path(folder),
                  fs::copy_options::overwrite_existing);
    orv::APPDATA_DIRECTORY = appdata;
    if (!orv::load_onnx_runtime(fs::current_path()).loaded) {
        state.SkipWithError("ONNX Runtime not found beside the benchmark");
        return;
    }
    orv::QtScheduler scheduler;
    BenchRoot root(scheduler);
    root.canvas->resize(logical_size(1520, 940));
    root.show();
    root._pump_ui_queue();
    root.original_image = noisy_picture(672, 448, 3);  // 6 tiles
    root.result_image = root.original_image;
    for (auto _ : state) {
        root._start_sharpen();
        QElapsedTimer job;
        job.start();
        const double stall = longest_stall([&] { return !root._processing && !orv::internals(root)._fit_gate().running(); });
        state.counters["job_s"] = job.elapsed() / 1000.0;
        state.counters["stall_ms"] = stall;
    }
    fs::remove_all(appdata);
}
BENCHMARK(BM_EventLoopStallDuringUpscale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_EventLoopStallDuringBlends(benchmark::State& state) {
    orv::QtScheduler scheduler;
    BenchRoot root(scheduler);
    root.canvas->resize(logical_size(1520, 940));
    root.show();
    root._pump_ui_queue();
    const int side = static_cast<int>(state.range(0));
    root._sharpened = noisy_picture(side * 4 / 3, side, 4);
    root._sharp_base = noisy_picture(side * 4 / 3, side, 5);
    root.original_image = root._sharp_base;
    for (auto _ : state) {
        // The slider moves every 130 ms, just past the debounce, for two seconds.
        QElapsedTimer moving;
        moving.start();
        qint64 next_move = 0;
        int value = 10;
        const double stall = longest_stall(
            [&] { return moving.elapsed() > 2000 && !orv::internals(root)._blend_gate().running() && !orv::internals(root)._blend_gate().waiting() && !orv::internals(root)._fit_gate().running(); },
            [&] {
                if (moving.elapsed() < 2000 && moving.elapsed() >= next_move) {
                    value = value % 90 + 7;
                    root.strength_var.set(value);
                    root._schedule_blend();
                    next_move += 130;
                }
            });
        state.counters["stall_ms"] = stall;
    }
    state.counters["megapixels"] = root._sharpened.width() * double(root._sharpened.height()) / 1e6;
}
BENCHMARK(BM_EventLoopStallDuringBlends)->Arg(1000)->Arg(3000)->Arg(7746)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
