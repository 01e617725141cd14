/*
 * Turns the bytes of a bank file into a table of trimmed text cells, or into a Danish message
 * saying why not. The kind of file is chosen by content: workbook signature first, then camt, and
 * CSV for what remains. A workbook is read part by part: inflated chunks go through expat, whose
 * callbacks pass each element to a record, and the record answers with the string that is to
 * gather the element's text. The parts have a fixed order, because sheet cells point into the
 * shared strings and the styles by index. Rows are closed one at a time, and rows without text are
 * dropped.
 */
#include "statements/statement_reader.h"

#include "statements/statement_camt.h"

#include <expat.h>
#include <simdjson.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/platform.h"

namespace kivo {
namespace {

using std::unexpected;

constexpr std::string_view kEmpty = "filen er tom";
constexpr std::string_view kOldExcel =
    "gammelt Excel-format (.xls). Åbn filen i Excel og gem den som .xlsx eller .csv";
constexpr std::string_view kPdf = "det er en PDF. Hent kontoudtoget som CSV eller Excel i netbanken";
constexpr std::string_view kNoCsvRows = "der blev ikke fundet nogen rækker i filen";
constexpr std::string_view kTooManyRows = "filen har for mange rækker";
constexpr std::string_view kZipUnreadable = "Excel-filen kunne ikke åbnes";
constexpr std::string_view kNoSheet = "Excel-filen indeholder ingen ark";
constexpr std::string_view kSheetUnreadable = "arket i Excel-filen kunne ikke læses";
constexpr std::string_view kNoSheetRows = "der blev ikke fundet nogen rækker i det første ark";
constexpr std::string_view kTooMuchText = "arket i Excel-filen indeholder for meget tekst (over 64 MB)";

// Compared with the URI a prefix is bound to, not with the prefix itself, so a workbook may call
// the namespace something other than the usual r.
constexpr std::string_view kRelNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Length of the Unicode white-space character that s begins with, or 0.
// The text is valid UTF-8, so a lead byte is always followed by its tail.
size_t spaceAtStart(std::string_view s) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
  // numbers.
  auto u = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = u(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // U+0085 (next line) and U+00A0 (no-break space).
  if (c == 0xC2 && s.size() >= 2 && (u(1) == 0x85 || u(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  if (c == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;  // U+1680
  // U+2000 to U+200A, U+2028, U+2029 and U+202F. The first range needs no lower bound, since a
  // tail byte in valid UTF-8 is at least 0x80.
  if (c == 0xE2 && u(1) == 0x80 && (u(2) <= 0x8A || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF)) return 3;
  if (c == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the Unicode white-space character that s ends with, or 0.
size_t spaceAtEnd(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s.back());
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  // The last bytes count only when together they are one whole white-space character. "à" is C3 A0
  // and ends in the same byte as a no-break space (C2 A0), yet must stay.
  for (size_t len : {size_t{2}, size_t{3}})
    if (s.size() >= len && spaceAtStart(s.substr(s.size() - len)) == len) return len;
  return 0;
}

// Windows-1252 bytes 80 to 9F as WHATWG maps them; the five unassigned bytes
// stay the control characters of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one code point as UTF-8, for values up to U+FFFF; there is no four-byte form, so callers
// must not pass more. 0x20AC (the euro sign) becomes E2 82 AC.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// CR LF and then every lone CR become LF, in place.
void unifyLineEnds(std::string& text) {
  // Writing starts at the first CR and w never gets ahead of r, so no unread byte is overwritten.
  // "a\r\n\rb" becomes "a\n\nb", and a text without CR is left untouched.
  size_t w = text.find('\r');
  if (w == std::string::npos) return;
  for (size_t r = w; r < text.size(); r++) {
    char c = text[r];
    if (c == '\r') {
      if (r + 1 < text.size() && text[r + 1] == '\n') r++;
      c = '\n';
    }
    text[w++] = c;
  }
  text.resize(w);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An integer attribute of a workbook part: optional sign and decimal digits
// (white space around them allowed); missing or empty reads as 0.
std::optional<long long> readInteger(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  if (s.empty()) return 0;
  // from_chars takes a minus but no plus, so the plus is removed by hand.
  if (s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must have been used: "12a" is no integer, nor is a number too large for long
  // long.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A shared-string index: decimal digits with an optional sign, nothing else.
std::optional<long long> readIndex(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Unlike readInteger, an empty text is no index; read as 0 it would pick the first shared
  // string.
  if (s.empty() || s.front() == '+') return std::nullopt;
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A stored cell value read as a decimal floating-point number: optional
// sign, digits with an optional point, optional exponent. A value too large
// for a double is no number; one too small reads as the nearest (0).
std::optional<double> readDecimal(std::string_view s) {
  // The form is checked by hand first, because from_chars by itself would also accept words such
  // as "inf" and "nan". Counting the digits refuses "-" and "." while ".5" and "5." pass.
  size_t i = 0, n = s.size(), digits = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) i++;
  while (i < n && isDigit(s[i])) i++, digits++;
  if (i < n && s[i] == '.') {
    i++;
    while (i < n && isDigit(s[i])) i++, digits++;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    size_t expDigits = 0;
    while (i < n && isDigit(s[i])) i++, expDigits++;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // from_chars knows no leading plus. s[0] exists here, as at least one digit was counted.
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  double v = 0;
  auto [end, ec] = std::from_chars(begin, s.data() + n, v);
  // from_chars gives this one code for both too large and too small and leaves v unset, so a
  // second parser decides: an infinite result is refused, another stands. It needs a terminated
  // string, which a view is not, hence the copy.
  if (ec == std::errc::result_out_of_range) {
    std::string copy(begin, s.data() + n);
    v = platform::parseDoubleC(copy.c_str());
    if (std::isinf(v)) return std::nullopt;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return v;
}

// Folds A to Z by hand, so the result does not depend on the locale; bytes outside ASCII must
// match exactly.
bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The value of the attribute with this local name (namespace declarations
// are not attributes), or nothing.
std::optional<std::string_view> attr(const std::vector<XmlRecord::Attr>& attrs, std::string_view name) {
  // The prefix is otherwise ignored, and of several matches the last one wins. The view is good
  // only during the start callback, since onStart refills the attributes for the next element.
  std::optional<std::string_view> out;
  for (const auto& a : attrs)
    if (a.name == name && a.prefix != "xmlns") out = a.value;
  return out;
}

// ---- The records filled from the parts of a workbook ----

// xl/workbook.xml: the first sheet's relationship id, how many sheets, and
// the date system.
struct WorkbookRecord : XmlRecord {
  size_t sheets = 0;
  std::string firstRelId;
  bool date1904 = false;

  std::string* start(int depth, std::string_view name, const std::vector<Attr>& attrs) override {
    // Declarations are gathered before anything else in the element is looked at, because an
    // element may use a prefix that it declares itself.
    for (const auto& a : attrs) {
      if (a.prefix == "xmlns") declared.push_back({depth, std::string(a.name), std::string(a.value)});
    }
    // The root has depth 1, so depth 2 is its direct children; a "sheets" element deeper down does
    // not count.
    if (depth == 2) inSheets = name == "sheets";
    if (depth == 2 && name == "workbookPr") {
      if (auto v = attr(attrs, "date1904")) date1904 = *v == "1" || *v == "true";
    }
    if (depth == 3 && inSheets && name == "sheet") {
      // All sheets are counted, but only the first one's id is kept. A count of 0 makes parseXLSX
      // refuse the file.
      if (sheets++ == 0) {
        for (const auto& a : attrs)
          if (a.name == "id" && !a.prefix.empty() && a.prefix != "xmlns" && namespaceOf(a.prefix) == kRelNamespace)
            firstRelId = a.value;
      }
    }
    return nullptr;
  }
  // Leaving an element ends the scope of the prefixes it declared. They lie at the back of the
  // list, since deeper elements have already removed theirs.
  void end(int depth, std::string_view) override {
    if (depth == 2) inSheets = false;
    while (!declared.empty() && declared.back().depth == depth) declared.pop_back();
  }

 private:
  struct Declared {
    int depth;
    std::string prefix, uri;
  };
  std::vector<Declared> declared;  // namespace prefixes in scope, innermost last
  bool inSheets = false;

  std::string_view namespaceOf(std::string_view prefix) const {
    // Searched from the innermost declaration outwards, so a prefix declared again hides the outer
    // one. An unknown prefix gives an empty URI, which does not match kRelNamespace.
    for (auto it = declared.rbegin(); it != declared.rend(); ++it)
      if (it->prefix == prefix) return it->uri;
    return {};
  }
};

// xl/_rels/workbook.xml.rels: the target of the last relationship with the
// wanted id.
struct RelsRecord : XmlRecord {
  // Must be set before the part is read; parseXLSX copies the first sheet's relationship id here.
  std::string wanted;
  // Stays empty when no relationship matches, and parseXLSX then keeps its default sheet name.
  std::optional<std::string> target;

  std::string* start(int depth, std::string_view name, const std::vector<Attr>& attrs) override {
    if (depth == 2 && name == "Relationship" && attr(attrs, "Id").value_or("") == wanted)
      target = std::string(attr(attrs, "Target").value_or(""));
    return nullptr;
  }
  void end(int, std::string_view) override {}
};

// Texts of a run-structured string (a shared string or an inline string):
// its own t, or the t of each r run concatenated when it has runs.
struct RichText {
  // own takes the text of a direct t, run the text of the open r, which is added to runs when that
  // r ends.
  std::string own, runs, run;
  bool hasRuns = false;
  // run is left alone, as it is emptied whenever a new run starts.
  void clear() {
    own.clear();
    runs.clear();
    hasRuns = false;
  }
  // A single run is enough for own to be ignored, even when the run has no text.
  const std::string& text() const { return hasRuns ? runs : own; }
};

// xl/sharedStrings.xml: every si in order, kept in one buffer.
struct SharedStringsRecord : XmlRecord {
  std::string text;
  // ends[i] is the offset in text just past string i. "Dato" and "Tekst" are kept as "DatoTekst"
  // with ends 4 and 9, so string 1 is the 5 bytes from offset 4.
  std::vector<uint32_t> ends;

  size_t size() const { return ends.size(); }
  // i must be below size(). The view points into text, so it is good only until another string is
  // added; the sheet is read after this part is finished.
  std::string_view at(size_t i) const {
    size_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(from, ends[i] - from);
  }

  std::string* start(int depth, std::string_view name, const std::vector<Attr>&) override {
    if (depth == 2) {
      inSi = name == "si";
      if (inSi) cur.clear();
    } else if (depth == 3 && inSi) {
      // Another child, such as the phonetic rPh, leaves inRun false, so the t inside it is not
      // mistaken for text of the string.
      inRun = name == "r";
      if (name == "t") {
        // Emptied at each t, so of several direct t elements the last one counts.
        cur.own.clear();
        return &cur.own;
      }
      if (inRun) {
        cur.hasRuns = true;
        cur.run.clear();
      }
    } else if (depth == 4 && inRun && name == "t") {
      cur.run.clear();
      return &cur.run;
    }
    return nullptr;
  }
  void end(int depth, std::string_view) override {
    if (depth == 3 && inRun) {
      // The run is added when r closes, after its t is complete; start has no way of knowing the
      // text yet.
      cur.runs += cur.run;
      inRun = false;
    } else if (depth == 2 && inSi) {
      // An si without text still gets its entry in ends; leaving it out would shift the index of
      // all later strings.
      text += cur.text();
      ends.push_back(static_cast<uint32_t>(text.size()));
      inSi = false;
    }
  }

 private:
  RichText cur;
  bool inSi = false, inRun = false;
};

// xl/styles.xml: custom number formats (id and whether the code shows a
// date) and the number format of each cellXfs entry.
struct StylesRecord : XmlRecord {
  std::vector<std::pair<long long, bool>> customFormats;  // in file order
  std::vector<int32_t> cellFormats;                       // numFmtId per xf

  std::string* start(int depth, std::string_view name, const std::vector<Attr>& attrs) override {
    if (depth == 2) {
      inNumFmts = name == "numFmts";
      inCellXfs = name == "cellXfs";
    } else if (depth == 3 && (inNumFmts ? name == "numFmt" : inCellXfs && name == "xf")) {
      // A missing numFmtId reads as 0, which is not among the built-in date ids.
      auto id = readInteger(attr(attrs, "numFmtId").value_or(""));
      if (!id) {
        // A set error makes onStart stop the parser. What was gathered before it stays, and
        // parseXLSX goes on with that.
        error = "numFmtId er ikke et heltal";
        return nullptr;
      }
      if (inNumFmts) {
        customFormats.push_back({*id, isDateFormatCode(attr(attrs, "formatCode").value_or(""))});
      } else {
        // Ids outside 32 bits are neither built-in nor any sane custom format.
        bool fits = *id >= INT32_MIN + 1 && *id <= INT32_MAX;
        // An id that does not fit still gets an entry, since cells refer to the xf elements by
        // their position.
        cellFormats.push_back(fits ? static_cast<int32_t>(*id) : INT32_MIN);
      }
    }
    return nullptr;
  }
  void end(int depth, std::string_view) override {
    if (depth == 2) inNumFmts = inCellXfs = false;
  }

  // Whether each cellXfs entry shows a date, worked out once after reading.
  std::vector<bool> dateStyles() {
    // The sort must be stable, so that formats with the same id stay in file order. With (164,
    // no), (165, yes), (164, yes) the two for 164 end up side by side with the later last, and the
    // entry just before the upper bound is the one that counts.
    std::stable_sort(customFormats.begin(), customFormats.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<bool> out(cellFormats.size());
    for (size_t i = 0; i < cellFormats.size(); i++) {
      int32_t id = cellFormats[i];
      // The built-in date and time ids are settled first, so a custom format that reuses one of
      // them is not consulted.
      if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) {
        out[i] = true;
        continue;
      }
      // A format id given twice: the later code counts.
      auto it = std::upper_bound(customFormats.begin(), customFormats.end(), id,
                                 [](long long v, const auto& e) { return v < e.first; });
      // The entry before the bound may belong to a smaller id, so it is compared too; an id with
      // no format at all is no date.
      if (it != customFormats.begin() && std::prev(it)->first == id) out[i] = std::prev(it)->second;
    }
    return out;
  }

 private:
  bool inNumFmts = false, inCellXfs = false;
};

// The first sheet: every row in order, each cell worked out and put at its
// column, straight into the table.
struct SheetRecord : XmlRecord {
  // strings and dateStyles are borrowed: both must be set before the part is read and must outlive
  // the reading, as cellText uses them without a null check.
  const SharedStringsRecord* strings = nullptr;
  const std::vector<bool>* dateStyles = nullptr;
  bool date1904 = false;

  Table table;
  std::string_view refusal;  // too many rows or too much text, else empty

  // Follows the path sheetData (2), row (3), c (4), v or is (5), t or r (6) and the t of a run
  // (7). Each flag is set anew at its own depth and tested one level down, so an element of the
  // same name elsewhere in the part is passed over.
  std::string* start(int depth, std::string_view name, const std::vector<Attr>& attrs) override {
    switch (depth) {
      case 2: inData = name == "sheetData"; break;
      case 3:
        inRow = inData && name == "row";
        if (inRow) {
          // Only the count goes back to 0; the old texts stay in cells_ until endCell clears them.
          used = 0;
          position = 0;
          rowText_ = 0;
        }
        break;
      case 4:
        inCell = inRow && name == "c";
        if (inCell) startCell(attrs);
        break;
      case 5:
        if (!inCell) break;
        inIs = name == "is";
        if (inIs) rich.clear();
        if (name == "v") {
          value.clear();
          return &value;
        }
        break;
      case 6:
        if (!inIs) break;
        inRun = name == "r";
        if (name == "t") {
          rich.own.clear();
          return &rich.own;
        }
        if (inRun) {
          rich.hasRuns = true;
          rich.run.clear();
        }
        break;
      case 7:
        if (inRun && name == "t") {
          rich.run.clear();
          return &rich.run;
        }
        break;
    }
    return nullptr;
  }

  void end(int depth, std::string_view) override {
    switch (depth) {
      case 2: inData = false; break;
      case 3:
        if (inRow) endRowOfSheet();
        inRow = false;
        break;
      case 4:
        // The cell is worked out at its end tag, because its v or is comes after the attributes
        // that say how to read it.
        if (inCell) endCell();
        inCell = false;
        break;
      case 5: inIs = false; break;
      case 6:
        if (inRun) rich.runs += rich.run;
        inRun = false;
        break;
    }
  }

 private:
  bool inData = false, inRow = false, inCell = false, inIs = false, inRun = false;
  // The open row: cells_[0..used) are its texts; the strings keep their
  // memory from row to row.
  std::vector<std::string> cells_;
  size_t used = 0;
  size_t rowText_ = 0;  // bytes of text in the open row
  int position = 0;     // the cell's place among the row's cells
  // The open cell.
  int column = 0;
  std::string type;
  long long style = 0;
  std::string value;
  RichText rich;

  // Takes the column from the letters of the reference and readies the buffers. "BC12" gives B =
  // 2, then 2 * 26 + 3 = 55, and so column 54 counted from 0.
  void startCell(const std::vector<Attr>& attrs) {
    auto ref = attr(attrs, "r");
    if (ref && !ref->empty()) {
      long long n = 0;
      for (char ch : *ref) {
        if (ch < 'A' || ch > 'Z') break;
        // The cap keeps a long row of letters from overflowing n.
        n = std::min<long long>(n * 26 + (ch - 'A' + 1), 1 << 20);
      }
      // A reference that does not begin with a capital letter gives -1, and endCell drops such a
      // cell.
      column = static_cast<int>(n - 1);
    } else {
      column = position;
    }
    position++;
    type = attr(attrs, "t").value_or("");
    auto s = readInteger(attr(attrs, "s").value_or(""));
    // Stops the parser in onStart. As no refusal is set, parseXLSX reports the sheet as
    // unreadable.
    if (!s) error = "celle med en typografi, der ikke er et heltal";
    style = s.value_or(0);
    // Without this a cell that has no v would show the value of the cell before it.
    value.clear();
    rich.clear();
  }

  // The view returned may point into the cell's own buffers, the shared strings or scratch, so it
  // is good only until the next cell starts, and scratch must live as long as it.
  std::string_view cellText(std::string& scratch) const {
    if (type == "b") return value == "1" ? "SAND" : value == "0" ? "FALSK" : "";
    if (type == "e" || type == "str") return value;
    if (type == "s") {
      auto i = readIndex(value);
      // An index that is malformed or out of range gives an empty cell instead of failing the
      // file.
      if (!i || *i < 0 || static_cast<unsigned long long>(*i) >= strings->size()) return "";
      return strings->at(static_cast<size_t>(*i));
    }
    if (type == "inlineStr") return rich.text();
    // A cell without a type, or with one not handled above, is taken as a number; a value that is
    // no number is kept as it stands.
    auto number = readDecimal(value);
    if (!number) return value;
    // A style outside the table counts as no date, which also holds when the styles part was
    // missing.
    bool dateStyle = style >= 0 && static_cast<unsigned long long>(style) < dateStyles->size() &&
                     (*dateStyles)[static_cast<size_t>(style)];
    scratch = numberText(*number, dateStyle, date1904);
    return scratch;
  }

  void endCell() {
    // Cells outside the column range are dropped without failing the file. The refusal is tested
    // too, since expat may still make a callback after it has been told to stop.
    if (column < 0 || column > kMaxColumn || !refusal.empty()) return;
    std::string scratch;
    std::string_view text = trimSpace(cellText(scratch));
    size_t col = static_cast<size_t>(column);
    if (cells_.size() <= col) cells_.resize(col + 1);
    // Opens the columns up to this one and clears what an earlier row left there. With one column
    // in use, a cell in column 3 clears 1, 2 and 3. This must come before the old size is
    // subtracted below, or leftovers would be counted.
    for (; used <= col; used++) cells_[used].clear();
    // Checked before the copy: one row of 201 cells that all use one huge
    // shared string must not be built first.
    size_t rowText = rowText_ - cells_[col].size() + text.size();
    if (table.textSize() + rowText > kMaxWorkbookText) return stop(kTooMuchText);
    rowText_ = rowText;
    cells_[col].assign(text);
  }

  // error makes the callbacks stop expat, while refusal tells parseXLSX which message to give. The
  // rows read so far are let go, as the file is refused as a whole.
  void stop(std::string_view why) {
    refusal = why;
    error = why;
    table = Table();
  }

  void endRowOfSheet() {
    if (!refusal.empty()) return;
    // Columns skipped in the sheet go in as empty cells, so later cells keep their column. The row
    // ends at its rightmost cell.
    for (size_t i = 0; i < used; i++) table.addCell(cells_[i]);
    // Reading stops at once: the rest of a part of up to 200 MiB would cost
    // seconds only to give the same refusal.
    if (table.endRow() && table.rowCount() > kMaxRows) stop(kTooManyRows);
  }
};

// ---- Streaming a part through expat ----

struct XmlRun {
  // State shared by the expat callbacks during one part. sinks has one entry for each open
  // element, null where text is not wanted, so text after a child element goes to its parent's
  // buffer again.
  XML_Parser parser;
  XmlRecord& record;
  int depth = 0;
  std::vector<std::string*> sinks;  // text buffer of each open element
  std::vector<XmlRecord::Attr> attrs;
  bool entityDeclared = false;
};

// The parser is created without namespace handling, so names arrive as written: "x:row" splits
// into "x" and "row". The views point into the string given by the caller.
void splitName(const char* full, std::string_view& prefix, std::string_view& local) {
  std::string_view name(full);
  size_t colon = name.rfind(':');
  prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  local = colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& run = *static_cast<XmlRun*>(data);
  run.depth++;
  run.attrs.clear();
  // expat gives the attributes as name, value, name, value and so on, ended by a null.
  for (; *atts; atts += 2) {
    XmlRecord::Attr a;
    splitName(atts[0], a.prefix, a.name);
    // Gives a plain xmlns the same mark as xmlns:r, so attr() takes neither for an attribute.
    if (a.prefix.empty() && a.name == "xmlns") a.prefix = "xmlns";  // the default namespace
    a.value = atts[1];
    run.attrs.push_back(a);
  }
  std::string_view prefix, local;
  splitName(name, prefix, local);
  // Pushed even when null, so that the pop in onEnd matches. depth is raised before this call,
  // which makes the root 1.
  run.sinks.push_back(run.record.start(run.depth, local, run.attrs));
  // XML_FALSE means the parser cannot be resumed: the parse call in readZip then fails, and
  // readZip finds the reason in record.error.
  if (!run.record.error.empty()) XML_StopParser(run.parser, XML_FALSE);
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  auto& run = *static_cast<XmlRun*>(data);
  std::string_view prefix, local;
  splitName(name, prefix, local);
  // Called before depth goes down, so the record sees the same depth here as in start.
  run.record.end(run.depth, local);
  run.sinks.pop_back();
  run.depth--;
  if (!run.record.error.empty()) XML_StopParser(run.parser, XML_FALSE);
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto& run = *static_cast<XmlRun*>(data);
  // expat may deliver one text in several pieces, so each is appended; this is why the records
  // empty a buffer before they return it from start.
  if (!run.sinks.empty() && run.sinks.back()) run.sinks.back()->append(s, static_cast<size_t>(len));
}

// Office never declares entities; refusing them keeps a small part from
// expanding into a huge text.
void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  auto& run = *static_cast<XmlRun*>(data);
  // Lets readZip tell this stop from one asked for by a record, which has its own error text.
  run.entityDeclared = true;
  XML_StopParser(run.parser, XML_FALSE);
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
// zip_discard closes the archive without trying to write anything back.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The first entry whose name equals name without regard to case.
std::optional<zip_uint64_t> findEntry(zip_t* archive, std::string_view name) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; i++) {
    // Raw means the name's bytes as stored in the archive, without conversion to another encoding.
    const char* entry = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry && equalFoldAscii(entry, name)) return static_cast<zip_uint64_t>(i);
  }
  return std::nullopt;
}

// Go's path.Join("xl", target): the steps . and .. resolved, doubled
// slashes made single.
std::string joinXl(std::string_view target) {
  // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and "../xl/./a.xml" gives
  // "xl/a.xml".
  std::string joined = "xl/";
  joined += target;
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // A .. with nothing left to step out of is kept, so "../../x" becomes "../x" and not "x".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out.empty() ? "." : out;
}

}  // namespace

// Appends s as a quoted JSON string. Besides what JSON demands, <, > and & are escaped, so the
// reply holds no raw markup characters. Other bytes from 0x80 up are copied unchanged, so s must
// be valid UTF-8 for the result to be so.
void appendJsonString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  // Start of the stretch not yet copied. flush(i) copies up to i and skips the byte at i, for
  // which the caller then writes an escape.
  size_t plain = 0;
  auto flush = [&](size_t i) {
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
  };
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != 0xE2) continue;
    if (c == 0xE2) {
      // U+2028 and U+2029 (E2 80 A8 / A9) as escapes; any other character
      // with this lead byte stays as it is.
      if (i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
        flush(i);
        out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        // flush skipped only the first of the three bytes; the other two are skipped here.
        i += 2;
        plain = i + 1;
      }
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out += '"';
}

// ---- Table ----

std::vector<std::string_view> Table::row(size_t r) const {
  std::vector<std::string_view> out;
  size_t first = r == 0 ? 0 : rowEnds_[r - 1];
  for (size_t c = first; c < rowEnds_[r]; c++) {
    size_t from = c == 0 ? 0 : cellEnds_[c - 1];
    out.push_back(std::string_view(text_).substr(from, cellEnds_[c] - from));
  }
  return out;
}

std::vector<std::vector<std::string>> Table::rows() const {
  std::vector<std::vector<std::string>> out;
  for (size_t r = 0; r < rowCount(); r++) {
    auto cells = row(r);
    out.emplace_back(cells.begin(), cells.end());
  }
  return out;
}

void Table::reserve(size_t textBytes, size_t cells) {
  text_.reserve(textBytes);
  cellEnds_.reserve(cells);
}

// Adds to the row still open; the cell belongs to no row until endRow is called.
void Table::addCell(std::string_view text) {
  text_.append(text);
  cellEnds_.push_back(static_cast<uint32_t>(text_.size()));
  if (!text.empty()) openRowHasText_ = true;
}

// Closes the open row and returns whether it was kept. A row whose cells are all empty is taken
// back, so callers need to test the row limit only after a true result.
bool Table::endRow() {
  size_t firstCell = rowEnds_.empty() ? 0 : rowEnds_.back();
  bool keep = openRowHasText_ && cellEnds_.size() > firstCell;
  openRowHasText_ = false;
  if (keep) {
    rowEnds_.push_back(static_cast<uint32_t>(cellEnds_.size()));
  } else {
    cellEnds_.resize(firstCell);
    text_.resize(firstCell == 0 ? 0 : cellEnds_[firstCell - 1]);
  }
  return keep;
}

void Table::appendRowsJson(std::string& out) const {
  out += '[';
  // Runs on across the rows, since the cells of all rows lie one after another.
  size_t cell = 0;
  for (size_t r = 0; r < rowEnds_.size(); r++) {
    if (r) out += ',';
    out += '[';
    for (size_t first = cell; cell < rowEnds_[r]; cell++) {
      if (cell != first) out += ',';
      size_t from = cell == 0 ? 0 : cellEnds_[cell - 1];
      appendJsonString(out, std::string_view(text_).substr(from, cellEnds_[cell] - from));
    }
    out += ']';
  }
  out += ']';
}

std::string Table::json() const {
  if (camt) return camtJson(*this);
  std::string out;
  // Two quotes and a comma for each cell, two brackets and a comma for each row, and 16 for the 15
  // bytes around them. Escapes may still make the text grow beyond this.
  out.reserve(text_.size() + cellEnds_.size() * 3 + rowEnds_.size() * 3 + 16);
  out += "{\"raekker\":";
  appendRowsJson(out);
  out += "}\n";
  return out;
}

// ---- Text and CSV ----

std::string_view trimSpace(std::string_view s) {
  while (size_t n = spaceAtStart(s)) s.remove_prefix(n);
  while (size_t n = spaceAtEnd(s)) s.remove_suffix(n);
  return s;
}

// Turns the bytes into UTF-8: by byte order mark when there is one, else as they are when they are
// valid UTF-8, else from Windows-1252. Windows-1252 has to come last, because the mapping used
// here gives every byte a character and so would accept anything.
std::string decodeText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string out;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    out.reserve(bytes.size() / 2 * 3);
    // Units are read low byte first; an odd byte at the end is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      // Surrogates are not paired: each half becomes U+FFFD, so a character beyond U+FFFF gives
      // two of them. This keeps the output valid UTF-8 and within the range of appendUtf8.
      appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return out;
  }
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) return std::string(bytes);
  // Sized exactly first, then written in place: a statement is mostly ASCII.
  size_t size = 0;
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    // Must agree with the loop below, which writes through a bare pointer. Byte 0x80 (the euro
    // sign) takes 3 bytes, 0x83 (U+0192) takes 2.
    size += b < 0x80 ? 1 : b >= 0xA0 ? 2 : kCp1252High[b - 0x80] < 0x800 ? 2 : 3;
  }
  out.resize(size);
  char* w = out.data();
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      *w++ = ch;
      continue;
    }
    // From A0 up the byte is the code point itself: F8 (ø) is U+00F8 and is written as C3 B8.
    unsigned cp = b >= 0xA0 ? b : kCp1252High[b - 0x80];
    if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | (cp >> 6));
    } else {
      *w++ = static_cast<char>(0xE0 | (cp >> 12));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Picks the candidate that occurs the same number of times on the most lines, judged on the first
// 41 lines. Each line sharing a count weighs 10, the count itself 1: ten lines with three
// semicolons score 3 + 100 = 103, and nine lines with one decimal comma score 1 + 90 = 91.
char chooseSeparator(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; lines.size() < 41;) {
    size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  char best = ';';
  long long bestScore = 0;
  std::vector<size_t> counts;
  for (char candidate : {';', ',', '\t', '|'}) {
    counts.clear();
    for (auto line : lines) {
      if (trimSpace(line).empty()) continue;
      size_t c = static_cast<size_t>(std::count(line.begin(), line.end(), candidate));
      if (c > 0) counts.push_back(c);
    }
    // Sorting brings equal counts together, so each group can be measured in one pass.
    std::sort(counts.begin(), counts.end());
    long long score = 0;
    for (size_t i = 0; i < counts.size();) {
      size_t j = i;
      while (j < counts.size() && counts[j] == counts[i]) j++;
      score = std::max(score, static_cast<long long>(counts[i]) + 10 * static_cast<long long>(j - i));
      i = j;
    }
    // Strictly greater, so a tie goes to the candidate tried first, and a text with none of them
    // gets the semicolon.
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

TableResult parseCSV(std::string_view bytes) {
  std::string text = decodeText(bytes);
  // Done before all else, so the code below has one line end to look for, inside quoted fields
  // too.
  unifyLineEnds(text);
  const char sep = chooseSeparator(text);
  const size_t n = text.size();
  const char* t = text.data();
  Table table;
  // An upper bound: each cell ends at a separator, a line feed or the end of the text, and
  // trimming only makes the text shorter.
  table.reserve(n, static_cast<size_t>(std::count(t, t + n, sep) + std::count(t, t + n, '\n')) + 1);
  std::string field;
  size_t i = 0;
  while (i < n) {
    if (t[i] == '\n') {  // an empty line is no record
      i++;
      continue;
    }
    // One field for each pass. After a separator there is always another field, even at the end of
    // the text, so "a;" gives two cells, the second empty.
    for (;;) {
      // Only a quote at the very start opens a quoted field; after a leading blank it is an
      // ordinary character.
      if (i < n && t[i] == '"') {
        // Quoted: up to the quote that ends the field; "" is one quote, and
        // any other quote inside is kept.
        field.clear();
        i++;
        for (;;) {
          const void* q = std::memchr(t + i, '"', n - i);
          if (!q) {
            // No closing quote: the rest of the text becomes this field.
            field.append(t + i, n - i);
            i = n;
            break;
          }
          size_t at = static_cast<size_t>(static_cast<const char*>(q) - t);
          field.append(t + i, at - i);
          if (at + 1 < n && t[at + 1] == '"') {
            field += '"';
            i = at + 2;
          } else if (at + 1 == n || t[at + 1] == sep || t[at + 1] == '\n') {
            i = at + 1;
            break;
          } else {
            // With ; as separator, "a "b" c"; reads as a "b" c: the inner quotes are followed by b
            // and by a blank, and only the last one stands before a separator.
            field += '"';
            i = at + 1;
          }
        }
        table.addCell(trimSpace(field));
      } else {
        size_t end = i;
        while (end < n && t[end] != sep && t[end] != '\n') end++;
        table.addCell(trimSpace(std::string_view(t + i, end - i)));
        i = end;
      }
      if (i < n && t[i] == sep) {
        i++;
        continue;
      }
      if (i < n) i++;  // the line feed that ends the record
      break;
    }
    // Rows without text do not count towards the limit, as endRow returns false for them.
    if (table.endRow() && table.rowCount() > kMaxRows) return unexpected(std::string(kTooManyRows));
  }
  if (table.rowCount() == 0) return unexpected(std::string(kNoCsvRows));
  return table;
}

// ---- Workbooks ----

bool isDateFormatCode(std::string_view code) {
  // Only the first section is looked at, the one for positive numbers when a format has several.
  std::string lower(code.substr(0, code.find(';')));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string kept;
  for (size_t i = 0; i < lower.size(); i++) {
    if (lower[i] == '"') {
      // Quoted literals are skipped, so the format 0 "dyr" is no date. A quote without a partner
      // is kept as an ordinary character.
      size_t close = lower.find('"', i + 1);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    if (lower[i] != '\\') kept += lower[i];
  }
  // m alone does not decide, since it also stands for minutes: dd-mm-yyyy is a date, mm:ss is not.
  return kept.find_first_of("dy") != std::string::npos;
}

// Writes a cell's number as YYYY-MM-DD when its style shows a date, else as a plain decimal. Zero,
// negative values and values from 2958466 up (the day after 9999-12-31 counted from 1899-12-30)
// stay numbers even with a date style.
std::string numberText(double value, bool dateStyle, bool date1904) {
  if (dateStyle && value > 0 && value < 2958466) {
    using namespace std::chrono;
    // Rounded to whole seconds before the day is cut out, so 45999.9999999, a hair before
    // midnight, counts as day 46000.
    double seconds = std::round(value * 86400.0);
    auto dayCount = static_cast<long long>(std::floor(seconds / 86400.0));
    // The 1900 system counts a 29 February 1900 that never existed; starting at 1899-12-30 makes
    // up for it from 1 March 1900 on. 45658 gives 2025-01-01.
    sys_days origin = date1904 ? sys_days{year{1904} / January / 1} : sys_days{year{1899} / December / 30};
    year_month_day ymd{origin + days{dayCount}};
    int y = static_cast<int>(ymd.year());
    unsigned m = static_cast<unsigned>(ymd.month()), d = static_cast<unsigned>(ymd.day());
    // Reached only in the 1904 system, whose later origin carries the highest serials past the
    // year 9999.
    if (y > 9999) return std::to_string(y) + "-" + char('0' + m / 10) + char('0' + m % 10) + "-" + char('0' + d / 10) + char('0' + d % 10);
    return {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), '-',
            char('0' + m / 10), char('0' + m % 10), '-', char('0' + d / 10), char('0' + d % 10)};
  }
  // The shortest digits that read back as the same double, without an exponent. The longest such
  // texts, for the smallest doubles, stay below 400 characters.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, ec == std::errc() ? end : buf);
}

// Streams one part of the archive through expat into record and returns nothing on success, else
// the reason. What the record gathered before a failure stays in it, and parseXLSX relies on that
// for the optional parts.
std::expected<void, std::string> readZip(zip* archive, std::string_view name, XmlRecord& record, size_t limit) {
  auto index = findEntry(archive, name);
  if (!index) return unexpected(std::string("mangler"));
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, *index, 0));
  if (!file) return unexpected(std::string(zip_strerror(archive)));

  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return unexpected(std::string("XML-læseren kunne ikke startes"));
  // Lives on the stack, which is enough because the callbacks run only inside the parse calls
  // below.
  XmlRun run{parser.get(), record, 0, {}, {}, false};
  XML_SetUserData(parser.get(), &run);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetEntityDeclHandler(parser.get(), onEntityDecl);

  constexpr size_t kChunk = 256 * 1024;
  size_t total = 0;
  for (;;) {
    // limit bounds the inflated bytes. Once it is reached want is 0, and the document is ended
    // there as if the part were finished, so an element still open gives an XML error.
    size_t want = std::min(kChunk, limit - total);
    void* buf = XML_GetBuffer(parser.get(), static_cast<int>(std::max<size_t>(want, 1)));
    if (!buf) return unexpected(std::string("ikke nok hukommelse til XML"));
    zip_int64_t got = want ? zip_fread(file.get(), buf, want) : 0;
    if (got < 0) return unexpected(std::string(zip_file_strerror(file.get())));
    total += static_cast<size_t>(got);
    bool last = got == 0;
    // The empty last chunk tells expat that the document is over, which is when an unfinished one
    // is reported.
    if (XML_ParseBuffer(parser.get(), static_cast<int>(got), last) != XML_STATUS_OK) {
      // A stop asked for by a callback also shows up as a parse failure, so the callbacks' own
      // reasons are looked at before expat's.
      if (!record.error.empty()) return unexpected(record.error);
      if (run.entityDeclared) return unexpected(std::string("XML med egne entiteter læses ikke"));
      return unexpected(std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " (linje " +
                        std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")");
    }
    if (last) return {};
  }
}

TableResult parseXLSX(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, so bytes must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return unexpected(std::string(kZipUnreadable));
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    // An opened archive owns its source; when opening fails, the source is still ours to free.
    zip_source_free(source);
    return unexpected(std::string(kZipUnreadable));
  }

  WorkbookRecord workbook;
  if (!readZip(archive.get(), "xl/workbook.xml", workbook) || workbook.sheets == 0)
    return unexpected(std::string(kNoSheet));

  // Used when the relationships are missing, unreadable or lack the wanted id.
  std::string sheetPart = "xl/worksheets/sheet1.xml";
  RelsRecord rels;
  rels.wanted = workbook.firstRelId;
  (void)readZip(archive.get(), "xl/_rels/workbook.xml.rels", rels);
  if (rels.target) {
    std::string_view target = *rels.target;
    // A target with a leading slash counts from the root of the archive, while entry names have no
    // such slash. Other targets count from xl/, unless they already begin with it.
    if (target.starts_with('/')) target.remove_prefix(1);
    sheetPart = target.starts_with("xl/") ? std::string(target) : joinXl(target);
  }

  // Both parts are optional; a failure keeps what was read before it.
  SharedStringsRecord strings;
  (void)readZip(archive.get(), "xl/sharedStrings.xml", strings);
  StylesRecord styles;
  (void)readZip(archive.get(), "xl/styles.xml", styles);
  // One flag for each xf, so that cells look up their style by index and the format codes are not
  // examined again for each cell.
  std::vector<bool> dateStyles = styles.dateStyles();
  styles = StylesRecord();

  SheetRecord sheet;
  sheet.strings = &strings;
  sheet.dateStyles = &dateStyles;
  sheet.date1904 = workbook.date1904;
  auto read = readZip(archive.get(), sheetPart, sheet);
  // Tested before read, because a refusal also makes the reading fail and would otherwise be
  // reported as an unreadable sheet.
  if (!sheet.refusal.empty()) return unexpected(std::string(sheet.refusal));
  if (!read) return unexpected(std::string(kSheetUnreadable));
  if (sheet.table.rowCount() == 0) return unexpected(std::string(kNoSheetRows));
  return std::move(sheet.table);
}

// The signatures are tested first, since the CSV reader takes any bytes as text and would turn a
// workbook or a PDF into meaningless rows. Input shorter than four bytes skips these tests.
TableResult parseTable(std::string_view bytes) {
  if (bytes.empty()) return unexpected(std::string(kEmpty));
  if (bytes.size() >= 4) {
    std::string_view head = bytes.substr(0, 4);
    if (head == std::string_view("PK\x03\x04", 4)) return parseXLSX(bytes);
    if (head == "\xD0\xCF\x11\xE0") return unexpected(std::string(kOldExcel));
    if (head == "%PDF") return unexpected(std::string(kPdf));
  }
  // A camt statement is known by its content; bytes that only look like XML
  // at first (a CSV whose first cell begins with "<") are read as CSV.
  if (auto camt = parseCamt(bytes)) return std::move(*camt);
  return parseCSV(bytes);
}

}  // namespace kivo
