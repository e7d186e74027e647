#pragma once
// What the sessions of both Dropbox protocols share: the deployment's base addresses, the
// accounts kept in the desktop's Secret Service (one item per schema and app key, read once on
// first need and kept in memory after), and the nonce of the link in flight, kept in memory only
// and spent by the first call-back that carries it. A protocol's session says which URL to
// open and how to read its call-backs, and its account's type with the names of its fields in
// the Secret Service item (cloud::AccountForm); keeping an account that the Secret Service
// refuses shows "Dropbox Not Linked" and keeps nothing.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_session.h"

// Where the service answers; each must pass cloud::isAcceptedBaseURL to be used.
struct DropboxAddresses {
    std::string web;      // sign-in pages
    std::string api;      // account and token calls
    std::string content;  // file transfers
};

namespace cloud {

// An account's fields by name, as the Secret Service item keeps them: {"<user id>": {"<name>":
// "<value>", …}, …}.
using AccountFields = std::map<std::string, std::string>;

// How a protocol's `Account` is kept: `fields`, the name of each of its strings in the item.
// Specialised beside each account type; the names are those earlier versions kept, so an
// account linked by them still loads.
template <class Account>
struct AccountForm;

}  // namespace cloud

class DropboxLinkedSession : public DBSession {
  public:
    DropboxLinkedSession(std::string appKey, std::string appSecret, std::string root,
                         DropboxAddresses addresses, std::string secretSchema);

    bool isLinked() override;
    void linkFromController(const id& controller) override;
    void unlinkAll() override;

    const DropboxAddresses& addresses() const { return addresses_; }
    // The user id of a linked account, if any.
    std::optional<std::string> linkedUserId();
    // Keeps `account` for `userId` in the Secret Service; when that fails, the earlier accounts
    // stay, an alert says so (unless `quietly`) and the answer is false.
    template <class Account>
    bool keepAccount(const std::string& userId, const Account& account, bool quietly = false) {
        cloud::AccountFields fields;
        for (const auto& [name, member] : cloud::AccountForm<Account>::fields)
            fields[name] = account.*member;
        return keepFields(userId, fields, quietly);
    }

  protected:
    // The stored account of `userId`, or of any linked user when `userId` is empty; none when
    // it lacks a field of `Account`.
    template <class Account>
    std::optional<std::pair<std::string, Account>> storedAccount(const std::string& userId) {
        const auto found = storedFields(userId);
        if (!found) return std::nullopt;
        Account account;
        for (const auto& [name, member] : cloud::AccountForm<Account>::fields) {
            const auto field = found->second.find(name);
            if (field == found->second.end()) return std::nullopt;
            account.*member = field->second;
        }
        return std::pair(found->first, account);
    }

    // A fresh nonce for a new link, replacing any earlier one.
    const std::string& startNonce();
    // Whether the call-back's state is the nonce in flight, compared in constant time.
    bool carriesNonce(const cloud::LinkCallback& callback) const;
    // The same; a match spends it.
    bool spendNonce(const cloud::LinkCallback& callback);
    // Whether a link waits for its answer.
    bool linkPending() const { return nonce_.has_value(); }
    // Opens `appURL` when some application handles it (none given: skipped), else `webURL` in
    // the desktop's browser when the web base address is safe; says in an alert why not and
    // forgets the nonce when neither opens.
    void openSignIn(const std::string& appURL, const std::string& webURL);

  private:
    std::map<std::string, cloud::AccountFields>& accounts();
    std::optional<std::pair<std::string, cloud::AccountFields>> storedFields(
        const std::string& userId);
    bool keepFields(const std::string& userId, const cloud::AccountFields& fields, bool quietly);

    DropboxAddresses addresses_;
    std::string secretSchema_;
    std::optional<std::map<std::string, cloud::AccountFields>> accounts_;
    std::optional<std::string> nonce_;
};
