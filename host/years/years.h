// Year files, app.json and backups in the data folder, and the routes that
// use them. All work on these files happens under the data lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/files.h"
#include "years/year_facts.h"

namespace httplib {
struct Response;
}

namespace kivo {

struct ApiRequest;

// Daily backups kept per year.
inline constexpr int kDailyBackupsKept = 60;

// The year file's path: "regnskab-<year>.json" in the data folder.
std::filesystem::path pathFor(int year);

// The years that have a year file (an entry named exactly
// "regnskab-dddd.json"), ascending. An unreadable folder counts as empty.
std::vector<int> years();

// The open year: app.json's aktivtAar when that year exists, else the largest
// existing year, else the value as read (0 when app.json is missing or not
// such JSON). Writes nothing.
int readConfig();

// Writes app.json naming the year as the open year; failure is ignored.
void writeConfig(int year);

// Checks an accounts document: one JSON value whose format is a known tag and
// whose settings.aar is an integer from 2000 to 2100. The year, or the Danish
// message for the user. When the bytes' buffer holds at least 64 bytes more
// than the bytes (capacity), they are read in place instead of copied.
std::expected<int, std::string> validDoc(std::string_view bytes, size_t capacity = 0);

// validDoc, and the facts of the document that a later save is held to
// (year_facts.h), its postings also summed under the lock date `at`.
std::expected<int, std::string> validDoc(std::string_view bytes, size_t capacity, YearFacts& facts,
                                         std::string_view at);

// Copies a file (a day's first backup, an auditor package) into the second
// folder for backups named in Opsætning (app.json's backupMappe), when one is
// named and there. Failures are logged, never in the way of the work.
void copyToSecondFolder(const std::filesystem::path& file);

// Before a save of the year: the daily backup (first save of the day, then
// pruning; also copied to the second folder) and the previous copy.
// Failures are ignored.
void backupBeforeSave(int year);

// Deletes the temporary files ("*.tmp") that a crash left in the data folder
// and in backup/: they are never data, and a reader must not take them for
// it. Call at start-up, before serving. Failures are ignored.
void removeStaleTemporaries();

// Deletes the oldest daily backups of the year until at most keep remain.
void pruneBackups(int year, int keep);

// The query value read as a whole number (optional sign, decimal digits),
// 0 when missing or not such a number.
int queryYear(const ApiRequest& req);

// Routes.
void handleData(const ApiRequest& req, httplib::Response& res);
void handleInfo(const ApiRequest& req, httplib::Response& res);
void handleAktiv(const ApiRequest& req, httplib::Response& res);
void handleBackup(const ApiRequest& req, httplib::Response& res);
void handleNytAar(const ApiRequest& req, httplib::Response& res);
void handleAabnMappe(const ApiRequest& req, httplib::Response& res);
// POST /api/backupmappe {"mappe": "<folder>"}: names the second folder for
// backups ("" for none), after checking that it is a folder outside the data
// folder that can be written in. Replies {"findes","sti"}, or null.
void handleBackupMappe(const ApiRequest& req, httplib::Response& res);
// GET /api/backups?aar=: the year's backups that hold a valid document of
// that year, newest first: {"backups": [{"fil", "tid", "posteringer"}...]}
// (null when none).
void handleBackups(const ApiRequest& req, httplib::Response& res);
// POST /api/gendan?aar=&fil=: under the data lock, keeps the year file as
// "regnskab-<year>_beskadiget_<stamp>.json" beside it, then puts the named
// backup in its place. 400 "ugyldig fil" for a name that is not a valid
// backup of the year.
void handleGendan(const ApiRequest& req, httplib::Response& res);

}  // namespace kivo
