// The replay trace: the replay's seats after each applied step, one line each.
#include "record/ReplayTrace.h"

#include <algorithm>
#include <vector>

#include "engine/Log.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/scene/Node.h"
#include "game/mj/KXMJPlayer.h"
#include "game/mj/TraceLine.h"
#include "ui/WidgetFun.h"

namespace {

// Where a flower discard is put: off the table, not one of the discards.
constexpr float kOffTable = 2000.0f;

// The picture card shows under the prefix a template names in key; null when there is none.
const engine::Texture2D* faceOf(engine::Node* node, int card, const char* key) {
    // The prefix is read from the node itself, so each node is compared with the picture its own
    // template would give that card.
    const std::string prefix = WidgetFun::getWidgetUserInfo(node, key);
    if (prefix == WidgetFun::kNotFind) return nullptr;
    return engine::TextureCache::instance().getTextureForKey(KXMJPlayer::cardImagicName(card, prefix));
}

const engine::Texture2D* shownBy(engine::Node* node) {
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    return sprite ? sprite->getTexture() : nullptr;
}

// Whether the nodes show the cards, in any order (a seat's z-order may draw its row backwards).
bool showCards(const std::vector<engine::Node*>& nodes, const std::vector<int>& cards, const char* key) {
    // Without equal counts the pairing below would read past the shorter list.
    if (nodes.size() != cards.size()) return false;
    std::vector<const engine::Texture2D*> shown, wanted;
    for (size_t i = 0; i < nodes.size(); ++i) {
        shown.push_back(shownBy(nodes[i]));
        wanted.push_back(faceOf(nodes[i], cards[i], key));
    }
    // Textures are compared by address. Sorting both lists removes the order, so nodes showing A,
    // B agree with cards B, A.
    std::sort(shown.begin(), shown.end());
    std::sort(wanted.begin(), wanted.end());
    // A null on both sides would compare equal, so a card whose picture was not found is made a
    // mismatch here.
    return shown == wanted && std::find(wanted.begin(), wanted.end(), nullptr) == wanted.end();
}

// What differs between a seat view's state and its nodes, "" when they agree: as many hand, meld, discard
// and flower nodes as the seat holds, the hand, discard and flower nodes showing its cards.
std::string checkNodes(const KXMJPlayer& seat, bool local) {
    std::string faults;
    engine::Node* root = seat.getPlayerNode();
    std::vector<engine::Node*> handNodes, outNodes, flowerNodes;
    size_t meldNodes = 0;
    if (engine::Node* cards = WidgetFun::getChildWidget(root, "CardNode1"))
        for (engine::Node* node : cards->getChildren()) {
            // Hand cards are told by their tag; every other child counts as one meld.
            if (node->getTag() == KXMJPlayer::kHandCardTag)
                handNodes.push_back(node);
            else
                ++meldNodes;
        }
    // A missing container leaves its list empty, which shows up as a fault as soon as the seat
    // holds such cards. Nodes at exactly (2000, 2000) are parked flowers and are left out.
    if (engine::Node* outs = WidgetFun::getChildWidget(root, "CardNode2"))
        for (engine::Node* node : outs->getChildren())
            if (node->getPositionX() != kOffTable || node->getPositionY() != kOffTable)
                outNodes.push_back(node);
    const std::vector<int> hand(seat.handCards(), seat.handCards() + seat.getHandCardCount());
    std::vector<int> outs;
    for (const auto& entry : seat.outCards()) outs.push_back(entry.second);
    if (engine::Node* flowers = WidgetFun::getChildWidget(root, "HuaNode"))
        flowerNodes.assign(flowers->getChildren().begin(), flowers->getChildren().end());
    // The local seat's hand is checked against another template key than the hands of the other
    // seats.
    if (!showCards(handNodes, hand, local ? "Imagic" : "MingImagic")) faults += " hand";
    // Melds are compared by number only, not by their cards.
    if (meldNodes != size_t(seat.meldCount())) faults += " melds";
    if (!showCards(outNodes, outs, "Imagic")) faults += " out";
    if (!showCards(flowerNodes, seat.huaCards(), "Imagic")) faults += " hua";
    return faults;
}

}  // namespace

ReplayTrace::~ReplayTrace() {
    close();
}

bool ReplayTrace::open(const std::string& path) {
    // Reopening closes the earlier file first, so its handle is not lost; mode "w" then empties an
    // existing file.
    close();
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file) engine::Log::writef(engine::LogLevel::Error, "ReplayTrace: cannot write %s", path.c_str());
    return m_file != nullptr;
}

void ReplayTrace::close() {
    if (m_file) std::fclose(m_file);
    // Clearing the pointer makes a second close harmless and turns write() into a no-op.
    m_file = nullptr;
}

std::string ReplayTrace::stateLine() const {
    std::string line = "wall " + std::to_string(m_replay.getWallCount());
    std::string faults;
    for (int chair = 0; chair < 4; ++chair) {
        const KXMJPlayer* seat = m_replay.getPlayerByChairID(chair);
        line += " | c" + std::to_string(chair);
        // A chair without a seat keeps its label but has no cards and no checks.
        if (!seat) continue;
        std::vector<uint8_t> hand(seat->handCards(), seat->handCards() + seat->getHandCardCount());
        // The hand is sorted in a copy, so the line does not depend on the seat's order. Discards
        // and flowers keep theirs.
        std::sort(hand.begin(), hand.end());
        std::vector<CMD_WeaveItem> melds(seat->melds(), seat->melds() + seat->meldCount());
        std::vector<uint8_t> outs, flowers;
        for (const auto& entry : seat->outCards()) outs.push_back(uint8_t(entry.second));
        for (int card : seat->huaCards()) flowers.push_back(uint8_t(card));
        line += " hand " + KXMJ::traceCards(hand);
        line += " melds " + KXMJ::traceMelds(melds);
        line += " out " + KXMJ::traceCards(outs) + " hua " + KXMJ::traceCards(flowers);
        const std::string seatFaults = checkNodes(*seat, seat->getIdex() == 0);
        if (!seatFaults.empty()) faults += " c" + std::to_string(chair) + seatFaults;
    }
    // Each fault brings its own leading space, so a line ends in "ok" or, for instance, "mismatch
    // c1 hand out c3 melds".
    return line + " | " + (faults.empty() ? std::string("ok") : "mismatch" + faults);
}

void ReplayTrace::write(const std::string& line) {
    if (!m_file) return;
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    // Flushing after each line keeps the trace complete up to the last step if the program stops
    // abruptly.
    std::fflush(m_file);
}

void ReplayTrace::onReplayStep(double seconds, int step) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    // The state is read when this is called, so the step must already have been applied to the
    // seats.
    write("step " + std::to_string(step) + " t " + time + " " + stateLine());
}

void ReplayTrace::onReplayControl(const char* what, double seconds, int step) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    // Control lines carry no seat state, only the action, the step and the time.
    write(std::string(what) + " at " + std::to_string(step) + " t " + time);
}
