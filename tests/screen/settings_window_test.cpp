// The settings window opened from the main screen, driven through the UI's input events on
// a real SDL renderer: arrow selectors, sliders, check boxes, combo lists, dimmed rows and
// the footer, checked by the settings record, the request flags and the pixels.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "core/game_settings.h"
#include "screen/main_screen.h"
#include "screen/widgets.h"
#include "testkit/screen_scene.h"
#include "testkit/stored_settings.h"
#include "testkit/testkit.h"

namespace launcher {
namespace {

using test::Box;
using test::Image;
using test::ItemDrawn;
using test::ItemId;
using test::ItemRect;
using nlohmann::json;
using test::StoredChanges;
using test::StoredValues;

// In Dear ImGui, text after "##" is part of an item's or window's ID but is not displayed as its
// label. The item and child-window lookups below start from this name, so it has to match the
// window's name exactly.
constexpr const char* kWindow = "##Ayarlar";
// Indexed by state.settingsTab, so the order must match Tab: kSound is 3 and selects
// "##tab_sound". An entry out of place would send each row lookup of that tab to the wrong child
// window.
constexpr std::array<const char*, 6> kRegions{"##tab_screen", "##tab_graphics", "##tab_effects",
                                              "##tab_sound",  "##tab_advanced", "##tab_game"};
// Left unscoped so that a value converts to the int kept in state.settingsTab and compares
// directly with the loop counters of the table tests.
enum Tab { kScreen, kGraphics, kEffects, kSound, kAdvanced, kGame };

// Fixture that draws the whole main screen with the settings window open. Helpers queue mouse
// input, draw frames so the UI reacts, and leave the result in state, which the tests then read.
// Rows are named by path and looked up in the tab that state.settingsTab selects, so call ShowTab
// before any helper that takes a path. Each test gets a fresh fixture and therefore starts from
// default settings.
class SettingsWindow : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test draws on a
        // harness that failed to start.
        ASSERT_TRUE(ui.ok());
        // Opened by assignment rather than by a click; TabsSwitchTheRegionAndSurviveReopening
        // covers the button on the main screen.
        state.settingsOpen = true;
        // The three adapter lists run in parallel: entry i of each describes adapter i, and
        // state.selectedGpu is that index. Extend them together.
        state.gpuNames = {"Otomatik (Varsayılan)", "Test GPU", "Test GPU #2"};
        state.gpuLuids = {"", "0000000000001111", "0000000000002222"};
        // Adapter 2 is the one without D3D12. GraphicsApiNotes relies on it to get the warning for
        // "dx12", and on adapter 1 to get none.
        state.gpuSupportsD3D12 = {1, 1, 0};
        // The position in this list is what displayModeIndex stores; 1920 x 1080 is index 2, which
        // AdapterAndResolutionCombos expects after picking it.
        state.displayModes = {{1280, 720, "1280 x 720"}, {1600, 900, "1600 x 900"}, {1920, 1080, "1920 x 1080"}};
    }

    // The closure reads the fixture's members each time it runs, so a change to state between two
    // frames shows in the next one. It captures this and must not outlive the fixture.
    std::function<void()> Draw() {
        return [this] { ui::DrawMainScreen(state, textures, fonts, window, &running); };
    }
    void Frame() { ui.Frame(Draw()); }
    // The mouse is parked first, so that a highlight under the pointer cannot make two captures
    // differ when the tests compare them pixel by pixel.
    Image Capture() {
        MouseAway();
        return ui.Capture(Draw());
    }
    // The panel starts at x = (1180 - 660) / 2 = 260, so x = 4 lies well left of it and hovers
    // none of its rows.
    void MouseAway() { ui.MoveMouse(ImVec2(4.0f, 300.0f)); }

    // Sets the index directly instead of clicking the tab, then draws once so that the new tab's
    // items exist when a test asks for their rectangles.
    void ShowTab(Tab tab) {
        state.settingsTab = tab;
        Frame();
    }
    // Follows state.settingsTab at the time of the call, so a row ID computed before a tab change
    // belongs to the old tab's region.
    std::string Region() const { return test::ChildWindowName(kWindow, kRegions[static_cast<std::size_t>(state.settingsTab)]); }
    // A row of the shown tab by "Section/Label" (the label may hold a slash itself).
    ImGuiID Row(std::string_view path) const {
        // Only the first slash separates section from label. "Hava Durumu ve Günün Saati/Hava/Saat
        // Kaynağı" gives the section "Hava Durumu ve Günün Saati" and the label "Hava/Saat
        // Kaynağı", so a section name itself cannot contain a slash.
        const std::size_t slash = path.find('/');
        const std::string label(path.substr(slash + 1));
        // Repeats ImGui's nesting of IDs: the label is hashed with the section's ID as the seed.
        // That keeps "Etkin" under "Çevre Sesleri" apart from "Etkin" under "Arkaplan Müzik". The
        // size 0 means a zero-terminated string, which is why the label was copied out of the
        // view.
        return ImHashStr(label.c_str(), 0, ItemId(Region(), path.substr(0, slash)));
    }

    // Scrolls the tab's region with the mouse wheel until the row lies inside it.
    ImRect Reveal(ImGuiID id) {
        // Each pass draws first, so the wheel event queued by the previous pass has taken effect
        // before the row is looked up again. The limit of 40 turns a row that does not exist into
        // a test failure instead of an endless loop.
        for (int i = 0; i < 40; ++i) {
            Frame();
            ImGuiWindow* region = test::DrawnWindow(Region());
            if (region == nullptr) break;
            // The row must lie completely inside the clip rectangle. A row cut off at the edge
            // would give a rectangle whose centre or arrow cells could be outside the region,
            // where a click misses them.
            const ImRect clip = region->InnerClipRect;
            if (ItemDrawn(id) && clip.Contains(test::FindUiItem(id)->rect)) return test::FindUiItem(id)->rect;
            // ImGui sends the wheel to the window under the mouse, so the pointer has to be over
            // the region before the event is queued.
            ui.MoveMouse(clip.GetCenter());
            // A negative step scrolls down, and this is the only direction used. Within one tab,
            // rows that need scrolling should therefore be visited from top to bottom.
            ImGui::GetIO().AddMouseWheelEvent(0.0f, -1.0f);
        }
        // ASSERT macros need a function returning void, so the failure is recorded without leaving
        // the test. The caller goes on with an empty rectangle at the origin, and later failures
        // in the same test may only be consequences of this one.
        ADD_FAILURE() << "row " << id << " never came into view";
        return ImRect();
    }

    // Parks the mouse and draws once more after the click, so the next lookup sees the layout that
    // follows from the changed state, for example a closed window or a row that has moved.
    void ClickAt(ImVec2 point) {
        ui.Click(point, Draw());
        MouseAway();
        Frame();
    }
    // A selector row's cells and field.
    void ClickRight(std::string_view path) {
        // The arrow cell is 24 wide at the row's right end, so 12 in from the edge is its middle.
        const ImRect r = Reveal(Row(path));
        ClickAt(ImVec2(r.Max.x - 12.0f, r.GetCenter().y));
    }
    void ClickLeft(std::string_view path) {
        const ImRect r = Reveal(Row(path));
        // The control part of a row starts at 44% of its width, after the label. The left arrow
        // cell comes first there, and 12 further is its middle.
        ClickAt(ImVec2(r.Min.x + 0.44f * r.GetWidth() + 12.0f, r.GetCenter().y));
    }
    // Presses the label part, which on a selector row must have no effect;
    // FrameLimitWrapsAroundAndShowsUnknownValuesAsUnlimited relies on this.
    void ClickLabel(std::string_view path) {
        const ImRect r = Reveal(Row(path));
        ClickAt(ImVec2(r.Min.x + 30.0f, r.GetCenter().y));
    }
    void ClickField(std::string_view path) {
        const ImRect r = Reveal(Row(path));
        // Skips the 24 wide arrow cell and the gap of 3 after it, then goes 20 into the value
        // field, clear of both arrows.
        ClickAt(ImVec2(r.Min.x + 0.44f * r.GetWidth() + 24.0f + 3.0f + 20.0f, r.GetCenter().y));
    }
    // Presses a slider's track at the fraction of its length, optionally moves while held,
    // and releases.
    void Drag(std::string_view path, float fraction, float moveTo) {
        // The track runs from 44% of the row's width to 68 before its right edge; the rest holds
        // the printed value. For a row from 0 to 500 that is 220 to 432, so the fraction 0.5 lands
        // on x = 326. These offsets must follow the slider's layout, and the ToneSlider and
        // StoredIntensity tests repeat them.
        const ImRect r = Reveal(Row(path));
        const float x0 = r.Min.x + 0.44f * r.GetWidth();
        const float x1 = r.Max.x - 68.0f;
        const float y = r.GetCenter().y;
        // The pointer arrives a frame before the press, because ImGui has to see the slider
        // hovered before a press can activate it.
        ui.MoveMouse(ImVec2(x0 + fraction * (x1 - x0), y));
        Frame();
        ui.PressMouse();
        Frame();
        // moveTo is not limited to 0..1. With -1.0 the held mouse ends one whole track length left
        // of the track, which tests how the slider clamps.
        ui.MoveMouse(ImVec2(x0 + moveTo * (x1 - x0), y));
        Frame();
        // Released before the mouse is parked; the other way round the slider would still be held
        // and would follow the pointer to the left end.
        ui.ReleaseMouse();
        MouseAway();
        Frame();
    }
    // Moving to the place already pressed changes nothing, so this form amounts to a plain click
    // on the track.
    void Drag(std::string_view path, float fraction) { Drag(path, fraction, fraction); }
    // Opens a combo row's list and picks the entry with this text.
    void Pick(std::string_view path, std::string_view entry) {
        // Opens the list with one click and chooses with a second. "##Combo_00" is the name ImGui
        // gives the popup of a combo that is not nested in another popup, so the same lookup works
        // for each combo row.
        ClickAt(Reveal(Row(path)).GetCenter());
        Frame();  // a new list is placed once its size is known
        const test::UiItem* item = test::FindUiItem("##Combo_00", entry);
        // Guards the dereference below. In a helper, a fatal assertion leaves only the helper, so
        // the calling test still runs its own checks afterwards.
        ASSERT_NE(item, nullptr) << path << ": no entry " << entry;
        ClickAt(item->Center());
    }
    // The value a slider prints right of its track.
    Box SliderValueBox(std::string_view path) {
        // Starts 56 before the right edge, 12 past the end of the track, so a knob standing at the
        // far right is mostly kept out of a comparison meant for the printed number.
        const ImRect r = Reveal(Row(path));
        return Box{static_cast<int>(r.Max.x - 56.0f), static_cast<int>(r.Min.y), static_cast<int>(r.Max.x + 2.0f),
                   static_cast<int>(r.Max.y)};
    }

    // The value shown between a selector's arrows.
    Box FieldBox(std::string_view path) {
        // 27 is the arrow cell of 24 plus the gap of 3. A further inset of 2 on each side, 29 in
        // all on the right, keeps the arrows and the field's border out of the comparison.
        const ImRect r = Reveal(Row(path));
        const float left = r.Min.x + 0.44f * r.GetWidth() + 27.0f;
        return Box{static_cast<int>(left + 2), static_cast<int>(r.Min.y + 2), static_cast<int>(r.Max.x - 29),
                   static_cast<int>(r.Max.y - 2)};
    }
    // A row's label, right of where a check box has its box: dimmed rows draw it darker.
    Box LabelBox(std::string_view path) {
        // Ends at 40% of the width, before the control part begins at 44%, so a bright value or
        // arrow cannot pass for a bright label.
        const ImRect r = Reveal(Row(path));
        return Box{static_cast<int>(r.Min.x + 18), static_cast<int>(r.Min.y), static_cast<int>(r.Min.x + 0.40f * r.GetWidth()),
                   static_cast<int>(r.Max.y)};
    }
    bool Dimmed(std::string_view path) {
        // The box comes before the picture because finding it may scroll the region; taken the
        // other way round, it would be laid over an image from before the scroll.
        const Box box = LabelBox(path);
        const Image image = Capture();
        const int brightest = test::Brightest(image, box);
        // Brightness from 160 to 180 counts as neither state and fails the test. A label at 170,
        // say, is reported here instead of silently counting as not dimmed, so a change of colours
        // is noticed.
        EXPECT_TRUE(brightest > 180 || brightest < 160) << path << ": label brightness " << brightest;
        return brightest < 160;
    }

    // Must be declared before ui: members are initialised in the order of declaration, and ui's
    // initialiser hands fonts to ScreenOptions.
    LauncherFonts fonts;
    test::UiHarness ui{test::ScreenOptions(fonts)};
    UiState state;
    LauncherTextures textures;
    MainWindow window;
    bool running = true;
    test::LinkRecorder browser;  // no browser, whatever is clicked
};

// --- Window, tabs and footer -----------------------------------------------------------

TEST_F(SettingsWindow, CentredPanelWithSixTabs) {
    Frame();
    ImGuiWindow* panel = test::DrawnWindow(kWindow);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Size.x, 660.0f);
    // The screen is 1180 x 680. The panel keeps a margin of 24 above and below, which leaves it a
    // height of 632.
    EXPECT_EQ(panel->Size.y, 680.0f - 48.0f);
    EXPECT_EQ(panel->Pos.x, (1180.0f - 660.0f) / 2.0f);
    EXPECT_EQ(panel->Pos.y, 24.0f);
    const ImRect first = ItemRect(test::TabId(kWindow, "##opttabs", 0));
    const ImRect last = ItemRect(test::TabId(kWindow, "##opttabs", 5));
    EXPECT_EQ(first.Min.x, panel->Pos.x + 22.0f);
    EXPECT_EQ(first.Min.y, panel->Pos.y + 56.0f);
    EXPECT_EQ(first.GetHeight(), 30.0f);
    EXPECT_NEAR(last.Max.x, panel->Pos.x + 660.0f - 22.0f, 0.01f);
    // Margins of 22 on both sides and five gaps that together take 20 leave 596 for six tabs,
    // about 99.33 each. That is no whole number, hence the tolerance here and on the last tab's
    // edge.
    EXPECT_NEAR(first.GetWidth(), (660.0f - 44.0f - 20.0f) / 6.0f, 0.01f);
}

// Where the panel's draw list holds vertices of a colour (alpha ignored) within an area.
ImRect VerticesOf(ImGuiWindow* window, ImU32 color, const ImRect& area) {
    // Starts inside out, so with no matching vertex Max stays below Min. Callers check Max.x >
    // Min.x before they trust the box.
    ImRect box(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    // ImGui packs alpha in the top byte, and the mask drops it. Transparent vertices at the soft
    // edge of a line thus count too and can widen the box by about a pixel. The draw list is that
    // of the last frame, so draw before calling.
    for (const ImDrawVert& v : window->DrawList->VtxBuffer)
        if ((v.col & 0x00ffffffu) == (color & 0x00ffffffu) && area.Contains(v.pos)) box.Add(v.pos);
    return box;
}

// Measures the decoration from the panel's vertices instead of from pixels, so each part can be
// found by its colour and position even where other parts are drawn close by.
TEST_F(SettingsWindow, TitleRuleAndCornerBracketEndClearOfTheCloseIcon) {
    MouseAway();
    Frame();
    ImGuiWindow* panel = test::DrawnWindow(kWindow);
    ASSERT_NE(panel, nullptr);
    const ImVec2 p0 = panel->Pos;
    const ImVec2 p1(p0.x + panel->Size.x, p0.y + panel->Size.y);
    const ImRect icon = ItemRect(ItemId(kWindow, "##optclose"));
    EXPECT_EQ(icon.Min.x, p1.x - 46.0f);  // the icon stays where it was
    EXPECT_EQ(icon.Min.y, p0.y + 12.0f);
    EXPECT_EQ(icon.GetWidth(), 26.0f);
    EXPECT_EQ(icon.GetHeight(), 22.0f);

    // The bronze rule right of the title, on the band's middle line.
    const float cy = p0.y + 23.0f;
    // Searches only a band 3 high around the title's middle line, from the panel's centre to the
    // right, so the frame's other lines of the same colour stay out.
    const ImRect rule = VerticesOf(panel, ui::kBronzeLineColor,
                                   ImRect(ImVec2((p0.x + p1.x) * 0.5f, cy - 1.5f), ImVec2(p1.x - 8.0f, cy + 1.5f)));
    ASSERT_TRUE(rule.Max.x > rule.Min.x);
    // With the panel's right edge at 920 the icon begins at 874, so the rule has to end between
    // 866 and 874: short of the icon, but less than 8 away from it.
    EXPECT_LT(rule.Max.x, icon.Min.x);
    EXPECT_GT(rule.Max.x, icon.Min.x - 8.0f);  // yet it still runs up to the icon
    const ImRect left = VerticesOf(panel, ui::kBronzeLineColor,
                                   ImRect(ImVec2(p0.x + 8.0f, cy - 1.5f), ImVec2((p0.x + p1.x) * 0.5f, cy + 1.5f)));
    EXPECT_NEAR(left.Min.x, p0.x + 26.0f, 2.5f);  // the left rule starts where it did

    // The gold bracket of the top-right corner, apart from the rivet beside it.
    ImRect bracket(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    // The rivet shares the bracket's colour and lies inside the searched corner, so vertices
    // within 3.5 of its centre are left out. Counted in, they would widen the box and falsify the
    // checks on the bracket's extent.
    const ImVec2 rivet(p1.x - 20.0f, p0.y + 16.0f);
    for (const ImDrawVert& v : panel->DrawList->VtxBuffer) {
        const bool gold = (v.col & 0x00ffffffu) == (ui::kGoldColor & 0x00ffffffu);
        const bool corner = v.pos.x > icon.Min.x - 12.0f && v.pos.y < p0.y + 40.0f;
        const bool onRivet = ImLengthSqr(ImVec2(v.pos.x - rivet.x, v.pos.y - rivet.y)) < 3.5f * 3.5f;
        if (gold && corner && !onRivet) bracket.Add(v.pos);
    }
    // Needed before the overlap check: an empty, inside-out box overlaps nothing and would let
    // that check succeed without any bracket having been drawn.
    ASSERT_TRUE(bracket.Max.x > bracket.Min.x);
    EXPECT_FALSE(bracket.Overlaps(icon)) << bracket.Min.x << "," << bracket.Min.y << " - " << bracket.Max.x << ","
                                         << bracket.Max.y;
    // Its corner and its arm down stay: 12 in from the corner, 18 long.
    EXPECT_NEAR(bracket.Max.x, p1.x - 12.0f, 2.5f);  // lines carry a fringe of their own
    EXPECT_NEAR(bracket.Min.y, p0.y + 12.0f, 2.5f);
    EXPECT_NEAR(bracket.Max.y, p0.y + 30.0f, 2.5f);
}

TEST_F(SettingsWindow, TabsSwitchTheRegionAndSurviveReopening) {
    for (int tab = 0; tab < 6; ++tab) {
        // Draws before the tab is looked up, which the first pass needs because nothing has been
        // drawn until then.
        Frame();
        ClickAt(ItemRect(test::TabId(kWindow, "##opttabs", tab)).GetCenter());
        EXPECT_EQ(state.settingsTab, tab);
        EXPECT_NE(test::DrawnWindow(Region()), nullptr) << kRegions[static_cast<std::size_t>(tab)];
    }
    // The selected tab again: nothing changes.
    ClickAt(ItemRect(test::TabId(kWindow, "##opttabs", 5)).GetCenter());
    // The loop leaves the last tab, 5, selected; the same index is expected again after the window
    // has been closed and reopened below.
    EXPECT_EQ(state.settingsTab, 5);

    ClickAt(ItemRect(ItemId(kWindow, "##optclose")).GetCenter());
    EXPECT_FALSE(state.settingsOpen);
    EXPECT_EQ(test::DrawnWindow(kWindow), nullptr);
    ClickAt(ItemRect(ItemId("launcher", "##opts")).GetCenter());
    EXPECT_TRUE(state.settingsOpen);
    EXPECT_EQ(state.settingsTab, 5);
}

TEST_F(SettingsWindow, FooterSavesResetsAndCloses) {
    Frame();
    ClickAt(ItemRect(ItemId(kWindow, "Kaydet")).GetCenter());
    // The screen itself saves nothing. It raises a flag in state for its caller, and the flag
    // stays set until someone clears it, so the tests look at the flag.
    EXPECT_TRUE(state.saveRequested);
    EXPECT_TRUE(state.settingsOpen);  // the window stays open
    EXPECT_FALSE(state.defaultsRequested);

    ClickAt(ItemRect(ItemId(kWindow, "Varsayılan")).GetCenter());
    EXPECT_TRUE(state.defaultsRequested);
    EXPECT_TRUE(state.settingsOpen);

    // The rectangles are read while the window is still open; once "Kapat" has been clicked, the
    // buttons are no longer drawn.
    const ImRect save = ItemRect(ItemId(kWindow, "Kaydet"));
    const ImRect reset = ItemRect(ItemId(kWindow, "Varsayılan"));
    const ImRect close = ItemRect(ItemId(kWindow, "Kapat"));
    EXPECT_EQ(save.GetWidth(), 112.0f);
    EXPECT_EQ(save.GetHeight(), 32.0f);
    EXPECT_EQ(reset.Min.y, save.Min.y);  // one row
    EXPECT_EQ(close.Min.y, save.Min.y);
    EXPECT_EQ(reset.Min.x, save.Max.x + 9.0f);
    EXPECT_EQ(close.Min.x, reset.Max.x + 9.0f);

    ClickAt(close.GetCenter());
    EXPECT_FALSE(state.settingsOpen);
}

// What the player is told about settings.json stands in the footer, above the buttons,
// which keep their place; the tab's region gives up the room.
TEST_F(SettingsWindow, TheSettingsNoticeStandsInTheFooterAboveTheButtons) {
    Frame();
    // The layout without a notice is the reference: buttons must stay exactly here, while the
    // region above them shrinks and later returns to this height.
    const ImRect plainSave = ItemRect(ItemId(kWindow, "Kaydet"));
    const float plainRegion = test::DrawnWindow(Region())->Size.y;
    ImGuiWindow* panel = test::DrawnWindow(kWindow);
    ASSERT_NE(panel, nullptr);
    const int x0 = static_cast<int>(panel->Pos.x + 22.0f);
    const int x1 = static_cast<int>(panel->Pos.x + panel->Size.x - 22.0f);
    // Allows 19 per line although a line takes 15, so for three lines the box is 64 high where the
    // notice needs 52. It is meant for showing that no notice is there, so too large is better
    // than too small.
    const auto above = [&](float lines) {
        return Box{x0, static_cast<int>(plainSave.Min.y - lines * 19.0f - 7.0f), x1, static_cast<int>(plainSave.Min.y - 2.0f)};
    };
    const Image none = Capture();
    const Image::Pixel gold = test::Rgb(0xff4ba2c9);
    const Image::Pixel red = test::Rgb(0xff6262ec);
    EXPECT_EQ(test::CountNear(none, above(3), gold, 30), 0);

    const struct {
        SettingsNotice notice;
        Image::Pixel color;
        int lines;
    } cases[] = {
        {{"settings.json okunamadı: dosya bozuk ya da tanınmayan bir biçimde. Pencerede varsayılan ayarlar "
          "gösteriliyor. Kaydettiğinizde dosya baştan oluşturulur; eski hâlinin bir kopyası settings.json.bak "
          "olarak saklanır.",
          "settings.json okunamadı", false},
         gold, 3},
        {{"Ayarlar kaydedilemedi: settings.json adında bir klasör var.", "Ayarlar kaydedilemedi", true}, red, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice.text);
        // Assigned before the capture, which draws the frame that lays the notice out. The sizes
        // read afterwards come from that frame.
        state.settingsNotice = c.notice;
        const Image image = Capture();
        const ImRect save = ItemRect(ItemId(kWindow, "Kaydet"));
        EXPECT_EQ(save.Min.x, plainSave.Min.x) << "the buttons keep their place";
        EXPECT_EQ(save.Min.y, plainSave.Min.y);
        // The region gives up the text's lines and one spacing.
        const float given = plainRegion - test::DrawnWindow(Region())->Size.y;
        // Three lines cost 3 * 15 + 7 = 52 and one line costs 22. This also fixes how many lines
        // each text may wrap to at the panel's width.
        EXPECT_NEAR(given, static_cast<float>(c.lines) * 15.0f + 7.0f, 0.5f);
        const Box text{x0, static_cast<int>(save.Min.y - given), x1, static_cast<int>(save.Min.y - 2.0f)};
        // Counting pixels shows that the notice has its own colour; the width check after it rules
        // out that they all belong to some small coloured spot.
        EXPECT_GT(test::CountNear(image, text, c.color, 30), 40);
        EXPECT_GT(test::InkSpan(image, text, c.color, 30).Width(), 200);
        EXPECT_LE(test::InkSpan(image, text, c.color, 30).last, x1) << "wrapped within the window";
        ClickAt(save.GetCenter());
        EXPECT_TRUE(state.saveRequested);
        // The screen does not take the flag back, so without this the second case would pass on
        // the first case's click.
        state.saveRequested = false;
    }
    state.settingsNotice = {};
    // Capture draws a frame without the notice, and the height check after it needs that frame.
    EXPECT_EQ(test::CountNear(Capture(), above(3), gold, 30), 0);
    EXPECT_EQ(test::DrawnWindow(Region())->Size.y, plainRegion);
}

// --- "Ekran" -----------------------------------------------------------------------------

TEST_F(SettingsWindow, FrameLimitWrapsAroundAndShowsUnknownValuesAsUnlimited) {
    ShowTab(kScreen);
    const std::string row = "Kare Hızı/FPS Sınırı";
    // Found before the captures, so that any scrolling is done and the pictures compared show the
    // row at the same place.
    const Box field = FieldBox(row);
    state.settings.fpsLimit = 0;
    const Image unlimited = Capture();
    state.settings.fpsLimit = 75;
    EXPECT_TRUE(test::SameRegion(Capture(), unlimited, field));  // 75 shows "Sınırsız"
    state.settings.fpsLimit = 30;
    // Counter-check: if the box missed the value, the comparison above would succeed for any
    // number, and this one would fail.
    EXPECT_FALSE(test::SameRegion(Capture(), unlimited, field));

    struct Case {
        int stored;
        bool right;
        int result;
    };
    // 75 is no option and counts as the unlimited entry, which is stored as 0. One step right from
    // there gives 30, the first limit, and one step left wraps to 360, the last. From 360 a step
    // right wraps back to 0.
    const Case cases[] = {{75, true, 30}, {75, false, 360}, {0, false, 360}, {360, true, 0}, {144, true, 165},
                          {165, false, 144}};
    for (const Case& c : cases) {
        state.settings.fpsLimit = c.stored;
        if (c.right)
            ClickRight(row);
        else
            ClickLeft(row);
        EXPECT_EQ(state.settings.fpsLimit, c.result) << c.stored << (c.right ? " right" : " left");
    }
    // The label and the value are no buttons.
    state.settings.fpsLimit = 60;
    ClickLabel(row);
    ClickField(row);
    EXPECT_EQ(state.settings.fpsLimit, 60);
}

TEST_F(SettingsWindow, IndexAndValueSelectorsOfTheScreenTab) {
    ShowTab(kScreen);
    // 2 is the last mode, so the pair of clicks checks the wrap in both directions: 2 to 0 and
    // back to 2.
    state.settings.windowMode = 2;
    ClickRight("Cihaz/Pencere Modu");
    EXPECT_EQ(state.settings.windowMode, 0);
    ClickLeft("Cihaz/Pencere Modu");
    EXPECT_EQ(state.settings.windowMode, 2);
    state.settings.uiScale = 200;
    ClickRight("Arayüz/Arayüz Ölçeği");
    EXPECT_EQ(state.settings.uiScale, 100);
    ClickRight("Arayüz/Arayüz Ölçeği");
    EXPECT_EQ(state.settings.uiScale, 125);
    // A check box reacts over its whole row, so the middle of the row is enough, although the box
    // stands at the left.
    ClickAt(Reveal(Row("Kare Hızı/VSync")).GetCenter());
    EXPECT_TRUE(state.settings.vsync);
    ClickAt(Reveal(Row("Kare Hızı/Düşük Güç Modu")).GetCenter());
    EXPECT_TRUE(state.settings.lowPower);
}

TEST_F(SettingsWindow, GraphicsApiNotes) {
    ShowTab(kScreen);
    // A note takes a line between "Grafik API" and "Çözünürlük".
    const auto gap = [&] {
        // Draws first, because the note follows from the state just set. Without a note only the
        // normal row spacing lies between the two rows, so a gap above 20 means that a line of
        // text stands there.
        Frame();
        return ItemRect(Row("Cihaz/##Çözünürlük")).Min.y - ItemRect(Row("Cihaz/Grafik API")).Max.y;
    };
    struct Case {
        const char* api;
        int gpu;
        bool note;
    };
    // The last two cases give the same result for different reasons: adapter 2 is listed without
    // D3D12, and 7 is past the end of the three entries, which must be handled as unsupported
    // rather than read from the list.
    const Case cases[] = {{"auto", 0, true},  {"vk", 2, true},  {"dx11", 2, false},
                          {"dx12", 1, false}, {"dx12", 2, true}, {"dx12", 7, true}};
    for (const Case& c : cases) {
        state.settings.graphicsApi = c.api;
        state.selectedGpu = c.gpu;
        EXPECT_EQ(gap() > 20.0f, c.note) << c.api << " on adapter " << c.gpu;
    }
    // The warning is the longer text.
    const ImRect api = ItemRect(Row("Cihaz/Grafik API"));
    const Box note{static_cast<int>(api.Min.x), static_cast<int>(api.Max.y + 3), static_cast<int>(api.Max.x),
                   static_cast<int>(api.Max.y + 24)};
    state.settings.graphicsApi = "auto";
    const test::Span automatic = test::BrightSpan(Capture(), note, 0x48);
    // selectedGpu is still 7 from the last case of the loop, and that is what makes "dx12" produce
    // the warning here.
    state.settings.graphicsApi = "dx12";
    const test::Span warning = test::BrightSpan(Capture(), note, 0x48);
    // The gap only tells that some note is shown. The difference in width tells which one, since
    // it has to exceed 150 pixels.
    EXPECT_GT(warning.Width(), automatic.Width() + 150);

    // The selector stores "dx12" even where the adapter lacks it, and asks for no save.
    state.settings.graphicsApi = "auto";
    // Two steps right lead from "auto" to "dx12" and a third returns to "auto". The adapter
    // without D3D12 stays selected throughout, so the selector is shown not to skip the
    // unsupported choice.
    state.selectedGpu = 2;
    ClickRight("Cihaz/Grafik API");
    ClickRight("Cihaz/Grafik API");
    EXPECT_EQ(state.settings.graphicsApi, "dx12");
    EXPECT_FALSE(state.saveRequested);
    ClickRight("Cihaz/Grafik API");
    EXPECT_EQ(state.settings.graphicsApi, "auto");
}

TEST_F(SettingsWindow, AdapterAndResolutionCombos) {
    ShowTab(kScreen);
    ClickAt(ItemRect(Row("Cihaz/##Ekran Kartı")).GetCenter());
    // The popup needs this extra frame before its entries have the positions that the click below
    // uses.
    Frame();
    const test::UiItem* second = test::FindUiItem("##Combo_00", "Test GPU #2");
    ASSERT_NE(second, nullptr);
    ClickAt(second->Center());
    EXPECT_EQ(state.selectedGpu, 2);

    // -1 previews the first mode; a pick stores the index and the size.
    const Box preview = Box::Of(ItemRect(Row("Cihaz/##Çözünürlük")));
    // Index 0 is drawn first as the reference picture. The step to index 1 afterwards proves that
    // the compared box really shows the selected mode.
    state.settings.displayModeIndex = 0;
    const Image first = Capture();
    state.settings.displayModeIndex = -1;
    EXPECT_TRUE(test::SameRegion(Capture(), first, preview));
    state.settings.displayModeIndex = 1;
    EXPECT_FALSE(test::SameRegion(Capture(), first, preview));

    ClickAt(ItemRect(Row("Cihaz/##Çözünürlük")).GetCenter());
    Frame();
    const test::UiItem* big = test::FindUiItem("##Combo_00", "1920 x 1080");
    ASSERT_NE(big, nullptr);
    ClickAt(big->Center());
    EXPECT_EQ(state.settings.displayModeIndex, 2);
    // Width and height are copied from the chosen mode along with its index, and the table of rows
    // below shows that these two are what ends up in the file.
    EXPECT_EQ(state.settings.width, 1920);
    EXPECT_EQ(state.settings.height, 1080);
}

TEST_F(SettingsWindow, EmptyDisplayModeListHidesTheResolutionRow) {
    ShowTab(kScreen);
    // Measured while the list is still filled; the later check expects the row to move up by
    // exactly one row of 24 and one spacing of 7.
    const float withModes = ItemRect(Row("Cihaz/Pencere Modu")).Min.y;
    EXPECT_TRUE(ItemDrawn(Row("Cihaz/##Çözünürlük")));
    state.displayModes.clear();
    Frame();
    EXPECT_FALSE(ItemDrawn(Row("Cihaz/##Çözünürlük")));
    EXPECT_EQ(ItemRect(Row("Cihaz/Pencere Modu")).Min.y, withModes - 24.0f - 7.0f);
}

// --- "Grafik" ----------------------------------------------------------------------------

TEST_F(SettingsWindow, AnisotropyShowsPowersOfTwoAndElseSixteen) {
    ShowTab(kGraphics);
    const std::string row = "Kalite/Anizotropik";
    const Box field = FieldBox(row);
    // 16 serves as the reference because a stored value that is no option has to look the same.
    // The list covers zero, a negative number, one above 16 and two within the range that are no
    // powers of two.
    state.settings.anisotropy = 16;
    const Image sixteen = Capture();
    for (const int odd : {3, 0, 12, 32, -4}) {
        state.settings.anisotropy = odd;
        EXPECT_TRUE(test::SameRegion(Capture(), sixteen, field)) << odd;
    }
    state.settings.anisotropy = 8;
    EXPECT_FALSE(test::SameRegion(Capture(), sixteen, field));

    struct Case {
        int stored;
        bool right;
        int result;
    };
    // 3 counts as 16, the last option: a step left gives 8 and a step right wraps to 1. The step
    // starts from the option shown, not from the nearest number.
    const Case cases[] = {{3, false, 8}, {3, true, 1}, {16, true, 1}, {1, false, 16}, {2, true, 4}};
    for (const Case& c : cases) {
        state.settings.anisotropy = c.stored;
        if (c.right)
            ClickRight(row);
        else
            ClickLeft(row);
        EXPECT_EQ(state.settings.anisotropy, c.result) << c.stored << (c.right ? " right" : " left");
    }
}

TEST_F(SettingsWindow, UpscalingDimsAntiAliasing) {
    ShowTab(kGraphics);
    state.settings.fsr = 2;  // "Kalite"
    EXPECT_TRUE(Dimmed("Son İşlem/MSAA"));
    EXPECT_TRUE(Dimmed("Son İşlem/SMAA"));
    // Sharpness is usable in this mode, while the internal scale belongs to the custom mode, 5,
    // alone; the same drag is tried on the latter in both states.
    EXPECT_FALSE(Dimmed("AMD FSR 1/Keskinlik"));
    EXPECT_TRUE(Dimmed("AMD FSR 1/Dahili Ölçek"));
    // Dimmed rows still exist as items and can be found and clicked, so it is the unchanged values
    // that prove they are inactive.
    ClickRight("Son İşlem/MSAA");
    ClickRight("Son İşlem/SMAA");
    EXPECT_EQ(state.settings.msaa, 0);
    EXPECT_EQ(state.settings.smaa, 0);
    Drag("AMD FSR 1/Keskinlik", 1.0f);
    EXPECT_FLOAT_EQ(state.settings.fsrSharpness, 1.0f);
    Drag("AMD FSR 1/Dahili Ölçek", 0.0f);
    // The drag went to the left end, which is 0.5 when the slider works, as seen further down.
    // Staying at 0.75 therefore shows that it was ignored.
    EXPECT_FLOAT_EQ(state.settings.fsrInternalScale, 0.75f);

    state.settings.fsr = 4;
    // Steps from 4 to 5, and the next click on the same arrow wraps to 0, the mode that frees the
    // anti-aliasing rows again.
    ClickRight("AMD FSR 1/Mod");  // "Özel"
    EXPECT_EQ(state.settings.fsr, 5);
    EXPECT_FALSE(Dimmed("AMD FSR 1/Dahili Ölçek"));
    Drag("AMD FSR 1/Dahili Ölçek", 0.0f);
    EXPECT_FLOAT_EQ(state.settings.fsrInternalScale, 0.5f);

    ClickRight("AMD FSR 1/Mod");  // "Kapalı"
    EXPECT_EQ(state.settings.fsr, 0);
    EXPECT_FALSE(Dimmed("Son İşlem/MSAA"));
    EXPECT_FALSE(Dimmed("Son İşlem/SMAA"));
    EXPECT_TRUE(Dimmed("AMD FSR 1/Keskinlik"));
}

TEST_F(SettingsWindow, AntiAliasingModesExcludeEachOtherOnClick) {
    ShowTab(kGraphics);
    // Values from the file are shown as they are until a selector is clicked.
    state.settings.msaa = 1;
    state.settings.smaa = 2;
    Frame();
    EXPECT_EQ(state.settings.smaa, 2);
    EXPECT_TRUE(Dimmed("Son İşlem/SMAA"));  // while MSAA is on
    // MSAA moves from 1 to 2, and the same click clears SMAA. The selector that was clicked wins,
    // and the other one is set back to 0.
    ClickRight("Son İşlem/MSAA");
    EXPECT_EQ(state.settings.msaa, 2);
    EXPECT_EQ(state.settings.smaa, 0);

    ClickRight("Son İşlem/MSAA");  // back to "Kapalı"
    EXPECT_EQ(state.settings.msaa, 0);
    ClickRight("Son İşlem/SMAA");
    EXPECT_EQ(state.settings.smaa, 1);
    EXPECT_EQ(state.settings.msaa, 0);

    state.settings.msaa = 2;
    state.settings.smaa = 3;
    // Turning upscaling on clears both anti-aliasing modes, in line with their rows being dimmed
    // while it is active.
    ClickRight("AMD FSR 1/Mod");
    EXPECT_EQ(state.settings.fsr, 1);
    EXPECT_EQ(state.settings.msaa, 0);
    EXPECT_EQ(state.settings.smaa, 0);
}

TEST_F(SettingsWindow, PostProcessSwitchGatesBloomAndSharpening) {
    ShowTab(kGraphics);
    state.settings.postprocessEnable = false;
    EXPECT_TRUE(Dimmed("Son İşlem/Bloom"));
    EXPECT_TRUE(Dimmed("Son İşlem/Keskinlik"));
    // Clicked once while gated and again after the switch is on. Only the second click may turn
    // the value off, so the row is shown to work and the first click to have been blocked.
    ClickAt(Reveal(Row("Son İşlem/Bloom")).GetCenter());
    EXPECT_TRUE(state.settings.hdr);  // unchanged
    ClickAt(Reveal(Row("Son İşlem/Son İşlem (HDR)")).GetCenter());
    EXPECT_TRUE(state.settings.postprocessEnable);
    ClickAt(Reveal(Row("Son İşlem/Bloom")).GetCenter());
    EXPECT_FALSE(state.settings.hdr);
}

TEST_F(SettingsWindow, IntSlidersOfTheLowerRowsAfterScrolling) {
    ShowTab(kGraphics);
    Drag("Nesneler/Karakter Detay Mesafesi", 1.0f);
    EXPECT_EQ(state.settings.characterRange, 200);
    Drag("Nesneler/Nesne Yoğunluğu", 0.0f);
    EXPECT_EQ(state.settings.objectDensity, 40);
    Drag("Dünya/Sis Mesafesi", 0.5f);
    // 64 is the left end, as kFormRows shows, so 224 in the middle means a right end of 384. The
    // tolerance covers the mouse landing on whole pixels, each of which is worth more than one
    // step on a short track.
    EXPECT_NEAR(state.settings.viewDistance, 224, 2);
}

// --- "Efekt" -----------------------------------------------------------------------------

TEST_F(SettingsWindow, EffectsTab) {
    ShowTab(kEffects);
    ClickAt(Reveal(Row("Efekt/Kamera Sarsıntısı")).GetCenter());
    EXPECT_FALSE(state.settings.cameraShake);
    ClickLeft("İşaretçiler/Hedef Sembolü");
    // One step left from the first symbol, 0, wraps to the last one, 4.
    EXPECT_EQ(state.settings.targetSymbolType, 4);
    ClickRight("İşaretçiler/Alan Skill İşaretçisi");
    EXPECT_EQ(state.settings.aoeIndicatorStyle, 1);
}

// --- "Ses" -------------------------------------------------------------------------------

TEST_F(SettingsWindow, AllSoundOffDimsEveryGroup) {
    ShowTab(kSound);
    // Written directly, so that dimming caused by the main switch is seen apart from the groups'
    // own switches, which keep their values.
    state.settings.soundEnable = false;  // the groups' own switches stay on
    const char* rows[] = {"Arkaplan Müzik/Etkin",         "Arkaplan Müzik/Ses Düzeyi", "Çevre Sesleri/Etkin",
                          "Çevre Sesleri/Ses Düzeyi",     "Karakter & NPC Sesleri/Etkin",
                          "Karakter & NPC Sesleri/Ses Düzeyi", "Öldürme Anonsları/Etkin"};
    for (const char* row : rows) EXPECT_TRUE(Dimmed(row)) << row;
    EXPECT_FALSE(Dimmed("Ses/Tüm Sesler"));
    ClickAt(Reveal(Row("Arkaplan Müzik/Etkin")).GetCenter());
    Drag("Karakter & NPC Sesleri/Ses Düzeyi", 0.0f);
    EXPECT_TRUE(state.settings.musicEnable);
    // 80 is the default. Had the drag to the left end worked, the value would be 0.
    EXPECT_EQ(state.settings.sfxVolume, 80);

    ClickAt(Reveal(Row("Ses/Tüm Sesler")).GetCenter());
    EXPECT_TRUE(state.settings.soundEnable);
    // The rows come back without further clicks because the main switch left the groups' own
    // switches on.
    for (const char* row : rows) EXPECT_FALSE(Dimmed(row)) << row;
}

TEST_F(SettingsWindow, AGroupSwitchDimsOnlyItsVolume) {
    ShowTab(kSound);
    ClickAt(Reveal(Row("Çevre Sesleri/Etkin")).GetCenter());
    EXPECT_FALSE(state.settings.ambientEnable);
    EXPECT_TRUE(state.settings.musicEnable);  // the same label in another section
    EXPECT_TRUE(Dimmed("Çevre Sesleri/Ses Düzeyi"));
    EXPECT_FALSE(Dimmed("Çevre Sesleri/Etkin"));
    EXPECT_FALSE(Dimmed("Arkaplan Müzik/Ses Düzeyi"));
    Drag("Çevre Sesleri/Ses Düzeyi", 0.0f);
    // Still the default of 70, although the drag aimed at 0; the music slider below, whose group
    // is on, does follow its drag.
    EXPECT_EQ(state.settings.ambientVolume, 70);
    Drag("Arkaplan Müzik/Ses Düzeyi", 0.25f);
    EXPECT_NEAR(state.settings.musicVolume, 25, 1);
}

// --- "Gelişmiş" --------------------------------------------------------------------------

TEST_F(SettingsWindow, ToneSliderMakesThePresetCustomAndAPresetLoadsItsValues) {
    ShowTab(kAdvanced);
    // Done by hand instead of with Drag, because the checks have to run while the button is still
    // held, in the frame of the press itself.
    const ImRect tone = Reveal(Row("Renk Derecelendirme/Ton"));
    const float x0 = tone.Min.x + 0.44f * tone.GetWidth();
    // The track runs from -5 to 5, so three quarters of its length is -5 + 0.75 * 10 = 2.5.
    ui.MoveMouse(ImVec2(x0 + 0.75f * (tone.Max.x - 68.0f - x0), tone.GetCenter().y));
    Frame();
    ui.PressMouse();
    Frame();  // the press moves the knob: the preset is "Özel" in this very frame
    EXPECT_NEAR(state.settings.tint, 2.5f, 0.05f);  // the UI floors the mouse position
    EXPECT_EQ(state.settings.colorPreset, 9);
    // The button must be up before the selector is clicked, otherwise the slider would keep hold
    // of the mouse.
    ui.ReleaseMouse();
    Frame();

    const std::string preset = "Renk Derecelendirme/Hazır Ayar";
    // Ten entries, 0 to 9, go round: from 9 the three clicks pass 0 and 1 and stop at 2, whose
    // four values replace the tone dragged above.
    for (int i = 0; i < 3; ++i) ClickRight(preset);  // "Özel" -> "Bölge Varsayılanı" -> "Varsayılan" -> "Canlı"
    EXPECT_EQ(state.settings.colorPreset, 2);
    EXPECT_FLOAT_EQ(state.settings.contrast, 1.15f);
    EXPECT_FLOAT_EQ(state.settings.saturation, 1.3f);
    EXPECT_FLOAT_EQ(state.settings.temperature, 0.05f);
    EXPECT_FLOAT_EQ(state.settings.tint, 0.0f);

    ClickLeft(preset);
    EXPECT_EQ(state.settings.colorPreset, 1);
    EXPECT_FLOAT_EQ(state.settings.contrast, 1.11f);
    EXPECT_FLOAT_EQ(state.settings.tint, 2.0f);
    // Landing on "Özel" keeps the values.
    state.settings.colorPreset = 8;
    // A value of no preset, so it would show if the step from 8 to 9 wrote anything to the
    // contrast.
    state.settings.contrast = 1.77f;
    ClickRight(preset);
    EXPECT_EQ(state.settings.colorPreset, 9);
    EXPECT_FLOAT_EQ(state.settings.contrast, 1.77f);
}

TEST_F(SettingsWindow, DownloadLimitSelector) {
    ShowTab(kAdvanced);
    state.settings.downloadKbps = 777;  // no option: shown as "Sınırsız"
    ClickRight("İndirme/Hız Sınırı");
    // An unknown value steps from the unlimited entry, so right gives the first limit, 512. The
    // first step left then returns to unlimited, and the second wraps to the largest limit, 20480.
    EXPECT_EQ(state.settings.downloadKbps, 512);
    ClickLeft("İndirme/Hız Sınırı");
    ClickLeft("İndirme/Hız Sınırı");
    EXPECT_EQ(state.settings.downloadKbps, 20480);
}

// --- "Oyun" ------------------------------------------------------------------------------

TEST_F(SettingsWindow, ManualWeatherRowsOnlyInManualMode) {
    ShowTab(kGame);
    const char* rows[] = {"Hava Durumu ve Günün Saati/Hava Durumu", "Hava Durumu ve Günün Saati/Yoğunluk",
                          "Hava Durumu ve Günün Saati/Saat", "Hava Durumu ve Günün Saati/Dakika"};
    for (const char* row : rows) EXPECT_TRUE(Dimmed(row)) << row;
    // Tried while the rows are dimmed: the weather must stay 0 and the hour 12, where working rows
    // would give 1 and 23 as they do below.
    ClickRight(rows[0]);
    Drag(rows[2], 1.0f);
    EXPECT_EQ(state.settings.overrideWeather, 0);
    EXPECT_EQ(state.settings.overrideHour, 12);

    ClickRight("Hava Durumu ve Günün Saati/Hava/Saat Kaynağı");
    EXPECT_EQ(state.settings.weatherMode, 1);
    for (const char* row : rows) EXPECT_FALSE(Dimmed(row)) << row;
    ClickRight(rows[0]);
    Drag(rows[2], 1.0f);
    // 0.51 of a track from 0 to 59 is about 30.1, which keeps the expected 30 away from the edge
    // between two minutes.
    Drag(rows[3], 0.51f);
    EXPECT_EQ(state.settings.overrideWeather, 1);
    EXPECT_EQ(state.settings.overrideHour, 23);
    EXPECT_NEAR(state.settings.overrideMinute, 30, 1);
}

TEST_F(SettingsWindow, StoredIntensityBelowTheRangeShowsAtTheLeftEnd) {
    ShowTab(kGame);
    // Manual mode makes the row usable, which the drag at the end of the test needs.
    state.settings.weatherMode = 1;
    const std::string row = "Hava Durumu ve Günün Saati/Yoğunluk";
    const ImRect r = Reveal(Row(row));
    // The same track ends as in Drag; a change of the slider's layout has to be made in both
    // places.
    const float x0 = r.Min.x + 0.44f * r.GetWidth();
    const float x1 = r.Max.x - 68.0f;
    // The knob sticks out above the track; the value is printed right of it.
    const Box knob{static_cast<int>(x0 - 12), static_cast<int>(r.Min.y + 3), static_cast<int>(x1 + 12),
                   static_cast<int>(r.Min.y + 7)};
    const Box value{static_cast<int>(x1 + 3), static_cast<int>(r.Min.y), static_cast<int>(r.Max.x),
                    static_cast<int>(r.Max.y)};
    state.settings.overridePercent = 10;
    const Image ten = Capture();
    state.settings.overridePercent = 20;
    const Image twenty = Capture();
    const test::Span at = test::BrightSpan(ten, knob, 0x40);
    // The middle of the bright part is the knob's centre, which has to stand on the track's left
    // end although 10 lies below the smallest value, 20.
    EXPECT_NEAR((at.first + at.last) * 0.5, x0, 2.0);
    EXPECT_TRUE(test::SameRegion(ten, twenty, knob));    // both at the left end
    EXPECT_FALSE(test::SameRegion(ten, twenty, value));  // but "10%" is not "20%"
    float width = 0.0f;
    // Text can only be measured inside a frame and with the right font pushed. The screen is drawn
    // in the same frame as usual, and the measured width is then compared with the pixels of the
    // capture.
    ui.Frame([&] {
        Draw()();
        ImGui::PushFont(fonts.regular, 15.0f);
        width = ImGui::CalcTextSize("10%").x;
        ImGui::PopFont();
    });
    const test::Span text = test::BrightSpan(ten, value, 0x70);
    EXPECT_NEAR(text.Width(), width, 3.0f);
    // The number is aligned to the row's right edge, so its last pixel is checked there and not
    // its first.
    EXPECT_NEAR(text.last, r.Max.x, 2.0f);

    state.settings.overridePercent = 10;
    Drag(row, 0.3f, -1.0f);  // pressed on the track, then dragged far past its left end
    // Drawing leaves a stored 10 alone, but once the player uses the slider the value is clamped
    // to its range, which starts at 20.
    EXPECT_EQ(state.settings.overridePercent, 20);
}

TEST_F(SettingsWindow, CameraSensitivities) {
    ShowTab(kGame);
    Drag("Kamera/Döndürme Hassasiyeti", 0.0f);
    EXPECT_FLOAT_EQ(state.settings.rotSensitivity, 0.1f);
    Drag("Kamera/Tekerlek Hassasiyeti", 1.0f);
    EXPECT_FLOAT_EQ(state.settings.wheelSensitivity, 3.0f);
}

// --- Every row, saved and read back ----------------------------------------------------

enum class Act { Toggle, Right, Drag, Pick };

// One user action on one row, together with the complete change it must cause in the settings
// file. EachRowWritesItsOwnFieldUnderItsOwnKey performs it from default settings, and
// TheTableNamesEveryRowOfEveryTab uses tab and path to check that no drawn row is left out.
struct FormRow {
    Tab tab;
    const char* path;  // "Section/Label"; combo rows are "Section/##Label"
    Act act;
    float at = 0.0f;             // where a drag lands, as a fraction of the track
    const char* pick = nullptr;  // the entry a combo pick chooses
    // Null when the row already works with default settings. Its own changes are not counted,
    // because the comparison starts after it has run.
    void (*before)(GameSettings&) = nullptr;  // what makes the row usable
    // Holds values as the file has them, which can differ from the fields: the wheel sensitivity
    // at the right end is 3.0 in the settings and 30 in the file.
    json stored = json::object();  // the keys the action changes in the file, and their values
    // -1 stands for rows that leave the adapter alone; for them the test expects selectedGpu to
    // stay 0.
    std::int32_t gpu = -1;         // the adapter chosen (a screen-state field), when it is one
};

// These three put the settings into a state where rows that are dimmed by default accept input.
// Custom upscaling, 5, is needed because the internal scale is fixed in the other modes.
void PostProcessOn(GameSettings& s) { s.postprocessEnable = true; }
void CustomUpscaling(GameSettings& s) { s.fsr = 5; }
void ManualWeather(GameSettings& s) { s.weatherMode = 1; }

// Each action must end on a value other than the default, or there would be no change to find;
// that is why some drags go to the left end and others to the right. Keep the rows of a tab in the
// order they have on screen, since Reveal scrolls only downwards. One action may write several
// keys, as the window mode does with three.
const FormRow kFormRows[] = {
    {kScreen, "Cihaz/##Ekran Kartı", Act::Pick, 0, "Test GPU #2", nullptr, json::object(), 2},
    {kScreen, "Cihaz/Grafik API", Act::Right, 0, nullptr, nullptr, {{"/graphics/api", "dx11"}}},
    {kScreen, "Cihaz/##Çözünürlük", Act::Pick, 0, "1920 x 1080", nullptr,
     {{"/viewport/width", 1920}, {"/viewport/height", 1080}}},
    {kScreen, "Cihaz/Pencere Modu", Act::Right, 0, nullptr, nullptr,
     {{"/viewport/mode", 1}, {"/viewport/window_mode", false}, {"/viewport/fullscreen_windowed", true}}},
    {kScreen, "Kare Hızı/VSync", Act::Toggle, 0, nullptr, nullptr, {{"/viewport/vsync", true}}},
    {kScreen, "Kare Hızı/FPS Sınırı", Act::Right, 0, nullptr, nullptr, {{"/viewport/fps_limit", 30}}},
    {kScreen, "Kare Hızı/Düşük Güç Modu", Act::Toggle, 0, nullptr, nullptr, {{"/viewport/low_power", true}}},
    {kScreen, "Arayüz/Arayüz Ölçeği", Act::Right, 0, nullptr, nullptr, {{"/ui/scale", 125}}},

    {kGraphics, "Kalite/Gölge", Act::Right, 0, nullptr, nullptr, {{"/graphics/shadow_quality", 4}}},
    {kGraphics, "Kalite/Arazi", Act::Right, 0, nullptr, nullptr, {{"/graphics/terrain_quality", 2}}},
    {kGraphics, "Kalite/Anizotropik", Act::Right, 0, nullptr, nullptr, {{"/graphics/anisotropy", 1}}},
    {kGraphics, "Son İşlem/Son İşlem (HDR)", Act::Toggle, 0, nullptr, nullptr, {{"/postprocess/enable", true}}},
    {kGraphics, "Son İşlem/Bloom", Act::Toggle, 0, nullptr, PostProcessOn, {{"/postprocess/hdr", false}}},
    {kGraphics, "Son İşlem/Keskinlik", Act::Toggle, 0, nullptr, PostProcessOn, {{"/postprocess/sharpen_enable", true}}},
    {kGraphics, "Son İşlem/MSAA", Act::Right, 0, nullptr, nullptr, {{"/graphics/msaa", 1}}},
    {kGraphics, "Son İşlem/SMAA", Act::Right, 0, nullptr, nullptr, {{"/graphics/smaa", 1}}},
    {kGraphics, "AMD FSR 1/Mod", Act::Right, 0, nullptr, nullptr, {{"/graphics/fsr", 1}}},
    {kGraphics, "AMD FSR 1/Keskinlik", Act::Drag, 1.0f, nullptr, CustomUpscaling, {{"/graphics/fsr_sharpness", 1.0}}},
    {kGraphics, "AMD FSR 1/Dahili Ölçek", Act::Drag, 0.0f, nullptr, CustomUpscaling,
     {{"/graphics/fsr_internal_scale", 0.5}}},
    {kGraphics, "Dünya/Su Yansıması", Act::Toggle, 0, nullptr, nullptr, {{"/graphics/water_reflection", false}}},
    {kGraphics, "Dünya/Çimen", Act::Toggle, 0, nullptr, nullptr, {{"/graphics/grass", false}}},
    {kGraphics, "Dünya/Sis Mesafesi", Act::Drag, 0.0f, nullptr, nullptr, {{"/viewport/distance", 64}}},
    {kGraphics, "Nesneler/Nesne Kalitesi", Act::Right, 0, nullptr, nullptr, {{"/graphics/object_quality", 1}}},
    {kGraphics, "Nesneler/Nesne Mesafesi", Act::Drag, 0.0f, nullptr, nullptr, {{"/graphics/object_range", 30}}},
    {kGraphics, "Nesneler/Nesne Yoğunluğu", Act::Drag, 0.0f, nullptr, nullptr, {{"/graphics/object_density", 40}}},
    {kGraphics, "Nesneler/Karakter Detay Mesafesi", Act::Drag, 1.0f, nullptr, nullptr,
     {{"/graphics/character_range", 200}}},

    {kEffects, "Efekt/Silah Efektleri", Act::Toggle, 0, nullptr, nullptr, {{"/effects/weapon", false}}},
    {kEffects, "Efekt/Rebirth Item Parlaması", Act::Toggle, 0, nullptr, nullptr, {{"/effects/rebirth_glow", false}}},
    {kEffects, "Efekt/Harita Efektleri", Act::Toggle, 0, nullptr, nullptr, {{"/effects/zone", false}}},
    {kEffects, "Efekt/Kamera Sarsıntısı", Act::Toggle, 0, nullptr, nullptr, {{"/effects/camera_shake", false}}},
    {kEffects, "İşaretçiler/Alan Skill İşaretçisi", Act::Right, 0, nullptr, nullptr,
     {{"/effects/aoe_indicator_style", 1}}},
    {kEffects, "İşaretçiler/Hedef Sembolü", Act::Right, 0, nullptr, nullptr, {{"/effects/target_symbol_type", 1}}},

    {kSound, "Ses/Tüm Sesler", Act::Toggle, 0, nullptr, nullptr, {{"/sound/enable", false}}},
    {kSound, "Arkaplan Müzik/Etkin", Act::Toggle, 0, nullptr, nullptr, {{"/sound/music_enable", false}}},
    {kSound, "Arkaplan Müzik/Ses Düzeyi", Act::Drag, 0.0f, nullptr, nullptr, {{"/sound/music_volume", 0}}},
    {kSound, "Çevre Sesleri/Etkin", Act::Toggle, 0, nullptr, nullptr, {{"/sound/ambient_enable", false}}},
    {kSound, "Çevre Sesleri/Ses Düzeyi", Act::Drag, 1.0f, nullptr, nullptr, {{"/sound/ambient_volume", 100}}},
    {kSound, "Karakter & NPC Sesleri/Etkin", Act::Toggle, 0, nullptr, nullptr, {{"/sound/sfx_enable", false}}},
    {kSound, "Karakter & NPC Sesleri/Ses Düzeyi", Act::Drag, 0.0f, nullptr, nullptr, {{"/sound/sfx_volume", 0}}},
    {kSound, "Öldürme Anonsları/Etkin", Act::Toggle, 0, nullptr, nullptr,
     {{"/sound/kill_narration_enable", false}}},

    {kAdvanced, "Renk Derecelendirme/Kontrast", Act::Drag, 0.0f, nullptr, nullptr,
     {{"/color_grading/contrast", 0.5}, {"/color_grading/preset", 9}}},
    {kAdvanced, "Renk Derecelendirme/Doygunluk", Act::Drag, 0.0f, nullptr, nullptr,
     {{"/color_grading/saturation", 0.0}, {"/color_grading/preset", 9}}},
    {kAdvanced, "Renk Derecelendirme/Sıcaklık", Act::Drag, 0.0f, nullptr, nullptr,
     {{"/color_grading/temperature", -5.0}, {"/color_grading/preset", 9}}},
    {kAdvanced, "Renk Derecelendirme/Ton", Act::Drag, 1.0f, nullptr, nullptr,
     {{"/color_grading/tint", 5.0}, {"/color_grading/preset", 9}}},
    // "Varsayılan" holds the same four values as the regional default before it.
    {kAdvanced, "Renk Derecelendirme/Hazır Ayar", Act::Right, 0, nullptr, nullptr, {{"/color_grading/preset", 1}}},
    {kAdvanced, "İndirme/Hız Sınırı", Act::Right, 0, nullptr, nullptr, {{"/launcher/download_kbps", 512}}},

    {kGame, "Kamera/Döndürme Hassasiyeti", Act::Drag, 1.0f, nullptr, nullptr, {{"/camera/rot_sensitivity", 30}}},
    {kGame, "Kamera/Yakınlaştırma Hassasiyeti", Act::Drag, 0.0f, nullptr, nullptr, {{"/camera/zoom_sensitivity", 1}}},
    {kGame, "Kamera/Tekerlek Hassasiyeti", Act::Drag, 1.0f, nullptr, nullptr, {{"/camera/wheel_sensitivity", 30}}},
    {kGame, "Hava Durumu ve Günün Saati/Hava/Saat Kaynağı", Act::Right, 0, nullptr, nullptr, {{"/weather/mode", 1}}},
    {kGame, "Hava Durumu ve Günün Saati/Hava Durumu", Act::Right, 0, nullptr, ManualWeather,
     {{"/weather/override_weather", 1}}},
    {kGame, "Hava Durumu ve Günün Saati/Yoğunluk", Act::Drag, 1.0f, nullptr, ManualWeather,
     {{"/weather/override_percent", 100}}},
    {kGame, "Hava Durumu ve Günün Saati/Saat", Act::Drag, 0.0f, nullptr, ManualWeather,
     {{"/weather/override_hour", 0}}},
    {kGame, "Hava Durumu ve Günün Saati/Dakika", Act::Drag, 1.0f, nullptr, ManualWeather,
     {{"/weather/override_minute", 59}}},
};

TEST_F(SettingsWindow, TheTableNamesEveryRowOfEveryTab) {
    for (int tab = 0; tab < 6; ++tab) {
        ShowTab(static_cast<Tab>(tab));
        Frame();
        // Two sets of IDs are compared, so both a drawn row missing from the table and a table
        // entry that is not drawn make the test fail. A new row in the window needs an entry in
        // kFormRows.
        std::set<ImGuiID> listed;
        for (const FormRow& row : kFormRows)
            if (row.tab == tab) listed.insert(Row(row.path));
        ImGuiWindow* region = test::DrawnWindow(Region());
        ASSERT_NE(region, nullptr);
        // Besides the rows: the region itself and its scroll bar.
        const std::set<ImGuiID> own = {region->ID, ImGui::GetWindowScrollbarID(region, ImGuiAxis_X),
                                       ImGui::GetWindowScrollbarID(region, ImGuiAxis_Y)};
        std::set<ImGuiID> drawn;
        // Limited to the current frame, so items drawn earlier do not count. Nothing is scrolled
        // here, so rows below the visible part have to be recorded as well.
        for (const test::UiItem& item : test::UiItemsOf(Region(), ImGui::GetFrameCount()))
            if (!own.contains(item.id)) drawn.insert(item.id);
        EXPECT_EQ(drawn, listed) << kRegions[static_cast<std::size_t>(tab)];
    }
}

TEST_F(SettingsWindow, EachRowWritesItsOwnFieldUnderItsOwnKey) {
    for (const FormRow& row : kFormRows) {
        SCOPED_TRACE(row.path);
        // The loop shares one fixture, so the settings are reset for each row. The adapter is
        // reset separately because it is part of the screen's state and not of GameSettings.
        state.settings = GameSettings{};
        state.selectedGpu = 0;
        if (row.before != nullptr) row.before(state.settings);
        // Copied after the precondition has been applied, so that only the effect of the action
        // shows up as a change.
        const GameSettings before = state.settings;
        ShowTab(row.tab);
        switch (row.act) {
            case Act::Toggle: ClickAt(Reveal(Row(row.path)).GetCenter()); break;
            case Act::Right: ClickRight(row.path); break;
            case Act::Drag: Drag(row.path, row.at); break;
            case Act::Pick: Pick(row.path, row.pick); break;
        }
        // Compares the whole set of changed keys, so a row that also writes some other setting
        // fails just like one that writes nothing.
        EXPECT_EQ(StoredChanges(before, state.settings), row.stored);
        EXPECT_EQ(state.selectedGpu, row.gpu < 0 ? 0 : row.gpu);
    }
}

TEST_F(SettingsWindow, EveryColourPresetStoresItsFourValues) {
    struct Preset {
        double contrast, saturation, temperature, tint;
    };
    // As floats widened for the file.
    const auto f = [](float v) { return static_cast<double>(v); };
    // The position is the preset's number. Entries 0 and 1 hold the same four values; the custom
    // entry, 9, is absent because it has none of its own.
    const Preset presets[] = {
        {f(1.11f), f(1.1f), f(-2.0f), f(2.0f)},  {f(1.11f), f(1.1f), f(-2.0f), f(2.0f)},
        {f(1.15f), f(1.3f), f(0.05f), f(0.0f)},  {f(1.1f), f(0.85f), f(0.1f), f(-0.05f)},
        {f(1.05f), f(1.0f), f(-0.2f), f(0.05f)}, {f(1.2f), f(0.7f), f(-0.35f), f(0.08f)},
        {f(1.18f), f(1.1f), f(0.25f), f(-0.06f)}, {f(1.35f), f(0.4f), f(0.0f), f(0.0f)},
        {f(0.95f), f(1.2f), f(-0.08f), f(0.18f)},
    };
    ShowTab(kAdvanced);
    const std::string row = "Renk Derecelendirme/Hazır Ayar";
    for (int preset = 0; preset < 9; ++preset) {
        SCOPED_TRACE(preset);
        // From "Özel" with values of no preset, one step right lands on the first; the rest
        // step on from there.
        state.settings.colorPreset = preset == 0 ? 9 : preset - 1;
        // None of these four values occurs in a preset, so a value that the click failed to write
        // cannot match by chance.
        state.settings.contrast = 1.7f;
        state.settings.saturation = 1.9f;
        state.settings.temperature = 3.3f;
        state.settings.tint = -3.3f;
        ClickRight(row);
        const json stored = StoredValues(state.settings);
        EXPECT_EQ(stored["/color_grading/preset"], preset);
        EXPECT_EQ(stored["/color_grading/contrast"], presets[preset].contrast);
        EXPECT_EQ(stored["/color_grading/saturation"], presets[preset].saturation);
        EXPECT_EQ(stored["/color_grading/temperature"], presets[preset].temperature);
        EXPECT_EQ(stored["/color_grading/tint"], presets[preset].tint);
    }
}

// Every slider, its printf format and a precondition that makes it usable.
struct SliderRow {
    Tab tab;
    const char* path;
    // Must equal the format the slider prints with, since Shown uses it to work out the text on
    // screen; "%%" gives a single percent sign.
    const char* format;
    // A plain function pointer, which lambdas without captures convert to. It returns double
    // because that is what the %f formats take.
    double (*value)(const GameSettings&);
    void (*before)(GameSettings&) = nullptr;
};

// Needs one entry for each Act::Drag row of kFormRows; the count at the end of the save test
// enforces it. Float fields use double{...}, while integer fields need double(...), as braces
// reject that conversion as narrowing.
const SliderRow kSliderRows[] = {
    {kGraphics, "AMD FSR 1/Keskinlik", "%.2f", [](const GameSettings& s) { return double{s.fsrSharpness}; },
     CustomUpscaling},
    {kGraphics, "AMD FSR 1/Dahili Ölçek", "%.2f", [](const GameSettings& s) { return double{s.fsrInternalScale}; },
     CustomUpscaling},
    {kGraphics, "Dünya/Sis Mesafesi", "%.0f", [](const GameSettings& s) { return double(s.viewDistance); }},
    {kGraphics, "Nesneler/Nesne Mesafesi", "%.0f%%", [](const GameSettings& s) { return double(s.objectRange); }},
    {kGraphics, "Nesneler/Nesne Yoğunluğu", "%.0f%%", [](const GameSettings& s) { return double(s.objectDensity); }},
    {kGraphics, "Nesneler/Karakter Detay Mesafesi", "%.0f%%",
     [](const GameSettings& s) { return double(s.characterRange); }},
    {kSound, "Arkaplan Müzik/Ses Düzeyi", "%.0f%%", [](const GameSettings& s) { return double(s.musicVolume); }},
    {kSound, "Çevre Sesleri/Ses Düzeyi", "%.0f%%", [](const GameSettings& s) { return double(s.ambientVolume); }},
    {kSound, "Karakter & NPC Sesleri/Ses Düzeyi", "%.0f%%", [](const GameSettings& s) { return double(s.sfxVolume); }},
    {kAdvanced, "Renk Derecelendirme/Kontrast", "%.2f", [](const GameSettings& s) { return double{s.contrast}; }},
    {kAdvanced, "Renk Derecelendirme/Doygunluk", "%.2f", [](const GameSettings& s) { return double{s.saturation}; }},
    {kAdvanced, "Renk Derecelendirme/Sıcaklık", "%.2f", [](const GameSettings& s) { return double{s.temperature}; }},
    {kAdvanced, "Renk Derecelendirme/Ton", "%.2f", [](const GameSettings& s) { return double{s.tint}; }},
    {kGame, "Kamera/Döndürme Hassasiyeti", "%.1f", [](const GameSettings& s) { return double{s.rotSensitivity}; }},
    {kGame, "Kamera/Yakınlaştırma Hassasiyeti", "%.1f",
     [](const GameSettings& s) { return double{s.zoomSensitivity}; }},
    {kGame, "Kamera/Tekerlek Hassasiyeti", "%.1f", [](const GameSettings& s) { return double{s.wheelSensitivity}; }},
    {kGame, "Hava Durumu ve Günün Saati/Yoğunluk", "%.0f%%",
     [](const GameSettings& s) { return double(s.overridePercent); }, ManualWeather},
    {kGame, "Hava Durumu ve Günün Saati/Saat", "%.0f", [](const GameSettings& s) { return double(s.overrideHour); },
     ManualWeather},
    {kGame, "Hava Durumu ve Günün Saati/Dakika", "%.0f",
     [](const GameSettings& s) { return double(s.overrideMinute); }, ManualWeather},
};

// Gives the text a slider shows for its field: 37 with "%.0f%%" becomes "37%". snprintf cuts off
// at the size of the buffer, so it cannot write past it.
std::string Shown(const SliderRow& row, const GameSettings& settings) {
    char text[32];
    std::snprintf(text, sizeof text, row.format, row.value(settings));
    return text;
}

TEST_F(SettingsWindow, EverySliderShowsTheSameValueAfterASaveAndARestart) {
    test::ScratchDir dir("slider-values");
    const auto file = dir / L"settings.json";
    std::size_t covered = 0;
    for (const SliderRow& row : kSliderRows) {
        // Positions inside the track, where values are rarely round. The two ends would hide a
        // loss of digits in the file.
        for (const float at : {0.06f, 0.23f, 0.37f, 0.52f, 0.68f, 0.81f, 0.97f}) {
            SCOPED_TRACE(testing::Message() << row.path << " at " << at);
            state.settings = GameSettings{};
            if (row.before != nullptr) row.before(state.settings);
            ShowTab(row.tab);
            Drag(row.path, at);
            // Taken before the first picture, since it may scroll; both pictures then show the row
            // at the same place.
            const Box value = SliderValueBox(row.path);
            const Image before = Capture();
            const std::string shown = Shown(row, state.settings);
            SaveSettings(file, state.settings);
            // Loading replaces the whole record, so what is drawn next comes from the file alone.
            // The comparison is by text and pixels, not by the exact number, so the file may round
            // as long as the player sees no difference.
            state.settings = LoadSettings(file);
            EXPECT_EQ(Shown(row, state.settings), shown);
            EXPECT_TRUE(test::SameRegion(Capture(), before, value));
        }
        ++covered;
    }
    // The table holds every slider row of the window.
    std::size_t sliders = 0;
    // kFormRows is itself checked against the drawn rows, so equal counts tie this table to the
    // window: a new slider has to be added to both.
    for (const FormRow& row : kFormRows) sliders += row.act == Act::Drag ? 1 : 0;
    EXPECT_EQ(covered, sliders);
}

}  // namespace
}  // namespace launcher
