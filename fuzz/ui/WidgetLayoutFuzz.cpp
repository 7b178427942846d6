// Feeds arbitrary documents to the layout reader over a small registry (with an "Error" template and a
// type that yields no node) and walks the resulting instance tree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Log.h"
#include "ui/WidgetScenceXMLparse.h"

namespace {
void check(bool condition) {
    if (!condition) __builtin_trap();
}

size_t walk(const LayoutWidget& widget, size_t depth) {
    check(depth == 0 ? widget.info == nullptr : widget.info != nullptr);
    if (widget.info) check(widgetTypeCreatesNode(widget.info->type));
    size_t count = 1;
    for (const LayoutItem& item : widget.items) {
        check((item.kind == LayoutItem::Kind::Widget) == (item.widget != nullptr));
        if (item.widget) count += walk(*item.widget, depth + 1);
    }
    widget.userInformation();
    widget.buttonActions();
    return count;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (engine::Log::setLevel(engine::LogLevel::Off), true);
    (void)quiet;
    WidgetSkinRegistry registry;
    {
        WidgetSkinXMLparse skin(registry);
        skin.parseBuffer(
            "<S><WidgetImagic Name='Error'/><WidgetButton Name='A'><UserInfo Key='k' Value='v'/>"
            "<Action Key='Hide' Value='x'/><WidgetNode Name='c'/></WidgetButton>"
            "<WidgetSwitch_Button Name='S'/></S>",
            "fuzz-skin");
    }
    WidgetScenceXMLparse reader(registry);
    reader.parseBuffer(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    walk(reader.layout(), 0);
    return 0;
}
