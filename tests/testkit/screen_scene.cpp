/*
 * Lets tests look at the launcher's UI from two sides: ImGui's own windows and items, and the
 * pixels of a captured frame. ScreenOptions prepares a harness with the launcher's fonts; after a
 * frame, the name and id helpers find a window or item, and ItemRect with Box::Of turns it into a
 * pixel area. The counting, span and comparison functions then scan that area. LinkRecorder stands
 * apart and replaces the global link opener while it lives.
 */
#include "testkit/screen_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <imgui_internal.h>

#include "screen/open_link.h"
#include "testkit/testkit.h"

namespace launcher::test {

LauncherFonts LoadSourceFonts() { return LoadFonts(SourceDir() / L"resources"); }

UiHarness::Options ScreenOptions(LauncherFonts& fonts, int width, int height) {
    UiHarness::Options options;
    options.width = width;
    options.height = height;
    options.renderer = "";  // the renderer SDL picks for the launcher itself
    // The callback holds a reference, so the caller's fonts object must still exist when the
    // harness runs it.
    options.beforeBackends = [&fonts] { fonts = LoadSourceFonts(); };
    return options;
}

LinkRecorder::LinkRecorder() {
    // The opener captures this object, so the destructor has to take it out again. Returning true
    // reports the link as opened.
    ui::SetLinkOpener([this](const std::string& url) {
        opened_.push_back(url);
        return true;
    });
}

LinkRecorder::~LinkRecorder() { ui::SetLinkOpener({}); }

ImGuiWindow* DrawnWindow(std::string_view name) {
    ImGuiWindow* window = ImGui::FindWindowByName(std::string(name).c_str());
    // ImGui keeps a window in its list after it stops being submitted, so finding the name is not
    // enough; Active tells whether it is still in use.
    return window != nullptr && window->Active ? window : nullptr;
}

std::string ChildWindowName(std::string_view parent, std::string_view childId) {
    std::string prefix(parent);
    prefix += '/';
    prefix += childId;
    // ImGui names a child "parent/id_" followed by a hash. The closing underscore keeps the id
    // "list" from matching a child opened as "list2".
    prefix += '_';
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string_view(window->Name).starts_with(prefix)) return window->Name;
    ADD_FAILURE() << "no child window " << prefix;
    return {};
}

ImGuiID TabId(std::string_view window, std::string_view barId, int index) {
    const ImGuiID bar = ItemId(window, barId);
    // Repeats the chain of ImGui's id stack: the bar's id seeds the hash of the index, and that
    // result seeds the hash of the label. A change in how the tab bar nests its ids must be
    // repeated here.
    const ImGuiID tab = ImHashData(&index, sizeof index, bar);
    return ImHashStr("##tab", 0, tab);
}

bool ItemDrawn(ImGuiID id) {
    const UiItem* item = FindUiItem(id);
    // A record can come from an earlier frame, so its frame number must equal the current count.
    return item != nullptr && item->frame == ImGui::GetFrameCount();
}

ImRect ItemRect(ImGuiID id) {
    if (!ItemDrawn(id)) {
        ADD_FAILURE() << "item " << id << " was not drawn in the last frame";
        return ImRect();
    }
    return FindUiItem(id)->rect;
}

Box Box::Of(const ImRect& r) {
    // The casts drop fractions, so an edge at 10.9 becomes 10 and a partly covered last column or
    // row falls outside the box.
    return Box{static_cast<int>(r.Min.x), static_cast<int>(r.Min.y), static_cast<int>(r.Max.x),
               static_cast<int>(r.Max.y)};
}

Image::Pixel Rgb(ImU32 packed) {
    // Red sits in the lowest byte: 0xFF332211 gives r 0x11, g 0x22 and b 0x33.
    return Image::Pixel{static_cast<std::uint8_t>(packed & 0xff), static_cast<std::uint8_t>((packed >> 8) & 0xff),
                        static_cast<std::uint8_t>((packed >> 16) & 0xff), 255};
}

bool SameRegion(const Image& a, const Image& b, Box box) {
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const Image::Pixel p = a.At(x, y);
            const Image::Pixel q = b.At(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
        }
    return true;
}

namespace {

bool Near(Image::Pixel p, Image::Pixel color, int tolerance) {
    return std::abs(p.r - color.r) <= tolerance && std::abs(p.g - color.g) <= tolerance &&
           std::abs(p.b - color.b) <= tolerance;
}

}  // namespace

int CountNear(const Image& image, Box box, Image::Pixel color, int tolerance) {
    int count = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            if (Near(image.At(x, y), color, tolerance)) ++count;
    return count;
}

Span InkSpan(const Image& image, Box box, Image::Pixel color, int tolerance) {
    Span span;
    for (int x = box.x0; x < box.x1; ++x)
        for (int y = box.y0; y < box.y1; ++y)
            if (Near(image.At(x, y), color, tolerance)) {
                // Columns are visited left to right, so first is set once and last moves on with
                // each hit. Hits in columns 12 and 15 give a width of 4, gap included.
                if (span.first < 0) span.first = x;
                span.last = x;
                break;
            }
    return span;
}

Span BrightSpan(const Image& image, Box box, int threshold) {
    Span span;
    for (int x = box.x0; x < box.x1; ++x)
        if (Brightest(image, Box{x, box.y0, x + 1, box.y1}) > threshold) {
            if (span.first < 0) span.first = x;
            span.last = x;
        }
    return span;
}

int Brightest(const Image& image, Box box) {
    // An empty box gives 0.
    int brightest = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const Image::Pixel p = image.At(x, y);
            brightest = std::max({brightest, static_cast<int>(p.r), static_cast<int>(p.g), static_cast<int>(p.b)});
        }
    return brightest;
}

}  // namespace launcher::test
