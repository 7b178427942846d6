// The desktop stand-in of the WeChat app's authorisation: one worker thread asks "<host>/connect/authorize"
// of the open API's stand-in with the app id of the file "WxStandInConfig" names, and answers through the
// bridge's callbacks (posted to the main thread) as the Java part would.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct WxAuthoriseRequest {
    std::string host;  // https://host[:port]
    std::string caFile;
    long timeoutMilliseconds = 15000;
    std::string configFile;
    std::string user;
};

// Starts the worker; false (nothing started) while the last one still runs. It ends in exactly one of
// postWxLoginGetAccessToken("appid:secret:code:authorization_code") and postWxLoginGetFailToken("refused"
// or "unavailable"). The worker is joined before the next start and at exit.
bool startWxAuthorise(WxAuthoriseRequest request);
// Whether a worker is running.
bool isWxAuthoriseRunning();
// Waits for the worker (tests, exit).
void joinWxAuthorise();

// The open API's answer to "/connect/authorize", read for the state it was asked with.
struct WxAuthoriseReply {
    std::string code;     // set when the reply is an object with a text "code" (no ':') and this "state"
    std::string failure;  // else "refused" (errcode 40101) or "unavailable" (any other reply)
};
// Parses body iteratively (no recursion on hostile nesting); logs a refusal by its errcode alone.
WxAuthoriseReply readWxAuthoriseReply(std::string_view body, std::string_view state);

// The login name of the desktop's user, else "desktop".
std::string wxLoginName();
// "HttpTimeOut" of the script values (1 to 600 seconds, else 15).
int wxTimeOutSeconds();

}  // namespace platform
