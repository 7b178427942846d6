// Every layout shipped under assets/Script/ builds headless on the shipped skin, and every widget name that
// screen code looks up exists in its layout; every template of the shipped skin builds as well; every file
// a skin or layout names exists and decodes; every button name, by which callbacks bind in any layout, is
// used by one layout only; every caption's script string exists. (That each file reads without an XML
// error or unknown element is AssetScriptFilesTest's part.) A new screen adds its layout's looked-up names
// to kLookedUpNames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "engine/render/Image.h"

namespace {

using uitest::WidgetTest;

// Layout file (relative to assets/) -> the widget names (or a:b paths) its screen code looks up.
const std::map<std::string, std::vector<std::string>> kLookedUpNames = {
    {"Script/KXSplashScence.xml", {"SplashBack", "SplashLogo"}},
    {"Script/KXLogonScence.xml", {"Button_WeiXinLogon", "Button_FreeLogon", "Button_UserXieYiCheak"}},
    {"Script/KXHomeScence.xml",
     {"HomeID", "HomeName", "HomeFangKa", "Button_HomeHead", "Button_HomeHead:HeadImagic", "HeadImagic",
      "paomadeng", "paomadeng:SysSpeakerTxt", "SysSpeakerTxt", "Button_ChuangJian", "Button_JiaRu",
      "Button_ZhanJi", "Button_SheZhi", "Button_XiaoXi", "Button_ChongZhi", "Button_FengXiang",
      "Button_WanFaGuiZhe", "Button_HomeExit", "Button_GongGao"}},
    {"Script/KXPrivateScenceKX.xml",
     {"CreateRoomPlane",        "LaiquziyouPlane",        "JoinRoomPlane",          "JoinRoomPlane:JoinTxt0",
      "JoinRoomPlane:JoinTxt1", "JoinRoomPlane:JoinTxt2", "JoinRoomPlane:JoinTxt3", "JoinRoomPlane:JoinTxt4",
      "JoinRoomPlane:JoinTxt5", "Button_JoinNum",         "Button_JoinNumDel",      "Button_Clear",
      "Button_CreateRoom",      "Button_GameClass0",      "Button_GameClass1",      "Button_GameSzClass0",
      "Button_GameSzClass1",    "Button_GameCount0",      "Button_GameCount1",      "Button_GameSzCount0",
      "Button_GameSzCount1",    "Button_GameFans0",       "Button_GameFans1",       "Button_GameFans2",
      "Button_Show_Starcraft"}},
    {"Script/KXSetScence.xml",
     {"SetPlane", "Button_Music", "Button_Effect", "Progress_Music", "Progress_Effect", "Button_SetClose",
      "Button_DismissPrivate_Set", "Button_SetTuiChu"}},
    {"Script/KXNewsScence.xml",
     {"NewsPlane", "NewsPlane0", "NewsPlane1", "NewsPlane2", "NewsPlane3", "NewsPlane4", "Button_NewsShow",
      "KX_NEWS_TXT_0", "KX_NEWS_TXT_1", "KX_NEWS_TXT_3", "KX_NEWS_TXT_4"}},
    {"Script/DBTuiChuTiShi.xml", {"TuiChuPlane", "Button_TuiChu", "Button_FanHui"}},
    {"Script/DBRecordScence.xml", {"DBZhanJiPlane", "Zhanji_TuiChu", "ZhanJiTitle"}},
    {"Script/MatchScene.xml",
     {"MatchPlane", "ChoicePlane", "MatchPlane:Button_BiSai", "Button_BiSaiDetail0", "Button_BiSaiDetail1",
      "Button_BiSaiDetail2", "Button_BiSaiDetail3", "Button_QueWang", "Button_WoDeZhanJi"}},
    {"Script/MatchPrivate.xml",
     {"NoticePlane", "DetailPlane", "JiangLiPlane", "XiangQingPlane", "Button_BaoMing", "Button_JiangLi",
      "Button_XiangQing"}},
    {"Script/DBXiaoXi.xml", {"XiaoXiPlane", "XiaoXiTiShi"}},
    {"Script/DBChongZhiTiShi.xml", {"ChongZhiPlane", "chongzhi", "tishi", "ChongZhiTiShi"}},
    {"Script/DBFenXiang.xml", {"FenXiangPlane", "Button_Qun", "Button_PengYouQuan"}},
    {"Script/KXHelpScence.xml", {"HelpPlane"}},
    {"Script/About.xml", {"AboutPlane", "Button_About", "AboutVersionTxt"}},
    {"Script/Pop_Update.xml", {"Pop_UpdatePlane", "Button_queren", "XJBZ_Plane", "XJBZTxt"}},
    {"Script/GoldEffect.xml", {}},
    {"Script/NoticeMsg.xml", {"NoticeMsgBack", "NoticeMsg1", "NoticeMsg2", "TopNoticeMsgBack", "TopMsg"}},
    {"Script/KXMJ/GameScence.xml",
     {"GameKXMJPlane",
      "GameKXMJPlane:TimeNode",
      "TimeNode",
      "TimePoint0",
      "TimePoint1",
      "TimePoint2",
      "TimePoint3",
      "ActPlayerLastTime",
      "LastCardNode",
      "LastCardCout",
      "SaiZiNode",
      "SaiZi0",
      "SaiZi1",
      "SelfActionNode",
      "KXMJButton_TingAction",
      "KXMJButton_HuAction",
      "KXMJButton_XiaoHuAction",
      "KXMJButton_GangAction",
      "KXMJButton_PengAction",
      "KXMJButton_ChiAction",
      "KXMJButton_ZuoChiAction",
      "KXMJButton_ZhongChiAction",
      "KXMJButton_YouChiAction",
      "KXMJButton_GuoAction",
      "GameJieSuanNode",
      "YouXi_Time",
      "YouXi_BaoPaiBg",
      "YouXi_BaoPai",
      "YouXi_SuZu",
      "YouXi_ZhiYou",
      "KXMJButton_GameExit",
      "KXMJButton_Ready",
      "KXMJButton_Talk",
      "TalkImagic_begin",
      "TalkImagic_cancel",
      "JieSuan_BaoPai",
      "JieSuan_CardNiao",
      "JieSuan_CardNiaoTxt",
      "JieSuan_Title",
      "KXMJButton_JieSuanStart",
      "DBButton_JieSuanFengXiang",
      "KXMJButton_JieSuanClose",
      "Player0",
      "Player1",
      "Player2",
      "Player3",
      "Player0:Head",
      "Player0:Name",
      "Player0:HeadImagicEmpty",
      "Player0:HeadImagic",
      "Player0:ButtonPlayerHeadClick",
      "Player0:GoldTxt",
      "Player0:AddGoldTxt",
      "Player0:ReadyState",
      "Player0:Offline",
      "Player0:Zhuang",
      "Player0:EffectImagic",
      "Player0:AnimateNode",
      "Player0:BigOutNode",
      "Player0:CardNode1",
      "Player0:HandPosNode",
      "Player0:CardNode2",
      "Player0:OutPosNode",
      "Player0:HuaNode",
      "Player0:HuaPosNode",
      "Player0:HuaNum",
      "Player0:DiTuImage",
      "Player0:HuaImage",
      "Player0:YuYinTuBiao",
      "Player1:YuYinTuBiao",
      "Player2:YuYinTuBiao",
      "Player3:YuYinTuBiao",
      "Player0:LiaoTiaoKuang",
      "Player0:LiaoTiaoBiaoQing",
      "Player3:CardNode1",
      "Player3:HandPosNode",
      "JieSuanInfo0",
      "JieSuanInfo3",
      "JieSuanInfo0:Jiesuan_Nicke",
      "JieSuanInfo0:Jiesuan_GoldNum",
      "JieSuanInfo0:Jiesuan_Fan",
      "JieSuanInfo0:Jiesuan_Hua",
      "JieSuanInfo0:JieSuan_HeadImagic",
      "JieSuanInfo0:JieSuan_Zhuang",
      "JieSuanInfo0:JieSuan_Hu",
      "JieSuanInfo0:Jiesuan_HuType",
      "JieSuanInfo0:JieSuanCardNode",
      "Player1:LiaoTiaoKuang",
      "Player1:LiaoTiaoBiaoQing",
      "Player2:LiaoTiaoKuang",
      "Player2:LiaoTiaoBiaoQing",
      "Player3:LiaoTiaoKuang",
      "Player3:LiaoTiaoBiaoQing",
      "Button_YouXiLiaoTian",
      "Button_YouXiSheZhi"}},
    {"Script/DBLiaoTian.xml",
     {"DBLiaoTianPlane",
      "Chat_MSG_Node",
      "EditBox_Chat",
      "DBLiaoTianPlane:DBButton_LiaoTianFaSong",
      "DBLiaoTianPlane:EditBox_Chat",
      "DBButton_LiaoTian_0",
      "DBButton_LiaoTian_1",
      "DBButton_LiaoTian_2",
      "DBButton_LiaoTian_3",
      "DBButton_LiaoTian_4",
      "DBButton_LiaoTian_5",
      "DBButton_LiaoTian_6",
      "DBButton_LiaoTian_7",
      "DBButton_LiaoTian_8",
      "DBButton_LiaoTian_9",
      "DBButton_LiaoTian_10",
      "DBButton_LiaoTian_11",
      "DBButton_LiaoTian_12",
      "DBButton_LiaoTian_13",
      "DBButton_LiaoTian_14"}},
    {"Script/KXGamePrivateScence.xml",
     {"PrivateInfo",
      "RoomID",
      "RoomNum",
      "XZDDButton_WeiXinFriend",
      "Button_DismissPrivate_Center",
      "PrivateInfo:Button_DismissPrivate",
      "YouXi_GuiZe",
      "YouXi_GuiZe_txt",
      "PrivateDismissPlane",
      "DissPrivateName0",
      "DissPrivateName4",
      "PrivateDismissAction",
      "Button_DismissPrivateNot",
      "jieSan_zi",
      "PrivateEndPlane",
      "PrivateEndPlayer0",
      "PrivateEndPlayer3",
      "PrivateEndPlayer0:Name",
      "PrivateEndPlayer0:ID",
      "PrivateEndPlayer0:ActionTxt0",
      "PrivateEndPlayer0:ActionTxt4",
      "PrivateEndPlayer0:TotalScore",
      "PrivateEndPlayer0:Head",
      "PrivateEndPlayer0:Room_Master",
      "PrivateEndPlayer0:Room_Lucker",
      "PrivateEndPlayer0:Room_Boom",
      "PrivateEnd_colse",
      "XZDDButton_WeiXinImagic"}},
    {"Script/PopScence.xml",
     {"AccessPlane", "AccessTxt", "Button_PopAccess", "ZuoBiTipPlane", "ZuoBiTxt", "Button_JieSanFangJian",
      "Button_PopCancel", "PlayerInfoPlane", "PopName", "PopID", "PopIP", "PopFangKa", "HeadImagic"}},
    {"Script/GameReplayScence.xml",
     {"GameReplayPlane",
      "TimeNode",
      "TimeNode:TimePoint0",
      "TimeNode:TimePoint3",
      "ActPlayerLastTime",
      "Player0",
      "Player3",
      "Player0:Head",
      "Player2:CardNode1",
      "Player1:CardNode2",
      "Player3:HuaNode",
      "Player0:HuaNum",
      "RoomID",
      "PrivateInfo",
      "YouXi_GuiZe",
      "YouXi_GuiZe_txt",
      "YouXi_SuZu",
      "YouXi_ZhiYou",
      "LastCardCout",
      "SelfActionNode",
      "Button_Stop",
      "Button_Continue",
      "Button_Quick",
      "Button_Revert"}},
};

// Attributes and property keys whose value names a picture file ("AutoPress" and "ActionPress" are
// keywords of the pressed look, not files).
const std::set<std::string> kFileKeys = {
    "TextureInfo",   "NomalTexture", "PressTexture", "DisableTexture", "UnSelectTexture",
    "SelectTexture", "BackTexture",  "BarTexture",   "Texture",        "ImgFile",
    "ImagicTexture", "FrameTexture", "ImageFile"};

// What a skin or layout file names: picture files (with the element that names them), and the Name of
// every layout widget.
struct NamedThings : engine::SaxDelegate {
    // Handles the two ways a file is named: directly, as an attribute whose key is in kFileKeys,
    // or through a Property element, where the Key attribute holds the file key and the Value
    // attribute the file. For Key="NomalTexture" Value="a.png:0 0 10 10" the loop skips the Key
    // entry, then looks up NomalTexture for the Value entry and records "a.png".
    void startElement(std::string_view element, const engine::SaxAttributes& attributes) override {
        utility::AttributeDict dict = utility::createAttributeDict(attributes);
        const bool property = element == "Property";
        for (const auto& [key, value] : dict) {
            const std::string& fileKey = property ? utility::valueForKey("Key", dict) : key;
            // In a Property only the Value entry can hold a file; without this test its other
            // attributes would be recorded as files too.
            if (property && key != "Value") continue;
            // An empty value names no picture, and the two pressed-look keywords would otherwise
            // be looked for on disk.
            if (!kFileKeys.count(fileKey) || value.empty() || value == "AutoPress" || value == "ActionPress")
                continue;
            // "file:x y w h" names file.
            files.push_back(value.substr(0, value.find(':')));
        }
        // Names on other elements, such as the templates of a skin, are left out, so the button
        // check sees widgets alone.
        if (element == "Widget") widgetNames.push_back(utility::valueForKey("Name", dict));
        // The value collected here is the key of a script string, not the text shown on screen.
        if (element == "UserInfo" && utility::valueForKey("Key", dict) == "ScriptTxt")
            scriptTexts.push_back(utility::valueForKey("Value", dict));
    }
    // In document order and with repeats: a picture named twice is listed twice.
    std::vector<std::string> files;
    std::vector<std::string> widgetNames;
    std::vector<std::string> scriptTexts;
};

// Gives paths relative to the assets folder, such as "Script/About.xml", the same form as the keys
// of kLookedUpNames, and includes the skin and value files as well as the layouts.
std::vector<std::string> shippedXmlFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(uitest::assetsDir() + "/Script")) {
        if (entry.is_regular_file() && entry.path().extension() == ".xml")
            files.push_back(std::filesystem::relative(entry.path(), uitest::assetsDir()).string());
    }
    // Directory iteration has no fixed order. Sorting keeps failure messages stable, and with them
    // which layout counts as the first owner of a button name.
    std::sort(files.begin(), files.end());
    return files;
}

// Parses one file with a NamedThings as the delegate, so the lists fill up while parseFile runs. A
// failed parse is reported as a test failure, but the function still returns whatever was gathered
// until then.
NamedThings readNamedThings(const std::string& relative) {
    NamedThings things;
    engine::SaxParser parser;
    parser.setDelegate(&things);
    // A non-fatal check, because the fatal ASSERT macros can only be used in functions that return
    // void.
    EXPECT_TRUE(parser.parseFile(uitest::assetsDir() + "/" + relative)) << relative;
    return things;
}

// Loads the shipped values, strings and skin before each test, so that the tests work on the same
// registries that the shipped layouts rely on.
class AssetLayoutBuildTest : public WidgetTest {
protected:
    // The base fixture is set up first, then the search path, because the relative script names
    // below are found through it. The checks are fatal: if a script file does not load, the test
    // body is not run and does not add failures that merely follow from it.
    void SetUp() override {
        WidgetTest::SetUp();
        engine::FileUtils::instance().setSearchPaths({uitest::assetsDir()});
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValue.xml"));
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValueStr.xml"));
        WidgetSkinXMLparse skinReader("Script/KXWidgetSkin.xml");
        ASSERT_TRUE(skinReader.ok());
        // Copied into the fixture because skinReader ends with this method, while the layout test
        // still needs the list.
        m_skinFiles.insert(skinReader.includedFiles().begin(), skinReader.includedFiles().end());
    }

    // Files the main skin pulls in, compared with full paths from utility::FullPath. They hold
    // parts of the skin and must not be built as screens.
    std::set<std::string> m_skinFiles;
};

// Collects the template names by parsing the skin a second time, then asks the widget manager for
// each and builds it under root. A template that is listed in the file but was not registered by
// SetUp fails at the null check.
TEST_F(AssetLayoutBuildTest, EveryShippedTemplateBuilds) {
    const std::string skinPath = utility::FullPath("Script/KXWidgetSkin.xml");
    std::set<std::string> names;
    // The registry has no listing: the names come from the skin's own top-level elements, read again.
    struct Collector : engine::SaxDelegate {
        // Counts nesting to tell templates from their content: the root element makes depth 1, its
        // direct children 2, and anything inside those 3 or more. Only names at depth 2 are kept,
        // so a named element within a template is not mistaken for a template.
        void startElement(std::string_view, const engine::SaxAttributes& attributes) override {
            if (++depth == 2) {
                utility::AttributeDict dict = utility::createAttributeDict(attributes);
                std::string name = utility::valueForKey("Name", dict);
                if (!name.empty()) names->insert(name);
            }
        }
        // Without this step back, the second child of the root would be counted at depth 3 and its
        // name missed.
        void endElement(std::string_view) override { --depth; }
        int depth = 0;
        // A local struct cannot reach the local variables of the function around it, so the set is
        // handed in by pointer.
        std::set<std::string>* names = nullptr;
    } collector;
    // Has to be set before parsing starts, as startElement uses the pointer without checking it.
    collector.names = &names;
    engine::SaxParser parser;
    parser.setDelegate(&collector);
    ASSERT_TRUE(parser.parseFile(skinPath));
    // Guards the loop below: with an empty set it would run zero times and the test would pass
    // without building anything.
    ASSERT_TRUE(names.count("Error"));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const WidgetInfo* info = WidgetManager::Instance().getWidgetInfo(name, false);
        // Fatal, since the type is read through this pointer two lines further on.
        ASSERT_NE(info, nullptr);
        engine::Node* node = WidgetManager::Instance().createWidget(info, root);
        // Some widget types create no node by design. The comparison works both ways: a missing
        // node fails for a type that should create one, and an unexpected node fails for a type
        // that should not.
        EXPECT_EQ(node != nullptr, widgetTypeCreatesNode(info->type));
    }
}

TEST_F(AssetLayoutBuildTest, AnUnknownTemplateShowsTheShippedErrorImage) {
    WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
    ASSERT_TRUE(
        reader.parseBuffer(R"(<S><Widget Name="Lost" SkinTempName="NoSuchTemplate"/></S>)", "layout"));
    WidgetManager::Instance().buildLayout(reader.layout(), root);
    // The cast gives null both when no widget is called "Lost" and when it is something other than
    // a sprite, so one check covers both cases.
    auto* sprite = dynamic_cast<engine::Sprite*>(WidgetFun::getChildWidget(root, "Lost"));
    ASSERT_NE(sprite, nullptr);
    // The size is what identifies the picture here: the error image measures 64 by 64.
    EXPECT_EQ(sprite->getContentSize(), engine::Size(64, 64));
}

// Walks the script folder, leaves out what is not a layout, builds the rest one by one and looks
// up the names listed for each. Layouts without an entry in kLookedUpNames are built too, just
// without name checks.
TEST_F(AssetLayoutBuildTest, EveryShippedLayoutBuildsWithTheNamesCodeLooksUp) {
    const std::string assets = uitest::assetsDir();
    // These two hold script values and strings, which SetUp has already read; they describe no
    // widgets.
    const std::set<std::string> valueFiles = {"Script/KXScriptValue.xml", "Script/KXScriptValueStr.xml"};
    // Remembers which layouts were really built, for the comparison with the table after the loop.
    std::set<std::string> built;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(assets + "/Script")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
        std::string relative = std::filesystem::relative(entry.path(), assets).string();
        std::string full = utility::FullPath(relative);
        // Value files and the main skin are matched by relative path, the included skin files by
        // full path, because that is the form in which m_skinFiles holds them.
        if (valueFiles.count(relative) || relative == "Script/KXWidgetSkin.xml" || m_skinFiles.count(full))
            continue;
        SCOPED_TRACE(relative);
        WidgetScenceXMLparse reader(relative);
        // A layer of its own for each layout. The lookups start from it, so a name that is missing
        // here cannot be satisfied by a widget of a layout built earlier, which stays in the
        // scene.
        engine::Layer* screen = engine::Layer::create();
        scene->addChild(screen);
        WidgetManager::Instance().buildLayout(reader.layout(), screen);
        auto names = kLookedUpNames.find(relative);
        if (names != kLookedUpNames.end()) {
            // The failures are non-fatal, so one run reports all missing names of a layout, and
            // the trace above adds the file.
            for (const std::string& name : names->second)
                EXPECT_NE(WidgetFun::getChildWidget(screen, name), nullptr) << name;
        }
        built.insert(relative);
        // Runs one frame with the new screen in the scene, so that a layout has to survive more
        // than its construction.
        frames(1);
    }
    // A table entry for a layout that is not shipped is a stale entry.
    for (const auto& [file, names] : kLookedUpNames) EXPECT_TRUE(built.count(file)) << file;
}

// Covers skins and layouts alike. A file named in several places is checked at each of them, so
// that the trace can point to the place that names it.
TEST_F(AssetLayoutBuildTest, EveryNamedFileExistsAndDecodes) {
    size_t named = 0;
    for (const std::string& relative : shippedXmlFiles()) {
        for (const std::string& file : readNamedThings(relative).files) {
            SCOPED_TRACE(relative + " names " + file);
            ++named;
            const std::string path = uitest::assetsDir() + "/" + file;
            // Fatal: the first missing file ends the test, as there is nothing to decode. A file
            // that exists but does not decode is only recorded, and the loop goes on.
            ASSERT_TRUE(std::filesystem::is_regular_file(path));
            // A new image for each file, so the check for emptiness cannot be met by pixels of the
            // one before.
            engine::Image image;
            EXPECT_TRUE(image.initWithImageFile(path));
            EXPECT_FALSE(image.empty());
        }
    }
    // A lower bound against a silent pass: if the collector stopped recognising the file keys, the
    // loops would check nothing and still succeed.
    EXPECT_GT(named, 20u);
}

// Widgets whose release callbacks bind by a name without the Button_ prefix.
const std::set<std::string> kUnprefixedCallbackNames = {"Zhanji_TuiChu"};

// Release callbacks bind by widget name in any layout, so a button name used by two layouts would run
// both screens' callbacks.
TEST_F(AssetLayoutBuildTest, EveryButtonNameBelongsToOneLayout) {
    // Maps a button name to the first layout, in sorted order, that uses it.
    std::map<std::string, std::string> owner;
    for (const std::string& relative : shippedXmlFiles()) {
        for (const std::string& name : readNamedThings(relative).widgetNames) {
            // rfind with position 0 matches only at the start of the name. "Button_Clear" is
            // checked; "KXMJButton_Ready" contains the prefix further on and is passed over, as
            // are names in neither group.
            if (name.rfind("Button_", 0) != 0 && !kUnprefixedCallbackNames.count(name)) continue;
            // emplace leaves an existing entry alone. If a.xml and then b.xml use the same name,
            // the second call gives added as false and the entry still says a.xml, which differs
            // from b.xml and fails. The same name twice within a.xml passes.
            auto [entry, added] = owner.emplace(name, relative);
            EXPECT_TRUE(added || entry->second == relative)
                << name << " in " << entry->second << " and " << relative;
        }
    }
    // A button known to be in the home layout must have been seen; otherwise the scan found no
    // names and the loop proved nothing.
    EXPECT_TRUE(owner.count("Button_HomeHead"));
}

// Compares the caption keys found in the XML files with the string list that SetUp filled from the
// shipped value files. A mistyped key in a layout shows up here with its file.
TEST_F(AssetLayoutBuildTest, EveryCaptionNamesAShippedScriptString) {
    size_t captions = 0;
    for (const std::string& relative : shippedXmlFiles()) {
        for (const std::string& key : readNamedThings(relative).scriptTexts) {
            ++captions;
            // Looks the key up with count, which does not add an entry to the list as indexing a
            // map would.
            EXPECT_TRUE(ScriptDataManager::S_LIST<std::string>().count(key)) << relative << ": " << key;
        }
    }
    // Captions are counted with repeats; more than 10 shows that the ScriptTxt entries are still
    // being recognised.
    EXPECT_GT(captions, 10u);
}

}  // namespace
