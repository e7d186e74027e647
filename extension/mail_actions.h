#pragma once
// Shows the finished look of a progress overlay with `text` over the results, hidden half a
// second later.

#include <string>

void showProgressHUD(const std::string& text);
