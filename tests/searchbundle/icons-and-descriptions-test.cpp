#include <gtest/gtest.h>

#include "platform/foundation/file_manager.h"
#include "tests/searchbundle/datastore_fixture.h"

class IconsAndDescriptions : public DatastoreTest {
  protected:
    void SetUp() override {
        quarvelBack = makePNG(64, 64, 0x112233ff);
        mirabinBack = makePNG(60, 60, 0x445566ff);
        textIcon = makePNG(58, 58, 0x778899ff);
        device.writeFile("Library/Application Support/Quarvel/images/Back.png", quarvelBack);
        device.writeFile("Library/Application Support/Mirabin/images/Back.png", mirabinBack);
        device.writeFile("Library/Application Support/Quarvel/images/text.png", textIcon);
        device.writeFile("Library/Application Support/Quarvel/images/folder.png", makePNG(64, 64));
    }

    std::string icon(uint64_t identifier, double side = 60) {
        auto data = store->imageDataForResultIdentifierDomainSize(identifier, 0, {side, side});
        return data ? std::string(data->begin(), data->end()) : std::string("<none>");
    }

    std::string quarvelBack, mirabinBack, textIcon;
};

TEST_F(IconsAndDescriptions, TheBackRowsIconDependsOnTheKindOfQuery) {
    device.writeFile("d/notes.txt", "x");
    query(device.path("d"));
    EXPECT_EQ(icon(1806), quarvelBack);
    query(device.path("d/notes.txt"));
    EXPECT_EQ(icon(1806), mirabinBack);
}

TEST_F(IconsAndDescriptions, AnIconIsTheSameWhateverSizeIsAsked) {
    auto rows = query(device.writeFile("d/notes.txt", "x"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(icon(rows[1].identifier, 29), textIcon);
    EXPECT_EQ(icon(rows[1].identifier, 512), textIcon);
}

TEST_F(IconsAndDescriptions, IdentifiersOfAnEarlierQueryAnswerNothing) {
    auto rows = query(device.writeFile("d/notes.txt", "x"));
    uint64_t old = rows[1].identifier;
    query("nothing at all");
    EXPECT_EQ(icon(old), "<none>");
    EXPECT_EQ(icon(1806), "<none>");
}

TEST_F(IconsAndDescriptions, MissingOrBrokenImageFilesAnswerNothing) {
    std::string dir = "Library/Application Support/Quarvel/images/";
    device.writeFile(dir + "c.png", textIcon.substr(0, textIcon.size() / 2));  // cut short
    device.writeFile(dir + "h.png", "GIF89a not a png at all");
    std::string corrupt = textIcon;
    corrupt[corrupt.size() / 2] ^= 0x55;  // breaks the image data's checksum
    device.writeFile(dir + "m.png", corrupt);
    device.makeDirectory(dir + "css.png");  // a folder where the image should be

    for (const char* name : {"x.c", "x.h", "x.m", "x.css", "x.js"}) {
        auto rows = query(device.writeFile(std::string("d/") + name, "x"));
        ASSERT_EQ(rows.size(), 2u) << name;
        EXPECT_EQ(icon(rows[1].identifier), "<none>") << name;
    }
}

TEST_F(IconsAndDescriptions, FileTypeDescriptionsCoverEveryKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"NSFileTypeDirectory", "Directory"},        {"NSFileTypeRegular", "Regular File"},
        {"NSFileTypeSymbolicLink", "Symbolic Link"}, {"NSFileTypeUnknown", "Unknown"},
        {"NSFileTypeSocket", "Not sure..."},         {"NSFileTypeCharacterSpecial", "Not sure..."},
        {"NSFileTypeBlockSpecial", "Not sure..."},   {"", "Not sure..."},
    };
    for (const auto& [type, text] : cases) EXPECT_EQ(store->parseFileType(type), text) << type;
}

TEST_F(IconsAndDescriptions, OwnersAreNamedFromTheAccountDatabase) {
    EXPECT_EQ(store->stringFromAccountID(0), "root");
    EXPECT_EQ(store->stringFromAccountID(3999999999u), "unknown");
    // The id is taken as the platform's 32-bit user id.
    EXPECT_EQ(store->stringFromAccountID((uint64_t(1) << 32) + 0), "root");
}

TEST_F(IconsAndDescriptions, AFifoInAListingIsOfUnknownType) {
    std::string dir = device.makeDirectory("d");
    mkfifo((dir + "/pipe").c_str(), 0600);
    auto rows = query(dir);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1].subtitle.find(" - Unknown - "), std::string::npos) << rows[1].subtitle;
}
