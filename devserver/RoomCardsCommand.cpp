// The --add-room-cards command: one update of the account's room cards, nothing else started.
#include "devserver/RoomCardsCommand.h"

#include "devserver/AccountStore.h"
#include "devserver/TextCodec.h"

namespace devserver {

// Grants room cards straight in the account database: it opens the store, finds the account, adds
// the cards and prints the resulting balance. A step runs only when the one before it succeeded,
// and a failure prints its reason to err and returns 1.
int runAddRoomCards(const CommandLine& command, std::FILE* out, std::FILE* err) {
    AccountStore store;
    std::string error;
    const std::string path =
        command.options.databasePath.empty() ? AccountStore::defaultPath() : command.options.databasePath;
    if (!store.open(path, error)) {
        std::fprintf(err, "mahjong-devserver: %s\n", error.c_str());
        return 1;
    }
    // Account names are kept as the client sent them (GB18030); the command line is UTF-8.
    Account account;
    AccountStore::Result found = store.findByAccount(command.roomCardsAccount, account);
    std::string converted;
    // A name that converts to the same bytes, as plain ASCII does, would only repeat the first
    // lookup, so it is skipped.
    if (found == AccountStore::Result::NotFound && utf8ToGb18030(command.roomCardsAccount, converted) &&
        converted != command.roomCardsAccount)
        found = store.findByAccount(converted, account);
    // A bot's account is reported as missing, which keeps grants to players.
    if (found == AccountStore::Result::NotFound || (found == AccountStore::Result::Ok && account.bot)) {
        std::fprintf(err, "mahjong-devserver: no account %s\n", command.roomCardsAccount.c_str());
        return 1;
    }
    int64_t balance = 0;
    // Lookup failures other than NotFound end here too; the short circuit keeps addRoomCards from
    // running with a userId no lookup filled.
    if (found != AccountStore::Result::Ok ||
        store.addRoomCards(account.userId, command.roomCards, balance) != AccountStore::Result::Ok) {
        std::fprintf(err, "mahjong-devserver: cannot add room cards: %s\n", store.lastError().c_str());
        return 1;
    }
    std::fprintf(out, "account %s (user %u): %lld room cards\n", command.roomCardsAccount.c_str(),
                 account.userId, static_cast<long long>(balance));
    return 0;
}

}  // namespace devserver
