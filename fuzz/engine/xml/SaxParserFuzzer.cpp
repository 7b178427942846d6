// Fuzz harness for the SAX reader: parse arbitrary bytes and walk every event's names, attributes and text.
#include <cstddef>
#include <cstdint>

#include "engine/Log.h"
#include "engine/xml/SaxParser.h"

namespace {

// The parser reports to a delegate that adds up name and value sizes and reads the last byte of
// each text. A view with a bad end is thus actually touched while its event is being handled.
class Walker : public engine::SaxDelegate {
public:
    void startElement(std::string_view name, const engine::SaxAttributes& attributes) override {
        m_sum += name.size();
        for (const engine::SaxAttribute& attribute : attributes)
            m_sum += attribute.name.size() + attribute.value.size();
        // The lookup by name runs on a name known to be present; attributes[0] needs the check for
        // an empty list.
        if (!attributes.empty()) m_sum += attributes.value(attributes[0].name).size();
    }
    void endElement(std::string_view name) override { m_sum += name.size(); }
    void textHandler(std::string_view text) override {
        if (!text.empty()) m_sum += static_cast<unsigned char>(text.back());
    }
    size_t sum() const { return m_sum; }

private:
    size_t m_sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::Log::setLevel(engine::LogLevel::Off);
    Walker walker;
    engine::SaxParser parser;
    parser.setDelegate(&walker);
    bool ok = parser.parseBuffer(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    // Success and a leftover error message must not occur together.
    if (ok && !parser.lastError().message.empty()) __builtin_trap();
    // Uses the sum, yet returns 0 as libFuzzer expects.
    return static_cast<int>(walker.sum() & 0);
}
