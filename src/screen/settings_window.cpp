/*
 * Draws the settings window and edits the player's settings in place, frame by frame.
 * DrawSettingsWindow sets up size and style, DrawWindowBody lays out the header, the tab bar, a
 * scrolling region and the footer, and DrawTabContent fills that region for the tab chosen in
 * UiState. Rows write straight into state.settings, so a change counts at once within the
 * launcher, while the save and defaults buttons only raise request flags. Options are stored as an
 * index, or through a table when the stored number differs from the position. Several tables are
 * tied to each other or to literal indexes by their order alone.
 */
#include "screen/settings_window.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include <imgui.h>

#include "screen/settings_widgets.h"
#include "screen/widgets.h"

namespace launcher::ui {
namespace {

constexpr float kFontSize = 15.0f;

// Options whose stored value is not their index.
template <std::size_t N>
struct ValueTable {
    // Name i belongs to value i. An initialiser with too few entries still compiles and leaves
    // null names or zero values at the end, so both lists must grow together with N.
    std::array<const char*, N> names;
    std::array<std::int32_t, N> values;

    // The option holding the value, or option 0.
    int Find(std::int32_t value) const {
        const auto it = std::find(values.begin(), values.end(), value);
        // A value outside the table is only displayed as option 0; the field keeps it until a
        // click. An FPS limit of 100 shows "Sınırsız", and the right arrow then stores 30.
        return it == values.end() ? 0 : static_cast<int>(it - values.begin());
    }
};

constexpr ValueTable<11> kFpsLimits{
    {"Sınırsız", "30", "60", "90", "120", "144", "165", "180", "200", "240", "360"},
    {0, 30, 60, 90, 120, 144, 165, 180, 200, 240, 360}};
// Stored as a percentage: 125 is shown as "1.25x".
constexpr ValueTable<4> kUiScales{{"1x", "1.25x", "1.5x", "2x"}, {100, 125, 150, 200}};
// Option i must stand for 2 to the power i, because AnisotropyOption computes the position instead
// of searching for it.
constexpr ValueTable<5> kAnisotropy{{"Kapalı", "2x", "4x", "8x", "16x"}, {1, 2, 4, 8, 16}};
// Stored in KB/s, so "2 MB/s" is 2048.
constexpr ValueTable<7> kDownloadLimits{
    {"Sınırsız", "512 KB/s", "1 MB/s", "2 MB/s", "5 MB/s", "10 MB/s", "20 MB/s"},
    {0, 512, 1024, 2048, 5120, 10240, 20480}};

constexpr std::array<const char*, 3> kGraphicsApiNames{"Otomatik", "DirectX 11", "DirectX 12"};
// Same order as the names above and as the numbers returned by GraphicsApiOption; all three change
// together.
constexpr std::array<const char*, 3> kGraphicsApiValues{"auto", "dx11", "dx12"};
constexpr std::array<const char*, 3> kWindowModes{"Pencereli", "Kenarlıksız", "Tam Ekran"};
constexpr std::array<const char*, 5> kShadowLevels{"Kapalı", "Düşük", "Orta", "Yüksek", "Aşırı"};
constexpr std::array<const char*, 4> kTerrainLevels{"Düşük", "Orta", "Yüksek", "Ekstrem"};
// Option 0 has to stay the "off" entry here and in the SMAA and FSR lists, since the exclusion
// rules test for 0.
constexpr std::array<const char*, 3> kMsaaLevels{"Kapalı", "2x", "4x"};
constexpr std::array<const char*, 4> kSmaaLevels{"Kapalı", "Düşük", "Orta", "Yüksek"};
// DrawFsrSection tests for index 5, "Özel", to unlock the internal scale.
constexpr std::array<const char*, 6> kFsrModes{"Kapalı", "Ultra Kalite", "Kalite", "Dengeli", "Performans", "Özel"};
constexpr std::array<const char*, 3> kObjectQualities{"Otomatik", "Orta", "Yüksek"};
constexpr std::array<const char*, 2> kIndicatorStyles{"Klasik", "Modern"};
constexpr std::array<const char*, 5> kTargetSymbols{"Tip 1", "Tip 2", "Tip 3", "Tip 4", "Tip 5"};
// DrawGameTab tests for index 1, "Manuel", to unlock the weather and time rows.
constexpr std::array<const char*, 2> kWeatherModes{"Sunucu Senkron", "Manuel"};
constexpr std::array<const char*, 3> kWeathers{"Açık", "Yağmurlu", "Karlı"};

struct ColorPreset {
    const char* name;
    float contrast, saturation, temperature, tint;
};
// Position of "Özel" in the table below. A preset inserted before it must move this number too.
constexpr int kCustomColorPreset = 9;
constexpr std::array<ColorPreset, 10> kColorPresets{{
    {"Bölge Varsayılanı", 1.11f, 1.1f, -2.0f, 2.0f},
    {"Varsayılan", 1.11f, 1.1f, -2.0f, 2.0f},
    {"Canlı", 1.15f, 1.3f, 0.05f, 0.0f},
    {"Sinematik", 1.1f, 0.85f, 0.1f, -0.05f},
    {"Soğuk", 1.05f, 1.0f, -0.2f, 0.05f},
    {"Ay Işığı", 1.2f, 0.7f, -0.35f, 0.08f},
    {"Kor", 1.18f, 1.1f, 0.25f, -0.06f},
    {"Beyazlatılmış", 1.35f, 0.4f, 0.0f, 0.0f},
    {"Yeşil", 0.95f, 1.2f, -0.08f, 0.18f},
    {"Özel", 0.0f, 0.0f, 0.0f, 0.0f},  // the player's own values
}};

constexpr std::array<const char*, 6> kTabLabels{"Ekran", "Grafik", "Efekt", "Ses", "Gelişmiş", "Oyun"};
// Each tab gets a child region with its own id, so ImGui keeps a separate scroll position for
// each. The order follows the labels.
constexpr std::array<const char*, 6> kTabRegions{"##tab_screen",   "##tab_graphics", "##tab_effects",
                                                 "##tab_sound",    "##tab_advanced", "##tab_game"};

// Scopes of the form: a titled section, and rows drawn dimmed and inert unless a
// condition holds.
class Section {
public:
    // Being objects, the two scopes close at the end of their block even on an early return. Where
    // both are in one block, the one declared last closes first, which is the nesting ImGui needs.
    explicit Section(const char* title) { BeginSection(title); }
    ~Section() { EndSection(); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
};

class EnabledIf {
public:
    // The condition is read once, at this point, so rows drawn later in the block do not change
    // it. Inside an outer disabled block a true condition does not enable anything again.
    explicit EnabledIf(bool enabled) { ImGui::BeginDisabled(!enabled); }
    ~EnabledIf() { ImGui::EndDisabled(); }
    EnabledIf(const EnabledIf&) = delete;
    EnabledIf& operator=(const EnabledIf&) = delete;
};

template <std::size_t N>
bool Selector(const char* label, std::int32_t& index, const std::array<const char*, N>& names) {
    // The option count comes from the array type, so it cannot drift from the names.
    return ChoiceSelector(label, index, static_cast<int>(N), names.data());
}

// A selector over a value table, showing option `shown`; a click stores the newly shown
// option's value.
template <std::size_t N>
bool ValueSelector(const char* label, std::int32_t& field, const ValueTable<N>& table, int shown) {
    // The selector steps a by-value copy of the position, so the stored field stays untouched
    // unless an arrow was clicked.
    if (!ChoiceSelector(label, shown, static_cast<int>(N), table.names.data())) return false;
    field = table.values[static_cast<std::size_t>(shown)];
    return true;
}

template <std::size_t N>
bool ValueSelector(const char* label, std::int32_t& field, const ValueTable<N>& table) {
    // Finds the shown option by searching the table; use the overload above when an unlisted value
    // should not fall back to option 0.
    return ValueSelector(label, field, table, table.Find(field));
}

// Powers of two up to 16 show their own option; anything else shows "16x".
int AnisotropyOption(std::int32_t value) {
    // A single set bit means a power of two, and the zeros below it give the position: 8 is binary
    // 1000, so 3, which is "8x". Zero, negative and other values such as 3 fall through to option
    // 4.
    if (value > 0 && value <= 16 && std::has_single_bit(static_cast<unsigned>(value)))
        return std::countr_zero(static_cast<unsigned>(value));
    return 4;
}

int GraphicsApiOption(const std::string& api) {
    // Any other text counts as automatic for display; the stored string is replaced only on a
    // click.
    if (api == "dx11") return 1;
    if (api == "dx12") return 2;
    return 0;
}

// With an empty list no index is valid, so callers end up at their fallback instead of indexing.
bool IsValidIndex(std::int32_t index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

void DrawAdapterCombo(UiState& state) {
    // The text points into the string held by the state, so it stays valid while this row is
    // drawn.
    const char* preview = IsValidIndex(state.selectedGpu, state.gpuNames.size())
                              ? state.gpuNames[static_cast<std::size_t>(state.selectedGpu)].c_str()
                              : "";
    if (!BeginComboRow("Ekran Kartı", preview)) return;
    for (std::size_t i = 0; i < state.gpuNames.size(); ++i) {
        // Two adapters may carry the same name, and their ids would clash without the index in the
        // scope.
        ImGui::PushID(static_cast<int>(i));
        const bool selected = state.selectedGpu == static_cast<std::int32_t>(i);
        if (ImGui::Selectable(state.gpuNames[i].c_str(), selected)) state.selectedGpu = static_cast<std::int32_t>(i);
        // Gives the chosen entry the focus when the list opens, which also brings it into view in
        // a long list.
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    EndComboRow();
}

void DrawGraphicsApiRow(UiState& state) {
    GameSettings& s = state.settings;
    int shown = GraphicsApiOption(s.graphicsApi);
    // A click has already moved shown to the new option, so the hint below matches the choice in
    // the same frame.
    if (Selector("Grafik API", shown, kGraphicsApiNames))
        s.graphicsApi = kGraphicsApiValues[static_cast<std::size_t>(shown)];
    if (shown == 0) {
        ImGui::TextDisabled("Otomatik: DirectX 11");
    } else if (shown == 2) {
        // The support flags are looked up by the adapter's index; no selected adapter, or no flag
        // for it, counts as not supported.
        const bool supported = IsValidIndex(state.selectedGpu, state.gpuSupportsD3D12.size()) &&
                               state.gpuSupportsD3D12[static_cast<std::size_t>(state.selectedGpu)] != 0;
        if (!supported) ImGui::TextDisabled("Ekran kartı DirectX 12 desteklemiyor, oyun DirectX 11 ile açılır");
    }
}

void DrawResolutionCombo(UiState& state) {
    // Without this return, the fallback to entry 0 below would read from an empty list.
    if (state.displayModes.empty()) return;
    GameSettings& s = state.settings;
    const std::size_t current =
        IsValidIndex(s.displayModeIndex, state.displayModes.size()) ? static_cast<std::size_t>(s.displayModeIndex) : 0;
    if (!BeginComboRow("Çözünürlük", state.displayModes[current].label.c_str())) return;
    for (std::size_t i = 0; i < state.displayModes.size(); ++i) {
        const DisplayMode& mode = state.displayModes[i];
        ImGui::PushID(static_cast<int>(i));
        const bool selected = i == current;
        if (ImGui::Selectable(mode.label.c_str(), selected)) {
            // Index, width and height are written together so that they describe the same mode.
            s.displayModeIndex = static_cast<std::int32_t>(i);
            s.width = mode.width;
            s.height = mode.height;
        }
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    EndComboRow();
}

void DrawScreenTab(UiState& state) {
    GameSettings& s = state.settings;
    {
        Section section("Cihaz");
        DrawAdapterCombo(state);
        DrawGraphicsApiRow(state);
        DrawResolutionCombo(state);
        Selector("Pencere Modu", s.windowMode, kWindowModes);
    }
    {
        Section section("Kare Hızı");
        Toggle("VSync", s.vsync);
        ValueSelector("FPS Sınırı", s.fpsLimit, kFpsLimits);
        Toggle("Düşük Güç Modu", s.lowPower);
    }
    {
        Section section("Arayüz");
        ValueSelector("Arayüz Ölçeği", s.uiScale, kUiScales);
    }
}

// MSAA, SMAA and FSR exclude each other; a click that turns one on turns the others off.
void DrawPostProcessSection(GameSettings& s) {
    Section section("Son İşlem");
    Toggle("Son İşlem (HDR)", s.postprocessEnable);
    {
        // Read after the toggle above, so switching it dims or frees these two rows in the same
        // frame.
        EnabledIf enabled(s.postprocessEnable);
        Toggle("Bloom", s.hdr);
        Toggle("Keskinlik", s.sharpenEnable);
    }
    {
        EnabledIf enabled(s.fsr == 0);
        // Testing the new value matters: stepping back to "Kapalı" also counts as a click but must
        // leave SMAA alone.
        if (Selector("MSAA", s.msaa, kMsaaLevels) && s.msaa != 0) s.smaa = 0;
    }
    {
        // Sees the MSAA choice made just above. FSR is drawn after this section, so a change there
        // reaches these two rows in the next frame.
        EnabledIf enabled(s.fsr == 0 && s.msaa == 0);
        if (Selector("SMAA", s.smaa, kSmaaLevels) && s.smaa != 0) s.msaa = 0;
    }
}

void DrawFsrSection(GameSettings& s) {
    Section section("AMD FSR 1");
    if (Selector("Mod", s.fsr, kFsrModes) && s.fsr != 0) {
        s.msaa = 0;
        s.smaa = 0;
    }
    {
        EnabledIf enabled(s.fsr != 0);
        // The label "Keskinlik" is also used in the previous section; the section's id scope keeps
        // the two rows apart.
        SliderFloatRow("Keskinlik", s.fsrSharpness, 0.0f, 1.0f, "%.2f");
    }
    {
        // The scale can be edited only in the "Özel" mode. In the other modes the row stays
        // visible but inert.
        EnabledIf enabled(s.fsr == 5);
        SliderFloatRow("Dahili Ölçek", s.fsrInternalScale, 0.5f, 1.0f, "%.2f");
    }
}

void DrawGraphicsTab(GameSettings& s) {
    {
        Section section("Kalite");
        Selector("Gölge", s.shadowQuality, kShadowLevels);
        Selector("Arazi", s.terrainQuality, kTerrainLevels);
        // The position is passed in because the table search would show an unlisted value as
        // "Kapalı", whereas AnisotropyOption shows it as "16x".
        ValueSelector("Anizotropik", s.anisotropy, kAnisotropy, AnisotropyOption(s.anisotropy));
    }
    DrawPostProcessSection(s);
    DrawFsrSection(s);
    {
        Section section("Dünya");
        Toggle("Su Yansıması", s.waterReflection);
        Toggle("Çimen", s.grass);
        SliderIntRow("Sis Mesafesi", s.viewDistance, 64, 384, "%.0f");
    }
    {
        Section section("Nesneler");
        Selector("Nesne Kalitesi", s.objectQuality, kObjectQualities);
        // In the format, "%%" prints one percent sign after the number.
        SliderIntRow("Nesne Mesafesi", s.objectRange, 30, 100, "%.0f%%");
        SliderIntRow("Nesne Yoğunluğu", s.objectDensity, 40, 100, "%.0f%%");
        SliderIntRow("Karakter Detay Mesafesi", s.characterRange, 50, 200, "%.0f%%");
    }
}

void DrawEffectsTab(GameSettings& s) {
    {
        Section section("Efekt");
        Toggle("Silah Efektleri", s.weaponEffects);
        Toggle("Rebirth Item Parlaması", s.rebirthGlow);
        Toggle("Harita Efektleri", s.zoneEffects);
        Toggle("Kamera Sarsıntısı", s.cameraShake);
    }
    {
        Section section("İşaretçiler");
        Selector("Alan Skill İşaretçisi", s.aoeIndicatorStyle, kIndicatorStyles);
        Selector("Hedef Sembolü", s.targetSymbolType, kTargetSymbols);
    }
}

// One sound group: its switch, and its volume unless the switch is off.
void DrawSoundGroup(const char* title, bool& enabled, std::int32_t* volume) {
    Section section(title);
    // The same label serves every sound group; the section's title in the id scope tells them
    // apart.
    Toggle("Etkin", enabled);
    // A null pointer stands for a group with a switch but no volume, such as the kill
    // announcements.
    if (volume == nullptr) return;
    EnabledIf volumeEnabled(enabled);
    SliderIntRow("Ses Düzeyi", *volume, 0, 100, "%.0f%%");
}

void DrawSoundTab(GameSettings& s) {
    {
        Section section("Ses");
        Toggle("Tüm Sesler", s.soundEnable);
    }
    // The master switch sits outside this scope, so it can still be clicked when the sound is off.
    // Everything below goes inert with it, whatever the group's own switch says.
    EnabledIf enabled(s.soundEnable);
    DrawSoundGroup("Arkaplan Müzik", s.musicEnable, &s.musicVolume);
    DrawSoundGroup("Çevre Sesleri", s.ambientEnable, &s.ambientVolume);
    DrawSoundGroup("Karakter & NPC Sesleri", s.sfxEnable, &s.sfxVolume);
    DrawSoundGroup("Öldürme Anonsları", s.killNarrationEnable, nullptr);
}

// Moving any colour slider makes the preset "Özel"; picking a named preset loads its values.
void DrawColorGradingSection(GameSettings& s) {
    Section section("Renk Derecelendirme");
    bool moved = SliderFloatRow("Kontrast", s.contrast, 0.5f, 2.0f, "%.2f");
    // The |= operator runs its right side each time. With a short-circuiting ||, the sliders after
    // a moved one would not be drawn in that frame.
    moved |= SliderFloatRow("Doygunluk", s.saturation, 0.0f, 2.0f, "%.2f");
    moved |= SliderFloatRow("Sıcaklık", s.temperature, -5.0f, 5.0f, "%.2f");
    moved |= SliderFloatRow("Ton", s.tint, -5.0f, 5.0f, "%.2f");
    if (moved) s.colorPreset = kCustomColorPreset;

    // The selector wants a plain array of names, so it is gathered from the presets on each call.
    std::array<const char*, kColorPresets.size()> names{};
    for (std::size_t i = 0; i < kColorPresets.size(); ++i) names[i] = kColorPresets[i].name;
    // Reaching "Özel" with the arrows keeps the present slider values. From "Yeşil" one step right
    // leaves 0.95, 1.2, -0.08 and 0.18 in place, and another step wraps to the first preset and
    // loads its numbers.
    if (!Selector("Hazır Ayar", s.colorPreset, names) || s.colorPreset == kCustomColorPreset) return;
    if (!IsValidIndex(s.colorPreset, kColorPresets.size())) return;
    const ColorPreset& preset = kColorPresets[static_cast<std::size_t>(s.colorPreset)];
    // The sliders were drawn before the selector, so they show the loaded values in the next
    // frame.
    s.contrast = preset.contrast;
    s.saturation = preset.saturation;
    s.temperature = preset.temperature;
    s.tint = preset.tint;
}

void DrawAdvancedTab(GameSettings& s) {
    // Closes its own section before returning, so the download section is a sibling and not nested
    // in it.
    DrawColorGradingSection(s);
    Section section("İndirme");
    ValueSelector("Hız Sınırı", s.downloadKbps, kDownloadLimits);
}

void DrawGameTab(GameSettings& s) {
    {
        Section section("Kamera");
        SliderFloatRow("Döndürme Hassasiyeti", s.rotSensitivity, 0.1f, 3.0f, "%.1f");
        SliderFloatRow("Yakınlaştırma Hassasiyeti", s.zoomSensitivity, 0.1f, 3.0f, "%.1f");
        SliderFloatRow("Tekerlek Hassasiyeti", s.wheelSensitivity, 0.1f, 3.0f, "%.1f");
    }
    Section section("Hava Durumu ve Günün Saati");
    Selector("Hava/Saat Kaynağı", s.weatherMode, kWeatherModes);
    // Placed after the source selector, so choosing "Manuel" frees the rows below in the same
    // frame. It lasts to the end of the function and closes before the section.
    EnabledIf manual(s.weatherMode == 1);
    Selector("Hava Durumu", s.overrideWeather, kWeathers);
    SliderIntRow("Yoğunluk", s.overridePercent, 20, 100, "%.0f%%");
    SliderIntRow("Saat", s.overrideHour, 0, 23, "%.0f");
    SliderIntRow("Dakika", s.overrideMinute, 0, 59, "%.0f");
}

void DrawTabContent(UiState& state) {
    // Case numbers follow the order of kTabLabels, so a moved or added tab needs its label, region
    // and case changed together. Only the screen tab gets the whole state, since it needs the
    // adapter and display lists; an unknown number draws nothing.
    switch (state.settingsTab) {
        case 0: DrawScreenTab(state); break;
        case 1: DrawGraphicsTab(state.settings); break;
        case 2: DrawEffectsTab(state.settings); break;
        case 3: DrawSoundTab(state.settings); break;
        case 4: DrawAdvancedTab(state.settings); break;
        case 5: DrawGameTab(state.settings); break;
        default: break;
    }
}

// The notice's height when wrapped to the width, with the spacing below it; 0 without one.
float NoticeHeight(const SettingsNotice& notice, float width) {
    if (notice.empty()) return 0.0f;
    // Must wrap the text as DrawFooter does, since the scrolling region gives up exactly this much
    // height for the notice.
    return ImGui::CalcTextSize(notice.text.c_str(), nullptr, false, width).y + ImGui::GetStyle().ItemSpacing.y;
}

// "Kaydet", "Varsayılan" and "Kapat" with the hint beside them, under the settings notice
// when there is one; true when "Kapat" was clicked.
bool DrawFooter(UiState& state, const LauncherFonts& fonts) {
    ImGui::Separator();
    if (!state.settingsNotice.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, SettingsNoticeColor(state.settingsNotice));
        // Position 0 wraps at the right edge of the content area, which matches the width given to
        // NoticeHeight.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(state.settingsNotice.text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    const ImVec2 size(112.0f, 32.0f);
    if (TextButton("Kaydet", size, fonts.regular, kFontSize, kPrimaryButton)) state.saveRequested = true;
    ImGui::SameLine();
    if (TextButton("Varsayılan", size, fonts.regular, kFontSize, kSecondaryButton)) state.defaultsRequested = true;
    ImGui::SameLine();
    const bool close = TextButton("Kapat", size, fonts.regular, kFontSize, kSecondaryButton);
    ImGui::SameLine();
    // Lowers the hint to the middle of the 32-pixel buttons: 8.5 pixels for a 15-pixel font.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (size.y - ImGui::GetFontSize()) * 0.5f);
    ImGui::TextDisabled("Sonraki başlatışta uygulanır");
    // Closing is reported to the caller instead of being applied here, so the window is finished
    // and the style restored before the flag changes.
    return close;
}

// The window itself never scrolls; the child region holding the tab's rows does, which keeps the
// header, tabs and footer in place.
constexpr ImGuiWindowFlags kWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings;

struct StyleColor {
    ImGuiCol index;
    ImU32 color;
};
// Pushed in a loop and popped by the array's size, so an entry can be added without touching a
// count.
constexpr StyleColor kWindowColors[] = {
    {ImGuiCol_WindowBg, 0x00000000},
    {ImGuiCol_PopupBg, 0xfa10171a},
    {ImGuiCol_Border, 0xff3c7792},
    {ImGuiCol_Text, 0xff9ec3d0},
    {ImGuiCol_TextDisabled, 0xff546e7c},
    {ImGuiCol_Header, 0xff284860},
    {ImGuiCol_HeaderHovered, 0xff3a6687},
    {ImGuiCol_HeaderActive, 0xff19199b},
    {ImGuiCol_Separator, 0xff244258},
    {ImGuiCol_ScrollbarBg, 0x00000000},
    {ImGuiCol_ScrollbarGrab, 0xff244258},
    {ImGuiCol_ScrollbarGrabHovered, 0xff3a6687},
    {ImGuiCol_ScrollbarGrabActive, 0xff5891b4},
};

// Draws the window's content; true when one of its close buttons was clicked.
bool DrawWindowBody(UiState& state, const LauncherFonts& fonts) {
    const ImVec2 p0 = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    // The icon is 26 wide and starts 46 from the right edge, so 20 pixels stay free beside it.
    const ImVec2 closeMin(p1.x - 46.0f, p0.y + 12.0f);
    const ImVec2 closeSize(26.0f, 22.0f);
    DrawModalBackdrop();
    // The title's rule and the corner bracket stop short of the close icon.
    DrawPanelHeader(p0, p1, 46.0f, "AYARLAR", fonts.bold, 19.0f, closeMin,
                    ImVec2(closeMin.x + closeSize.x, closeMin.y + closeSize.y));
    bool close = IconButton("##optclose", closeMin, closeSize, kIconClose);

    // The header and icon are placed by absolute positions, so the layout cursor is set by hand to
    // where the tab bar begins. The 22 equals the window's horizontal padding.
    ImGui::SetCursorScreenPos(ImVec2(p0.x + 22.0f, p0.y + 56.0f));
    TabBar("##opttabs", kTabLabels.data(), static_cast<int>(kTabLabels.size()), state.settingsTab);
    ImGui::Spacing();

    // Height kept free under the region: three item gaps, 34 for the separator and button row, and
    // the notice. With a spacing of 7 that is 21 + 34 = 55 without a notice.
    const float footer = 3.0f * ImGui::GetStyle().ItemSpacing.y + 34.0f +
                         NoticeHeight(state.settingsNotice, ImGui::GetContentRegionAvail().x);
    // Chosen after the tab bar has run, so a click opens the new tab's region in the same frame.
    const char* region =
        IsValidIndex(state.settingsTab, kTabRegions.size()) ? kTabRegions[static_cast<std::size_t>(state.settingsTab)]
                                                           : kTabRegions[0];
    // A negative height means all the remaining space less that amount. EndChild is called
    // whatever this returns, as ImGui requires.
    ImGui::BeginChild(region, ImVec2(0.0f, -footer), 0, 0);
    ImGui::Indent(6.0f);
    DrawTabContent(state);
    ImGui::Unindent(6.0f);
    ImGui::EndChild();

    // Joined with |= so that the footer is drawn even in the frame in which the close icon was
    // clicked.
    close |= DrawFooter(state, fonts);
    return close;
}

}  // namespace

ImU32 SettingsNoticeColor(const SettingsNotice& notice) { return notice.failure ? 0xff6262ec : 0xff4ba2c9; }

PanelRect SettingsWindowRect(ImVec2 display) {
    // Leaves at least 24 pixels on each side and stops at 660 by 640. A display of 1280 by 720
    // gives the full size at (310, 40); 1024 by 600 gives 660 by 552 at (182, 24).
    const ImVec2 size(std::min(display.x - 48.0f, 660.0f), std::min(display.y - 48.0f, 640.0f));
    return {ImVec2((display.x - size.x) * 0.5f, (display.y - size.y) * 0.5f), size};
}

void DrawSettingsWindow(UiState& state, const LauncherFonts& fonts) {
    const PanelRect rect = SettingsWindowRect(ImGui::GetIO().DisplaySize);
    // Position and size apply to the next Begin and are given every frame, so the window stays
    // centred when the display changes size.
    ImGui::SetNextWindowPos(rect.min);
    ImGui::SetNextWindowSize(rect.size);

    for (const StyleColor& c : kWindowColors) ImGui::PushStyleColor(c.index, c.color);
    // Padding and border are read by Begin, so they have to be pushed before it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22.0f, 18.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9.0f, 7.0f));
    bool close = false;
    {
        // The inner block ends the font's scope after End and before the style is popped.
        ScopedFont font(fonts.regular, kFontSize);
        if (ImGui::Begin("##Ayarlar", nullptr, kWindowFlags)) close = DrawWindowBody(state, fonts);
        // ImGui requires End after every Begin, even when Begin returned false and no content was
        // drawn.
        ImGui::End();
    }
    // Must equal the number of style variables pushed above; a mismatch would leak into or take
    // from what is drawn next.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(static_cast<int>(std::size(kWindowColors)));
    if (close) state.settingsOpen = false;
}

}  // namespace launcher::ui
