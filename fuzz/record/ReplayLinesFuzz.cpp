// Steps unvalidated record lines through the replay player in a running headless scene: the input is read
// as a room and a hand (local chair, game type, rule mask, banker, user entries with their start cards,
// then four bytes per step: chair, kind, card, provider), entered, and played to its end at double speed.
// With MJ_SOURCE_DIR set the shipped skin and layouts are used; without, every widget is missing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/scene/Scene.h"
#include "record/KXGameReplayScence.h"
#include "ui/ScriptData.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int byte() { return at < size ? data[at++] : 0; }
    int signedByte() { return int(int8_t(uint8_t(byte()))); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KXGameReplayScence* replay = [] {
        engine::Log::setLevel(engine::LogLevel::Off);
        if (const char* source = std::getenv("MJ_SOURCE_DIR")) {
            engine::FileUtils::instance().setSearchPaths({std::string(source) + "/assets"});
            ScriptXMLparse().parseFile("Script/KXScriptValue.xml");
            ScriptXMLparse().parseFile("Script/KXScriptValueStr.xml");
            WidgetSkinXMLparse("Script/KXWidgetSkin.xml");
        }
        engine::Director& director = engine::Director::instance();
        director.restart();
        engine::Scene* scene = engine::Scene::create();
        director.runWithScene(scene);
        director.mainLoop(0.25f);
        KXGameReplayScence* made = &KXGameReplayScence::Instance();
        scene->addChild(made);
        made->Button_Quick(nullptr, nullptr);
        return made;
    }();
    Reader in{data, size};
    const int localChair = in.signedByte();
    tagPrivateRoomRecordLine room;
    room.roomNumber = 1;
    room.gameType = in.byte() % 3 - 1;
    room.ruleMask = in.byte();
    tagPrivateRoundVideoLine hand;
    hand.bankerChair = in.signedByte();
    const int users = in.byte() % 6;
    for (int user = 0; user < users; ++user) {
        std::string cards(size_t(in.byte() % 64), '\0');
        for (char& count : cards) count = char(in.byte());
        hand.users.push_back({in.signedByte(), cards});
        room.names.push_back(std::string(size_t(in.byte() % 40), 'n'));
    }
    while (in.at < size && hand.operations.size() < 200) {
        tagPrivateOperationLine step;
        step.chair = in.signedByte();
        step.operateType = in.byte() % 14;
        step.card = in.byte();
        step.provideChair = in.signedByte();
        hand.operations.push_back(step);
    }
    replay->EnterScence(&room, &hand, localChair);
    engine::Director& director = engine::Director::instance();
    for (size_t frame = 0; frame <= hand.operations.size() + 1; ++frame) director.mainLoop(0.5f);
    replay->HideAll();
    return 0;
}
