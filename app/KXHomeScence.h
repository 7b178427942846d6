// The lobby screen: the player's id, nickname, room-card balance and head picture, the marquee of server
// messages, the player card from the head button, and the back key's lobby navigation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/Node.h"
#include "plaza/ServerListData.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class KXHomeScence : public engine::Node, public IServerListDataSink, public FvSingleton<KXHomeScence> {
public:
    static constexpr const char* kLayoutFile = "Script/KXHomeScence.xml";
    static constexpr const char* kMusic = "sound/bg_music0.mp3";
    // The marquee label starts at this x inside the 800-wide bar and moves at 120 units a second.
    static constexpr float kMarqueeWidth = 800.0f;
    static constexpr float kMarqueeSpeed = 120.0f;

    KXHomeScence();
    ~KXHomeScence() override;

    void init();
    void EnterScence();
    void upPlayerInfo();
    void LogonSucess();
    void exitGame();

    void Button_HomeHead(engine::Node* node, WidgetUserInfo* info);

    // Marquee.
    void ShowPaoMaDeng(const std::vector<std::string>& texts);
    void runningSpeakerTxt(const std::string& text);
    void runningOver(engine::Node* node);
    std::string PopSpeakerTxt();
    size_t marqueeIndex() const { return m_marqueeIndex; }
    const std::vector<std::string>& marqueeTexts() const { return m_marqueeTexts; }

    // The room-card balance as shown: the 64-bit bank value in decimal.
    static std::string cardText(int64_t insure);

private:
    std::vector<std::string> m_marqueeTexts;
    size_t m_marqueeIndex = 0;
};
