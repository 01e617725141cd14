// The bank statement reader: turns the bytes of a CSV file, an Excel
// workbook (XLSX) or an ISO 20022 camt.052/053/054 statement into a plain
// table of trimmed cell texts, and the route POST /api/import/laes that
// answers with that table. It keeps no state and takes no lock; two imports
// can run side by side.
//
// The reply for CSV and workbooks is {"raekker": [[...], ...]}. A camt file
// gives its booked entries as rows under a fixed header and carries each
// statement's account, currency, period, balances and any deviation beside
// them (statement_camt.h has the whole shape):
//   {"format": "camt.053", "konto": "DK5000400440116243", "kontoudtog": [...],
//    "raekker": [["Dato","Tekst","Modpart","Beløb","Reference"], ...],
//    "saldi": [{"beloeb": "1234.50", "dato": "2026-01-01", "type": "OPBD"}, ...],
//    "udeladt": 2, "valuta": "DKK"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace httplib {
struct Response;
}

namespace kivo {

struct ApiRequest;

// Bytes of the request body that are read at most (30 MiB); a longer body is
// refused rather than read cut short.
inline constexpr size_t kImportBodyLimit = 31457280;
// Rows kept at most, and the highest column index of a workbook cell (GS).
inline constexpr size_t kMaxRows = 20000;
inline constexpr int kMaxColumn = 200;
// Uncompressed bytes read at most from one part of a workbook (200 MiB).
inline constexpr size_t kZipPartLimit = 209715200;
// Cell text a workbook's table may hold at most. A shared string is stored
// once but may be used by every cell, so without this a small file could ask
// for gigabytes of reply.
inline constexpr size_t kMaxWorkbookText = 64 * 1024 * 1024;

// One balance a camt statement carries: its code (OPBD or PRCD, the opening;
// CLBD, the closing), its date as YYYY-MM-DD ("" when the bank gave none)
// and its amount in øre, negative for a debit balance.
struct CamtBalance {
  std::string type, date;
  int64_t oere = 0;
};

// One statement (Stmt), report (Rpt) or notification (Ntfctn) of a camt
// file: its Id, account (IBAN, else the bank's own account number), currency,
// balances in file order, how many entries were left out as not booked, and
// which rows of the table hold its lines (firstRow counts the header as 0).
// fromDate and toDate are its period as YYYY-MM-DD (the bank's own, else the
// earliest and latest date of its rows and balances; "" when unknown);
// deviation is the Danish message when its balances do not add up, else "".
struct CamtStatement {
  std::string id, account, currency;
  std::vector<CamtBalance> balances;
  size_t omitted = 0;
  size_t firstRow = 0, rows = 0;
  std::string fromDate, toDate;
  std::string deviation;
};

// What a camt file carries beside its lines: "camt.052", "camt.053" or
// "camt.054", its statements (at least one) and the entries left out in all.
struct CamtInfo {
  std::string format;
  std::vector<CamtStatement> statements;
  size_t omitted = 0;
};

// The import table, kept compact: every cell text one after another in one
// buffer, so a file of millions of empty fields costs a few bytes per field.
class Table {
 public:
  size_t rowCount() const { return rowEnds_.size(); }
  size_t textSize() const { return text_.size(); }
  // Cells of row r, as views into the table.
  std::vector<std::string_view> row(size_t r) const;
  // The whole table as owned texts (for tests and small callers).
  std::vector<std::vector<std::string>> rows() const;

  // Building: cells are added to the open row, which is then kept or dropped.
  void reserve(size_t textBytes, size_t cells);
  void addCell(std::string_view text);
  // Keeps the open row unless all its cells are empty; true when kept.
  bool endRow();

  // The JSON reply {"raekker": [[...], ...]} with a line feed, written the
  // same way as every other JSON reply of the API; for a camt file the
  // object with the statements' account, currency and balances as well.
  std::string json() const;
  // The rows alone as a JSON array, appended to out.
  void appendRowsJson(std::string& out) const;

  // Set for a camt file only; the reply of a CSV file or a workbook stays
  // the table alone.
  std::optional<CamtInfo> camt;

 private:
  std::string text_;
  std::vector<uint32_t> cellEnds_;  // end offset in text_ of each cell
  std::vector<uint32_t> rowEnds_;   // end index in cellEnds_ of each row
  bool openRowHasText_ = false;
};

using TableResult = std::expected<Table, std::string>;

// Chooses the format from the first four bytes (empty, ZIP, old Excel, PDF),
// then from the content (XML that is a camt statement, else CSV), and reads
// the table, or gives the Danish message for the user.
TableResult parseTable(std::string_view bytes);

// The text of a CSV file as UTF-8: a UTF-8 byte order mark dropped; FF FE
// read as UTF-16 little-endian (each surrogate unit becomes U+FFFD); valid
// UTF-8 as it is; anything else as Windows-1252 as WHATWG defines it.
std::string decodeText(std::string_view bytes);

// The separator of a decoded text with LF line ends: the candidate among
// ; , tab | with the best score over the first 41 lines; ties go to the
// earlier one, and a text with none of them gets the semicolon.
char chooseSeparator(std::string_view text);

// Reads a CSV file: decoded, separator chosen, quoted fields as banks write
// them, every field trimmed, rows of only empty fields dropped.
TableResult parseCSV(std::string_view bytes);

// Reads the first sheet of an XLSX workbook, with dates and numbers written
// in one fixed text form.
TableResult parseXLSX(std::string_view bytes);

// Something filled from one XML part of a workbook. Elements and attributes
// arrive with their local names (prefix dropped); depth is 1 for the root.
// The record returns the buffer that the element's direct text is collected
// into, or nullptr. It may refuse the part by setting error.
class XmlRecord {
 public:
  struct Attr {
    std::string_view prefix, name, value;
  };
  virtual ~XmlRecord() = default;
  virtual std::string* start(int depth, std::string_view name, const std::vector<Attr>& attrs) = 0;
  virtual void end(int depth, std::string_view name) = 0;
  std::string error;  // set by the record to stop reading
};

// Finds the entry named name (letters compared without regard to case; the
// first such entry), reads at most kZipPartLimit bytes of it as a stream and
// hands its XML to the record. "mangler" when there is no such entry; else
// the archive's, the XML reader's or the record's error text. limit is
// kZipPartLimit except in tests.
std::expected<void, std::string> readZip(zip* archive, std::string_view name, XmlRecord& record,
                                         size_t limit = kZipPartLimit);

// The text a workbook shows for a number cell: a date as YYYY-MM-DD when
// dateStyle (serial greater than 0 and less than 2,958,466, counted from
// 1899-12-30 or, with date1904, from 1904-01-01, rounded to the second),
// else the shortest decimal that reads back as the same value.
std::string numberText(double value, bool dateStyle, bool date1904);

// True when a custom number format code shows a date: lower case, up to the
// first semicolon, quoted parts and backslashes removed, it holds d or y.
bool isDateFormatCode(std::string_view code);

// The text with Unicode white space (no-break space included) removed at
// both ends.
std::string_view trimSpace(std::string_view s);

// s as a JSON string in the form of every API reply (<, >, &, U+2028 and
// U+2029 escaped), appended to out.
void appendJsonString(std::string& out, std::string_view s);

// POST /api/import/laes: the body as a statement file, answered with the
// table as JSON or the message with status 400.
void apiImport(const ApiRequest& req, httplib::Response& res);

}  // namespace kivo
