// Event-driven (SAX) XML reader on expat: element starts with their attributes, element ends and text,
// from a file or a buffer. Refuses entity declarations and external entities; errors are logged with the
// document's name, line and column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct SaxAttribute {
    std::string_view name;
    std::string_view value;
};

// The attributes of one element in document order. The views live only for the start-element call.
class SaxAttributes {
public:
    explicit SaxAttributes(const std::vector<SaxAttribute>& attributes) : m_attributes(attributes) {}

    auto begin() const { return m_attributes.begin(); }
    auto end() const { return m_attributes.end(); }
    size_t size() const { return m_attributes.size(); }
    bool empty() const { return m_attributes.empty(); }
    const SaxAttribute& operator[](size_t index) const { return m_attributes[index]; }

    // The value of the attribute called name, or nullptr when the element has none of that name.
    const std::string_view* find(std::string_view name) const;
    // The value of the attribute called name, or the empty text when it is absent.
    std::string_view value(std::string_view name) const;

private:
    const std::vector<SaxAttribute>& m_attributes;
};

// Receives the events of one parse, synchronously on the parsing thread. Not owned by the parser.
class SaxDelegate {
public:
    virtual ~SaxDelegate() = default;
    virtual void startElement(std::string_view /*name*/, const SaxAttributes& /*attributes*/) {}
    virtual void endElement(std::string_view /*name*/) {}
    // One call per run of character data between two tags (entity and CDATA pieces are joined).
    virtual void textHandler(std::string_view /*text*/) {}
};

// Where and why the last parse failed; line and column count from 1 (0 when the error has no position).
struct SaxError {
    std::string document;
    unsigned long line = 0;
    unsigned long column = 0;
    std::string message;
};

// One parser object may run any number of parses one after another, on one thread at a time.
// A failed parse is logged once; events delivered before the failure stay delivered (the delegate
// decides what to keep).
class SaxParser {
public:
    // Text longer than this in one run, or documents nested deeper than the depth limit, are refused
    // so that a hostile file cannot make the reader's consumers grow without bound.
    static constexpr size_t kMaximumTextRun = 16u << 20;
    static constexpr size_t kMaximumDepth = 1024;

    void setDelegate(SaxDelegate* delegate) { m_delegate = delegate; }
    SaxDelegate* delegate() const { return m_delegate; }

    // Parses the file at path. Returns false (and logs) when it cannot be read or is not well-formed.
    bool parseFile(const std::string& path);
    // Parses the bytes in data; documentName names it in the log.
    bool parseBuffer(std::string_view data, std::string_view documentName = "<buffer>");

    // The failure of the last parse; message is empty after a success.
    const SaxError& lastError() const { return m_lastError; }

private:
    SaxDelegate* m_delegate = nullptr;
    SaxError m_lastError;
};

}  // namespace engine
