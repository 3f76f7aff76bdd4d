#pragma once

// In-process driving of the launcher's UI for tests: a real SDL window and renderer, a
// real UI context with the launcher's style, input through the UI's event queue, the
// items that the UI submitted (found by id or label through the UI library's item hooks;
// every test program links the library's build with those hooks), pixels read back
// from the renderer, and screenshots.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace launcher::test {

// One item as the UI submitted it in the latest frame that had it.
struct UiItem {
    ImGuiID id = 0;
    ImRect rect;
    int frame = -1;                 // the UI's frame count when it was submitted
    std::string window;             // the window it was submitted in
    std::string label;              // empty for items that report no label
    ImGuiItemStatusFlags status = 0;  // hovered, visible, ... as the UI reported it
    ImVec2 Center() const { return rect.GetCenter(); }
};

// The hooks' record of items, filled while a frame is built.
const UiItem* FindUiItem(ImGuiID id);
// The item with this label in this window (the latest submitted when several share it).
const UiItem* FindUiItem(std::string_view window, std::string_view label);
// Every item submitted in the window in that frame (the UI's frame count).
std::vector<UiItem> UiItemsOf(std::string_view window, int frame);
void ClearUiItems();

// The id an item gets from its label in a window's top id scope; nested scopes pushed as
// text are written as a path: ItemId("launcher", "section/##tab").
ImGuiID ItemId(std::string_view window, std::string_view path);
// One more scope or item below an id, by text or by number (ImGui::PushID(int)):
// ChildId(ChildId(ItemId("settings", "tabs"), 2), "##tab").
ImGuiID ChildId(ImGuiID parent, std::string_view label);
ImGuiID ChildId(ImGuiID parent, int number);

// An RGBA picture read back from the renderer.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    struct Pixel {
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        bool operator==(const Pixel&) const = default;
    };
    Pixel At(int x, int y) const;
    // How many pixels of the rectangle (clipped to the picture) differ from the colour by
    // more than the tolerance in a channel.
    int CountDifferent(int x0, int y0, int x1, int y1, Pixel color, int tolerance = 0) const;
    bool operator==(const Image&) const = default;
};

// Writes the picture as a PNG file (through ImageMagick on the host); false on failure.
bool SavePng(const Image& image, const std::filesystem::path& file);

// A window with a renderer and a UI context, driven frame by frame.
class UiHarness {
public:
    struct Options {
        int width = 800;
        int height = 500;
        // "software" gives the same pixels with or without a display; empty means SDL's
        // default renderer, as the launcher uses.
        std::string renderer = "software";
        bool launcherStyle = true;
        // Runs after the context and the style exist and before the back-ends start
        // (where the launcher loads its fonts).
        std::function<void()> beforeBackends;
        Image::Pixel clearColor{24, 20, 18, 255};
        // The window's own mouse events reach the UI through the UI's SDL back-end, as in
        // the launcher, instead of only the events a test adds; tests then click with the
        // display's pointer (PointerClick).
        bool realInput = false;
    };

    explicit UiHarness(Options options);
    UiHarness() : UiHarness(Options{}) {}
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    bool ok() const { return renderer_ != nullptr; }
    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }
    ImVec2 size() const;

    // One frame: the UI's new frame, draw, render on the clear colour, present. Each frame
    // advances the UI clock by the frame time (1/60 s unless set).
    void Frame(const std::function<void()>& draw);
    // The same, returning the frame's pixels before they are presented.
    Image Capture(const std::function<void()>& draw);
    void SetFrameTime(float seconds) { frameTime_ = seconds; }
    // Every following frame sees this UI time, so animated drawings can be compared.
    void FreezeClock(double seconds) { frozenClock_ = seconds; }

    // Draws inside one window that covers the display, without background or padding, as
    // the launcher's main screen does.
    static void InScene(const std::function<void()>& body);

    // Input events for the UI's queue; they take effect with the next frame.
    void MoveMouse(ImVec2 position);
    void PressMouse();
    void ReleaseMouse();
    // Moves to the point, presses and releases, one frame each (three frames of draw).
    void Click(ImVec2 position, const std::function<void()>& draw);

    // With real input: the window's events handled by the frames since the last call.
    std::vector<SDL_Event> TakeEvents();

private:
    void Render(const std::function<void()>& draw, Image* capture);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    ImGuiContext* context_ = nullptr;
    Image::Pixel clearColor_;
    float frameTime_ = 1.0f / 60.0f;
    std::optional<double> frozenClock_;
    int assertionsAtStart_ = 0;
    bool realInput_ = false;
    std::vector<SDL_Event> events_;
};

// Real input on the display the tests run on (xdotool): the window is raised above every
// other window first, then the pointer moves to the point in the window and presses and
// releases the left button. False when xdotool could not do it. The window's thread must
// handle its messages afterwards (frames of a realInput harness) for the window to see them.
bool PointerClick(SDL_Window* window, ImVec2 point);
// The same for a drag: a press at `from`, a move by `by` in small steps and a release,
// while this thread keeps handling the window's messages with `pump` (frames of a
// realInput harness), as the launcher's frame loop does while a player drags. False also
// when Wine took the drag in only in part and its move loop had to be ended by a posted
// release: the window then stands somewhere short of `by`.
bool PointerDrag(SDL_Window* window, ImVec2 from, ImVec2 by, const std::function<void()>& pump);

}  // namespace launcher::test
