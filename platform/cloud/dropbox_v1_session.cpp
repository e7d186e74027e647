/*
 * Runs the version 1 sign-in: it opens the connect page with a fresh nonce, then takes the
 * account's token and secret straight from the call-back URL. handleOpenURL() keeps them through
 * the base class, where clients from makeRestClient() later find them.
 */
#include "platform/cloud/dropbox_v1_session.h"

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_transfer.h"
#include "platform/cloud/dropbox_v1_rest_client.h"

DropboxV1Session::DropboxV1Session(std::string appKey, std::string appSecret, std::string root,
                                   DropboxAddresses addresses)
    : DropboxLinkedSession(std::move(appKey), std::move(appSecret), std::move(root),
                           std::move(addresses), kSecretSchema) {}

bool DropboxV1Session::handleOpenURL(const std::string& url) {
    const cloud::LinkCallback callback = cloud::parseLinkCallback(url, appKey());
    switch (callback.kind) {
        case cloud::LinkCallback::None:
            return false;
        case cloud::LinkCallback::Cancel:
            // Claimed, and nothing changes: the cancel carries no state, so any page could send
            // it, and the link in flight stays open for its real answer.
            return true;
        case cloud::LinkCallback::Connect:
            break;
    }
    // Spent before the fields are checked, so a matching answer with malformed fields also ends
    // the link and a new one must be started.
    if (!spendNonce(callback)) return false;
    if (!cloud::isProtocolToken(callback.token) || !cloud::isProtocolToken(callback.tokenSecret) ||
        !cloud::isProtocolToken(callback.userId))
        return true;
    // The result is not needed: the URL was ours either way, and a refused store shows its own
    // alert.
    keepAccount(callback.userId, DropboxV1Account{callback.token, callback.tokenSecret});
    return true;
}

void DropboxV1Session::linkUserIdFromController(const std::string&, const id&) {
    // Both URLs are built from this reference before openSignIn() runs, which matters because that
    // call may reset the nonce.
    const std::string& nonce = startNonce();
    openSignIn(cloud::appConnectURL(appKey(), appSecret(), nonce),
               cloud::webConnectURL(addresses().web, appKey(), appSecret(), nonce));
}

std::shared_ptr<DBRestClient> DropboxV1Session::makeRestClient() {
    // The client shares ownership, so the session lives at least as long as its clients.
    return std::make_shared<DropboxV1RestClient>(
        std::static_pointer_cast<DropboxV1Session>(weak_from_this().lock()));
}
