/*
 * Checks how the bytes of an account statement, as delimited text or as an Excel workbook, become
 * rows of text cells or one Danish refusal message. Text cases go through kivo::parseTable by way
 * of read(), which folds rows and refusals into one comparable shape. Workbook cases usually start
 * from a valid Book, change the parts the case is about, pack them with makeZip and hand the bytes
 * to kivo::parseXLSX or parseTable. makeZip goes through a temporary file, so these tests need a
 * writable temp directory. Smaller tests call single steps directly: decoding, separator choice,
 * number text, JSON output and reading one ZIP entry.
 */
#include "statements/statement_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "util/json_reply.h"

using Rows = std::vector<std::vector<std::string>>;

namespace {

// The table, or the message as a one-cell row marked with "!" so that a
// refusal and a table compare in one assertion.
Rows read(std::string_view bytes) {
  auto t = kivo::parseTable(bytes);
  if (!t) return {{"!" + t.error()}};
  return t->rows();
}

// Has to build the same shape as the error branch of read(), the "!" included, or no refusal would
// compare equal.
Rows refusal(const std::string& message) { return {{"!" + message}}; }

// A ZIP archive of the entries, written with libzip.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The counter keeps names apart within one process; the random number in the name keeps parallel
  // test processes apart.
  static int made = 0;
  std::string path = (std::filesystem::temp_directory_path() /
                      ("kivo-zip-" + std::to_string(std::random_device{}()) + "-" + std::to_string(made++)))
                         .string();
  int err = 0;
  // ZIP_TRUNCATE discards what a file of that name may hold, so the archive starts out empty.
  zip_t* z = zip_open(path.c_str(), ZIP_TRUNCATE | ZIP_CREATE, &err);
  for (const auto& [name, data] : entries) {
    // The last argument of zip_source_buffer below is 1, which makes libzip release the buffer
    // with free(), so it must come from malloc. The extra byte keeps the request above zero for an
    // empty entry, where malloc may return null.
    auto* copy = static_cast<char*>(std::malloc(data.size() + 1));
    std::memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
    zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  // libzip reads the sources and writes the archive only here, so the file cannot be read back any
  // earlier.
  zip_close(z);
  std::stringstream ss;
  {
    // Closed before the removal, which Windows refuses for an open file.
    std::ifstream in(path, std::ios::binary);
    ss << in.rdbuf();
  }
  std::filesystem::remove(path);
  return ss.str();
}

const std::string kMain = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
const std::string kRel = R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// A workbook: the sheet's rows (inside sheetData), and optional replacements
// of the other parts; an empty text leaves a part out.
struct Book {
  // Used only while sheet is empty; bytes() wraps it in worksheet and sheetData elements.
  std::string rows;
  // The r:id of the sheet has to match an Id in rels, and the Target there has to lead to
  // sheetName. A case that changes one of the three breaks or redirects that chain.
  std::string workbook = "<workbook " + kMain + " " + kRel +
                         R"(><sheets><sheet name="Ark1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  std::string rels = R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)";
  // Index 0 is "Tekst". Index 1 is split over two runs, "Hal" and "leje", and is expected back
  // joined as "Halleje".
  std::string strings = "<sst " + kMain + R"(><si><t>Tekst</t></si><si><r><t>Hal</t></r><r><t>leje</t></r></si></sst>)";
  // cellXfs: 0 plain, 1 = 14 (date), 2 = 20 (time), 3 = 164 custom, 4 = 2 (0.00)
  std::string styles = "<styleSheet " + kMain +
                       R"(><numFmts><numFmt numFmtId="164" formatCode="dd-mm-yyyy"/></numFmts>)"
                       R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="20"/><xf numFmtId="164"/><xf numFmtId="2"/></cellXfs></styleSheet>)";
  // Clearing the name leaves the sheet part out of the archive, while the workbook still lists the
  // sheet.
  std::string sheetName = "xl/worksheets/sheet1.xml";
  std::string sheet;  // the whole sheet part, when given

  // Packs the parts that are not empty. An empty sheet is no way to drop the sheet part, since it
  // falls back to rows; clear sheetName for that.
  std::string bytes() const {
    std::vector<std::pair<std::string, std::string>> e;
    if (!workbook.empty()) e.push_back({"xl/workbook.xml", workbook});
    if (!rels.empty()) e.push_back({"xl/_rels/workbook.xml.rels", rels});
    if (!strings.empty()) e.push_back({"xl/sharedStrings.xml", strings});
    if (!styles.empty()) e.push_back({"xl/styles.xml", styles});
    if (!sheetName.empty())
      e.push_back({sheetName, sheet.empty() ? "<worksheet " + kMain + "><sheetData>" + rows + "</sheetData></worksheet>" : sheet});
    return makeZip(e);
  }
};

// One cell's text in a one-row sheet, or the refusal.
std::string cell(const std::string& c, const std::string& styles = "") {
  Book b;
  // The second cell keeps the row alive. A row of nothing but empty texts is dropped and the
  // workbook then refused, so an expected "" could not be told from a refusal. For a boolean of 2
  // the row is {"", "x"} and the result is "".
  b.rows = "<row>" + c + "<c><v>x</v></c></row>";
  if (!styles.empty()) b.styles = styles;
  auto t = kivo::parseXLSX(b.bytes());
  if (!t) return "!" + t.error();
  return t->rows()[0][0];
}

// Puts the code in as custom format 170, used by cellXfs entry 1, so a cell with s="1" gets it.
// The code sits in a double-quoted attribute and must be escaped: "Dato" 0 is written as
// &quot;Dato&quot; 0.
std::string stylesWithCustom(const std::string& code) {
  std::string escaped;
  for (char c : code) {
    if (c == '"') escaped += "&quot;";
    else if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else escaped += c;
  }
  return "<styleSheet " + kMain + R"(><numFmts><numFmt numFmtId="170" formatCode=")" + escaped +
         R"("/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="170"/></cellXfs></styleSheet>)";
}

}  // namespace

// A UTF-8 mark is dropped first, then a UTF-16 LE mark is looked for. Without one, the bytes are
// kept if they are valid UTF-8 and read as Windows-1252 if not. ED A0 80 encodes a surrogate,
// which UTF-8 forbids, so it comes out as three Windows-1252 characters.
TEST(DecodeText, EncodingsAndMarks) {
  struct Case {
    std::string in, out, what;
  };
  // Inputs with a NUL inside need an explicit length, as a plain literal would end there. Literals
  // are split after a hex escape where the next letter is also a hex digit: "\xBF" "B" in one
  // piece would be a single escape.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "Beløb", "Beløb", "UTF-8 mark dropped"},
      {"Beløb", "Beløb", "UTF-8 as it is"},
      {"\xEF\xBB\xBF", "", "only the mark"},
      {std::string("\xFF\xFE" "A\0\xE6\0", 6), "Aæ", "UTF-16 LE"},
      {std::string("\xEF\xBB\xBF\xFF\xFE" "A\0", 7), "A", "UTF-16 after the UTF-8 mark"},
      {std::string("\xFF\xFE" "=\xD8\0\xDE" "B", 7), "\uFFFD\uFFFD", "surrogate pair gives two U+FFFD, odd byte dropped"},
      {std::string("\xFF\xFE" "\0\xDC", 4), "\uFFFD", "lone low surrogate"},
      {"\xFF\xFE", "", "UTF-16 mark alone"},
      {std::string("\xFE\xFF\0A", 4), std::string("þÿ\0A", 6), "big-endian mark is Windows-1252"},
      {"K\xF8" "b \x80 5 \x85", "Køb € 5 …", "Windows-1252"},
      {"\x81\x8D\x8F\x90\x9D\xE6", "\u0081\u008D\u008F\u0090\u009D\u00E6", "unassigned bytes are control characters"},
      {"\x8A\x9F\xA0\xFF", "Š\u0178\u00A0ÿ", "80-9F table and A0-FF"},
      {"\xED\xA0\x80", "í\u00A0\u20AC", "encoded surrogate is no valid UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(kivo::decodeText(c.in), c.out) << c.what;
}

// Each candidate scores ten points for a line that has it, plus its count within a line. In the
// case labelled 25 + 10*2, the comma gets 45 from two lines and the semicolon 41 from four, so the
// comma wins.
TEST(ChooseSeparator, ScoreTiesAndWindow) {
  // The newline is added even to an empty line, so repeat("", 21) gives 21 blank lines.
  auto repeat = [](const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += line + "\n";
    return s;
  };
  struct Case {
    std::string text;
    char sep;
    std::string what;
  };
  // The window is 41 lines, blank ones included. With 20 comma lines and 21 blank ones it is full
  // before the semicolon lines begin; if blanks were skipped, 21 semicolon lines would get in and
  // win. In the last case the ten lines of spaces and semicolons must score, as five a;b lines
  // alone would lose to six a,b lines.
  const Case cases[] = {
      {"a;b;c;d\n" + repeat("1;2,5;3;4", 40), ';', "header and 40 lines with three ; and one ,"},
      {repeat("a,b", 10), ',', "only commas"},
      {repeat("a\tb", 3), '\t', "tabs"},
      {repeat("a|b", 3), '|', "bars"},
      {repeat("ingen skilletegn", 5), ';', "no candidate"},
      {"", ';', "empty"},
      {"a;b,c\n", ';', "tie goes to the earlier candidate"},
      {"a\tb|c\n", '\t', "tie between tab and bar"},
      {repeat("a,,,,,,,,,,,,,,,,,,,,,,,,,b", 2) + repeat("a;b", 4), ',', "25 + 10*2 beats 1 + 10*4"},
      {repeat("a,b", 20) + repeat("", 21) + repeat("a;b", 30), ',', "blank lines count in the 41"},
      {repeat("a;b", 41) + repeat("a,b,c", 100), ';', "line 42 and on are not looked at"},
      {repeat("a;b", 5) + repeat(" ;  ", 10) + repeat("a,b", 6), ';', "a line of spaces and separators is not blank"},
  };
  for (const auto& c : cases) EXPECT_EQ(kivo::chooseSeparator(c.text), c.sep) << c.what;
}

// These go through parseTable, so decoding and the choice of separator take part too. The comma in
// "1,5" is data because the cell is quoted, while the a,b line makes the comma the separator.
TEST(ParseCSV, QuotingTrimmingAndLines) {
  struct Case {
    std::string in;
    Rows out;
  };
  // A quote opens a quoted cell only as its very first character; after a space or a letter it is
  // plain text. Text behind the closing quote is appended as it stands, so "a"b" gives a"b. An
  // unclosed quote runs to the end of the input, separators and line breaks included. Trimming
  // covers Unicode spaces and also the inside of quoted cells, and rows left with only empty cells
  // are dropped.
  const Case cases[] = {
      {"a;;b;\n", {{"a", "", "b", ""}}},
      {"a;b\n ; ;  \n;;\nc;d", {{"a", "b"}, {"c", "d"}}},
      {"\"x\"\"y\";z\n", {{"x\"y", "z"}}},
      {"\"to\nlinjer\";z\r\nq;r", {{"to\nlinjer", "z"}, {"q", "r"}}},
      {" \"q\";z", {{"\"q\"", "z"}}},
      {"\"a\"b\";c", {{"a\"b", "c"}}},
      {"ab\"c;d\"", {{"ab\"c", "d\""}}},
      {"\"åben;til\nslut", {{"åben;til\nslut"}}},
      {"\"a\"\n\"b\"", {{"a"}, {"b"}}},
      {"\"\";x", {{"", "x"}}},
      {"a;b\r\rc;d\re;f\r\n", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"\xC2\xA0 a \xE2\x80\x83;\tb\xE3\x80\x80", {{"a", "b"}}},
      {"a;\" b \"", {{"a", "b"}}},
      {"en celle uden skilletegn\nog en til", {{"en celle uden skilletegn"}, {"og en til"}}},
      {"a,b\n\"1,5\",2", {{"a", "b"}, {"1,5", "2"}}},
      {"\n\n;\n \n", refusal("der blev ikke fundet nogen rækker i filen")},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.in), c.out) << c.in;
}

TEST(ParseCSV, RowLimitCountsKeptRowsOnly) {
  std::string full;
  // Each turn adds one real row, one with only separators and one blank line. That is 60,000 lines
  // but 20,000 rows, which is exactly the limit.
  for (int i = 0; i < 20000; i++) full += "r" + std::to_string(i) + ";1\n;;\n\n";
  auto t = kivo::parseTable(full);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->rowCount(), 20000u);
  EXPECT_EQ(t->row(19999)[0], "r19999");
  // full ends in a newline, so the added text is row 20,001 and the whole input is refused rather
  // than cut short.
  EXPECT_EQ(read(full + "en for meget"), refusal("filen har for mange rækker"));
}

TEST(ParseTable, FormatByFirstBytes) {
  struct Case {
    std::string in;
    Rows out;
  };
  // A signature must be there in full: "PK" and "%PD" fall short of one and are read as one-cell
  // text. Word and OpenDocument files are valid ZIP archives, so they get past the opening and are
  // refused for having no workbook part.
  const Case cases[] = {
      {"", refusal("filen er tom")},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", refusal("gammelt Excel-format (.xls). Åbn filen i Excel og gem den som .xlsx eller .csv")},
      {"%PDF-1.7\n", refusal("det er en PDF. Hent kontoudtoget som CSV eller Excel i netbanken")},
      {"PK", {{"PK"}}},
      {"%PD", {{"%PD"}}},
      {std::string("PK\x03\x04 ikke et arkiv", 19), refusal("Excel-filen kunne ikke åbnes")},
      {makeZip({{"word/document.xml", "<w:document/>"}}), refusal("Excel-filen indeholder ingen ark")},
      {makeZip({{"content.xml", "<office:document-content/>"}, {"mimetype", "x"}}),
       refusal("Excel-filen indeholder ingen ark")},
  };
  // At most eight bytes go into the failure label, since some inputs are whole archives.
  for (const auto& c : cases) EXPECT_EQ(read(c.in), c.out) << c.in.substr(0, 8);
}

// Each case breaks one thing in an otherwise valid Book. Trouble in the workbook part gives
// noSheet, trouble in the sheet part gives cantRead, and a sheet that reads well but yields
// nothing gives noRows.
TEST(ParseXLSX, WorkbookRefusals) {
  const std::string cantRead = "arket i Excel-filen kunne ikke læses";
  const std::string noSheet = "Excel-filen indeholder ingen ark";
  const std::string noRows = "der blev ikke fundet nogen rækker i det første ark";
  struct Case {
    Book book;
    std::string message, what;
  };
  std::vector<Case> cases;
  {
    Book b;
    b.workbook = "<workbook " + kMain + "><sheets/></workbook>";
    cases.push_back({b, noSheet, "no sheet listed"});
  }
  {
    Book b;
    b.workbook = "<workbook><sheets><sheet r:id=";
    cases.push_back({b, noSheet, "workbook cut off"});
  }
  {
    Book b;
    b.workbook.clear();
    cases.push_back({b, noSheet, "no workbook part"});
  }
  {
    Book b;
    b.sheetName.clear();
    cases.push_back({b, cantRead, "sheet part missing"});
  }
  {
    Book b;
    b.sheet = "<worksheet><sheetData><row><c><v>1</v></c></row>";
    cases.push_back({b, cantRead, "sheet cut off"});
  }
  {
    Book b;
    // A style index that is no integer refuses the whole sheet, whereas one that is merely out of
    // range leaves the cell a plain number, as s="9" does in DatesFromStyles.
    b.rows = R"(<row><c s="x"><v>1</v></c></row>)";
    cases.push_back({b, cantRead, "style index no integer"});
  }
  {
    Book b;
    b.sheet = R"(<!DOCTYPE w [<!ENTITY a "aaaaaaaaaa">]><worksheet><sheetData><row><c t="str"><v>&a;</v></c></row></sheetData></worksheet>)";
    cases.push_back({b, cantRead, "declared entities are not expanded"});
  }
  {
    Book b;
    // Index 99 is past the two shared strings and gives an empty text, not a refusal. Both cells
    // are then empty and the second row has none, so no row is kept.
    b.rows = R"(<row><c><v></v></c><c t="s"><v>99</v></c></row><row/>)";
    cases.push_back({b, noRows, "only empty texts"});
  }
  {
    Book b;
    // There is no sheetData here, so the part is read to its end without meeting a row.
    b.sheet = "<chartsheet " + kMain + R"(><drawing r:id="rId1"/></chartsheet>)";
    cases.push_back({b, noRows, "chart sheet"});
  }
  for (const auto& c : cases) {
    auto t = kivo::parseXLSX(c.book.bytes());
    // Has to stop the test, because error() may be read only when there is no value.
    ASSERT_FALSE(t.has_value()) << c.what;
    EXPECT_EQ(t.error(), c.message) << c.what;
  }
}

TEST(ParseXLSX, CellTypes) {
  struct Case {
    std::string cell, text;
  };
  // A shared string index must be a plain integer in range, so 2, -1 and 0.0 all give "". Number
  // cells are rewritten in fixed form, 1.5E3 as 1500, but text that is no finite number stays as
  // written: 1e999 overflows a double and is kept. In an inline string the runs replace the plain
  // text beside them. Prefixes on elements and attributes are ignored.
  const Case cases[] = {
      {R"(<c t="b"><v>1</v></c>)", "SAND"},
      {R"(<c t="b"><v>0</v></c>)", "FALSK"},
      {R"(<c t="b"><v>2</v></c>)", ""},
      {R"(<c t="e"><v>#DIV/0!</v></c>)", "#DIV/0!"},
      {R"(<c t="s"><v>0</v></c>)", "Tekst"},
      {R"(<c t="s"><v>1</v></c>)", "Halleje"},
      {R"(<c t="s"><v>2</v></c>)", ""},
      {R"(<c t="s"><v>-1</v></c>)", ""},
      {R"(<c t="s"><v>0.0</v></c>)", ""},
      {R"(<c t="str"><v> 007 </v></c>)", "007"},
      {R"(<c t="inlineStr"><is><t>  Egen tekst&#160;</t></is></c>)", "Egen tekst"},
      {R"(<c t="inlineStr"><is><t>ignoreres</t><r><t>a</t></r><r><rPr/><t>b</t></r></is></c>)", "ab"},
      {R"(<c><v>1.5E3</v></c>)", "1500"},
      {R"(<c t="n"><v>1234.5</v></c>)", "1234.5"},
      {R"(<c><v>0.1</v></c>)", "0.1"},
      {R"(<c><v>-0.30000000000000004</v></c>)", "-0.30000000000000004"},
      {R"(<c><v>1e21</v></c>)", "1000000000000000000000"},
      {R"(<c><v>+12</v></c>)", "12"},
      {R"(<c><v>1e999</v></c>)", "1e999"},
      {R"(<c><v>INF</v></c>)", "INF"},
      {R"(<c><v>12 kr</v></c>)", "12 kr"},
      {R"(<x:c xmlns:x="urn:x" x:t="str"><x:v>præfiks</x:v></x:c>)", "præfiks"},
      {R"(<c t="str"><f>A1*2</f><v>formel</v></c>)", "formel"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell(c.cell), c.text) << c.cell;
  // The phonetic part of a shared string is no run.
  Book b;
  // Needs its own shared strings, which cell() has no way to replace.
  b.strings = "<sst " + kMain + "><si><t>Tokyo</t><rPh><t>toukyou</t></rPh></si></sst>";
  b.rows = R"(<row><c t="s"><v>0</v></c></row>)";
  EXPECT_EQ(kivo::parseXLSX(b.bytes())->rows(), Rows({{"Tokyo"}}));
}

TEST(ParseXLSX, DatesFromStyles) {
  struct Case {
    std::string cell, styles, text;
  };
  const std::string builtIn;  // the Book's styles
  // Serials count days from 1899-12-30, so 61 is 1900-03-01; values of 0 and below, or past
  // 2958465, stay numbers. A fraction is cut off unless it is a hair from midnight: .99999999
  // lacks under a millisecond and moves on to the 6th, .9999 lacks 8.64 seconds and stays on the
  // 5th. For custom formats a d or y in either case makes a date, unless it stands in quotes; the
  // escaped d and the one in [Red] count, and hh:mm has neither.
  const Case cases[] = {
      {R"(<c s="1"><v>45296</v></c>)", builtIn, "2024-01-05"},
      {R"(<c s="3"><v>45296</v></c>)", builtIn, "2024-01-05"},
      {R"(<c s="4"><v>45296</v></c>)", builtIn, "45296"},
      {R"(<c s="2"><v>0.5</v></c>)", builtIn, "1899-12-30"},
      {R"(<c s="1"><v>45296.99999999</v></c>)", builtIn, "2024-01-06"},
      {R"(<c s="1"><v>45296.9999</v></c>)", builtIn, "2024-01-05"},
      {R"(<c s="1"><v>1</v></c>)", builtIn, "1899-12-31"},
      {R"(<c s="1"><v>60</v></c>)", builtIn, "1900-02-28"},
      {R"(<c s="1"><v>61</v></c>)", builtIn, "1900-03-01"},
      {R"(<c s="1"><v>2958465</v></c>)", builtIn, "9999-12-31"},
      {R"(<c s="1"><v>2958466</v></c>)", builtIn, "2958466"},
      {R"(<c s="1"><v>0</v></c>)", builtIn, "0"},
      {R"(<c s="1"><v>-5</v></c>)", builtIn, "-5"},
      {R"(<c s="9"><v>45296</v></c>)", builtIn, "45296"},
      {R"(<c s="1" t="str"><v>45296</v></c>)", builtIn, "45296"},
      {R"(<c s="1"><v>dato</v></c>)", builtIn, "dato"},
      {R"(<c s="1"><v>45296</v></c>)", stylesWithCustom("[$-406]d. mmmm yyyy;@"), "2024-01-05"},
      {R"(<c s="1"><v>45296</v></c>)", stylesWithCustom("#,##0.00"), "45296"},
      {R"(<c s="1"><v>0.75</v></c>)", stylesWithCustom("hh:mm"), "0.75"},
      {R"(<c s="1"><v>45296</v></c>)", stylesWithCustom("\"Dato\" 0"), "45296"},
      {R"(<c s="1"><v>45296</v></c>)", stylesWithCustom("0 \"kr\";\"Dag\" 0"), "45296"},
      {R"(<c s="1"><v>45296</v></c>)", stylesWithCustom("0\\d"), "2024-01-05"},
      {R"(<c s="1"><v>45296</v></c>)", stylesWithCustom("[Red]0"), "2024-01-05"},
      {R"(<c s="1"><v>45296</v></c>)", stylesWithCustom("YYYY"), "2024-01-05"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell(c.cell, c.styles), c.text) << c.cell << " " << c.styles;

  // Formats 14 to 22 and 45 to 47 are dates, their neighbours are not.
  for (int id : {13, 14, 22, 23, 44, 45, 47, 48}) {
    // The bare xf fills index 0, so that s="1" points at the format under test.
    std::string styles = "<styleSheet><cellXfs><xf/><xf numFmtId=\"" + std::to_string(id) + "\"/></cellXfs></styleSheet>";
    bool date = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
    EXPECT_EQ(cell(R"(<c s="1"><v>45296</v></c>)", styles), date ? "2024-01-05" : "45296") << id;
  }
}

// The 1904 system starts 1462 days later, which moves serial 45296 from 2024-01-05 to 2028-01-06.
// Only "1" and lower-case "true" turn it on; "TRUE" leaves the 1900 system in place.
TEST(ParseXLSX, DateSystem1904) {
  struct Case {
    std::string attr, half, serial45296;
  };
  const Case cases[] = {{"1", "1904-01-01", "2028-01-06"},
                        {"true", "1904-01-01", "2028-01-06"},
                        {"TRUE", "1899-12-30", "2024-01-05"},
                        {"0", "1899-12-30", "2024-01-05"}};
  for (const auto& c : cases) {
    Book b;
    b.workbook = "<workbook " + kMain + " " + kRel + R"(><workbookPr date1904=")" + c.attr +
                 R"("/><sheets><sheet r:id="rId1"/></sheets></workbook>)";
    // Style 2 is the built-in time format 20, which counts as a date, so 0.5 shows day zero of the
    // system in use.
    b.rows = R"(<row><c s="2"><v>0.5</v></c><c s="1"><v>45296</v></c></row>)";
    auto t = kivo::parseXLSX(b.bytes());
    ASSERT_TRUE(t.has_value()) << c.attr;
    EXPECT_EQ(t->rows(), Rows({{c.half, c.serial45296}})) << c.attr;
  }
}

TEST(ParseXLSX, ColumnsAndRows) {
  struct Case {
    std::string rows;
    Rows out;
  };
  // The letters of r give the column, and a cell without r takes the one after the cell before it.
  // A reference without capital letters drops the cell but still uses up a place, so "tredje"
  // lands in the third column. GS is 7*26 + 19 = 201, the last column kept; GT and IV are dropped
  // without widening the row. For a repeated column the later cell wins, an empty cell at the end
  // still widens the row, and row numbers leave no gaps.
  const Case cases[] = {
      {R"(<row><c r="A1" t="str"><v>a</v></c><c r="C1" t="str"><v>c</v></c></row>)", {{"a", "", "c"}}},
      {R"(<row><c r="A1" t="str"><v>a</v></c><c r="IV1" t="str"><v>langt ude</v></c></row>)", {{"a"}}},
      {R"(<row><c r="GS1" t="str"><v>x</v></c><c r="GT1" t="str"><v>y</v></c></row>)", {Rows::value_type(201)}},
      {R"(<row><c t="str"><v>a</v></c><c/><c t="str"><v>c</v></c></row>)", {{"a", "", "c"}}},
      {R"(<row><c r="c1" t="str"><v>lille</v></c><c r="1" t="str"><v>tal</v></c><c t="str"><v>tredje</v></c></row>)",
       {{"", "", "tredje"}}},
      {R"(<row><c r="B1" t="str"><v>b</v></c><c r="B1" t="str"><v>b2</v></c><c r="A1"><v></v></c></row>)", {{"", "b2"}}},
      {R"(<row r="3"><c r="A3"><v>1</v></c></row><row r="9"><c r="A9"><v>2</v></c></row>)", {{"1"}, {"2"}}},
      {R"(<row><c r="A1"><v>1</v></c><c r="D1"><v></v></c></row>)", {{"1", "", "", ""}}},
  };
  for (const auto& c : cases) {
    Book b;
    b.rows = c.rows;
    auto t = kivo::parseXLSX(b.bytes());
    // The message is built only when the assertion fails, so error() is not touched on a table
    // that was read.
    ASSERT_TRUE(t.has_value()) << c.rows << t.error();
    Rows want = c.out;
    // The table spells the 201-column row as 201 empty texts; its one filled cell, GS, is set
    // here.
    if (want[0].size() == 201) want[0][200] = "x";
    EXPECT_EQ(t->rows(), want) << c.rows;
  }
}

TEST(ParseXLSX, RowLimit) {
  std::string rows;
  // The empty row after each real one must not count towards the limit.
  for (int i = 0; i < 20000; i++) rows += "<row><c><v>" + std::to_string(i) + "</v></c></row><row/>";
  Book b;
  b.rows = rows;
  auto t = kivo::parseXLSX(b.bytes());
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->rowCount(), 20000u);
  b.rows += "<row><c><v>x</v></c></row>";
  EXPECT_EQ(read(b.bytes()), refusal("filen har for mange rækker"));
  // Reading stops at the row past the limit.
  b.rows += "<row>";
  // The open row makes the sheet malformed. Had the reader gone on to the end, the message would
  // be that the sheet cannot be read.
  EXPECT_EQ(read(b.bytes()), refusal("filen har for mange rækker"));
}

TEST(ParseXLSX, SharedStringUsedEverywhereIsBounded) {
  // One 1 MB shared string in 20,000 rows of 5 cells would be 100 GB of reply.
  Book b;
  b.strings = "<sst><si><t>" + std::string(1 << 20, 'x') + "</t></si></sst>";
  std::string row = R"(<row><c t="s"><v>0</v></c><c t="s"><v>0</v></c><c t="s"><v>0</v></c></row>)";
  // 200 rows of three 1 MB cells come to 600 MB, though the archive holds the string once. The
  // limit is on the text put into cells, not on the size of the parts.
  for (int i = 0; i < 200; i++) b.rows += row;
  EXPECT_EQ(read(b.bytes()), refusal("arket i Excel-filen indeholder for meget tekst (over 64 MB)"));
  // Also within a single row: 201 cells of a 1 MB string are refused
  // before the row is built.
  b.rows = "<row>";
  // 70 cells of 1 MB pass 64 MB inside the first row, so a check made only between rows would come
  // too late.
  for (int i = 0; i < 70; i++) b.rows += R"(<c t="s"><v>0</v></c>)";
  b.rows += "</row>";
  EXPECT_EQ(read(b.bytes()), refusal("arket i Excel-filen indeholder for meget tekst (over 64 MB)"));
  // Below the limit the same string is read.
  b.rows = R"(<row><c t="s"><v>0</v></c></row>)";
  EXPECT_EQ(kivo::parseTable(b.bytes())->row(0)[0].size(), size_t{1} << 20);
}

TEST(ParseXLSX, SheetFoundThroughRelationships) {
  struct Case {
    std::string target, entry, what;
  };
  // A target is resolved against xl/, or against the archive root if it starts with a slash.
  // "worksheets//./ark/../sheet2.xml" loses the empty and dot steps, and ".." takes "ark" away
  // again. The last target already starts with xl/ and must still find its entry, without xl/
  // being put in front twice.
  const Case cases[] = {
      {"worksheets/sheet2.xml", "xl/worksheets/sheet2.xml", "relative to xl"},
      {"/xl/worksheets/sheet2.xml", "xl/worksheets/sheet2.xml", "leading slash"},
      {"../xl/worksheets/sheet2.xml", "xl/worksheets/sheet2.xml", "up and back"},
      {"worksheets//./ark/../sheet2.xml", "xl/worksheets/sheet2.xml", "dot steps and doubled slashes"},
      {"xl/worksheets/sheet2.xml", "XL/Worksheets/Sheet2.XML", "names compared without case"},
  };
  for (const auto& c : cases) {
    Book b;
    // The first relationship is a decoy with another Id, so taking the first one listed would
    // fail.
    b.rels = R"(<Relationships><Relationship Id="rId9" Target="x.xml"/><Relationship Id="rId1" Target=")" + c.target +
             R"("/></Relationships>)";
    b.rows = R"(<row><c t="str"><v>sheet1</v></c></row>)";
    // Both sheets are packed by hand, since Book holds only one. sheet1.xml says "forkert", so a
    // fall back to the default sheet shows up as a wrong text.
    auto bytes = makeZip({{"xl/workbook.xml", b.workbook},
                          {"xl/_rels/workbook.xml.rels", b.rels},
                          {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c t=\"str\"><v>forkert</v></c></row></sheetData></worksheet>"},
                          {c.entry, "<worksheet><sheetData><row><c t=\"str\"><v>rigtig</v></c></row></sheetData></worksheet>"}});
    EXPECT_EQ(read(bytes), Rows({{"rigtig"}})) << c.what;
  }

  // The first sheet listed counts, hidden or not; its id must be in the
  // relationships namespace, whatever the prefix; the last match counts.
  const std::string second = R"(<row><c t="str"><v>ark 2</v></c></row>)";
  // Both sheets are present with different texts, so the row that comes back tells which one was
  // chosen.
  auto book = [&](const std::string& sheets, const std::string& rels) {
    return makeZip({{"xl/workbook.xml", "<workbook " + kMain + "><sheets>" + sheets + "</sheets></workbook>"},
                    {"xl/_rels/workbook.xml.rels", "<Relationships>" + rels + "</Relationships>"},
                    {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c t=\"str\"><v>ark 1</v></c></row></sheetData></worksheet>"},
                    {"xl/worksheets/sheet2.xml", "<worksheet><sheetData>" + second + "</sheetData></worksheet>"}});
  };
  const std::string ns = R"(xmlns:q="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  // The hidden sheet is listed first and its id "a" leads to sheet2.xml, even though the
  // relationship for "b" comes before it.
  EXPECT_EQ(read(book(R"(<sheet )" + ns + R"( state="hidden" q:id="a"/><sheet )" + ns + R"( q:id="b"/>)",
                      R"(<Relationship Id="b" Target="worksheets/sheet1.xml"/><Relationship Id="a" Target="worksheets/sheet2.xml"/>)")),
            Rows({{"ark 2"}}));
  // An id without the namespace is not taken as the link, so the relationship to sheet2.xml is
  // passed over and sheet1.xml is read.
  EXPECT_EQ(read(book(R"(<sheet id="a"/>)", R"(<Relationship Id="a" Target="worksheets/sheet2.xml"/>)")), Rows({{"ark 1"}}));
  EXPECT_EQ(read(book(R"(<sheet )" + ns + R"( q:id="a"/>)",
                      R"(<Relationship Id="a" Target="worksheets/sheet2.xml"/><Relationship Id="a" Target="worksheets/sheet1.xml"/>)")),
            Rows({{"ark 1"}}));
  // Without the relationships part the sheet is sheet1.xml.
  EXPECT_EQ(read(makeZip({{"xl/workbook.xml", "<workbook><sheets><sheet/></sheets></workbook>"},
                          {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + second + "</sheetData></worksheet>"}})),
            Rows({{"ark 2"}}));
}

// Damage in the shared strings or styles does not refuse the file, unlike damage in the sheet
// itself; what came before the damage still counts.
TEST(ParseXLSX, BrokenOptionalPartsKeepWhatWasRead) {
  Book b;
  // Cut off inside the third string, so indexes 0 and 1 are known and 2 gives an empty text.
  b.strings = "<sst><si><t>første</t></si><si><t>anden</t></si><si><t>tre";
  // Reading stops at the format number that is no integer. Style 0 is known as a date by then, but
  // style 2 is not, so the same serial comes out once as a date and once as 45296.
  b.styles = R"(<styleSheet><cellXfs><xf numFmtId="14"/><xf numFmtId="x"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
  b.rows = R"(<row><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c s="0"><v>45296</v></c><c s="2"><v>45296</v></c></row>)";
  EXPECT_EQ(read(b.bytes()), Rows({{"anden", "", "2024-01-05", "45296"}}));
}

TEST(NumberText, ShortestFixedForm) {
  struct Case {
    double v;
    std::string text;
  };
  // The text has the fewest digits that read back to the same double, and no exponent: 1e-7 is
  // written as 0.0000001 and 1e21 as a 1 with 21 zeros.
  const Case cases[] = {{1234.5, "1234.5"}, {1500, "1500"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"},
                        {-2500, "-2500"}, {1e-7, "0.0000001"}, {123456789.125, "123456789.125"}};
  for (const auto& c : cases) EXPECT_EQ(kivo::numberText(c.v, false, false), c.text) << c.v;
}

// Compares the JSON a Table gives with what encodeJson makes of the same data, byte for byte. The
// texts cover quotes, backslashes, control characters, markup, the line separators U+2028 and
// U+2029, and plain non-ASCII text.
TEST(TableJson, SameAsEveryOtherReply) {
  kivo::Table t;
  // The explicit length keeps the NUL in the middle; at 9 it also takes in the one that ends the
  // literal.
  const std::vector<std::string> texts = {"a\"b\\c", "<tag>&amp;", std::string("nul\0x\x01\x1f\x7f", 9),
                                          "\b\f\n\r\t", "linje\u2028afsnit\u2029", "€ – ø", ""};
  for (const auto& s : texts) t.addCell(s);
  ASSERT_TRUE(t.endRow());
  t.addCell("");
  t.addCell("");
  // A row of only empty texts is turned down. The expected JSON has no trace of it, so its cells
  // must not leak into the next row either.
  EXPECT_FALSE(t.endRow());
  t.addCell("sidste");
  ASSERT_TRUE(t.endRow());
  // nlohmann makes an object of a list whose items are pairs led by a string, and an array of
  // other lists. The outer braces therefore give an object and the inner ones an array of two
  // rows.
  nlohmann::json expect = {{"raekker", {texts, {"sidste"}}}};
  EXPECT_EQ(t.json(), kivo::encodeJson(expect));
}

namespace {

// Collects the text of the root element.
struct TextRecord : kivo::XmlRecord {
  std::string text;
  // The pointer returned says where the text of the element goes, and null means it is not wanted.
  // The root has depth 1.
  std::string* start(int depth, std::string_view, const std::vector<Attr>&) override {
    return depth == 1 ? &text : nullptr;
  }
  void end(int, std::string_view) override {}
};

struct Archive {
  // libzip reads from this buffer without copying or owning it, so it must stay unchanged and
  // alive for as long as z is open.
  std::string bytes;
  zip_t* z = nullptr;
  explicit Archive(std::string b) : bytes(std::move(b)) {
    zip_error_t e;
    zip_error_init(&e);
    // Must use the member and not b, which has been moved from by now. The 0 tells libzip not to
    // free the buffer.
    z = zip_open_from_source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e), ZIP_RDONLY, &e);
  }
  // Closes the archive without writing anything. The body runs before the members are destroyed,
  // so bytes is still there.
  ~Archive() { zip_discard(z); }
};

}  // namespace

TEST(ReadZip, FindsEntriesWithoutCaseAndReadsAtMostThePartLimit) {
  // Two entries differ only in case. Both match the name asked for, and the first in the archive
  // is expected.
  Archive a(makeZip({{"XL/Workbook.XML", "<a>først</a>"}, {"xl/workbook.xml", "<a>anden</a>"}, {"brudt.xml", "<a>"}}));
  TextRecord r;
  ASSERT_TRUE(kivo::readZip(a.z, "xl/workbook.xml", r).has_value());
  EXPECT_EQ(r.text, "først");
  TextRecord missing;
  EXPECT_EQ(kivo::readZip(a.z, "xl/styles.xml", missing).error(), "mangler");
  TextRecord broken;
  EXPECT_FALSE(kivo::readZip(a.z, "brudt.xml", broken).has_value());

  // A part that inflates past the limit is read only up to it, so its XML
  // ends cut off; one that fits is read whole.
  Archive big(makeZip({{"stor.xml", "<a>" + std::string(5000, 'x') + "</a>"}}));
  TextRecord cut;
  EXPECT_FALSE(kivo::readZip(big.z, "stor.xml", cut, 4000).has_value());
  // The three bytes of the opening tag use up part of the 4000, and the rest had already reached
  // the record when the cut-off XML failed. A record may thus hold partial text after an error.
  EXPECT_EQ(cut.text.size(), 4000u - 3);
  TextRecord whole;
  // The part is 3 + 5000 + 4 = 5007 bytes, so a part exactly as long as the limit is still read
  // whole.
  EXPECT_TRUE(kivo::readZip(big.z, "stor.xml", whole, 5007).has_value());
  EXPECT_EQ(whole.text.size(), 5000u);
  // 200 * 1024 * 1024 bytes.
  EXPECT_EQ(kivo::kZipPartLimit, 209715200u);
}
