#pragma once
// Which session the application gets: the client of the deployment's "CloudProtocol" (version
// 1, dropbox_v1_session.h, by default; version 2, dropbox_v2_session.h, for "v2"; a plain
// DBSession, never linked, for any other value) with the deployment's base addresses. A test
// puts its own session in its place through setSessionFactory without a change to the
// application.

#include <functional>
#include <memory>
#include <string>

#include "platform/cloud/dropbox_session.h"

namespace cloud {

using SessionFactory = std::function<std::shared_ptr<DBSession>(
    const std::string& appKey, const std::string& appSecret, const std::string& root)>;

// Makes a session the way the installed factory does (the deployment's protocol when none is
// installed).
std::shared_ptr<DBSession> makeSession(const std::string& appKey, const std::string& appSecret,
                                       const std::string& root);

// Installs the factory makeSession uses; an empty one puts the built-in back.
void setSessionFactory(SessionFactory factory);

}  // namespace cloud
