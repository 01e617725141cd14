#include "statements/statement_camt.h"

#include "util/utf8_cut.h"

#include <expat.h>
#include <utf8proc.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace kivo {
namespace {

using std::unexpected;

// The same refusal as for a CSV file or a workbook with too many rows.
constexpr std::string_view kTooManyRows = "filen har for mange rækker";
constexpr std::string_view kNotCamt =
    "XML-filen er ikke et kontoudtog i ISO 20022-format (camt.052, camt.053 eller camt.054)";
constexpr std::string_view kDoctype =
    "Kontoudtoget indeholder en dokumenttype (<!DOCTYPE …>) og måske egne entiteter; den slags XML læses ikke";
constexpr std::string_view kTooDeep = "Kontoudtoget er indlejret for dybt til at kunne læses";
constexpr std::string_view kNoStatement = "Filen indeholder intet kontoudtog (Stmt, Rpt eller Ntfctn)";
constexpr std::string_view kTooLarge = "Beløbene i kontoudtoget er for store til at kunne lægges sammen";

// A camt message nests a dozen levels at most; the bound keeps a file of
// millions of nested elements from growing the parser's stacks.
constexpr size_t kMaxDepth = 256;

// The integer digits an amount may have (ISO 20022 allows 13); beyond them
// a sum of øre could leave 64 bits.
constexpr size_t kMaxAmountDigits = 15;

constexpr std::string_view kHeader[] = {"Dato", "Tekst", "Modpart", "Beløb", "Reference"};

// The texts of the file that are read, each known by its path below the
// statement, balance, entry or transaction it belongs to.
enum class Field : unsigned char {
  None,
  StmtId, Iban, OtherId, AcctCcy, FromDt, FromDtTm, ToDt, ToDtTm,
  BalType, BalAmt, BalCdtDbt, BalDt, BalDtTm,
  Amt, CdtDbt, Rvsl, Sts, StsCd, BookDt, BookDtTm, ValDt, ValDtTm, SvcrRef, NtryRef, AddtlNtry,
  TxAmt, TxAmtDtls, TxCdtDbt, TxRef, Ustrd, StrdRef, Dbtr, Cdtr, AddtlTx,
};

struct Match {
  std::string_view rel;
  Field field;
};

constexpr Match kStmtFields[] = {
    {"Id", Field::StmtId},           {"Acct/Id/IBAN", Field::Iban},     {"Acct/Id/Othr/Id", Field::OtherId},
    {"Acct/Ccy", Field::AcctCcy},    {"FrToDt/FrDt", Field::FromDt},    {"FrToDt/FrDtTm", Field::FromDtTm},
    {"FrToDt/ToDt", Field::ToDt},    {"FrToDt/ToDtTm", Field::ToDtTm}};
constexpr Match kBalFields[] = {{"Tp/CdOrPrtry/Cd", Field::BalType}, {"Amt", Field::BalAmt},
                                {"CdtDbtInd", Field::BalCdtDbt}, {"Dt/Dt", Field::BalDt}, {"Dt/DtTm", Field::BalDtTm}};
constexpr Match kNtryFields[] = {
    {"Amt", Field::Amt}, {"CdtDbtInd", Field::CdtDbt}, {"RvslInd", Field::Rvsl}, {"Sts", Field::Sts},
    {"Sts/Cd", Field::StsCd}, {"BookgDt/Dt", Field::BookDt}, {"BookgDt/DtTm", Field::BookDtTm},
    {"ValDt/Dt", Field::ValDt}, {"ValDt/DtTm", Field::ValDtTm},
    {"AcctSvcrRef", Field::SvcrRef}, {"NtryRef", Field::NtryRef}, {"AddtlNtryInf", Field::AddtlNtry}};
constexpr Match kTxFields[] = {
    {"Amt", Field::TxAmt}, {"AmtDtls/TxAmt/Amt", Field::TxAmtDtls}, {"CdtDbtInd", Field::TxCdtDbt},
    {"Refs/AcctSvcrRef", Field::TxRef}, {"RmtInf/Ustrd", Field::Ustrd}, {"RmtInf/Strd/CdtrRefInf/Ref", Field::StrdRef},
    {"RltdPties/Dbtr/Nm", Field::Dbtr}, {"RltdPties/Dbtr/Pty/Nm", Field::Dbtr}, {"RltdPties/Cdtr/Nm", Field::Cdtr},
    {"RltdPties/Cdtr/Pty/Nm", Field::Cdtr}, {"AddtlTxInf", Field::AddtlTx}};

template <size_t N>
Field lookup(const Match (&table)[N], std::string_view rel) {
  for (const auto& m : table)
    if (m.rel == rel) return m.field;
  return Field::None;
}

// Several texts of one kind (Ustrd, names) joined with sep; an empty text
// or one already there is not added again.
void joinInto(std::string& to, std::string_view text, std::string_view sep) {
  if (text.empty()) return;
  if (to.empty()) {
    to = text;
    return;
  }
  if (to == text) return;
  to += sep;
  to += text;
}

// The length of one line of unstructured remittance information (Ustrd);
// banks cut a longer text into lines of exactly this many characters.
constexpr size_t kUstrdLength = 35;

struct Tx {
  std::string amt, amtCcy, amtDtls, amtDtlsCcy, cdtDbt, ref, ustrd, strd, dbtr, cdtr, addtl;
  bool ustrdCut = false;  // the last Ustrd line was full and ended inside a word
  void clear() {
    for (auto* s : {&amt, &amtCcy, &amtDtls, &amtDtlsCcy, &cdtDbt, &ref, &ustrd, &strd, &dbtr, &cdtr, &addtl}) s->clear();
    ustrdCut = false;
  }
};

struct Entry {
  std::string amt, ccy, cdtDbt, rvsl, sts, stsCd, bookDt, bookDtTm, valDt, valDtTm, svcrRef, ntryRef, addtl;
  std::vector<Tx> txs;  // txs[0..count) belong to the open entry
  size_t count = 0;
  void clear() {
    for (auto* s : {&amt, &ccy, &cdtDbt, &rvsl, &sts, &stsCd, &bookDt, &bookDtTm, &valDt, &valDtTm, &svcrRef, &ntryRef,
                    &addtl})
      s->clear();
    count = 0;
  }
};

struct Bal {
  std::string type, amt, ccy, cdtDbt, dt, dtTm;
  void clear() {
    for (auto* s : {&type, &amt, &ccy, &cdtDbt, &dt, &dtTm}) s->clear();
  }
};

// The sums of one statement, for the check of its balances once the whole
// file is read.
struct Check {
  std::optional<int64_t> opbd, prcd, clbd;
  int64_t booked = 0;
  // OPBD is the opening balance; PRCD (the previous closing) stands in for it.
  std::optional<int64_t> opening() const { return opbd ? opbd : prcd; }
};

// A text of the file as a message shows it: long ones cut, so a reply
// never echoes megabytes of a broken file.
std::string shown(std::string_view s) {
  std::string_view cut = cutUtf8(s, 60);
  return cut.size() == s.size() ? std::string(s) : std::string(cut) + "…";
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when a line of remittance text (as the file has it, untrimmed) fills
// the whole field and its last character is a letter or digit: the bank has
// then cut a word at the field limit. Characters, not bytes, are counted.
bool cutInsideWord(std::string_view line) {
  size_t chars = 0;
  for (char c : line) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars != kUstrdLength) return false;
  size_t last = line.size();
  while (last > 0 && (static_cast<unsigned char>(line[last - 1]) & 0xC0) == 0x80) last--;
  if (last == 0) return false;
  utf8proc_int32_t cp = -1;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(line.data() + last - 1),
                   static_cast<utf8proc_ssize_t>(line.size() - last + 1), &cp);
  if (cp < 0) return false;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

std::string_view localName(const char* full) {
  std::string_view name(full);
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool addChecked(int64_t& sum, int64_t v) {
  if ((v > 0 && sum > std::numeric_limits<int64_t>::max() - v) || (v < 0 && sum < std::numeric_limits<int64_t>::min() - v))
    return false;
  sum += v;
  return true;
}

// An ISO 20022 amount (an xs:decimal, never negative) in whole øre; a third
// decimal that is not 0 cannot be kept to the øre and is refused.
std::expected<int64_t, std::string> parseOere(std::string_view s, std::string_view what) {
  if (s.empty()) return unexpected("Der er intet beløb i " + std::string(what));
  std::string_view text = s;
  if (s.front() == '+') s.remove_prefix(1);
  size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view frac = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  auto digits = [](std::string_view d) { return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  if ((whole.empty() && frac.empty()) || !digits(whole) || !digits(frac))
    return unexpected("Beløbet \"" + shown(text) + "\" i " + std::string(what) + " kan ikke læses");
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  if (whole.size() > kMaxAmountDigits)
    return unexpected("Beløbet \"" + shown(text) + "\" i " + std::string(what) + " er for stort");
  if (frac.size() > 2 && frac.substr(2).find_first_not_of('0') != std::string_view::npos)
    return unexpected("Beløbet \"" + shown(text) + "\" i " + std::string(what) +
                      " har flere end to decimaler og kan ikke føres til øre");
  int64_t v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  v = v * 100 + (frac.size() > 0 ? (frac[0] - '0') * 10 : 0) + (frac.size() > 1 ? frac[1] - '0' : 0);
  return v;
}

// +1 for CRDT (money in), -1 for DBIT (money out), 0 for anything else.
int direction(std::string_view cdtDbt) { return cdtDbt == "CRDT" ? 1 : cdtDbt == "DBIT" ? -1 : 0; }

// The date part of an xs:date (Dt) or xs:dateTime (DtTm) as YYYY-MM-DD, or
// nothing when it is no date.
std::optional<std::string> isoDate(std::string_view dt, std::string_view dtTm) {
  std::string_view s = dt.empty() ? dtTm : dt;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  int month = (s[5] - '0') * 10 + (s[6] - '0'), day = (s[8] - '0') * 10 + (s[9] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  // After the date: a time (DtTm), or a time zone (Dt).
  if (s.size() > 10 && (dt.empty() ? s[10] != 'T' : s[10] != 'Z' && s[10] != '+' && s[10] != '-'))
    return std::nullopt;
  return std::string(s.substr(0, 10));
}

class CamtReader {
 public:
  explicit CamtReader(XML_Parser parser) : parser_(parser) {}

  // What the parse found out.
  bool sawDeclaration = false;  // an XML declaration: the file is meant as XML
  bool isCamt = false;
  std::string refusal;  // a Danish message that stops the reading

  void start(const char* name, const char** atts) {
    size_t depth = marks_.size() + 1;
    std::string_view local = localName(name);
    // Pushed even when refused: expat may still end an empty element.
    marks_.push_back(path_.size());
    path_ += '/';
    path_ += local;
    fields_.push_back(Field::None);
    if (depth > kMaxDepth) return stop(std::string(kTooDeep));
    if (depth == 1) {
      isDocument_ = local == "Document";
      return;
    }
    if (depth == 2 && !identified_) {
      identified_ = true;
      if (isDocument_) identify(local);
      return;
    }
    if (!isCamt) return;
    if (depth == 3) {
      if (local == reportName_) openStatement(path_.size());
      return;
    }
    if (!stmtEnd_) return;
    if (depth == stmtDepth_ + 1 && local == "Ntry") return openEntry();
    if (depth == stmtDepth_ + 1 && local == "Bal") {
      balEnd_ = path_.size();
      bal_.clear();
      return;
    }
    Field f = Field::None;
    if (txEnd_) {
      f = lookup(kTxFields, rel(txEnd_));
    } else if (ntryEnd_) {
      if (rel(ntryEnd_) == "NtryDtls/TxDtls") return openTx();
      f = lookup(kNtryFields, rel(ntryEnd_));
    } else if (balEnd_) {
      f = lookup(kBalFields, rel(balEnd_));
    } else {
      f = lookup(kStmtFields, rel(stmtEnd_));
    }
    if (f == Field::None) return;
    fields_.back() = f;
    text_.clear();
    if (f == Field::Amt || f == Field::BalAmt || f == Field::TxAmt || f == Field::TxAmtDtls) {
      std::string* ccy = f == Field::Amt ? &entry_.ccy : f == Field::BalAmt ? &bal_.ccy
                         : f == Field::TxAmt ? &tx().amtCcy : &tx().amtDtlsCcy;
      ccy->clear();
      for (; *atts; atts += 2)
        if (localName(atts[0]) == "Ccy") *ccy = trimSpace(atts[1]);
    }
  }

  void text(const char* s, int len) {
    if (!fields_.empty() && fields_.back() != Field::None) text_.append(s, static_cast<size_t>(len));
  }

  void end() {
    if (marks_.empty()) return;
    size_t end = path_.size();
    Field f = fields_.back();
    if (f == Field::Ustrd) {
      addUstrd(text_);
      text_.clear();
    } else if (f != Field::None) {
      deliver(f, trimSpace(text_));
      text_.clear();
    }
    if (refusal.empty()) {
      if (end == txEnd_) {
        txEnd_ = 0;
      } else if (end == ntryEnd_) {
        ntryEnd_ = 0;
        closeEntry();
      } else if (end == balEnd_) {
        balEnd_ = 0;
        closeBalance();
      } else if (end == stmtEnd_) {
        stmtEnd_ = 0;
        closeStatement();
      }
    }
    path_.resize(marks_.back());
    marks_.pop_back();
    fields_.pop_back();
  }

  void declaration(const char* encoding) {
    sawDeclaration = true;
    // No encoding named means UTF-8; US-ASCII is a part of both.
    std::string_view enc = encoding ? encoding : "UTF-8";
    if (!equalFold(enc, "UTF-8") && !equalFold(enc, "ISO-8859-1") && !equalFold(enc, "US-ASCII"))
      stop(encodingRefusal(enc));
  }

  void doctype() {
    sawDeclaration = true;
    stop(std::string(kDoctype));
  }

  // The table once the whole file has been read, or the refusal. A
  // statement whose balances do not add up is still read: the user sees the
  // difference with its lines and decides (a bank may leave out of the
  // closing balance an entry valued the next day). Sums that leave 64 bits
  // are no statement at all and are refused.
  TableResult finish() {
    if (info_.statements.empty()) return unexpected(std::string(kNoStatement));
    for (size_t i = 0; i < checks_.size(); i++) {
      const Check& c = checks_[i];
      auto opening = c.opening();
      if (!opening || !c.clbd) continue;
      int64_t computed = 0;
      if (!addChecked(computed, *opening) || !addChecked(computed, c.booked)) return unexpected(std::string(kTooLarge));
      if (computed == *c.clbd) continue;
      // A balance has at most 15 integer digits, so it can be negated; the
      // sum of the entries may come near the limit.
      int64_t difference = computed;
      if (!addChecked(difference, -*c.clbd) || difference == std::numeric_limits<int64_t>::min())
        return unexpected(std::string(kTooLarge));
      if (difference < 0) difference = -difference;
      std::string m = "Kontoudtoget stemmer ikke: primo " + danishAmount(*opening) + " + posteringer " +
                      danishAmount(c.booked) + " = " + danishAmount(computed) + ", men ultimo er " +
                      danishAmount(*c.clbd) + " (forskel " + danishAmount(difference) + ").";
      if (checks_.size() > 1) {
        m += " Det gælder kontoudtog " + std::to_string(i + 1) + " af " + std::to_string(checks_.size());
        if (!info_.statements[i].id.empty()) m += " (" + shown(info_.statements[i].id) + ")";
        m += ".";
      }
      info_.statements[i].deviation = std::move(m);
    }
    table_.camt = std::move(info_);
    return std::move(table_);
  }

  static std::string encodingRefusal(std::string_view enc) {
    return "Kontoudtoget er skrevet i tegnsættet " + shown(enc) +
           ", som ikke kan læses; kun UTF-8 og ISO-8859-1 kan læses";
  }

 private:
  XML_Parser parser_;
  std::string path_;             // local names of the open elements, each after a "/"
  std::vector<size_t> marks_;    // path_'s length before each open element
  std::vector<Field> fields_;    // what each open element's text is
  std::string text_;             // the text of the open field
  bool isDocument_ = false, identified_ = false;
  std::string_view reportName_;  // Stmt, Rpt or Ntfctn
  // path_'s length at the open statement, balance, entry and transaction;
  // 0 when none is open.
  size_t stmtEnd_ = 0, balEnd_ = 0, ntryEnd_ = 0, txEnd_ = 0;
  size_t stmtDepth_ = 0;

  Table table_;
  CamtInfo info_;
  std::vector<Check> checks_;
  size_t entriesInFile_ = 0;

  // The open statement.
  CamtStatement stmt_;
  std::string iban_, otherId_, acctCcy_, entryCcy_;
  Check check_;
  size_t entryNumber_ = 0;
  Bal bal_;
  Entry entry_;

  void stop(std::string why) {
    if (refusal.empty()) refusal = std::move(why);
    XML_StopParser(parser_, XML_FALSE);
  }

  std::string_view rel(size_t ctxEnd) const { return std::string_view(path_).substr(ctxEnd + 1); }
  Tx& tx() { return entry_.txs[entry_.count - 1]; }

  void identify(std::string_view message) {
    if (message == "BkToCstmrStmt") {
      info_.format = "camt.053";
      reportName_ = "Stmt";
    } else if (message == "BkToCstmrAcctRpt") {
      info_.format = "camt.052";
      reportName_ = "Rpt";
    } else if (message == "BkToCstmrDbtCdtNtfctn") {
      info_.format = "camt.054";
      reportName_ = "Ntfctn";
    } else {
      return;
    }
    isCamt = true;
    for (auto h : kHeader) table_.addCell(h);
    table_.endRow();
  }

  void openStatement(size_t end) {
    stmtEnd_ = end;
    stmtDepth_ = marks_.size();
    stmt_ = CamtStatement();
    stmt_.firstRow = table_.rowCount();
    iban_.clear();
    otherId_.clear();
    acctCcy_.clear();
    entryCcy_.clear();
    pendingCcy_.clear();
    balanceCcys_.clear();
    check_ = Check();
    entryNumber_ = 0;
    for (auto* s : {&fromDt_, &fromDtTm_, &toDt_, &toDtTm_, &earliest_, &latest_}) s->clear();
  }

  // A date of the open statement's rows or balances, for its period.
  void noteDate(const std::string& date) {
    if (date.empty()) return;
    if (earliest_.empty() || date < earliest_) earliest_ = date;
    if (latest_.empty() || date > latest_) latest_ = date;
  }

  void openEntry() {
    ntryEnd_ = path_.size();
    entryNumber_++;
    if (++entriesInFile_ > kMaxRows) return stop(std::string(kTooManyRows));
    entry_.clear();
  }

  void openTx() {
    txEnd_ = path_.size();
    if (entry_.count == entry_.txs.size()) entry_.txs.emplace_back();
    entry_.txs[entry_.count++].clear();
  }

  void deliver(Field f, std::string_view v) {
    switch (f) {
      case Field::None: break;
      case Field::StmtId: stmt_.id = v; break;
      case Field::Iban: iban_ = v; break;
      case Field::OtherId: otherId_ = v; break;
      case Field::AcctCcy: acctCcy_ = v; break;
      case Field::FromDt: fromDt_ = v; break;
      case Field::FromDtTm: fromDtTm_ = v; break;
      case Field::ToDt: toDt_ = v; break;
      case Field::ToDtTm: toDtTm_ = v; break;
      case Field::BalType: bal_.type = v; break;
      case Field::BalAmt: bal_.amt = v; break;
      case Field::BalCdtDbt: bal_.cdtDbt = v; break;
      case Field::BalDt: bal_.dt = v; break;
      case Field::BalDtTm: bal_.dtTm = v; break;
      case Field::Amt: entry_.amt = v; break;
      case Field::CdtDbt: entry_.cdtDbt = v; break;
      case Field::Rvsl: entry_.rvsl = v; break;
      case Field::Sts: entry_.sts = v; break;
      case Field::StsCd: entry_.stsCd = v; break;
      case Field::BookDt: entry_.bookDt = v; break;
      case Field::BookDtTm: entry_.bookDtTm = v; break;
      case Field::ValDt: entry_.valDt = v; break;
      case Field::ValDtTm: entry_.valDtTm = v; break;
      case Field::SvcrRef: entry_.svcrRef = v; break;
      case Field::NtryRef: entry_.ntryRef = v; break;
      case Field::AddtlNtry: entry_.addtl = v; break;
      case Field::TxAmt: tx().amt = v; break;
      case Field::TxAmtDtls: tx().amtDtls = v; break;
      case Field::TxCdtDbt: tx().cdtDbt = v; break;
      case Field::TxRef: tx().ref = v; break;
      case Field::Ustrd: break;  // addUstrd, which needs the untrimmed line
      case Field::StrdRef: joinInto(tx().strd, v, " "); break;
      case Field::Dbtr: tx().dbtr = v; break;
      case Field::Cdtr: tx().cdtr = v; break;
      case Field::AddtlTx: joinInto(tx().addtl, v, " "); break;
    }
  }

  // A line of unstructured remittance text. A word the bank cut at the
  // field limit goes on in the next line, so that line is joined without a
  // blank, unless it begins with one; other lines are joined with a blank.
  void addUstrd(std::string_view raw) {
    Tx& t = tx();
    std::string_view line = trimSpace(raw);
    if (t.ustrdCut && !t.ustrd.empty() && !line.empty() && line.data() == raw.data())
      t.ustrd += line;
    else
      joinInto(t.ustrd, line, " ");
    t.ustrdCut = cutInsideWord(raw);
  }

  // The statement's currency: the account's, else that of its entries.
  const std::string& currency() const { return acctCcy_.empty() ? entryCcy_ : acctCcy_; }

  std::string entryName() const {
    if (!entry_.svcrRef.empty()) return "posteringen " + shown(entry_.svcrRef);
    if (!entry_.ntryRef.empty()) return "posteringen " + shown(entry_.ntryRef);
    return "postering nr. " + std::to_string(entryNumber_) + " i kontoudtoget";
  }

  void closeBalance() {
    const std::string& type = bal_.type;
    if (type != "OPBD" && type != "PRCD" && type != "CLBD") return;
    std::string what = "saldoen " + type;
    auto amount = parseOere(bal_.amt, what);
    if (!amount) return stop(amount.error());
    int dir = direction(bal_.cdtDbt);
    if (!dir) return stop("Det fremgår ikke af " + what + ", om den er i plus eller minus (CdtDbtInd er hverken CRDT eller DBIT)");
    std::string date;
    if (!bal_.dt.empty() || !bal_.dtTm.empty()) {
      auto d = isoDate(bal_.dt, bal_.dtTm);
      if (!d) return stop("Datoen \"" + shown(bal_.dt.empty() ? bal_.dtTm : bal_.dt) + "\" for " + what + " kan ikke læses");
      date = *d;
    }
    int64_t signedAmount = dir * *amount;
    noteDate(date);
    stmt_.balances.push_back({type, date, signedAmount});
    balanceCcys_.push_back(bal_.ccy);
    // A balance given twice: the first counts.
    auto& slot = type == "OPBD" ? check_.opbd : type == "PRCD" ? check_.prcd : check_.clbd;
    if (!slot) slot = signedAmount;
  }

  // A transaction's own amount text, when it has one in the entry's currency
  // (a transaction may also state what was paid in another currency).
  const std::string* ownAmount(const Tx& t) const {
    auto sameCcy = [&](const std::string& c) { return c.empty() || entry_.ccy.empty() || c == entry_.ccy; };
    if (!t.amt.empty() && sameCcy(t.amtCcy)) return &t.amt;
    if (!t.amtDtls.empty() && sameCcy(t.amtDtlsCcy)) return &t.amtDtls;
    return nullptr;
  }

  void closeEntry() {
    const std::string& status = entry_.stsCd.empty() ? entry_.sts : entry_.stsCd;
    if (status != "BOOK") {
      stmt_.omitted++;
      info_.omitted++;
      if (pendingCcy_.empty()) pendingCcy_ = entry_.ccy;
      return;
    }
    const std::string name = entryName();
    auto amount = parseOere(entry_.amt, name);
    if (!amount) return stop(amount.error());
    int dir = direction(entry_.cdtDbt);
    if (!dir) return stop("Det fremgår ikke af " + name + ", om beløbet går ind eller ud (CdtDbtInd er hverken CRDT eller DBIT)");
    // A reversal's CdtDbtInd is the direction of the reversal itself (a debit
    // taken back comes as CRDT, and the bank's closing balance counts it as
    // money in), so RvslInd only marks the line and never turns the amount.
    bool reversal = false;
    if (entry_.rvsl == "true" || entry_.rvsl == "1") {
      reversal = true;
    } else if (!entry_.rvsl.empty() && entry_.rvsl != "false" && entry_.rvsl != "0") {
      return stop("Det fremgår ikke af " + name + ", om den er en tilbageførsel (RvslInd er \"" + shown(entry_.rvsl) + "\")");
    }
    // BookgDt is optional: some banks give only the value date.
    auto date = isoDate(entry_.bookDt, entry_.bookDtTm);
    if (!date) date = isoDate(entry_.valDt, entry_.valDtTm);
    if (!date) return stop("Der er ingen gyldig bogføringsdato eller valørdato i " + name);
    if (!entry_.ccy.empty()) {
      if (currency().empty()) {
        entryCcy_ = entry_.ccy;
      } else if (entry_.ccy != currency()) {
        return stop("Beløbet i " + name + " er i " + shown(entry_.ccy) + ", men kontoudtoget er i " + shown(currency()));
      }
    }
    const int64_t entryAmount = dir * *amount;
    std::string ref = !entry_.svcrRef.empty() ? entry_.svcrRef : entry_.ntryRef;

    const size_t n = entry_.count;
    bool split = n >= 2;
    for (size_t i = 0; split && i < n; i++) split = ownAmount(entry_.txs[i]) != nullptr;
    if (split) {
      // Checked first, so a batch that does not add up adds no rows.
      std::vector<int64_t> amounts(n);
      std::vector<int> dirs(n);
      int64_t sum = 0;
      for (size_t i = 0; i < n; i++) {
        const Tx& t = entry_.txs[i];
        auto a = parseOere(*ownAmount(t), "en transaktion i " + name);
        if (!a) return stop(a.error());
        int d = t.cdtDbt.empty() ? dir : direction(t.cdtDbt);
        if (!d) return stop("Det fremgår ikke af en transaktion i " + name + ", om beløbet går ind eller ud (CdtDbtInd er hverken CRDT eller DBIT)");
        dirs[i] = d;
        amounts[i] = d * *a;
        if (!addChecked(sum, amounts[i])) return stop(std::string(kTooLarge));
      }
      if (sum != entryAmount)
        return stop("Transaktionerne i " + name + " stemmer ikke med posteringen: de giver i alt " +
                    danishAmount(sum) + ", men posteringen er på " + danishAmount(entryAmount));
      for (size_t i = 0; i < n; i++) {
        const Tx& t = entry_.txs[i];
        const std::string& extra = t.addtl.empty() ? entry_.addtl : t.addtl;
        if (!addLine(*date, t.ustrd.empty() ? t.strd : t.ustrd, extra, counterparty(t, dirs[i], reversal), amounts[i],
                     t.ref.empty() ? ref : t.ref, reversal))
          return;
      }
      return;
    }
    // One line: the texts of all its transaction details together.
    std::string remittance, strd, party, extra = entry_.addtl;
    for (size_t i = 0; i < n; i++) {
      const Tx& t = entry_.txs[i];
      joinInto(remittance, t.ustrd, " ");
      joinInto(strd, t.strd, " ");
      joinInto(party, counterparty(t, dir, reversal), ", ");
      if (entry_.addtl.empty()) joinInto(extra, t.addtl, " ");
      if (ref.empty()) ref = t.ref;
    }
    addLine(*date, remittance.empty() ? strd : remittance, extra, party, entryAmount, ref, reversal);
  }

  // The other side of a line going dir (+1 in, -1 out). A payment names it
  // as the debtor of money in and the creditor of money out. A reversal
  // carries the parties of the payment it takes back, so there the other
  // side is the creditor of a CRDT reversal (whom the debit taken back went
  // to) and the debtor of a DBIT one; when the reversal names only the
  // other party, that is the one to show.
  static std::string_view counterparty(const Tx& t, int dir, bool reversal) {
    bool debtor = (dir > 0) != reversal;
    const std::string& named = debtor ? t.dbtr : t.cdtr;
    if (!reversal || !named.empty()) return named;
    return debtor ? t.cdtr : t.dbtr;
  }

  // Adds one row; false when that makes too many.
  bool addLine(const std::string& date, std::string_view remittance, std::string_view extra, std::string_view party,
               int64_t oere, std::string_view ref, bool reversal) {
    if (!addChecked(check_.booked, oere)) {
      stop(std::string(kTooLarge));
      return false;
    }
    table_.addCell(date);
    noteDate(date);
    lineText_.clear();
    if (reversal) lineText_ = remittance.empty() && extra.empty() ? "Tilbageførsel" : "Tilbageførsel: ";
    if (remittance.empty() || extra.empty() || remittance == extra) {
      lineText_ += remittance.empty() ? extra : remittance;
    } else {
      lineText_ += remittance;
      lineText_ += " – ";
      lineText_ += extra;
    }
    table_.addCell(lineText_);
    table_.addCell(party);
    table_.addCell(plainAmount(oere));
    table_.addCell(ref);
    table_.endRow();
    if (table_.rowCount() - 1 > kMaxRows) {
      stop(std::string(kTooManyRows));
      return false;
    }
    return true;
  }

  void closeStatement() {
    stmt_.account = iban_.empty() ? otherId_ : iban_;
    stmt_.currency = !currency().empty() ? currency() : pendingCcy_;
    for (size_t i = 0; i < stmt_.balances.size(); i++)
      if (!balanceCcys_[i].empty() && !stmt_.currency.empty() && balanceCcys_[i] != stmt_.currency)
        return stop("Saldoen " + stmt_.balances[i].type + " er i " + shown(balanceCcys_[i]) + ", men kontoudtoget er i " +
                    shown(stmt_.currency));
    stmt_.rows = table_.rowCount() - stmt_.firstRow;
    // The period the bank gives (FrToDt) where it reads, else what the
    // statement's own dates span. It is only shown, so a bound that does not
    // read is no reason to refuse the file.
    auto from = isoDate(fromDt_, fromDtTm_), to = isoDate(toDt_, toDtTm_);
    stmt_.fromDate = from ? *from : earliest_;
    stmt_.toDate = to ? *to : latest_;
    info_.statements.push_back(std::move(stmt_));
    checks_.push_back(check_);
  }

  std::string pendingCcy_;                // the first left-out entry's currency
  std::string fromDt_, fromDtTm_, toDt_, toDtTm_;  // the open statement's FrToDt
  std::string earliest_, latest_;                  // and the dates it holds
  std::vector<std::string> balanceCcys_;  // the currency of each balance kept
  std::string lineText_;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
  static_cast<CamtReader*>(data)->start(name, atts);
}
void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<CamtReader*>(data)->end(); }
void XMLCALL onText(void* data, const XML_Char* s, int len) { static_cast<CamtReader*>(data)->text(s, len); }
void XMLCALL onDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
  static_cast<CamtReader*>(data)->declaration(encoding);
}
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<CamtReader*>(data)->doctype();
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// What UTF-16 text (a byte order mark of either order) begins with, after
// any XML white space: markup ("<"), a declaration ("<?") or anything else.
enum class Utf16Start { None, Markup, Declaration };

Utf16Start utf16Start(std::string_view bytes) {
  bool little = bytes.starts_with("\xFF\xFE");
  if (!little && !bytes.starts_with("\xFE\xFF")) return Utf16Start::None;
  auto unit = [&](size_t at, char& c) {
    if (at + 1 >= bytes.size()) return false;
    c = little ? bytes[at] : bytes[at + 1];
    return (little ? bytes[at + 1] : bytes[at]) == '\0';
  };
  char c = 0;
  size_t at = 2;
  while (unit(at, c) && isXmlSpace(c)) at += 2;
  if (!unit(at, c) || c != '<') return Utf16Start::None;
  return unit(at + 2, c) && c == '?' ? Utf16Start::Declaration : Utf16Start::Markup;
}

void appendBalances(std::string& out, const std::vector<CamtBalance>& balances) {
  out += '[';
  for (size_t i = 0; i < balances.size(); i++) {
    if (i) out += ',';
    out += "{\"beloeb\":";
    appendJsonString(out, plainAmount(balances[i].oere));
    out += ",\"dato\":";
    appendJsonString(out, balances[i].date);
    out += ",\"type\":";
    appendJsonString(out, balances[i].type);
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string plainAmount(int64_t oere) {
  uint64_t u = oere < 0 ? 0 - static_cast<uint64_t>(oere) : static_cast<uint64_t>(oere);
  std::string out = oere < 0 ? "-" : "";
  out += std::to_string(u / 100);
  out += '.';
  out += static_cast<char>('0' + u % 100 / 10);
  out += static_cast<char>('0' + u % 10);
  return out;
}

std::string danishAmount(int64_t oere) {
  uint64_t u = oere < 0 ? 0 - static_cast<uint64_t>(oere) : static_cast<uint64_t>(oere);
  std::string whole = std::to_string(u / 100), out = oere < 0 ? "-" : "";
  for (size_t i = 0; i < whole.size(); i++) {
    if (i && (whole.size() - i) % 3 == 0) out += '.';
    out += whole[i];
  }
  out += ',';
  out += static_cast<char>('0' + u % 100 / 10);
  out += static_cast<char>('0' + u % 10);
  return out;
}

std::string camtJson(const Table& table) {
  const CamtInfo& info = *table.camt;
  const CamtStatement* first = info.statements.empty() ? nullptr : &info.statements.front();
  std::string out;
  out.reserve(table.textSize() + table.rowCount() * 24 + 256);
  out += "{\"format\":";
  appendJsonString(out, info.format);
  out += ",\"konto\":";
  appendJsonString(out, first ? first->account : "");
  out += ",\"kontoudtog\":[";
  for (size_t i = 0; i < info.statements.size(); i++) {
    const CamtStatement& s = info.statements[i];
    if (i) out += ',';
    out += "{\"afvigelse\":";
    appendJsonString(out, s.deviation);
    out += ",\"antal\":" + std::to_string(s.rows) + ",\"fra\":" + std::to_string(s.firstRow) + ",\"fraDato\":";
    appendJsonString(out, s.fromDate);
    out += ",\"id\":";
    appendJsonString(out, s.id);
    out += ",\"konto\":";
    appendJsonString(out, s.account);
    out += ",\"saldi\":";
    appendBalances(out, s.balances);
    out += ",\"tilDato\":";
    appendJsonString(out, s.toDate);
    out += ",\"udeladt\":" + std::to_string(s.omitted) + ",\"valuta\":";
    appendJsonString(out, s.currency);
    out += '}';
  }
  out += "],\"raekker\":";
  table.appendRowsJson(out);
  out += ",\"saldi\":";
  appendBalances(out, first ? first->balances : std::vector<CamtBalance>());
  out += ",\"udeladt\":" + std::to_string(info.omitted) + ",\"valuta\":";
  appendJsonString(out, first ? first->currency : "");
  out += "}\n";
  return out;
}

std::optional<TableResult> parseCamt(std::string_view bytes) {
  const Utf16Start start16 = utf16Start(bytes);
  // A declaration in UTF-16 is XML, whatever follows; expat may stop at it
  // (a declared encoding against the byte order mark) before saying so.
  if (start16 == Utf16Start::Declaration) return TableResult(unexpected(CamtReader::encodingRefusal("UTF-16")));
  const bool utf16 = start16 == Utf16Start::Markup;
  if (!utf16) {
    std::string_view rest = bytes;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    while (!rest.empty() && isXmlSpace(rest.front())) rest.remove_prefix(1);
    if (!rest.starts_with('<')) return std::nullopt;
  }

  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return TableResult(unexpected(std::string("XML-læseren kunne ikke startes")));
  CamtReader reader(parser.get());
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetXmlDeclHandler(parser.get(), onDeclaration);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);

  // Fed in pieces that fit expat's int lengths.
  constexpr size_t kPiece = 1 << 24;
  bool ok = true;
  for (size_t at = 0; ok;) {
    size_t n = std::min(kPiece, bytes.size() - at);
    bool last = at + n == bytes.size();
    ok = XML_Parse(parser.get(), bytes.data() + at, static_cast<int>(n), last) == XML_STATUS_OK;
    at += n;
    if (last) break;
  }
  if (utf16) {
    // Expat reads UTF-16 by its byte order mark, so the same test as below
    // tells XML from a UTF-16 CSV whose first cell begins with "<"; XML in
    // UTF-16 is refused in words, declared or not.
    if (!ok && reader.refusal.empty() && !reader.isCamt && !reader.sawDeclaration) return std::nullopt;
    return TableResult(unexpected(CamtReader::encodingRefusal("UTF-16")));
  }
  if (!reader.refusal.empty()) return TableResult(unexpected(reader.refusal));
  if (!ok) {
    // Bytes that only began like XML, and never said they were, are a CSV.
    if (!reader.isCamt && !reader.sawDeclaration) return std::nullopt;
    std::string line = std::to_string(XML_GetCurrentLineNumber(parser.get()));
    if (XML_GetErrorCode(parser.get()) == XML_ERROR_UNKNOWN_ENCODING)
      return TableResult(unexpected(std::string("Kontoudtoget er skrevet i et tegnsæt, som ikke kan læses; kun UTF-8 og ISO-8859-1 kan læses")));
    if (reader.isCamt) return TableResult(unexpected("Kontoudtoget kan ikke læses: XML-filen har en fejl i linje " + line));
    return TableResult(unexpected("XML-filen kan ikke læses: den har en fejl i linje " + line));
  }
  if (!reader.isCamt) return TableResult(unexpected(std::string(kNotCamt)));
  return reader.finish();
}

}  // namespace kivo
