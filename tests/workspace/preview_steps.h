// Steps the preview tests share: waiting for a fit thread, the canvas's one item, the 100 % view.
#pragma once

#include "tests/workspace/panel_harness.h"
#include "tests/workspace/panel_test_access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orv::test {

// Lets a fit thread that still delivers to the panel finish, pumping the queue it delivers through.
inline void wait_for_fit(PanelHarness& panel) {
    while (internals(panel)._fit_gate().running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        panel.clock.advance(30);
    }
}

// The canvas's only item (a failure when it has another number of them).
inline const CanvasWidget::Item& only_item(const CanvasWidget& canvas) {
    EXPECT_EQ(canvas.items().size(), 1u);
    return canvas.items().front();
}

// The 100 % view chosen, as its button does, and its render done.
inline void show_at_100(PanelHarness& panel) {
    panel.view_mode.set("100 %");
    panel._view_changed();
    panel.clock.advance(40);
}

}  // namespace orv::test
