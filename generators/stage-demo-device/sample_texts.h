#pragma once
// The contents of the demo device's text files, one small sample of each kind.

#include <string>

namespace stage::texts {

std::string readme();
std::string notes();
std::string resume();
std::string japaneseMemo();
std::string hiddenNotes();
std::string configFile();
// An installer log of `lines` lines, long enough that its content view scrolls.
std::string installLog(int lines);
std::string cSource();
std::string cppSource();
std::string header();
std::string objectiveCSource();
std::string html();
std::string css();
std::string javaScript();
std::string shellScript();
std::string xmlFeed();
std::string javaSource();
std::string richText();
std::string makefile();
std::string unknownData();
std::string smallNote(const std::string& title);

}  // namespace stage::texts
