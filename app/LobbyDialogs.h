// The lobby's and the table's small dialogs: settings (the two volumes, kept in the settings store), the
// news with the login server's notices, and the one-panel tips (exit, messages, purchase, sharing, help,
// about). Each is a singleton node built from its own layout; its buttons bind by widget name.
#pragma once

#include <memory>
#include <string>

#include "engine/scene/Node.h"
#include "plaza/GPublicNoticMission.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class SliderMenu;

// A dialog whose panels are named widgets of its layout: hideAll hides them all, widgetIsVisible is
// true while any of them shows.
class LobbyDialog : public engine::Node {
public:
    void hideAll();
    void HideAll() { hideAll(); }
    bool widgetIsVisible();

protected:
    LobbyDialog(const char* name, const char* layoutFile, std::initializer_list<const char*> panels);
    void showPanel(const char* panel);

private:
    std::vector<std::string> m_panels;
};

class KXSetScence : public LobbyDialog, public FvSingleton<KXSetScence> {
public:
    static constexpr const char* kLayoutFile = "Script/KXSetScence.xml";
    static constexpr const char* kMusicKey = "Sound";
    static constexpr const char* kEffectKey = "Effect";
    // Music below this is off.
    static constexpr float kMusicFloor = 0.1f;

    KXSetScence();
    // Saves the settings first, as the back key's check closes the dialog next.
    bool widgetIsVisible();

    void Button_SheZhi(engine::Node* node, WidgetUserInfo* info);
    void Button_YouXiSheZhi(engine::Node* node, WidgetUserInfo* info);
    void Button_Music(engine::Node* node, WidgetUserInfo* info);
    void Button_Effect(engine::Node* node, WidgetUserInfo* info);
    void Button_SetClose(engine::Node* node, WidgetUserInfo* info);
    void Button_DismissPrivate_Set(engine::Node* node, WidgetUserInfo* info);
    void Button_SetTuiChu(engine::Node* node, WidgetUserInfo* info);

    void setMusicValue(float value);
    void setEffectValue(float value);
    void saveSettings();

private:
    void open(bool fromTable);

    float m_music = 1;
    float m_effect = 1;
};

class KXNewsScence : public LobbyDialog, public CGPublicNoticMissionSink, public FvSingleton<KXNewsScence> {
public:
    static constexpr const char* kLayoutFile = "Script/KXNewsScence.xml";
    static constexpr int kTabs = 5;
    // The tab of fixed text, which asks the server for nothing.
    static constexpr int kFixedTab = 2;

    KXNewsScence();
    ~KXNewsScence() override;

    // Shows tab 0.
    void EnterScence();
    void showNews(int tab);

    void Button_GongGao(engine::Node* node, WidgetUserInfo* info);
    void Button_NewsShow(engine::Node* node, WidgetUserInfo* info);
    void Button_XiaoXi(engine::Node* node, WidgetUserInfo* info);

    // The text arrives in UTF-8: it goes to the widget named like its key as it is, or the failure's text.
    void onGPPublicNoticeResult(std::string key, int code, const char* text) override;

    CGPublicNoticMission& mission() { return *m_mission; }

private:
    std::unique_ptr<CGPublicNoticMission> m_mission;
};

class DBExitTips : public LobbyDialog, public FvSingleton<DBExitTips> {
public:
    DBExitTips();
    void Button_HomeExit(engine::Node* node, WidgetUserInfo* info);
    void Button_TuiChu(engine::Node* node, WidgetUserInfo* info);
    void Button_FanHui(engine::Node* node, WidgetUserInfo* info);
};

class DBNewTips : public LobbyDialog, public FvSingleton<DBNewTips> {
public:
    DBNewTips();
    void Button_XiaoXi(engine::Node* node, WidgetUserInfo* info);
};

class DBBuyCardTips : public LobbyDialog, public FvSingleton<DBBuyCardTips> {
public:
    DBBuyCardTips();
    void Button_ChongZhi(engine::Node* node, WidgetUserInfo* info);
};

// Shares the script link; on the desktop its text also goes to the clipboard, with a top message.
class DBShareWinxin : public LobbyDialog, public FvSingleton<DBShareWinxin> {
public:
    DBShareWinxin();
    void Button_FengXiang(engine::Node* node, WidgetUserInfo* info);
    void Button_Qun(engine::Node* node, WidgetUserInfo* info);
    void Button_PengYouQuan(engine::Node* node, WidgetUserInfo* info);

private:
    void share(int scene);
};

class KXHelpScence : public LobbyDialog, public FvSingleton<KXHelpScence> {
public:
    KXHelpScence();
    void Button_WanFaGuiZhe(engine::Node* node, WidgetUserInfo* info);

private:
    // Makes the rules text the one item of its list, so that it scrolls.
    void listTheRules();
};

class AboutScene : public LobbyDialog, public FvSingleton<AboutScene> {
public:
    AboutScene();
    void EnterScence();
    void Button_About(engine::Node* node, WidgetUserInfo* info);
};
