// Head pictures on sprites. FIXME: downloading and caching players' pictures is added by later work; until
// then every picture request shows the default head picture.
#pragma once

#include <cstdint>
#include <string>

#include "ui/FvSingleton.h"
#include "ui/PopScence.h"

namespace engine {
class Node;
}

class ImagicDownManager : public IPopHeadImageSink, public FvSingleton<ImagicDownManager> {
public:
    static constexpr const char* kDefaultHead = "Head/Head0.png";

    // Shows the default head picture on sprite (keepSize: the displayed size stays).
    void addDown(engine::Node* sprite, const std::string& url, uint32_t userID, bool keepSize) override;
};
