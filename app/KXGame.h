// The one layer of the program's one scene: reads the skin and the script values, then either builds every
// screen through the scene manager or, when "UITest" names a layout, previews that layout for designers.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/Scene.h"

class KXGame : public engine::Layer {
public:
    // A scene holding a new KXGame layer; valuesFiles are read after the two shipped value files and
    // replace the values they name. Null when one of them cannot be read.
    static engine::Scene* scene(const std::vector<std::string>& valuesFiles = {});
    static KXGame* create(const std::vector<std::string>& valuesFiles = {});

    // Ends the program with status 0 after the current frame.
    static void ExitGame();

    // The two buttons of the UI test mode.
    void reLoad(engine::Ref* sender);
    void reMask(engine::Ref* sender);

    // Whether the UI test mode runs (a valid "UITest" layout was named).
    bool isUITest() const { return m_uiTest; }
    // Whether init() read every value file.
    bool valuesRead() const { return m_valuesRead; }

    // Reads the two shipped value files, then the extra files, each replacing the values it names. False
    // (logged) when an extra file cannot be read; the values read so far stay.
    static bool readScriptValues(const std::vector<std::string>& valuesFiles);
    // Whether name is a layout the UI test mode may read: relative, with no ".." component.
    static bool isSafeLayoutName(const std::string& name);

    static constexpr int kUITestRootTag = 10000;
    static constexpr int kUITestOverlayTag = 11000;

private:
    KXGame() = default;
    bool init(const std::vector<std::string>& valuesFiles);
    void startUITest(const std::string& layout);
    void addOverlay(engine::Node* root);
    std::string m_uiTestLayout;
    std::vector<std::string> m_valuesFiles;
    bool m_uiTest = false;
    bool m_valuesRead = false;
};
