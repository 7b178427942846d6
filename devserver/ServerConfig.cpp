// Parsing and checking of devserver.conf.
#include "devserver/ServerConfig.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>

#include "devserver/TextCodec.h"
#include "net/DeploymentConfig.h"

#ifndef MJ_DEVSERVER_SOURCE_DIR
// Turns the text settings into a checked ServerConfig. Settings are loaded from a path, or handed
// over already loaded, and pass through a Reader that parses numbers, converts client texts to
// GB18030 and words the errors. Fixed keys are read by name first; a scan over all keys then
// collects the numbered and named families and refuses unknown keys. Limits and links between
// entries are checked last, since they need the complete lists. The first problem stops the work,
// and the caller's config is replaced only after every check has passed.
#define MJ_DEVSERVER_SOURCE_DIR "."
#endif

namespace devserver {
namespace {

// Removes spaces and tabs only, so other white space stays part of the text. The result is a view
// into the caller's characters and must not outlive them; text of blanks alone becomes empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Accepts the text only if the whole of it, blanks at the ends aside, is a decimal number that
// fits Number. For a uint16_t "80" passes, while "80x", "-1", "70000" and an empty text fail. On
// failure the caller's value stays as it was.
template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    text = trim(text);
    Number parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars stops quietly at the first character it cannot use, so the end pointer must be
    // compared to refuse "80x".
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    value = parsed;
    return true;
}

// Splits "a, b, c, rest" into count - 1 fields and the rest (which may itself hold commas).
bool splitFields(std::string_view text, size_t count, std::vector<std::string_view>& fields) {
    // The vector is reused between calls, so fields of an earlier line must go first. The new ones
    // are views into text and are valid only as long as it is.
    fields.clear();
    // Cuts at the first count - 1 commas. With count 2, "3, Four, fast" gives "3" and "Four,
    // fast".
    for (size_t i = 0; i + 1 < count; ++i) {
        const size_t comma = text.find(',');
        // Too few commas: the fields cut so far stay in the vector, so callers may index it only
        // after a true result.
        if (comma == std::string_view::npos) return false;
        fields.push_back(trim(text.substr(0, comma)));
        text = text.substr(comma + 1);
    }
    // The rest may be empty and still counts as a field; callers that need a name check for that
    // themselves.
    fields.push_back(trim(text));
    return true;
}

// Reads single settings into their targets and writes the reason for a refusal into the caller's
// error string. It holds references only, so the settings and the string must outlive it. A
// missing key is no error: the target keeps its value, which is how defaults survive.
class Reader {
public:
    Reader(const net::DeploymentConfig& settings, std::string& error)
        : m_settings(settings), m_error(error) {}

    // Always returns false, so a caller can report and leave in one statement. The message names
    // the settings' origin, then the key, then the problem.
    bool fail(const std::string& key, const std::string& problem) {
        m_error = m_settings.origin() + ": " + key + " " + problem;
        return false;
    }

    // Both bounds are inclusive. Callers name Number explicitly so that the literal bounds take
    // the target's type instead of being deduced as int.
    template <typename Number>
    bool number(const std::string& key, Number& target, Number minimum, Number maximum) {
        const auto value = m_settings.value(key);
        if (!value) return true;
        // Parsing into a local keeps an out-of-range number away from the target.
        Number parsed{};
        if (!parseNumber(*value, parsed) || parsed < minimum || parsed > maximum)
            return fail(
                key, "must be a number from " + std::to_string(minimum) + " to " + std::to_string(maximum));
        target = parsed;
        return true;
    }

    // Only an absent key keeps the default; a key with an empty value still goes through the
    // conversion.
    bool text(const std::string& key, std::string& target) {
        const auto value = m_settings.value(key);
        if (!value) return true;
        return convert(key, *value, target);
    }

    // Texts are held in GB18030 from here on, so the later length checks count GB18030 bytes, not
    // the UTF-8 bytes seen in the file. A common Chinese character takes two bytes instead of
    // three.
    bool convert(const std::string& key, std::string_view utf8, std::string& target) {
        if (!utf8ToGb18030(utf8, target)) return fail(key, "is not valid UTF-8 text");
        return true;
    }

private:
    const net::DeploymentConfig& m_settings;
    std::string& m_error;
};

// substr cuts at the end of a shorter text, so a text shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Looks for devserver/devserver.conf beside the executable and then in each directory above it, so
// the nearest one wins. For /srv/build/bin/server it tries /srv/build/bin, /srv/build, /srv and /.
// If none has it, the path falls back to the source directory set at build time.
std::string ServerConfig::defaultPath() {
    namespace fs = std::filesystem;
    std::error_code error;
    // With an error code this overload reports failure without throwing, so a system without /proc
    // goes on to the fallback.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        for (fs::path directory = executable.parent_path(); !directory.empty();
             directory = directory.parent_path()) {
            const fs::path candidate = directory / "devserver" / "devserver.conf";
            if (fs::exists(candidate)) return candidate.string();
            // The parent of the root directory is the root itself, so the loop would never end
            // without this stop.
            if (directory == directory.root_path()) break;
        }
    }
    // Existence is not checked here; a missing file shows up when the path is loaded.
    return (fs::path(MJ_DEVSERVER_SOURCE_DIR) / "devserver.conf").string();
}

// Keeps reading the file apart from checking its contents, so fromSettings can also be used on
// settings that are already in memory.
bool ServerConfig::load(const std::string& path, ServerConfig& config, std::string& error) {
    net::DeploymentConfig settings;
    if (!settings.load(path, error)) return false;
    return fromSettings(settings, config, error);
}

// Fills a local result in stages: default texts, fixed keys, the scan over all keys, limits,
// sorting and the check of kind references. On a false return config is untouched and error holds
// the first problem found.
bool ServerConfig::fromSettings(const net::DeploymentConfig& settings, ServerConfig& config,
                                std::string& error) {
    ServerConfig result;
    Reader reader(settings, error);
    // This table is used twice: to read the texts and, in the scan below, to recognise their keys.
    // A text added here is therefore known in both places. The targets point into result, which
    // must stay in place while the table is in use.
    const struct {
        const char* key;
        std::string* target;
    } texts[] = {
        {"text.weixin", &result.weixinText},
        {"text.system", &result.systemText},
        {"tip.buy", &result.buyTip},
        {"tip.system", &result.sysTip},
        {"message.unknown_account", &result.messages.unknownAccount},
        {"message.wrong_password", &result.messages.wrongPassword},
        {"message.account_exists", &result.messages.accountExists},
        {"message.invalid_account", &result.messages.invalidAccount},
        {"message.server_fault", &result.messages.serverFault},
        {"message.modify_done", &result.messages.modifyDone},
        {"message.modify_refused", &result.messages.modifyRefused},
        {"message.modify_invalid", &result.messages.modifyInvalid},
        {"message.notice_missing", &result.messages.noticeMissing},
        {"message.user_missing", &result.messages.userMissing},
        {"message.spreader_done", &result.messages.spreaderDone},
        {"message.spreader_refused", &result.messages.spreaderRefused},
        {"message.record_credential_refused", &result.messages.recordCredentialRefused},
        {"message.record_room_refused", &result.messages.recordRoomRefused},
        {"message.game_logon_refused", &result.messages.gameLogonRefused},
        {"message.no_seat", &result.messages.noSeat},
        {"message.seat_refused", &result.messages.seatRefused},
        {"message.game_running", &result.messages.gameRunning},
        {"message.room_missing", &result.messages.roomMissing},
        {"message.room_full", &result.messages.roomFull},
        {"message.join_limited", &result.messages.joinLimited},
        {"message.room_cards_short", &result.messages.roomCardsShort},
        {"message.room_rules_invalid", &result.messages.roomRulesInvalid},
        {"message.already_in_room", &result.messages.alreadyInRoom},
        {"message.no_free_table", &result.messages.noFreeTable},
        {"message.no_room_to_repeat", &result.messages.noRoomToRepeat},
        {"message.nickname_invalid", &result.messages.nicknameInvalid},
        {"message.room_owned", &result.messages.roomOwned},
        {"message.room_dissolved", &result.messages.roomDissolved},
    };
    // Defaults in plain ASCII; the shipped devserver.conf gives the Chinese texts the client shows.
    const std::pair<std::string*, const char*> defaults[] = {
        {&result.messages.unknownAccount, "Account not found."},
        {&result.messages.wrongPassword, "Wrong password."},
        {&result.messages.accountExists, "The account already exists."},
        {&result.messages.invalidAccount, "Invalid account name or password."},
        {&result.messages.serverFault, "The server cannot serve this request now."},
        {&result.messages.modifyDone, "Saved."},
        {&result.messages.modifyRefused, "The password does not match."},
        {&result.messages.modifyInvalid, "A text is too long for its field."},
        {&result.messages.noticeMissing, "No such notice."},
        {&result.messages.userMissing, "No such user."},
        {&result.messages.spreaderDone, "Bound."},
        {&result.messages.spreaderRefused, "The spreader cannot be bound."},
        {&result.messages.recordCredentialRefused, "Log on again to see your records."},
        {&result.messages.recordRoomRefused, "This room has no record of yours."},
        {&result.messages.gameLogonRefused, "The user id or the password is wrong."},
        {&result.messages.noSeat, "No free seat."},
        {&result.messages.seatRefused, "This seat cannot be taken."},
        {&result.messages.gameRunning, "The game is running."},
        {&result.messages.roomMissing, "No room has this number."},
        {&result.messages.roomFull, "The room is full."},
        {&result.messages.joinLimited, "Too many failed joins; try again in a minute."},
        {&result.messages.roomCardsShort, "Not enough room cards."},
        {&result.messages.roomRulesInvalid, "These rules are not offered."},
        {&result.messages.alreadyInRoom, "You are already in a room."},
        {&result.messages.noFreeTable, "No table is free; try later."},
        {&result.messages.noRoomToRepeat, "There is no finished room to repeat."},
        {&result.messages.nicknameInvalid, "The nickname is not readable text."},
        {&result.messages.roomOwned, "Your room has not started yet; play or dissolve it first."},
        {&result.messages.roomDissolved, "The room was dissolved by its creator."},
    };
    // Defaults must go in before the settings are read; the other way round they would overwrite
    // the configured messages. The text.* and tip.* targets have no entry here and keep the values
    // ServerConfig starts with.
    for (const auto& [target, text] : defaults) *target = text;
    for (const auto& entry : texts) {
        if (!reader.text(entry.key, *entry.target)) return false;
    }

    // An absent key keeps the default address, while a key with nothing after it is refused. The
    // address is stored as written, without the GB18030 conversion.
    if (auto address = settings.value("listen_address")) {
        if (address->empty()) return reader.fail("listen_address", "is empty");
        result.listenAddress = *address;
    }
    // The chain stops at the first setting that fails, with its reason already in error. Types and
    // bounds belong together: game_seed is an int64_t so that it can hold both -1 and the full
    // 32-bit range, and self-play takes a negative seed as a request for a random one.
    if (!reader.number<uint16_t>("login_port", result.loginPort, 0, 65535) ||
        !reader.number<uint32_t>("review_version", result.reviewVersion, 0,
                                 std::numeric_limits<uint32_t>::max()) ||
        !reader.number<int64_t>("new_account_room_cards", result.newAccountRoomCards, 0, 1000000000) ||
        !reader.number<int>("max_connections", result.limits.maxConnections, 1, 100000) ||
        !reader.number<int>("login_idle_seconds", result.limits.loginIdleSeconds, 1, 86400) ||
        !reader.number<size_t>("output_limit_bytes", result.limits.outputBytes, 20480, size_t{1} << 30) ||
        !reader.number<uint16_t>("game_table_count", result.game.tableCount, 1, 1024) ||
        !reader.number<int>("detect_interval_milliseconds", result.game.detectIntervalMilliseconds, 50,
                            600000) ||
        !reader.number<int>("detect_misses", result.game.detectMisses, 1, 100) ||
        !reader.number<int>("bot_delay_milliseconds", result.game.botDelayMilliseconds, 0, 3600000) ||
        !reader.number<int>("max_connections_per_address", result.limits.maxPerAddress, 1, 100000) ||
        !reader.number<int>("packet_timeout_seconds", result.limits.packetSeconds, 1, 3600) ||
        !reader.number<int>("password_workers", result.passwords.workers, 1, 64) ||
        !reader.number<int>("password_failure_limit", result.passwords.failureLimit, 1, 1000) ||
        !reader.number<int>("password_failure_seconds", result.passwords.failureSeconds, 1, 86400) ||

        !reader.number<int>("bot_think_milliseconds", result.game.botThinkMilliseconds, 0, 600000) ||
        !reader.number<int>("turn_timeout_milliseconds", result.game.turnTimeoutMilliseconds, 100, 3600000) ||
        !reader.number<int64_t>("game_seed", result.game.seed, -1, std::numeric_limits<uint32_t>::max()) ||
        !reader.number<int>("dismiss_vote_seconds", result.game.dismissVoteSeconds, 1, 3600) ||
        !reader.number<int>("room_end_linger_seconds", result.game.roomEndLingerSeconds, 0, 86400) ||
        !reader.number<int>("empty_room_minutes", result.game.emptyRoomMinutes, 0, 10080))
        return false;
    // Only the exact words count, so "On" or "true" is refused instead of being read as off.
    if (auto handLog = settings.value("hand_log")) {
        if (*handLog == "on")
            result.game.handLog = true;
        else if (*handLog == "off")
            result.game.handLog = false;
        else
            return reader.fail("hand_log", "must be on or off");
    }
    if (auto bots = settings.value("bots")) {
        if (*bots == "on")
            result.game.bots = true;
        else if (*bots == "off")
            result.game.bots = false;
        else
            return reader.fail("bots", "must be on or off");
    }
    if (auto strength = settings.value("password_strength")) {
        if (!parsePasswordStrength(*strength, result.passwordStrength))
            return reader.fail("password_strength", "must be standard, interactive, moderate or minimum");
    }

    // The scan below refuses keys it does not know, so each fixed key read above must be listed
    // here too. One that is read but not listed would make every file that uses it fail.
    static const char* const kPlainKeys[] = {"listen_address",
                                             "login_port",
                                             "review_version",
                                             "new_account_room_cards",
                                             "max_connections",
                                             "login_idle_seconds",
                                             "output_limit_bytes",
                                             "password_strength",
                                             "game_table_count",
                                             "detect_interval_milliseconds",
                                             "detect_misses",
                                             "bots",
                                             "bot_delay_milliseconds",
                                             "max_connections_per_address",
                                             "packet_timeout_seconds",
                                             "password_workers",
                                             "password_failure_limit",
                                             "password_failure_seconds",
                                             "bot_think_milliseconds",
                                             "turn_timeout_milliseconds",
                                             "game_seed",
                                             "hand_log",
                                             "dismiss_vote_seconds",
                                             "room_end_linger_seconds",
                                             "empty_room_minutes"};
    // Keyed by number, so marquee.2 comes before marquee.10, which the order of the key texts
    // would reverse. Keys such as marquee.1 and marquee.01 parse to the same number and share one
    // slot.
    std::map<int, std::string> marquee;
    std::vector<std::string_view> fields;
    // Visits every key in the settings, so a misspelt one is reported instead of silently leaving
    // a default in force.
    for (const auto& [key, value] : settings.values()) {
        const std::string_view name = key;
        if (std::find(std::begin(kPlainKeys), std::end(kPlainKeys), name) != std::end(kPlainKeys)) continue;
        // Texts were already read and converted above; they only need to be recognised here.
        if (std::any_of(std::begin(texts), std::end(texts),
                        [&](const auto& entry) { return name == entry.key; }))
            continue;
        if (isWeChatSettingKey(name)) {
            std::string problem;
            // The reason comes back apart from the key, and the Reader joins both into the usual
            // message.
            if (!readWeChatSetting(name, value, result.wechat, problem)) return reader.fail(key, problem);
        } else if (startsWith(name, "kind.")) {
            GameKindEntry kind;
            // Parsing as uint16_t limits the sort id to 0 to 65535 before it is copied into the
            // entry.
            uint16_t sort = 0;
            // For "kind.7 = 2, Four, fast" the id is 7, the sort id 2 and the name "Four, fast".
            // The order of the tests matters: fields may be indexed only once splitFields has
            // returned true.
            if (!parseNumber(name.substr(5), kind.kindId) || !splitFields(value, 2, fields) ||
                !parseNumber(fields[0], sort) || fields[1].empty())
                return reader.fail(key, "must read kind.<id> = <sort id>, <name>");
            kind.sortId = sort;
            if (!reader.convert(key, fields[1], kind.name)) return false;
            result.kinds.push_back(std::move(kind));
        } else if (startsWith(name, "server.")) {
            GameServerEntry server;
            // The first four commas separate the numbers and the rest is the name, which may hold
            // commas but not be empty. Each number must fit the type of its member, so one too
            // large is refused and not cut down.
            if (!parseNumber(name.substr(7), server.serverId) || !splitFields(value, 5, fields) ||
                !parseNumber(fields[0], server.kindId) || !parseNumber(fields[1], server.serverType) ||
                !parseNumber(fields[2], server.port) || !parseNumber(fields[3], server.sortId) ||
                fields[4].empty())
                return reader.fail(key,
                                   "must read server.<id> = <kind id>, <type>, <port>, <sort id>, <name>");
            // Private rooms are numbered (server id + 10) * 10000 + n: six digits only up to id 89.
            if ((server.serverType & 8) != 0 && server.serverId > 89)
                return reader.fail(key, "is a private-room server and needs an id from 0 to 89");
            if (!reader.convert(key, fields[4], server.name)) return false;
            result.servers.push_back(std::move(server));
        } else if (startsWith(name, "marquee.")) {
            int order = 0;
            // The number only sets the place in the list. It may be negative and may leave gaps.
            if (!parseNumber(name.substr(8), order))
                return reader.fail(key, "must read marquee.<number> = <text>");
            if (!reader.convert(key, value, marquee[order])) return false;
        } else if (startsWith(name, "notice.") && name.size() > 7) {
            std::string noticeKey;
            std::string text;
            // The key is converted along with the text, so notices are stored under GB18030 bytes
            // and the length check after this counts those. A bare "notice." has no key, fails the
            // length test of its branch and is refused as unknown.
            if (!reader.convert(key, name.substr(7), noticeKey) || !reader.convert(key, value, text))
                return false;
            // The request carries the key in a 32-byte field with its terminator.
            if (noticeKey.size() > 31) return reader.fail(key, "has a key longer than 31 bytes");
            result.notices[noticeKey] = std::move(text);
        } else {
            // Ends the chain of families: whatever matched none of them is an error, not a
            // warning.
            return reader.fail(key, "is not a devserver setting");
        }
    }
    // The map yields its entries in ascending order and the numbers are dropped: marquee.10 and
    // marquee.20 become the first and second text.
    for (auto& [order, text] : marquee) result.marquee.push_back(std::move(text));
    // Bounds that keep every reply within one packet and the whole logon burst under the client's
    // 20480-byte receive area.
    const struct {
        const char* key;
        size_t count;
        size_t limit;
    } counts[] = {{"kind.*", result.kinds.size(), kMaximumKinds},
                  {"server.*", result.servers.size(), kMaximumServers},
                  {"marquee.*", result.marquee.size(), kMaximumMarquee}};
    // Counted after the scan, when the lists are complete, so the message names the whole family
    // and not a single key.
    for (const auto& entry : counts) {
        if (entry.count > entry.limit)
            return reader.fail(entry.key, "lists more than " + std::to_string(entry.limit) + " entries");
    }
    for (const std::string& text : result.marquee) {
        // The longest text accepted is one byte under the constant, as the message says, whereas
        // the limits below accept a text of exactly their constant.
        if (text.size() >= kMarqueeTextBytes)
            return reader.fail("marquee.*",
                               "has a text over " + std::to_string(kMarqueeTextBytes - 1) + " bytes");
    }
    // The texts are held by reference, so nothing is copied, and the table reads result as the
    // settings left it.
    const struct {
        const char* key;
        const std::string& text;
    } bounded[] = {{"text.weixin", result.weixinText},
                   {"text.system", result.systemText},
                   {"tip.buy", result.buyTip},
                   {"tip.system", result.sysTip}};
    for (const auto& entry : bounded) {
        if (entry.text.size() > kMaximumTextBytes)
            return reader.fail(entry.key, "is longer than " + std::to_string(kMaximumTextBytes) + " bytes");
    }
    // Notices have names of their own, so they are checked one by one and the message names the
    // one that is too long.
    for (const auto& [key, text] : result.notices) {
        if (text.size() > kMaximumNoticeBytes)
            return reader.fail("notice." + key,
                               "is longer than " + std::to_string(kMaximumNoticeBytes) + " bytes");
    }
    // Sorting compares the numeric ids, so kind 9 comes before kind 10 whatever order the scan met
    // them in.
    std::sort(result.kinds.begin(), result.kinds.end(),
              [](const auto& a, const auto& b) { return a.kindId < b.kindId; });
    std::sort(result.servers.begin(), result.servers.end(),
              [](const auto& a, const auto& b) { return a.serverId < b.serverId; });
    // This has to wait until the scan is over, since a server's key may be visited before the key
    // of its kind. A server without a matching kind fails the whole configuration.
    for (const GameServerEntry& server : result.servers) {
        const bool known = std::any_of(result.kinds.begin(), result.kinds.end(),
                                       [&](const auto& kind) { return kind.kindId == server.kindId; });
        if (!known) return reader.fail("server." + std::to_string(server.serverId), "names an unknown kind");
    }
    // The only write to the caller's config. The tables above still point into result, so none of
    // them may be used after this move.
    config = std::move(result);
    return true;
}

}  // namespace devserver
