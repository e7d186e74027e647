/*
 * Builds the contents of the demo device's sample files in memory, leaving the writing to the
 * caller. Most functions return a fixed raw literal, while the log, the unknown data and the small
 * notes are put together on each call. None reads a clock or keeps changing state, so a repeated
 * run gives the same bytes. Several texts depend on one another or on staged file names, so those
 * must change together. Stager::file counts an empty result as a failure.
 */
#include "generators/stage-demo-device/sample_texts.h"

#include <cstdio>

namespace stage::texts {

// The paths and names here must match what stageMedia creates, and the remark about scrolling
// relies on the line count it passes to installLog.
std::string readme() {
    return R"(Welcome to the Quarvel demo device.

This folder is /var/mobile/Media, where a phone keeps its photos, music and downloads.
Every entry is a real file of its kind, so the actions on it do something real:

  - Type a folder's path into the search field to list it: DCIM, My Files, Camera Roll.
  - Type a text file's path to read it: /var/mobile/Media/install.log is long enough to scroll.
  - Tap a row, or its detail button, for the actions: mail it, copy its path, upload it,
    save a picture to the photo library, install the package in the .deb file.

Hidden files (.hidden_notes.txt, .config) appear once hidden files are switched on in the
Quarvel settings. /var/mobile/Applications lists the apps under their names.
)";
}

// Also packed into archive.zip and backup.tar.gz, so an edit changes those files too.
std::string notes() {
    return R"(Shopping
- oat milk
- coffee beans (light roast)
- batteries, AA

Ideas
- back up the photos before the trip
- rename the budget sheet for March
)";
}

std::string resume() {
    return R"(Amélie Dupré
Développeuse iOS - Lyon, France

Expérience
  2011-2014  Ingénieure logicielle, Atelier Numérique
             Applications iPhone et iPad, synchronisation hors ligne.
  2008-2011  Développeuse, Société Générale de Café

Langues: français, English, español
)";
}

std::string japaneseMemo() {
    return R"(買い物メモ
・牛乳
・パン
・コーヒー豆

来週の予定
月曜日: 歯医者 (午前十時)
金曜日: 友達と夕食
)";
}

std::string hiddenNotes() {
    return "These notes start with a dot, so the listing leaves them out unless hidden files\n"
           "are switched on in the settings.\n";
}

std::string configFile() {
    return R"(# Settings of a command-line tool, kept out of sight.
[sync]
interval = 15m
wifi_only = yes

[display]
theme = dark
)";
}

// Gives the same log for the same count. A count of zero or less returns an empty string, which
// Stager::file reports as a failure.
std::string installLog(int lines) {
    static const char* const kPackages[] = {
        "com.orvandel.quarvel",
        "com.orvandel.demo-hello",
        "coreutils",
        "openssh",
        "bash",
        "nano",
        "grep",
        "less",
    };
    // Each entry needs exactly one %s, since it serves as the format for a single package
    // argument. The loop's 5s are the length of this table.
    static const char* const kSteps[] = {
        "Selecting previously unselected package %s.",
        "Preparing to unpack .../%s.deb ...",
        "Unpacking %s ...",
        "Setting up %s ...",
        "Processing triggers for %s ...",
    };
    std::string out;
    int hour = 9, minute = 26, second = 3;
    for (int i = 0; i < lines; ++i) {
        // A package stays for five lines, one for each step: i = 7 gives package 1 and step 2,
        // "Unpacking com.orvandel.demo-hello ...". After 40 lines the list starts over.
        const char* package = kPackages[(i / 5) % (sizeof kPackages / sizeof kPackages[0])];
        char step[160];
        std::snprintf(step, sizeof step, kSteps[i % 5], package);
        char line[256];
        // The number in brackets rises by one with each full pass over the packages: 412 up to i =
        // 39, then 413.
        std::snprintf(line, sizeof line, "2014-03-14 %02d:%02d:%02d dpkg[%d]: %4d %s\n", hour,
                      minute, second, 412 + i / 40, i + 1, step);
        out += line;
        // Gaps run from 7 to 11 seconds, 45 for each package. Each carry is taken before its
        // remainder, or the overflow would be lost. The hour does not wrap at 24; 320 lines end at
        // 10:13:52.
        second += 7 + i % 5;
        minute += second / 60;
        second %= 60;
        hour += minute / 60;
        minute %= 60;
    }
    return out;
}

// In the raw literal \n stays a backslash and an n, as C source needs.
std::string cSource() {
    return R"(#include <stdio.h>

/* Prints a greeting and the number of arguments. */
int main(int argc, char *argv[]) {
    printf("Hello from %s, with %d argument(s).\n", argv[0], argc - 1);
    return 0;
}
)";
}

// Includes geometry.h, the name header() is staged under, so its definitions must match the
// declarations there.
std::string cppSource() {
    return R"(#include "geometry.h"

#include <cmath>

namespace geometry {

double Point::distanceTo(const Point& other) const {
    return std::hypot(x - other.x, y - other.y);
}

double Polygon::perimeter() const {
    double total = 0;
    for (size_t i = 0; i < points.size(); ++i)
        total += points[i].distanceTo(points[(i + 1) % points.size()]);
    return total;
}

}  // namespace geometry
)";
}

std::string header() {
    return R"(#pragma once

#include <vector>

namespace geometry {

struct Point {
    double x = 0;
    double y = 0;
    double distanceTo(const Point& other) const;
};

struct Polygon {
    std::vector<Point> points;
    double perimeter() const;
};

}  // namespace geometry
)";
}

std::string objectiveCSource() {
    return R"(#import "AppDelegate.h"

@implementation AppDelegate

- (BOOL)application:(UIApplication *)application
    didFinishLaunchingWithOptions:(NSDictionary *)launchOptions {
    self.window = [[UIWindow alloc] initWithFrame:[[UIScreen mainScreen] bounds]];
    self.window.backgroundColor = [UIColor whiteColor];
    [self.window makeKeyAndVisible];
    return YES;
}

@end
)";
}

// The stylesheet, script and photo links are relative and resolve to files staged beside this
// page.
std::string html() {
    return R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Trip to the coast</title>
  <link rel="stylesheet" href="style.css">
  <script src="app.js"></script>
</head>
<body>
  <h1>Trip to the coast</h1>
  <p>Three days by the sea. The photos are in <a href="DCIM/100APPLE/">DCIM/100APPLE</a>.</p>
  <ul>
    <li>Day 1: the harbour</li>
    <li>Day 2: the lighthouse</li>
    <li>Day 3: home</li>
  </ul>
</body>
</html>
)";
}

std::string css() {
    return R"(body {
  font-family: "Helvetica Neue", Helvetica, sans-serif;
  margin: 2em auto;
  max-width: 40em;
  color: #333;
}

h1 {
  color: #0a6ebd;
  border-bottom: 1px solid #ddd;
}

a:hover {
  text-decoration: underline;
}
)";
}

// Works on the list in html(): with three items, Wednesday is day 3 and 3 % 3 marks the first.
std::string javaScript() {
    return R"(// Marks the current day of the trip in the list.
document.addEventListener("DOMContentLoaded", function () {
  var items = document.querySelectorAll("li");
  var today = new Date().getDay() % items.length;
  items[today].style.fontWeight = "bold";
});
)";
}

// The literal starts right at #!, which must be the file's first two bytes for the script to run
// directly.
std::string shellScript() {
    return R"(#!/bin/sh
# Copies the photo folder to a dated backup beside it.
set -e
cd /var/mobile/Media
stamp=$(date +%Y%m%d)
tar -czf "DCIM-$stamp.tar.gz" DCIM
echo "Backed up DCIM to DCIM-$stamp.tar.gz"
)";
}

// Nothing, not even a line break, may come before the XML declaration.
std::string xmlFeed() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0">
  <channel>
    <title>Orvandel News</title>
    <link>https://news.orvandel.example/</link>
    <description>Updates from the Orvandel team</description>
    <item>
      <title>Quarvel browses your files from the search screen</title>
      <pubDate>Fri, 14 Mar 2014 09:00:00 GMT</pubDate>
    </item>
    <item>
      <title>Upload to Dropbox with one tap</title>
      <pubDate>Sat, 15 Mar 2014 12:30:00 GMT</pubDate>
    </item>
  </channel>
</rss>
)";
}

std::string javaSource() {
    return R"(public class Main {
    public static void main(String[] args) {
        System.out.println("Hello from Java");
    }
}
)";
}

// A raw literal keeps the RTF control words whole; in an ordinary one \b and \f would turn into
// control characters.
std::string richText() {
    return R"({\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}
\f0\fs28 {\b Welcome!}\par
\fs24 This is a {\i rich text} document with {\ul underlined} words.\par
}
)";
}

// The recipe lines must start with real tabs, as make rejects spaces there.
std::string makefile() {
    return R"(CFLAGS = -O2 -Wall

hello: hello.c
	$(CC) $(CFLAGS) -o $@ $<

clean:
	rm -f hello

.PHONY: clean
)";
}

std::string unknownData() {
    // A header and a few records of a format no program here knows.
    std::string out = "QVX1";
    // Gives 11, 48, 85, 122, 159 and so on, cut to one byte: i = 7 makes 270, stored as 14. The
    // 159 after 122 already makes the data invalid as UTF-8.
    for (int i = 0; i < 64; ++i) out.push_back(static_cast<char>((i * 37 + 11) & 0xff));
    return out;
}

std::string smallNote(const std::string& title) { return title + "\n\nWritten on the go.\n"; }

}  // namespace stage::texts
