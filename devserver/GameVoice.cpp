// The game server's voice relay (100,12): a seated sender's note goes to every other connected person at its
// table, stamped with the sender's own chair. The note's bytes are checked, never logged.
#include <cstring>
#include <vector>

#include "devserver/EventLoop.h"
#include "devserver/GameServer.h"
#include "engine/Log.h"
#include "voice/AmrFrames.h"
#include "voice/TalkNote.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

// The client's own lock-out between two notes.
constexpr int64_t kTalkIntervalMilliseconds = 5000;

}  // namespace

// u8 chair @0 (the client's, replaced by the sender's seat), u32 length n @1, n bytes of AMR file @5.
bool GameServer::onTalkFile(Connection& connection, const voice::CMD_GF_TalkFileHead& head,
                            const unsigned char* data, int size) {
    const size_t behind = static_cast<size_t>(size) - voice::kTalkHeadSize;
    if (static_cast<size_t>(size) > voice::kTalkPayloadLimit)
        return connection.refuse("voice note of " + std::to_string(size) + " bytes, above " +
                                 std::to_string(voice::kTalkPayloadLimit));
    if (head.dwFileSize != behind)
        return connection.refuse("voice note length field " + std::to_string(head.dwFileSize) + " with " +
                                 std::to_string(behind) + " bytes behind it");
    User& user = *sessionUser(connection);
    const uint32_t userId = user.account.userId;
    if (user.table >= m_tables.size() || user.chair >= kTableChairs) {
        Log::writef(LogLevel::Warn, "%s: voice note of user %u dropped: not seated",
                    connection.describe().c_str(), userId);
        return true;
    }
    const std::string_view file(reinterpret_cast<const char*>(data) + voice::kTalkHeadSize, behind);
    const voice::AmrWalk walk = voice::walkAmrFrames(file, voice::kNoteFrameLimit);
    if (walk.result != voice::AmrWalkResult::Complete) {
        Log::writef(LogLevel::Warn, "%s: voice note of user %u dropped: %s", connection.describe().c_str(),
                    userId, voice::describe(walk.result));
        return true;
    }
    const int64_t now = EventLoop::nowMilliseconds();
    const auto last = m_lastTalk.find(userId);
    if (last != m_lastTalk.end() && now - last->second < kTalkIntervalMilliseconds) {
        Log::writef(LogLevel::Warn, "%s: voice note of user %u dropped: %lld ms after the previous one",
                    connection.describe().c_str(), userId, static_cast<long long>(now - last->second));
        return true;
    }
    m_lastTalk[userId] = now;
    std::vector<unsigned char> relayed(data, data + size);
    relayed[0] = static_cast<unsigned char>(user.chair);
    for (User* mate : usersAt(user.table)) {
        if (mate == &user || mate->connection == 0) continue;
        sendTo(*mate, MDM_GF_FRAME, SUB_GF_TALK_FILE, relayed.data(), static_cast<int>(relayed.size()));
    }
    Log::writef(LogLevel::Debug, "%s: voice note of user %u, %d frames, relayed at table %u",
                connection.describe().c_str(), userId, walk.frames, user.table);
    return !connection.isClosing();
}

}  // namespace devserver
