#pragma once
// The version 2 subset of the stand-in service:
//   GET  /oauth2/authorize?client_id=&response_type=code&code_challenge=&code_challenge_method=S256
//        &redirect_uri=<a registered redirect URI>&state=   a page with Allow (a code,
//        redirected to the redirect URI with the state) and Cancel (error=access_denied with
//        the state); a redirect URI that is not registered, port and path compared whole, is
//        refused with 400
//   POST /oauth2/token   grant_type=authorization_code: also the code's own redirect_uri
//   POST /oauth2/token   grant_type=authorization_code: a code used once, exchanged only with
//        the verifier of its S256 challenge; grant_type=refresh_token: a new access token.
//        400 {"error": "invalid_grant"} otherwise.
//   POST /2/files/upload, /2/files/upload_session/{start,append_v2,finish}: the bearer token
//        checked (401 with "expired_access_token" or "invalid_access_token"), arguments from
//        the Dropbox-API-Arg header, mode "add" with autorename ("name (1).ext"), errors as
//        JSON with "error_summary", metadata with name, path_display, id, size and rev.
// With --test-controls 1, tests may also POST /test/expire-access-tokens,
// /test/revoke-refresh-tokens and /test/refuse?status=&retry_after=&count= (the next count
// content calls answer status, with Retry-After when given; 400 without a status and a count),
// and /test/age-upload-sessions?seconds= (sessions look unused that much longer). Bodies are
// written to the disk as they arrive; unfinished sessions expire (service.h).

#include <httplib.h>

#include "tools/cloud-service/service.h"

void addOAuth2Routes(httplib::Server& server, Service& service);
