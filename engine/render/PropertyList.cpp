// Property-list reading on the SAX parser: a stack of open containers, leaf values from their text.
#include "engine/render/PropertyList.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/xml/SaxParser.h"

namespace engine {

// Builds a tree of typed values from an XML property list and reads numbers out of brace-delimited
// geometry texts. The parser's element events drive a builder that keeps open containers on a
// stack, collects the text of the current leaf, and attaches each finished value to the container
// above it or makes it the root. The first structural error is remembered and turns later events
// into no-ops, and the result is taken once parsing has ended. Values keep their original kind,
// and conversion happens when a caller reads them.
PlistValue PlistValue::string(std::string text) {
    PlistValue value;
    value.m_kind = Kind::String;
    value.m_text = std::move(text);
    return value;
}

// Keeps the number both as a double and as decimal text. A double is exact only up to 2^53, so
// asInteger reads the text: 9007199254740993 survives there but not in m_number.
PlistValue PlistValue::integer(long long number) {
    PlistValue value;
    value.m_kind = Kind::Integer;
    value.m_number = static_cast<double>(number);
    value.m_text = std::to_string(number);
    return value;
}

PlistValue PlistValue::real(double number) {
    PlistValue value;
    value.m_kind = Kind::Real;
    value.m_number = number;
    return value;
}

PlistValue PlistValue::boolean(bool flag) {
    PlistValue value;
    value.m_kind = Kind::Boolean;
    value.m_number = flag ? 1 : 0;
    return value;
}

PlistValue PlistValue::array() {
    PlistValue value;
    value.m_kind = Kind::Array;
    return value;
}

PlistValue PlistValue::dictionary() {
    PlistValue value;
    value.m_kind = Kind::Dictionary;
    return value;
}

std::string PlistValue::asString() const {
    switch (m_kind) {
        case Kind::String:
        case Kind::Integer:
            return m_text;
        case Kind::Real: {
            char text[64];
            std::snprintf(text, sizeof text, "%g", m_number);
            return text;
        }
        case Kind::Boolean:
            return m_number != 0 ? "true" : "false";
        default:
            return {};
    }
}

// Text is read up to the first character that does not fit, so "12px" gives 12, while "px", empty
// text and non-finite numbers give the fallback.
double PlistValue::asDouble(double fallback) const {
    switch (m_kind) {
        case Kind::Integer:
        case Kind::Real:
        case Kind::Boolean:
            return m_number;
        case Kind::String: {
            if (m_text.empty()) return fallback;
            // strtod sets errno on a range error but does not clear it on success, so a stale
            // value would look like a failure.
            errno = 0;
            char* end = nullptr;
            double number = std::strtod(m_text.c_str(), &end);
            if (end == m_text.c_str() || errno == ERANGE || !std::isfinite(number)) return fallback;
            return number;
        }
        default:
            return fallback;
    }
}

// Kinds other than Integer go through asDouble and are cut toward zero: the string "3.7" gives 3.
long long PlistValue::asInteger(long long fallback) const {
    if (m_kind == Kind::Integer) {
        errno = 0;
        long long number = std::strtoll(m_text.c_str(), nullptr, 10);
        return errno == ERANGE ? fallback : number;
    }
    double number = asDouble(static_cast<double>(fallback));
    // Casting a double outside the range of long long is undefined, so the limits sit just inside
    // 2^63 (about 9.22e18). The negated form also rejects NaN, for which both comparisons are
    // false.
    if (!(number > -9.2e18 && number < 9.2e18)) return fallback;
    return static_cast<long long>(number);
}

// Strings match only these exact spellings; "yes" or "2" gives the fallback, although the number 2
// counts as true.
bool PlistValue::asBool(bool fallback) const {
    if (m_kind == Kind::Boolean) return m_number != 0;
    if (m_kind == Kind::String) {
        if (m_text == "true" || m_text == "YES" || m_text == "1") return true;
        if (m_text == "false" || m_text == "NO" || m_text == "0") return false;
        return fallback;
    }
    if (m_kind == Kind::Integer || m_kind == Kind::Real) return m_number != 0;
    return fallback;
}

// A linear scan in document order. Other kinds have no entries through the parser and so give
// nullptr. The pointer leads into m_entries, so a later insert may invalidate it.
const PlistValue* PlistValue::find(std::string_view key) const {
    for (const auto& [name, value] : m_entries) {
        if (name == key) return &value;
    }
    return nullptr;
}

// A repeated key keeps its first position but takes the new value: a=1, b=2, a=3 ends as a=3, b=2.
void PlistValue::insert(std::string key, PlistValue value) {
    for (auto& [name, existing] : m_entries) {
        if (name == key) {
            existing = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

namespace {

bool onlySpaces(const char* text) {
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    }
    return true;
}

// Receives the parser's events for one document. m_stack holds the open containers from outermost
// to innermost, and m_root stays empty until a value is finished with no container open.
class PlistBuilder : public SaxDelegate {
public:
    void startElement(std::string_view name, const SaxAttributes&) override {
        if (!m_error.empty()) return;
        // Drops text gathered before this element, so a leaf starts empty.
        m_text.clear();
        if (name == "plist") {
            // The wrapper is optional, but where it appears it has to come before any container or
            // root value.
            if (!m_stack.empty() || m_root) fail("a nested <plist>");
            return;
        }
        if (name == "dict" || name == "array") {
            // The container stays on the stack until its end tag and is moved into its parent only
            // then, with its children complete.
            m_stack.push_back(
                Open{name == "dict" ? PlistValue::dictionary() : PlistValue::array(), std::nullopt});
            return;
        }
        if (name == "key" || name == "string" || name == "integer" || name == "real" || name == "true" ||
            name == "false" || name == "date" || name == "data") {
            if (m_inLeaf) fail("an element inside a value");
            m_inLeaf = true;
            return;
        }
        fail("an unknown element <" + std::string(name) + ">");
    }

    void textHandler(std::string_view text) override {
        // Text is appended because it may arrive in several pieces. Outside a leaf it is ignored,
        // which covers the indentation between elements.
        if (m_error.empty() && m_inLeaf) m_text.append(text);
    }

    void endElement(std::string_view name) override {
        if (!m_error.empty()) return;
        if (name == "plist") return;
        if (name == "dict" || name == "array") {
            Open open = std::move(m_stack.back());
            // Popped before place() runs, so that place() sees the parent on top and not the
            // container being closed.
            m_stack.pop_back();
            if (open.value.isDictionary() && open.pendingKey)
                fail("a key without a value");
            else
                place(std::move(open.value));
            return;
        }
        m_inLeaf = false;
        if (name == "key") {
            if (m_stack.empty() || !m_stack.back().value.isDictionary()) return fail("a key outside a dict");
            // A key waits in pendingKey until its value arrives, so a second key here means the
            // first one had none.
            if (m_stack.back().pendingKey) return fail("two keys in a row");
            m_stack.back().pendingKey = std::move(m_text);
        } else if (name == "string" || name == "date" || name == "data") {
            place(PlistValue::string(std::move(m_text)));
        } else if (name == "integer") {
            errno = 0;
            char* end = nullptr;
            long long number = std::strtoll(m_text.c_str(), &end, 10);
            // Surrounding whitespace is allowed, but "12px", "1.5", empty text and numbers beyond
            // long long are refused. This is stricter than the lenient reads on PlistValue.
            if (end == m_text.c_str() || errno == ERANGE || !onlySpaces(end))
                return fail("an unreadable integer");
            place(PlistValue::integer(number));
        } else if (name == "real") {
            char* end = nullptr;
            double number = std::strtod(m_text.c_str(), &end);
            // A number too large for a double becomes infinite and is refused here, as are the
            // texts "inf" and "nan".
            if (end == m_text.c_str() || !std::isfinite(number) || !onlySpaces(end))
                return fail("an unreadable real");
            place(PlistValue::real(number));
        } else if (name == "true" || name == "false") {
            place(PlistValue::boolean(name == "true"));
        }
        // m_text may have been moved from above; clearing it gives it a known state again.
        m_text.clear();
    }

    // Call once, after parsing, since it moves the root out. An open container is checked first
    // because it usually leaves the root empty too, and "no value" would be the less useful
    // message.
    std::optional<PlistValue> result(std::string& error) {
        if (m_error.empty() && !m_stack.empty()) m_error = "an unclosed container";
        if (m_error.empty() && !m_root) m_error = "no value";
        error = m_error;
        if (!m_error.empty()) return std::nullopt;
        return std::move(m_root);
    }

private:
    struct Open {
        PlistValue value;
        std::optional<std::string> pendingKey;
    };

    // Keeps only the first error, the one nearest to the cause.
    void fail(std::string why) {
        if (m_error.empty()) m_error = std::move(why);
    }

    // Attaches a finished value: as the root when nothing is open, at the end of an array, or
    // under the waiting key of a dict, which is then used up.
    void place(PlistValue value) {
        if (m_stack.empty()) {
            if (m_root) return fail("more than one root value");
            m_root = std::move(value);
            return;
        }
        Open& open = m_stack.back();
        if (open.value.isArray()) {
            open.value.append(std::move(value));
        } else if (open.pendingKey) {
            open.value.insert(std::move(*open.pendingKey), std::move(value));
            open.pendingKey.reset();
        } else {
            fail("a dict value without a key");
        }
    }

    std::vector<Open> m_stack;
    std::optional<PlistValue> m_root;
    std::string m_text;
    std::string m_error;
    bool m_inLeaf = false;
};

}  // namespace

std::optional<PlistValue> PropertyList::parse(std::string_view document, std::string_view name) {
    PlistBuilder builder;
    SaxParser parser;
    parser.setDelegate(&builder);
    if (!parser.parseBuffer(document, name)) return std::nullopt;  // the parser logged where and why
    std::string error;
    std::optional<PlistValue> root = builder.result(error);
    // Reached only for well-formed XML that the builder refused, so a document produces one log
    // line and not two.
    if (!root) {
        Log::writef(LogLevel::Warn, "PropertyList: refused %.*s: %s", static_cast<int>(name.size()),
                    name.data(), error.c_str());
    }
    return root;
}

std::optional<PlistValue> PropertyList::parseFile(std::string_view filename) {
    std::optional<std::string> data = FileUtils::instance().readFile(filename, 64u << 20);
    if (!data) return std::nullopt;
    return parse(*data, filename);
}

namespace {

// Reads the numbers of a brace text in order, ignoring braces and spaces; true when exactly count were read.
bool readNumbers(std::string_view text, float* numbers, int count) {
    std::string copy(text);
    // Separators become spaces, so "{{1,2},{3,4}}" reads as the four numbers 1 2 3 4. Nesting is
    // not checked.
    for (char& c : copy) {
        if (c == '{' || c == '}' || c == ',') c = ' ';
    }
    const char* cursor = copy.c_str();
    int read = 0;
    while (true) {
        while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\r') ++cursor;
        if (*cursor == '\0') break;
        char* end = nullptr;
        double number = std::strtod(cursor, &end);
        // The count is tested before the write, so a surplus number is refused instead of running
        // past the caller's array.
        if (end == cursor || !std::isfinite(number) || read == count) return false;
        numbers[read++] = static_cast<float>(number);
        cursor = end;
    }
    return read == count;
}

}  // namespace

// As in the two functions below, the output is assigned only after all numbers were read, so it
// keeps its old value on failure.
bool parsePlistPoint(std::string_view text, Vec2& point) {
    float numbers[2];
    if (!readNumbers(text, numbers, 2)) return false;
    point = {numbers[0], numbers[1]};
    return true;
}

bool parsePlistSize(std::string_view text, Size& size) {
    float numbers[2];
    if (!readNumbers(text, numbers, 2)) return false;
    size = {numbers[0], numbers[1]};
    return true;
}

bool parsePlistRect(std::string_view text, Rect& rect) {
    float numbers[4];
    if (!readNumbers(text, numbers, 4)) return false;
    rect = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

}  // namespace engine
