#pragma once
// The browser's part of a link with the local cloud service: opening its sign-in page and
// following the person's choice on it. Free of any test framework, for the tests and the
// benchmarks alike.

#include <string>

// The call-back URL that following the link `which` ("allow" or "cancel") of the sign-in page
// `page` (an address under `base`) leads to, as a browser would, or "<...>" saying what was
// missing.
std::string followSignInLink(const std::string& base, const std::string& page,
                             const std::string& which);
