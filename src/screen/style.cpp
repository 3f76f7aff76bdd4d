/*
 * Writes the launcher's sizes and colours into the style record of the current Dear ImGui context,
 * so a context must exist before the call.
 */
#include "screen/style.h"

#include <imgui.h>

namespace launcher::ui {

void ApplyLauncherStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    // With no padding, a window's content starts exactly at its corner.
    style.WindowPadding = ImVec2(0.0f, 0.0f);
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.FramePadding = ImVec2(8.0f, 5.0f);
    style.FrameRounding = 4.0f;
    style.FrameBorderSize = 0.0f;
    style.ScrollbarSize = 10.0f;
    style.ScrollbarRounding = 3.0f;
    style.GrabRounding = 3.0f;

    ImVec4* colors = style.Colors;
    // Components are red, green, blue and alpha from 0 to 1: this is 231, 231, 236, the 0xffece7e7
    // that plain buttons use for their label in widgets.cpp.
    colors[ImGuiCol_Text] = ImVec4(0.905f, 0.905f, 0.925f, 1.0f);
    colors[ImGuiCol_TextDisabled] = ImVec4(0.588f, 0.611f, 0.674f, 1.0f);
    colors[ImGuiCol_WindowBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    colors[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    colors[ImGuiCol_FrameBg] = ImVec4(0.117f, 0.133f, 0.172f, 0.85f);
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.157f, 0.176f, 0.227f, 0.95f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.098f, 0.11f, 0.145f, 1.0f);
    colors[ImGuiCol_ScrollbarBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    colors[ImGuiCol_ScrollbarGrab] = ImVec4(0.3f, 0.32f, 0.38f, 1.0f);
    colors[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.4f, 0.42f, 0.48f, 1.0f);
    // This is 201, 162, 75, the same gold as 0xff4ba2c9 in widgets.cpp.
    colors[ImGuiCol_CheckMark] = ImVec4(0.788f, 0.635f, 0.294f, 1.0f);
    colors[ImGuiCol_Button] = ImVec4(0.137f, 0.152f, 0.196f, 0.9f);
    colors[ImGuiCol_ButtonHovered] = ImVec4(0.196f, 0.215f, 0.274f, 1.0f);
    colors[ImGuiCol_ButtonActive] = ImVec4(0.11f, 0.123f, 0.16f, 1.0f);
}

}  // namespace launcher::ui
