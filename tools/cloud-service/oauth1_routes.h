#pragma once
// The version 1 subset of the stand-in service:
//   GET  /1/connect_login?k=&s=&state=   a page with Allow and Cancel; Allow issues a token and
//                                        redirects to db-<key>://1/connect?..., Cancel to
//                                        db-<key>://1/cancel
//   POST /1/files_put/sandbox/<name>     stores the body as <store>/<name> when the OAuth 1.0
//                                        PLAINTEXT signature is right (401 otherwise); with
//                                        overwrite=false a taken name becomes "name (1).ext", ...

#include <httplib.h>

#include "tools/cloud-service/service.h"

void addOAuth1Routes(httplib::Server& server, Service& service);
