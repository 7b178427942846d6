// The notices every screen shows: a transient message in the middle of the screen and a banner that slides
// in from the top edge. One node for the process, built from "Script/NoticeMsg.xml"; main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/scene/Node.h"
#include "ui/FvSingleton.h"

class NoticeMsg : public engine::Node, public FvSingleton<NoticeMsg> {
public:
    static constexpr const char* kLayoutFile = "Script/NoticeMsg.xml";
    // Above every screen and dialog the scene manager adds after it with the default order.
    static constexpr int kZOrder = 10;
    // The notice animation: fade in, stay, fade out (seconds).
    static constexpr float kFadeSeconds = 0.5f;
    static constexpr float kStaySeconds = 3.0f;

    // Reads the layout (a missing file is logged and leaves the node empty) and hides both notices.
    NoticeMsg();

    // The middle notice: NoticeMsg1 and NoticeMsg2 show text; the back and both texts fade in and out.
    void ShowNoticeMsg(const std::string& text);
    // The banner: TopMsg shows text; TopNoticeMsgBack slides down by its height, stays, slides back.
    void ShowTopMsg(const std::string& text);
    void ShowNoticeMsgByScript(std::string_view key);
    void ShowTopMsgByScript(std::string_view key);
    // The script string of key with its "#" placeholders filled by first (and second).
    void ShowTopMsgByScript(std::string_view key, std::string_view first);
    void ShowTopMsgByScript(std::string_view key, std::string_view first, std::string_view second);

private:
    void runNotice(engine::Node* node);
};
