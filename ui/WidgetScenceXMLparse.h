// The reader of layout (scene) files: which templates a screen instantiates, under which names, nested
// how, and the properties, user information and button-action bindings each instance adds, in file
// order. The widget manager builds the nodes from this record under the screen's root node.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xml/SaxParser.h"
#include "ui/WidgetInfo.h"
#include "ui/WidgetSkinXMLparse.h"

struct LayoutWidget;

// One element of a layout, in file order: Property, UserInfo and Action carry key and value; Widget an
// instance nested at this point.
struct LayoutItem {
    enum class Kind { Property, UserInfo, Action, Widget };
    Kind kind = Kind::Property;
    std::string key;
    std::string value;
    std::unique_ptr<LayoutWidget> widget;
};

// One instance of a template (or, for the root, the node the layout is read into: no template, empty
// names). Items are applied in order after the template's own tree is built, so a layout property
// overrides the template's.
struct LayoutWidget {
    // Attribute Name: the instance's name, replacing the template's.
    std::string name;
    // Attribute SkinTempName as written (the template used may be "Error" instead).
    std::string skinTempName;
    // The template instantiated: SkinTempName's, or "Error" when that is not registered. Owned by the
    // registry; valid until the templates are cleared.
    const WidgetInfo* info = nullptr;
    // The name info was registered under when the element was read (SkinTempName or "Error"): the build
    // looks the template up by it again, since a later LoadSkin or a reload may have replaced the record.
    std::string templateName;
    std::vector<LayoutItem> items;

    // The instance's user information: the template's, then the layout's keys that the template does
    // not set (a key keeps its first value).
    std::map<std::string, std::string, std::less<>> userInformation() const;
    // The button-action bindings: the template's, then the layout's, in order.
    std::vector<stringKeyValue> buttonActions() const;
    // The instances directly inside this one, in order.
    std::vector<const LayoutWidget*> widgets() const;
};

class WidgetScenceXMLparse : public engine::SaxDelegate {
public:
    // The template used when a layout names one that is not registered.
    static constexpr const char* kErrorTemplate = "Error";

    // Reads fileName (through the search paths); its LoadSkin elements read skins into registry.
    explicit WidgetScenceXMLparse(const std::string& fileName,
                                  WidgetSkinRegistry& registry = WidgetSkinRegistry::global());
    // A reader for parseBuffer.
    explicit WidgetScenceXMLparse(WidgetSkinRegistry& registry);

    bool parseBuffer(std::string_view data, std::string_view documentName);

    // Whether the file was found and read without an XML error.
    bool ok() const { return m_ok; }
    const LayoutWidget& layout() const { return m_root; }
    std::unique_ptr<LayoutWidget> takeLayout();
    // Names of elements below the root that no grammar knows (included skins' too).
    const std::vector<std::string>& unknownElements() const { return m_unknownElements; }
    // Full paths of the skin files read through LoadSkin.
    const std::vector<std::string>& includedFiles() const { return m_includedFiles; }

    void startElement(std::string_view name, const engine::SaxAttributes& attributes) override;
    void endElement(std::string_view name) override;

private:
    bool parseFile(const std::string& fileName);

    WidgetSkinRegistry& m_registry;
    engine::SaxParser m_parser;
    bool m_ok = false;
    LayoutWidget m_root;
    // Open instances, innermost last; the bottom is the root.
    std::vector<LayoutWidget*> m_open{&m_root};
    // Depth of the element nesting (to tell the document's root element) and of a skipped Widget.
    size_t m_depth = 0;
    size_t m_skipDepth = 0;
    WidgetSkinXMLparse::IncludeChain m_includes;
    std::vector<std::string> m_unknownElements;
    std::vector<std::string> m_includedFiles;
};
