#pragma once
// Small but real files of the common formats, built in memory so the demo device holds files
// that the desktop's own programs open. Every writer is deterministic: the same arguments give
// the same bytes, so restaging leaves the tree as it was.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace stage {

// Raw (headerless) deflate and gzip streams; gzip carries no name and no time.
std::string deflateRaw(const std::string& data);
std::string gzip(const std::string& data);

struct ArchiveEntry {
    std::string name;  // a folder's name ends in "/"
    std::string bytes;
    unsigned mode = 0644;
};

// A ustar archive, every entry owned by root and dated `date`.
std::string tarArchive(const std::vector<ArchiveEntry>& entries, time_t date);

// A zip archive; entries are deflated where that makes them smaller.
std::string zipArchive(const std::vector<ArchiveEntry>& entries, time_t date);

// A Debian binary package (ar archive of debian-binary, control.tar.gz and data.tar.gz).
std::string debianPackage(const std::string& control, const std::vector<ArchiveEntry>& data,
                          time_t date);

// A one-page PDF document showing `lines` in Helvetica.
std::string pdfDocument(const std::string& title, const std::vector<std::string>& lines);

// An Office Open XML word-processing document with one paragraph per line.
std::string docxDocument(const std::vector<std::string>& paragraphs);

// An Office Open XML workbook with one sheet; a cell that parses as a number is stored as one.
std::string xlsxWorkbook(const std::vector<std::vector<std::string>>& rows);

// An MPEG-1 Layer III stream of `seconds` of silence behind an ID3v2.3 tag.
std::string mp3Silence(const std::string& title, const std::string& artist, double seconds);

// A mono 16-bit PCM WAVE file of a sine tone that fades out.
std::string waveTone(double frequency, double seconds);

// A QuickTime movie container (ftyp and a movie header) with no tracks.
std::string quickTimeMovie(time_t date);

// An SQLite 3 database of one table `name` (id INTEGER PRIMARY KEY, then the text columns
// `columns`) holding `rows` of text values.
std::string sqliteDatabase(const std::string& name, const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows);

}  // namespace stage
