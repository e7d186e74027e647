#include "platform/cloud/dropbox_v1_session.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_v1_rest_client.h"
#include "platform/foundation/application_workspace.h"
#include "platform/services/secret_store.h"
#include "platform/uikit/ui_alert_view.h"

namespace {

void showAlert(const std::string& title, const std::string& message) {
    auto alert =
        std::make_shared<UIAlertView>(title, message, nullptr, "Okay", std::vector<std::string>{});
    alert->show();
}

// The kept form: {"<user id>": {"token": …, "secret": …}, …}. Anything else reads as no
// account.
std::map<std::string, DropboxAccount> accountsFromText(const std::string& text) {
    std::map<std::string, DropboxAccount> accounts;
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return accounts;
    for (const auto& [userId, entry] : json.items()) {
        if (!entry.is_object() || !entry.contains("token") || !entry.contains("secret") ||
            !entry["token"].is_string() || !entry["secret"].is_string())
            continue;
        accounts[userId] = {entry["token"].get<std::string>(), entry["secret"].get<std::string>()};
    }
    return accounts;
}

}  // namespace

DropboxV1Session::DropboxV1Session(std::string appKey, std::string appSecret, std::string root,
                                   DropboxAddresses addresses)
    : DBSession(std::move(appKey), std::move(appSecret), std::move(root)),
      addresses_(std::move(addresses)) {}

std::map<std::string, DropboxAccount>& DropboxV1Session::accounts() {
    if (!accounts_) {
        const auto text = services::lookupSecret(kSecretSchema, appKey());
        accounts_ = text ? accountsFromText(*text) : std::map<std::string, DropboxAccount>{};
    }
    return *accounts_;
}

bool DropboxV1Session::storeAccounts() {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [userId, account] : accounts())
        json[userId] = {{"token", account.token}, {"secret", account.tokenSecret}};
    return services::storeSecret(kSecretSchema, appKey(), "Quarvel Dropbox link " + appKey(),
                                 json.dump());
}

bool DropboxV1Session::isLinked() { return !accounts().empty(); }

std::optional<std::pair<std::string, DropboxAccount>> DropboxV1Session::account(
    const std::string& userId) {
    auto& linked = accounts();
    auto found = userId.empty() ? linked.begin() : linked.find(userId);
    if (found == linked.end()) return std::nullopt;
    return *found;
}

bool DropboxV1Session::handleOpenURL(const std::string& url) {
    const cloud::LinkCallback callback = cloud::parseLinkCallback(url, appKey());
    switch (callback.kind) {
        case cloud::LinkCallback::None:
            return false;
        case cloud::LinkCallback::Cancel:
            nonce_.reset();
            return true;
        case cloud::LinkCallback::Connect:
            break;
    }
    // Only the answer to our own request, and only once: a page cannot link an account of its
    // choosing, and a recorded call-back cannot be replayed.
    if (!nonce_ || !callback.hasState || !cloud::equalInConstantTime(callback.state, *nonce_))
        return false;
    nonce_.reset();
    if (callback.token.empty() || callback.tokenSecret.empty() || callback.userId.empty())
        return true;
    auto& linked = accounts();
    const auto earlier = linked.find(callback.userId);
    const std::optional<DropboxAccount> previous =
        earlier == linked.end() ? std::nullopt : std::optional(earlier->second);
    linked[callback.userId] = {callback.token, callback.tokenSecret};
    if (!storeAccounts()) {
        if (previous)
            linked[callback.userId] = *previous;
        else
            linked.erase(callback.userId);
        showAlert("Dropbox Not Linked",
                  "No secret store is available on this desktop, so the Dropbox account was not "
                  "kept.");
    }
    return true;
}

void DropboxV1Session::linkFromController(const id& controller) {
    linkUserIdFromController({}, controller);
}

void DropboxV1Session::linkUserIdFromController(const std::string&, const id&) {
    nonce_ = cloud::makeNonce();
    auto& workspace = foundation::defaultWorkspace();
    const std::string appURL = cloud::appConnectURL(appKey(), appSecret(), *nonce_);
    if (workspace.canOpenURL(appURL) && workspace.openURL(appURL)) return;
    if (!cloud::isAcceptedBaseURL(addresses_.web)) {
        nonce_.reset();
        showAlert("Dropbox Not Set Up",
                  "The Dropbox sign-in address of this installation is missing or not secure.");
        return;
    }
    if (!workspace.openURL(cloud::webConnectURL(addresses_.web, appKey(), appSecret(), *nonce_))) {
        nonce_.reset();
        showAlert("Dropbox Not Available", "No browser could open the Dropbox sign-in page.");
    }
}

void DropboxV1Session::unlinkAll() {
    nonce_.reset();
    accounts().clear();
    services::clearSecret(kSecretSchema, appKey());
}

std::shared_ptr<DBRestClient> DropboxV1Session::makeRestClient() {
    return std::make_shared<DropboxV1RestClient>(
        std::static_pointer_cast<DropboxV1Session>(weak_from_this().lock()));
}
