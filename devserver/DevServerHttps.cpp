// Start-up of the devserver's HTTPS side: the test CA under tls/, the app credentials in wechat-app.conf
// beside the database, the web-service stand-in and its listener, and the client's script values.
#include <ctime>
#include <filesystem>

#include "devserver/DevServer.h"
#include "engine/Log.h"

#ifndef MJ_DEVSERVER_SOURCE_DIR
// Without a value from the build, the default head images are looked for in heads under the
// working directory.
#define MJ_DEVSERVER_SOURCE_DIR "."
#endif

namespace devserver {

// Builds the side step by step and returns false at the first failure, leaving the finished steps
// for start() to undo.
bool DevServer::startHttps(const DevServerOptions& options, const std::string& databasePath,
                           const std::string& configPath, std::string& error) {
    namespace fs = std::filesystem;
    std::string tlsDirectory = options.tlsDirectory;
    if (tlsDirectory.empty()) {
        // Counts as success: start() goes on, with m_weChat and m_https left null and no script
        // values.
        if (databasePath == ":memory:") {
            engine::Log::write(engine::LogLevel::Info,
                               "devserver: in-memory database without a tls folder: no HTTPS");
            return true;
        }
        tlsDirectory = testAuthorityDirectory(databasePath);
    }
    // The certificate and the public base address both use this one address, so the name a client
    // connects to matches.
    const std::string address = m_config.connectAddress();
    if (!ensureTestAuthority(tlsDirectory, address, static_cast<int64_t>(std::time(nullptr)), m_authority,
                             error))
        return false;
    // The file lies next to the tls folder: an authority directory of /data/tls gives
    // /data/wechat-app.conf.
    const std::string appPath = (fs::path(m_authority.directory).parent_path() / "wechat-app.conf").string();
    WeChatApp app;
    if (!loadOrCreateWeChatApp(appPath, app, error)) return false;
    if (!m_weChatStore.open(m_store.database(), error)) return false;

    // A relative folder counts from the settings file, not the working directory: pics with
    // /srv/dev/a.conf gives /srv/dev/pics.
    std::string heads = m_config.wechat.headImagesDir;
    if (heads.empty())
        heads = std::string(MJ_DEVSERVER_SOURCE_DIR) + "/heads";
    else if (fs::path(heads).is_relative())
        heads = (fs::absolute(configPath).parent_path() / heads).string();

    m_weChat = std::make_unique<WeChatService>(m_config.wechat, m_weChatStore, app, std::string(), heads);
    // Faults are added before the listener starts, so they already apply to the first request.
    for (const HttpFault& fault : options.httpFaults) m_weChat->addFault(fault);
    m_https = std::make_unique<HttpsServer>(*m_loop, *m_weChat);
    if (!m_https->start(m_config.listenAddress, m_config.wechat.httpsPort, m_authority.certificatePem,
                        m_authority.keyPem, m_httpsPort, error))
        return false;
    const bool ipv6 = address.find(':') != std::string::npos;
    const std::string base =
        "https://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(m_httpsPort);
    m_weChat->setPublicBase(base);
    m_listening.push_back({"https server", m_config.listenAddress, m_httpsPort});
    // The secret stays in wechat-app.conf: the client's stand-in reads it from there.
    m_httpsValues = {{"WeiXinApiHost", base},      {"HttpCaFile", m_authority.caPath},
                     {"HeadImageHosts", base},     {"WeiXinAppId", app.appId},
                     {"WxStandInConfig", appPath}, {"OpenUrl", base + "/update"}};
    return true;
}

}  // namespace devserver
