/*
 * Drives a Dear ImGui interface in a real SDL window, one frame per call, and reads the result
 * back as pixels. A harness borrows the program's single shared window and renderer, owns its own
 * ImGui context, and passes each frame through input, layout, drawing, optional capture and
 * present. Input comes either from events a test queues or, with real input, from SDL's event
 * queue, which the pointer functions feed by running xdotool on the host. Item ids are computed
 * with ImGui's own hashes, so tests can name items without drawing code handing them out.
 */
#include "testkit/ui_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <windows.h>

#include "core/text.h"
#include "screen/style.h"
#include "screen/ui_assert.h"
#include "testkit/testkit.h"

namespace launcher::test {

// The parent's id seeds the hash, as on ImGui's id stack, so one label below two parents gives two
// ids.
ImGuiID ChildId(ImGuiID parent, std::string_view label) {
    // The library reads a length of 0 as "up to the terminating zero".
    return label.empty() ? ImHashStr("", 0, parent) : ImHashStr(label.data(), label.size(), parent);
}

// Matches what ImGui does for an integer id: it hashes the bytes of the int, not its digits as
// text.
ImGuiID ChildId(ImGuiID parent, int number) { return ImHashData(&number, sizeof number, parent); }

// Walks down from the window, whose id is its name hashed with seed 0. The path "bar/ok" hashes
// "bar" with the window's id and then "ok" with that result. Each slash separates two labels, so a
// label that contains one cannot be named this way.
ImGuiID ItemId(std::string_view window, std::string_view path) {
    ImGuiID id = ChildId(0, window);
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        id = ChildId(id, path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return id;
        start = end + 1;
    }
}

Image::Pixel Image::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Widened before multiplying, so that the offset of a large picture is not computed in int.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// Counts the pixels in the box that miss the colour in at least one channel, alpha included. Right
// and bottom edges are exclusive, and parts of the box outside the picture are not counted. With a
// tolerance of 2, a channel of 102 matches 100 and 103 does not.
int Image::CountDifferent(int x0, int y0, int x1, int y1, Pixel color, int tolerance) const {
    const auto within = [tolerance](std::uint8_t a, std::uint8_t b) { return std::abs(a - b) <= tolerance; };
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
            const Pixel p = At(x, y);
            if (!(within(p.r, color.r) && within(p.g, color.g) && within(p.b, color.b) && within(p.a, color.a))) ++count;
        }
    return count;
}

bool SavePng(const Image& image, const std::filesystem::path& file) {
    if (image.width <= 0 || image.height <= 0) return false;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // The surface borrows the image's bytes instead of copying them, so the image must outlive it.
    // The cast is there because SDL takes a non-const pointer; saving only reads.
    SDL_Surface* surface = SDL_CreateSurfaceFrom(image.width, image.height, SDL_PIXELFORMAT_RGBA32,
                                                 const_cast<std::uint8_t*>(image.rgba.data()), image.width * 4);
    if (surface == nullptr) return false;
    // Files of this process's own, then one rename: test programs running side by side may
    // write the same picture.
    const std::wstring unique = L"." + std::to_wstring(GetCurrentProcessId());
    std::filesystem::path bitmap = file, partial = file;
    bitmap += unique + L".bmp";
    partial += unique + L".png";
    const bool saved = SDL_SaveBMP(surface, PathToUtf8Lossy(bitmap).c_str());
    SDL_DestroySurface(surface);
    // -strip leaves out time stamps, so an unchanged picture gives the same file.
    const bool converted =
        saved && RunHost({"convert", UnixPath(bitmap), "-strip", UnixPath(partial)}, 60).code == 0;
    std::filesystem::remove(bitmap, error);
    if (converted) std::filesystem::rename(partial, file, error);
    if (!converted || error) std::filesystem::remove(partial, error);
    return converted && !error;
}

namespace {

// One window and renderer for the whole test program: starting SDL's video subsystem
// under Wine takes seconds (it brings up Direct3D), and so does each new window.
struct SharedWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::string rendererName;

    // The renderer belongs to the window and goes first. SDL_Quit comes last, once nothing of
    // SDL's is held any more.
    static void Close() {
        SharedWindow& shared = Instance();
        if (shared.renderer != nullptr) SDL_DestroyRenderer(shared.renderer);
        if (shared.window != nullptr) SDL_DestroyWindow(shared.window);
        shared = {};
        SDL_Quit();
    }

    static SharedWindow& Instance() {
        static SharedWindow shared;
        return shared;
    }

    // The window at the given size with the named renderer; null renderer on failure.
    static SharedWindow& Open(int width, int height, const std::string& rendererName) {
        SharedWindow& shared = Instance();
        if (shared.window == nullptr) {
            if (!SDL_Init(SDL_INIT_VIDEO)) {
                ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
                return shared;
            }
            // Instance() has built its static by now, so at exit Close runs before that static is
            // destroyed and can still use it.
            std::atexit(&SharedWindow::Close);
            shared.window = SDL_CreateWindow("ui test", width, height, SDL_WINDOW_BORDERLESS);
            if (shared.window == nullptr) {
                ADD_FAILURE() << "SDL_CreateWindow: " << SDL_GetError();
                return shared;
            }
            SDL_SetWindowPosition(shared.window, 0, 0);
        }
        // Size changes may take effect later than the call, so the sync waits for them; otherwise
        // the first frame could still see the size of the harness before.
        SDL_SetWindowSize(shared.window, width, height);
        SDL_SyncWindow(shared.window);
        // A window carries one renderer at a time, so the old one must go before another kind can
        // be made. The same name keeps the renderer and saves its start-up time.
        if (shared.renderer != nullptr && shared.rendererName != rendererName) {
            SDL_DestroyRenderer(shared.renderer);
            shared.renderer = nullptr;
        }
        if (shared.renderer == nullptr) {
            shared.renderer = SDL_CreateRenderer(shared.window, rendererName.empty() ? nullptr : rendererName.c_str());
            if (shared.renderer == nullptr) {
                ADD_FAILURE() << "SDL_CreateRenderer(" << rendererName << "): " << SDL_GetError();
                return shared;
            }
            shared.rendererName = rendererName;
            SDL_SetRenderDrawBlendMode(shared.renderer, SDL_BLENDMODE_BLEND);
        }
        return shared;
    }
};

}  // namespace

UiHarness::UiHarness(Options options) : clearColor_(options.clearColor), realInput_(options.realInput) {
    // Remembered so that the destructor blames this harness only for checks that failed during its
    // own life.
    assertionsAtStart_ = ui::UiAssertionCount();
    const SharedWindow& shared = SharedWindow::Open(options.width, options.height, options.renderer);
    window_ = shared.window;
    renderer_ = shared.renderer;
    // Without a renderer context_ stays null, and the destructor then skips the teardown.
    if (renderer_ == nullptr) return;

    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    // No settings file: window positions from one test must not reach the next.
    ImGui::GetIO().IniFilename = nullptr;
    // ImGui calls its item hooks only while this flag is set. The records are cleared next, so
    // that items of an earlier harness cannot be taken for this one's.
    context_->TestEngineHookItems = true;
    ClearUiItems();
    if (options.launcherStyle) ui::ApplyLauncherStyle();
    // Runs with the context current and the style applied but before the back-ends start, which is
    // where fonts can be added.
    if (options.beforeBackends) options.beforeBackends();
    if (realInput_) ImGui_ImplSDL3_InitForSDLRenderer(window_, renderer_);
    ImGui_ImplSDLRenderer3_Init(renderer_);
}

UiHarness::~UiHarness() {
    if (context_ != nullptr) {
        ImGui::SetCurrentContext(context_);
        // The back-ends keep their state in the context, so they shut down while it still exists.
        // The window and renderer are shared and stay open for the next harness.
        ImGui_ImplSDLRenderer3_Shutdown();
        if (realInput_) ImGui_ImplSDL3_Shutdown();
        ImGui::DestroyContext(context_);
        ClearUiItems();
    }
    // Compared after the teardown, so that checks failing while the context is destroyed count
    // too.
    EXPECT_EQ(ui::UiAssertionCount(), assertionsAtStart_) << "the UI library reported failed checks (see the log)";
}

ImVec2 UiHarness::size() const {
    int w = 0, h = 0;
    if (renderer_ != nullptr) SDL_GetRenderOutputSize(renderer_, &w, &h);
    return ImVec2(static_cast<float>(w), static_cast<float>(h));
}

void UiHarness::Frame(const std::function<void()>& draw) { Render(draw, nullptr); }

Image UiHarness::Capture(const std::function<void()>& draw) {
    Image image;
    Render(draw, &image);
    return image;
}

void UiHarness::Render(const std::function<void()>& draw, Image* capture) {
    if (!ok()) return;
    ImGui::SetCurrentContext(context_);
    // The window's own messages are answered; without real input, input reaches the UI
    // only through the events a test adds.
    SDL_PumpEvents();
    if (realInput_) {
        for (SDL_Event event; SDL_PollEvent(&event);) {
            // Kept before the filter below, so TakeEvents also reports the focus changes that the
            // UI does not get to see.
            events_.push_back(event);
            // Other test programs' windows come and go on the same display: the focus they
            // take would make the UI drop a press half-way.
            if (event.type == SDL_EVENT_WINDOW_FOCUS_LOST || event.type == SDL_EVENT_WINDOW_FOCUS_GAINED) continue;
            ImGui_ImplSDL3_ProcessEvent(&event);
        }
    } else {
        // Drops whatever the real mouse, keyboard or window system queued, so that it cannot pile
        // up or disturb the test.
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = size();
    io.DeltaTime = frameTime_;
    // NewFrame adds DeltaTime to the clock, so it is set back by one step first. Frozen at 5.0
    // with a step of 0.5, it goes in as 4.5 and the frame sees 5.0.
    if (frozenClock_) context_->Time = *frozenClock_ - frameTime_;
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer_, clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
    SDL_RenderClear(renderer_);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer_);
    if (capture != nullptr) {
        // Has to happen before the present, after which the content of the back buffer is no
        // longer defined.
        SDL_Surface* read = SDL_RenderReadPixels(renderer_, nullptr);
        SDL_Surface* rgba = read != nullptr ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGBA32) : nullptr;
        if (rgba != nullptr) {
            capture->width = rgba->w;
            capture->height = rgba->h;
            capture->rgba.resize(static_cast<std::size_t>(rgba->w) * static_cast<std::size_t>(rgba->h) * 4);
            // Copied row by row, because a surface's pitch may be larger than width * 4 while the
            // image's rows lie close together.
            for (int y = 0; y < rgba->h; ++y)
                std::copy_n(static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch,
                            static_cast<std::size_t>(rgba->w) * 4,
                            capture->rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->w) * 4);
        } else {
            ADD_FAILURE() << "reading the frame's pixels failed: " << SDL_GetError();
        }
        // SDL accepts null here, so a failed read or conversion needs no branch of its own.
        SDL_DestroySurface(rgba);
        SDL_DestroySurface(read);
    }
    SDL_RenderPresent(renderer_);
}

// Opens a bare window over the whole display at 0,0, so that positions inside it equal pixels of a
// captured frame. End is called even when Begin returns false, as ImGui requires for windows.
void UiHarness::InScene(const std::function<void()>& body) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("scene", nullptr, flags)) body();
    ImGui::End();
}

// These only queue an event; the UI sees it in the next frame.
void UiHarness::MoveMouse(ImVec2 position) { ImGui::GetIO().AddMousePosEvent(position.x, position.y); }
void UiHarness::PressMouse() { ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true); }
void UiHarness::ReleaseMouse() { ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false); }

std::vector<SDL_Event> UiHarness::TakeEvents() { return std::exchange(events_, {}); }

// One frame for each step: the item becomes hovered in the first, is held in the second, and an
// ordinary button reports its click in the third. The same content has to be drawn each time.
void UiHarness::Click(ImVec2 position, const std::function<void()>& draw) {
    MoveMouse(position);
    Frame(draw);
    PressMouse();
    Frame(draw);
    ReleaseMouse();
    Frame(draw);
}

namespace {

// The window above every other, in Wine's stacking order (which decides who gets a click)
// and in X's; the X window's id for xdotool, empty when there is none.
std::string RaisedXWindow(SDL_Window* window) {
    auto* hwnd = static_cast<HWND>(
        SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_WIN32_HWND_POINTER, nullptr));
    if (hwnd == nullptr) return {};
    // Raised without being activated or moved, so the coordinates of the click still hold.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const auto xid = reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, L"__wine_x11_whole_window"));
    // Without Wine's X11 driver the property is missing; the empty id makes the callers return
    // false before they run xdotool.
    return xid == 0 ? std::string() : std::to_string(xid);
}

bool RunXdotool(std::vector<std::string> arguments) {
    char display[256] = {};
    GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    // The program is started by the host agent, whose environment need not name this display, so
    // env passes it on.
    arguments.insert(arguments.begin(), {"/usr/bin/env", std::string("DISPLAY=") + display, "xdotool"});
    return RunHost(arguments, 60).code == 0;
}

// xdotool takes whole pixels; halves round away from zero, so 2.5 gives "3" and -2.5 gives "-3".
std::string Whole(float value) { return std::to_string(static_cast<int>(std::lround(value))); }

}  // namespace

// The point is relative to the window. Move, press and release form one xdotool call, with pauses
// between them so that each can arrive as a step of its own.
bool PointerClick(SDL_Window* window, ImVec2 point) {
    const std::string xid = RaisedXWindow(window);
    return !xid.empty() && RunXdotool({"windowraise", xid, "mousemove", "--window", xid, Whole(point.x), Whole(point.y),
                                       "sleep", "0.05", "mousedown", "1", "sleep", "0.1", "mouseup", "1"});
}

// Drags with the real pointer while the calling thread keeps running pump. xdotool needs a thread
// of its own, because a window move started by the press keeps the window's thread inside pump
// until the button is released.
bool PointerDrag(SDL_Window* window, ImVec2 from, ImVec2 by, const std::function<void()>& pump) {
    const std::string xid = RaisedXWindow(window);
    if (xid.empty()) return false;
    std::vector<std::string> steps = {"windowraise", xid, "mousemove", "--window", xid, Whole(from.x), Whole(from.y),
                                      "sleep", "0.05", "mousedown", "1"};
    // In small steps, as a hand moves.
    constexpr int kSteps = 8;
    for (int i = 0; i < kSteps; ++i) {
        // The "--" keeps a negative distance from being read as an option. Each step is rounded by
        // itself: 80 pixels make eight moves of 10.
        const std::vector<std::string> step = {"sleep", "0.03", "mousemove_relative", "--",
                                               Whole(by.x / kSteps), Whole(by.y / kSteps)};
        steps.insert(steps.end(), step.begin(), step.end());
    }
    const std::vector<std::string> release = {"sleep", "0.1", "mouseup", "1"};
    steps.insert(steps.end(), release.begin(), release.end());
    const HWND hwnd = static_cast<HWND>(
        SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_WIN32_HWND_POINTER, nullptr));
    // Both are shared between the threads and therefore atomic. The plain flags ran and rescued
    // are written by the other thread and read only after the join.
    std::atomic<bool> done{false};
    std::atomic<int> pumped{0};
    bool ran = false;
    bool rescued = false;
    std::thread hand([&] {
        ran = RunXdotool(steps);
        // On a busy machine Wine can take in the press and the release together, before the
        // move loop that the press starts has captured the pointer: the release then becomes
        // a non-client message, and the loop waits for good for a release that has come
        // already. A release posted to the window ends that loop as the player's own would.
        for (int rescue = 0; rescue < 3; ++rescue) {
            // xdotool has finished by now. If the counter moves within five seconds, pump is
            // returning and nothing hangs; if it stands still, pump is stuck in the move loop and
            // gets a posted release, at most three times.
            const int seen = pumped.load();
            if (WaitFor([&] { return pumped.load() != seen; }, std::chrono::seconds(5))) break;
            PostMessageW(hwnd, WM_LBUTTONUP, 0, 0);
            rescued = true;
        }
        // Set last, so the calling thread keeps pumping for as long as a rescue may be needed.
        done = true;
    });
    while (!done) {
        pump();
        ++pumped;
        SleepMs(10);
    }
    hand.join();
    // A drag that needed a posted release counts as failed, since the pointer's own release did
    // not end it.
    return ran && !rescued;
}

}  // namespace launcher::test
