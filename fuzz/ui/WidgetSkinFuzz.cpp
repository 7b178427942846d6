// Feeds arbitrary documents to the skin reader, then walks every template (children, actions and their
// parent links), copies each one deeply and clears the registry, so that ownership faults surface.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Log.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {
void check(bool condition) {
    if (!condition) __builtin_trap();
}

size_t walkAction(const ZWActionInfo& action) {
    size_t count = 1;
    for (const auto& child : action.children) {
        check(child->parent == &action);
        count += walkAction(*child);
    }
    return count;
}

size_t walk(const WidgetInfo& info) {
    check(!info.type.empty());
    size_t count = 1;
    for (const auto& action : info.actions) {
        check(action->parent == nullptr);
        walkAction(*action);
    }
    for (const auto& child : info.children) count += walk(*child);
    return count;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (engine::Log::setLevel(engine::LogLevel::Off), true);
    (void)quiet;
    WidgetSkinRegistry registry;
    {
        WidgetSkinXMLparse reader(registry);
        reader.parseBuffer(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    }
    for (const char* name : {"A", "B", "Error", "x"}) {
        if (const WidgetInfo* info = registry.getWidgetInfo(name, false)) {
            auto copy = info->copyAll();
            check(walk(*copy) == walk(*info));
            check(copy->type == info->type);
        }
    }
    registry.clearWidgetSkin();
    check(registry.size() == 0);
    return 0;
}
