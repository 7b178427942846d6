// Outgoing and incoming voice-note files.
#include "voice/VoiceNotes.h"

#include "engine/Log.h"
#include "voice/AmrFrames.h"
#include "voice/ArmFun.h"
#include "voice/WavFile.h"

namespace voice {

// Carries voice notes between WAV files and network payloads. The outgoing road converts a
// recording into the temporary AMR file, reads that back and packs it; the incoming road checks a
// payload, stores its AMR bytes under the next file number and converts them to a WAV left for the
// caller. A failure on either road returns nullopt and leaves none of that note's files wanted, so
// they are deleted.
std::optional<std::vector<unsigned char>> prepareOutgoingNote(uint8_t chair, const std::string& wavPath) {
    const std::string amrPath = outgoingTalkPath();
    // A conversion that fails before writing must not leave the previous note to be sent again.
    removeVoiceFile(amrPath);
    std::optional<std::vector<unsigned char>> payload;
    const ConversionResult converted = ArmFun::WavToArm(wavPath, amrPath, kNoteFrameLimit);
    if (!converted) {
        engine::Log::write(engine::LogLevel::Warn,
                           "sendTalkFile: the recording did not convert, nothing sent");
    } else if (converted.frames < 1) {
        engine::Log::write(engine::LogLevel::Warn,
                           "sendTalkFile: the recording holds no frame, nothing sent");
    } else if (const auto amr = readWholeFile(amrPath, 1u << 20)) {
        payload = buildTalkMessage(chair, *amr);
    } else {
        engine::Log::writef(engine::LogLevel::Warn, "sendTalkFile: cannot read %s", amrPath.c_str());
    }
    // Each branch above ends up here, so the recording is used up even when no payload was built,
    // and the caller cannot retry with the same WAV.
    removeVoiceFile(wavPath);
    removeVoiceFile(amrPath);
    return payload;
}

std::optional<PlayableNote> receiveNote(const void* data, int size,
                                        const std::function<bool(unsigned chair)>& seated,
                                        IncomingNoteFiles& files) {
    const auto note = parseReceivedNote(data, size, seated);
    if (!note) return std::nullopt;
    // A number is taken only once the note has passed its checks; a dropped note therefore neither
    // advances the counter nor deletes an earlier note's files.
    PlayableNote playable{note->chair, files.next()};
    if (!writeWholeFile(playable.files.armPath, note->amr)) {
        engine::Log::writef(engine::LogLevel::Warn, "RevTalkFile: cannot write %s",
                            playable.files.armPath.c_str());
        removeNoteFiles(playable.files);
        return std::nullopt;
    }
    if (!ArmFun::ArmToWav(playable.files.armPath, playable.files.wavPath, kNoteFrameLimit)) {
        removeNoteFiles(playable.files);
        return std::nullopt;
    }
    engine::Log::writef(engine::LogLevel::Info, "RevTalkFile %s", playable.files.wavPath.c_str());
    return playable;
}

}  // namespace voice
