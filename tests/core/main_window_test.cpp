/*
 * Checks which points of the borderless window drag it, by calling the hit-test callback directly
 * without a real SDL window. A point drags if it lies in dragArea and in none of the rectangles
 * given to SetNoDragRects.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/main_window.h"

using launcher::MainWindow;

namespace {

// The callback finds its MainWindow through the untyped data pointer, which is not const, hence
// the cast.
SDL_HitTestResult Hit(const MainWindow& w, int x, int y) {
    const SDL_Point p{x, y};
    return MainWindow::HitTest(nullptr, &p, const_cast<MainWindow*>(&w));
}

TEST(MainWindowHitTest, DragBandAndExcludedRectangles) {
    MainWindow w;
    EXPECT_EQ(Hit(w, 0, 0), SDL_HITTEST_NORMAL);  // nothing drags before the first frame
    EXPECT_EQ(Hit(w, 500, 30), SDL_HITTEST_NORMAL);

    w.dragArea = {0, 0, 1180, 60};
    const SDL_Rect close{1044, 0, 136, 60};
    w.SetNoDragRects({&close, 1});
    struct Case {
        int x, y;
        SDL_HitTestResult result;
    };
    // Right and bottom edges are exclusive: the band covers x 0 to 1179 and y 0 to 59, and the
    // excluded rectangle begins at 1044, so 1043 still drags.
    const Case cases[] = {
        {500, 30, SDL_HITTEST_DRAGGABLE}, {1100, 30, SDL_HITTEST_NORMAL}, {500, 60, SDL_HITTEST_NORMAL},
        {0, 0, SDL_HITTEST_DRAGGABLE},    {1043, 59, SDL_HITTEST_DRAGGABLE}, {1044, 0, SDL_HITTEST_NORMAL},
        {1180, 30, SDL_HITTEST_NORMAL},   {-1, 30, SDL_HITTEST_NORMAL},
    };
    for (const Case& c : cases) EXPECT_EQ(Hit(w, c.x, c.y), c.result) << c.x << "," << c.y;
}

TEST(MainWindowHitTest, SetNoDragRectsKeepsAtMostFour) {
    MainWindow w;
    w.dragArea = {0, 0, 1000, 100};
    std::vector<SDL_Rect> six;
    for (int i = 0; i < 6; ++i) six.push_back({i * 100, 0, 50, 100});
    w.SetNoDragRects(six);
    EXPECT_EQ(w.noDragCount, 4u);
    EXPECT_EQ(Hit(w, 310, 50), SDL_HITTEST_NORMAL);     // fourth rectangle kept
    EXPECT_EQ(Hit(w, 410, 50), SDL_HITTEST_DRAGGABLE);  // fifth dropped
    // The rectangles are 50 wide and 100 apart, so 360 lies in the gap after the fourth, which
    // ends at 349.
    EXPECT_EQ(Hit(w, 360, 50), SDL_HITTEST_DRAGGABLE);

    w.SetNoDragRects({});
    EXPECT_EQ(w.noDragCount, 0u);
    EXPECT_EQ(Hit(w, 10, 50), SDL_HITTEST_DRAGGABLE);
}

}  // namespace
