/*
 * Acts out one click in the sign-in page: fetches the page, finds the link by its literal markup,
 * and returns where the link leads without opening it. The final address may have an application's
 * scheme, which an HTTP client cannot fetch.
 */
#include "tools/cloud-service/client/sign_in_browser.h"

#include <httplib.h>

std::string followSignInLink(const std::string& base, const std::string& page,
                             const std::string& which) {
    httplib::Client browser(base);
    // The page address must begin with the base, since cutting off the base's length leaves the
    // path to request.
    const auto shown = browser.Get(page.substr(base.size()));
    if (!shown || shown->status != 200) return "<no page>";
    const std::string anchor = "id=\"" + which + "\" href=\"";
    const size_t at = shown->body.find(anchor);
    if (at == std::string::npos) return "<no " + which + " link>";
    const size_t start = at + anchor.size();
    std::string target = shown->body.substr(start, shown->body.find('"', start) - start);
    // "&amp;" becomes "&": the ampersand stays, its entity's other four bytes go.
    for (size_t amp = target.find("&amp;"); amp != std::string::npos;
         amp = target.find("&amp;", amp + 1))
        target.erase(amp + 1, 4);
    if (target.rfind("/", 0) != 0) return target;
    const auto answer = browser.Get(target);
    if (!answer || answer->status != 302) return "<no redirect>";
    return answer->get_header_value("Location");
}
