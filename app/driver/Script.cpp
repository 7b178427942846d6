// Parsing of UI scripts: tokens, selectors, states, durations and the commands' argument shapes.
#include "app/driver/Script.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/driver/TableCommands.h"

namespace driver {
namespace {

// 1048576 bytes. loadScript enforces it while reading; parseScript itself sets no limit on its
// content.
constexpr std::size_t kMaximumScriptBytes = 1u << 20;
// One day, 86400 s, itself still allowed. Durations in frames have their own bound in
// parseDuration.
constexpr double kMaximumSeconds = 24 * 3600.0;

// One word or quoted text of a line. The quoted flag has to survive tokenizing because keywords,
// selectors and @KEY count only when unquoted, and because "" is a real, empty argument.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line at spaces and tabs; a '#' outside quotes at the start of a word ends it (one inside a word,
// as in "tap KXMJ_HAND_0#3", belongs to the word). False with a reason for an unterminated quote or an
// unknown escape.
bool tokenize(std::string_view line, std::vector<Token>& tokens, std::string& source, std::string& reason) {
    // The first pass only finds where a comment starts. It must follow quotes and escapes just as
    // the splitting pass does, or a '#' inside a text would cut the line.
    std::size_t end = line.size();
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Steps over the escaped character, so \" does not end the quotes. A backslash at the very
        // end moves i past the line, which simply ends the loop.
        if (inQuotes && c == '\\') {
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '#' && !inQuotes && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            end = i;
            break;
        }
    }
    std::string_view body = line.substr(0, end);
    // Dropping a trailing '\r' lets files with CRLF line ends parse like those with LF.
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t' || body.back() == '\r'))
        body.remove_suffix(1);
    while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
    // Set before the splitting below can fail, so that parseScript can quote the command in its
    // error even for a bad token.
    source = std::string(body);

    std::size_t i = 0;
    // The second pass turns the trimmed body into tokens. Each round skips one blank or consumes
    // one whole token.
    while (i < body.size()) {
        if (body[i] == ' ' || body[i] == '\t') {
            ++i;
            continue;
        }
        Token token;
        if (body[i] == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < body.size()) {
                char c = body[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    token.text += c;
                    continue;
                }
                // A backslash with nothing after it leaves closed false, so it is reported as an
                // unterminated text.
                if (i >= body.size()) break;
                char escaped = body[i++];
                if (escaped == '"' || escaped == '\\') {
                    token.text += escaped;
                } else if (escaped == 'n') {
                    token.text += '\n';
                } else {
                    reason = std::string("unknown escape \\") + escaped;
                    return false;
                }
            }
            if (!closed) {
                reason = "unterminated text";
                return false;
            }
            // Refuses "a"b, which would otherwise become two tokens with no space between them.
            if (i < body.size() && body[i] != ' ' && body[i] != '\t') {
                reason = "a space expected after a text";
                return false;
            }
        } else {
            while (i < body.size() && body[i] != ' ' && body[i] != '\t') {
                // Refuses ab"c": a quote may only open a token, never continue one.
                if (body[i] == '"') {
                    reason = "a quote inside a word";
                    return false;
                }
                token.text += body[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// A token as a reason shows it: a text in quotes with its escapes, so a reason stays on one line.
std::string shown(const Token& token) {
    // Undoes the unescaping of tokenize, so the reason shows the text as it could be typed in a
    // script.
    if (!token.quoted) return token.text;
    std::string out = "\"";
    for (char c : token.text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Decodes each sequence and checks its lead byte, its continuation bytes and the resulting code
// point. Empty text is valid.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length. Length 0 marks a byte that
        // cannot start a sequence, such as a stray continuation byte 0x80 or anything from 0xF8
        // up.
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        // A sequence cut off by the end of the text is refused here, which keeps the reads of
        // text[i + k] in range.
        if (length == 0 || i + length > text.size()) return false;
        // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four.
        unsigned code = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. It rejects overlong
        // forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
        static constexpr unsigned kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Also refuses values above the Unicode range and the UTF-16 surrogates, which have no
        // valid UTF-8 form.
        if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Accepts a quoted literal or an unquoted @KEY. The key is only recorded with its flag, without
// checking that it exists. A lone @ is refused, since no key follows it.
bool parseText(const Token& token, Text& text, std::string& reason) {
    if (token.quoted) {
        text = {token.text, false};
        return true;
    }
    if (token.text.size() > 1 && token.text[0] == '@') {
        text = {token.text.substr(1), true};
        return true;
    }
    reason = "a text in double quotes or @KEY expected, not " + token.text;
    return false;
}

// Reads [not] NAME [TEXT] from index on and leaves index after the last token used, so the caller
// can go on with "within" or check for leftovers.
bool parseState(const std::vector<Token>& tokens, std::size_t& index, State& state, std::string& reason) {
    // A quoted "not" is no keyword; it falls to the check below and is refused.
    if (index < tokens.size() && !tokens[index].quoted && tokens[index].text == "not") {
        state.negated = true;
        ++index;
    }
    if (index >= tokens.size() || tokens[index].quoted) {
        reason = "a state expected (visible, enabled, checked, text, contains, matches, image)";
        return false;
    }
    static constexpr std::pair<std::string_view, StateKind> kinds[] = {
        {"visible", StateKind::Visible}, {"enabled", StateKind::Enabled},   {"checked", StateKind::Checked},
        {"text", StateKind::Text},       {"contains", StateKind::Contains}, {"matches", StateKind::Matches},
        {"image", StateKind::Image}};
    const std::string& name = tokens[index].text;
    bool known = false;
    for (const auto& [word, kind] : kinds) {
        if (word == name) {
            state.kind = kind;
            known = true;
        }
    }
    if (!known) {
        reason = "unknown state " + shown(tokens[index]);
        return false;
    }
    ++index;
    // These three states take no text. The others go on to require one.
    if (state.kind == StateKind::Visible || state.kind == StateKind::Enabled ||
        state.kind == StateKind::Checked)
        return true;
    if (index >= tokens.size()) {
        reason = "state " + name + " needs a text";
        return false;
    }
    if (!parseText(tokens[index++], state.argument, reason)) return false;
    // A literal pattern is compiled now, so a bad one fails the whole script before it starts. A
    // pattern named by @KEY has no value yet, and its pattern pointer stays null.
    if (state.kind == StateKind::Matches && !state.argument.scriptKey)
        return compilePattern(state.argument.value, state.pattern, reason);
    return true;
}

// No tokens left is a success and leaves hasDuration false, which marks that the script gave no
// time of its own. Otherwise exactly "within" and a duration are consumed, in seconds,
// milliseconds or frames; anything after them is left for parseCommand to refuse.
bool parseWithin(const std::vector<Token>& tokens, std::size_t& index, Command& command,
                 std::string& reason) {
    if (index >= tokens.size()) return true;
    if (tokens[index].quoted || tokens[index].text != "within" || index + 1 >= tokens.size()) {
        reason = "only \"within D\" may follow";
        return false;
    }
    if (!parseDuration(tokens[index + 1].text, command.duration)) {
        reason = "bad duration " + shown(tokens[index + 1]);
        return false;
    }
    command.hasDuration = true;
    index += 2;
    return true;
}

// Needs at least one token; parseScript skips empty lines. Each branch sets the kind and moves
// index past the tokens it has used, and the common check at the end refuses whatever remains. A
// new verb therefore has to advance index for each argument it accepts.
bool parseCommand(const std::vector<Token>& tokens, Command& command, std::string& reason) {
    const std::string& verb = tokens[0].text;
    std::size_t index = 1;
    // The subtraction is unsigned, so index must never pass tokens.size(). Check with need before
    // each unguarded tokens[index++].
    auto need = [&](std::size_t count) {
        if (tokens.size() - index >= count) return true;
        reason = "missing argument";
        return false;
    };
    auto selector = [&]() {
        if (!need(1)) return false;
        if (tokens[index].quoted) {
            reason = "a selector expected";
            return false;
        }
        return parseSelector(tokens[index++].text, command.selector, reason);
    };
    if (tokens[0].quoted) {
        reason = "a command expected";
        return false;
    }
    // Must come before the general wait, because "log" may also be a node's name. The third token
    // decides: wait log "ready" waits for a log text, while wait log visible falls through and
    // waits for a node called log.
    if (verb == "wait" && tokens.size() >= 3 && tokens[1].text == "log" && !tokens[1].quoted &&
        (tokens[2].quoted || tokens[2].text.rfind('@', 0) == 0)) {
        command.kind = CommandKind::WaitLog;
        index = 2;
        if (!parseText(tokens[index++], command.text, reason)) return false;
        if (!parseWithin(tokens, index, command, reason)) return false;
    } else if (verb == "wait" || verb == "expect") {
        command.kind = verb == "wait" ? CommandKind::Wait : CommandKind::Expect;
        if (!selector() || !parseState(tokens, index, command.state, reason)) return false;
        // Only wait takes a time. After an expect, "within" is still unread here and ends as an
        // unexpected token.
        if (command.kind == CommandKind::Wait && !parseWithin(tokens, index, command, reason)) return false;
    } else if (verb == "press" || verb == "print") {
        command.kind = verb == "press" ? CommandKind::Press : CommandKind::Print;
        if (!selector()) return false;
    } else if (verb == "type") {
        command.kind = CommandKind::Type;
        if (!selector() || !need(1) || !parseText(tokens[index++], command.text, reason)) return false;
    } else if (verb == "key") {
        command.kind = CommandKind::Key;
        if (!need(1)) return false;
        const std::string& name = tokens[index++].text;
        if (name == "back") {
            command.key = engine::KeyCode::Back;
        } else if (name == "return") {
            command.key = engine::KeyCode::Enter;
        } else {
            reason = "key back or key return expected";
            return false;
        }
    } else if (verb == "sleep" || verb == "limit") {
        command.kind = verb == "sleep" ? CommandKind::Sleep : CommandKind::Limit;
        if (!need(1)) return false;
        if (!parseDuration(tokens[index].text, command.duration)) {
            reason = "bad duration " + shown(tokens[index]);
            return false;
        }
        // Frames are fine for sleep but not for limit, which is measured on the wall clock.
        if (command.kind == CommandKind::Limit && command.duration.inFrames) {
            reason = "a limit is wall-clock time (s or ms)";
            return false;
        }
        command.hasDuration = true;
        ++index;
    } else if (verb == "screenshot" || verb == "report") {
        command.kind = verb == "screenshot" ? CommandKind::Screenshot : CommandKind::Report;
        if (!need(1) || !parseText(tokens[index++], command.text, reason)) return false;
    } else if (verb == "app") {
        command.kind = CommandKind::App;
        if (!need(1)) return false;
        const std::string& name = tokens[index++].text;
        if (name != "background" && name != "foreground") {
            reason = "app background or app foreground expected";
            return false;
        }
        command.background = name == "background";
    } else if (isTableCommand(verb)) {
        std::vector<std::string> arguments;
        for (std::size_t at = 1; at < tokens.size(); ++at) {
            // parseTableCommand receives plain strings and could not tell a quoted text from a
            // word, so quoted tokens are refused while the flag is still known.
            if (tokens[at].quoted) {
                reason = "unexpected " + shown(tokens[at]);
                return false;
            }
            arguments.push_back(tokens[at].text);
        }
        if (!parseTableCommand(verb, arguments, command, reason)) return false;
        // The table parser has checked its own argument count, so all tokens count as used for the
        // check at the end.
        index = tokens.size();
    } else if (verb == "exit") {
        command.kind = CommandKind::Exit;
        if (!need(1)) return false;
        const std::string& number = tokens[index++].text;
        int status = -1;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), status);
        // Comparing end with the end of the token refuses trailing characters: 5x stops after the
        // 5. An empty or non-numeric token is caught by the error code.
        if (error != std::errc() || end != number.data() + number.size() || status < 0 || status > 63) {
            reason = "exit status 0 to 63 expected";
            return false;
        }
        command.exitStatus = status;
    } else {
        reason = "unknown command";
        return false;
    }
    // Shared by all verbs: a token that no branch consumed is a mistake, not something to ignore.
    if (index != tokens.size()) {
        reason = "unexpected " + shown(tokens[index]);
        return false;
    }
    return true;
}

// Splits at '/' only. A path without one is returned whole.
std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Picks the unit from the suffix, then requires everything before it to be a number. duration is
// written only on success, so a caller's value survives a failure.
bool parseDuration(std::string_view text, Duration& duration) {
    std::string_view number = text;
    double scale = 0;
    bool frames = false;
    // Has to be tested before the single 's': 250ms ends in 's' too and would leave 250m as the
    // number.
    if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
        number = text.substr(0, text.size() - 2);
        scale = 0.001;
    } else if (text.size() > 1 && text.back() == 's') {
        number = text.substr(0, text.size() - 1);
        scale = 1;
    } else if (text.size() > 1 && text.back() == 'f') {
        number = text.substr(0, text.size() - 1);
        frames = true;
    } else {
        return false;
    }
    // Refuses the sign itself rather than the value, because -0s would pass the range check below
    // as zero.
    if (number.empty() || number.front() == '-' || number.front() == '+') return false;
    if (frames) {
        unsigned count = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
        // Frames are whole numbers: in 1.5f parsing stops at the point, so end does not reach the
        // end of the number and the text is refused. The cap is 86400000 frames.
        if (error != std::errc() || end != number.data() + number.size() || count > 24u * 3600u * 1000u)
            return false;
        duration = {0, count, true};
        return true;
    }
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars also reads inf and nan for a floating-point value, so the result must be checked
    // for being finite.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return false;
    // 250ms gives 250 * 0.001 = 0.25 s, and 1.5s gives 1.5 s. The limit applies after scaling, so
    // it is the same day for both units.
    double seconds = value * scale;
    if (seconds < 0 || seconds > kMaximumSeconds) return false;
    duration = {seconds, 0, false};
    return true;
}

// Scans the text for numbers that are too large before std::regex sees it, then compiles it.
// pattern is assigned only when compiling succeeds.
bool compilePattern(const std::string& text, std::shared_ptr<const std::regex>& pattern,
                    std::string& reason) {
    constexpr std::size_t kMaximumPatternBytes = 1000;
    constexpr unsigned long kMaximumRepeat = 1000;
    if (text.size() > kMaximumPatternBytes) {
        reason = "bad pattern: longer than 1000 bytes";
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            std::size_t digits = 0;
            // Counts the digits after a backslash: \12 has two and passes, \100 has three and is
            // refused.
            while (i + 1 + digits < text.size() && text[i + 1 + digits] >= '0' && text[i + 1 + digits] <= '9')
                ++digits;
            if (digits > 2) {
                reason = "bad pattern: a back-reference above 99";
                return false;
            }
            // Skips what the backslash escapes, so the brace in \{5000 is not taken for a repeat.
            i += digits > 0 ? digits : 1;
            continue;
        }
        // A number after '{' is the lower bound or exact count, one after ',' the upper bound, so
        // {2,5000} is caught at its comma. Braces are not tracked: digits after any unescaped
        // comma are held to the same limit.
        if (text[i] != '{' && text[i] != ',') continue;
        std::size_t end = i + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == i + 1) continue;
        std::string_view digits(text.data() + i + 1, end - i - 1);
        // The length test comes first and keeps std::stoul from overflowing on a long run of
        // digits. Leading zeros count, so 00005 is refused although its value is small.
        if (digits.size() > 4 || std::stoul(std::string(digits)) > kMaximumRepeat) {
            reason = "bad pattern: a repeat above 1000";
            return false;
        }
    }
    try {
        // The std::regex constructor throws on a syntax error; the handler turns that into a
        // reason, so callers only have to check the result.
        pattern = std::make_shared<const std::regex>(text, std::regex::ECMAScript);
    } catch (const std::regex_error& failure) {
        reason = std::string("bad pattern: ") + failure.what();
        return false;
    }
    return true;
}

// Splits off an optional [key=value], then cuts the rest at colons. selector is reset first, so
// nothing of an earlier parse remains, but after a failure it may be partly filled and should not
// be used.
bool parseSelector(std::string_view text, Selector& selector, std::string& reason) {
    selector = {};
    selector.source = std::string(text);
    std::string_view path = text;
    std::size_t open = text.find('[');
    if (open != std::string_view::npos) {
        // Allows one pair of brackets with ']' as the last character. A filter value can therefore
        // contain neither bracket.
        if (text.back() != ']' || text.find('[', open + 1) != std::string_view::npos ||
            text.find(']') != text.size() - 1) {
            reason = "a filter is [key=value] at the end of the selector";
            return false;
        }
        // For A:B[k=v], open is 3 and the size 8, so the filter is the 8 - 3 - 2 = 3 characters
        // from position 4: k=v.
        std::string_view filter = text.substr(open + 1, text.size() - open - 2);
        std::size_t equals = filter.find('=');
        // The key must not be empty but the value may be. The split is at the first '=', so later
        // ones belong to the value.
        if (equals == std::string_view::npos || equals == 0) {
            reason = "a filter is [key=value]";
            return false;
        }
        selector.hasFilter = true;
        selector.filterKey = std::string(filter.substr(0, equals));
        selector.filterValue = std::string(filter.substr(equals + 1));
        path = text.substr(0, open);
    } else if (text.find(']') != std::string_view::npos) {
        reason = "a stray ]";
        return false;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t colon = path.find(':', start);
        std::string_view step =
            path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        // Catches an empty selector as well as A::B, :A and A:, since each yields a step of no
        // characters.
        if (step.empty()) {
            reason = "an empty selector step";
            return false;
        }
        selector.steps.emplace_back(step);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return true;
}

// Goes through the content line by line and stops at the first mistake, so a returned script holds
// only commands that parsed completely.
std::optional<Script> parseScript(std::string_view content, const std::string& fileName, std::string& error) {
    Script script;
    script.fileName = fileName;
    int lineNumber = 0;
    std::size_t start = 0;
    // With <= the loop also runs once for empty content and for the empty rest after a final
    // newline. The end is the break on npos below.
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        std::string_view line =
            content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++lineNumber;
        std::vector<Token> tokens;
        std::string source, reason;
        // Checked before tokenizing, so texts, selectors and patterns in a script are known to be
        // valid UTF-8.
        bool ok = isValidUtf8(line);
        if (!ok) {
            reason = "not UTF-8";
        } else {
            ok = tokenize(line, tokens, source, reason);
        }
        // A blank or comment-only line yields no tokens and adds no command, yet it has been
        // counted, so line numbers match the file.
        if (ok && !tokens.empty()) {
            Command command;
            command.line = lineNumber;
            command.source = source;
            ok = parseCommand(tokens, command, reason);
            if (ok) script.commands.push_back(std::move(command));
        }
        if (!ok) {
            // source is still empty when the line was not UTF-8 and never reached tokenize. The
            // error then reads like demo.txt:3: line: not UTF-8.
            if (source.empty()) source = "line";
            error = fileName + ":" + std::to_string(lineNumber) + ": " + source + ": " + reason;
            return std::nullopt;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return script;
}

std::optional<Script> loadScript(const std::string& path, std::string& error) {
    std::string name = baseName(path);
    std::error_code ignored;
    std::ifstream in(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, ignored) || !in) {
        error = name + ":0: script: cannot be read";
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    // The last block is usually short: read() then fails, but gcount() is above 0 and the bytes
    // still have to be appended. The next round reads nothing and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Tested for each block, so an oversized file is given up at most one buffer past the
        // limit instead of being read whole.
        if (content.size() > kMaximumScriptBytes) {
            error = name + ":0: script: larger than 1 MiB";
            return std::nullopt;
        }
    }
    // The loop ends the same way at the end of the file and on a read error; bad() singles out the
    // error, so a truncated script is not run.
    if (in.bad()) {
        error = name + ":0: script: cannot be read";
        return std::nullopt;
    }
    return parseScript(content, name, error);
}

}  // namespace driver
