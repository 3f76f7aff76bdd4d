/*
 * Draws the rows of the settings form as Dear ImGui layout items in immediate mode: a row reads
 * the mouse, changes the caller's value and paints itself in the same call. Most rows go through
 * AddRowItem, which reserves the space and reports hover, hold and click; the combo rows leave
 * that to ImGui::BeginCombo and paint their own frame behind it. The painting helpers write
 * straight into the window's draw list, which knows nothing of the style's alpha, so their colours
 * pass through DimmedColor first. Nothing is kept between frames here: values belong to the
 * caller, hold state to ImGui. BeginSection must be paired with EndSection, while the combo End
 * functions are called only after their Begin returned true.
 */
#include "screen/settings_widgets.h"

#include <algorithm>
#include <cstdio>

#include <imgui_internal.h>

#include "screen/widgets.h"

namespace launcher::ui {
namespace {

constexpr float kRowHeight = 24.0f;
constexpr float kHeadingHeight = 22.0f;
constexpr float kTabBarHeight = 30.0f;
constexpr float kLabelShare = 0.44f;  // of the row's width, left of the control
// Packed colours hold the alpha in the top byte, so 0xff at the front means opaque.
constexpr ImU32 kFieldLineColor = 0xff2c5366;

ImVec2 Offset(ImVec2 p, float dx, float dy) { return ImVec2(p.x + dx, p.y + dy); }

// The row from the cursor over the available width.
ImRect RowAtCursor(float height) {
    // Screen coordinates, as the draw list and the hit tests use, so scrolling is already
    // included.
    const ImVec2 pos = ImGui::GetCurrentWindow()->DC.CursorPos;
    return ImRect(pos, Offset(pos, ImGui::GetContentRegionAvail().x, height));
}

// A row item of the current window with its state in this frame.
struct RowItem {
    // Filled by AddRowItem and meaningful only when it returned true. Held stays true while the
    // mouse button that went down on the row is still down, even if the pointer has left it;
    // clicked is true for the single frame of the release over the row.
    ImRect rect;
    bool hovered = false;
    bool held = false;
    bool clicked = false;
};

// Lays out a full-width row at the cursor and registers it as one hit item named by the
// label; false when the window skips its items or the row is clipped away.
bool AddRowItem(const char* label, RowItem& item) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    item.rect = RowAtCursor(kRowHeight);
    // The space is reserved before the clip test, so a row scrolled out of view still moves the
    // cursor. Otherwise the content height would change with the scroll position.
    ImGui::ItemSize(item.rect.GetSize());
    if (!ImGui::ItemAdd(item.rect, id)) return false;
    item.clicked = ImGui::ButtonBehavior(item.rect, id, &item.hovered, &item.held, 0);
    return true;
}

// Text one pixel above its shadow, both dimmed with the style.
void DrawFormText(ImDrawList* dl, ImVec2 pos, ImU32 color, const char* text) {
    // The shadow goes first so that the text covers it. Both colours are dimmed here, so callers
    // pass them undimmed; a colour dimmed beforehand would fade twice.
    dl->AddText(Offset(pos, 0.0f, 1.0f), DimmedColor(kTextShadowColor), text);
    dl->AddText(pos, DimmedColor(color), text);
}

void DrawFormSheen(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    // A white highlight that fades from alpha 0x1a at the top edge to nothing at the bottom edge.
    const ImU32 top = DimmedColor(0x1affffff);
    const ImU32 bottom = DimmedColor(0x00ffffff);
    dl->AddRectFilledMultiColor(min, max, top, top, bottom, bottom);
}

void FillOctagon(ImDrawList* dl, ImVec2 min, ImVec2 max, float chamfer, ImU32 top, ImU32 bottom) {
    // Takes undimmed colours, like DrawFormText, and dims them once on the way to the shared
    // octagon painter.
    FillOctagonGradient(dl, min, max, chamfer, DimmedColor(top), DimmedColor(bottom));
}

void OutlineOctagon(ImDrawList* dl, ImVec2 min, ImVec2 max, float chamfer, ImU32 color, float thickness) {
    StrokeOctagon(dl, min, max, chamfer, DimmedColor(color), thickness);
}

void DrawTab(ImDrawList* dl, const ImRect& r, bool selected, bool hovered, const char* label) {
    const bool lit = selected || hovered;
    if (selected)
        FillOctagon(dl, r.Min, r.Max, 7.0f, 0xfa202284, 0xfa11124a);
    else if (hovered)
        FillOctagon(dl, r.Min, r.Max, 7.0f, 0xf52a3e46, 0xf5172226);
    else
        FillOctagon(dl, r.Min, r.Max, 7.0f, 0xeb1c292e, 0xeb0f1518);
    DrawFormSheen(dl, Offset(r.Min, 7.0f, 2.0f), ImVec2(r.Max.x - 7.0f, r.Min.y + 15.0f));
    OutlineOctagon(dl, r.Min, r.Max, 7.0f, kOutlineColor, 2.0f);
    // The second outline is inset by 3 pixels with a smaller chamfer, 5 instead of 7, and carries
    // the lit state as gold.
    OutlineOctagon(dl, Offset(r.Min, 3.0f, 3.0f), Offset(r.Max, -3.0f, -3.0f), 5.0f, lit ? kGoldColor : kFieldLineColor,
                   1.0f);
    DrawTabLabel(dl, r.Min, r.Max, lit ? kRowHotColor : kRowLabelColor, label);
}

void DrawTick(ImDrawList* dl, ImVec2 boxMin) {
    // Start of the stroke relative to the box corner. The tick runs (3.5, 8.5), (7, 12), (13.5,
    // 4), inside the 17-pixel box, and its shadow repeats those points shifted by (0.5, 1).
    const float a = boxMin.x + 3.5f;
    const float b = boxMin.y + 8.5f;
    const ImU32 shadow = DimmedColor(0xa5000000);
    dl->AddLine(ImVec2(a + 0.5f, b + 1.0f), ImVec2(a + 4.0f, b + 4.5f), shadow, 2.6f);
    dl->AddLine(ImVec2(a + 4.0f, b + 4.5f), ImVec2(a + 10.5f, b - 3.5f), shadow, 2.6f);
    const ImU32 tick = DimmedColor(kGoldColor);
    dl->AddLine(ImVec2(a, b), ImVec2(a + 3.5f, b + 3.5f), tick, 2.2f);
    dl->AddLine(ImVec2(a + 3.5f, b + 3.5f), ImVec2(a + 10.0f, b - 4.5f), tick, 2.2f);
}

void DrawKnob(ImDrawList* dl, float k, float cy, bool lit) {
    const float r = lit ? 8.5f : 7.5f;
    // Corners go top, right, bottom, left. ImGui expects filled shapes in clockwise order on
    // screen, or the smoothed edge comes out wrong.
    const auto quad = [&](float dx, float dy, ImU32 color) {
        dl->AddQuadFilled(ImVec2(k + dx, cy - r + dy), ImVec2(k + r + dx, cy + dy), ImVec2(k + dx, cy + r + dy),
                          ImVec2(k - r + dx, cy + dy), DimmedColor(color));
    };
    quad(1.0f, 1.0f, 0xb4000000);
    quad(0.0f, 0.0f, lit ? kGoldColor : kBronzeLineColor);
    dl->AddQuad(ImVec2(k, cy - r), ImVec2(k + r, cy), ImVec2(k, cy + r), ImVec2(k - r, cy),
                DimmedColor(kDarkBronzeLineColor), 1.2f);
}

// Layers from back to front: border, dark groove, filled part up to the knob at k, inner shadow
// line, bright outline. The order matters because each layer covers part of the one before.
void DrawSliderTrack(ImDrawList* dl, float tx0, float tx1, float y, float k) {
    const ImVec2 outerMin(tx0 - 2.0f, y + 7.0f);
    const ImVec2 outerMax(tx1 + 2.0f, y + 17.0f);
    dl->AddRectFilled(outerMin, outerMax, DimmedColor(kDarkBronzeLineColor));
    dl->AddRectFilled(ImVec2(tx0, y + 8.0f), ImVec2(tx1, y + 16.0f), DimmedColor(0xff0f1518));
    // At the minimum the knob sits at tx0 and there is no filled part to draw; the test also keeps
    // the rectangle from turning inside out.
    if (k > tx0 + 1.0f) dl->AddRectFilled(ImVec2(tx0 + 1.0f, y + 9.0f), ImVec2(k, y + 15.0f), DimmedColor(0xff428cb2));
    dl->AddLine(ImVec2(tx0, y + 8.0f), ImVec2(tx1, y + 8.0f), DimmedColor(0xd2000000), 1.0f);
    dl->AddRect(outerMin, outerMax, DimmedColor(kBronzeLineColor), 0.0f, 0, 1.0f);
}

// Remainder in 0..count-1 whatever the sign of the dividend.
int WrapIndex(int value, int count) {
    // The % operator keeps the sign of the dividend: -1 % 5 is -1, which becomes 4 here. Count
    // must be above zero.
    const int r = value % count;
    return r < 0 ? r + count : r;
}

}  // namespace

ImU32 DimmedColor(ImU32 color) {
    const float alpha = ImGui::GetStyle().Alpha;
    if (alpha >= 1.0f) return color;
    // Scales the top byte and rounds by adding one half: alpha 0xff under a style alpha of 0.6
    // gives 153.5, cut to 153 or 0x99. The lower bound of 0 keeps the conversion to unsigned in
    // range.
    const float scaled = static_cast<float>(color >> IM_COL32_A_SHIFT) * std::max(alpha, 0.0f) + 0.5f;
    return (color & ~IM_COL32_A_MASK) | (static_cast<ImU32>(scaled) << IM_COL32_A_SHIFT);
}

bool TabBar(const char* id, const char* const* labels, int count, int& current) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A count of zero or less leaves here, before the division by count below.
    if (window->SkipItems || count <= 0) return false;
    const ImRect bar = RowAtCursor(kTabBarHeight);
    ImGui::ItemSize(bar.GetSize());
    // Tabs share what is left after 4-pixel gaps. Six tabs over 616 pixels get (616 - 20) / 6,
    // about 99.3 each, and start about 103.3 apart.
    const float tw = (bar.GetWidth() - 4.0f * static_cast<float>(count - 1)) / static_cast<float>(count);
    ImDrawList* dl = window->DrawList;
    bool changed = false;
    ImGui::PushID(id);
    for (int i = 0; i < count; ++i) {
        // The hidden label "##tab" is the same for every tab, so the index in the id scope is what
        // keeps their ids apart.
        ImGui::PushID(i);
        const ImGuiID tabId = window->GetID("##tab");
        const float x0 = bar.Min.x + static_cast<float>(i) * (tw + 4.0f);
        const ImRect r(x0, bar.Min.y, x0 + tw, bar.Max.y);
        if (ImGui::ItemAdd(r, tabId)) {
            bool hovered = false;
            bool held = false;
            // Input comes before DrawTab so that a newly clicked tab is painted as selected in
            // this same frame.
            if (ImGui::ButtonBehavior(r, tabId, &hovered, &held, 0) && i != current) {
                current = i;
                changed = true;
            }
            DrawTab(dl, r, i == current, hovered, labels[i]);
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    return changed;
}

void DrawTabLabel(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, const char* text) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    DrawFormText(dl, ImVec2(min.x + (max.x - min.x - size.x) * 0.5f, min.y + (max.y - min.y - size.y) * 0.5f), color,
                 text);
}

void BeginSection(const char* title) {
    // Pushed before the early returns below, because EndSection pops without asking whether the
    // heading was drawn. Moving it after them would unbalance the id stack for a skipped or
    // clipped heading.
    ImGui::PushID(title);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImRect row = RowAtCursor(kHeadingHeight);
    ImGui::ItemSize(row.GetSize());
    // Id 0 makes the heading a plain layout item that cannot be clicked or focused.
    if (!ImGui::ItemAdd(row, 0)) return;

    ImDrawList* dl = window->DrawList;
    const ImVec2 size = ImGui::CalcTextSize(title);
    const float x = row.Min.x;
    const float y = row.Min.y;
    const float w = row.GetWidth();
    DrawFormText(dl, ImVec2(x + 14.0f, y + (kHeadingHeight - size.y) * 0.5f), kRowHotColor, title);
    // The rules start 10 pixels after the title, so a longer title shortens them.
    const float ruleStart = x + 14.0f + size.x + 10.0f;
    dl->AddLine(ImVec2(ruleStart, y + 11.0f), ImVec2(x + w - 6.0f, y + 11.0f), DimmedColor(kBronzeLineColor), 1.0f);
    dl->AddLine(ImVec2(ruleStart, y + 12.0f), ImVec2(x + w - 6.0f, y + 12.0f), DimmedColor(kDarkBronzeLineColor),
                1.0f);
    DrawDiamond(dl, ImVec2(x + 5.0f, y + 11.0f), 3.0f, DimmedColor(kGoldColor));
    DrawDiamond(dl, ImVec2(x + w - 3.0f, y + 11.0f), 3.0f, DimmedColor(kGoldColor));
}

void EndSection() { ImGui::PopID(); }

bool Toggle(const char* label, bool& value) {
    RowItem item;
    if (!AddRowItem(label, item)) return false;
    // Flipped before painting, so the tick already shows the new state in the frame of the click.
    if (item.clicked) value = !value;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImRect& row = item.rect;
    // Centres the 17-pixel box in the row: (24 - 17) / 2 is 3.5. The label starts at 27, which
    // leaves 10 pixels after the box.
    const ImVec2 boxMin = Offset(row.Min, 0.0f, 3.5f);
    DrawFieldFrame(dl, boxMin, Offset(boxMin, 17.0f, 17.0f), 4.0f, item.hovered);
    if (value) DrawTick(dl, boxMin);
    const ImVec2 size = ImGui::CalcTextSize(label);
    DrawFormText(dl, ImVec2(row.Min.x + 27.0f, row.Min.y + (kRowHeight - size.y) * 0.5f),
                 item.hovered ? kRowHotColor : kRowLabelColor, label);
    return item.clicked;
}

void DrawFieldFrame(ImDrawList* dl, ImVec2 min, ImVec2 max, float chamfer, bool highlighted) {
    FillOctagon(dl, min, max, chamfer, 0xf5141c20, 0xf50a0f11);
    OutlineOctagon(dl, min, max, chamfer, kOutlineColor, 2.0f);
    OutlineOctagon(dl, Offset(min, 2.0f, 2.0f), Offset(max, -2.0f, -2.0f), 0.7f * chamfer,
                   highlighted ? kGoldColor : kFieldLineColor, 1.0f);
}

bool ChoiceSelector(const char* label, int& index, int count, const char* const* names) {
    if (count <= 0) return false;
    const float w = ImGui::GetContentRegionAvail().x;
    // Field width after the label share, two 24-pixel arrow cells and two 3-pixel gaps. For a row
    // of 400 the label takes 176 and the field 170: left cell 176 to 200, field 203 to 373, right
    // cell 376 to 400.
    const float fw = w - kLabelShare * w - 48.0f - 6.0f;
    // Tested before AddRowItem, so a row that is too narrow reserves no space. The limit is
    // reached at a row width of about 132 pixels.
    if (fw < 20.0f) return false;
    RowItem item;
    if (!AddRowItem(label, item)) return false;
    const ImRect& row = item.rect;
    const bool hovered = item.hovered;
    const bool held = item.held;
    const bool clicked = item.clicked;

    const float y0 = row.Min.y;
    const float y1 = row.Max.y;
    const ImRect left(row.Min.x + kLabelShare * w, y0, row.Min.x + kLabelShare * w + 24.0f, y1);
    const ImRect field(left.Max.x + 3.0f, y0, left.Max.x + 3.0f + fw, y1);
    const ImRect right(field.Max.x + 3.0f, y0, field.Max.x + 27.0f, y1);
    const float mouseX = ImGui::GetIO().MousePos.x;
    // Only the horizontal position is compared: the row is one hit item, and its hover or click
    // already places the mouse within the row's height.
    const bool overLeft = mouseX >= left.Min.x && mouseX <= left.Max.x;
    const bool overRight = mouseX >= right.Min.x && mouseX <= right.Max.x;
    int step = 0;
    if (clicked && overRight) step = 1;
    // Going back one is written as going forward count - 1, which keeps the sum from turning
    // negative for a valid index. With five options, index 0 becomes (0 + 4) % 5 = 4.
    if (clicked && overLeft) step = count - 1;
    if (step != 0) index = WrapIndex(index + step, count);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    DrawRowLabel(dl, row.Min, hovered ? kRowHotColor : kRowLabelColor, label);
    DrawChoiceCell(dl, left.Min, left.Max, false, hovered && overLeft, hovered && overLeft && held);
    DrawChoiceCell(dl, right.Min, right.Max, true, hovered && overRight, hovered && overRight && held);
    DrawFieldFrame(dl, field.Min, field.Max, 5.0f, hovered);
    // An index outside the list leaves the field blank instead of reading past the names; a step
    // brings it back into range through WrapIndex.
    if (index >= 0 && index < count) DrawTabLabel(dl, field.Min, field.Max, kRowHotColor, names[index]);
    return step != 0;
}

void DrawRowLabel(ImDrawList* dl, ImVec2 rowTopLeft, ImU32 color, const char* text) {
    const float height = ImGui::CalcTextSize(text).y;
    DrawFormText(dl, Offset(rowTopLeft, 0.0f, (kRowHeight - height) * 0.5f), color, text);
}

void DrawChoiceCell(ImDrawList* dl, ImVec2 min, ImVec2 max, bool pointsRight, bool hot, bool pressed) {
    const ImU32 light = hot ? 0xf52a3e48 : 0xf51c292e;
    const ImU32 dark = hot ? 0xf5162228 : 0xf510171a;
    // Pressing swaps the two ends of the gradient, and the arrow moves down one pixel, so the cell
    // looks pushed in.
    FillOctagon(dl, min, max, 4.0f, pressed ? dark : light, pressed ? light : dark);
    OutlineOctagon(dl, min, max, 4.0f, kOutlineColor, 1.5f);
    OutlineOctagon(dl, min, max, 4.0f, hot ? kGoldColor : kFieldLineColor, 1.0f);

    const float cx = (min.x + max.x) * 0.5f;
    const float cy = (min.y + max.y) * 0.5f + (pressed ? 1.0f : 0.0f);
    const ImU32 color = DimmedColor(hot ? kGoldColor : kBronzeLineColor);
    if (pointsRight)
        dl->AddTriangleFilled(ImVec2(cx - 2.0f, cy - 5.5f), ImVec2(cx + 4.0f, cy), ImVec2(cx - 2.0f, cy + 5.5f), color);
    else
        dl->AddTriangleFilled(ImVec2(cx + 2.0f, cy + 5.5f), ImVec2(cx - 4.0f, cy), ImVec2(cx + 2.0f, cy - 5.5f), color);
}

bool SliderFloatRow(const char* label, float& value, float minValue, float maxValue, const char* format) {
    RowItem item;
    if (!AddRowItem(label, item)) return false;
    const ImRect& row = item.rect;
    const bool hovered = item.hovered;
    const bool held = item.held;

    const float x = row.Min.x;
    const float y = row.Min.y;
    const float w = row.GetWidth();
    // The track runs from the end of the label share to 68 pixels before the right edge, a strip
    // kept for the printed value. A row of 400 has its track from 176 to 332.
    const float tx0 = x + kLabelShare * w;
    const float tx1 = x + w - 68.0f;
    const float span = tx1 - tx0;
    bool changed = false;
    // The hold belongs to the whole row, so dragging may leave the track; the clamp pins the value
    // to the nearer end. The span test also guards the division. On a track from 176 to 332, the
    // mouse at 254 gives t = 0.5, which is 1.25 in a range of 0.5 to 2.
    if (held && span > 1.0f) {
        const float t = std::clamp((ImGui::GetIO().MousePos.x - tx0) / span, 0.0f, 1.0f);
        const float dragged = minValue + t * (maxValue - minValue);
        if (dragged != value) {
            value = dragged;
            changed = true;
        }
    }
    // Only the knob's position is clamped: a value outside the range parks the knob at an end,
    // while the text still prints the real number. An empty range puts the knob at the left
    // instead of dividing by zero.
    const float fraction =
        minValue < maxValue ? (std::clamp(value, minValue, maxValue) - minValue) / (maxValue - minValue) : 0.0f;
    const float k = tx0 + fraction * span;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    DrawRowLabel(dl, row.Min, hovered ? kRowHotColor : kRowLabelColor, label);
    DrawSliderTrack(dl, tx0, tx1, y, k);
    DrawKnob(dl, k, y + 12.0f, hovered || held);

    char text[32];
    // The format must consume exactly one double. Output longer than 31 characters is cut.
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    const ImVec2 size = ImGui::CalcTextSize(text);
    DrawFormText(dl, ImVec2(x + w - size.x, y + (kRowHeight - size.y) * 0.5f), kRowHotColor, text);
    return changed;
}

bool SliderIntRow(const char* label, int& value, int minValue, int maxValue, const char* format) {
    // The drag works on a float copy, so the knob follows the mouse smoothly while the stored int
    // moves in whole steps.
    float f = static_cast<float>(value);
    if (!SliderFloatRow(label, f, static_cast<float>(minValue), static_cast<float>(maxValue), format)) return false;
    // The cast cuts toward zero, so half is added away from zero first: 12.5 becomes 13 and -2.5
    // becomes -3.
    const int rounded = static_cast<int>(f < 0.0f ? f - 0.5f : f + 0.5f);
    // A drag that stays within the same whole number is not reported as a change.
    if (rounded == value) return false;
    value = rounded;
    return true;
}

bool BeginComboRow(const char* label, const char* preview) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImRect row = RowAtCursor(kRowHeight);
    // A clipped row still reserves its height, for the same reason as in AddRowItem, but skips the
    // combo.
    if (!ImGui::IsRectVisible(row.Min, row.Max)) {
        ImGui::ItemSize(row.GetSize());
        return false;
    }
    const float w = row.GetWidth();
    const ImVec2 fieldMin = Offset(row.Min, kLabelShare * w, 0.0f);
    ImDrawList* dl = window->DrawList;
    DrawRowLabel(dl, row.Min, kRowLabelColor, label);
    DrawFieldFrame(dl, fieldMin, row.Max, 5.0f, false);

    char id[160];
    // The "##" prefix hides the text from ImGui, since the label is drawn by hand, yet still makes
    // the id depend on it.
    std::snprintf(id, sizeof id, "##%s", label);
    ImGui::SetCursorScreenPos(fieldMin);
    // ImGui's own frame is made transparent, with a faint white veil on hover and press, so that
    // the field painted above shows through.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0x00000000u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0x0effffffu);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0x16ffffffu);
    ImGui::PushStyleColor(ImGuiCol_Button, 0x00000000u);
    ImGui::PushStyleColor(ImGuiCol_Text, kRowHotColor);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // The vertical padding makes ImGui's frame exactly one row high: a 15-pixel font gets 4.5
    // above and below, 24 in total.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(9.0f, (kRowHeight - ImGui::GetFontSize()) * 0.5f));
    ImGui::SetNextItemWidth(w - kLabelShare * w);
    const bool open = ImGui::BeginCombo(id, preview, 0);
    // Popped whether or not the list is open, and before the caller adds items, so the list uses
    // the window's colours rather than the field's. The counts must match the pushes above.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    return open;
}

void EndComboRow() { ImGui::EndCombo(); }

bool BeginComboAt(const char* id, ImVec2 min, ImVec2 max, const char* preview) {
    // A box that takes no clicks (its items held inert) does not light up either.
    const bool live = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    const bool hot = live && ImGui::IsMouseHoveringRect(min, max);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    DrawFieldFrame(dl, min, max, 6.0f, hot);
    const ImU32 textColor = hot ? kGoldColor : kRowHotColor;
    const float ax = max.x - 15.0f;
    const float cy = (min.y + max.y) * 0.5f;
    dl->AddTriangleFilled(ImVec2(ax - 6.0f, cy - 3.0f), ImVec2(ax + 6.0f, cy - 3.0f), ImVec2(ax, cy + 4.0f),
                          DimmedColor(textColor));

    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0x00000000u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0x00000000u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0x00000000u);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, 0xf50a0f11u);
    ImGui::PushStyleColor(ImGuiCol_Border, kBronzeLineColor);
    ImGui::PushStyleColor(ImGuiCol_Text, textColor);
    // Popup colours, border and rounding have to be set before BeginCombo, because that call opens
    // the list's window.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, (max.y - min.y - ImGui::GetFontSize()) * 0.5f));
    ImGui::SetNextItemWidth(max.x - min.x);
    const bool open = ImGui::BeginCombo(id, preview, ImGuiComboFlags_NoArrowButton);
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(6);
    if (!open) return false;
    // These four colours stay in force for the caller's items until EndComboAt. They are pushed
    // only for an open list, so calling EndComboAt after a false return would pop colours that
    // belong to someone else.
    ImGui::PushStyleColor(ImGuiCol_Header, kDarkBronzeLineColor);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, 0xff2c5366u);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, kBronzeLineColor);
    ImGui::PushStyleColor(ImGuiCol_Text, kRowLabelColor);
    return true;
}

void EndComboAt() {
    // The colours were pushed inside the list's window, so they are popped before that window
    // ends.
    ImGui::PopStyleColor(4);
    ImGui::EndCombo();
}

// Remembers whether a font was pushed, so that the destructor pops exactly what this object added.
// Objects must end in reverse order of creation, which block scope ensures.
ScopedFont::ScopedFont(ImFont* font, float size) : pushed_(font != nullptr) {
    if (pushed_) ImGui::PushFont(font, size);
}

ScopedFont::~ScopedFont() {
    if (pushed_) ImGui::PopFont();
}

}  // namespace launcher::ui
