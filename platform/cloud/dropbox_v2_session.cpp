#include "platform/cloud/dropbox_v2_session.h"

#include <QCoreApplication>
#include <chrono>
#include <future>
#include <thread>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_transfer.h"
#include "platform/cloud/dropbox_v2_rest_client.h"
#include "platform/uikit/ui_application_main.h"

DropboxV2Session::DropboxV2Session(std::string appKey, std::string appSecret, std::string root,
                                   DropboxAddresses addresses, std::string loopbackRedirect)
    : DropboxLinkedSession(std::move(appKey), std::move(appSecret), std::move(root),
                           std::move(addresses), kSecretSchema),
      loopbackRedirect_(std::move(loopbackRedirect)) {}

cloud::OAuth2Client DropboxV2Session::tokenClient() const {
    return {cloud::trimmedBase(addresses().api), appKey(), appSecret()};
}

void DropboxV2Session::keepAccessToken(const std::string& userId, const std::string& accessToken) {
    auto found = account(userId);
    if (!found) return;
    found->second.accessToken = accessToken;
    // A refresh is silent; a token not kept is simply refreshed again next time.
    keepAccount(userId, found->second, true);
}

bool DropboxV2Session::handleOpenURL(const std::string& url) {
    const cloud::LinkCallback callback = cloud::parseTokenCallback(url, appKey());
    switch (callback.kind) {
        case cloud::LinkCallback::None:
            return false;
        case cloud::LinkCallback::Cancel:
            // Claimed either way; only the answer to our own request ends the link, so a page
            // cannot abort a person's sign-in.
            if (spendNonce(callback)) endLink();
            return true;
        case cloud::LinkCallback::Connect:
            break;
    }
    if (!spendNonce(callback)) return false;
    const std::optional<std::string> verifier = verifier_;
    const std::string redirect = redirect_;
    endLink();
    if (callback.code.empty() || !verifier || !cloud::isAcceptedBaseURL(addresses().api))
        return true;
    const cloud::OAuth2Client client = tokenClient();
    // The person has just come back from the browser and waits for the button to change: the
    // exchange is short, and the UI keeps painting meanwhile.
    auto exchange =
        std::async(std::launch::async, [client, code = callback.code, verifier, redirect] {
            return cloud::exchangeCode(client, code, *verifier, redirect);
        });
    while (exchange.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    const cloud::TokenResult tokens = exchange.get();
    if (tokens)
        keepAccount(tokens->accountId, DropboxV2Account{tokens->accessToken, tokens->refreshToken});
    return true;
}

void DropboxV2Session::linkUserIdFromController(const std::string&, const id&) {
    const std::string nonce = startNonce();
    verifier_ = cloud::makeCodeVerifier();
    redirect_ = cloud::tokenRedirectURI(appKey());
    if (!loopbackRedirect_.empty() &&
        listener_.listen(
            loopbackRedirect_, [this](const std::string& url) { return acceptLoopbackAnswer(url); },
            kSignInLimit))
        redirect_ = loopbackRedirect_;
    openSignIn({}, cloud::authorizeURL(addresses().web, appKey(), cloud::codeChallenge(*verifier_),
                                       nonce, redirect_));
    // No browser or no safe sign-in address: nothing will answer.
    if (!linkPending()) endLink();
}

bool DropboxV2Session::acceptLoopbackAnswer(const std::string& url) {
    const cloud::LinkCallback callback = cloud::parseRedirect(url, redirect_);
    if (callback.kind == cloud::LinkCallback::None || !carriesNonce(callback)) return false;
    // Through the application's URL handler, as the scheme's answer would come, so that the
    // page shows the link; the session spends the nonce there.
    UIApplicationDeliverURL(cloud::tokenRedirectURI(appKey()) + url.substr(redirect_.size()));
    return true;
}

void DropboxV2Session::endLink() {
    verifier_.reset();
    listener_.stop();
}

void DropboxV2Session::unlinkAll() {
    endLink();
    DropboxLinkedSession::unlinkAll();
}

std::shared_ptr<DBRestClient> DropboxV2Session::makeRestClient() {
    // Works only while a shared_ptr owns the session, since the client is built from the locked
    // pointer.
    return std::make_shared<DropboxV2RestClient>(
        std::static_pointer_cast<DropboxV2Session>(weak_from_this().lock()));
}
