#pragma once

// The settings window's form: a tab bar, titled sections, check boxes, arrow selectors,
// sliders and combo boxes in the launcher's own look. Unlike the chrome widgets these are
// real layout items of the current window: each reserves its space, registers its hit
// rectangle and takes its hover, hold and click state from the UI library, so they flow
// down the window, scroll with it and obey a surrounding ImGui::BeginDisabled block.
//
// Every row spans the available width W from the cursor and is 24 pixels high (section
// headings 22, the tab bar 30). In selector, slider and combo rows the label takes the
// left 0.44 W. A row's label is its item id within the current id scope; a section is an
// id scope of its own, so the same label may appear in several sections.
//
// Inside a disabled block every colour is drawn with its alpha scaled by the style's
// global alpha, which the block lowers.
#include <imgui.h>

namespace launcher::ui {

// Colours of the form's labels.
inline constexpr ImU32 kRowLabelColor = 0xff9ec3d0;  // idle
inline constexpr ImU32 kRowHotColor = 0xff76caee;    // hovered row, values, titles

// The colour with its alpha scaled by the style's global alpha (lowered inside a disabled
// block); unchanged while that alpha is 1.
ImU32 DimmedColor(ImU32 color);

// A row of tabs of equal width. True when a click selected another tab (current then
// holds it); a click on the selected tab changes nothing.
bool TabBar(const char* id, const char* const* labels, int count, int& current);

// Shadowed text centred in the rectangle.
void DrawTabLabel(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 color, const char* text);

// A heading row with rules and diamonds; opens an id scope named after the title, which
// EndSection closes (also when the heading itself is clipped away).
void BeginSection(const char* title);
void EndSection();

// A check box row with its label after the box. True when clicked (the flag was flipped).
bool Toggle(const char* label, bool& value);

// A chamfered field with a gradient body and an inner line, gold when highlighted.
void DrawFieldFrame(ImDrawList* drawList, ImVec2 min, ImVec2 max, float chamfer, bool highlighted);

// Left arrow, value, right arrow. True when an arrow cell was clicked: the index steps by
// one (right) or back by one (left), wrapping around. Clicks on the label or the value do
// nothing. Too narrow a row (field under 20 pixels) is neither laid out nor drawn.
bool ChoiceSelector(const char* label, int& index, int count, const char* const* names);

// Shadowed text vertically centred in a 24-pixel row whose top-left corner is given.
void DrawRowLabel(ImDrawList* drawList, ImVec2 rowTopLeft, ImU32 color, const char* text);

// One arrow cell of a selector.
void DrawChoiceCell(ImDrawList* drawList, ImVec2 min, ImVec2 max, bool pointsRight, bool hot, bool pressed);

// A track with a diamond knob and the value printed on the right. While the row is held
// the value follows the mouse; true when that changed it.
bool SliderFloatRow(const char* label, float& value, float min, float max, const char* format);

// The float slider over an int; the landing value is rounded half away from zero. The
// format prints a float ("%.0f").
bool SliderIntRow(const char* label, int& value, int min, int max, const char* format);

// A combo box row. True while its list is open; then the caller adds ImGui::Selectable
// items and calls EndComboRow.
bool BeginComboRow(const char* label, const char* preview);
void EndComboRow();

// A combo box placed at a rectangle, without a label (the bottom bar's graphics-API box).
// True while its list is open; then the caller adds items and calls EndComboAt.
bool BeginComboAt(const char* id, ImVec2 min, ImVec2 max, const char* preview);
void EndComboAt();

// Pushes a font at a size for its scope; a null font pushes nothing (the text then uses
// the current font at its current size).
class ScopedFont {
public:
    ScopedFont(ImFont* font, float size);
    ~ScopedFont();
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;

private:
    bool pushed_;
};

}  // namespace launcher::ui
