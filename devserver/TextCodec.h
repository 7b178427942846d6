// Text conversion for the wire: the devserver keeps its settings in UTF-8 and sends GB18030, converted with
// iconv; fixed record fields are filled so that a NUL always fits within the field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace devserver {

// UTF-8 to GB18030. False (out emptied) when the input is not valid UTF-8.
bool utf8ToGb18030(std::string_view utf8, std::string& out);
// GB18030 to UTF-8, for log lines. False (out emptied) when the input is not valid GB18030.
bool gb18030ToUtf8(std::string_view gb18030, std::string& out);

// A text a client sent in a name field, made fit for a GB18030 field. This client fills names with the
// UTF-8 it has (cut by bytes, so the last character may be split) while reading them back as GB18030; a
// received text that is valid UTF-8 with non-ASCII characters is therefore converted (a split last
// character dropped), anything else is taken as GB18030 already and returned unchanged.
std::string receivedTextToGb18030(std::string_view received);

// Nicknames are stored as UTF-8 and travel as GB18030. A received one that is no GB18030 text is refused
// (false, out emptied); one to send that cannot be converted (a row written before names were decoded)
// goes out empty.
bool nicknameFromWire(std::string_view gb18030, std::string& utf8);
std::string nicknameForWire(std::string_view utf8);
// A nickname stored as received by an earlier release, as UTF-8: UTF-8 is kept (a last character cut by
// the sender's byte limit is dropped), GB18030 is converted, anything else becomes empty.
std::string legacyNicknameToUtf8(std::string_view stored);

// The longest prefix of a GB18030 text that has at most maxBytes bytes and ends on a character boundary.
std::string_view gb18030Prefix(std::string_view gb18030, size_t maxBytes);

// Writes text into a fixed field of width bytes: cut on a character boundary to width - 1 bytes, the rest
// of the field zero-filled, so the text is always NUL-terminated within its field.
void putFixedText(void* field, size_t width, std::string_view gb18030);

// The text of a received fixed field: the bytes before the first NUL. Returns false when
// the field holds no NUL (a sender must terminate every text within its field).
bool takeFixedText(const void* field, size_t width, std::string& out);

}  // namespace devserver
