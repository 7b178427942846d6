// Fuzz harness of the received-note parser: an accepted note names a chair below 4 and a file inside the
// payload that holds the AMR magic and at most 300 frames; a rebuilt message reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/Log.h"
#include "voice/AmrFrames.h"
#include "voice/TalkNote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (engine::Log::setLevel(engine::LogLevel::Off), true);
    (void)quiet;
    if (size > voice::kTalkPayloadLimit) return 0;
    const auto seatedOdd = [](unsigned chair) { return (chair & 1u) == 1; };
    const auto note = voice::parseReceivedNote(data, static_cast<int>(size), seatedOdd);
    if (!note) return 0;
    if (note->chair >= 4 || !seatedOdd(note->chair)) __builtin_trap();
    if (note->amr.size() + 5 != size || note->amr.data() != reinterpret_cast<const char*>(data) + 5)
        __builtin_trap();
    const auto walk = voice::walkAmrFrames(note->amr, voice::kNoteFrameLimit);
    if (walk.result == voice::AmrWalkResult::BadMagic || walk.result == voice::AmrWalkResult::OverFrameLimit)
        __builtin_trap();
    const auto message = voice::buildTalkMessage(note->chair, note->amr);
    if (!message || message->size() != size || std::memcmp(message->data(), data, size) != 0)
        __builtin_trap();
    return 0;
}
