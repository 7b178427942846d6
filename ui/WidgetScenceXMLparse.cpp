// The layout-file reader.
#include "ui/WidgetScenceXMLparse.h"

#include "engine/Log.h"

// Turns the SAX events of a layout file into a tree of instances, and gives merged views of an
// instance's template and layout data. Start events append items to the innermost open instance, a
// stack tracks which one that is, and end events close it. Templates are resolved while reading,
// so a skin must be loaded before the widgets that name its templates. An instance that cannot be
// built is skipped with all its contents. After an XML error the tree keeps what was read so far.
std::map<std::string, std::string, std::less<>> LayoutWidget::userInformation() const {
    std::map<std::string, std::string, std::less<>> merged;
    if (info) merged = info->userInfo;
    for (const LayoutItem& item : items) {
        // try_emplace leaves an existing key alone: with A=1 in the template and A=2 in the
        // layout, the result holds A=1.
        if (item.kind == LayoutItem::Kind::UserInfo) merged.try_emplace(item.key, item.value);
    }
    return merged;
}

// Unlike the user information, repeated keys are all kept, so a layout adds bindings and cannot
// replace the template's.
std::vector<stringKeyValue> LayoutWidget::buttonActions() const {
    std::vector<stringKeyValue> merged;
    if (info) merged = info->buttonActions;
    for (const LayoutItem& item : items) {
        if (item.kind == LayoutItem::Kind::Action) merged.push_back({item.key, item.value});
    }
    return merged;
}

// The pointers are borrowed from the items and die with them.
std::vector<const LayoutWidget*> LayoutWidget::widgets() const {
    std::vector<const LayoutWidget*> result;
    for (const LayoutItem& item : items) {
        if (item.kind == LayoutItem::Kind::Widget) result.push_back(item.widget.get());
    }
    return result;
}

// Delegating first matters: the delegate is set and every member is initialised before parsing
// calls back into this object.
WidgetScenceXMLparse::WidgetScenceXMLparse(const std::string& fileName, WidgetSkinRegistry& registry)
    : WidgetScenceXMLparse(registry) {
    m_ok = parseFile(fileName);
}

WidgetScenceXMLparse::WidgetScenceXMLparse(WidgetSkinRegistry& registry) : m_registry(registry) {
    m_parser.setDelegate(this);
}

bool WidgetScenceXMLparse::parseFile(const std::string& fileName) {
    std::string path = utility::FullPath(fileName);
    if (path.empty()) {
        engine::Log::writef(engine::LogLevel::Warn, "layout: cannot find %s", fileName.c_str());
        return false;
    }
    return m_parser.parseFile(path);
}

bool WidgetScenceXMLparse::parseBuffer(std::string_view data, std::string_view documentName) {
    m_ok = m_parser.parseBuffer(data, documentName);
    return m_ok;
}

std::unique_ptr<LayoutWidget> WidgetScenceXMLparse::takeLayout() {
    auto layout = std::make_unique<LayoutWidget>(std::move(m_root));
    m_root = LayoutWidget();
    // Drops pointers to instances an aborted document left open, which now belong to the returned
    // layout.
    m_open.assign(1, &m_root);
    return layout;
}

void WidgetScenceXMLparse::startElement(std::string_view name, const engine::SaxAttributes& attributes) {
    // Counted before the skip test, as in endElement, so the depth stays balanced inside skipped
    // widgets too.
    bool root = m_depth++ == 0;
    if (m_skipDepth > 0) {
        ++m_skipDepth;
        return;
    }
    utility::AttributeDict dict = utility::createAttributeDict(attributes);
    if (name == "Widget") {
        std::string skinName = utility::valueForKey("SkinTempName", dict);
        const WidgetInfo* info = m_registry.getWidgetInfo(skinName, false);
        std::string templateName = skinName;
        if (!info) {
            info = m_registry.getWidgetInfo(kErrorTemplate, false);
            templateName = kErrorTemplate;
        }
        std::string instanceName = utility::valueForKey("Name", dict);
        if (!info || !widgetTypeCreatesNode(info->type)) {
            // Nothing to build: its nested elements have no node to go to, and its end must not close
            // the enclosing instance.
            engine::Log::writef(engine::LogLevel::Warn,
                                "layout: widget %s (template \"%s\") %s; it is skipped", instanceName.c_str(),
                                skinName.c_str(),
                                info ? "yields no node" : "has no template and no \"Error\" template");
            // The count includes the skipped Widget itself. With one Property inside it runs 1, 2,
            // 1, 0, and the end that reaches 0 returns before the stack is popped.
            m_skipDepth = 1;
            return;
        }
        LayoutItem item;
        item.kind = LayoutItem::Kind::Widget;
        item.widget = std::make_unique<LayoutWidget>();
        item.widget->name = std::move(instanceName);
        item.widget->skinTempName = std::move(skinName);
        item.widget->info = info;
        item.widget->templateName = std::move(templateName);
        // Taken before the item is moved. The instance lives on the heap, so the pointer survives
        // the move and later growth of the items.
        LayoutWidget* opened = item.widget.get();
        m_open.back()->items.push_back(std::move(item));
        m_open.push_back(opened);
        return;
    }
    if (name == "Property" || name == "UserInfo" || name == "Action") {
        LayoutItem item;
        item.kind = name == "Property"   ? LayoutItem::Kind::Property
                    : name == "UserInfo" ? LayoutItem::Kind::UserInfo
                                         : LayoutItem::Kind::Action;
        item.key = utility::valueForKey("Key", dict);
        item.value = utility::valueForKey("Value", dict);
        // Outside any Widget the innermost instance is the root, so the item applies to the node
        // the layout is read into.
        m_open.back()->items.push_back(std::move(item));
        return;
    }
    if (name == "LoadSkin") {
        WidgetSkinXMLparse::loadSkin(utility::valueForKey("Skin", dict), m_registry, m_includes,
                                     &m_unknownElements, &m_includedFiles);
        return;
    }
    if (name == "ReloadSound") return;
    if (!root) m_unknownElements.emplace_back(name);
}

void WidgetScenceXMLparse::endElement(std::string_view name) {
    if (m_depth > 0) --m_depth;
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return;
    }
    // The bottom entry is never popped, so back() is valid at every start event.
    if (name == "Widget" && m_open.size() > 1) m_open.pop_back();
}
