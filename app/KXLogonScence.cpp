// The logon screen: review question, WeChat and guest logon, automatic registration, hand-over to home.
#include "app/KXLogonScence.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "app/KXHomeScence.h"
#include "app/KXScenceManager.h"
#include "app/ScriptTexts.h"
#include "app/shell/UserInfo.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "game/mj/KXMJGameScence.h"
#include "net/DeploymentConfig.h"
#include "plaza/DF.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/TextField.h"
#include "ui/NoticeMsg.h"
#include "ui/ScriptData.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

// Names the poll timer so that EnterScence can replace it and updateIosCheck can stop it.
constexpr const char* kReviewPollKey = "KXLogonScence::updateIosCheck";
constexpr size_t kSharedPasswordLength = 14;

std::string loginAddress() {
    return ScriptData<std::string>("address").Value();
}
int loginPort() {
    return ScriptData<int>("Port").Value();
}
// Any value other than 1 refuses guests. It is read both when the button is shown and when it is
// pressed.
bool freeLogonAllowed() {
    return ScriptData<int>("FreeLogon").Value() == 1;
}

// WeChat reports sex 1 for men; the user data keeps 0 for men and 2 otherwise.
uint8_t genderOfSex(int sex) {
    return sex == 1 ? 0 : 2;
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop resumes
// at the first unfilled byte. On false the buffer may be partly filled and must not be used.
bool fillRandom(unsigned char* data, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(data + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

// Two digits a byte, high half first: 0xA7 gives "a7", and the 16 secret bytes give 32 characters.
std::string hexOf(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

}  // namespace

KXLogonScence::KXLogonScence()
    : m_loginMission(std::make_unique<CGPLoginMission>(loginAddress().c_str(), loginPort())) {
    setName("KXLogonScence");
    init();
    // The sinks are set after init, so a result that changes widgets finds the layout loaded.
    MissionWeiXin::Instance().setMissionSink(this);
    m_loginMission->setMissionSink(this);
}

KXLogonScence::~KXLogonScence() {
    // The WeChat mission is shared, so its sink is cleared only if it is still this screen; the
    // login mission belongs to this object and needs no such test.
    if (MissionWeiXin* weiXin = MissionWeiXin::InstanceIfExists(); weiXin && weiXin->getMissionSink() == this)
        weiXin->setMissionSink(nullptr);
    m_loginMission->setMissionSink(nullptr);
}

void KXLogonScence::init() {
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.loadLayout(kLayoutFile, this);
    app::applyScriptTexts(this);
    widgets.addButtonCB("Button_WeiXinLogon", this, &KXLogonScence::Button_WeiXinLogon);
    widgets.addButtonCB("Button_FreeLogon", this, &KXLogonScence::Button_FreeLogon);
    widgets.addButtonCB("Button_UserXieYiCheak", this, &KXLogonScence::DBButton_CheckBox);
    WidgetFun::setChecked(this, "Button_UserXieYiCheak", true);
    // The WeChat button stays hidden until onGPBackGameIOSResult shows it.
    WidgetFun::setVisible(this, "Button_WeiXinLogon", false);
    WidgetFun::setVisible(this, "Button_FreeLogon", true);
}

void KXLogonScence::EnterScence() {
    m_buttonsEnabled = true;
    m_loginMission->CheckIOS();
    // Removing the old timer first keeps a repeated entry from leaving two polls under the same
    // key.
    unschedule(kReviewPollKey);
    schedule([this](float dt) { updateIosCheck(dt); }, 1.0f, kReviewPollKey);
    // Guest logon is hidden until the review answer, which shows it if "FreeLogon" allows.
    WidgetFun::setVisible(this, "Button_FreeLogon", false);
}

void KXLogonScence::updateIosCheck(float) {
    if (m_reviewAnswered) {
        unschedule(kReviewPollKey);
        return;
    }
    // The counter is compared before it grows, so values 0, 1, 2 put the notice on the third
    // unanswered tick, about three seconds after the first entry. Later ticks go on asking without
    // repeating it.
    if (m_reviewPolls++ == 2) NoticeMsg::Instance().ShowTopMsgByScript("NetLinkError");
    m_loginMission->CheckIOS();
}

// A null answer still counts as an answer: polling ends and the buttons appear, with version 0 and
// therefore no update tip.
void KXLogonScence::onGPBackGameIOSResult(CMD_MB_IsIosShenHe* answer) {
    m_reviewAnswered = true;
    WidgetFun::setVisible(this, "Button_WeiXinLogon", true);
    WidgetFun::setVisible(this, "Button_FreeLogon", freeLogonAllowed());
    KXMJGameScence::Instance();
    uint32_t version = 0;
    // The bytes are copied from the field's offset because a field of a packed record may be
    // unaligned for a direct read.
    if (answer)
        std::memcpy(&version, reinterpret_cast<const char*>(answer) + offsetof(CMD_MB_IsIosShenHe, dwVersion),
                    sizeof version);
    if (version >= 6) KXScenceManager::Instance().showUpdateTip();
}

// Ties the WeChat button to the agreement box; the guest button does not depend on it.
void KXLogonScence::DBButton_CheckBox(engine::Node*, WidgetUserInfo*) {
    WidgetFun::setEnable(this, "Button_WeiXinLogon", WidgetFun::isChecked(this, "Button_UserXieYiCheak"));
}

void KXLogonScence::Button_WeiXinLogon(engine::Node*, WidgetUserInfo*) {
    if (!m_buttonsEnabled) return;
    // Locked before the mission starts, so a second press is ignored until a failure unlocks the
    // buttons.
    m_buttonsEnabled = false;
    MissionWeiXin::Instance().logonWeiXin();
}

void KXLogonScence::Button_FreeLogon(engine::Node*, WidgetUserInfo*) {
    if (!m_buttonsEnabled) return;
    if (!freeLogonAllowed()) {
        engine::Log::write(engine::LogLevel::Warn,
                           "KXLogonScence: guest logon refused: \"FreeLogon\" is not 1");
        return;
    }
    const GuestIdentity guest = guestIdentity();
    if (guest.name.empty()) {
        engine::Log::write(engine::LogLevel::Error, "KXLogonScence: no guest identity could be made");
        return;
    }
    // Locked only once an identity exists; the refusals above return with the buttons still
    // usable.
    m_buttonsEnabled = false;
    // Starting from an empty record drops the picture address of an earlier WeChat identity.
    m_weiXinUser = WxUserInfo{};
    // The guest name takes the place of the openid, so guests share the account naming, logon and
    // automatic registration of WeChat users.
    m_weiXinUser.openid = guest.name;
    m_weiXinUser.nickname = guest.name;
    m_weiXinUser.sex = 2;
    logonWith(guest.secret);
}

// The lock is set here as well, and logonWith releases it if the shared password comes back empty.
void KXLogonScence::onWxLoginSuccess(WxUserInfo user) {
    m_buttonsEnabled = false;
    m_weiXinUser = std::move(user);
    logonWith(sharedPassword());
}

void KXLogonScence::onWxLoginFail(std::string) {
    m_buttonsEnabled = true;
    NoticeMsg::Instance().ShowTopMsgByScript("WeiXinLoginFail");
}

// Logon and registration must use the same name. For a guest it is "WeiXin" + "Guest" + 20
// characters, 31 in all.
std::string KXLogonScence::accountName() const {
    return kAccountPrefix + m_weiXinUser.openid;
}

void KXLogonScence::logonWith(const std::string& password) {
    if (password.empty() || m_weiXinUser.openid.empty()) {
        engine::Log::write(engine::LogLevel::Error,
                           "KXLogonScence: logon not started: no password or no identity");
        // The callers have already locked the buttons, so stopping here has to unlock them or no
        // further attempt could be made.
        m_buttonsEnabled = true;
        return;
    }
    // Each new attempt may register once.
    m_registeredThisAttempt = false;
    // The digest is kept in the member because RegisterAccount sends it again if the account does
    // not exist yet.
    m_logonPassword = DF::MD5Encrypt(password.c_str());
    m_loginMission->loginAccount(plaza::makeLogonAccounts(accountName(), m_logonPassword));
    tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
    user->cbGender = genderOfSex(m_weiXinUser.sex);
    plaza::copyTextField(user->szHeadHttp, m_weiXinUser.headimgurl);
}

// Relies on logonWith having set the identity and the digest; it is called from onGPLoginFailure.
void KXLogonScence::RegisterAccount() {
    if (m_weiXinUser.openid.empty()) return;
    // Set before the request goes out, so that a refusal of the registration is not answered with
    // another one.
    m_registeredThisAttempt = true;
    m_loginMission->registerServer(
        plaza::makeRegisterAccounts(accountName(), m_logonPassword, m_weiXinUser.nickname));
}

void KXLogonScence::failAttempt(const std::string& text) {
    m_buttonsEnabled = true;
    NoticeMsg::Instance().ShowTopMsg(text);
}

// Codes 1 and 3 lead to one registration under the same account name. For example, a first code 3
// registers and a second code 3 in the same attempt is shown as a failure, as is a first code 2.
void KXLogonScence::onGPLoginFailure(unsigned int code, const char* text) {
    if ((code == 1 || code == 3) && !m_registeredThisAttempt && !m_weiXinUser.openid.empty()) {
        RegisterAccount();
        return;
    }
    // Constructing a std::string from a null pointer is undefined, so a missing text becomes an
    // empty one.
    failAttempt(text ? text : "");
}

void KXLogonScence::onGPError(int) {
    m_buttonsEnabled = true;
    NoticeMsg::Instance().ShowTopMsgByScript("NetError");
}

void KXLogonScence::onGPLoginSuccess() {
    KXScenceManager::Instance().InHomeScence();
}

// Unlike onGPLoginSuccess, this also hands gender and picture address to UserInfo before the home
// screen opens, so that they are in place when it reads them.
void KXLogonScence::onGPLoginComplete() {
    const uint8_t gender = genderOfSex(m_weiXinUser.sex);
    CGlobalUserInfo::GetInstance()->GetGlobalUserData()->cbGender = gender;
    UserInfo::Instance().setUserIDAndHeadUrl(gender, m_weiXinUser.headimgurl);
    KXScenceManager::Instance().InHomeScence();
}

void KXLogonScence::onGPBackGamePaoMaDengResult(CMD_GP_SysMessage* message) {
    if (!message) return;
    // Read by value: the packed record's field may be unaligned for a reference.
    const int32_t received = message->nCount;
    // The count comes from the server and bounds the reads of szString: -1 becomes 0, and larger
    // counts stop at the array's limit. A count of 0 passes on an empty list.
    const int count = std::clamp<int>(received, 0, SYS_MESSAGE_MAX_COUNT);
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) texts.push_back(utility::a_u8(message->szString[i], SYS_MESSAGE_TEXT));
    KXHomeScence::Instance().ShowPaoMaDeng(texts);
}

std::string KXLogonScence::guestNameFromBits(const std::array<unsigned char, 13>& bits) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string name = kGuestPrefix;
    for (size_t i = 0; i < kGuestNameCharacters; ++i) {
        // Five bits at bit offset 5 * i, most significant bit first.
        const size_t bit = 5 * i;
        // Five bits can straddle two bytes, so a 16-bit window is read. Character 1 starts at bit
        // 5, and shifting by 11 - 5 = 6 leaves bits 5 to 9. The last character starts at bit 95
        // and uses bytes 11 and 12.
        const unsigned pair =
            (static_cast<unsigned>(bits[bit / 8]) << 8) | (bit / 8 + 1 < bits.size() ? bits[bit / 8 + 1] : 0);
        name += alphabet[(pair >> (11 - bit % 8)) & 0x1F];
    }
    return name;
}

KXLogonScence::GuestIdentity KXLogonScence::guestIdentity() {
    engine::Settings& settings = engine::Settings::instance();
    GuestIdentity guest;
    if (settings.getBool(kGuestKnownKey)) {
        guest.name = settings.getString(kGuestNameKey);
        guest.secret = settings.getString(kGuestSecretKey);
    }
    // Both parts must be present. If one is empty, both are made anew, so a name is not paired
    // with a secret from another identity.
    if (!guest.name.empty() && !guest.secret.empty()) return guest;

    // 13 bytes hold 104 bits; the name uses the first 100.
    std::array<unsigned char, 13> nameBits{};
    std::array<unsigned char, kGuestSecretBytes> secret{};
    if (!fillRandom(nameBits.data(), nameBits.size()) || !fillRandom(secret.data(), secret.size())) {
        engine::Log::write(engine::LogLevel::Error, "KXLogonScence: getrandom failed");
        // The empty name tells Button_FreeLogon that there is no identity, and nothing is stored.
        return {};
    }
    guest.name = guestNameFromBits(nameBits);
    guest.secret = hexOf(secret.data(), secret.size());
    settings.setString(kGuestNameKey, guest.name);
    settings.setString(kGuestSecretKey, guest.secret);
    // Set after both strings, because the flag is what makes the next call read them.
    settings.setBool(kGuestKnownKey, true);
    settings.flush();
    return guest;
}

std::string KXLogonScence::sharedPassword() {
    net::DeploymentConfig config;
    std::string error;
    if (!config.load(net::DeploymentConfig::defaultPath(), error)) {
        engine::Log::writef(engine::LogLevel::Error, "KXLogonScence: %s", error.c_str());
        // An empty result makes logonWith stop and unlock the buttons.
        return {};
    }
    // A missing entry becomes an empty string, which the length check below refuses.
    const std::string password = config.value("logon.shared_password").value_or("");
    // The range leaves out the space (0x20) and the delete character (0x7F). An empty string
    // passes all_of, so the length has to be tested as well.
    const bool ascii =
        std::all_of(password.begin(), password.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (password.size() != kSharedPasswordLength || !ascii) {
        // The message names the settings' origin and the required length but not the value.
        engine::Log::writef(
            engine::LogLevel::Error,
            "KXLogonScence: logon.shared_password of %s must be %zu printable ASCII characters",
            config.origin().c_str(), kSharedPasswordLength);
        return {};
    }
    return password;
}
