// The UI library's item hooks (its test build calls them while a frame is built) and the
// record of items they fill. Linked into every test program as an object, since the
// library's objects, which call the hooks, come after the test kit on the link line.
#include <cstdarg>
#include <unordered_map>

#include "testkit/ui_driver.h"

namespace launcher::test {
namespace {

std::unordered_map<ImGuiID, UiItem>& Items() {
    static std::unordered_map<ImGuiID, UiItem> items;
    return items;
}

}  // namespace

const UiItem* FindUiItem(ImGuiID id) {
    const auto it = Items().find(id);
    return it == Items().end() ? nullptr : &it->second;
}

const UiItem* FindUiItem(std::string_view window, std::string_view label) {
    const UiItem* found = nullptr;
    for (const auto& [id, item] : Items())
        if (item.window == window && item.label == label && (found == nullptr || item.frame > found->frame))
            found = &item;
    return found;
}

std::vector<UiItem> UiItemsOf(std::string_view window, int frame) {
    std::vector<UiItem> found;
    for (const auto& [id, item] : Items())
        if (item.window == window && item.frame == frame) found.push_back(item);
    return found;
}

void ClearUiItems() { Items().clear(); }

}  // namespace launcher::test

using launcher::test::UiItem;

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*) {
    UiItem& item = launcher::test::Items()[id];
    item.id = id;
    item.rect = bb;
    item.frame = ctx->FrameCount;
    item.window = ctx->CurrentWindow != nullptr ? ctx->CurrentWindow->Name : "";
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    auto& items = launcher::test::Items();
    const auto it = items.find(id);
    if (it == items.end() || it->second.frame != ctx->FrameCount) return;
    it->second.label = label != nullptr ? label : "";
    it->second.status = flags;
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID id) {
    const UiItem* item = launcher::test::FindUiItem(id);
    return item != nullptr && !item->label.empty() ? item->label.c_str() : nullptr;
}
