#include "platform/cloud/dropbox_v2_session.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <chrono>
#include <future>
#include <thread>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_transfer.h"
#include "platform/cloud/dropbox_v2_rest_client.h"

DropboxV2Session::DropboxV2Session(std::string appKey, std::string appSecret, std::string root,
                                   DropboxAddresses addresses)
    : DropboxLinkedSession(std::move(appKey), std::move(appSecret), std::move(root),
                           std::move(addresses), kSecretSchema) {}

std::optional<std::pair<std::string, DropboxV2Account>> DropboxV2Session::account(
    const std::string& userId) {
    auto found = credentials(userId);
    if (!found || !found->second.count("access") || !found->second.count("refresh"))
        return std::nullopt;
    return std::pair(found->first,
                     DropboxV2Account{found->second["access"], found->second["refresh"]});
}

void DropboxV2Session::keepAccessToken(const std::string& userId, const std::string& accessToken) {
    auto found = credentials(userId);
    if (!found) return;
    found->second["access"] = accessToken;
    // A refresh is silent; a token not kept is simply refreshed again next time.
    keepCredentials(userId, found->second, true);
}

bool DropboxV2Session::handleOpenURL(const std::string& url) {
    const cloud::LinkCallback callback = cloud::parseTokenCallback(url, appKey());
    switch (callback.kind) {
        case cloud::LinkCallback::None:
            return false;
        case cloud::LinkCallback::Cancel:
            forgetNonce();
            verifier_.reset();
            return true;
        case cloud::LinkCallback::Connect:
            break;
    }
    if (!spendNonce(callback)) return false;
    const std::optional<std::string> verifier = std::exchange(verifier_, std::nullopt);
    if (callback.code.empty() || !verifier || !cloud::isAcceptedBaseURL(addresses().api))
        return true;
    cloud::HttpRequest request;
    request.url = cloud::trimmedBase(addresses().api) + "/oauth2/token";
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.body = cloud::formBody({{"grant_type", "authorization_code"},
                                    {"code", callback.code},
                                    {"code_verifier", *verifier},
                                    {"redirect_uri", cloud::tokenRedirectURI(appKey())},
                                    {"client_id", appKey()},
                                    {"client_secret", appSecret()}});
    // The person has just come back from the browser and waits for the button to change: the
    // exchange is short, and the UI keeps painting meanwhile.
    auto exchange = std::async(std::launch::async, [request] { return cloud::post(request); });
    while (exchange.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    const cloud::HttpAnswer answer = exchange.get();
    if (!answer.transferred || answer.status != 200) return true;
    const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
    const auto text = [&](const char* name) {
        return json.is_object() && json.contains(name) && json[name].is_string()
                   ? json[name].get<std::string>()
                   : std::string();
    };
    const std::string access = text("access_token");
    const std::string refresh = text("refresh_token");
    const std::string accountId = text("account_id");
    if (!cloud::isProtocolToken(access) || !cloud::isProtocolToken(refresh) ||
        !cloud::isProtocolToken(accountId))
        return true;
    keepCredentials(accountId, {{"access", access}, {"refresh", refresh}});
    return true;
}

void DropboxV2Session::linkUserIdFromController(const std::string&, const id&) {
    const std::string& nonce = startNonce();
    verifier_ = cloud::makeCodeVerifier();
    openSignIn({}, cloud::authorizeURL(addresses().web, appKey(), cloud::codeChallenge(*verifier_),
                                       nonce));
}

std::shared_ptr<DBRestClient> DropboxV2Session::makeRestClient() {
    return std::make_shared<DropboxV2RestClient>(
        std::static_pointer_cast<DropboxV2Session>(weak_from_this().lock()));
}
