#pragma once

// The launcher's own chrome: chamfered octagons, rivets, corner brackets and glows drawn
// on the UI library's draw lists. The widgets keep no state: everything they show comes
// from their arguments, the UI's item state of this frame and the UI clock.
//
// Colours are packed as the UI library packs them: 0xAABBGGRR (0xff66bce4 is an opaque
// gold with red 0xe4, green 0xbc, blue 0x66). Coordinates are screen pixels; a rectangle
// is its top-left (min) and bottom-right (max) corner.
#include <imgui.h>

namespace launcher::ui {

// Shared colours of the kit.
inline constexpr ImU32 kOutlineColor = 0xff060809;         // near-black outline
inline constexpr ImU32 kGoldColor = 0xff66bce4;            // gold accent
inline constexpr ImU32 kBronzeLineColor = 0xff3c7792;      // bronze line
inline constexpr ImU32 kDarkBronzeLineColor = 0xff1e3a4a;  // dark bronze line
inline constexpr ImU32 kGlowGoldRgb = 0x004ba2c9;          // glow gold; alpha varies
inline constexpr ImU32 kTextShadowColor = 0xa5000000;

// Button styles and icon codes.
inline constexpr int kPrimaryButton = 0;
inline constexpr int kSecondaryButton = 1;  // any value other than kPrimaryButton
inline constexpr int kIconMinimise = 0;
inline constexpr int kIconClose = 1;
inline constexpr int kIconSupport = 2;

// --- Chrome widgets -------------------------------------------------------------------
// Widgets without a draw-list argument draw on the current window's draw list. A null
// font means the UI's current font at its current size.

// A framed button with a gradient body, an inner line and, for the primary style, corner
// brackets, rivets and side ornaments; glows while hovered. Returns this frame's click,
// always false when disabled.
bool GlowButton(const char* id, ImVec2 min, ImVec2 max, const char* label, ImFont* font, float fontSize,
                int style, bool disabled);

// A glow button at the cursor position whose id is its label; never disabled.
bool TextButton(const char* label, ImVec2 size, ImFont* font, float fontSize, int style);

// A small top-bar button (kIconMinimise, kIconClose, kIconSupport; other codes draw no
// glyph) with a frame shown only while hovered. Returns this frame's click.
bool IconButton(const char* id, ImVec2 corner, ImVec2 size, int icon);

// A dark veil over the whole display, behind a modal panel.
void DrawModalBackdrop();

// The frame of a modal panel: shadow, body, outline, brackets, rivets and a title band of
// the given height with the title centred in it. A button of the band (clearMin to
// clearMax, such as a close icon) is kept clear: a rule or a bracket arm that would run
// into it ends a few pixels before it. An empty rectangle keeps nothing clear.
void DrawPanelHeader(ImVec2 min, ImVec2 max, float bandHeight, const char* title, ImFont* font, float fontSize,
                     ImVec2 clearMin = ImVec2(0.0f, 0.0f), ImVec2 clearMax = ImVec2(0.0f, 0.0f));

// The framed panel behind the news list.
void DrawPanelFrame(ImDrawList* drawList, ImVec2 min, ImVec2 max, float chamfer);

// Two arms at each corner, inset from it, pointing into the rectangle.
void DrawCornerAccents(ImDrawList* drawList, ImVec2 min, ImVec2 max, float inset, float armLength, ImU32 color);

// Shadowed text whose box is centred on the given point.
void DrawCenteredLabel(ImDrawList* drawList, ImFont* font, float fontSize, ImVec2 center, ImU32 color,
                       const char* text);

// The progress bar: track, fill from the left, and while busy moving stripes and a light
// sweep (or, with no progress yet, a shimmer). Progress is clamped to 0..1.
void DrawProgressStrip(ImDrawList* drawList, ImVec2 min, ImVec2 max, float progress, bool busy);

// --- Shapes shared with the settings form widgets -------------------------------------

// The eight corners of a rectangle with its corners cut by the chamfer, clockwise from
// the top edge's left end.
struct Octagon {
    ImVec2 points[8];
};
Octagon ChamferedOctagon(ImVec2 min, ImVec2 max, float chamfer);

// The octagon's closed outline.
void StrokeOctagon(ImDrawList* drawList, ImVec2 min, ImVec2 max, float chamfer, ImU32 color, float thickness);

// The octagon filled with a vertical gradient from top to bottom; the fill keeps the top
// colour's alpha.
void FillOctagonGradient(ImDrawList* drawList, ImVec2 min, ImVec2 max, float chamfer, ImU32 top, ImU32 bottom);

// A faint white band fading downward, the sheen on the upper part of a body.
void DrawSheenBand(ImDrawList* drawList, ImVec2 min, ImVec2 max);

// A rivet head with the given centre colour.
void DrawRivet(ImDrawList* drawList, ImVec2 point, ImU32 centerColor);

// A filled diamond (a square standing on a corner).
void DrawDiamond(ImDrawList* drawList, ImVec2 center, float radius, ImU32 color);

// A band over the full height of the rectangle fading from the left colour to the right.
void FillHorizontalFade(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImU32 left, ImU32 right);

// Text size: with the given font at the given size, or with the current font when null.
ImVec2 MeasureText(ImFont* font, float fontSize, const char* text);

// Text drawn one pixel lower in kTextShadowColor, then in its colour.
void DrawShadowedText(ImDrawList* drawList, ImFont* font, float fontSize, ImVec2 position, ImU32 color,
                      const char* text);

}  // namespace launcher::ui
