// The template registry and the reader of skin files: every top-level widget element of a skin file
// becomes a named template, with its nested widgets, properties, user information, button-action
// bindings and scripted actions. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xml/SaxParser.h"
#include "ui/WidgetInfo.h"

// Templates by name. The first template of a name stays; later ones are refused and freed.
class WidgetSkinRegistry {
public:
    // The registry of the client's screens (tests and tools may read into registries of their own).
    static WidgetSkinRegistry& global();

    // Registers info under its name; false (and info freed) for an empty or taken name.
    bool addWidgetInfo(std::unique_ptr<WidgetInfo> info);
    // The template of name, or null (logged "<name> can'fin widget" at debug level when mustExist).
    WidgetInfo* getWidgetInfo(std::string_view name, bool mustExist = true) const;
    // Frees every template with its children and actions.
    void clearWidgetSkin();
    size_t size() const { return m_templates.size(); }

private:
    std::map<std::string, std::unique_ptr<WidgetInfo>, std::less<>> m_templates;
};

// Reads one skin file into a registry. Elements that the grammar does not know are ignored; so are
// elements that have no place (a property outside any widget, a copy of an unknown template, an action
// outside any widget), together with everything nested inside them.
class WidgetSkinXMLparse : public engine::SaxDelegate {
public:
    // Includes nest at most this deep; deeper ones are skipped (logged).
    static constexpr size_t kMaximumIncludeDepth = 16;
    // Records one read (with its includes) may create, copies counted: WidgetSkinChild copies whole trees,
    // so a small hostile file could otherwise double its size with every line.
    static constexpr size_t kMaximumRecords = 1u << 16;
    // Levels of widget records in one template, copies counted: every tree built from a template is walked
    // recursively (building, lookups, destruction), and WidgetSkinChild could otherwise stack copies of deep
    // templates far beyond the nesting the markup itself may have.
    static constexpr size_t kMaximumNesting = 256;

    // The files being read, outermost first, shared by a reader and the readers of its includes so that a
    // file including itself (directly or not) is skipped instead of read again.
    struct IncludeChain {
        std::vector<std::string> paths;
        size_t records = 0;
        bool capLogged = false;
        bool nestingLogged = false;
    };

    // Reads fileName (through the search paths) into the process-wide registry at once.
    explicit WidgetSkinXMLparse(const std::string& fileName);
    // The same into another registry, as part of an include chain (null: a new chain).
    WidgetSkinXMLparse(const std::string& fileName, WidgetSkinRegistry& registry,
                       IncludeChain* chain = nullptr);
    // A reader for parseBuffer.
    explicit WidgetSkinXMLparse(WidgetSkinRegistry& registry, IncludeChain* chain = nullptr);
    ~WidgetSkinXMLparse() override;

    bool parseBuffer(std::string_view data, std::string_view documentName);

    // Whether the file was found and read without an XML error (its own; includes report themselves).
    bool ok() const { return m_ok; }
    // Names of elements below the root that no grammar knows, in document order (includes included).
    const std::vector<std::string>& unknownElements() const { return m_unknownElements; }
    // Full paths of the skin files read through LoadSkin (includes of includes too), in reading order.
    const std::vector<std::string>& includedFiles() const { return m_includedFiles; }

    void startElement(std::string_view name, const engine::SaxAttributes& attributes) override;
    void endElement(std::string_view name) override;

    // Reads the skin file Skin of a LoadSkin element at this point (also used by the layout reader).
    // Returns the full path read, or "" when it was missing or skipped.
    static std::string loadSkin(const std::string& skin, WidgetSkinRegistry& registry, IncludeChain& chain,
                                std::vector<std::string>* unknownElements,
                                std::vector<std::string>* includedFiles);

private:
    // What an element start opened, so that its end closes exactly that.
    enum class Opened { Nothing, Record, Action, Skipped };

    bool parseFile(const std::string& fileName);
    void openRecord(std::unique_ptr<WidgetInfo> record);
    bool startAction(std::string_view name, const utility::AttributeDict& dict);
    bool startTemplateElement(std::string_view name, const utility::AttributeDict& dict);
    bool startLoader(std::string_view name, const utility::AttributeDict& dict);
    // Skips a widget element that would pass kMaximumNesting, with everything inside it.
    void skipTooDeep(std::string_view name);

    WidgetSkinRegistry& m_registry;
    IncludeChain m_ownChain;
    IncludeChain& m_chain;
    engine::SaxParser m_parser;
    bool m_ok = false;

    std::vector<Opened> m_opened;
    // Open records, innermost last. The outermost is held in m_topLevel until it ends when the registry
    // refused it, and freed then.
    std::vector<WidgetInfo*> m_records;
    std::unique_ptr<WidgetInfo> m_refusedTopLevel;
    std::vector<ZWActionInfo*> m_actions;
    // Depth of the ignored element being skipped (0: none).
    size_t m_skipDepth = 0;

    std::vector<std::string> m_unknownElements;
    std::vector<std::string> m_includedFiles;
};
