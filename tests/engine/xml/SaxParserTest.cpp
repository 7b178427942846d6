// SAX reader: element, attribute and text events from real files and buffers, and the refusals
// (malformed documents with their position in the log, entities, missing files).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/xml/SaxParser.h"

namespace {

// Builds a path below the source tree named by MJ_SOURCE_DIR. Without that variable the current
// directory is used, so the tests then have to run from the source root.
std::string dataPath(const char* name) {
    const char* root = std::getenv("MJ_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/engine/xml/data/" + name;
}

// Joins count copies of piece. A count of zero gives an empty string.
std::string repeated(std::string_view piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// Writes every event as one line, so a test compares the whole sequence at once.
class Recorder : public engine::SaxDelegate {
public:
    // The line is \"start\", the element's name, then \" name=value\" for each attribute in the
    // order received. The views are copied into an owned string, so the recorded events don't
    // depend on the parser's buffers.
    void startElement(std::string_view name, const engine::SaxAttributes& attributes) override {
        std::string line = "start " + std::string(name);
        for (const engine::SaxAttribute& attribute : attributes) {
            line += " " + std::string(attribute.name) + "=" + std::string(attribute.value);
        }
        events.push_back(line);
    }
    void endElement(std::string_view name) override { events.push_back("end " + std::string(name)); }
    void textHandler(std::string_view text) override {
        // Text made up of blanks, tabs and newlines alone is dropped, so indentation between
        // elements adds no events. Other text is recorded whole, with any blanks around it.
        if (text.find_first_not_of(" \n\t") != std::string_view::npos)
            events.push_back("text " + std::string(text));
    }
    std::vector<std::string> events;
};

// Captures the log lines written while it lives.
class LogCapture {
public:
    // The process id in the name keeps test programs running side by side from sharing a file. Two
    // captures alive in one process would share it, so a test holds one at a time. A leftover file
    // is removed before logging starts, so old lines can't satisfy a check.
    LogCapture()
        : m_path(std::filesystem::temp_directory_path() / ("mj-sax-log-" + std::to_string(::getpid()))) {
        std::filesystem::remove(m_path);
        engine::Log::setFile(m_path);
    }
    ~LogCapture() {
        // The log is directed elsewhere before its file is removed.
        engine::Log::setFile("");
        std::filesystem::remove(m_path);
    }
    // Opens the file anew on each call and returns what has been written so far. A file that can't
    // be opened gives an empty string.
    std::string text() const {
        std::ifstream in(m_path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
};

TEST(SaxParser, DeliversElementsAttributesAndJoinedTextFromAFile) {
    // Declared before the parser, the recorder is destroyed after it, so the pointer given to
    // setDelegate stays valid for the parser's whole life.
    Recorder recorder;
    engine::SaxParser parser;
    parser.setDelegate(&recorder);
    ASSERT_TRUE(parser.parseFile(dataPath("layout.xml")));
    EXPECT_TRUE(parser.lastError().message.empty());
    // A bare ampersand or opening angle bracket is not allowed in XML text, so finding them here
    // shows that references are already resolved. The label's text arrives as one event, not one
    // for each piece.
    std::vector<std::string> expected = {
        "start Root Name=Home",
        "start Button Name=Button_Start Text=Go & play Pos=10 20",
        "end Button",
        "start Label Name=Title",
        "text Hello, <world> \xE4\xB8\xAD",
        "end Label",
        "end Root",
    };
    EXPECT_EQ(recorder.events, expected);
}

TEST(SaxParser, AttributeLookupByNameGivesEmptyTextWhenAbsent) {
    struct Probe : engine::SaxDelegate {
        void startElement(std::string_view, const engine::SaxAttributes& attributes) override {
            key = attributes.value("Key");
            missing = attributes.find("Missing") == nullptr;
            absent = attributes.value("Missing");
            count = attributes.size();
        }
        // The initial \"unset\" differs from the expected empty text, so the check on absent also
        // proves that the callback ran and value() was called.
        std::string key, absent = "unset";
        bool missing = false;
        size_t count = 0;
    } probe;
    engine::SaxParser parser;
    parser.setDelegate(&probe);
    ASSERT_TRUE(parser.parseBuffer(R"(<ScriptValueInt Key="Port" Value=" 8600"/>)"));
    EXPECT_EQ(probe.key, "Port");
    EXPECT_TRUE(probe.missing);
    EXPECT_EQ(probe.absent, "");
    EXPECT_EQ(probe.count, 2u);
}

TEST(SaxParser, DeclaredEncodingIsHonouredAndEventsAreUtf8) {
    Recorder recorder;
    engine::SaxParser parser;
    parser.setDelegate(&recorder);
    // In ISO-8859-1 the byte E9 is a complete character, whose UTF-8 form is C3 A9. Before a quote
    // it would be invalid UTF-8, so the document is accepted only if the declaration is followed.
    ASSERT_TRUE(parser.parseBuffer("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"caf\xE9\"/>"));
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0], "start a v=caf\xC3\xA9");
}

TEST(SaxParser, ParsesWithoutADelegate) {
    engine::SaxParser parser;
    // The document holds nested elements and text, so start, end and text events all occur with
    // nobody to receive them.
    EXPECT_TRUE(parser.parseBuffer("<a><b/>text</a>"));
}

TEST(SaxParser, AcceptsADoctypeNamingAnExternalDtdWithoutFetchingIt) {
    Recorder recorder;
    engine::SaxParser parser;
    parser.setDelegate(&recorder);
    ASSERT_TRUE(parser.parseFile(dataPath("property_list.xml")));
    ASSERT_FALSE(recorder.events.empty());
    // The first event is the root element: the doctype itself reaches the delegate as no event.
    EXPECT_EQ(recorder.events.front(), "start plist version=1.0");
}

TEST(SaxParser, MalformedFileIsRefusedWithItsPositionInTheLogAndEarlierEventsKept) {
    LogCapture log;
    Recorder recorder;
    engine::SaxParser parser;
    parser.setDelegate(&recorder);
    std::string path = dataPath("malformed.xml");
    EXPECT_FALSE(parser.parseFile(path));
    EXPECT_EQ(parser.lastError().line, 5u);
    EXPECT_EQ(parser.lastError().column, 1u);
    // The second Item has a start but no end because parsing stopped inside it. Events are
    // delivered as the input is read and not taken back, so a delegate may hold half a document
    // when parseFile returns false.
    std::vector<std::string> received = {"start Root", "start Item Key=A Value=1", "end Item",
                                         "start Item Key=B Value=2"};
    EXPECT_EQ(recorder.events, received);
    std::string logged = log.text();
    // The log has to name the file and repeat the line and column that lastError() reports.
    EXPECT_NE(logged.find("XML error in " + path + " at line 5, column 1: "), std::string::npos) << logged;
}

TEST(SaxParser, ExternalEntityIsRefusedAndNothingOfItIsRead) {
    LogCapture log;
    Recorder recorder;
    engine::SaxParser parser;
    parser.setDelegate(&recorder);
    EXPECT_FALSE(parser.parseFile(dataPath("external_entity.xml")));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(parser.lastError().line, 3u);
    EXPECT_NE(log.text().find("entity declaration refused: secret"), std::string::npos) << log.text();
}

// Each document must be refused; none of them may expand or load anything.
TEST(SaxParser, RefusesEntityTricks) {
    struct Case {
        const char* name;
        const char* document;
    };
    // If expanded, the first case would turn y into ten times ten characters, 100 in all. In the
    // third, an external subset means XML does not count the undeclared reference as a
    // well-formedness error, so a parser that skips the subset has to refuse it explicitly.
    const Case cases[] = {
        {"internal entity expansion",
         "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;&x;&x;&x;&x;&x;&x;\">]><a>&y;</a>"},
        {"parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/x.dtd\"> %p;]><a/>"},
        {"undeclared entity behind an external subset", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&x;</a>"},
        {"undeclared entity", "<a>&x;</a>"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        engine::SaxParser parser;
        parser.setDelegate(&recorder);
        EXPECT_FALSE(parser.parseBuffer(c.document, c.name)) << c.name;
        EXPECT_FALSE(parser.lastError().message.empty()) << c.name;
        // A start event for the root may already have been recorded, so the list need not be
        // empty. It just must not contain a run of x, which would be expanded entity text.
        for (const std::string& event : recorder.events)
            EXPECT_EQ(event.find("xxx"), std::string::npos) << c.name;
    }
}

TEST(SaxParser, RefusesInvalidDocuments) {
    struct Case {
        const char* name;
        // A std::string instead of a plain pointer, because the embedded NUL case needs its
        // explicit length: 3 + 1 + 4 = 8 bytes. A C string would end at the NUL and test a
        // different document.
        std::string document;
    };
    const Case cases[] = {
        {"empty", ""},
        {"text only", "just text"},
        {"unclosed root", "<a><b></b>"},
        {"mismatched tag", "<a></b>"},
        {"two roots", "<a/><b/>"},
        {"duplicate attribute", "<a k=\"1\" k=\"2\"/>"},
        {"invalid UTF-8", "<a>\xff\xfe</a>"},
        {"embedded NUL", std::string("<a>\0</a>", 8)},
        {"too deep", repeated("<d>", engine::SaxParser::kMaximumDepth + 1)},
    };
    for (const Case& c : cases) {
        engine::SaxParser parser;
        EXPECT_FALSE(parser.parseBuffer(c.document, c.name)) << c.name;
        EXPECT_FALSE(parser.lastError().message.empty()) << c.name;
    }
}

TEST(SaxParser, MissingFileOrDirectoryIsRefusedAndLogged) {
    LogCapture log;
    engine::SaxParser parser;
    EXPECT_FALSE(parser.parseFile(dataPath("no-such-file.xml")));
    // A directory is given here instead of a file. It is refused with a log message of its own,
    // distinct from the one for a path that can't be opened.
    EXPECT_FALSE(parser.parseFile(dataPath("")));
    std::string logged = log.text();
    EXPECT_NE(logged.find("no-such-file.xml: cannot open"), std::string::npos) << logged;
    EXPECT_NE(logged.find("not a regular file"), std::string::npos) << logged;
}

TEST(SaxParser, ReadsAFileLargerThanOneReadChunk) {
    auto path =
        std::filesystem::temp_directory_path() / ("mj-sax-large-" + std::to_string(::getpid()) + ".xml");
    {
        // The inner block closes the stream, and so flushes it, before the parser opens the file.
        // The 20000 items come to roughly 738 kB.
        std::ofstream out(path);
        out << "<list>";
        for (int i = 0; i < 20000; ++i) out << "<item index=\"" << i << "\">value " << i << "</item>";
        out << "</list>";
    }
    struct Counter : engine::SaxDelegate {
        void startElement(std::string_view name, const engine::SaxAttributes&) override {
            // Adds 1 for an item and 0 for the enclosing list element, so the total is exactly the
            // number of items.
            items += name == "item";
        }
        // Each text event replaces the one before, so at the end this holds the last item's text,
        // and only if that text came in one piece.
        void textHandler(std::string_view text) override { last = text; }
        int items = 0;
        std::string last;
    } counter;
    engine::SaxParser parser;
    parser.setDelegate(&counter);
    EXPECT_TRUE(parser.parseFile(path));
    // Removed before the counts are checked. The EXPECT above does not leave the test, so the file
    // goes away even when parsing fails.
    std::filesystem::remove(path);
    EXPECT_EQ(counter.items, 20000);
    EXPECT_EQ(counter.last, "value 19999");
}

}  // namespace
