// Checks of received voice notes, the outgoing payload and the note files.
#include "voice/TalkNote.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/ByteOrder.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "net/WireRecord.h"
#include "voice/AmrFrames.h"

namespace voice {
namespace {

// Checks notes that arrive, packs notes that go out, and names and deletes the files used for
// both. parseReceivedNote runs its cheap checks before walking the AMR frames and passes each
// refusal through drop(), which logs the reason and supplies the nullopt to return. An accepted
// note is only a view into the caller's payload, so that payload must outlive it.
// IncomingNoteFiles cycles through a fixed set of numbers and clears a number's files before
// handing it out.
std::nullopt_t drop(const char* format, unsigned long value = 0) {
    char reason[160];
    std::snprintf(reason, sizeof reason, format, value);
    engine::Log::writef(engine::LogLevel::Warn, "RevTalkFile dropped: %s", reason);
    return std::nullopt;
}

}  // namespace

std::optional<ReceivedNote> parseReceivedNote(const void* data, int size,
                                              const std::function<bool(unsigned chair)>& seated) {
    if (data == nullptr && size > 0)
        return drop("no bytes behind a size of %lu", static_cast<unsigned long>(size));
    const auto head = net::readRecord<CMD_GF_TalkFileHead>(data, size, net::SizeRule::AtLeast);
    if (!head)
        return drop("%lu bytes, below the 5-byte head", size < 0 ? 0ul : static_cast<unsigned long>(size));
    // The head check has ensured that size is at least 5, so this subtraction cannot wrap around.
    const size_t behind = static_cast<size_t>(size) - kTalkHeadSize;
    const uint32_t length = head->dwFileSize;
    if (length != behind) return drop("a length field that does not match the %lu bytes behind it", behind);
    const unsigned chair = head->cbChairID;
    if (chair >= kTalkChairs) return drop("chair %lu", chair);
    if (seated && !seated(chair)) return drop("nobody seated at chair %lu", chair);
    // The limit itself is refused: 10 bytes are dropped, 11 go on to the frame walk.
    if (length <= kTalkMinimumFileBytes) return drop("a file of %lu bytes", length);
    const std::string_view file(static_cast<const char*>(data) + kTalkHeadSize, length);
    const AmrWalk walk = walkAmrFrames(file, kNoteFrameLimit);
    if (walk.result == AmrWalkResult::BadMagic) return drop("no AMR magic");
    if (walk.result == AmrWalkResult::OverFrameLimit) return drop("more than %lu frames", kNoteFrameLimit);
    return ReceivedNote{static_cast<uint8_t>(chair), file};
}

std::optional<std::vector<unsigned char>> buildTalkMessage(uint8_t chair, std::string_view amr) {
    // Leaves 16372 - 5 = 16367 bytes for the file, and a file of exactly that size still fits.
    // Subtracting from the constant avoids a sum that could overflow.
    if (amr.size() > kTalkPayloadLimit - kTalkHeadSize) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "sendTalkFile: a note of %zu bytes exceeds the %zu-byte payload",
                            amr.size() + kTalkHeadSize, kTalkPayloadLimit);
        return std::nullopt;
    }
    std::vector<unsigned char> payload(kTalkHeadSize + amr.size());
    payload[0] = chair;
    // The length follows the chair byte directly, at an unaligned offset, least significant byte
    // first: 300 becomes 2C 01 00 00.
    engine::storeLE<uint32_t>(payload.data() + 1, static_cast<uint32_t>(amr.size()));
    if (!amr.empty()) std::memcpy(payload.data() + kTalkHeadSize, amr.data(), amr.size());
    return payload;
}

std::string outgoingTalkPath() {
    return engine::FileUtils::instance().writablePath() + "talk.arm";
}

IncomingNoteFiles& IncomingNoteFiles::instance() {
    static IncomingNoteFiles files;
    return files;
}

NoteFiles IncomingNoteFiles::next() {
    // Runs 0 to 1 on the first call, 18 to 19, then 19 back to 1, so 0 only means that no number
    // has been given out yet.
    m_counter = m_counter >= kCount ? 1 : m_counter + 1;
    NoteFiles files = noteFiles(m_counter);
    removeNoteFiles(files);
    return files;
}

NoteFiles noteFiles(int number) {
    const std::string base =
        engine::FileUtils::instance().writablePath() + "TableTalk" + std::to_string(number);
    return NoteFiles{number, base + ".arm", base + ".wav"};
}

void removeNoteFiles(const NoteFiles& files) {
    removeVoiceFile(files.armPath);
    removeVoiceFile(files.wavPath);
}

void removeVoiceFile(const std::string& path) {
    if (path.empty()) return;
    // errno is meaningful only straight after the failed remove(), so nothing may come between the
    // two tests.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        engine::Log::writef(engine::LogLevel::Warn, "voice: cannot delete %s: %s", path.c_str(),
                            std::strerror(errno));
    }
}

}  // namespace voice
