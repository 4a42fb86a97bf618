// The main window's size and place on screens that do and do not hold it.

#include <gtest/gtest.h>

#include "identity.hpp"
#include "window_fit.hpp"

namespace kelo {
namespace {

constexpr Size kWanted{identity::kWindowWidth, identity::kWindowHeight};

TEST(WindowFit, KeepsItsSizeWhereItFitsAndShrinksOnlyTheSideThatDoesNot) {
    struct Case {
        Size work_area;
        Size frame;
        Size inner;
    };
    const Case cases[] = {
        {{1920, 1040}, {0, 0}, {1000, 680}},   // a large screen: nothing changes
        {{1000, 680}, {0, 0}, {1000, 680}},    // exactly the window
        {{1024, 600}, {0, 0}, {1000, 600}},    // a small laptop under Xvfb (no frame)
        {{1024, 568}, {2, 37}, {1000, 531}},   // the same laptop with a panel and a title bar
        {{800, 1200}, {0, 0}, {800, 680}},     // a portrait screen: narrower only
        {{1097, 548}, {14, 45}, {1000, 503}},  // 175 % on 1920 x 1080 less the task bar
        {{10, 20}, {20, 40}, {1, 1}},          // nonsense from the system still gives a window
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitted_inner_size(kWanted, c.work_area, c.frame), c.inner)
            << c.work_area.width << "x" << c.work_area.height;
    }
}

TEST(WindowFit, CentresInTheWorkAreaAndNeverAboveOrLeftOfIt) {
    EXPECT_EQ(centred_origin({0, 0, 1024, 600}, {1000, 600}), (Point{12, 0}));
    EXPECT_EQ(centred_origin({1920, 32, 1280, 768}, {1000, 680}), (Point{2060, 76}));
    EXPECT_EQ(centred_origin({0, 40, 800, 500}, {1000, 680}), (Point{0, 40}));
}

}  // namespace
}  // namespace kelo
