#pragma once
// How big the main window opens: its own size where the screen holds it, else
// the largest that fits the work area (the screen less its panels and task
// bars), centred there. The page scrolls or scales down to whatever it gets.

#include <algorithm>

namespace kelo {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The inner size for a window whose frame (title bar, borders) adds `frame`,
// in the work area's own units (logical pixels at the monitor's scale).
[[nodiscard]] constexpr Size fitted_inner_size(Size wanted, Size work_area, Size frame) {
    // Never nothing: a window of no size cannot be seen or closed.
    return {std::clamp(work_area.width - frame.width, 1, std::max(wanted.width, 1)),
            std::clamp(work_area.height - frame.height, 1, std::max(wanted.height, 1))};
}

// The outer window's top-left corner that centres it in the work area; a
// window larger than the area keeps its top-left corner (and title bar) on it.
[[nodiscard]] constexpr Point centred_origin(Area work_area, Size outer) {
    return {work_area.x + std::max(0, (work_area.width - outer.width) / 2),
            work_area.y + std::max(0, (work_area.height - outer.height) / 2)};
}

}  // namespace kelo
