// Feeds arbitrary colour markup (the first byte is the maximum line length) to the colour text and
// arbitrary patterns to the animation's frame-name expansion. Checks that no text is lost or invented:
// the elements hold exactly the segments' bytes (less the line feeds when wrapping), no wrapped element
// holds a line feed or runs past the line length (bar a lone wide character), and expansion stays capped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/render/Label.h"
#include "ui/AnimationWidget.h"
#include "ui/ColorTxt.h"
#include "ui/Utility.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// The bytes of all segment texts, as the markup rule reads them.
size_t segmentBytes(const std::string& markup, bool dropLineFeeds) {
    size_t total = 0;
    size_t position = 0;
    while (true) {
        size_t open = markup.find('[', position);
        if (open == std::string::npos) break;
        size_t close = markup.find(']', open + 1);
        if (close == std::string::npos) break;
        std::string text = markup.substr(open + 1, close - open - 1);
        text = text.substr(0, text.find(':'));
        for (char character : text) total += !(dropLineFeeds && character == '\n');
        position = close + 1;
    }
    return total;
}

unsigned units(const std::string& text) {
    unsigned count = 0;
    for (size_t index = 0; index < text.size();) {
        size_t length = ColorTxt::sequenceLength(text, index);
        count += length == 1 ? 1 : 2;
        index += length;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (engine::Log::setLevel(engine::LogLevel::Off), true);
    (void)quiet;
    if (size == 0) return 0;
    unsigned maxLength = data[0] % 16;
    std::string markup(reinterpret_cast<const char*>(data) + 1, size - 1);
    {
        engine::RefPtr<ColorTxt> text(ColorTxt::create());
        text->setMaxLineLength(maxLength);
        text->setShowTxt(markup);
        size_t shown = 0;
        for (engine::Node* child : text->getChildren()) {
            const std::string& piece = static_cast<engine::Label*>(child)->getString();
            shown += piece.size();
            if (maxLength > 0) {
                check(piece.find('\n') == std::string::npos);
                check(units(piece) <= maxLength || units(piece) == 2);
            }
        }
        check(shown == segmentBytes(markup, maxLength > 0));
    }
    std::vector<std::string> names = AnimationWidget::getPlistName(markup);
    check(names.size() <= static_cast<size_t>(AnimationWidget::kMaxFrameNames));
    if (!names.empty()) check(utility::split(markup, ":").size() >= 4);
    engine::AutoreleasePool::instance().drain();
    return 0;
}
