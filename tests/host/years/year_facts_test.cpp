// The record of changes as the host writes it on a restore: one value of the
// document replaced and every other byte kept, and two records merged with
// each entry at its own moment.
#include <gtest/gtest.h>

#include "years/year_facts.h"

TEST(WithRecord, ReplacesOnlyTheTopLevelRecord) {
  struct Case {
    const char* doc;
    const char* want;  // nullptr: not a document the record can go in
  };
  const Case cases[] = {
      {"{}", R"({"aendringer":"n"})"},
      {R"( { "a" : 1 } )", R"( {"aendringer":"n", "a" : 1 } )"},
      {R"({"aendringer":"gammel","b":2})", R"({"aendringer":"n","b":2})"},
      {R"({"aendringer" : null , "b":2})", R"({"aendringer" : "n" , "b":2})"},
      // Nested records are the document's own business; an escaped key is the record.
      {R"({"b":{"aendringer":"inde"},"\u0061endringer":"gammel"})", R"({"b":{"aendringer":"inde"},"\u0061endringer":"n"})"},
      // A repeated key is replaced each time, so no reader finds the old one.
      {R"({"aendringer":"a","x":[1,"}"],"aendringer":"b"})", R"({"aendringer":"n","x":[1,"}"],"aendringer":"n"})"},
      {"[1,2]", nullptr},
      {R"({"a":)", nullptr},
  };
  for (const auto& c : cases) {
    auto got = kivo::withRecord(c.doc, "n");
    if (!c.want) {
      EXPECT_FALSE(got) << c.doc;
    } else {
      ASSERT_TRUE(got) << c.doc;
      EXPECT_EQ(*got, c.want) << c.doc;
    }
  }
  // The record's text is written as JSON: quotes, backslashes and lines.
  EXPECT_EQ(*kivo::withRecord("{}", "1 ny 1\n2 ret 1 [{\"tekst\":\"a\\\\b\"}]"),
            R"({"aendringer":"1 ny 1\n2 ret 1 [{\"tekst\":\"a\\\\b\"}]"})");
}

TEST(MergedRecord, KeepsBothSidesEachAtItsMoment) {
  // Mine: entries at 100, 160 and 200; the other record shares the first two
  // and has one at 130 and one at 300 of its own.
  std::string mine = "100 ny 1\n60 ny 2\n40 ret 2 [{\"beloeb\":1},{\"beloeb\":2}]";
  std::string other = "100 ny 1\n30 slet 5 [{\"id\":5}]\n30 ny 2\n140 ny 3";
  std::string got = kivo::mergedRecord(mine, other, "gendan", {{"kilde", "En fil"}}, 1000);
  EXPECT_EQ(got,
            "100 ny 1\n60 ny 2\n40 ret 2 [{\"beloeb\":1},{\"beloeb\":2}]\n"
            "-70 slet 5 [{\"id\":5}]\n170 ny 3\n700 gendan - [null,{\"kilde\":\"En fil\"}]");
  // An empty record on either side.
  EXPECT_EQ(kivo::mergedRecord("", "", "gendan", {{"kilde", "x"}}, 5), "5 gendan - [null,{\"kilde\":\"x\"}]");
  EXPECT_EQ(kivo::mergedRecord("", "7 ny 1", "gendan", {{"kilde", "x"}}, 9), "7 ny 1\n2 gendan - [null,{\"kilde\":\"x\"}]");
}

TEST(RecordAddsKind, LooksOnlyAfterTheStoredPart) {
  std::string record = "1 laas - [null,{}]\n2 ny 1\n3 laas - [{},null]";
  size_t stored = std::string("1 laas - [null,{}]\n2 ny 1").size();
  EXPECT_TRUE(kivo::recordAddsKind(record, stored, "laas"));
  EXPECT_FALSE(kivo::recordAddsKind(record.substr(0, stored), stored, "laas"));
  EXPECT_FALSE(kivo::recordAddsKind("1 ny 1\n2 laaser 2", 0, "laas"));
}

namespace {

kivo::YearFacts bySimdjson(const std::string& doc, std::string_view at) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  EXPECT_EQ(parser.parse(simdjson::padded_string(doc)).get(root), simdjson::SUCCESS) << doc;
  return kivo::factsOf(root, at);
}

kivo::YearFacts byNlohmann(const std::string& doc, std::string_view at) {
  return kivo::factsOf(nlohmann::json::parse(doc), at);
}

}  // namespace

TEST(FactsOf, TheSameWhicheverReaderAndHoweverThePostingIsWritten) {
  const std::string a =
      R"({"settings":{"aar":2026,"laastTil":"2026-03-31"},"aendringer":"1 ny 1","posteringer":[)"
      R"({"id":1,"dato":"2026-01-05","beloeb":250.5,"tekst":"Hal-leje januar – æøå, en lang tekst over seksten tegn"},)"
      R"({"id":2,"dato":"2026-04-01","beloeb":10}]})";
  // The same postings with their fields in another order, a number written
  // otherwise and a text escaped.
  const std::string b =
      R"({"posteringer":[{"tekst":"Hal-leje januar \u2013 \u00e6\u00f8\u00e5, en lang tekst over seksten tegn","beloeb":250.50,)"
      R"("dato":"2026-01-05","id":1.0},{"id":2,"dato":"2026-04-01","beloeb":11}],)"
      R"("aendringer":"1 ny 1","settings":{"laastTil":"2026-03-31","aar":2026}})";
  for (const auto& [name, f] : {std::pair{"simdjson", bySimdjson(a, "2026-06-30")}, {"nlohmann", byNlohmann(a, "2026-06-30")}}) {
    EXPECT_EQ(f.lockDate, "2026-03-31") << name;
    EXPECT_EQ(f.record, "1 ny 1") << name;
    EXPECT_EQ(f.locked.count, 1u) << name;
    EXPECT_EQ(f.lockedAt.count, 2u) << name;
  }
  EXPECT_EQ(bySimdjson(a, "").locked, byNlohmann(a, "").locked);
  EXPECT_EQ(bySimdjson(a, "2026-06-30").lockedAt, byNlohmann(a, "2026-06-30").lockedAt);
  // The locked posting is the same in b; the one after the lock is not.
  EXPECT_EQ(bySimdjson(b, "").locked, bySimdjson(a, "").locked);
  EXPECT_FALSE(bySimdjson(b, "2026-06-30").lockedAt == bySimdjson(a, "2026-06-30").lockedAt);
  // One letter of the long text changed is another posting.
  std::string c = a;
  c.replace(c.find("seksten"), 7, "sekstem");
  EXPECT_FALSE(bySimdjson(c, "").locked == bySimdjson(a, "").locked);
}
