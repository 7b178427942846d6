// The voice note on the wire (game frame, main 100 sub 12, both directions) and the checks of a received
// one: u8 chair of the speaker @0, u32 length n @1 (little-endian), n bytes of AMR file @5, and nothing else.
// Also the names of the note files in the writable directory. No codec and no sound: the bundled server
// reads notes with the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voice {

#pragma pack(push, 1)
// The fixed head of a voice note; the AMR file follows it.
struct CMD_GF_TalkFileHead {
    uint8_t cbChairID;
    uint32_t dwFileSize;
};
#pragma pack(pop)
static_assert(sizeof(CMD_GF_TalkFileHead) == 5);
static_assert(offsetof(CMD_GF_TalkFileHead, dwFileSize) == 1);

inline constexpr uint16_t kTalkMainCommand = 100;
inline constexpr uint16_t kTalkSubCommand = 12;
// The largest payload a packet carries.
inline constexpr size_t kTalkPayloadLimit = 16372;
inline constexpr size_t kTalkHeadSize = sizeof(CMD_GF_TalkFileHead);
inline constexpr unsigned kTalkChairs = 4;
// A received file of this size or less is no note.
inline constexpr size_t kTalkMinimumFileBytes = 10;

struct ReceivedNote {
    uint8_t chair = 0;
    std::string_view amr;  // the file bytes, inside the payload given to parseReceivedNote
};

// Checks a received note: at least the 5-byte head, a length field equal to the bytes behind it, a chair
// below 4 for which seated(chair) is true, a file above 10 bytes with the AMR magic and at most 300 frames.
// Anything else is dropped with one log line naming the fault (never any of the note's bytes). seated may
// be empty (no seat check).
std::optional<ReceivedNote> parseReceivedNote(const void* data, int size,
                                              const std::function<bool(unsigned chair)>& seated);

// The payload of an outgoing note: the head with chair and length, then the file. Refused (nullopt, logged)
// when 5 + the file's size exceeds the packet payload limit.
std::optional<std::vector<unsigned char>> buildTalkMessage(uint8_t chair, std::string_view amr);

// "talk.arm" in the writable directory: the outgoing note, overwritten by every send.
std::string outgoingTalkPath();

// The two files of a received note: "TableTalk" + n + ".arm" and the same name with "wav".
struct NoteFiles {
    int number = 0;
    std::string armPath;
    std::string wavPath;
};

// Names the files of received notes in the writable directory, n running 1..19 and again from 1.
class IncomingNoteFiles {
public:
    static constexpr int kCount = 19;

    // The process-wide counter of the table.
    static IncomingNoteFiles& instance();

    // Advances the counter and deletes both files of the new number, so a note that fails to convert can
    // never play a stale note of 19 notes earlier.
    NoteFiles next();
    int counter() const { return m_counter; }

private:
    int m_counter = 0;
};

// The files of number n in the writable directory (n is not checked).
NoteFiles noteFiles(int number);
// Deletes both files; a missing file is no fault.
void removeNoteFiles(const NoteFiles& files);
// Deletes one file (the recording, the outgoing note); a missing file is no fault, another failure is logged.
void removeVoiceFile(const std::string& path);

}  // namespace voice
