// The expat session behind SaxParser: adapts expat's callbacks to the delegate, joins text runs and enforces
// the refusals (entity declarations, external and undeclared entities, runaway depth or text).
#include "engine/xml/SaxParser.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/Log.h"

namespace engine {

// The result points into the element's attribute list, so it must not be kept after startElement
// returns.
const std::string_view* SaxAttributes::find(std::string_view name) const {
    for (const SaxAttribute& attribute : m_attributes) {
        if (attribute.name == name) return &attribute.value;
    }
    return nullptr;
}

// An absent attribute and one written as "" both give empty text here; use find() where the
// difference matters.
std::string_view SaxAttributes::value(std::string_view name) const {
    const std::string_view* found = find(name);
    return found ? *found : std::string_view();
}

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// One Session serves one parse. feed() pushes bytes into expat, which calls the static handlers
// synchronously; they reach the object through the user data pointer and pass events to the
// delegate. A handler cannot return a failure directly, so it calls abort(), and feedPiece()
// reports the stored reason once XML_Parse comes back.
class Session {
public:
    Session(SaxDelegate* delegate, SaxError& error, std::string_view documentName)
        : m_delegate(delegate), m_error(error), m_parser(XML_ParserCreate(nullptr)) {
        // Clearing the parser's last error first is what leaves its message empty after a
        // successful parse.
        m_error = SaxError{};
        m_error.document = std::string(documentName);
        if (!m_parser) return;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Session::onStart, &Session::onEnd);
        XML_SetCharacterDataHandler(m_parser, &Session::onText);
        // Stopping at the declaration means that nested entities are never expanded. Built-in ones
        // such as &lt; need no declaration and still work.
        XML_SetEntityDeclHandler(m_parser, &Session::onEntityDeclaration);
        XML_SetExternalEntityRefHandler(m_parser, &Session::onExternalEntity);
        // When a DOCTYPE names an external DTD that is not read, expat reports an unknown entity
        // in the text as skipped instead of failing, so this handler turns it into an error.
        XML_SetSkippedEntityHandler(m_parser, &Session::onSkippedEntity);
        // The DTD named by a DOCTYPE (property lists carry one) is never fetched.
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    ~Session() {
        if (m_parser) XML_ParserFree(m_parser);
    }

    // Expat holds the address of this object and the destructor frees the parser, so a copy would
    // free it twice.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool valid() const { return m_parser != nullptr; }

    // Feeds one piece; returns false once the document has failed.
    bool feed(const char* data, size_t length, bool final) {
        // XML_Parse takes its length as an int. A buffer of 3221225472 bytes goes in as 2147483647
        // bytes that are not final, then the remaining 1073741825 with the caller's final flag.
        while (length > static_cast<size_t>(INT_MAX)) {
            if (!feedPiece(data, INT_MAX, false)) return false;
            data += INT_MAX;
            length -= static_cast<size_t>(INT_MAX);
        }
        return feedPiece(data, length, final);
    }

    // Records and logs a failure that has no parser position (unreadable file, no memory).
    bool failWithoutPosition(const std::string& message) {
        m_error.message = message;
        Log::writef(LogLevel::Error, "XML error in %s: %s", m_error.document.c_str(), message.c_str());
        return false;
    }

private:
    bool feedPiece(const char* data, size_t length, bool final) {
        if (XML_Parse(m_parser, data, static_cast<int>(length), final ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_OK) {
            // Text is not flushed after a piece that is not final, because the same run may
            // continue in the next one.
            if (final) flushText();
            return true;
        }
        // An empty reason means that expat itself found the error, so the position is read now.
        // Otherwise abort() has already stored the position, and its reason replaces expat's
        // generic "aborted" message.
        if (m_abortReason.empty()) {
            m_error.line = XML_GetCurrentLineNumber(m_parser);
            // Expat counts columns from 0, while SaxError counts from 1.
            m_error.column = XML_GetCurrentColumnNumber(m_parser) + 1;
            m_error.message = XML_ErrorString(XML_GetErrorCode(m_parser));
        } else {
            m_error.message = m_abortReason;
        }
        Log::writef(LogLevel::Error, "XML error in %s at line %lu, column %lu: %s", m_error.document.c_str(),
                    m_error.line, m_error.column, m_error.message.c_str());
        return false;
    }

    // Stops the parse from inside a callback; the position is the one of the offending construct.
    void abort(std::string reason) {
        // The first reason wins; a later refusal must not overwrite its message or position.
        if (!m_abortReason.empty()) return;
        m_abortReason = std::move(reason);
        m_error.line = XML_GetCurrentLineNumber(m_parser);
        m_error.column = XML_GetCurrentColumnNumber(m_parser) + 1;
        XML_StopParser(m_parser, XML_FALSE);
    }

    // Expat may still deliver a few callbacks after XML_StopParser, such as the end of an empty
    // element, so the element and text handlers check this before touching the delegate.
    bool stopped() const { return !m_abortReason.empty(); }

    // Called before each start or end event so that the delegate sees text in document order.
    // Comments have no handler and do not split a run: a<!-- x -->b arrives as "ab". Empty runs
    // are not reported.
    void flushText() {
        if (m_text.empty()) return;
        if (m_delegate) m_delegate->textHandler(m_text);
        m_text.clear();
    }

    static Session& self(void* userData) { return *static_cast<Session*>(userData); }

    static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
        Session& session = self(userData);
        if (session.stopped()) return;
        session.flushText();
        // The root has depth 1, so 1024 nested levels pass and the 1025th is refused before the
        // delegate hears of it.
        if (++session.m_depth > SaxParser::kMaximumDepth) {
            session.abort("elements nested deeper than " + std::to_string(SaxParser::kMaximumDepth));
            return;
        }
        session.m_attributes.clear();
        // Expat passes names and values alternately, ended by a null pointer. The views refer to
        // expat's own memory, which is valid only during this callback.
        for (size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
            session.m_attributes.push_back({attributes[i], attributes[i + 1]});
        }
        if (session.m_delegate) session.m_delegate->startElement(name, SaxAttributes(session.m_attributes));
    }

    static void XMLCALL onEnd(void* userData, const XML_Char* name) {
        Session& session = self(userData);
        if (session.stopped()) return;
        session.flushText();
        if (session.m_depth > 0) --session.m_depth;
        if (session.m_delegate) session.m_delegate->endElement(name);
    }

    static void XMLCALL onText(void* userData, const XML_Char* text, int length) {
        Session& session = self(userData);
        if (session.stopped() || length <= 0) return;
        // The limit covers the joined run, not one expat piece, and is checked before appending:
        // exactly 16777216 bytes pass, one more is refused.
        if (session.m_text.size() + static_cast<size_t>(length) > SaxParser::kMaximumTextRun) {
            session.abort("text run longer than " + std::to_string(SaxParser::kMaximumTextRun) + " bytes");
            return;
        }
        session.m_text.append(text, static_cast<size_t>(length));
    }

    static void XMLCALL onEntityDeclaration(void* userData, const XML_Char* entityName, int, const XML_Char*,
                                            int, const XML_Char*, const XML_Char*, const XML_Char*,
                                            const XML_Char*) {
        self(userData).abort(std::string("entity declaration refused: ") + entityName);
    }

    static int XMLCALL onExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                        const XML_Char*) {
        // This handler receives the parser instead of the user data, so the session is fetched
        // from it.
        self(XML_GetUserData(parser)).abort("external entity refused");
        return XML_STATUS_ERROR;
    }

    static void XMLCALL onSkippedEntity(void* userData, const XML_Char* entityName, int) {
        self(userData).abort(std::string("undeclared entity refused: ") + entityName);
    }

    SaxDelegate* m_delegate;
    // Refers to the SaxParser's m_lastError, so the result outlives the session.
    SaxError& m_error;
    XML_Parser m_parser;
    std::vector<SaxAttribute> m_attributes;
    std::string m_text;
    // Doubles as the stop flag: any non-empty text means the parse has been refused.
    std::string m_abortReason;
    size_t m_depth = 0;
};

// Closes the descriptor on every way out of parseFile().
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

}  // namespace

// The whole buffer is one final feed, so an empty buffer fails because it has no root element.
bool SaxParser::parseBuffer(std::string_view data, std::string_view documentName) {
    Session session(m_delegate, m_lastError, documentName);
    if (!session.valid()) return session.failWithoutPosition("out of memory");
    return session.feed(data.data(), data.size(), true);
}

bool SaxParser::parseFile(const std::string& path) {
    Session session(m_delegate, m_lastError, path);
    if (!session.valid()) return session.failWithoutPosition("out of memory");
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return session.failWithoutPosition(std::string("cannot open: ") + std::strerror(errno));
    struct stat info {};
    // A directory can be opened read-only without an error, so the type is checked on the open
    // descriptor before reading.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return session.failWithoutPosition("not a regular file");
    }
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
        if (count < 0) {
            // A signal interrupted the read before any data arrived; the same read is simply tried
            // again.
            if (errno == EINTR) continue;
            return session.failWithoutPosition(std::string("read failed: ") + std::strerror(errno));
        }
        // End of file is passed on as an empty final piece; without it expat could not report a
        // document that is cut off.
        if (count == 0) return session.feed(nullptr, 0, true);
        if (!session.feed(chunk.data(), static_cast<size_t>(count), false)) return false;
    }
}

}  // namespace engine
