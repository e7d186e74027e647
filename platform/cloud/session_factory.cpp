/*
 * Chooses the session class at each makeSession call: an installed factory comes first, otherwise
 * the deployment settings decide.
 */
#include "platform/cloud/session_factory.h"

#include <utility>

#include "platform/cloud/dropbox_v1_session.h"
#include "platform/cloud/dropbox_v2_session.h"
#include "platform/foundation/deployment_settings.h"

namespace cloud {

namespace {

// A function-local static is built on first use, so a factory can be installed even during another
// file's static initialisation.
SessionFactory& installedFactory() {
    static SessionFactory factory;
    return factory;
}

}  // namespace

std::shared_ptr<DBSession> makeSession(const std::string& appKey, const std::string& appSecret,
                                       const std::string& root) {
    // With a factory installed, the deployment settings are not even read.
    if (installedFactory()) return installedFactory()(appKey, appSecret, root);
    const foundation::DeploymentSettings settings = foundation::readDeploymentSettings();
    DropboxAddresses addresses{settings.cloudWebBaseURL, settings.cloudAPIBaseURL,
                               settings.cloudContentBaseURL};
    // An unset protocol counts as "v1". The comparison is exact, so "V2" would get the plain
    // DBSession below.
    if (settings.cloudProtocol.empty() || settings.cloudProtocol == "v1")
        return std::make_shared<DropboxV1Session>(appKey, appSecret, root, std::move(addresses));
    if (settings.cloudProtocol == "v2")
        return std::make_shared<DropboxV2Session>(appKey, appSecret, root, std::move(addresses),
                                                  settings.cloudRedirectURI);
    // A protocol this build does not know: never linked, and linking says it is not available.
    return std::make_shared<DBSession>(appKey, appSecret, root);
}

// Affects later makeSession calls; sessions already made stay as they are.
void setSessionFactory(SessionFactory factory) { installedFactory() = std::move(factory); }

}  // namespace cloud
