/*
 * Draws the launcher's main screen with ImGui, anew each frame, from the shared UiState: slides,
 * news, bottom bar and top bar, then the settings window or first-start notice over them.
 * DrawMainScreen is the way in. It clears last frame's requests, and the helpers below it read the
 * state and turn clicks into flags and requests for other code to act on; web links and minimising
 * are handled on the spot. Order matters, because the drag band is set first, the top bar then
 * cuts its holes, and a panel that is up replaces those holes. Positions are pixel offsets from
 * the window's edges, and several recur in more than one function, so they must change together.
 */
#include "screen/main_screen.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/build_values.h"
#include "screen/format.h"
#include "screen/open_link.h"
#include "screen/settings_widgets.h"
#include "screen/settings_window.h"
#include "screen/widgets.h"

namespace launcher::ui {
namespace {

constexpr const char* kVersionText = "v1.0.0";
constexpr float kTopBarHeight = 60.0f;
constexpr float kSlideSeconds = 6.0f;
constexpr float kNewsRowHeight = 44.0f;
// The slides' picture is the window less these (its frame lies 8 pixels further out).
constexpr float kSlideAreaLessWidth = 406.0f;
// Both follow from the rectangle in DrawSlideArea: 406 is its 16 pixels on the left plus 390 on
// the right, 196 its 76 above plus 120 below. Change one without the other and the crop no longer
// has the aspect of the rectangle it fills, so pictures look stretched.
constexpr float kSlideAreaLessHeight = 196.0f;

// Colours of the screen's texts and lines.
constexpr ImU32 kWhiteText = 0xffece7e7;
// With ImGui's default packing these read alpha, blue, green, red from the high byte down:
// 0xff4ba2c9 is opaque with red c9, green a2 and blue 4b.
constexpr ImU32 kGreyText = 0xffac9c96;
constexpr ImU32 kGlowGold = 0xff4ba2c9;
constexpr ImU32 kFaintLine = 0x5a346278;

// NoBringToFrontOnFocus keeps a click on this full-size window from raising it over a panel.
// NoBackground lets what was rendered before the UI show through.
constexpr ImGuiWindowFlags kScreenFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags kNoticeFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings;

constexpr const char* kPresetNoticeText =
    "Grafik ayarları sisteminize göre optimize edildi, sağ alttaki ayarlar kısmından veya oyun içerisinde F10 "
    "ile değiştirebilirsiniz.";

// Items submitted while it lives take no input when it is made inert: the UI's disabled
// item flag, without the dimming of a disabled block (the veil over the screen already
// shows that they rest).
class InertItems {
public:
    // Pushing false clears the flag even inside an inert scope, which BeginDisabled(false) would
    // not do. DrawBottomBar relies on this to keep one button live on a resting screen.
    explicit InertItems(bool inert) { ImGui::PushItemFlag(ImGuiItemFlags_Disabled, inert); }
    ~InertItems() { ImGui::PopItemFlag(); }
    // A copy would pop the flag a second time and unbalance ImGui's stack.
    InertItems(const InertItems&) = delete;
    InertItems& operator=(const InertItems&) = delete;
};

// Plain text in a font at a size; a null font draws in the current font at its size.
void DrawTextAt(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 color, const std::string& text) {
    // A null font makes the size argument meaningless, so code that measures text for this
    // function has to measure with the current font and its size too, as DrawStatusText does.
    if (font == nullptr)
        dl->AddText(pos, color, text.c_str(), text.c_str() + text.size());
    else
        dl->AddText(font, size, pos, color, text.c_str(), text.c_str() + text.size());
}

void FillVertical(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom) {
    dl->AddRectFilledMultiColor(min, max, top, top, bottom, bottom);
}

ImTextureRef TextureRef(SDL_Texture* texture) {
    // The reference does not own the texture, which has to stay alive until this frame's draw
    // lists have been rendered.
    return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<std::uintptr_t>(texture)));
}

// Texture coordinates that fill the area with the texture's centre, keeping its aspect.
void CoverCrop(ImVec2 area, const Texture& texture, ImVec2& uv0, ImVec2& uv1) {
    uv0 = ImVec2(0.0f, 0.0f);
    uv1 = ImVec2(1.0f, 1.0f);
    // A texture without a size keeps the full range set above and avoids a division by zero.
    if (texture.width <= 0 || texture.height <= 0) return;
    const float tw = static_cast<float>(texture.width);
    const float th = static_cast<float>(texture.height);
    // The larger ratio covers both directions and the surplus is cut equally from two sides. For a
    // 200 x 100 area and a 100 x 100 texture s is 2, the scaled size 200 x 200 and d (0, 0.25), so
    // the middle half from v 0.25 to 0.75 is shown.
    const float s = std::max(area.x / tw, area.y / th);
    const ImVec2 scaled(s * tw, s * th);
    const ImVec2 d((scaled.x - area.x) / (2.0f * scaled.x), (scaled.y - area.y) / (2.0f * scaled.y));
    uv0 = d;
    uv1 = ImVec2(1.0f - d.x, 1.0f - d.y);
}

void AdvanceSlideTimer(UiState& state, int count) {
    // A single slide has nothing to move on to, and its timer is left untouched.
    if (count < 2) return;
    state.slideTimer += ImGui::GetIO().DeltaTime;
    // The timer restarts from zero instead of keeping the excess, so one very long frame moves on
    // by one slide, not several.
    if (state.slideTimer > kSlideSeconds) {
        state.slideTimer = 0.0f;
        state.currentSlide = (state.currentSlide + 1) % count;
    }
}

void DrawSlideCaption(ImDrawList* dl, const NewsSlide& slide, const LauncherFonts& fonts, ImVec2 display) {
    if (slide.title.empty() && slide.subtitle.empty()) return;
    const float h = display.y;
    // Top and bottom share one colour and differ in alpha, 00 to dc, so the shade fades in towards
    // the picture's lower edge at h - 120 and keeps the caption readable.
    FillVertical(dl, ImVec2(16.0f, h - 260.0f), ImVec2(display.x - 390.0f, h - 120.0f), 0x000e0908, 0xdc0e0908);
    if (!slide.title.empty()) DrawTextAt(dl, fonts.bold, 30.0f, ImVec2(44.0f, h - 216.0f), 0xffece7e7, slide.title);
    if (!slide.subtitle.empty())
        DrawTextAt(dl, fonts.regular, 16.0f, ImVec2(44.0f, h - 172.0f), kGreyText, slide.subtitle);
}

// One dot per slide under the picture; a click shows that slide and restarts its timer.
void DrawSlideDots(ImDrawList* dl, UiState& state, int count, ImVec2 display) {
    // The row is centred on the picture: dots stand 18 pixels apart, so half the row is 9 * (count
    // - 1). In a window 1280 wide with three slides the centre is 453 and the dots lie at 435, 453
    // and 471.
    const float first = (16.0f + display.x - 390.0f) * 0.5f - 9.0f * static_cast<float>(count - 1);
    const float y = display.y - 138.0f;
    for (int i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "dot%d", i);
        // Each 16-pixel button is centred on its dot; the 18-pixel step leaves 2 pixels between
        // neighbours, so they do not overlap.
        ImGui::SetCursorScreenPos(ImVec2(first + 18.0f * static_cast<float>(i) - 8.0f, y - 8.0f));
        if (ImGui::InvisibleButton(id, ImVec2(16.0f, 16.0f))) {
            state.currentSlide = i;
            state.slideTimer = 0.0f;
        }
    }
    // Painting waits for a second loop so that a click on any dot is already known, and exactly
    // one dot is lit in that frame.
    for (int i = 0; i < count; ++i)
        dl->AddCircleFilled(ImVec2(first + 18.0f * static_cast<float>(i), y), 4.0f,
                            i == state.currentSlide ? kGlowGold : 0xc8867c78);
}

void DrawSlideArea(ImDrawList* dl, UiState& state, const LauncherFonts& fonts, ImVec2 display) {
    const int count = static_cast<int>(state.slides.size());
    // Also keeps the modulo below from dividing by zero. That line brings any index into range:
    // with three slides, 4 becomes 1 and -1 becomes 2.
    if (count == 0) return;
    // The index is kept within the list, so that the dots and the picture agree.
    state.currentSlide = ((state.currentSlide % count) + count) % count;
    // Must run before the slide is picked, so that picture, caption and dots change in the same
    // frame.
    AdvanceSlideTimer(state, count);

    const NewsSlide& slide = state.slides[static_cast<std::size_t>(state.currentSlide)];
    const ImVec2 min(16.0f, 76.0f);
    const ImVec2 max(display.x - 390.0f, display.y - 120.0f);
    // A slide without a texture still gets its caption, frame and dots.
    if (slide.texture.handle != nullptr) {
        ImVec2 uv0;
        ImVec2 uv1;
        CoverCrop(ImVec2(display.x - kSlideAreaLessWidth, display.y - kSlideAreaLessHeight), slide.texture, uv0, uv1);
        dl->AddImageRounded(TextureRef(slide.texture.handle), min, max, uv0, uv1, IM_COL32_WHITE, 8.0f,
                            ImDrawFlags_RoundCornersAll);
    }
    DrawSlideCaption(dl, slide, fonts, display);
    dl->AddRect(min, max, kFaintLine, 8.0f, ImDrawFlags_RoundCornersAll, 1.0f);
    // Drawn last to lie over the picture and its shade. A click here comes after the picture was
    // drawn, so the new slide appears in the next frame.
    if (count >= 2) DrawSlideDots(dl, state, count, display);
}

void DrawNewsHeader(ImDrawList* dl, const LauncherFonts& fonts, float w) {
    const float cx = w - 196.0f;  // the panel's centre
    const char* title = "DUYURULAR";
    DrawCenteredLabel(dl, fonts.bold, 17.0f, ImVec2(cx, 99.0f), kGlowGold, title);
    // Distance from the centre at which the side lines stop: half the title plus a gap of 14. A
    // title 100 pixels wide gives 64; the diamonds, 6 pixels further in, are then centred 8 pixels
    // from the text.
    const float d = MeasureText(fonts.bold, 17.0f, title).x * 0.5f + 14.0f;
    dl->AddLine(ImVec2(w - 352.0f, 99.0f), ImVec2(cx - d, 99.0f), kBronzeLineColor, 1.0f);
    dl->AddLine(ImVec2(cx + d, 99.0f), ImVec2(w - 40.0f, 99.0f), kBronzeLineColor, 1.0f);
    DrawDiamond(dl, ImVec2(cx - d + 6.0f, 99.0f), 3.0f, kGlowGold);
    DrawDiamond(dl, ImVec2(cx + d - 6.0f, 99.0f), 3.0f, kGlowGold);
    dl->AddLine(ImVec2(w - 362.0f, 122.0f), ImVec2(w - 30.0f, 122.0f), kFaintLine, 1.0f);
}

void DrawNewsRow(ImDrawList* dl, const NewsItemView& item, int index, float y, float left, float right,
                 const LauncherFonts& fonts, bool lineBelow) {
    char id[24];
    std::snprintf(id, sizeof id, "ann%d", index);
    ImGui::SetCursorScreenPos(ImVec2(left, y));
    // The button is tested before the link, so a row without a link still exists as an item and
    // lights up under the pointer; it just opens nothing. The hover test must follow directly, as
    // it asks about the last item submitted.
    if (ImGui::InvisibleButton(id, ImVec2(right - left, kNewsRowHeight)) && !item.link.empty()) OpenLink(item.link);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        // Corners run clockwise from the upper left, so the glow is strongest at the left edge
        // (alpha 22) and fades to the right (06).
        dl->AddRectFilledMultiColor(ImVec2(left, y), ImVec2(right, y + kNewsRowHeight), 0x224ba2c9, 0x064ba2c9,
                                    0x064ba2c9, 0x224ba2c9);
        dl->AddLine(ImVec2(left, y + 3.0f), ImVec2(left, y + 41.0f), kGlowGold, 2.0f);
    }
    if (hovered)
        DrawDiamond(dl, ImVec2(left + 14.0f, y + 15.0f), 3.6f, kGlowGold);
    else
        DrawDiamond(dl, ImVec2(left + 14.0f, y + 15.0f), 3.0f, kBronzeLineColor);
    // A title too long for the row is cut off here at the pixel, without dots. The clip also stays
    // within the one the panel has pushed.
    dl->PushClipRect(ImVec2(left, y), ImVec2(right - 6.0f, y + kNewsRowHeight), true);
    // Uses the current font, which DrawNewsPanel has set to the regular face at 15 pixels.
    dl->AddText(ImVec2(left + 26.0f, y + 7.0f), hovered ? kGlowGold : kWhiteText, item.title.c_str());
    dl->PopClipRect();
    if (!item.relativeTime.empty())
        DrawTextAt(dl, fonts.regular, 13.0f, ImVec2(left + 26.0f, y + 25.0f), kGreyText, item.relativeTime);
    if (lineBelow)
        dl->AddLine(ImVec2(left + 10.0f, y + kNewsRowHeight), ImVec2(right - 10.0f, y + kNewsRowHeight), kFaintLine,
                    1.0f);
}

void DrawNewsPanel(ImDrawList* dl, const UiState& state, const LauncherFonts& fonts, ImVec2 display) {
    const float w = display.x;
    const float h = display.y;
    DrawPanelFrame(dl, ImVec2(w - 376.0f, 76.0f), ImVec2(w - 16.0f, h - 120.0f), 12.0f);
    DrawNewsHeader(dl, fonts, w);

    if (state.news.empty()) {
        // Once the fetch has ended without a list, none is coming: the panel says so.
        const std::string text = state.newsFailed ? "Duyurular yüklenemedi" : "Duyurular yükleniyor...";
        const ImVec2 size = MeasureText(fonts.regular, 15.0f, text.c_str());
        // Halfway between the header's line at 122 and the panel's lower edge at h - 120.
        const float cy = (122.0f + h - 120.0f) * 0.5f;
        DrawTextAt(dl, fonts.regular, 15.0f, ImVec2(w - 196.0f - size.x * 0.5f, cy - size.y * 0.5f), kGreyText, text);
        return;
    }
    dl->PushClipRect(ImVec2(w - 372.0f, 123.0f), ImVec2(w - 20.0f, h - 124.0f), true);
    ScopedFont font(fonts.regular, 15.0f);
    const float bottom = h - 128.0f;
    float y = 128.0f;
    // Rows are drawn whole or not at all, and the list does not scroll. At a height of 720 bottom
    // is 592, so 464 pixels hold ten rows of 44 and later items are left out.
    for (std::size_t i = 0; i < state.news.size() && y + kNewsRowHeight <= bottom; ++i, y += kNewsRowHeight) {
        // Repeats the loop's own test for the row after this one, so the last visible row gets no
        // separator.
        const bool next = i + 1 < state.news.size() && y + 2.0f * kNewsRowHeight <= bottom;
        DrawNewsRow(dl, state.news[i], static_cast<int>(i), y, w - 364.0f, w - 28.0f, fonts, next);
    }
    dl->PopClipRect();
}

// The text cut at a character boundary so that it and "..." fit the width; whole when it fits.
std::string CutWithEllipsis(ImFont* font, float size, const std::string& text, float width) {
    // The font is dereferenced here, so callers must replace a null face first. FLT_MAX and a wrap
    // width of 0 measure the text as one unwrapped line.
    const auto widthOf = [&](const std::string& s) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str()).x; };
    if (widthOf(text) <= width) return text;
    std::string cut = text;
    while (!cut.empty()) {
        // One whole UTF-8 character: continuation bytes up to and with their lead byte.
        while (!cut.empty()) {
            // Continuation bytes have the form 10xxxxxx. For "ş" (c5 9f) the 9f is dropped and the
            // loop goes on, then c5 is dropped and ends it, so no half character is left before
            // the dots.
            const auto byte = static_cast<unsigned char>(cut.back());
            cut.pop_back();
            if ((byte & 0xc0) != 0x80) break;
        }
        while (!cut.empty() && cut.back() == ' ') cut.pop_back();
        if (widthOf(cut + "...") <= width) break;
    }
    // When not even one character fits, the result is the bare "...", which may itself be wider
    // than the width.
    return cut + "...";
}

// The text broken at word ends into lines of the width, at most maxLines of them; when it
// needs more, the last line ends in "...".
std::vector<std::string> WrapLines(ImFont* font, float size, const std::string& text, float width, int maxLines) {
    std::vector<std::string> lines;
    const char* p = text.c_str();
    const char* const end = p + text.size();
    const auto skipBlanks = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r')) ++p;
    };
    // Text that is empty or all blanks ends here and gives no lines; callers must cope with an
    // empty result.
    skipBlanks();
    while (p < end && static_cast<int>(lines.size()) < maxLines) {
        const char* stop = font->CalcWordWrapPosition(size, p, end, width);
        // Without progress the loop would add empty lines until maxLines. The step may land inside
        // a character, which the next line mends: for a two-byte character stop moves from p + 1
        // to p + 2.
        if (stop <= p) stop = p + 1;  // a width too narrow for one character still moves on
        while (stop < end && (static_cast<unsigned char>(*stop) & 0xc0) == 0x80) ++stop;
        std::string line(p, stop);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(std::move(line));
        p = stop;
        skipBlanks();
    }
    // Text is left over once maxLines is used up. Joining it to the last line before cutting lets
    // the dots follow as much text as fits, even part of a word, instead of a line that had
    // already ended early at a word.
    if (p < end && !lines.empty()) lines.back() = CutWithEllipsis(font, size, lines.back() + " " + std::string(p, end), width);
    return lines;
}

// The status line keeps left of the graphics-API label: a long text (a folder that cannot
// be written explains itself at length) is wrapped within the bar where it has the bar to
// itself, and cut with "..." below the byte figures.
void DrawStatusText(ImDrawList* dl, const UiState& state, const LauncherFonts& fonts, float w, float t) {
    const float left = 150.0f;
    const float right = w - 714.0f - 16.0f;  // 16 pixels before the "Grafik API" label
    // A window 1280 wide leaves 400 pixels. Below 880 the result would be negative, so it is held
    // at 0.
    const float width = std::max(0.0f, right - left);
    // DrawProgressFigures leaves out the byte figures on the same condition; if the two tests
    // differed, the figures and the wrapped status would overlap.
    const bool alone = state.bytesTotal == 0;
    const float size = alone ? 16.0f : 13.0f;
    // Font and size as DrawTextAt will really use them, so that the measured width is the drawn
    // one even without the regular face.
    ImFont* const font = fonts.regular != nullptr ? fonts.regular : ImGui::GetFont();
    const float fontSize = fonts.regular != nullptr ? size : ImGui::GetFontSize();
    if (!alone) {
        DrawTextAt(dl, fonts.regular, size, ImVec2(left, t + 66.0f), kGreyText,
                   CutWithEllipsis(font, fontSize, state.statusText, width));
        return;
    }
    // Lines spread around the one line's place, kept between the bar's top and the strip.
    const float step = fontSize + 3.0f;
    const float bandTop = t + 14.0f;
    const float bandBottom = t + 92.0f;
    // At 16 pixels the step is 19 and the band 78 high, so (78 - 16) / 19 gives 3 further lines,
    // four in all.
    const int maxLines = std::max(1, 1 + static_cast<int>((bandBottom - bandTop - fontSize) / step));
    const std::vector<std::string> lines = WrapLines(font, fontSize, state.statusText, width, maxLines);
    // The floor of 1 keeps an empty status from wrapping the unsigned subtraction round to a huge
    // height.
    const float height = fontSize + step * static_cast<float>(std::max<std::size_t>(lines.size(), 1) - 1);
    // One 16-pixel line lands at t + 38 and two at t + 28.5. Four would start at t + 9.5, so they
    // are pushed down to t + 14 and end at t + 87, inside the band.
    float y = std::max(bandTop, t + 38.0f + fontSize * 0.5f - height * 0.5f);
    for (const std::string& line : lines) {
        DrawTextAt(dl, fonts.regular, size, ImVec2(left, y), kGreyText, line);
        y += step;
    }
}

void DrawProgressFigures(ImDrawList* dl, const UiState& state, const LauncherFonts& fonts, float w, float t) {
    char percent[16];
    // Adding 0.5 before the cast rounds to the nearest percent for values from 0 up, so 0.996
    // already reads 100%.
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(state.progress * 100.0f + 0.5f));
    DrawTextAt(dl, fonts.bold, 40.0f, ImVec2(28.0f, t + 22.0f), kGlowGold, percent);
    DrawStatusText(dl, state, fonts, w, t);
    if (state.bytesTotal == 0) return;
    DrawTextAt(dl, fonts.regular, 15.0f, ImVec2(150.0f, t + 24.0f), kWhiteText,
             FormatBytes(state.bytesDone) + "  /  " + FormatBytes(state.bytesTotal));
    // Estimates and rates need no check here: the formatters turn a zero or NaN estimate into
    // "--:--" and a NaN rate into "0B/s".
    DrawTextAt(dl, fonts.regular, 14.0f, ImVec2(150.0f, t + 46.0f), kGreyText,
             "Kalan Süre " + FormatDuration(state.etaSeconds) + "   ( " + FormatSpeed(state.speed) + " )");
}

// A pick in the graphics-API box saves at once, so the settings notice stands above it in
// brief, and whole in a tooltip while the pointer rests on the brief, the label or the box.
void DrawSettingsNoticeBrief(ImDrawList* dl, const UiState& state, const LauncherFonts& fonts, float w, float t) {
    const SettingsNotice& notice = state.settingsNotice;
    if (notice.empty()) return;
    const ImVec2 at(w - 714.0f, t + 8.0f);
    DrawTextAt(dl, fonts.regular, 13.0f, at, SettingsNoticeColor(notice), notice.brief);
    // The hover area reaches to the box's right edge at w - 504, or further when the brief is
    // longer than that.
    const float right = std::max(w - 504.0f, at.x + MeasureText(fonts.regular, 13.0f, notice.brief.c_str()).x);
    // The rectangle test is plain geometry, so the window test must come first to rule out a
    // pointer that rests on another window lying on top.
    if (!ImGui::IsWindowHovered() || !ImGui::IsMouseHoveringRect(ImVec2(at.x, t + 4.0f), ImVec2(right, t + 68.0f)))
        return;
    ScopedFont font(fonts.regular, 14.0f);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
    ImGui::TextUnformatted(notice.text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The bottom bar's box that picks the graphics interface; a new pick is saved at once.
void DrawGraphicsApiBox(ImDrawList* dl, UiState& state, const LauncherFonts& fonts, float w, float t) {
    // The two arrays are matched by index, and the line that computes current repeats that order;
    // a new entry has to be added in all three places.
    static constexpr std::array<const char*, 3> names{"Otomatik", "DirectX 11", "DirectX 12"};
    static constexpr std::array<const char*, 3> values{"auto", "dx11", "dx12"};
    DrawSettingsNoticeBrief(dl, state, fonts, w, t);
    DrawTextAt(dl, fonts.regular, 15.0f, ImVec2(w - 714.0f, t + 38.0f), kBronzeLineColor, "Grafik API");
    const std::string& api = state.settings.graphicsApi;
    // Anything but the two known values shows as the automatic choice. The index is taken before
    // the loop because api refers to the very string a pick overwrites.
    const std::size_t current = api == "dx11" ? 1 : api == "dx12" ? 2 : 0;
    if (!BeginComboAt("##gapi", ImVec2(w - 628.0f, t + 28.0f), ImVec2(w - 504.0f, t + 68.0f), names[current])) return;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool selected = i == current;
        // Picking the entry already in force changes nothing and asks for no save. Unlike the play
        // or repair request, saveRequested is not cleared at the start of DrawMainScreen, so it
        // stays set until other code resets it.
        if (ImGui::Selectable(names[i], selected) && !selected) {
            state.settings.graphicsApi = values[i];
            state.saveRequested = true;
        }
        if (selected) ImGui::SetItemDefaultFocus();
    }
    EndComboAt();
}

// settingsLive: "Ayarlar" takes clicks even while the rest of the screen rests.
void DrawBottomBar(ImDrawList* dl, UiState& state, const LauncherFonts& fonts, ImVec2 display, bool settingsLive) {
    const float w = display.x;
    const float h = display.y;
    const float t = h - 104.0f;
    FillVertical(dl, ImVec2(0.0f, t), ImVec2(w, h), 0xc8120c0a, 0xff0c0807);
    dl->AddLine(ImVec2(0.0f, t), ImVec2(w, t), kFaintLine, 1.0f);
    DrawProgressFigures(dl, state, fonts, w, t);

    {
        // Overrides the screen's inert state for this one button; the closing brace ends the
        // override before the graphics box and the other buttons are submitted.
        InertItems settings(!settingsLive);
        if (GlowButton("##opts", ImVec2(w - 496.0f, t + 28.0f), ImVec2(w - 372.0f, t + 68.0f), "Ayarlar",
                       fonts.regular, 15.0f, kSecondaryButton, false))
            state.settingsOpen = true;
    }
    DrawGraphicsApiBox(dl, state, fonts, w, t);

    const ImVec2 checkMin(w - 364.0f, t + 28.0f);
    const ImVec2 checkMax(w - 240.0f, t + 68.0f);
    // Cancel and repair share one place, and which of them exists depends on patching, so at most
    // one of the two requests can be set here in a frame.
    if (state.patching) {
        if (GlowButton("##cancel", checkMin, checkMax, "İptal", fonts.regular, 15.0f, kSecondaryButton, false))
            state.cancelRequested = true;
    } else if (GlowButton("##repair", checkMin, checkMax, "Dosya Kontrolü", fonts.regular, 15.0f, kSecondaryButton,
                          false)) {
        state.repairRequested = true;
    }

    const char* playLabel = state.patching ? "YAMA YAPILIYOR" : "OYNA";
    const float playSize = state.patching ? 17.0f : 22.0f;
    // An offline server blocks play alone; the label stays "OYNA", and the file check remains
    // available.
    const bool playDisabled = state.patching || !state.serverOnline;
    if (GlowButton("##play", ImVec2(w - 228.0f, t + 20.0f), ImVec2(w - 20.0f, t + 84.0f), playLabel, fonts.bold,
                   playSize, kPrimaryButton, playDisabled))
        state.playRequested = true;

    DrawProgressStrip(dl, ImVec2(0.0f, h - 9.0f), ImVec2(w, h), state.progress, state.patching);
}

// The logo, or the product word when there is none; returns the right edge.
float DrawLogo(ImDrawList* dl, const LauncherTextures& textures, const LauncherFonts& fonts) {
    const Texture& logo = textures.logo;
    if (logo.handle != nullptr && logo.height > 0) {
        // The logo is scaled to a height of 40 with its aspect kept: 300 x 100 pixels become 120
        // wide and end at 144. The links and the drag band's hole start from this edge.
        const float right = 24.0f + 40.0f * static_cast<float>(logo.width) / static_cast<float>(logo.height);
        dl->AddImage(TextureRef(logo.handle), ImVec2(24.0f, 10.0f), ImVec2(right, 50.0f));
        return right;
    }
    const float first = MeasureText(fonts.bold, 26.0f, "TARN").x;
    DrawTextAt(dl, fonts.bold, 26.0f, ImVec2(24.0f, 16.0f), kGlowGold, "TARN");
    DrawTextAt(dl, fonts.bold, 26.0f, ImVec2(24.0f + first, 16.0f), kWhiteText, "EL");
    return 24.0f + first + MeasureText(fonts.bold, 26.0f, "EL").x;
}

// The three web links after the logo; returns the right end of the last one.
float DrawLinks(ImDrawList* dl, const LauncherFonts& fonts, float logoRight) {
    struct Link {
        const char* label;
        BuildValue address;
    };
    static constexpr Link links[] = {
        {"Web Sitesi", BuildValue::LinkWebsite},
        {"Discord", BuildValue::LinkDiscord},
        {"Forum", BuildValue::LinkForum},
    };
    // Has to be set before the labels are measured, since CalcTextSize and AddText both use the
    // current font and the click area must match the drawn text.
    ScopedFont font(fonts.regular, 16.0f);
    float x = logoRight + 36.0f;
    float end = x;
    for (const Link& link : links) {
        const ImVec2 size = ImGui::CalcTextSize(link.label);
        ImGui::SetCursorScreenPos(ImVec2(x, 21.0f));
        // The label doubles as the item's id, so labels must be unique in this window. The address
        // is restored on a click, not every frame.
        if (ImGui::InvisibleButton(link.label, size)) OpenLink(RestoreBuildValue(link.address));
        dl->AddText(ImVec2(x, 21.0f), ImGui::IsItemHovered() ? kGlowGold : kGreyText, link.label);
        end = x + size.x;
        x = end + 28.0f;
    }
    return end;
}

void DrawTopButtons(UiState& state, MainWindow& window, bool* running, const LauncherFonts& fonts, float w) {
    {
        ScopedFont font(fonts.bold, 17.0f);
        // The button comes first in the condition so that it is submitted, and stays visible,
        // while a package is being made; the busy test then merely drops the click. The buttons
        // below put their null tests last for the same reason.
        if (IconButton("##support", ImVec2(w - 126.0f, 18.0f), ImVec2(34.0f, 24.0f), kIconSupport) &&
            !state.supportBusy)
            state.supportRequested = true;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", state.supportBusy ? "Destek paketi hazırlanıyor..." : "Destek paketi oluştur");
    }
    if (IconButton("##min", ImVec2(w - 84.0f, 18.0f), ImVec2(34.0f, 24.0f), kIconMinimise) && window.window != nullptr)
        SDL_MinimizeWindow(window.window);
    if (IconButton("##close", ImVec2(w - 42.0f, 18.0f), ImVec2(34.0f, 24.0f), kIconClose) && running != nullptr)
        *running = false;
}

void DrawVersion(ImDrawList* dl, const UiState& state, const LauncherFonts& fonts, float w) {
    std::string text = kVersionText;
    if (!state.clientBuild.empty()) text += " · " + state.clientBuild;
    const float width = MeasureText(fonts.regular, 14.0f, text.c_str()).x;
    // Right-aligned to w - 134, 8 pixels before the support button, so a longer build text grows
    // to the left.
    DrawTextAt(dl, fonts.regular, 14.0f, ImVec2(w - 134.0f - width, 23.0f), kGreyText, text);
}

// The top bar; sets the rectangles of the drag band that stay clickable.
void DrawTopBar(ImDrawList* dl, UiState& state, const LauncherTextures& textures, const LauncherFonts& fonts,
                MainWindow& window, bool* running, float w) {
    FillVertical(dl, ImVec2(0.0f, 0.0f), ImVec2(w, kTopBarHeight), 0xf0120c0a, 0x8c120c0a);
    dl->AddLine(ImVec2(0.0f, kTopBarHeight), ImVec2(w, kTopBarHeight), kFaintLine, 1.0f);
    const float logoRight = DrawLogo(dl, textures, fonts);
    const float linksEnd = DrawLinks(dl, fonts, logoRight);
    DrawTopButtons(state, window, running, fonts, w);
    DrawVersion(dl, state, fonts, w);

    const int barHeight = static_cast<int>(kTopBarHeight);
    // Without these holes a press on a link or button would drag the window. The first spans the
    // links with 6 pixels to spare on each side: edges of 144 and 400 give x 138 and width 268.
    // The second covers the three icon buttons. Logo and version text still drag.
    const SDL_Rect holes[] = {
        {static_cast<int>(logoRight) - 6, 0, static_cast<int>(linksEnd - logoRight) + 12, barHeight},
        {static_cast<int>(w) - 136, 0, 136, barHeight},
    };
    window.SetNoDragRects(holes);
}

// Used both to place the notice and to cut its hole in the drag band, so the two cannot drift
// apart. From a window width of 518 the notice is 470 wide; below that it keeps 24 pixels free on
// each side.
PanelRect PresetNoticeRect(ImVec2 display) {
    const ImVec2 size(std::min(display.x - 48.0f, 470.0f), 190.0f);
    return {ImVec2((display.x - size.x) * 0.5f, (display.y - size.y) * 0.5f), size};
}

void DrawPresetNotice(UiState& state, const LauncherFonts& fonts, ImVec2 display) {
    const PanelRect rect = PresetNoticeRect(display);
    const float w = rect.size.x;
    const float h = rect.size.y;
    ImGui::SetNextWindowPos(rect.min);
    ImGui::SetNextWindowSize(rect.size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0x00000000u);
    ImGui::PushStyleColor(ImGuiCol_Text, kRowLabelColor);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    {
        // Pushed before Begin and released after End, so the font stack is level on both sides of
        // the window.
        ScopedFont font(fonts.regular, 15.0f);
        if (ImGui::Begin("##presetnotice", nullptr, kNoticeFlags)) {
            const ImVec2 p0 = ImGui::GetWindowPos();
            const ImVec2 p1(p0.x + w, p0.y + h);
            DrawModalBackdrop();
            DrawPanelHeader(p0, p1, 42.0f, "BİLGİ", fonts.bold, 18.0f);
            ImGui::SetCursorScreenPos(ImVec2(p0.x + 24.0f, p0.y + 58.0f));
            // The wrap position is relative to the window, unlike the screen coordinates one line
            // up; it leaves the same 24 pixels on the right as on the left.
            ImGui::PushTextWrapPos(w - 24.0f);
            ImGui::TextUnformatted(kPresetNoticeText);
            ImGui::PopTextWrapPos();
            if (GlowButton("##presetok", ImVec2(p1.x - 144.0f, p1.y - 54.0f), ImVec2(p1.x - 24.0f, p1.y - 18.0f),
                           "Tamam", fonts.regular, 15.0f, kPrimaryButton, false))
                state.showPresetNotice = false;
        }
        // ImGui requires End whatever Begin returned, so it stands outside the condition.
        ImGui::End();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
}

// While a panel is up, the drag band's only hole is where the panel reaches into it: the
// screen's links and buttons below rest, so the band drags over them too.
void KeepPanelOutOfTheDragBand(MainWindow& window, const PanelRect& panel) {
    const SDL_Rect band = window.dragArea;
    // Edges are rounded outwards so that a partly covered pixel belongs to the panel. With a band
    // 60 high, a panel from x 400.5 to 880.5 starting at y 40 gives the hole {400, 40, 481, 20}.
    const int x0 = std::max(band.x, static_cast<int>(std::floor(panel.min.x)));
    const int y0 = std::max(band.y, static_cast<int>(std::floor(panel.min.y)));
    const int x1 = std::min(band.x + band.w, static_cast<int>(std::ceil(panel.min.x + panel.size.x)));
    const int y1 = std::min(band.y + band.h, static_cast<int>(std::ceil(panel.min.y + panel.size.y)));
    if (x1 > x0 && y1 > y0) {
        const SDL_Rect hole{x0, y0, x1 - x0, y1 - y0};
        window.SetNoDragRects({&hole, 1});
    } else {
        // The panel lies clear of the band. The empty list still has to be set, because it removes
        // the holes DrawTopBar made earlier in the frame.
        window.SetNoDragRects({});
    }
}

}  // namespace

// The size in pixels at which DrawSlideArea shows a picture, from the same constants: 1280 x 720
// gives 874 x 524. Windows smaller than the margins give 0 rather than a negative size.
CoverArea SlideAreaFor(int windowWidth, int windowHeight) {
    return {std::max(0, windowWidth - static_cast<int>(kSlideAreaLessWidth)),
            std::max(0, windowHeight - static_cast<int>(kSlideAreaLessHeight))};
}

void DrawMainScreen(UiState& state, const LauncherTextures& textures, const LauncherFonts& fonts, MainWindow& window,
                    bool* running) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    window.dragArea = SDL_Rect{0, 0, static_cast<int>(display.x), static_cast<int>(kTopBarHeight)};
    // These four requests last one frame: the caller has to read them after this call and before
    // the next one.
    state.playRequested = false;
    state.repairRequested = false;
    state.cancelRequested = false;
    state.supportRequested = false;

    // A panel over the screen (the settings window, the first-start notice) veils it: the
    // screen takes no clicks until the panel goes, except "Ayarlar" under the notice, the
    // button that the notice's text sends the player to.
    const bool settingsUp = state.settingsOpen;
    // Taken before anything is drawn, so a click on "Ayarlar" or on the notice's button changes
    // the veil from the next frame on.
    const bool veiled = settingsUp || state.showPresetNotice;

    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display);
    ImGui::Begin("launcher", nullptr, kScreenFlags);
    {
        InertItems screen(veiled);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The background texture is not drawn here; the gradient merely stands in when there is
        // none.
        if (textures.background.handle == nullptr)
            FillVertical(dl, ImVec2(0.0f, 0.0f), display, 0xff1f1512, 0xff0b0706);
        DrawSlideArea(dl, state, fonts, display);
        DrawNewsPanel(dl, state, fonts, display);
        DrawBottomBar(dl, state, fonts, display, !settingsUp);
        DrawTopBar(dl, state, textures, fonts, window, running, display.x);
        dl->AddRect(ImVec2(1.0f, 1.0f), ImVec2(display.x - 1.0f, display.y - 1.0f), 0xff3a6687, 0.0f, 0, 2.0f);
    }
    ImGui::End();

    if (state.settingsOpen) {
        DrawSettingsWindow(state, fonts);
        // Asked again because the window may just have closed itself; the top bar's holes then
        // stay in force.
        if (state.settingsOpen) KeepPanelOutOfTheDragBand(window, SettingsWindowRect(display));
    }
    // The settings window takes precedence. A notice that is still due keeps its flag and comes
    // back once the settings are closed.
    if (state.showPresetNotice && !state.settingsOpen) {
        DrawPresetNotice(state, fonts, display);
        if (state.showPresetNotice) KeepPanelOutOfTheDragBand(window, PresetNoticeRect(display));
    }
}

}  // namespace launcher::ui
