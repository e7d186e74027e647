/*
 * Looks up MIME types by bare extension, without a dot, and compares each answer with a table in
 * which an empty optional stands for an unknown extension.
 */
#include "platform/services/mime_types.h"

#include <gtest/gtest.h>

namespace {

TEST(MimeTypeForExtension, AnswersTheDatabaseTypeOrNothingForAnUnknownExtension) {
    struct Case {
        const char* extension;
        std::optional<std::string> mimeType;
    };
    // Letter case does not matter, and text with a slash in it is unknown.
    const Case cases[] = {
        {"png", "image/png"},
        {"PNG", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"txt", "text/plain"},
        {"pdf", "application/pdf"},
        {"deb", "application/vnd.debian.binary-package"},
        {"zzzunknown", std::nullopt},
        {"", std::nullopt},
        {"png/x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(services::mimeTypeForExtension(c.extension), c.mimeType)
            << "extension \"" << c.extension << "\"";
    }
}

}  // namespace
