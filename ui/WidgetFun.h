// The functions through which screen code reads and changes the widgets built from layout files: lookup by
// name, text, images, visibility, enabled state, progress and check state, user information, "#"
// placeholders and scripted actions. Screens look widgets up by name each time instead of keeping node
// pointers. Every function accepts a null node (and does nothing, or returns its empty result); a node of
// the wrong kind for an operation is left as it is. Main thread only.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Geometry.h"
#include "ui/FallbackSprite.h"
#include "ui/WidgetInfo.h"
#include "ui/WidgetUserInfo.h"

namespace engine {
class ListView;
class MenuItemSprite;
class Node;
class Sprite;
}  // namespace engine

class SelectBox;

// The texture reference of an image widget (file, or file with a rectangle of it).
using WidgeTextureInfo = TextureInfo;

class WidgetFun {
public:
    // The value getWidgetUserInfo returns for a missing node, record or key.
    static constexpr const char* kNotFind = "Not Find";
    // The image shown when an image file cannot be loaded.
    static constexpr const char* kErrorImage = FallbackSprite::kErrorImage;
    // The tag of the delayed visibility action (setVisibleByTime).
    static constexpr int kVisibleByTimeTag = 1000;

    // Lookup
    // -------------------------------------------------------------------------------------------------

    // node itself when its name is name; else the first direct child of that name (in child order), else a
    // depth-first search of each child in order.
    static engine::Node* getChildWidgetByName(engine::Node* node, std::string_view name);
    // A name, or "a:b" (b searched under a). Any other number of colons is taken as a plain name.
    static engine::Node* getChildWidget(engine::Node* node, std::string_view path);
    static WidgetUserInfo* getUserInfo(engine::Node* node);
    static engine::ListView* getListViewWidget(engine::Node* node, std::string_view path);

    // User information
    // ----------------------------------------------------------------------------------------

    // "Not Find" when node is null, carries no record, or lacks the key.
    static std::string getWidgetUserInfo(engine::Node* node, std::string_view key);
    static std::string getWidgetUserInfo(engine::Node* node, std::string_view path, std::string_view key);
    static std::string getUserInfoValue(const WidgetUserInfo* info, std::string_view key);
    // Replaces an existing value; gives the node a record first when it has none.
    static void setWidgetUserInfo(engine::Node* node, const std::string& key, const std::string& value);
    static void setWidgetUserInfo(engine::Node* node, std::string_view path, const std::string& key,
                                  const std::string& value);

    // Text
    // ----------------------------------------------------------------------------------------------------

    // The text of any text-bearing node: labels (system font, bitmap font, atlas, and the client's own),
    // button titles, edit boxes and colour-markup texts. Other nodes are left alone.
    static void setTextStr(engine::Node* node, const std::string& text);
    static void setTextStr(engine::Node* node, std::string_view path, const std::string& text);
    template <class T>
    static void setText(engine::Node* node, std::string_view path, const T& value) {
        if constexpr (std::is_integral_v<T>)
            setTextStr(node, path, std::to_string(value));
        else
            setTextStr(node, path, std::string(value));
    }
    // The text of the node named name under node ("" when there is none or it carries no text).
    static std::string getText(engine::Node* node, std::string_view name);
    static std::string getTextStr(engine::Node* node);

    // Fills the pattern stored in the user information key: the first "#" becomes value. A pattern that is
    // absent shows value alone; a pattern without "#" shows unchanged.
    static void setPlaceTextKey(engine::Node* node, std::string_view key, const std::string& value);
    static void setPlaceTextKey(engine::Node* node, std::string_view path, std::string_view key,
                                const std::string& value);
    // The pattern of key "Txt".
    static void setPlaceText(engine::Node* node, const std::string& value);
    static void setPlaceText(engine::Node* node, std::string_view path, const std::string& value);
    // The first "#" becomes value1, the next "#" after that insertion value2 (a "#" inside value1 is never a
    // placeholder).
    static void setPlaceTextKey2(engine::Node* node, std::string_view key, const std::string& value1,
                                 const std::string& value2);
    static void setPlaceTextKey2(engine::Node* node, std::string_view path, std::string_view key,
                                 const std::string& value1, const std::string& value2);
    // pattern with each "#" after the previous insertion replaced by the next value in turn.
    static std::string fillPlaceholders(std::string pattern, std::initializer_list<std::string_view> values);

    static void setEditeText(engine::Node* node, const std::string& text);
    static std::string getEditeText(engine::Node* node, std::string_view path);

    // text cut to about maxBytes bytes, whole UTF-8 characters only, with "..." appended when cut.
    static std::string getCommonString(const std::string& text, size_t maxBytes);

    // Images
    // --------------------------------------------------------------------------------------------------

    // Never null: a sprite of the file, else of "public/Error.png", else an empty sprite (each fall-back
    // logged). An empty name gives the error image as well. The same as FallbackSprite::create.
    static engine::Sprite* createSprite(const std::string& fileName);
    static engine::Sprite* createSprite(const WidgeTextureInfo& textureInfo);
    // The texture of the file (and its rectangle when given); false and the sprite unchanged when the file
    // cannot be loaded.
    static bool setTexture(engine::Sprite* sprite, const WidgeTextureInfo& textureInfo);
    // Replaces the image of an image-bearing node (sprites, nine-slice sprites, button normal images,
    // check-box backgrounds, layout backgrounds, progress timers, menu items). keepSize rescales so that
    // the displayed size stays. When the file cannot be loaded the old image and scale stay.
    static bool setImagic(engine::Node* node, const std::string& fileName, bool keepSize);
    static bool setImagic(engine::Node* node, std::string_view path, const std::string& fileName,
                          bool keepSize);
    static bool setPlaceImagicKey(engine::Node* node, std::string_view key);
    static void setImagicPercent(engine::Node* node, float fraction);
    // A button's normal image, keeping its displayed size; tint: the pressed look becomes the grey tint.
    static bool setButtonImagic(engine::Node* node, const std::string& fileName, bool tint);
    static engine::MenuItemSprite* createMenu(const std::string& normal, const std::string& pressed,
                                              const std::string& disabled);
    static WidgeTextureInfo paseTextureInfo(std::string_view text) { return parseTextureInfo(text); }

    // State
    // ---------------------------------------------------------------------------------------------------

    // Also cancels a delayed visibility (setVisibleByTime) pending on the node.
    static void setVisible(engine::Node* node, bool visible);
    static void setVisible(engine::Node* node, std::string_view path, bool visible);
    static bool isWidgetVisble(engine::Node* node, std::string_view path);
    // After seconds sets the visibility; a pending one on the same node is replaced.
    static void setVisibleByTime(engine::Node* node, float seconds, bool visible);
    static void setVisibleByTime(engine::Node* node, std::string_view path, float seconds, bool visible);
    // Bright look, enabled state and touch handling together (widgets, menu items, menus).
    static void setEnable(engine::Node* node, bool enabled);
    static void setEnable(engine::Node* node, std::string_view path, bool enabled);
    static bool isEnabled(engine::Node* node);
    // The enabled state alone.
    static void setButtonEnabled(engine::Node* node, bool enabled);
    static void setButtonEnabled(engine::Node* node, std::string_view path, bool enabled);
    // Check boxes and select boxes.
    static void setChecked(engine::Node* node, bool checked);
    static void setChecked(engine::Node* node, std::string_view path, bool checked);
    static bool isChecked(engine::Node* node);
    static bool isChecked(engine::Node* node, std::string_view path);
    static void setProgress(engine::Node* node, std::string_view path, float value, float max);
    static void setSliderMenuActValue(engine::Node* node, std::string_view path, float value);
    static void setPos(engine::Node* node, engine::Vec2 point);
    static void setPos(engine::Node* node, std::string_view path, engine::Vec2 point);
    static void setWidgetScale(engine::Node* node, std::string_view path, float scale);
    // The widget at path goes right after previous: x = previous x + previous width, y = previous y.
    static void setNodeKeepAfter(engine::Node* root, engine::Node* previous, std::string_view path);
    static void runAnim(engine::Node* node, const std::string& prefix);
    static void runAnim(engine::Node* node, std::string_view path, const std::string& prefix);
    static void addSelectBoxCB(engine::Node* node, std::string_view name,
                               std::function<void(engine::Node*, bool)> callback);
    static void addSelectBoxCB(engine::Node* node, std::string_view name,
                               std::function<void(engine::Node*, bool)> callback, int tag);

    // Scripted actions -------------------------------------------------------------------------------------

    static void CallAction(engine::Node* node, std::string_view actionName);
    static void CallAction(engine::Node* node, std::string_view path, std::string_view actionName);
    static void runWidgetAction(engine::Node* node, std::string_view actionName);
    static void runWidgetAction(engine::Node* node, std::string_view path, std::string_view actionName);
    static void ActionStart(engine::Node* node);
    static void ActionStart(engine::Node* node, std::string_view path);
    static void ActionEnd(engine::Node* node);
    static void ActionEnd(engine::Node* node, std::string_view path);
    // One property with the node's own type handler and the common handler.
    static void setWidgetProperty(engine::Node* node, const std::string& key, const std::string& value);
    static void setWidgetProperty(engine::Node* node, std::string_view name, const std::string& key,
                                  const std::string& value);
};
