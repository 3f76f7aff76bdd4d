#include "screen/widgets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

namespace launcher::ui {
namespace {

ImVec2 Offset(ImVec2 point, float dx, float dy) { return ImVec2(point.x + dx, point.y + dy); }

// Replaces the top byte and keeps the other three: 0x00e0f8ff with alpha 110 gives 0x6ee0f8ff.
// Alpha must stay within 0 to 255, as higher bits are shifted out.
ImU32 WithAlpha(ImU32 rgb, unsigned alpha) { return (rgb & 0x00ffffffu) | (static_cast<ImU32>(alpha) << 24); }

// Colours are packed as alpha, blue, green, red from the highest byte down, so 0xff4ba2c9 is
// opaque red 201, green 162, blue 75.
struct ButtonColors {
    ImU32 top;
    ImU32 bottom;
    ImU32 inner;  // inner line and ornaments
    ImU32 label;
};

// The tests run in order of priority: disabled beats pressed, and pressed beats hovered. Pressed
// colours put the darker shade on top, which makes the button look sunken.
ButtonColors GlowButtonColors(bool primary, bool disabled, bool active, bool hovered) {
    if (disabled) return {0xeb282c2e, 0xeb17191a, 0x78465860, 0xffac9c96};
    if (active) return primary ? ButtonColors{0xff122f46, 0xff225270, 0xff4ba2c9, 0xffaadbee}
                               : ButtonColors{0xf5131516, 0xf523292c, 0xbe4ba2c9, 0xffece7e7};
    if (hovered) return primary ? ButtonColors{0xff3780ac, 0xff1b4668, 0xff76caee, 0xffd6f4ff}
                                : ButtonColors{0xf5313e44, 0xf51d2326, 0xd24ba2c9, 0xffd2ecf7};
    return primary ? ButtonColors{0xff285d80, 0xff14324a, 0xeb4ba2c9, 0xffb6e6f7}
                   : ButtonColors{0xeb282c2e, 0xeb151718, 0x963c7792, 0xffece7e7};
}

// Three thin outlines around the button, outermost first, fading inward.
void DrawButtonGlow(ImDrawList* dl, ImVec2 min, ImVec2 max, float chamfer) {
    struct Ring {
        float grow;
        unsigned alpha;
    };
    constexpr Ring rings[] = {{5.1f, 0x0e}, {3.4f, 0x16}, {1.7f, 0x2c}};
    for (const Ring& ring : rings)
        StrokeOctagon(dl, Offset(min, -ring.grow, -ring.grow), Offset(max, ring.grow, ring.grow), chamfer + ring.grow,
                      WithAlpha(kGlowGoldRgb, ring.alpha), 1.0f);
}

// A diamond beside the label with a long line and two shorter ones running outward;
// direction is +1 for the right side and -1 for the left.
void DrawSideOrnament(ImDrawList* dl, float diamondX, float y, float space, float direction, ImU32 color) {
    DrawDiamond(dl, ImVec2(diamondX, y), 3.4f, color);
    // The lines start 6 pixels from the diamond's centre, clear of its 3.4 radius. With space 100
    // and direction -1, the long line runs from 6 to 100 pixels left and the short ones end at 55.
    const float from = diamondX + direction * 6.0f;
    dl->AddLine(ImVec2(from, y), ImVec2(diamondX + direction * space, y), color, 1.3f);
    const float shortTo = diamondX + direction * 0.55f * space;
    dl->AddLine(ImVec2(from, y - 3.0f), ImVec2(shortTo, y - 3.0f), color, 1.0f);
    dl->AddLine(ImVec2(from, y + 3.0f), ImVec2(shortTo, y + 3.0f), color, 1.0f);
}

void DrawPrimaryOrnaments(ImDrawList* dl, ImVec2 min, ImVec2 max, float chamfer, ImU32 color, const char* label,
                          ImFont* font, float fontSize, ImU32 labelColor) {
    DrawCornerAccents(dl, min, max, 8.0f, 9.0f, color);
    const float c = chamfer;
    DrawRivet(dl, ImVec2(min.x + c + 2.0f, min.y + c + 1.0f), color);
    DrawRivet(dl, ImVec2(max.x - c - 2.0f, min.y + c + 1.0f), color);
    DrawRivet(dl, ImVec2(min.x + c + 2.0f, max.y - c - 1.0f), color);
    DrawRivet(dl, ImVec2(max.x - c - 2.0f, max.y - c - 1.0f), color);
    const ImVec2 center((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // Drawn before the width test below, so a button too narrow for side ornaments still shows its
    // label.
    DrawCenteredLabel(dl, font, fontSize, center, labelColor, label);

    const float halfLabel = MeasureText(font, fontSize, label).x * 0.5f;
    // The room left for the long line. A 300 pixel button with a 100 pixel label gives 150 - 50 -
    // 26 = 74; the diamond sits 64 from the centre, so the line ends at 138, 12 pixels inside the
    // edge.
    const float space = (max.x - min.x) * 0.5f - halfLabel - 26.0f;
    // With so little room the lines would shrink to stubs or, with a negative value, run back into
    // the label.
    if (space <= 10.0f) return;
    const float offset = halfLabel + 14.0f;
    DrawSideOrnament(dl, center.x - offset, center.y, space, -1.0f, color);
    DrawSideOrnament(dl, center.x + offset, center.y, space, 1.0f, color);
}

void DrawIconFrame(ImDrawList* dl, ImVec2 min, ImVec2 max, bool close, bool active) {
    const ImU32 light = close ? 0xeb1e227e : 0xeb2c383e;
    const ImU32 dark = close ? 0xeb0e1042 : 0xeb171c1e;
    FillOctagonGradient(dl, min, max, 5.0f, active ? dark : light, active ? light : dark);
    StrokeOctagon(dl, min, max, 5.0f, kOutlineColor, 1.5f);
    StrokeOctagon(dl, Offset(min, 2.5f, 2.5f), Offset(max, -2.5f, -2.5f), 3.5f, close ? 0xaa96b2ee : 0xff4ba2c9, 1.0f);
}

void DrawIconGlyph(ImDrawList* dl, int icon, ImVec2 c, ImU32 color) {
    constexpr float t = 1.6f;  // line thickness of the glyphs
    switch (icon) {
        case kIconMinimise:
            dl->AddLine(ImVec2(c.x - 5.0f, c.y + 3.0f), ImVec2(c.x + 5.0f, c.y + 3.0f), color, t);
            break;
        case kIconClose:
            dl->AddLine(ImVec2(c.x - 5.0f, c.y - 5.0f), ImVec2(c.x + 5.0f, c.y + 5.0f), color, t);
            dl->AddLine(ImVec2(c.x - 5.0f, c.y + 5.0f), ImVec2(c.x + 5.0f, c.y - 5.0f), color, t);
            break;
        case kIconSupport: {
            // The question mark uses the current font at a fixed 17 pixels and is measured first,
            // because text is placed by its top left corner.
            ImFont* font = ImGui::GetFont();
            const ImVec2 size = font->CalcTextSizeA(17.0f, FLT_MAX, 0.0f, "?");
            dl->AddText(font, 17.0f, ImVec2(c.x - size.x * 0.5f, c.y - size.y * 0.5f), color, "?");
            break;
        }
        // An unknown icon draws no glyph, but its button still works and shows its frame.
        default:
            break;
    }
}

// A rectangle that lines keep clear of, by kClearGap pixels; empty when max is not beyond
// min on both axes.
struct KeepClear {
    ImVec2 min;
    ImVec2 max;
    bool Empty() const { return !(max.x > min.x && max.y > min.y); }
};
constexpr float kClearGap = 4.0f;

// The end of a horizontal or vertical line from `from` towards `to` that stops kClearGap
// before the rectangle when it would run into it; `from` itself when it starts that close.
ImVec2 EndClearOf(ImVec2 from, ImVec2 to, const KeepClear& clear) {
    if (clear.Empty()) return to;
    const ImVec2 lo(clear.min.x - kClearGap, clear.min.y - kClearGap);
    const ImVec2 hi(clear.max.x + kClearGap, clear.max.y + kClearGap);
    const bool horizontal = from.y == to.y;
    const float a0 = horizontal ? std::min(from.x, to.x) : std::min(from.y, to.y);
    const float a1 = horizontal ? std::max(from.x, to.x) : std::max(from.y, to.y);
    const float across = horizontal ? from.y : from.x;
    const float lo0 = horizontal ? lo.x : lo.y, hi0 = horizontal ? hi.x : hi.y;
    const float lo1 = horizontal ? lo.y : lo.x, hi1 = horizontal ? hi.y : hi.x;
    if (across < lo1 || across > hi1 || a1 < lo0 || a0 > hi0) return to;
    const float start = horizontal ? from.x : from.y;
    const float forward = (horizontal ? to.x : to.y) >= start ? 1.0f : -1.0f;
    const float end = forward > 0.0f ? lo0 : hi0;
    if ((end - start) * forward <= 0.0f) return from;
    return horizontal ? ImVec2(end, from.y) : ImVec2(from.x, end);
}

void AddLineClearOf(ImDrawList* dl, ImVec2 from, ImVec2 to, ImU32 color, const KeepClear& clear) {
    const ImVec2 end = EndClearOf(from, to, clear);
    if (end.x != from.x || end.y != from.y) dl->AddLine(from, end, color, 1.0f);
}

void DrawCornerAccentsClearOf(ImDrawList* dl, ImVec2 min, ImVec2 max, float inset, float arm, ImU32 color,
                              const KeepClear& clear) {
    struct Corner {
        ImVec2 point;
        float dx, dy;  // direction into the rectangle
    };
    const Corner corners[] = {
        {ImVec2(min.x + inset, min.y + inset), 1.0f, 1.0f},
        {ImVec2(max.x - inset, min.y + inset), -1.0f, 1.0f},
        {ImVec2(min.x + inset, max.y - inset), 1.0f, -1.0f},
        {ImVec2(max.x - inset, max.y - inset), -1.0f, -1.0f},
    };
    for (const Corner& corner : corners) {
        AddLineClearOf(dl, corner.point, Offset(corner.point, corner.dx * arm, 0.0f), color, clear);
        AddLineClearOf(dl, corner.point, Offset(corner.point, 0.0f, corner.dy * arm), color, clear);
    }
}

// The pulsing tip of a running update, or its steady glow.
ImU32 ProgressTipColor(bool busy, float t) {
    if (!busy) return 0x6ee0f8ff;
    // The sine is first mapped to 0..1, so alpha swings between 130 and 220, about once every 1.2
    // seconds.
    const int alpha = static_cast<int>(130.0f + 90.0f * (0.5f + 0.5f * std::sin(5.2f * t)));
    return WithAlpha(0x00e0f8ff, static_cast<unsigned>(alpha));
}

void DrawShimmer(ImDrawList* dl, ImVec2 min, ImVec2 max, float t) {
    const float w = max.x - min.x;
    const float s = 0.22f * w;
    // x is the brightest point of the band. It travels from s left of the strip to s right of it,
    // where both fades lie outside, so the wrap-around is not visible. One pass covers 1.44 widths
    // at 0.55 widths per second, about 2.6 seconds for any strip width.
    const float x = std::fmod(t * w * 0.55f, 2.0f * s + w) + min.x - s;
    dl->PushClipRect(min, max, true);
    FillHorizontalFade(dl, ImVec2(x - s, min.y), ImVec2(x, max.y), 0x004ba2c9, 0x964ba2c9);
    FillHorizontalFade(dl, ImVec2(x, min.y), ImVec2(x + 0.4f * s, max.y), 0x964ba2c9, 0x004ba2c9);
    dl->PopClipRect();
}

// Stripes moving right and a light sweep over the filled part of a running update.
void DrawBusyFill(ImDrawList* dl, ImVec2 min, ImVec2 max, float fillEnd, float t) {
    const float h = max.y - min.y;
    const float first = min.x - h - 24.0f + std::fmod(46.0f * t, 24.0f);
    // Counted, not stepped: at huge coordinates adding 24 would no longer move x.
    constexpr int kMaxStripes = 4096;
    for (int i = 0; i < kMaxStripes; ++i) {
        const float x = first + 24.0f * static_cast<float>(i);
        if (!(x < fillEnd + h)) break;
        dl->AddQuadFilled(ImVec2(x, max.y), ImVec2(x + h, min.y), ImVec2(x + h + 10.08f, min.y),
                          ImVec2(x + 10.08f, max.y), 0x1effffff);
    }
    const float sx = std::fmod(300.0f * t, (fillEnd - min.x) + 260.0f) + min.x - 130.0f;
    FillHorizontalFade(dl, ImVec2(sx - 130.0f, min.y), ImVec2(sx, max.y), 0x00d6f4ff, 0x5fd6f4ff);
    FillHorizontalFade(dl, ImVec2(sx, min.y), ImVec2(sx + 65.0f, max.y), 0x5fd6f4ff, 0x00d6f4ff);
}

}  // namespace

// --- Shapes ---------------------------------------------------------------------------

Octagon ChamferedOctagon(ImVec2 min, ImVec2 max, float c) {
    // The points run clockwise on screen from the top edge's left end, the order the library's
    // anti-aliased convex fill needs. For (0,0) to (100,40) with c = 10 they begin (10,0), (90,0),
    // (100,10). c must not exceed half the shorter side, or the edges cross.
    return Octagon{{
        ImVec2(min.x + c, min.y),
        ImVec2(max.x - c, min.y),
        ImVec2(max.x, min.y + c),
        ImVec2(max.x, max.y - c),
        ImVec2(max.x - c, max.y),
        ImVec2(min.x + c, max.y),
        ImVec2(min.x, max.y - c),
        ImVec2(min.x, min.y + c),
    }};
}

void StrokeOctagon(ImDrawList* dl, ImVec2 min, ImVec2 max, float chamfer, ImU32 color, float thickness) {
    const Octagon octagon = ChamferedOctagon(min, max, chamfer);
    dl->AddPolyline(octagon.points, 8, color, ImDrawFlags_Closed, thickness);
}

void FillOctagonGradient(ImDrawList* dl, ImVec2 min, ImVec2 max, float chamfer, ImU32 top, ImU32 bottom) {
    const Octagon octagon = ChamferedOctagon(min, max, chamfer);
    // Remembers where this shape's vertices begin, so the shading below recolours them and nothing
    // drawn earlier.
    const int first = dl->VtxBuffer.Size;
    // Filled in white with the top colour's alpha; the shading then replaces only red, green and
    // blue. The bottom colour's alpha has no effect: 0xe8151e22 over 0xec0a0e0f is drawn with
    // alpha 0xe8 throughout.
    dl->AddConvexPolyFilled(octagon.points, 8, WithAlpha(0x00ffffff, top >> 24));
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(dl, first, dl->VtxBuffer.Size, ImVec2(0.0f, min.y),
                                                  ImVec2(0.0f, max.y), top, bottom);
}

// White fading from alpha 26 to nothing. It is a plain rectangle, so callers inset it by the
// chamfer to keep it off the cut corners.
void DrawSheenBand(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    dl->AddRectFilledMultiColor(min, max, 0x1affffff, 0x1affffff, 0x00ffffff, 0x00ffffff);
}

void DrawRivet(ImDrawList* dl, ImVec2 p, ImU32 centerColor) {
    dl->AddCircleFilled(p, 2.7f, 0xff0a0f12, 8);
    dl->AddCircleFilled(p, 1.8f, centerColor, 8);
    dl->AddCircleFilled(Offset(p, -0.6f, -0.6f), 0.8f, 0xbed6f4ff, 6);
}

void DrawDiamond(ImDrawList* dl, ImVec2 center, float radius, ImU32 color) {
    // A four-sided polygon whose first corner lies directly right of the centre stands on its tip.
    dl->AddNgonFilled(center, radius, color, 4);
}

void FillHorizontalFade(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 left, ImU32 right) {
    // The library takes corner colours clockwise from the top left, hence the order left, right,
    // right, left.
    dl->AddRectFilledMultiColor(min, max, left, right, right, left);
}

ImVec2 MeasureText(ImFont* font, float fontSize, const char* text) {
    // Without a font, the current font and size apply and fontSize is ignored. DrawShadowedText
    // makes the same choice, so measured and drawn text agree.
    if (font == nullptr) return ImGui::CalcTextSize(text);
    return font->CalcTextSizeA(fontSize, FLT_MAX, 0.0f, text);
}

void DrawShadowedText(ImDrawList* dl, ImFont* font, float fontSize, ImVec2 position, ImU32 color, const char* text) {
    const ImVec2 shadow = Offset(position, 0.0f, 1.0f);
    if (font == nullptr) {
        dl->AddText(shadow, kTextShadowColor, text);
        dl->AddText(position, color, text);
    } else {
        dl->AddText(font, fontSize, shadow, kTextShadowColor, text);
        dl->AddText(font, fontSize, position, color, text);
    }
}

// --- Chrome widgets -------------------------------------------------------------------

bool GlowButton(const char* id, ImVec2 min, ImVec2 max, const char* label, ImFont* font, float fontSize, int style,
                bool disabled) {
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(max.x - min.x, max.y - min.y), 0);
    const bool hovered = !disabled && ImGui::IsItemHovered(0);
    const bool active = !disabled && ImGui::IsItemActive();
    if (active) {
        min.y += 1.0f;
        max.y += 1.0f;
    }
    const bool primary = style == kPrimaryButton;
    const float c = primary ? 11.0f : 6.0f;
    const ButtonColors colors = GlowButtonColors(primary, disabled, active, hovered);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    if (hovered && !active) DrawButtonGlow(dl, min, max, c);
    FillOctagonGradient(dl, min, max, c, colors.top, colors.bottom);
    DrawSheenBand(dl, ImVec2(min.x + c, min.y + 2.0f), ImVec2(max.x - c, min.y + 0.45f * (max.y - min.y)));
    StrokeOctagon(dl, min, max, c, kOutlineColor, 2.0f);
    const float k = primary ? 4.0f : 3.0f;
    StrokeOctagon(dl, Offset(min, k, k), Offset(max, -k, -k), c - k * 0.5f, colors.inner, 1.0f);

    if (disabled || !primary) {
        DrawCenteredLabel(dl, font, fontSize, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), colors.label,
                          label);
        return clicked && !disabled;
    }
    DrawPrimaryOrnaments(dl, min, max, c, colors.inner, label, font, fontSize, colors.label);
    return clicked;
}

bool TextButton(const char* label, ImVec2 size, ImFont* font, float fontSize, int style) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The label doubles as the item's id, so two such buttons with the same label in one id scope
    // would clash. A "##" suffix would not be hidden, because the label is drawn as plain text.
    return GlowButton(label, min, ImVec2(min.x + size.x, min.y + size.y), label, font, fontSize, style, false);
}

bool IconButton(const char* id, ImVec2 corner, ImVec2 size, int icon) {
    ImGui::SetCursorScreenPos(corner);
    const bool clicked = ImGui::InvisibleButton(id, size, 0);
    const bool hovered = ImGui::IsItemHovered(0);
    const bool active = ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(corner.x + size.x, corner.y + size.y);
    // The frame appears only under the pointer; otherwise just the glyph is seen.
    if (hovered) DrawIconFrame(dl, corner, max, icon == kIconClose, active);
    // Pressing moves the glyph down one pixel while the frame stays in place.
    const ImVec2 center((corner.x + max.x) * 0.5f, (corner.y + max.y) * 0.5f + (active ? 1.0f : 0.0f));
    DrawIconGlyph(dl, icon, center, hovered ? 0xffd6f4ff : 0xffac9c96);
    return clicked;
}

void DrawModalBackdrop() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The window's own clip rectangle would cut the dimming off at its edges. This only paints, so
    // it has to come before the panel it should lie behind, and it does not block input.
    dl->PushClipRectFullScreen();
    dl->AddRectFilled(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize, 0xaa060404);
    dl->PopClipRect();
}

void DrawPanelHeader(ImVec2 min, ImVec2 max, float h, const char* title, ImFont* font, float fontSize,
                     ImVec2 clearMin, ImVec2 clearMax) {
    const KeepClear clear{clearMin, clearMax};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRectFullScreen();
    for (const float e : {12.0f, 9.0f, 6.0f, 3.0f})
        StrokeOctagon(dl, Offset(min, -e, 4.0f - e), Offset(max, e, 4.0f + e), 18.0f + e, 0x22000000, 3.0f);
    FillOctagonGradient(dl, min, max, 18.0f, 0xfc192328, 0xfc0b1012);
    DrawSheenBand(dl, ImVec2(min.x + 18.0f, min.y + 2.0f), ImVec2(max.x - 18.0f, min.y + 2.0f * h));
    StrokeOctagon(dl, min, max, 18.0f, kOutlineColor, 3.0f);
    StrokeOctagon(dl, Offset(min, 5.0f, 5.0f), Offset(max, -5.0f, -5.0f), 15.0f, kBronzeLineColor, 1.0f);
    DrawCornerAccentsClearOf(dl, min, max, 12.0f, 18.0f, kGoldColor, clear);
    DrawRivet(dl, ImVec2(min.x + 20.0f, min.y + 16.0f), kGoldColor);
    DrawRivet(dl, ImVec2(max.x - 20.0f, min.y + 16.0f), kGoldColor);
    DrawRivet(dl, ImVec2(min.x + 20.0f, max.y - 16.0f), kGoldColor);
    DrawRivet(dl, ImVec2(max.x - 20.0f, max.y - 16.0f), kGoldColor);

    const float cx = (min.x + max.x) * 0.5f;
    const float cy = min.y + h * 0.5f;
    DrawCenteredLabel(dl, font, fontSize, ImVec2(cx, cy), kGoldColor, title);
    // Rules from the panel's sides towards the title, each ending in a diamond.
    const float d = MeasureText(font, fontSize, title).x * 0.5f + 16.0f;
    AddLineClearOf(dl, ImVec2(min.x + 26.0f, cy), ImVec2(cx - d, cy), kBronzeLineColor, clear);
    AddLineClearOf(dl, ImVec2(cx + d, cy), ImVec2(max.x - 26.0f, cy), kBronzeLineColor, clear);
    DrawDiamond(dl, ImVec2(cx - d + 6.0f, cy), 3.2f, kGoldColor);
    DrawDiamond(dl, ImVec2(cx + d - 6.0f, cy), 3.2f, kGoldColor);

    dl->AddLine(ImVec2(min.x + 16.0f, min.y + h), ImVec2(max.x - 16.0f, min.y + h), kDarkBronzeLineColor, 1.0f);
    dl->PopClipRect();
}

void DrawPanelFrame(ImDrawList* dl, ImVec2 min, ImVec2 max, float c) {
    FillOctagonGradient(dl, min, max, c, 0xe8151e22, 0xec0a0e0f);
    DrawSheenBand(dl, ImVec2(min.x + c, min.y + 2.0f), ImVec2(max.x - c, min.y + 34.0f));
    StrokeOctagon(dl, min, max, c, kOutlineColor, 2.0f);
    StrokeOctagon(dl, Offset(min, 4.0f, 4.0f), Offset(max, -4.0f, -4.0f), c - 2.0f, kBronzeLineColor, 1.0f);
    DrawCornerAccents(dl, min, max, 10.0f, 13.0f, kGoldColor);
}

void DrawCornerAccents(ImDrawList* dl, ImVec2 min, ImVec2 max, float inset, float arm, ImU32 color) {
    DrawCornerAccentsClearOf(dl, min, max, inset, arm, color, KeepClear{});
}

void DrawCenteredLabel(ImDrawList* dl, ImFont* font, float fontSize, ImVec2 center, ImU32 color, const char* text) {
    // Half the measured size is taken off on each axis, so a text wider than its place overflows
    // equally on both sides.
    const ImVec2 size = MeasureText(font, fontSize, text);
    DrawShadowedText(dl, font, fontSize, ImVec2(center.x - size.x * 0.5f, center.y - size.y * 0.5f), color, text);
}

void DrawProgressStrip(ImDrawList* dl, ImVec2 min, ImVec2 max, float progress, bool busy) {
    const float w = max.x - min.x;
    const float h = max.y - min.y;
    if (!(h > 0.0f && w > 0.0f && std::isfinite(w) && std::isfinite(h))) return;
    const float t = static_cast<float>(ImGui::GetTime());

    dl->AddRectFilledMultiColor(min, max, 0xff06090a, 0xff06090a, 0xff0d1316, 0xff0d1316);
    dl->AddLine(min, ImVec2(max.x, min.y), 0xbe000000, 1.0f);

    const float p = std::clamp(progress, 0.0f, 1.0f);
    if (!(p > 0.0f)) {
        if (busy) DrawShimmer(dl, min, max, t);
        return;
    }
    const float f = min.x + w * p;
    dl->AddRectFilledMultiColor(min, ImVec2(f, max.y), 0xff60b4de, 0xff60b4de, 0xff266084, 0xff266084);
    dl->PushClipRect(min, ImVec2(f, max.y), true);
    if (busy) DrawBusyFill(dl, min, max, f, t);
    dl->AddRectFilledMultiColor(min, ImVec2(f, min.y + 0.45f * h), 0x2effffff, 0x2effffff, 0x00ffffff, 0x00ffffff);
    dl->PopClipRect();

    FillHorizontalFade(dl, ImVec2(f - 22.0f, min.y), ImVec2(f, max.y), 0x00e0f8ff, ProgressTipColor(busy, t));
    dl->AddLine(ImVec2(f, min.y), ImVec2(f, max.y), 0xebeefcff, 1.6f);
}

}  // namespace launcher::ui
