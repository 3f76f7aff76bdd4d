#pragma once

// Helpers for tests of the main screen and the settings window: the launcher's fonts from
// the source tree, a harness at the launcher's window size, the UI windows and items of
// the last frame, and looks at the pixels of a captured frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "screen/fonts.h"
#include "testkit/ui_driver.h"

namespace launcher::test {

// The launcher's two faces, loaded from resources/ of the source tree (test programs
// carry no font resources). Call while the UI context exists, before its back-ends.
LauncherFonts LoadSourceFonts();

// A harness of the given size whose UI has the launcher's style and fonts.
UiHarness::Options ScreenOptions(LauncherFonts& fonts, int width = 1180, int height = 680);

// While it lives, the addresses the screen would hand to the browser are recorded here
// instead: no test opens a browser.
class LinkRecorder {
public:
    LinkRecorder();
    ~LinkRecorder();
    LinkRecorder(const LinkRecorder&) = delete;
    LinkRecorder& operator=(const LinkRecorder&) = delete;
    const std::vector<std::string>& opened() const { return opened_; }
    void clear() { opened_.clear(); }

private:
    std::vector<std::string> opened_;
};

// The window of this name, when it was drawn in the last frame.
ImGuiWindow* DrawnWindow(std::string_view name);

// The full name of a child window of `parent` opened with the id `childId`.
std::string ChildWindowName(std::string_view parent, std::string_view childId);

// The id of tab `index` of a launcher::ui::TabBar in a window.
ImGuiID TabId(std::string_view window, std::string_view barId, int index);

// The item's rectangle from the last frame that submitted it; fails the test (and gives
// an empty rectangle) when the item was not drawn in the latest frame.
ImRect ItemRect(ImGuiID id);
bool ItemDrawn(ImGuiID id);

// A pixel rectangle, right and bottom edges exclusive.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    static Box Of(const ImRect& r);
};

// The pixel of a UI colour packed as 0xAABBGGRR (alpha ignored).
Image::Pixel Rgb(ImU32 packed);

// Whether the two pictures agree in every pixel of the box.
bool SameRegion(const Image& a, const Image& b, Box box);

// Pixels of the box whose colour channels all lie within `tolerance` of the colour.
int CountNear(const Image& image, Box box, Image::Pixel color, int tolerance);

// The columns of the box that hold a pixel near the colour: first and last (-1 when none).
struct Span {
    int first = -1;
    int last = -1;
    int Width() const { return first < 0 ? 0 : last - first + 1; }
};
Span InkSpan(const Image& image, Box box, Image::Pixel color, int tolerance);

// The columns of the box that hold a pixel with a red, green or blue value above the
// threshold: where text lies on a dark ground.
Span BrightSpan(const Image& image, Box box, int threshold);

// The highest red, green or blue value in the box.
int Brightest(const Image& image, Box box);

}  // namespace launcher::test
