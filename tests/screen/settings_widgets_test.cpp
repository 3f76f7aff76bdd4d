// The settings form widgets as layout items of a real UI window on a real SDL renderer,
// driven through the UI's input events.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include <imgui_internal.h>

#include "screen/settings_widgets.h"
#include "testkit/screen_scene.h"

namespace launcher {
namespace {

using test::Box;
using test::Image;
using test::ItemDrawn;
using test::ItemId;
using test::ItemRect;
using test::UiHarness;

constexpr std::array<const char*, 3> kNames{"Bir", "İki", "Üç"};

// Each helper draws a body inside the harness's scene window, so item ids are looked up under
// "scene". The bodies capture test locals by reference and run again for every frame drawn, so
// those locals carry the widgets' values from one frame to the next.
class FormWidgets : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui.ok()); }

    // The body drawn in a window over the whole display (800 x 500), from its top-left.
    void Frame(const std::function<void()>& body) { ui.Frame([&] { UiHarness::InScene(body); }); }
    // The pointer is parked in the bottom right corner, away from the rows at the top, so that no
    // hover highlight changes the measured pixels.
    Image Capture(const std::function<void()>& body) {
        ui.MoveMouse(ImVec2(790.0f, 490.0f));
        return ui.Capture([&] { UiHarness::InScene(body); });
    }
    void Click(ImVec2 point, const std::function<void()>& body) {
        ui.Click(point, [&] { UiHarness::InScene(body); });
    }
    // The path lists the id scopes below the window, such as "Birinci/Etkin" for a toggle inside a
    // section.
    static ImGuiID Item(std::string_view path) { return ItemId("scene", path); }

    // Declared before ui, whose options are built from a reference to it, so it is constructed
    // first and destroyed last.
    LauncherFonts fonts;
    UiHarness ui{test::ScreenOptions(fonts, 800, 500)};
};

TEST_F(FormWidgets, TabBarSelectsOnlyAnotherTab) {
    int current = 1;
    int changes = 0;
    const auto body = [&] {
        if (ui::TabBar("##tabs", kNames.data(), 3, current)) ++changes;
    };
    // Rectangles come from drawn items, so one frame has to pass before they can be looked up.
    Frame(body);
    const ImRect tab0 = ItemRect(test::TabId("scene", "##tabs", 0));
    const ImRect tab2 = ItemRect(test::TabId("scene", "##tabs", 2));
    EXPECT_EQ(tab0.GetHeight(), 30.0f);
    // The gaps take 8 pixels in all, leaving (800 - 8) / 3 = 264 for each tab, and the last tab
    // ends flush with the window.
    EXPECT_NEAR(tab0.GetWidth(), (800.0f - 8.0f) / 3.0f, 0.01f);
    EXPECT_NEAR(tab2.Max.x, 800.0f, 0.01f);

    // A click on the tab already selected must not be reported as a change.
    Click(ItemRect(test::TabId("scene", "##tabs", 1)).GetCenter(), body);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(changes, 0);
    Click(tab2.GetCenter(), body);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(changes, 1);

    // With no tabs the bar returns false and registers no item.
    int none = 0;
    Frame([&] { EXPECT_FALSE(ui::TabBar("##empty", kNames.data(), 0, none)); });
    EXPECT_FALSE(ItemDrawn(test::TabId("scene", "##empty", 0)));
}

TEST_F(FormWidgets, SelectorStepsOnlyFromItsArrowsAndWraps) {
    int index = 0;
    bool stepped = false;
    const auto body = [&] { stepped = ui::ChoiceSelector("Seçim", index, 3, kNames.data()); };
    Frame(body);
    const ImRect row = ItemRect(Item("Seçim"));
    EXPECT_EQ(row.GetWidth(), 800.0f);
    EXPECT_EQ(row.GetHeight(), 24.0f);
    const float y = row.GetCenter().y;
    // The label takes 44 percent of the row, so the left arrow starts at x = 352.
    const float leftCell = 0.44f * 800.0f;
    struct Case {
        const char* where;
        float x;
        int from;
        int to;
    };
    // Stepping left from 0 gives 2 and right from 2 gives 0. The edge cases pin the arrows'
    // extent: 352 still counts as the left arrow and 799 is the last pixel of the row, while 377.5
    // is already past the left arrow.
    const Case cases[] = {
        {"left arrow", leftCell + 12.0f, 0, 2},       {"right arrow", 800.0f - 12.0f, 2, 0},
        {"right arrow", 800.0f - 12.0f, 0, 1},        {"left arrow's left edge", leftCell, 1, 0},
        {"right arrow's right edge", 799.0f, 1, 2},   {"label", 40.0f, 1, 1},
        {"value", 600.0f, 1, 1},                      {"gap before the value", leftCell + 25.5f, 1, 1},
    };
    for (const Case& c : cases) {
        index = c.from;
        Click(ImVec2(c.x, y), body);
        EXPECT_EQ(index, c.to) << c.where << " from " << c.from;
        // With three choices a step always lands on another index, so the return value must be
        // true exactly when the index moved.
        EXPECT_EQ(stepped, c.from != c.to) << c.where;
    }
}

TEST_F(FormWidgets, SelectorTooNarrowTakesNoSpace) {
    // The field is 0.56 W - 54 wide; under 20 pixels the row is left out.
    struct Case {
        float width;
        bool laidOut;
    };
    // A width of 125 leaves a field of 0.56 * 125 - 54 = 16 pixels, too narrow; 140 leaves 24.4,
    // enough.
    for (const Case c : {Case{125.0f, false}, Case{140.0f, true}}) {
        int index = 0;
        float after = 0.0f;
        Frame([&] {
            ImGui::BeginChild("narrow", ImVec2(c.width, 200.0f));
            ui::ChoiceSelector("Dar", index, 3, kNames.data());
            // The cursor tells whether the row took space: it stays at the top when the row is
            // left out and moves below 20 when the 24-pixel row is laid out.
            after = ImGui::GetCursorScreenPos().y;
            ImGui::EndChild();
        });
        const std::string child = test::ChildWindowName("scene", "narrow");
        EXPECT_EQ(ItemDrawn(ItemId(child, "Dar")), c.laidOut) << c.width;
        EXPECT_EQ(after > 20.0f, c.laidOut) << c.width;
        if (c.laidOut) continue;
        // Clicks near the right edge, where the right arrow would be, to show that a row left out
        // does not react either.
        Click(ImVec2(c.width - 5.0f, 12.0f), [&] {
            ImGui::BeginChild("narrow", ImVec2(c.width, 200.0f));
            ui::ChoiceSelector("Dar", index, 3, kNames.data());
            ImGui::EndChild();
        });
        EXPECT_EQ(index, 0);
    }
}

TEST_F(FormWidgets, SliderWithoutARangeSitsAtItsMinimum) {
    float value = 5.0f;
    bool changed = false;
    // With equal ends there is no span to divide by when placing the knob or reading the pointer.
    // The starting value 5 also lies outside the range.
    const auto body = [&] { changed = ui::SliderFloatRow("Sabit", value, 3.0f, 3.0f, "%.1f"); };
    const Image image = Capture(body);
    // The knob pokes out above the track at its left end, x = 0.44 W.
    const test::Span knob = test::BrightSpan(image, Box{300, 3, 740, 7}, 0x40);
    EXPECT_NEAR((knob.first + knob.last) * 0.5, 352.0, 2.0);
    // Drawing alone must not pull the value into the range; the click below does that.
    EXPECT_EQ(value, 5.0f);
    Click(ImVec2(600.0f, 12.0f), body);
    EXPECT_EQ(value, 3.0f);
}

TEST_F(FormWidgets, IntSliderRoundsToTheNearestWholeValue) {
    // W = 800: the track runs from x = 352 to 732 (380 pixels); the UI works in whole
    // mouse pixels.
    struct Case {
        int min, max;
        float offset;  // from the track's start
        int result;
    };
    // The first four cases tell rounding from cutting off: truncation would turn 49.74 into 49 and
    // -0.53 into 0, and rounding down would turn -0.47 into -1. The offsets -50 and 500 lie beyond
    // the track and must stop at its ends.
    const Case cases[] = {
        {0, 100, 188.0f, 49},  // 49.47
        {0, 100, 189.0f, 50},  // 49.74
        {-10, 10, 180.0f, -1},  // -0.53
        {-10, 10, 181.0f, 0},   // -0.47
        {-10, 10, -50.0f, -10}, {-10, 10, 500.0f, 10}, {0, 100, 380.0f, 100},
    };
    for (const Case& c : cases) {
        // No case ends at 7, so a change must be reported in each of them.
        int value = 7;
        // Collected over all frames, because the change is reported in the frame where it happens,
        // not necessarily in the last.
        bool changed = false;
        const auto body = [&] { changed |= ui::SliderIntRow("Tam", value, c.min, c.max, "%.0f"); };
        Frame(body);
        // The press lands on the track and the pointer is then dragged to the target, since a
        // press beyond the track's ends could not take hold of the slider. A frame after each
        // input lets the UI act on it before the next.
        ui.MoveMouse(ImVec2(500.0f, 12.0f));
        Frame(body);
        ui.PressMouse();
        Frame(body);
        ui.MoveMouse(ImVec2(352.0f + c.offset, 12.0f));
        Frame(body);
        ui.ReleaseMouse();
        Frame(body);
        EXPECT_EQ(value, c.result) << c.min << ".." << c.max << " at " << c.offset;
        EXPECT_TRUE(changed);
    }
}

TEST_F(FormWidgets, ToggleFlipsOnAClickAnywhereInItsRow) {
    bool flag = false;
    int clicks = 0;
    const auto body = [&] {
        if (ui::Toggle("Anahtar", flag)) ++clicks;
    };
    Frame(body);
    Click(ImVec2(8.0f, 12.0f), body);  // the box
    EXPECT_TRUE(flag);
    Click(ImVec2(700.0f, 12.0f), body);  // far right in the row
    EXPECT_FALSE(flag);
    EXPECT_EQ(clicks, 2);
}

TEST_F(FormWidgets, SectionsKeepEqualLabelsApart) {
    bool first = false;
    bool second = false;
    // Both toggles have the label "Etkin"; only the section's id scope keeps a click on one from
    // reaching the other.
    const auto body = [&] {
        ui::BeginSection("Birinci");
        ui::Toggle("Etkin", first);
        ui::EndSection();
        ui::BeginSection("İkinci");
        ui::Toggle("Etkin", second);
        ui::EndSection();
    };
    Frame(body);
    const ImRect a = ItemRect(Item("Birinci/Etkin"));
    const ImRect b = ItemRect(Item("İkinci/Etkin"));
    EXPECT_EQ(a.Min.y, 22.0f + ImGui::GetStyle().ItemSpacing.y);  // under its 22-pixel heading
    EXPECT_GT(b.Min.y, a.Max.y);
    Click(b.GetCenter(), body);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
}

TEST_F(FormWidgets, SectionScopeBalancesWhenItsHeadingIsScrolledAway) {
    // Sections far down a short scrolled region: headings clipped away still open and close
    // their id scope (an unbalanced one would trip the UI's checks, which the harness counts).
    bool flags[12] = {};
    const auto body = [&] {
        ImGui::BeginChild("short", ImVec2(300.0f, 60.0f));
        for (int i = 0; i < 12; ++i) {
            const std::string title = "Bölüm " + std::to_string(i);
            ui::BeginSection(title.c_str());
            ui::Toggle("Etkin", flags[i]);
            ui::EndSection();
        }
        // Must be called inside the child, as it scrolls the current window.
        ImGui::SetScrollY(ImGui::GetScrollMaxY());
        ImGui::EndChild();
    };
    // The scroll limit is known only after a first frame has measured the content, and a scroll
    // request takes effect in the following frame, so the third frame is the first one drawn
    // scrolled.
    for (int i = 0; i < 3; ++i) Frame(body);
    const std::string child = test::ChildWindowName("scene", "short");
    const ImRect clip = test::DrawnWindow(child)->InnerClipRect;
    // A clipped toggle still has its rectangle recorded, so its position above the visible region
    // can be checked.
    EXPECT_LT(ItemRect(ItemId(child, "Bölüm 0/Etkin")).Max.y, clip.Min.y);  // scrolled away
    EXPECT_TRUE(clip.Overlaps(ItemRect(ItemId(child, "Bölüm 11/Etkin"))));
}

TEST_F(FormWidgets, ComboRowOpensItsListOverTheField) {
    int picked = -1;
    bool open = false;
    const auto body = [&] {
        // While nothing is picked, -1 must not be used as an index, so the preview is empty. The
        // end call belongs only to a begin that returned true.
        open = ui::BeginComboRow("Liste", picked < 0 ? "" : kNames[static_cast<std::size_t>(picked)]);
        if (open) {
            for (int i = 0; i < 3; ++i)
                if (ImGui::Selectable(kNames[static_cast<std::size_t>(i)], picked == i)) picked = i;
            ui::EndComboRow();
        }
    };
    Frame(body);
    // The field's id is the label with "##" in front, so the visible label is not part of the
    // clickable item.
    const ImRect field = ItemRect(Item("##Liste"));
    EXPECT_NEAR(field.Min.x, 352.0f, 0.01f);
    EXPECT_EQ(field.Max.x, 800.0f);
    EXPECT_EQ(field.GetHeight(), 24.0f);
    Click(ImVec2(100.0f, 12.0f), body);  // the label opens nothing
    EXPECT_FALSE(open);
    Click(field.GetCenter(), body);
    EXPECT_TRUE(open);
    // One more frame with the list open, so that its entries are registered before the lookup.
    Frame(body);
    // ImGui gives the popup of an outermost combo this window name, so the entries are found there
    // and not under "scene".
    const test::UiItem* item = test::FindUiItem("##Combo_00", "Üç");
    ASSERT_NE(item, nullptr);
    Click(item->Center(), body);
    EXPECT_EQ(picked, 2);
    // Picking an entry closes the popup, which the begin call reports in the next frame.
    Frame(body);
    EXPECT_FALSE(open);
}

TEST_F(FormWidgets, ComboAtARectangle) {
    int picked = 0;
    bool open = false;
    const auto body = [&] {
        // The two points are opposite corners in screen coordinates, so the box is 124 by 40
        // pixels wherever the layout cursor stands.
        open = ui::BeginComboAt("##kutu", ImVec2(100.0f, 200.0f), ImVec2(224.0f, 240.0f), kNames[picked]);
        if (open) {
            for (int i = 0; i < 3; ++i)
                if (ImGui::Selectable(kNames[static_cast<std::size_t>(i)], picked == i)) picked = i;
            ui::EndComboAt();
        }
    };
    Frame(body);
    const ImRect box = ItemRect(Item("##kutu"));
    EXPECT_EQ(box.Min.x, 100.0f);
    EXPECT_EQ(box.Min.y, 200.0f);
    EXPECT_EQ(box.Max.x, 224.0f);
    EXPECT_EQ(box.Max.y, 240.0f);
    Click(box.GetCenter(), body);
    Frame(body);
    const test::UiItem* item = test::FindUiItem("##Combo_00", "İki");
    ASSERT_NE(item, nullptr);
    EXPECT_GE(item->rect.Min.y, 240.0f);  // the list opens below the box
    Click(item->Center(), body);
    EXPECT_EQ(picked, 1);
}

// Every form widget inside a disabled block: drawn dimmed, deaf to clicks.
TEST_F(FormWidgets, DisabledBlockDimsAndIgnoresClicks) {
    // The closures refer to the shared values below. Each value belongs to one widget, so a
    // failure in one does not upset the checks of the next.
    struct Widget {
        const char* name;
        std::function<void()> draw;          // one row at the window's top
        std::function<bool()> unchanged;     // its value is as it started
    };
    bool flag = false;
    int index = 0;
    float value = 0.5f;
    int whole = 50;
    int tab = 0;
    bool comboOpen = false;
    const Widget widgets[] = {
        {"toggle", [&] { ui::Toggle("Anahtar", flag); }, [&] { return !flag; }},
        {"selector", [&] { ui::ChoiceSelector("Seçim", index, 3, kNames.data()); }, [&] { return index == 0; }},
        {"slider", [&] { ui::SliderFloatRow("Kaydırıcı", value, 0.0f, 1.0f, "%.2f"); }, [&] { return value == 0.5f; }},
        {"int slider", [&] { ui::SliderIntRow("Tam", whole, 0, 100, "%.0f"); }, [&] { return whole == 50; }},
        {"tab bar", [&] { ui::TabBar("##tabs", kNames.data(), 3, tab); }, [&] { return tab == 0; }},
        {"combo row",
         [&] {
             // Has no value to compare, so staying closed is what counts as unchanged.
             comboOpen = ui::BeginComboRow("Liste", "Bir");
             if (comboOpen) ui::EndComboRow();
         },
         [&] { return !comboOpen; }},
    };
    // 30 pixels high to take in the tab bar, the tallest of these rows.
    const Box row{0, 0, 800, 30};
    for (const Widget& w : widgets) {
        SCOPED_TRACE(w.name);
        const auto enabled = [&] { w.draw(); };
        const auto disabled = [&] {
            ImGui::BeginDisabled(true);
            w.draw();
            ImGui::EndDisabled();
        };
        // The enabled picture is the measure for the dimmed one. The parked pointer touches no
        // widget, so drawing it enabled leaves the value as it was.
        const int bright = test::Brightest(Capture(enabled), row);
        const int dim = test::Brightest(Capture(disabled), row);
        // A ratio rather than a fixed level, because the widgets differ in how bright they are
        // when enabled.
        EXPECT_LT(dim, bright * 0.8);
        // Clicks all over the row: the arrows, the track's far end, the tabs, the field.
        for (const float x : {12.0f, 364.0f, 600.0f, 788.0f}) Click(ImVec2(x, 12.0f), disabled);
        Frame(disabled);
        EXPECT_TRUE(w.unchanged());
    }
}

}  // namespace
}  // namespace launcher
