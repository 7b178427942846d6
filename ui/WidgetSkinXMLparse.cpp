// The template registry and the skin-file reader.
#include "ui/WidgetSkinXMLparse.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/render/SpriteFrame.h"

// Fills a registry of named widget templates from skin files and hands them out by name. The SAX
// parser calls startElement and endElement; outside a skipped element a start is offered to the
// action, template and loader handlers in turn, and m_opened remembers what it opened so that the
// matching end closes it. Open records and actions sit on stacks of raw pointers, while ownership
// lies with the registry, the parent or m_refusedTopLevel. A LoadSkin runs a second reader on the
// same registry and IncludeChain, so cycles, depth and record counts are tracked across files.
WidgetSkinRegistry& WidgetSkinRegistry::global() {
    static WidgetSkinRegistry registry;
    return registry;
}

bool WidgetSkinRegistry::addWidgetInfo(std::unique_ptr<WidgetInfo> info) {
    if (!info || info->name.empty()) return false;
    // try_emplace makes a slot with a null pointer and changes nothing when the name is taken, so
    // one search serves both the check and the insertion. The slot is filled below before this
    // method returns.
    auto [position, inserted] = m_templates.try_emplace(info->name);
    if (!inserted) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "widget skin: template %s is defined twice; the first stays", info->name.c_str());
        return false;
    }
    position->second = std::move(info);
    return true;
}

WidgetInfo* WidgetSkinRegistry::getWidgetInfo(std::string_view name, bool mustExist) const {
    auto found = m_templates.find(name);
    if (found != m_templates.end()) return found->second.get();
    if (mustExist)
        engine::Log::writef(engine::LogLevel::Debug, "%.*s can'fin widget", int(name.size()), name.data());
    return nullptr;
}

void WidgetSkinRegistry::clearWidgetSkin() {
    // Pointers obtained from getWidgetInfo dangle after this, so no caller may keep one across it.
    m_templates.clear();
}

WidgetSkinXMLparse::WidgetSkinXMLparse(const std::string& fileName)
    : WidgetSkinXMLparse(fileName, WidgetSkinRegistry::global()) {}

WidgetSkinXMLparse::WidgetSkinXMLparse(const std::string& fileName, WidgetSkinRegistry& registry,
                                       IncludeChain* chain)
    : WidgetSkinXMLparse(registry, chain) {
    m_ok = parseFile(fileName);
}

WidgetSkinXMLparse::WidgetSkinXMLparse(WidgetSkinRegistry& registry, IncludeChain* chain)
    : m_registry(registry), m_chain(chain ? *chain : m_ownChain) {
    m_parser.setDelegate(this);
}

WidgetSkinXMLparse::~WidgetSkinXMLparse() = default;

bool WidgetSkinXMLparse::parseFile(const std::string& fileName) {
    std::string path = utility::FullPath(fileName);
    if (path.empty()) {
        engine::Log::writef(engine::LogLevel::Warn, "widget skin: cannot find %s", fileName.c_str());
        return false;
    }
    // The path must be on the chain while the parser runs, because a LoadSkin met in the file
    // calls loadSkin, which searches these paths. It comes off after a failed parse too.
    m_chain.paths.push_back(path);
    bool parsed = m_parser.parseFile(path);
    m_chain.paths.pop_back();
    return parsed;
}

bool WidgetSkinXMLparse::parseBuffer(std::string_view data, std::string_view documentName) {
    m_ok = m_parser.parseBuffer(data, documentName);
    return m_ok;
}

std::string WidgetSkinXMLparse::loadSkin(const std::string& skin, WidgetSkinRegistry& registry,
                                         IncludeChain& chain, std::vector<std::string>* unknownElements,
                                         std::vector<std::string>* includedFiles) {
    if (skin.empty()) return {};
    std::string path = utility::FullPath(skin);
    if (path.empty()) {
        engine::Log::writef(engine::LogLevel::Warn, "widget skin: cannot find included skin %s",
                            skin.c_str());
        return {};
    }
    // Only files still being read are on the chain. A file included twice in a row is read twice,
    // and the second time its templates are refused as duplicates.
    if (std::find(chain.paths.begin(), chain.paths.end(), path) != chain.paths.end()) {
        engine::Log::writef(engine::LogLevel::Warn, "widget skin: %s includes itself; include skipped",
                            path.c_str());
        return {};
    }
    if (chain.paths.size() >= kMaximumIncludeDepth) {
        engine::Log::writef(engine::LogLevel::Warn, "widget skin: includes nest deeper than %zu; %s skipped",
                            kMaximumIncludeDepth, path.c_str());
        return {};
    }
    // The constructor reads the whole file before it returns, so the lists below are complete. An
    // XML error in it does not change the result: the path is still listed and returned.
    WidgetSkinXMLparse reader(path, registry, &chain);
    if (unknownElements)
        unknownElements->insert(unknownElements->end(), reader.m_unknownElements.begin(),
                                reader.m_unknownElements.end());
    if (includedFiles) {
        includedFiles->push_back(path);
        includedFiles->insert(includedFiles->end(), reader.m_includedFiles.begin(),
                              reader.m_includedFiles.end());
    }
    return path;
}

void WidgetSkinXMLparse::startElement(std::string_view name, const engine::SaxAttributes& attributes) {
    if (m_skipDepth > 0) {
        ++m_skipDepth;
        return;
    }
    // Must be taken before the handlers run, since they push to m_opened.
    bool root = m_opened.empty();
    utility::AttributeDict dict = utility::createAttributeDict(attributes);
    size_t before = m_opened.size();
    if (startAction(name, dict) || startTemplateElement(name, dict) || startLoader(name, dict)) {
        // A handler that took the element without opening anything, as for Property or LoadSkin,
        // leaves the size as it was. The entry is added here so that the element's end has one to
        // pop.
        if (m_opened.size() == before) m_opened.push_back(Opened::Nothing);
        return;
    }
    // An unknown root is not reported. Children of an unknown element are still read, so a
    // Property inside one goes to the enclosing record.
    if (!root) m_unknownElements.emplace_back(name);
    m_opened.push_back(Opened::Nothing);
}

void WidgetSkinXMLparse::endElement(std::string_view /*name*/) {
    if (m_skipDepth > 0) {
        // The element that started the skip ends with depth 1.
        if (--m_skipDepth > 0) return;
        // Elements inside the skip pushed nothing, so the top entry is the Skipped one. With one
        // child the depth runs 1, 2, 1, 0, and only the last step gets here.
        m_opened.pop_back();
        return;
    }
    if (m_opened.empty()) return;
    Opened opened = m_opened.back();
    m_opened.pop_back();
    if (opened == Opened::Record) {
        m_records.pop_back();
        // With the last record closed, m_records holds no raw pointer into a refused template, so
        // it can be freed. For a registered template the reset does nothing.
        if (m_records.empty()) m_refusedTopLevel.reset();
    } else if (opened == Opened::Action) {
        m_actions.pop_back();
    }
}

void WidgetSkinXMLparse::openRecord(std::unique_ptr<WidgetInfo> record) {
    WidgetInfo* raw = record.get();
    if (!m_records.empty()) {
        m_records.back()->children.push_back(std::move(record));
    } else if (!record->name.empty() && !m_registry.getWidgetInfo(record->name, false)) {
        // The name was checked first because addWidgetInfo frees a record it refuses, and raw
        // would then dangle on m_records. The template can be found from its start tag on, before
        // its children have been read.
        m_registry.addWidgetInfo(std::move(record));
    } else {
        // Read to its end like any template, then freed: its nested elements must not land elsewhere.
        engine::Log::writef(engine::LogLevel::Warn, "widget skin: template \"%s\" %s; it is skipped",
                            record->name.c_str(), record->name.empty() ? "has no name" : "is defined twice");
        m_refusedTopLevel = std::move(record);
    }
    m_records.push_back(raw);
    m_opened.push_back(Opened::Record);
}

bool WidgetSkinXMLparse::startAction(std::string_view name, const utility::AttributeDict& dict) {
    if (!isActionElement(name)) return false;
    // An open action wins over an open record, so a nested action becomes a child of the action
    // around it.
    if (!m_actions.empty()) {
        std::unique_ptr<ZWActionInfo> action = createActionInfo(name, dict);
        action->parent = m_actions.back();
        ZWActionInfo* raw = action.get();
        m_actions.back()->children.push_back(std::move(action));
        m_actions.push_back(raw);
        m_opened.push_back(Opened::Action);
    } else if (!m_records.empty()) {
        std::shared_ptr<ZWActionInfo> action = createActionInfo(name, dict);
        m_actions.push_back(action.get());
        m_records.back()->actions.push_back(std::move(action));
        m_opened.push_back(Opened::Action);
    } else {
        engine::Log::writef(engine::LogLevel::Warn, "widget skin: action %.*s outside any widget is ignored",
                            int(name.size()), name.data());
        m_skipDepth = 1;
        m_opened.push_back(Opened::Skipped);
    }
    return true;
}

bool WidgetSkinXMLparse::startTemplateElement(std::string_view name, const utility::AttributeDict& dict) {
    bool widget = name == "WidgetSkinChild" || isWidgetType(name);
    if (widget && m_chain.records >= kMaximumRecords) {
        // Once per read: a hostile file could otherwise flood the log as well.
        if (!m_chain.capLogged)
            engine::Log::writef(engine::LogLevel::Warn,
                                "widget skin: more than %zu widget records; further widgets are skipped",
                                kMaximumRecords);
        m_chain.capLogged = true;
        m_skipDepth = 1;
        m_opened.push_back(Opened::Skipped);
        return true;
    }
    // The open records are the levels above the new one: with 256 open it would be level 257.
    if (widget && m_records.size() >= kMaximumNesting) {
        skipTooDeep(name);
        return true;
    }
    if (std::unique_ptr<WidgetInfo> record = createWidgetInfo(name)) {
        ++m_chain.records;
        record->name = utility::valueForKey("Name", dict);
        record->order = utility::valueForInt("Oder", dict);
        record->readAttributes(dict);
        openRecord(std::move(record));
        return true;
    }
    if (name == "WidgetSkinChild") {
        std::string templateName = utility::valueForKey("SkinTempName", dict);
        // The lookup happens at once, so only templates started earlier, here or in an include,
        // can be copied.
        const WidgetInfo* source = m_registry.getWidgetInfo(templateName, false);
        if (!source) {
            engine::Log::writef(engine::LogLevel::Warn,
                                "widget skin: WidgetSkinChild %s names no template \"%s\"; it is skipped",
                                utility::valueForKey("Name", dict).c_str(), templateName.c_str());
            m_skipDepth = 1;
            m_opened.push_back(Opened::Skipped);
            return true;
        }
        // With 250 open records a template 6 levels deep reaches 256 and fits; one of 7 levels is
        // skipped.
        if (m_records.size() + source->nestingDepth() > kMaximumNesting) {
            skipTooDeep(name);
            return true;
        }
        // Cannot wrap below zero, because a full record count has already returned above.
        size_t remaining = kMaximumRecords - m_chain.records;
        // The argument is one more than the room left, enough to show that a copy does not fit:
        // with 65530 records used, 6 remain and a count of 7 is refused.
        size_t count = source->recordCount(remaining + 1);
        if (count > remaining) {
            engine::Log::writef(engine::LogLevel::Warn,
                                "widget skin: copying \"%s\" would pass %zu widget records; it is skipped",
                                templateName.c_str(), kMaximumRecords);
            m_skipDepth = 1;
            m_opened.push_back(Opened::Skipped);
            return true;
        }
        m_chain.records += count;
        // The source may be the template that is still open. The copy is finished before
        // openRecord attaches it, so it holds what was read so far and not itself.
        std::unique_ptr<WidgetInfo> record = source->copyAll();
        record->name = utility::valueForKey("Name", dict);
        record->order = utility::valueForInt("Oder", dict);
        openRecord(std::move(record));
        return true;
    }
    bool property = name == "Property", userInfo = name == "UserInfo", action = name == "Action";
    if (!property && !userInfo && !action) return false;
    if (m_records.empty()) {
        engine::Log::writef(engine::LogLevel::Warn, "widget skin: %.*s outside any widget is ignored",
                            int(name.size()), name.data());
        return true;
    }
    WidgetInfo& record = *m_records.back();
    std::string key = utility::valueForKey("Key", dict);
    // For repeated keys, properties and button actions keep each entry in document order, while
    // userInfo keeps the first value.
    std::string value = utility::valueForKey("Value", dict);
    if (property)
        record.properties.push_back({std::move(key), std::move(value)});
    else if (userInfo)
        record.userInfo.try_emplace(std::move(key), std::move(value));
    else
        record.buttonActions.push_back({std::move(key), std::move(value)});
    return true;
}

void WidgetSkinXMLparse::skipTooDeep(std::string_view name) {
    // Once per read, like the record cap.
    if (!m_chain.nestingLogged)
        engine::Log::writef(engine::LogLevel::Warn,
                            "widget skin: %.*s would nest widgets deeper than %zu levels; it is skipped",
                            int(name.size()), name.data(), kMaximumNesting);
    m_chain.nestingLogged = true;
    m_skipDepth = 1;
    m_opened.push_back(Opened::Skipped);
}

bool WidgetSkinXMLparse::startLoader(std::string_view name, const utility::AttributeDict& dict) {
    if (name == "LoadPlist") {
        std::string plist = utility::valueForKey("Plist", dict);
        std::string texture = utility::valueForKey("Texture", dict);
        if (!plist.empty() && !texture.empty())
            engine::SpriteFrameCache::instance().addSpriteFramesWithFile(plist, texture);
        return true;
    }
    if (name == "LoadSkin") {
        // Runs to the end of the included file before the next element here, so later
        // WidgetSkinChild elements can copy its templates. That reader has its own record stack:
        // its templates are top-level even when LoadSkin stands inside a widget.
        loadSkin(utility::valueForKey("Skin", dict), m_registry, m_chain, &m_unknownElements,
                 &m_includedFiles);
        return true;
    }
    return false;
}
