/*
 * Holds linked accounts as one JSON text in the secret store and guards each sign-in with a
 * one-time nonce. Reads go through accounts(), which loads the text once and then answers from
 * memory, while keepFields() writes the store first and memory second. A link runs in order:
 * startNonce(), openSignIn(), then spendNonce() on the call-back before an account is kept.
 */
#include "platform/cloud/dropbox_linked_session.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "platform/cloud/dropbox_link.h"
#include "platform/foundation/application_workspace.h"
#include "platform/foundation/random_source.h"
#include "platform/services/secret_store.h"

namespace {

// The kept form: {"<user id>": {"<name>": "<value>", …}, …}. Anything else reads as no account.
std::map<std::string, cloud::AccountFields> accountsFromText(const std::string& text) {
    std::map<std::string, cloud::AccountFields> accounts;
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so ends here too.
    if (!json.is_object()) return accounts;
    for (const auto& [userId, entry] : json.items()) {
        if (!entry.is_object()) continue;
        cloud::AccountFields fields;
        for (const auto& [name, value] : entry.items())
            if (value.is_string()) fields[name] = value.get<std::string>();
        accounts[userId] = fields;
    }
    return accounts;
}

}  // namespace

DropboxLinkedSession::DropboxLinkedSession(std::string appKey, std::string appSecret,
                                           std::string root, DropboxAddresses addresses,
                                           std::string secretSchema)
    : DBSession(std::move(appKey), std::move(appSecret), std::move(root)),
      addresses_(std::move(addresses)),
      secretSchema_(std::move(secretSchema)) {}

std::map<std::string, cloud::AccountFields>& DropboxLinkedSession::accounts() {
    if (!accounts_) {
        // An absent secret is cached as an empty map, so the store is not asked again on the next
        // call.
        const auto text = services::lookupSecret(secretSchema_, appKey());
        accounts_ = text ? accountsFromText(*text) : std::map<std::string, cloud::AccountFields>{};
    }
    return *accounts_;
}

bool DropboxLinkedSession::isLinked() { return !accounts().empty(); }

std::optional<std::string> DropboxLinkedSession::linkedUserId() {
    if (accounts().empty()) return std::nullopt;
    // The map sorts ids as text, so with "17" and "9" linked the answer is "17".
    return accounts().begin()->first;
}

std::optional<std::pair<std::string, cloud::AccountFields>> DropboxLinkedSession::storedFields(
    const std::string& userId) {
    auto& linked = accounts();
    // With no accounts, begin() equals end(), so an empty `userId` also reaches the check below
    // without touching an entry.
    auto found = userId.empty() ? linked.begin() : linked.find(userId);
    if (found == linked.end()) return std::nullopt;
    return *found;
}

bool DropboxLinkedSession::keepFields(const std::string& userId, const cloud::AccountFields& fields,
                                      bool quietly) {
    // Edits a copy, so a refused write leaves the accounts in memory as they were. Other users'
    // entries are written back along with this one, because the item holds them all.
    auto changed = accounts();
    changed[userId] = fields;
    const nlohmann::json json(changed);
    if (!services::storeSecret(secretSchema_, appKey(), "Quarvel Dropbox link " + appKey(),
                               json.dump())) {
        if (!quietly) showLinkProblem(LinkProblem::NoSecretStore);
        return false;
    }
    accounts_ = std::move(changed);
    return true;
}

void DropboxLinkedSession::linkFromController(const id& controller) {
    linkUserIdFromController({}, controller);
}

void DropboxLinkedSession::unlinkAll() {
    nonce_.reset();
    // An empty map, not an empty optional: the latter would make accounts() read the store again.
    accounts_.emplace();
    services::clearSecret(secretSchema_, appKey());
}

// The reference points into `nonce_` and dies when the nonce is reset or replaced.
const std::string& DropboxLinkedSession::startNonce() { return nonce_.emplace(cloud::makeNonce()); }

bool DropboxLinkedSession::carriesNonce(const cloud::LinkCallback& callback) const {
    return nonce_ && callback.hasState && foundation::equalInConstantTime(callback.state, *nonce_);
}

bool DropboxLinkedSession::spendNonce(const cloud::LinkCallback& callback) {
    // Only the answer to our own request, and only once: a page cannot link an account of its
    // choosing, and a recorded call-back cannot be replayed.
    if (!carriesNonce(callback)) return false;
    nonce_.reset();
    return true;
}

void DropboxLinkedSession::openSignIn(const std::string& appURL, const std::string& webURL) {
    auto& workspace = foundation::defaultWorkspace();
    // A failed openURL() falls through to the web page, so the nonce must stay valid until both
    // ways have been tried.
    if (!appURL.empty() && workspace.canOpenURL(appURL) && workspace.openURL(appURL)) return;
    if (!cloud::isAcceptedBaseURL(addresses_.web)) {
        nonce_.reset();
        showLinkProblem(LinkProblem::UnsafeSignInAddress);
        return;
    }
    if (!workspace.openURL(webURL)) {
        nonce_.reset();
        showLinkProblem(LinkProblem::NoBrowser);
    }
}
