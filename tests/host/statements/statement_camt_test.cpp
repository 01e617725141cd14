// ISO 20022 camt statements through parseTable: the bank shapes of the
// committed fixtures, the rules for entries, batches, reversals, dates,
// free text and balances, the choice between camt, other XML and CSV, and
// every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "statements/statement_camt.h"
#include "statements/statement_reader.h"
#include "util/json_reply.h"

using Rows = std::vector<std::vector<std::string>>;
using nlohmann::json;

namespace {

// One row in a table of rows, so that lines() can hold it against the start of a result. The order
// fixes the cell numbers used further down: 0 is the date, 1 the text, 2 the other party, 3 the
// signed amount and 4 the reference.
const Rows kHeader = {{"Dato", "Tekst", "Modpart", "Beløb", "Reference"}};

// Read in binary, since encodings are part of what is tested and the bytes must reach the parser
// unchanged. A file that cannot be opened gives an empty string and no error here; the case that
// asked for it then fails on what the parser makes of no bytes.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(KIVO_SOURCE_DIR) / "tests/fixtures/import/camt" / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The reply as JSON, or the refusal as a text starting with "!".
json reply(std::string_view bytes) {
  auto t = kivo::parseTable(bytes);
  // A refusal becomes a JSON string and not an object. Tests that look up keys therefore assert
  // is_object() first, as a lookup by key in a JSON string throws; the failed assertion prints the
  // message of the refusal.
  if (!t) return "!" + t.error();
  return json::parse(t->json());
}

// The rows after the header, or the refusal as one cell starting with "!".
Rows lines(std::string_view bytes) {
  auto t = kivo::parseTable(bytes);
  if (!t) return {{"!" + t.error()}};
  Rows rows = t->rows();
  // The slice needs a table with at least the header, which a statement without booked entries has
  // too. EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns Rows. A wrong header is reported and the rows are still compared.
  EXPECT_EQ(Rows(rows.begin(), rows.begin() + 1), kHeader);
  // Without the header, a statement with nothing booked gives an empty Rows. That differs from a
  // refusal, which is one row of one cell.
  return Rows(rows.begin() + 1, rows.end());
}

// The same shape as lines() gives for a refused file, so a table of cases can mix rows and
// refusals and compare both with one EXPECT_EQ. The message must match to the last character.
Rows refusal(const std::string& message) { return {{"!" + message}}; }

// A camt.053 document around the inside of one Stmt.
std::string statement(const std::string& inside) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02">)"
         "<BkToCstmrStmt><GrpHdr><MsgId>M</MsgId></GrpHdr><Stmt><Id>S</Id>" +
         inside + "</Stmt></BkToCstmrStmt></Document>";
}

// One entry; extra goes after the booking date, details inside NtryDtls.
std::string entry(const std::string& amount, const std::string& cd, const std::string& extra = "",
                  const std::string& details = "", const std::string& sts = "<Sts>BOOK</Sts>") {
  // The currency is fixed to DKK and the date to 2026-01-02, which many expected rows rely on. The
  // status is passed as a whole element, so a case can give the nested Cd form, another code or,
  // with "", no status at all. Empty details leave NtryDtls out instead of writing an empty one.
  return "<Ntry><Amt Ccy=\"DKK\">" + amount + "</Amt><CdtDbtInd>" + cd + "</CdtDbtInd>" + sts +
         "<BookgDt><Dt>2026-01-02</Dt></BookgDt>" + extra +
         (details.empty() ? "" : "<NtryDtls>" + details + "</NtryDtls>") + "</Ntry>";
}

// A booked entry with RvslInd true.
std::string reversal(const std::string& amount, const std::string& cd, const std::string& extra = "",
                     const std::string& details = "") {
  std::string e = entry(amount, cd, extra, details);
  // The first "<Sts>" is the entry's own, as it stands before extra and details. The status is
  // left at its default here, so the search finds it; an entry without one would make insert
  // throw.
  e.insert(e.find("<Sts>"), "<RvslInd>true</RvslInd>");
  return e;
}

std::string balance(const std::string& code, const std::string& amount, const std::string& cd = "CRDT") {
  // The amount is given without a sign, and DBIT is what makes the balance negative. The date is
  // fixed to 2026-01-31, which also counts towards the period of a statement that names none
  // itself.
  return "<Bal><Tp><CdOrPrtry><Cd>" + code + "</Cd></CdOrPrtry></Tp><Amt Ccy=\"DKK\">" + amount +
         "</Amt><CdtDbtInd>" + cd + "</CdtDbtInd><Dt><Dt>2026-01-31</Dt></Dt></Bal>";
}

}  // namespace

// The whole table is compared, in order, so an entry that should have been left out fails the case
// just as a missing one does. The text cell puts the payment's own text first and the entry's text
// after a dash, as in "Kontingent – Returneret", and a reversal gets its prefix in front of both.
TEST(CamtFixtures, BankShapesGiveTheirRows) {
  struct Case {
    std::string file;
    Rows rows;
  };
  const Case cases[] = {
      {"camt053-v02-bban.xml",
       {{"2026-01-05", "Kontingent 2026 – MobilePay overførsel", "Jens Hansen", "150.00", "MP-1"},
        {"2026-01-05", "Kontingent 2026 – MobilePay overførsel", "Åse Østergård", "150.00", "MP-2"},
        {"2026-01-05", "Kontingent 2026 (Lise) – MobilePay overførsel", "Lise Berg", "150.00", "MP-3"},
        {"2026-01-08", "Faktura 2026-017 – Hal-leje januar", "Idrætshuset A/S", "-1250.00", "2026010800002"},
        {"2026-01-09", "Tilbageførsel: Hal-leje januar", "Idrætshuset A/S", "1250.00", "2026010900003"},
        {"2026-01-12", "+71<000004711234567 – Betalingsservice", "Forsikring & Pension", "-89.95", "2026011200004"}}},
      {"camt053-v08-iban-prefiks.xml",
       {{"2026-03-02", "Trænerløn marts", "Mette Kjær", "-1000.00", "N-17"},
        {"2026-03-02", "Gebyr", "Danske Bank", "-25.00", "N-17"},
        {"2026-03-04", "Tilskud 2026", "Københavns Kommune", "3000.00", "AS-88"}}},
      {"camt053-v13-status-kode.xml", {{"2026-04-01", "Billetter", "Ole Bach", "200.00", "R-1"}}},
      {"camt052-intradag.xml", {{"2026-05-06", "Leje af lokale", "Grundejerforeningen", "750.00", "I-1"}}},
      {"camt054-advis.xml", {{"2026-06-10", "RF18539007547034", "Peter Juul", "125.00", "ADV-9"}}},
      {"camt053-latin1.xml",
       {{"2026-02-03", "Støttebidrag fra Æblegården – Overførsel", "Søren Ærø Åberg", "450.50", "L-1"}}},
      {"camt053-to-konti.xml",
       {{"2026-01-02", "Kontingent", "Anna", "100.00", "K1"}, {"2026-01-03", "Porto", "PostNord", "-20.00", "K2"}}},
      // Each reversal in the direction its CdtDbtInd gives; the other side
      // is the party of the payment taken back.
      {"camt053-tilbagefoersler.xml",
       {{"2026-02-02", "Porto", "PostNord", "-21.53", "T-1"},
        {"2026-02-03", "Tilbageførsel: Porto", "PostNord", "21.53", "T-2"},
        {"2026-02-04", "Kontingent", "Anna Holm", "150.00", "T-3a"},
        {"2026-02-04", "Kontingent", "Bo Lund", "150.00", "T-3b"},
        {"2026-02-05", "Tilbageførsel: Kontingent – Returneret", "Anna Holm", "-150.00", "T-4a"},
        {"2026-02-05", "Tilbageførsel: Kontingent – Returneret", "Bo Lund", "-150.00", "T-4b"},
        {"2026-02-06", "Gebyr", "Danske Bank", "-12.00", "T-5"}}},
      {"camt054-tilbagefoersel.xml",
       {{"2026-03-10", "Faktura 4411", "Sportigan ApS", "-500.00", "RET-1"},
        {"2026-03-11", "Tilbageførsel: Faktura 4411 – Betaling returneret", "Sportigan ApS", "500.00", "RET-2"}}},
      {"camt053-kun-valoerdato.xml",
       {{"2026-03-02", "Grant 2026", "City Foundation", "1500.00", "US-1"},
        {"2026-03-02", "Card purchase", "Office Depot", "-49.99", "US-2"},
        {"2026-03-03", "Service fee", "", "-25.00", "US-3"},
        {"2026-03-04", "Donation", "J. Smith", "100.00", "US-4"},
        {"2026-03-04", "Rounding", "", "-0.01", "US-5"}}},
      // The booking date, not the value date of the next day.
      {"camt053-valoer-naeste-dag.xml",
       {{"2026-01-29", "Kontingent", "Karen Vest", "150.00", "V-1"},
        {"2026-01-30", "Kaffe", "Netto", "-40.00", "V-2"},
        {"2026-01-31", "Sponsorat", "Brugsen", "200.00", "V-3"}}},
      {"camt053-fritekst-35.xml",
       {{"2026-04-01", "Træningslejr i Vejle for hold på max 35 spillere", "Giver", "100.00", "U-1"},
        {"2026-04-02", "Kontingent for foråret 2026, senior og junior", "Giver", "200.00", "U-2"},
        {"2026-04-03", "Tilskud fra kommune til nyt tag på klubhuset", "Giver", "300.00", "U-3"},
        {"2026-04-04", "Leje af bane 3 og 4, uge 14 til 17. Tak for lån", "Giver", "400.00", "U-4"},
        {"2026-04-05", "Betaling for bolde og net til udebanen", "Giver", "500.00", "U-5"},
        {"2026-04-06", "Støtte fra Ærø Sparekasse og Åbenråfonden", "Giver", "600.00", "U-6"}}},
  };
  // EXPECT lets the loop go on to the other files after a failure. A file that is refused shows up
  // as one cell with the message after "!", so the output tells the reason.
  for (const auto& c : cases) EXPECT_EQ(lines(fixture(c.file)), c.rows) << c.file;
}

TEST(CamtFixtures, AccountCurrencyAndBalancesComeWithTheRows) {
  struct Case {
    std::string file;
    json head;  // the reply without raekker and kontoudtog
  };
  // The amounts are texts with a sign and two decimals. A JSON number would not compare equal to
  // them, even with the same value.
  auto saldo = [](const char* type, const char* dato, const char* beloeb) {
    return json{{"type", type}, {"dato", dato}, {"beloeb", beloeb}};
  };
  // The balances fit the rows expected from the same files above. For camt053-v02-bban.xml,
  // 10000.00 plus three times 150.00, minus 1250.00, plus 1250.00 and minus 89.95 makes 10360.05;
  // for camt053-v08-iban-prefiks.xml, 2500.00 - 1000.00 - 25.00 + 3000.00 makes 4475.00. A changed
  // amount in a fixture has to be carried into both tables.
  const Case cases[] = {
      {"camt053-v02-bban.xml",
       {{"format", "camt.053"}, {"konto", "95700001234567"}, {"valuta", "DKK"}, {"udeladt", 1},
        {"saldi", {saldo("OPBD", "2026-01-01", "10000.00"), saldo("CLBD", "2026-01-31", "10360.05")}}}},
      // No Acct/Ccy: the entries' currency; PRCD stands in for the opening.
      {"camt053-v08-iban-prefiks.xml",
       {{"format", "camt.053"}, {"konto", "DK5000400440116243"}, {"valuta", "DKK"}, {"udeladt", 1},
        {"saldi", {saldo("PRCD", "2026-02-28", "2500.00"), saldo("CLBD", "2026-03-05", "4475.00")}}}},
      {"camt053-v13-status-kode.xml",
       {{"format", "camt.053"}, {"konto", "DK2520000123456789"}, {"valuta", "DKK"}, {"udeladt", 1},
        {"saldi", {saldo("OPBD", "2026-04-01", "-100.00"), saldo("CLBD", "2026-04-02", "100.00")}}}},
      // An interim balance is no closing one: nothing to check.
      {"camt052-intradag.xml",
       {{"format", "camt.052"}, {"konto", "53410001122334"}, {"valuta", "DKK"}, {"udeladt", 1},
        {"saldi", {saldo("OPBD", "2026-05-06", "1200.00")}}}},
      {"camt054-advis.xml",
       {{"format", "camt.054"}, {"konto", "DK5000400440116243"}, {"valuta", "DKK"}, {"udeladt", 0},
        {"saldi", json::array()}}},
  };
  for (const auto& c : cases) {
    json r = reply(fixture(c.file));
    ASSERT_TRUE(r.is_object()) << c.file << ": " << r;
    // The count is checked before the list is taken out below. With one statement, the values at
    // the top of the reply are that statement's own.
    ASSERT_EQ(r["kontoudtog"].size(), 1u) << c.file;
    r.erase("raekker");
    r.erase("kontoudtog");
    // Objects are equal only with the same keys, so a key added to the reply fails here until it
    // is added to the expected heads. The order of keys does not matter, but the order of the
    // balances in their array does.
    EXPECT_EQ(r, c.head) << c.file;
  }
}

// With two accounts in one file, the top of the reply takes its account from the first statement,
// while udeladt is the sum over both, 0 + 1 = 1. The details of each one stand in kontoudtog.
TEST(CamtFixtures, SeveralStatementsAreListedWithTheirRows) {
  json r = reply(fixture("camt053-to-konti.xml"));
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_EQ(r["konto"], "95700001234567");
  EXPECT_EQ(r["udeladt"], 1);
  // fra is the row's index in raekker, where 0 is the header: the first statement begins at 1 with
  // one row, so the second begins at 2. Both add up, 0.00 + 100.00 = 100.00 and 50.00 - 20.00 =
  // 30.00, so afvigelse is empty in both.
  const json expect = json::parse(R"([
    {"afvigelse": "", "antal": 1, "fra": 1, "fraDato": "2026-01-01", "id": "DRIFT", "konto": "95700001234567",
     "saldi": [{"type": "OPBD", "dato": "2026-01-01", "beloeb": "0.00"}, {"type": "CLBD", "dato": "2026-01-31", "beloeb": "100.00"}],
     "tilDato": "2026-01-31", "udeladt": 0, "valuta": "DKK"},
    {"afvigelse": "", "antal": 1, "fra": 2, "fraDato": "2026-01-01", "id": "OPSPARING", "konto": "95700009999999",
     "saldi": [{"type": "OPBD", "dato": "2026-01-01", "beloeb": "50.00"}, {"type": "CLBD", "dato": "2026-01-31", "beloeb": "30.00"}],
     "tilDato": "2026-01-31", "udeladt": 1, "valuta": "EUR"}
  ])");
  EXPECT_EQ(r["kontoudtog"], expect);
}

TEST(CamtFixtures, EachStatementHasItsPeriodAndAnyDeviation) {
  // id, fraDato, tilDato, afvigelse, first row, rows
  using Statement = std::tuple<std::string, std::string, std::string, std::string, int, int>;
  struct Case {
    std::string file;
    std::vector<Statement> statements;
  };
  // The first row of a statement is the previous first row plus the previous number of rows. In
  // camt053-kun-valoerdato.xml the counts 2, 1 and 2 give the starts 1, 3 and 4, which cover the
  // five rows expected of that file above. In camt053-valoer-naeste-dag.xml the rows make 150 - 40
  // + 200 = 310, and the difference of 200 is the last row.
  const Case cases[] = {
      // The first statement's own period is wider than its dates; the
      // others span their dates. Each adds up.
      {"camt053-kun-valoerdato.xml",
       {{"US-0302", "2026-02-28", "2026-03-02", "", 1, 2},
        {"US-0303", "2026-03-03", "2026-03-03", "", 3, 1},
        {"US-0304", "2026-03-04", "2026-03-04", "", 4, 2}}},
      // The closing balance leaves out the entry valued the next day: read,
      // with the difference for the user to judge.
      {"camt053-valoer-naeste-dag.xml",
       {{"VAL-JAN", "2026-01-01", "2026-01-31",
         "Kontoudtoget stemmer ikke: primo 2.000,00 + posteringer 310,00 = 2.310,00, men ultimo er 2.110,00 (forskel 200,00).",
         1, 3}}},
      {"camt053-stemmer-ikke.xml",
       {{"FEJL", "2026-01-01", "2026-01-31",
         "Kontoudtoget stemmer ikke: primo 1.000,00 + posteringer 250,00 = 1.250,00, men ultimo er 1.200,00 (forskel 50,00).",
         1, 1}}},
      // Reversals counted as their CdtDbtInd says make the bank's closing
      // balance.
      {"camt053-tilbagefoersler.xml", {{"FEB", "2026-02-01", "2026-02-28", "", 1, 7}}},
      {"camt053-v02-bban.xml", {{"2026-01", "2026-01-01", "2026-01-31", "", 1, 6}}},
      // No balances: the dates of the rows.
      {"camt054-tilbagefoersel.xml", {{"NTF-RET", "2026-03-10", "2026-03-11", "", 1, 2}}},
  };
  for (const auto& c : cases) {
    json r = reply(fixture(c.file));
    ASSERT_TRUE(r.is_object()) << c.file << ": " << r;
    // Gathered as tuples, so that one comparison covers the number of statements, their order and
    // all six values.
    std::vector<Statement> got;
    for (const auto& k : r["kontoudtog"])
      got.emplace_back(k["id"], k["fraDato"], k["tilDato"], k["afvigelse"], k["fra"], k["antal"]);
    EXPECT_EQ(got, c.statements) << c.file;
  }
}

// What is wrong inside a batch refuses the whole file, so no rows come out at all: in B-7 the
// transactions make 150 and the entry says 200. This is stricter than a closing balance that does
// not fit, which is reported in afvigelse while the rows are kept.
TEST(CamtFixtures, Refusals) {
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {"camt053-samlepost-stemmer-ikke.xml",
       "Transaktionerne i posteringen B-7 stemmer ikke med posteringen: de giver i alt 150,00, men posteringen er på 200,00"},
      {"camt053-doctype.xml",
       "Kontoudtoget indeholder en dokumenttype (<!DOCTYPE …>) og måske egne entiteter; den slags XML læses ikke"},
      {"camt053-windows1252.xml",
       "Kontoudtoget er skrevet i tegnsættet windows-1252, som ikke kan læses; kun UTF-8 og ISO-8859-1 kan læses"},
      {"camt053-utf16-uden-erklaering.xml",
       "Kontoudtoget er skrevet i tegnsættet UTF-16, som ikke kan læses; kun UTF-8 og ISO-8859-1 kan læses"},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(fixture(c.file)), refusal(c.message)) << c.file;
}

// Parsing the reply and encoding it again must give the same bytes. White space and key order are
// lost in the parsing, so the equality shows that json() and encodeJson agree on the order of
// keys, the escapes and the end of the text.
TEST(Camt, ReplyIsWrittenLikeEveryOtherReply) {
  auto t = kivo::parseTable(fixture("camt053-to-konti.xml"));
  ASSERT_TRUE(t.has_value()) << t.error();
  std::string text = t->json();
  EXPECT_EQ(text, kivo::encodeJson(json::parse(text)));
  // Texts with the characters every reply escapes.
  auto odd = kivo::parseTable(statement(entry("1", "CRDT", "<AddtlNtryInf>&lt;b&gt;\u2028&amp; \"x\"</AddtlNtryInf>")));
  ASSERT_TRUE(odd.has_value()) << odd.error();
  std::string oddText = odd->json();
  EXPECT_EQ(oddText, kivo::encodeJson(json::parse(oddText)));
  // The XML entities are resolved while reading, so the cell holds the plain characters. This
  // check alone would also pass if the reply carried them unescaped, as parsing gives the same
  // text either way.
  EXPECT_EQ(json::parse(oddText)["raekker"][1][1], "<b>\u2028& \"x\"");
  // Searches the raw reply before any parsing. The doubled backslashes stand for single ones, so
  // what must be found is the escape sequences themselves.
  EXPECT_NE(oddText.find("\\u003cb\\u003e\\u2028\\u0026"), std::string::npos) << oddText;
  // CSV keeps its reply of the table alone.
  EXPECT_EQ(kivo::parseTable("a;b\n")->json(), "{\"raekker\":[[\"a\",\"b\"]]}\n");
}

TEST(Camt, FormatIsKnownFromTheContent) {
  const std::string notCamt =
      "XML-filen er ikke et kontoudtog i ISO 20022-format (camt.052, camt.053 eller camt.054)";
  const std::string camt = statement(entry("5.00", "CRDT"));
  // An entry without texts, parties or references is still a row; the cells it cannot fill are
  // empty texts.
  const Rows oneLine = {{"2026-01-02", "", "", "5.00", ""}};
  struct Case {
    std::string in;
    Rows out;
    std::string what;
  };
  const Case cases[] = {
      {camt, oneLine, "declaration"},
      {"\xEF\xBB\xBF" + camt, oneLine, "byte order mark"},
      {" \r\n" + camt.substr(camt.find("<Document")), oneLine, "white space, no declaration"},
      {"<x:Document xmlns:x=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.13\"><x:BkToCstmrDbtCdtNtfctn><x:Ntfctn>" +
           entry("5.00", "CRDT") + "</x:Ntfctn></x:BkToCstmrDbtCdtNtfctn></x:Document>",
       oneLine, "prefixed elements, camt.054"},
      {"<?xml version=\"1.0\"?><Document><BkToCstmrAcctRpt><Rpt>" + entry("5.00", "CRDT") +
           "</Rpt></BkToCstmrAcctRpt></Document>",
       oneLine, "no namespace at all"},
      {"<?xml version=\"1.0\"?><feed><entry/></feed>", refusal(notCamt), "other XML"},
      {"<Document><pain.001/></Document>", refusal(notCamt), "a Document of another message"},
      {"<Document/>", refusal(notCamt), "an empty Document"},
      {"<Document><BkToCstmrStmt><GrpHdr/></BkToCstmrStmt></Document>",
       refusal("Filen indeholder intet kontoudtog (Stmt, Rpt eller Ntfctn)"), "no statement"},
      {"<?xml version=\"1.0\"?><Document><BkToCstmrStmt><Stmt>",
       refusal("Kontoudtoget kan ikke læses: XML-filen har en fejl i linje 1"), "cut off"},
      // Once it has shown itself as a statement, a broken file is not CSV.
      {"<Document><BkToCstmrStmt><Stmt><Ntry>", refusal("Kontoudtoget kan ikke læses: XML-filen har en fejl i linje 1"),
       "cut off, no declaration"},
      {"<?xml version=\"1.0\"?>\n<foo>\n<bar></foo>", refusal("XML-filen kan ikke læses: den har en fejl i linje 3"),
       "declared XML that is broken"},
      {statement(entry("1", "CRDT", "<AddtlNtryInf>&ukendt;</AddtlNtryInf>")),
       refusal("Kontoudtoget kan ikke læses: XML-filen har en fejl i linje 1"), "an entity never declared"},
  };
  for (const auto& c : cases) {
    auto t = kivo::parseTable(c.in);
    // A refusal is known by its shape, one row whose first cell starts with "!". The size is
    // tested first, so that an empty table is never indexed. The expected rows of the other cases
    // start with a date and cannot be taken for one.
    if (c.out.size() == 1 && c.out[0][0][0] == '!') {
      ASSERT_FALSE(t.has_value()) << c.what;
      EXPECT_EQ("!" + t.error(), c.out[0][0]) << c.what;
    } else {
      ASSERT_TRUE(t.has_value()) << c.what << ": " << t.error();
      EXPECT_EQ(lines(c.in), c.out) << c.what;
    }
  }
}

// A leading "<" is not enough to make a file XML. Without a declaration, a text that does not hold
// together as XML and has not shown itself as a statement falls back to CSV, down to a file of the
// single character "<".
TEST(Camt, CsvThatBeginsWithAnAngleBracketStaysCsv) {
  const struct {
    std::string in;
    Rows out;
  } cases[] = {
      {"<Dato>;<Tekst>;<Beløb>\n02-01-2026;Kontingent;100,00\n",
       {{"<Dato>", "<Tekst>", "<Beløb>"}, {"02-01-2026", "Kontingent", "100,00"}}},
      {"<b>fed</b>;2\n<i>x</i>;3\n", {{"<b>fed</b>", "2"}, {"<i>x</i>", "3"}}},
      {"<", {{"<"}}},
  };
  for (const auto& c : cases) {
    auto t = kivo::parseTable(c.in);
    ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error();
    EXPECT_EQ(t->rows(), c.out) << c.in;
    // The camt member is set for statements only, and this is how the rest of the program can tell
    // the two kinds of table apart. The CSV's own first row stays in rows() as it was written.
    EXPECT_FALSE(t->camt.has_value());
  }
}

TEST(Camt, StatusSignAndReversal) {
  // The entries that must be left out have the amounts 1.00 to 5.00: two pending ones in both
  // forms of Sts, one INFO, one with a proprietary status and one without any status. That makes
  // the 5 expected in udeladt, and each amount differs, so one that slips through can be
  // recognised in the output.
  const std::string entries =
      entry("10.00", "CRDT") + entry("20.00", "DBIT") + entry("30.00", "CRDT", "", "", "<Sts><Cd>BOOK</Cd></Sts>") +
      entry("1.00", "CRDT", "", "", "<Sts>PDNG</Sts>") + entry("2.00", "DBIT", "", "", "<Sts><Cd>PDNG</Cd></Sts>") +
      entry("3.00", "CRDT", "", "", "<Sts>INFO</Sts>") + entry("4.00", "CRDT", "", "", "<Sts><Prtry>X</Prtry></Sts>") +
      entry("5.00", "CRDT", "", "", "") +
      // RvslInd comes before Sts. A reversal's CdtDbtInd is the direction
      // of the reversal itself (ISO 20022), so RvslInd turns nothing.
      "<Ntry><Amt>40.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><RvslInd>true</RvslInd><Sts>BOOK</Sts><BookgDt><Dt>2026-01-03</Dt></BookgDt></Ntry>"
      "<Ntry><Amt>50.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><RvslInd>1</RvslInd><Sts>BOOK</Sts><BookgDt><Dt>2026-01-03</Dt></BookgDt></Ntry>"
      "<Ntry><Amt>60.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><RvslInd>false</RvslInd><Sts>BOOK</Sts><BookgDt><DtTm>2026-01-04T23:59:59+02:00</DtTm></BookgDt></Ntry>";
  json r = reply(statement(entries));
  ASSERT_TRUE(r.is_object()) << r;
  std::vector<std::string> amounts, dates;
  // Starts at 1 to pass over the header row.
  for (size_t i = 1; i < r["raekker"].size(); i++) {
    dates.push_back(r["raekker"][i][0]);
    amounts.push_back(r["raekker"][i][3]);
  }
  // The sign comes from CdtDbtInd alone. The DBIT reversal of 40.00 is negative and the CRDT
  // reversal of 50.00 positive, just as for ordinary entries; turning the sign for RvslInd would
  // swap the two.
  EXPECT_EQ(amounts, (std::vector<std::string>{"10.00", "-20.00", "30.00", "-40.00", "50.00", "60.00"}));
  EXPECT_EQ(dates.back(), "2026-01-04");
  EXPECT_EQ(r["udeladt"], 5);
}

TEST(Camt, TextsCounterpartyAndReference) {
  // Both sides are named, so a row shows which one was chosen. For money in, the debtor is the
  // other party and "Foreningen" is the account's owner.
  const std::string crdtParties = "<RltdPties><Dbtr><Nm>Betaler</Nm></Dbtr><Cdtr><Nm>Foreningen</Nm></Cdtr></RltdPties>";
  // The mirror of crdtParties for money out, with the name one level deeper, inside Pty. Both
  // paths have to be read, as the versions of the format differ here.
  const std::string dbitParties = "<RltdPties><Dbtr><Pty><Nm>Foreningen</Nm></Pty></Dbtr><Cdtr><Pty><Nm>Modtager</Nm></Pty></Cdtr></RltdPties>";
  struct Case {
    std::string entry;
    std::vector<std::string> row;
    std::string what;
  };
  // Free text comes first, or the structured reference when there is no free text, and the entry's
  // own text follows after a dash unless it is the same. A reversal looks for its party on the
  // opposite side and falls back to the other one if that is not named. An ordinary entry has no
  // such fallback, as the name would then be the account's owner.
  const Case cases[] = {
      {entry("1", "CRDT", "<AcctSvcrRef>A</AcctSvcrRef>",
             "<TxDtls>" + crdtParties + "<RmtInf><Ustrd> Del 1 </Ustrd><Ustrd>del 2</Ustrd><Strd><CdtrRefInf><Ref>RF1</Ref></CdtrRefInf></Strd></RmtInf></TxDtls>"),
       {"2026-01-02", "Del 1 del 2", "Betaler", "1.00", "A"}, "Ustrd joined; the debtor for money in"},
      {entry("1", "DBIT", "<AddtlNtryInf>Betalingsservice</AddtlNtryInf>",
             "<TxDtls>" + dbitParties + "<RmtInf><Strd><CdtrRefInf><Ref>+71&lt;123</Ref></CdtrRefInf></Strd></RmtInf></TxDtls>"),
       {"2026-01-02", "+71<123 – Betalingsservice", "Modtager", "-1.00", ""}, "structured reference; the creditor for money out"},
      {"<Ntry><NtryRef>N</NtryRef><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-01-02</Dt></BookgDt>"
       "<AddtlNtryInf>Samme</AddtlNtryInf><NtryDtls><TxDtls><RmtInf><Ustrd>Samme</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>",
       {"2026-01-02", "Samme", "", "1.00", "N"}, "the same text once; NtryRef without AcctSvcrRef"},
      {entry("1", "CRDT", "", "<TxDtls><Refs><AcctSvcrRef>T</AcctSvcrRef></Refs><AddtlTxInf>Fra transaktionen</AddtlTxInf></TxDtls>"),
       {"2026-01-02", "Fra transaktionen", "", "1.00", "T"}, "the transaction's texts when the entry has none"},
      {entry("3", "CRDT", "",
             "<TxDtls>" + crdtParties + "<RmtInf><Ustrd>a</Ustrd></RmtInf></TxDtls>"
             "<TxDtls><RltdPties><Dbtr><Nm>Anden</Nm></Dbtr></RltdPties><RmtInf><Ustrd>b</Ustrd></RmtInf></TxDtls>"),
       {"2026-01-02", "a b", "Betaler, Anden", "3.00", ""}, "details without amounts: one line with all their texts"},
      {entry("1", "CRDT", "", "<TxDtls><RltdPties><Dbtr><PstlAdr><Nm>Adresse</Nm></PstlAdr></Dbtr></RltdPties></TxDtls>"),
       {"2026-01-02", "", "", "1.00", ""}, "a name at another path is not the counterparty"},
      {entry("1", "CRDT", "", "<TxDtls><RltdPties><Cdtr><Nm>Foreningen</Nm></Cdtr></RltdPties></TxDtls>"),
       {"2026-01-02", "", "", "1.00", ""}, "money in names no creditor as the other side"},
      // A reversal carries the parties of the payment it takes back.
      {reversal("1", "CRDT", "<AddtlNtryInf>Hal-leje</AddtlNtryInf>", "<TxDtls>" + crdtParties + "</TxDtls>"),
       {"2026-01-02", "Tilbageførsel: Hal-leje", "Foreningen", "1.00", ""}, "a CRDT reversal: the creditor"},
      {reversal("1", "DBIT", "", "<TxDtls>" + dbitParties + "<RmtInf><Ustrd>Kontingent</Ustrd></RmtInf></TxDtls>"),
       {"2026-01-02", "Tilbageførsel: Kontingent", "Foreningen", "-1.00", ""}, "a DBIT reversal: the debtor"},
      {reversal("1", "CRDT", "", "<TxDtls><RltdPties><Dbtr><Nm>Betaler</Nm></Dbtr></RltdPties></TxDtls>"),
       {"2026-01-02", "Tilbageførsel", "Betaler", "1.00", ""}, "a reversal naming only the other party; no text"},
      {reversal("1", "DBIT", "<AddtlNtryInf>Retur</AddtlNtryInf>",
                "<TxDtls><RltdPties><Cdtr><Pty><Nm>Modtager</Nm></Pty></Cdtr></RltdPties><RmtInf><Ustrd>Faktura 9</Ustrd></RmtInf></TxDtls>"),
       {"2026-01-02", "Tilbageførsel: Faktura 9 – Retur", "Modtager", "-1.00", ""}, "a DBIT reversal with only a creditor"},
  };
  // The row is wrapped in a table of its own, so an entry that is wrongly split into several lines
  // fails as well.
  for (const auto& c : cases) EXPECT_EQ(lines(statement(c.entry)), Rows{c.row}) << c.what;
}

// A batch becomes one row for each transaction if there are at least two and each has an amount in
// the currency of the entry; otherwise the entry stays one row with its own amount. Once split,
// the signed amounts must add up to the entry, as in 120.00 - 20.00 = 100.00, or the file is
// refused.
TEST(Camt, BatchesSplitWhenEveryTransactionHasItsOwnAmount) {
  // The debtor gets the bare name and the creditor the name after "Til", so the expected row tells
  // which side was picked. An empty cd leaves the direction out, and the transaction then takes
  // that of the entry.
  auto tx = [](const std::string& amount, const std::string& cd, const std::string& name) {
    return "<TxDtls><Refs><AcctSvcrRef>" + name + "</AcctSvcrRef></Refs><Amt Ccy=\"DKK\">" + amount + "</Amt>" +
           (cd.empty() ? "" : "<CdtDbtInd>" + cd + "</CdtDbtInd>") + "<RltdPties><Dbtr><Nm>" + name +
           "</Nm></Dbtr><Cdtr><Nm>Til " + name + "</Nm></Cdtr></RltdPties></TxDtls>";
  };
  // The amount sits deeper here, under AmtDtls/TxAmt, and there is no reference, direction or
  // party. A split row must then take its reference and direction from the entry.
  auto v02 = [](const std::string& amount, const std::string& ccy) {
    return "<TxDtls><AmtDtls><TxAmt><Amt Ccy=\"" + ccy + "\">" + amount + "</Amt></TxAmt></AmtDtls></TxDtls>";
  };
  // Differs from the references of the transactions, which are their names. An "E" in a row shows
  // that the entry was kept whole or that the transaction had no reference itself.
  const std::string ref = "<AcctSvcrRef>E</AcctSvcrRef>";
  struct Case {
    std::string entry;
    Rows rows;
    std::string what;
  };
  // In the reversed DBIT batch the lines make -3.00 + 2.00 = -1.00, which is the entry's amount
  // with its sign. The party follows the direction of the line and not that of the entry: the
  // -3.00 line names the debtor "a" and the 2.00 line the creditor "Til b".
  const Case cases[] = {
      {entry("100.00", "CRDT", ref, tx("120.00", "CRDT", "a") + tx("20.00", "DBIT", "b")),
       {{"2026-01-02", "", "a", "120.00", "a"}, {"2026-01-02", "", "Til b", "-20.00", "b"}},
       "own CdtDbtInd, counterparty by each transaction's direction"},
      {entry("0.30", "DBIT", ref, tx("0.10", "", "a") + tx("0.20", "", "b")),
       {{"2026-01-02", "", "Til a", "-0.10", "a"}, {"2026-01-02", "", "Til b", "-0.20", "b"}},
       "the entry's CdtDbtInd; 0.10 + 0.20 is 0.30 to the øre"},
      {entry("3.00", "CRDT", ref, v02("1", "DKK") + v02("2", "DKK")),
       {{"2026-01-02", "", "", "1.00", "E"}, {"2026-01-02", "", "", "2.00", "E"}}, "AmtDtls/TxAmt in 001.02"},
      {entry("3.00", "CRDT", ref, v02("1", "DKK") + v02("20", "SEK")), {{"2026-01-02", "", "", "3.00", "E"}},
       "an amount in another currency is no amount of its own"},
      {entry("3.00", "CRDT", ref, tx("1.00", "", "a") + "<TxDtls/>"), {{"2026-01-02", "", "a", "3.00", "E"}},
       "one transaction without an amount keeps the entry whole"},
      {entry("3.00", "CRDT", ref, tx("7.00", "", "a")), {{"2026-01-02", "", "a", "3.00", "E"}},
       "a single transaction is not split (its amount may be the instructed one)"},
      {reversal("3", "CRDT", "", tx("1", "", "a") + tx("2", "", "b")),
       {{"2026-01-02", "Tilbageførsel", "Til a", "1.00", "a"}, {"2026-01-02", "Tilbageførsel", "Til b", "2.00", "b"}},
       "a reversed batch: each line marked, in its own direction, with the creditor of a CRDT reversal"},
      {reversal("1", "DBIT", "", tx("3", "DBIT", "a") + tx("2", "CRDT", "b")),
       {{"2026-01-02", "Tilbageførsel", "a", "-3.00", "a"}, {"2026-01-02", "Tilbageførsel", "Til b", "2.00", "b"}},
       "a reversed batch of both directions"},
      {entry("3.00", "CRDT", ref, tx("1", "", "a") + tx("1", "", "b")),
       refusal("Transaktionerne i posteringen E stemmer ikke med posteringen: de giver i alt 2,00, men posteringen er på 3,00"),
       "a batch that does not add up"},
      {entry("3.00", "CRDT", "", tx("1", "", "a") + tx("x", "", "b")),
       refusal("Beløbet \"x\" i en transaktion i postering nr. 1 i kontoudtoget kan ikke læses"), "a transaction amount"},
      {entry("3.00", "CRDT", ref, tx("1", "", "a") + tx("2", "UD", "b")),
       refusal("Det fremgår ikke af en transaktion i posteringen E, om beløbet går ind eller ud (CdtDbtInd er hverken CRDT eller DBIT)"),
       "a transaction direction"},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(statement(c.entry)), c.rows) << c.what;
}

TEST(Camt, BalancesAreCheckedToTheOere) {
  // A sum kept in binary floating point would drift here, since 0.10 has no exact binary form.
  // Counted in whole øre it is 1000 times 10, which is 10000 or 100,00 exactly.
  const std::string cents = [] {
    std::string s;
    for (int i = 0; i < 1000; i++) s += entry("0.10", "CRDT");
    return s;
  }();
  // A statement that does not add up is read all the same; its afvigelse
  // says by how much, and is "" when it adds up or a balance is missing.
  struct Case {
    std::string inside;
    std::string message;  // the statement's afvigelse
    std::string what;
  };
  // The check is opening plus booked entries against closing, and the difference is given without
  // a sign. With a debit opening, -1.234.567,89 + 1.000,00 = -1.233.567,89, and from there to
  // 1.234.567,89 it is 2.468.135,78. OPBD is used as the opening wherever it stands, and PRCD when
  // there is no OPBD; if either end is missing, nothing is compared.
  const Case cases[] = {
      {balance("OPBD", "0.20") + balance("CLBD", "100.20") + cents, "", "a thousand 0,10 make 100,00 exactly"},
      {balance("OPBD", "0.20") + balance("CLBD", "100.21") + cents,
       "Kontoudtoget stemmer ikke: primo 0,20 + posteringer 100,00 = 100,20, men ultimo er 100,21 (forskel 0,01).", "one øre off"},
      {balance("OPBD", "1234567.89", "DBIT") + balance("CLBD", "1234567.89") + entry("1000", "CRDT"),
       "Kontoudtoget stemmer ikke: primo -1.234.567,89 + posteringer 1.000,00 = -1.233.567,89, men ultimo er 1.234.567,89 (forskel 2.468.135,78).",
       "a debit balance is negative"},
      {balance("PRCD", "5") + balance("OPBD", "10") + balance("CLBD", "11") + entry("1", "CRDT"), "", "OPBD before PRCD"},
      {balance("PRCD", "10") + balance("CLBD", "11") + entry("1", "CRDT"), "", "PRCD without OPBD"},
      {balance("PRCD", "10") + balance("CLBD", "12") + entry("1", "CRDT"),
       "Kontoudtoget stemmer ikke: primo 10,00 + posteringer 1,00 = 11,00, men ultimo er 12,00 (forskel 1,00).", "PRCD is checked"},
      {balance("CLBD", "999") + entry("1", "CRDT"), "", "no opening: nothing checked"},
      {balance("OPBD", "999") + entry("1", "CRDT"), "", "no closing: nothing checked"},
      {balance("OPBD", "5") + balance("CLBD", "5") + entry("7", "CRDT", "", "", "<Sts>PDNG</Sts>"), "",
       "pending entries are not in the sum"},
      {balance("OPBD", "5") + balance("CLBD", "5") + balance("CLBD", "6"), "", "the first of two closing balances counts"},
      {balance("OPBD", "5") + balance("ITBD", "6") + balance("CLAV", "7"), "", "other balances are not read"},
  };
  for (const auto& c : cases) {
    json r = reply(statement(c.inside));
    ASSERT_TRUE(r.is_object()) << c.what << ": " << r;
    // Index 0 is enough, as statement() wraps the case in a single Stmt.
    EXPECT_EQ(r["kontoudtog"][0]["afvigelse"], c.message) << c.what;
  }
  // Sums near the 64-bit limit are refused, never wrapped.
  const std::string tooLarge = "Beløbene i kontoudtoget er for store til at kunne lægges sammen";
  // Each amount is 99,999,999,999,999,999 øre, close to 10^17, and an int64_t ends near 9.22 *
  // 10^18. So 92 of them still fit and the 93rd goes past the limit, which is what the two checks
  // below stand on either side of.
  std::string huge;
  for (int i = 0; i < 92; i++) huge += entry("999999999999999.99", "CRDT");
  EXPECT_TRUE(kivo::parseTable(statement(huge)).has_value());
  EXPECT_EQ(lines(statement(huge + entry("999999999999999.99", "CRDT"))), refusal(tooLarge));
  // The sum of the entries fits here, but the difference to the closing balance does not: about
  // 9.2 * 10^18 minus a negative 10^17 is 9.3 * 10^18. The comparison of balances needs its own
  // guard, apart from the one in the adding up.
  EXPECT_EQ(lines(statement(balance("OPBD", "0") + balance("CLBD", "999999999999999.99", "DBIT") + huge)), refusal(tooLarge));
  std::string hugeBatch;
  // The sum inside a batch is guarded as well. With 94 transactions it passes the limit before it
  // can be compared with the amount of the entry, so the refusal is about size and not about a
  // batch that does not add up.
  for (int i = 0; i < 94; i++) hugeBatch += "<TxDtls><Amt>999999999999999.99</Amt></TxDtls>";
  EXPECT_EQ(lines(statement(entry("999999999999999.99", "CRDT", "", hugeBatch))), refusal(tooLarge));

  // With several statements the message says which, and only that one
  // has it.
  std::string three = statement(balance("OPBD", "1") + balance("CLBD", "1"));
  // Two more statements go in behind the first, one with an Id and one without. The message can
  // then be seen to name the statement by number and Id, or by number alone.
  three.insert(three.find("</BkToCstmrStmt>"), "<Stmt><Id>ANDEN</Id>" + balance("OPBD", "1") + balance("CLBD", "2") +
                                                   "</Stmt><Stmt>" + balance("OPBD", "1") + balance("CLBD", "0") + "</Stmt>");
  json r = reply(three);
  ASSERT_TRUE(r.is_object()) << r;
  std::vector<std::string> deviations;
  for (const auto& k : r["kontoudtog"]) deviations.push_back(k["afvigelse"]);
  // The first statement adds up and keeps an empty text, so a deviation in one does not spill over
  // to its neighbours. The third is off by 1,00 in the other direction, and the difference is
  // still written as positive.
  EXPECT_EQ(deviations, (std::vector<std::string>{
                            "",
                            "Kontoudtoget stemmer ikke: primo 1,00 + posteringer 0,00 = 1,00, men ultimo er 2,00 "
                            "(forskel 1,00). Det gælder kontoudtog 2 af 3 (ANDEN).",
                            "Kontoudtoget stemmer ikke: primo 1,00 + posteringer 0,00 = 1,00, men ultimo er 0,00 "
                            "(forskel 1,00). Det gælder kontoudtog 3 af 3."}));
}

TEST(Camt, AmountsDatesAndCurrencies) {
  struct Case {
    std::string inside;
    Rows out;
  };
  // The row that entry() gives when nothing but the amount varies. The amount is the normalised
  // text, with two decimals and a minus for DBIT.
  auto one = [](const std::string& amount) { return Rows{{"2026-01-02", "", "", amount, ""}}; };
  // Names the currency of the account. Without it the first entry's currency holds for the
  // statement, and a later entry in another one is refused.
  const std::string acct = "<Acct><Id><IBAN>DK1</IBAN></Id><Ccy>DKK</Ccy></Acct>";
  // A third decimal is accepted if it is zero, so 1.500 is 1.50 while 1.005 is refused and not
  // rounded. Leading zeros do not count towards the size: fifteen digits before the point are read
  // and sixteen are too many. A quoted text is cut at 60 bytes; in the reference of 59 R and three
  // æ, byte 60 is the first half of an æ, so the cut moves back to 59.
  const Case cases[] = {
      {entry("1.500", "CRDT"), one("1.50")},
      {entry("+2", "CRDT"), one("2.00")},
      {entry(".5", "DBIT"), one("-0.50")},
      {entry("7.", "CRDT"), one("7.00")},
      {entry("000999999999999999.99", "CRDT"), one("999999999999999.99")},
      {entry("1000000000000000", "CRDT"), refusal("Beløbet \"1000000000000000\" i postering nr. 1 i kontoudtoget er for stort")},
      {entry("1.005", "CRDT"),
       refusal("Beløbet \"1.005\" i postering nr. 1 i kontoudtoget har flere end to decimaler og kan ikke føres til øre")},
      {entry("1,50", "CRDT"), refusal("Beløbet \"1,50\" i postering nr. 1 i kontoudtoget kan ikke læses")},
      {entry("-5.00", "DBIT"), refusal("Beløbet \"-5.00\" i postering nr. 1 i kontoudtoget kan ikke læses")},
      {entry(".", "DBIT"), refusal("Beløbet \".\" i postering nr. 1 i kontoudtoget kan ikke læses")},
      {entry("", "DBIT", "<AcctSvcrRef>R9</AcctSvcrRef>"), refusal("Der er intet beløb i posteringen R9")},
      // Texts of the file are cut in a message, never inside a character.
      {entry(std::string(100, '7'), "DBIT", "<AcctSvcrRef>" + std::string(59, 'R') + "æææ</AcctSvcrRef>"),
       refusal("Beløbet \"" + std::string(60, '7') + "…\" i posteringen " + std::string(59, 'R') + "… er for stort")},
      {entry("1", "crdt"),
       refusal("Det fremgår ikke af postering nr. 1 i kontoudtoget, om beløbet går ind eller ud (CdtDbtInd er hverken CRDT eller DBIT)")},
      {"<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><RvslInd>ja</RvslInd><Sts>BOOK</Sts><BookgDt><Dt>2026-01-02</Dt></BookgDt></Ntry>",
       refusal("Det fremgår ikke af postering nr. 1 i kontoudtoget, om den er en tilbageførsel (RvslInd er \"ja\")")},
      // The booking date is optional: the value date stands in for it.
      {"<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><ValDt><Dt>2026-01-02</Dt></ValDt></Ntry>", one("1.00")},
      {"<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><ValDt><DtTm>2026-01-02T23:00:00-05:00</DtTm></ValDt></Ntry>",
       one("1.00")},
      {"<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-13-02</Dt></BookgDt><ValDt><Dt>2026-01-02</Dt></ValDt></Ntry>",
       one("1.00")},
      {"<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts></Ntry>",
       refusal("Der er ingen gyldig bogføringsdato eller valørdato i postering nr. 1 i kontoudtoget")},
      {"<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-13-02</Dt></BookgDt><ValDt><Dt>2.1.2026</Dt></ValDt></Ntry>",
       refusal("Der er ingen gyldig bogføringsdato eller valørdato i postering nr. 1 i kontoudtoget")},
      {"<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-01-02+01:00</Dt></BookgDt></Ntry>", one("1.00")},
      {"<Ntry><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><DtTm>2026-01-02 10:00</DtTm></BookgDt></Ntry>",
       refusal("Der er ingen gyldig bogføringsdato eller valørdato i postering nr. 1 i kontoudtoget")},
      {acct + "<Ntry><Amt Ccy=\"EUR\">1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-01-02</Dt></BookgDt></Ntry>",
       refusal("Beløbet i postering nr. 1 i kontoudtoget er i EUR, men kontoudtoget er i DKK")},
      {"<Ntry><Amt Ccy=\"EUR\">1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-01-02</Dt></BookgDt></Ntry>" +
           entry("2", "CRDT"),
       refusal("Beløbet i postering nr. 2 i kontoudtoget er i DKK, men kontoudtoget er i EUR")},
      {acct + "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"SEK\">1</Amt><CdtDbtInd>CRDT</CdtDbtInd></Bal>",
       refusal("Saldoen OPBD er i SEK, men kontoudtoget er i DKK")},
      {"<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>31-01-2026</Dt></Dt></Bal>",
       refusal("Datoen \"31-01-2026\" for saldoen CLBD kan ikke læses")},
      {"<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt>1</Amt></Bal>",
       refusal("Det fremgår ikke af saldoen CLBD, om den er i plus eller minus (CdtDbtInd er hverken CRDT eller DBIT)")},
      // A pending entry is not read, so its odd amount does not matter.
      {entry("x", "?", "", "", "<Sts>PDNG</Sts>"), Rows{}},
  };
  // The date of a DtTm is taken as written, without a move to UTC: 2026-01-02T23:00:00-05:00 would
  // be the 3rd in UTC but must give the 2nd. A date may carry a zone, but a time set off by a
  // blank instead of a T is not read.
  for (const auto& c : cases) EXPECT_EQ(lines(statement(c.inside)), c.out) << c.inside;
  // A balance without a date keeps an empty one.
  json r = reply(statement("<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt>1</Amt><CdtDbtInd>DBIT</CdtDbtInd></Bal>"));
  // Unlike an entry, which is refused without a valid date, a balance may lack one. A date that is
  // there but cannot be read is still refused, as the CLBD case above shows.
  EXPECT_EQ(r["saldi"], json::parse(R"([{"beloeb": "-1.00", "dato": "", "type": "OPBD"}])"));
}

TEST(Camt, Encodings) {
  // The literal is broken after \xF8 and \xE6 because a hex escape takes all the hex digits that
  // follow, and the next letter is a b. There is no declaration in the text, so that each check
  // can put its own in front of the same bytes.
  const std::string body = "<Document><BkToCstmrStmt><Stmt>" +
                           entry("1", "CRDT", "<AddtlNtryInf>K\xF8" "b af \xE6" "bler p\xE5 torvet</AddtlNtryInf>") +
                           "</Stmt></BkToCstmrStmt></Document>";
  // Expected in UTF-8, whatever the encoding of the file.
  const Rows latin1 = {{"2026-01-02", "Køb af æbler på torvet", "", "1.00", ""}};
  EXPECT_EQ(lines("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body), latin1);
  EXPECT_EQ(lines("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + body), latin1);
  // Holds nothing beyond ASCII, so the same bytes are valid under any of the names declared for it
  // and can be widened to UTF-16 below.
  const std::string ascii = statement(entry("1", "CRDT", "<AddtlNtryInf>ok</AddtlNtryInf>"));
  std::string declared = ascii;
  // Replaces the five characters of the first "UTF-8", which is the one in the declaration.
  // US-ASCII is accepted although the refusals name just two encodings, as its texts are UTF-8
  // already.
  declared.replace(declared.find("UTF-8"), 5, "US-ASCII");
  EXPECT_EQ(lines(declared), (Rows{{"2026-01-02", "ok", "", "1.00", ""}}));
  // The name appears as the declaration writes it, or as UTF-16 when the byte order mark decides.
  const auto refused = [](const std::string& name) {
    return refusal("Kontoudtoget er skrevet i tegnsættet " + name + ", som ikke kan læses; kun UTF-8 og ISO-8859-1 kan læses");
  };
  // Latin-1 bytes declared as UTF-8 are no text.
  EXPECT_EQ(lines("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body),
            refusal("Kontoudtoget kan ikke læses: XML-filen har en fejl i linje 1"));
  EXPECT_EQ(lines("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>" + body), refused("ISO-8859-15"));
  EXPECT_EQ(lines("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body), refused("UTF-16"));
  // UTF-16 is known by its byte order mark (either order): XML in it is
  // refused, with a declaration or without; a UTF-16 CSV whose first cell
  // begins with "<" is still a CSV.
  auto le = [](const std::string& text) {
    // Widens byte by byte, low byte first, which is right for ASCII only. The braces build a
    // string of exactly two characters; a C string would end at the zero byte and lose it.
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string{c, '\0'};
    return out;
  };
  auto be = [](const std::string& text) {
    // The same with the high byte first, so the zero comes before the character.
    std::string out = "\xFE\xFF";
    for (char c : text) out += std::string{'\0', c};
    return out;
  };
  const std::string doc = ascii.substr(ascii.find("<Document"));
  // The mark outranks the declaration: the second case says UTF-8 and must still be refused as
  // UTF-16. The last case has lost its closing tags and must be refused for its encoding too,
  // neither as broken XML nor by falling back to CSV.
  const struct {
    std::string in, what;
  } utf16[] = {
      {le("<?xml version=\"1.0\"?><Document/>"), "declared"},
      {be("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doc), "declared as another encoding than the mark"},
      {le(doc), "no declaration, little-endian"},
      {be(doc), "no declaration, big-endian"},
      {le("\r\n <feed><x/></feed>"), "other XML after white space"},
      {le(doc.substr(0, doc.size() - 20)), "a statement cut off"},
  };
  for (const auto& c : utf16) EXPECT_EQ(lines(c.in), refused("UTF-16")) << c.what;
  // Shows that the refusal is for XML and not for UTF-16 as such. The text is decoded and its tab
  // is found as the separator.
  auto csv = kivo::parseTable(le("<Dato>\t<Tekst>\n02-01-2026\tKontingent\n"));
  ASSERT_TRUE(csv.has_value()) << csv.error();
  EXPECT_EQ(csv->rows(), (Rows{{"<Dato>", "<Tekst>"}, {"02-01-2026", "Kontingent"}}));
  EXPECT_FALSE(csv->camt.has_value());
}

TEST(Camt, FreeTextCutAtTheFieldLimitIsJoinedWhole) {
  // Ustrd lines of one transaction, and of a second one when given.
  auto text = [](const std::vector<std::string>& first, const std::vector<std::string>& second = {}) {
    std::string details;
    for (const auto* lines : {&first, &second}) {
      // Without a second list there is no second TxDtls, so the entry has a single transaction. An
      // empty one would be one more transaction in the file.
      if (lines->empty()) continue;
      details += "<TxDtls><RmtInf>";
      for (const auto& l : *lines) details += "<Ustrd>" + l + "</Ustrd>";
      details += "</RmtInf></TxDtls>";
    }
    // Row 1 is the first after the header and cell 1 its text; at() throws if the row is missing
    // instead of reading past the end.
    auto t = kivo::parseTable(statement(entry("1", "CRDT", "", details)));
    return t ? t->rows().at(1).at(1) : "!" + t.error();
  };
  // One character more makes 35, the length at which a line counts as cut by the field limit; a33
  // leaves room for two characters, or for a letter of two bytes.
  const std::string a34(34, 'a'), a33(33, 'a');
  struct Case {
    std::string got, want, what;
  };
  // Two lines are joined without a blank if the first has exactly 35 characters, blanks at its
  // ends included, and the cut has a letter or digit before it and no blank after it. Characters
  // are counted and not bytes: a33 with "æø" is 35 characters in 37 bytes and is joined, while a33
  // with "Å" is 35 bytes but 34 characters and gets a blank.
  const Case cases[] = {
      {text({a34 + "b", "c d"}), a34 + "bc d", "35 characters ending in a letter: one word"},
      {text({a34 + "7", "5 kr."}), a34 + "75 kr.", "ending in a digit"},
      {text({a33 + "æø", "rsted"}), a33 + "æørsted", "35 characters in more bytes"},
      {text({a33 + "Å", "b"}), a33 + "Å b", "34 characters in 35 bytes is no full line"},
      {text({a34 + "-", "b"}), a34 + "- b", "ending in neither letter nor digit"},
      {text({a34 + "b", " c"}), a34 + "b c", "cut just before a blank"},
      {text({a33 + "b ", "c"}), a33 + "b c", "cut just after a blank"},
      {text({" " + a33 + "b", "c"}), a33 + "bc", "the untrimmed line counts"},
      {text({a34 + "b", a34 + "c", "d"}), a34 + "b" + a34 + "cd", "three lines of one word"},
      {text({a34 + "b"}, {"c"}), a34 + "b c", "the next transaction's text is another text"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Camt, StatementPeriodIsTheBanksElseItsDates) {
  // Moves an entry to another day by replacing the first 2026-01-02 in it, so it works on what
  // entry() returns. The text is taken by value, and the case keeps its own copy.
  auto on = [](std::string e, const std::string& date) { return e.replace(e.find("2026-01-02"), 10, date); };
  auto period = [](const std::string& inside) { return "<FrToDt>" + inside + "</FrToDt>"; };
  struct Case {
    std::string inside, from, to, what;
  };
  // Each bound is settled by itself: the one the bank gives if it can be read, else the earliest
  // or latest date among the booked rows and the balances. As with the rows, the day is taken as
  // written, so 2026-01-01T00:00:00+01:00 stays the 1st although it is still December in UTC.
  const Case cases[] = {
      {period("<FrDtTm>2026-01-01T00:00:00+01:00</FrDtTm><ToDtTm>2026-03-31T23:59:59+02:00</ToDtTm>") + entry("1", "CRDT"),
       "2026-01-01", "2026-03-31", "FrDtTm and ToDtTm"},
      {period("<FrDt>2026-01-01</FrDt><ToDt>2026-12-31</ToDt>"), "2026-01-01", "2026-12-31", "FrDt and ToDt, no rows"},
      {on(entry("1", "CRDT"), "2026-01-09") + on(entry("1", "DBIT"), "2026-01-04") +
           on(entry("1", "CRDT", "", "", "<Sts>PDNG</Sts>"), "2026-02-20"),
       "2026-01-04", "2026-01-09", "the rows' dates, not a pending entry's"},
      {balance("OPBD", "1") + on(entry("1", "CRDT"), "2026-02-05"), "2026-01-31", "2026-02-05", "balances count"},
      {period("<FrDtTm>2026-01-01T00:00:00</FrDtTm>") + on(entry("1", "CRDT"), "2026-01-20"), "2026-01-01", "2026-01-20",
       "one bound given"},
      {period("<FrDtTm>1.1.2026</FrDtTm><ToDtTm>2026-01-31T23:59:59</ToDtTm>") + entry("1", "CRDT"), "2026-01-02",
       "2026-01-31", "a bound that does not read: the dates"},
      {"", "", "", "nothing dated"},
  };
  for (const auto& c : cases) {
    json r = reply(statement(c.inside));
    ASSERT_TRUE(r.is_object()) << c.what << ": " << r;
    EXPECT_EQ(r["kontoudtog"][0]["fraDato"], c.from) << c.what;
    EXPECT_EQ(r["kontoudtog"][0]["tilDato"], c.to) << c.what;
  }
}

TEST(Camt, DocumentTypesAndLimits) {
  const std::string doctype = "Kontoudtoget indeholder en dokumenttype (<!DOCTYPE …>) og måske egne entiteter; den slags XML læses ikke";
  // Refused before any entity is expanded, however small the file.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE Document [<!ENTITY a \"aaaaaaaaaa\">";
  // Each entity from b to j refers ten times to the one before it. With ten characters in a, b
  // stands for 100 and j for 10^10, so a reader that expanded &j; would run out of time or memory
  // instead of failing this check.
  for (char c = 'b'; c <= 'j'; c++) {
    laughs += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; i++) laughs += std::string("&") + static_cast<char>(c - 1) + ";";
    laughs += "\">";
  }
  const std::string doc = statement(entry("1", "CRDT", "<AddtlNtryInf>&j;</AddtlNtryInf>"));
  // The declaration and the document type are already in front, so the statement is added from its
  // root element on; a second declaration in the middle would be an error of another kind.
  laughs += "]>" + doc.substr(doc.find("<Document"));
  EXPECT_EQ(lines(laughs), refusal(doctype));
  // The document type is enough for the refusal, even without entities and without an XML
  // declaration.
  EXPECT_EQ(lines("<!DOCTYPE Document><Document/>"), refusal(doctype));

  // The elements are never closed, so the text is broken XML as well. The message about depth
  // shows that the limit acts during the reading, before the missing end is noticed.
  std::string deep = "<Document><BkToCstmrStmt><Stmt>";
  for (int i = 0; i < 300; i++) deep += "<x>";
  EXPECT_EQ(lines(deep), refusal("Kontoudtoget er indlejret for dybt til at kunne læses"));

  // 20,000 entries are read, pending ones included in the count; one more
  // is refused.
  std::string many;
  // With the pending entry this makes exactly 20,000. It gives no row, so the 20000 in rowCount()
  // are 19,999 lines and the header.
  for (int i = 0; i < 19999; i++) many += entry("1", "CRDT");
  many += entry("1", "CRDT", "", "", "<Sts>PDNG</Sts>");
  auto t = kivo::parseTable(statement(many));
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->rowCount(), 20000u);
  EXPECT_EQ(lines(statement(many + entry("1", "CRDT"))), refusal("filen har for mange rækker"));
  // Lines from batches count as well.
  std::string batch = "<TxDtls><Amt>1</Amt></TxDtls><TxDtls><Amt>1</Amt></TxDtls>";
  std::string batches;
  // The 10,001 entries alone are well below the limit, but two lines from each make 20,002. Each
  // batch adds up, 1 + 1 = 2, so it is not refused for its sum first.
  for (int i = 0; i < 10001; i++) batches += entry("2", "CRDT", "", batch);
  EXPECT_EQ(lines(statement(batches)), refusal("filen har for mange rækker"));
}

// Both functions take a whole number of øre, so 5 needs zeros filled in to become 0.05. The plain
// form has a point and no grouping, as in the replies; the Danish one has a decimal comma and a
// point for each three digits, as in the messages.
TEST(Camt, AmountTexts) {
  struct Case {
    int64_t oere;
    std::string plain, danish;
  };
  // INT64_MIN is there because its positive counterpart does not fit in an int64_t. Turning the
  // sign first and writing the digits afterwards would overflow for this one value.
  const Case cases[] = {{0, "0.00", "0,00"},          {5, "0.05", "0,05"},
                        {-7500, "-75.00", "-75,00"},  {123450, "1234.50", "1.234,50"},
                        {-100000000, "-1000000.00", "-1.000.000,00"},
                        {INT64_MIN, "-92233720368547758.08", "-92.233.720.368.547.758,08"}};
  for (const auto& c : cases) {
    EXPECT_EQ(kivo::plainAmount(c.oere), c.plain);
    EXPECT_EQ(kivo::danishAmount(c.oere), c.danish);
  }
}
