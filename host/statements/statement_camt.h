// ISO 20022 bank statements: camt.053 (the account statement Danish banks
// deliver), camt.052 (the intraday report) and camt.054 (debit and credit
// notifications), read with libexpat like the parts of a workbook. Elements
// are matched by their local names, so every version of the messages in use
// (001.02 to 001.13) and any namespace prefix read alike.
//
// Each booked entry (Ntry whose Sts, or Sts/Cd, is BOOK) gives one row of
// the table; pending and information entries are left out and counted. Its
// date is the booking date (BookgDt), else the value date (ValDt), which is
// all some banks give. Its amount is signed by its CdtDbtInd alone: in ISO
// 20022 the CdtDbtInd of a reversal is the reversal's own direction (a debit
// taken back comes as CRDT, and the closing balance counts it as money in),
// so a reversal (RvslInd true) only gets its text marked "Tilbageførsel: …".
// A batch entry whose transaction details (two or more TxDtls) all carry an
// amount of their own gives one row per transaction, and their sum must
// equal the entry. Unstructured texts (Ustrd) are joined with a blank, but
// without one after a full 35-character line that ends inside a word.
//
// Each statement whose opening (OPBD, else PRCD) and closing (CLBD)
// balances are both given is checked to the øre: opening + booked entries =
// closing, all sums whole øre. One that does not add up is still read; its
// "afvigelse" gives the Danish message with the figures, for the user to
// decide on.
//
// The reply (Table::json), keys in byte order like every JSON reply:
//   {"format": "camt.053",                  camt.052, camt.053 or camt.054
//    "konto": "DK5000400440116243",         the first statement's account
//    "kontoudtog": [                        every statement, in file order
//      {"afvigelse": "",                    "" when it adds up or lacks a balance,
//                                           else "Kontoudtoget stemmer ikke: …"
//       "antal": 3, "fra": 1,               its rows: raekker[fra .. fra+antal-1]
//       "fraDato": "2026-01-01",            its period: the bank's own (FrToDt),
//       "id": "...", "konto": "...",        else its rows' and balances' dates;
//       "saldi": [...],                     "" when it has no date at all
//       "tilDato": "2026-01-31",
//       "udeladt": 0, "valuta": "DKK"}, ...],
//    "raekker": [["Dato", "Tekst", "Modpart", "Beløb", "Reference"],
//                ["2026-01-05", "Kontingent 2026", "Jens Hansen", "-75.00", "ref"], ...],
//    "saldi": [{"beloeb": "1234.50", "dato": "2026-01-01", "type": "OPBD"},
//              {"beloeb": "1159.50", "dato": "2026-01-31", "type": "CLBD"}],
//                                           the first statement's balances
//    "udeladt": 2,                          entries left out, whole file
//    "valuta": "DKK"}                       the first statement's currency
// Dates are YYYY-MM-DD; amounts are decimal texts with a point, two
// decimals and a leading "-" when negative. konto and valuta are "" when the
// file does not give them; saldi lists only OPBD, PRCD and CLBD balances.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "statements/statement_reader.h"

namespace kivo {

// Reads bytes that may be a camt statement: nothing when they are no XML
// (so they are read as CSV), else the table of the statement or the Danish
// message. XML is what parses as a well-formed document, or what begins
// with an XML declaration or a document type; a well-formed document that is
// no camt statement is refused. Document type declarations (and so declared
// entities) are refused; only UTF-8 and ISO-8859-1 (and its subset US-ASCII)
// are read, and XML in UTF-16 (known by its byte order mark, declared or
// not) is refused in words.
std::optional<TableResult> parseCamt(std::string_view bytes);

// The reply of a table read from a camt file (table.camt set).
std::string camtJson(const Table& table);

// An amount in øre as the reply writes it: "-75.00", "1234.50", "0.00".
std::string plainAmount(int64_t oere);
// An amount in øre in the Danish form of messages: "-1.234,50".
std::string danishAmount(int64_t oere);

}  // namespace kivo
