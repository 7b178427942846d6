// The pop-up every screen shares, with three panels: a confirmation with one button, the same-IP warning
// with a dismiss-room and a cancel button, and the player's card. One node for the process, built from
// "Script/PopScence.xml"; its buttons are bound by name. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "engine/scene/Node.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

// Loads a head picture into an image widget (the client's head-image downloader). Not owned; null means
// the card keeps the default picture.
class IPopHeadImageSink {
public:
    virtual ~IPopHeadImageSink() = default;
    // key names the picture in the downloader's cache: the user id of the card's player.
    virtual void addDown(engine::Node* widget, const std::string& url, uint32_t key, bool keepSize) = 0;
};

class PopScence : public engine::Node, public FvSingleton<PopScence> {
public:
    static constexpr const char* kLayoutFile = "Script/PopScence.xml";
    // Above every screen and dialog the scene manager adds after it with the default order.
    static constexpr int kZOrder = 10;
    static constexpr const char* kDefaultHead = "Head/Head0.png";

    // A panel's answer, called with (null, null) like a button callback.
    using Callback = std::function<void()>;
    // A member function of the target in the form of a button callback; the target alone decides T, so a
    // null function may be passed as nullptr.
    template <class T>
    using Member = std::type_identity_t<void (T::*)(engine::Node*, WidgetUserInfo*)>;

    // Reads the layout (a missing file is logged and leaves the node empty) and binds the three buttons.
    PopScence();
    ~PopScence() override;

    // Hides all panels, keeps the callbacks (replacing those of an earlier pop-up), shows text in
    // AccessTxt and opens AccessPlane. A null member function means no callback.
    template <class T>
    void showAccessPlane(const std::string& text, T* target, Member<T> confirm, Member<T> cancel) {
        showAccessPlane(text, bind(target, confirm), bind(target, cancel));
    }
    void showAccessPlane(const std::string& text, Callback confirm, Callback cancel);
    // The same with ZuoBiTipPlane and its text ZuoBiTxt.
    template <class T>
    void showZuoBiTipPlane(const std::string& text, T* target, Member<T> confirm, Member<T> cancel) {
        showZuoBiTipPlane(text, bind(target, confirm), bind(target, cancel));
    }
    void showZuoBiTipPlane(const std::string& text, Callback confirm, Callback cancel);
    // The player's card: the three texts, the card count, the default head, then the head picture of
    // headUrl loaded under the player's user id.
    void showIPInfo(const std::string& name, const std::string& id, const std::string& ip,
                    const std::string& headUrl, int64_t cards, uint32_t userId);

    // Hides the three panels at once and forgets the callbacks, so that nothing answers for a closed
    // session; a notice is not part of the pop-up and stays.
    void HideAll();
    // Whether any of the three panels is visible (the back key closes it with HideAll).
    bool widgetIsVisible();

    void setHeadImageSink(IPopHeadImageSink* sink) { m_headImageSink = sink; }

    // The button callbacks (public for the widget manager's bindings).
    void Button_PopAccess(engine::Node* sender, WidgetUserInfo* info);
    void Button_PopCancel(engine::Node* sender, WidgetUserInfo* info);
    void Button_JieSanFangJian(engine::Node* sender, WidgetUserInfo* info);

private:
    template <class T>
    static Callback bind(T* target, void (T::*function)(engine::Node*, WidgetUserInfo*)) {
        if (!target || !function) return {};
        return [target, function] { (target->*function)(nullptr, nullptr); };
    }
    void hidePanels();
    void open(const char* panel, const char* textWidget, const std::string& text, Callback confirm,
              Callback cancel);
    // One answer per pop-up: the callback is taken before it runs, so a second tap during the closing
    // animation does nothing and a callback may open the next pop-up.
    static void answer(Callback& chosen, Callback& other);

    Callback m_confirm;
    Callback m_cancel;
    IPopHeadImageSink* m_headImageSink = nullptr;
};
