#pragma once
// The browser's part of a link against the local cloud service: shows the sign-in page the
// session opened and follows its Allow or Cancel link, stopping at the call-back URL (which the
// desktop would hand to the application).

#include <httplib.h>

#include <string>

// The call-back URL that following the link `which` ("allow" or "cancel") of `page` (an address
// under `base`) leads to, or "<...>" saying what was missing.
inline std::string followSignInLink(const std::string& base, const std::string& page,
                                    const std::string& which) {
    httplib::Client browser(base);
    const auto shown = browser.Get(page.substr(base.size()));
    if (!shown || shown->status != 200) return "<no page>";
    const std::string anchor = "id=\"" + which + "\" href=\"";
    const size_t at = shown->body.find(anchor);
    if (at == std::string::npos) return "<no " + which + " link>";
    const size_t start = at + anchor.size();
    std::string target = shown->body.substr(start, shown->body.find('"', start) - start);
    for (size_t amp = target.find("&amp;"); amp != std::string::npos; amp = target.find("&amp;"))
        target.replace(amp, 5, "&");
    if (target.rfind("/", 0) != 0) return target;
    const auto answer = browser.Get(target);
    if (!answer || answer->status != 302) return "<no redirect>";
    return answer->get_header_value("Location");
}
