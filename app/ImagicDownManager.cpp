// The head-picture stand-in: the default picture, at once.
#include "app/ImagicDownManager.h"

#include "ui/WidgetFun.h"

void ImagicDownManager::addDown(engine::Node* sprite, const std::string&, uint32_t, bool keepSize) {
    WidgetFun::setImagic(sprite, kDefaultHead, keepSize);
}
