/*
 * Checks how a ZIP package of documents and receipt images is named, requested, written and
 * served. The first tests feed tables of text through the name cleaning and the JSON parsing. The
 * archive tests then build a request in memory, let writePackage look up each image through a
 * resolver, and read the finished file back with libzip to compare names, bytes and flags. They
 * work inside a temporary folder, whose Revisor subfolder must hold one finished package and
 * nothing else. The last test goes through the HTTP handler and changes PATH for the whole
 * process, so it has to put the old value back.
 */
#include "package/auditor_package.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "http/api.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using kivo::revClean;

TEST(RevClean, NamesAndPaths) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Parts are dropped, not resolved: in "bilag\..\x.jpg" the backslashes count as slashes and ".."
  // simply vanishes, giving "bilag/x.jpg" and not "x.jpg". That is why no result can climb out of
  // its folder. An empty result is a valid answer, and callers must expect it.
  const Case cases[] = {
      {"Regnskab 2024.html", "Regnskab 2024.html"},
      {"LÆS MIG.txt", "LÆS MIG.txt"},
      {"bilag/2024_bilag-17.jpg", "bilag/2024_bilag-17.jpg"},
      {"../../x.txt", "x.txt"},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"a//b/./c", "a/b/c"},
      {"bilag\\..\\x.jpg", "bilag/x.jpg"},
      {"/etc/passwd", "etc/passwd"},
      {"Foreningen A&B", "Foreningen A_B"},
      {"Tid: 12:30", "Tid_ 12_30"},
      {"a&&:b", "a_b"},                      // a run becomes one "_"
      {"  . navn .  ", "navn"},              // blanks and dots off both ends
      {"x\ty", "x_y"},                       // only the plain blank is kept
      {"(kopi) a_b-c", "(kopi) a_b-c"},
      {"Ελληνικά Σύλλογος", "Ελληνικά Σύλλογος"},  // letters of other scripts
      {"Клуб №٣", "Клуб _٣"},               // Arabic-Indic digit kept, sign replaced
      {"俱乐部 二〇二四", "俱乐部 二〇二四"},
      {"Ⅻ ½", "Ⅻ ½"},                       // letter numbers and other numbers
      {"emoji 😀 ok", "emoji _ ok"},
      {"bad\xff\xfe byte", "bad_ byte"},     // bytes that are no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(revClean(c.in), c.out) << "input: " << c.in;
}

TEST(PackageFileName, SlashesBecomeDashesAndEmptyFallsBack) {
  EXPECT_EQ(kivo::packageFileName("Revisorpakke Foreningen Frem 2024"), "Revisorpakke Foreningen Frem 2024.zip");
  EXPECT_EQ(kivo::packageFileName("Revisorpakke A/S 2024"), "Revisorpakke A-S 2024.zip");
  // A backslash would otherwise turn into a folder the package cannot be put in.
  EXPECT_EQ(kivo::packageFileName("Revisorpakke A\\S 2024"), "Revisorpakke A-S 2024.zip");
  // Here "&" and ":" each become "_" while the blank after the colon stays, so the cleaning of
  // entry names applies to the package name too.
  EXPECT_EQ(kivo::packageFileName("Revisorpakke K&K: 2024"), "Revisorpakke K_K_ 2024.zip");
  // A run of symbols is one "_"; only dots and blanks vanish altogether.
  EXPECT_EQ(kivo::packageFileName("&&/::"), "_-_.zip");
  EXPECT_EQ(kivo::packageFileName(" .. . "), "Revisorpakke.zip");
  EXPECT_EQ(kivo::packageFileName(""), "Revisorpakke.zip");
  // A file name holds 255 bytes and its temporary 11 more: a long name is
  // cut to 200 bytes at a whole character, never between the bytes of one.
  EXPECT_EQ(kivo::packageFileName(std::string(250, 'a')), std::string(200, 'a') + ".zip");
  std::string aa;
  for (int i = 0; i < 120; i++) aa += "Å";  // two bytes each
  // The input is 1 + 240 bytes. Byte 200 would be the first half of the hundredth "Å", so the cut
  // falls back to 199 bytes: the "x" and 99 whole letters, which are 198 bytes. The leading "x" is
  // what makes the limit land inside a letter.
  EXPECT_EQ(kivo::packageFileName("x" + aa), "x" + aa.substr(0, 198) + ".zip");
}

TEST(ParseRevReq, ShapesAcceptedAndRefused) {
  // An unknown key is passed over, and a null in the list still takes a place as an element with
  // empty fields. The list therefore has two entries, and positions stay as they were sent.
  auto ok = kivo::parseRevReq(
      R"({"navn":"P","ukendt":[1],"filer":[{"navn":"a.txt","indhold":"æ\n"},null],"bilag":[{"fra":"2024/b.jpg","til":"bilag/b.jpg"}]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->navn, "P");
  ASSERT_EQ(ok->filer.size(), 2u);
  EXPECT_EQ(ok->filer[0].indhold, "æ\n");
  EXPECT_EQ(ok->filer[1].navn, "");
  ASSERT_EQ(ok->bilag.size(), 1u);
  EXPECT_EQ(ok->bilag[0].fra, "2024/b.jpg");

  // A null list and an absent one both read as empty, so only a value of the wrong type is
  // refused.
  auto empty = kivo::parseRevReq(R"({"filer":null})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->filer.empty());
  EXPECT_TRUE(empty->bilag.empty());

  // Each text is either no JSON object at all or has one value of the wrong type somewhere. A
  // single bad field refuses the whole request instead of being skipped.
  for (const char* bad : {"", "null", "[]", "\"x\"", "{", R"({"navn":1})", R"({"filer":{}})", R"({"filer":[1]})",
                          R"({"filer":[{"navn":"a","indhold":5}]})", R"({"bilag":[{"fra":true}]})",
                          R"({"bilag":"x"})"}) {
    EXPECT_FALSE(kivo::parseRevReq(bad)) << bad;
  }
}

namespace {

struct Entry {
  std::string bytes;
  bool utf8Flag = false;
};

// The archive's entries by name, read back with libzip, with the UTF-8 flag
// of each local header read from the raw bytes.
std::map<std::string, Entry> readArchive(const fs::path& file) {
  std::map<std::string, Entry> out;
  int err = 0;
  // ZIP_CHECKCONS makes libzip compare the local headers with the central directory, so an archive
  // that contradicts itself fails to open here.
  zip_t* za = zip_open(kivo::platform::nativeText(file).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << "zip_open error " << err;
  if (!za) return out;
  std::ifstream raw(file, std::ios::binary);
  // The raw bytes are kept beside the libzip handle because the flag is read straight from the
  // local header below.
  std::string all((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    Entry e;
    e.bytes.resize(st.size);
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, e.bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    const std::string local("PK\x03\x04", 4);
    size_t pos = all.find(local);
    while (pos != std::string::npos) {
      // In a local header the name's length is a little-endian 16-bit number at offset 26, and the
      // name itself starts at offset 30.
      uint16_t nameLen = static_cast<uint8_t>(all[pos + 26]) | (static_cast<uint8_t>(all[pos + 27]) << 8);
      if (all.compare(pos + 30, nameLen, st.name) == 0 && nameLen == std::strlen(st.name)) {
        // The UTF-8 mark is bit 11 of the 16-bit flags at offset 6. That is bit 3 of the high byte
        // at offset 7, hence 0x08.
        e.utf8Flag = (static_cast<uint8_t>(all[pos + 7]) & 0x08) != 0;
        break;
      }
      // The four signature bytes may also turn up inside compressed data, so a hit whose name
      // differs is stepped over and the search goes on.
      pos = all.find(local, pos + 4);
    }
    out[st.name] = e;
  }
  zip_close(za);
  return out;
}

// A resolver over a folder that refuses anything climbing out of it.
kivo::ReceiptResolver resolverIn(const fs::path& dir) {
  // The folder is captured by value, so the resolver stays usable after the path passed in is
  // gone.
  return [dir](std::string_view p) -> std::optional<fs::path> {
    std::string s(p);
    if (s.empty() || s.find("..") != std::string::npos || s[0] == '/') return std::nullopt;
    return dir / s;
  };
}

kivo::revReq request(std::string navn, std::vector<std::pair<std::string, std::string>> files,
                     std::vector<std::pair<std::string, std::string>> images) {
  // The views must point at storage the request keeps.
  auto keep = std::make_shared<std::vector<std::string>>();
  // One place for the package name and two for each file and image. Without the reserve a growing
  // vector would move its strings, and a short string keeps its characters inside the object, so
  // views taken earlier would dangle.
  keep->reserve(1 + 2 * (files.size() + images.size()));
  kivo::revReq req;
  keep->push_back(navn);
  req.navn = keep->back();
  for (auto& [n, c] : files) {
    keep->push_back(n);
    std::string_view vn = keep->back();
    keep->push_back(c);
    req.filer.push_back({vn, keep->back()});
  }
  for (auto& [f, t] : images) {
    keep->push_back(f);
    std::string_view vf = keep->back();
    keep->push_back(t);
    req.bilag.push_back({vf, keep->back()});
  }
  // The request shares ownership of the strings, so its views stay good after this function
  // returns and for as long as the request or a copy of it lives.
  req.storage = keep;
  return req;
}

}  // namespace

TEST(WritePackage, DocumentsAndReceiptsWithMissingOnesCounted) {
  TempDataDir dir;
  fs::create_directories(dir.path() / "bilag" / "2024");
  std::string img17(300000, '\0'), img18 = "\xff\xd8 second";
  // A varied pattern, so that lost, repeated or shifted bytes would show in the comparison after
  // unpacking.
  for (size_t i = 0; i < img17.size(); i++) img17[i] = static_cast<char>((i * 7919) >> 3);
  dir.write("bilag/2024/bilag-17.jpg", img17);
  dir.write("bilag/2024/bilag-18.png", img18);
  dir.write("bilag/2024/andet-17.jpg", "another file");
  fs::create_directories(dir.path() / "bilag" / "2024" / "mappe");

  auto req = request("Revisorpakke Foreningen Frem 2024",
                     {{"Regnskab 2024.html", "<p>rapport</p>"}, {"LÆS MIG.txt", "Læs mig\r\n"},
                      {"../../x.txt", "x"}, {"..", "skipped"}, {"x.txt", "a later x.txt adds nothing"}},
                     {{"2024/bilag-17.jpg", "bilag/2024_bilag-17.jpg"},
                      {"2024/bilag-17.jpg", "bilag/2024_bilag-17.jpg"},   // the same file twice: once
                      {"2024/andet-17.jpg", "bilag/2024_bilag-17.jpg"},   // another file, taken name
                      {"2024/bilag-18.png", "bilag/æøå 18.png"},
                      {"2024/findes-ikke.jpg", "bilag/2024_findes-ikke.jpg"},
                      {"../uden-for.jpg", "bilag/uden-for.jpg"},
                      {"2024/bilag-18.png", " ./.. "},                    // name cleans to nothing
                      {"2024/mappe", "bilag/mappe"}});                    // a folder is no image
  auto written = kivo::writePackage(req, dir.path() / "Revisor", resolverIn(dir.path() / "bilag"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->file, dir.path() / "Revisor" / "Revisorpakke Foreningen Frem 2024.zip");
  // Eight images are asked for and two are stored. Of the other six, the exact repeat is not
  // missing, since its image is already in. The five counted are the taken name, the absent file,
  // the refused path, the name that cleans to nothing and the folder.
  EXPECT_EQ(written->mangler, 5);

  auto entries = readArchive(written->file);
  std::vector<std::string> names;
  for (auto& [n, e] : entries) names.push_back(n);
  // The map sorts by bytes, so capitals come before small letters; this is not the order in the
  // archive.
  EXPECT_EQ(names, (std::vector<std::string>{"LÆS MIG.txt", "Regnskab 2024.html", "bilag/2024_bilag-17.jpg",
                                             "bilag/æøå 18.png", "x.txt"}));
  EXPECT_EQ(entries["Regnskab 2024.html"].bytes, "<p>rapport</p>");
  EXPECT_EQ(entries["LÆS MIG.txt"].bytes, "Læs mig\r\n");
  // "../../x.txt" cleans to "x.txt" and came first, so it keeps the name and the later document is
  // dropped.
  EXPECT_EQ(entries["x.txt"].bytes, "x");
  EXPECT_EQ(entries["bilag/2024_bilag-17.jpg"].bytes, img17);
  EXPECT_EQ(entries["bilag/æøå 18.png"].bytes, img18);
  EXPECT_TRUE(entries["LÆS MIG.txt"].utf8Flag);
  EXPECT_TRUE(entries["bilag/æøå 18.png"].utf8Flag);
  // A plain ASCII name reads the same with or without the flag, and is written without it.
  EXPECT_FALSE(entries["x.txt"].utf8Flag);

  // Only the package is left in the folder: no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "Revisor"), fs::directory_iterator()), 1);
}

TEST(WritePackage, ALongNameGivesAPackageAndAnEntryNameTooLongForZipIsLeftOut) {
  TempDataDir dir;
  fs::create_directories(dir.path() / "bilag" / "2024");
  dir.write("bilag/2024/bilag-1.jpg", "\xff\xd8 img");
  // ZIP stores a name's length in 16 bits, at most 65535, so 70000 letters cannot fit.
  const std::string huge(70000, 'a');
  auto req = request(std::string(300, 'P'), {{huge + ".txt", "cut"}, {"ok.txt", "ok"}},
                     {{"2024/bilag-1.jpg", "bilag/" + huge + ".jpg"}});
  auto written = kivo::writePackage(req, dir.path() / "Revisor", resolverIn(dir.path() / "bilag"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->file.filename().string(), std::string(200, 'P') + ".zip");
  // Both a document and an image are left out, but only receipts count as missing.
  EXPECT_EQ(written->mangler, 1);
  auto entries = readArchive(written->file);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.begin()->first, "ok.txt");
}

TEST(WritePackage, EmptyRequestGivesAnEmptyArchiveAndReplacesTheOldOne) {
  TempDataDir dir;
  auto first = kivo::writePackage(request("P", {{"a.txt", "first"}}, {}), dir.path() / "Revisor",
                                  resolverIn(dir.path()));
  ASSERT_TRUE(first);
  auto second = kivo::writePackage(request("P", {}, {}), dir.path() / "Revisor", resolverIn(dir.path()));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->file, first->file);
  EXPECT_TRUE(readArchive(second->file).empty());
  // An archive with no entries is just the end of central directory record, which is 22 bytes
  // without a comment.
  EXPECT_EQ(fs::file_size(second->file), 22u);
}

TEST(WritePackage, FailureLeavesTheEarlierPackageWholeAndNoTemporaryFile) {
  TempDataDir dir;
  ASSERT_TRUE(kivo::writePackage(request("P", {{"a.txt", "keep me"}}, {}), dir.path() / "Revisor",
                                 resolverIn(dir.path())));
  // The first image is there when it is checked; resolving the second removes
  // it, so the copy at the end cannot open it and the archive fails.
  dir.write("vanishing.jpg", "x");
  dir.write("trigger.jpg", "y");
  // This relies on images being resolved in request order, each checked before the next is
  // resolved, and opened only when the archive is finished.
  auto resolver = [&](std::string_view p) -> std::optional<fs::path> {
    if (p == "trigger.jpg") fs::remove(dir.path() / "vanishing.jpg");
    return dir.path() / std::string(p);
  };
  auto failed = kivo::writePackage(
      request("P", {{"a.txt", "new"}}, {{"vanishing.jpg", "bilag/v.jpg"}, {"trigger.jpg", "bilag/t.jpg"}}),
      dir.path() / "Revisor", resolver);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("kan ikke åbne"), std::string::npos) << failed.error();
  EXPECT_NE(failed.error().find("vanishing.jpg"), std::string::npos) << failed.error();
  // The failed request had the same package name, so this is the very file it would have replaced.
  auto entries = readArchive(dir.path() / "Revisor" / "P.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries["a.txt"].bytes, "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "Revisor"), fs::directory_iterator()), 1);
}

TEST(WritePackage, TwoPackagesOfTheSameNameAtOnceBothComeOutWhole) {
  TempDataDir dir;
  std::string big(4 << 20, 'a');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 2654435761u) >> 24);
  dir.write("big.jpg", big);
  auto a = request("Samme navn", {{"hvem.txt", "A"}}, {{"big.jpg", "bilag/big.jpg"}});
  auto b = request("Samme navn", {{"hvem.txt", "B"}}, {{"big.jpg", "bilag/big.jpg"}});
  // Each thread writes only its own result, and both are read after the joins, so no lock is
  // needed.
  std::expected<kivo::PackageResult, std::string> ra, rb;
  std::thread ta([&] { ra = kivo::writePackage(a, dir.path() / "Revisor", resolverIn(dir.path())); });
  std::thread tb([&] { rb = kivo::writePackage(b, dir.path() / "Revisor", resolverIn(dir.path())); });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  auto entries = readArchive(ra->file);
  ASSERT_EQ(entries.size(), 2u);
  // Both calls end at the same path, and whichever replaced it last wins. Either letter is right,
  // as long as the entries are complete.
  EXPECT_TRUE(entries["hvem.txt"].bytes == "A" || entries["hvem.txt"].bytes == "B");
  EXPECT_EQ(entries["bilag/big.jpg"].bytes, big);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "Revisor"), fs::directory_iterator()), 1);
}

namespace {
void setPath(const std::string& value) {
#ifdef _WIN32
  _putenv_s("PATH", value.c_str());
#else
  // The last argument tells setenv to overwrite the value already there.
  setenv("PATH", value.c_str(), 1);
#endif
}
}  // namespace

TEST(ApiRevisor, BodyOfExactlyTheLimitIsReadAndOneByteMoreRefused) {
  TempDataDir dir;
  // The folder opener is looked up on PATH: here it finds nothing to start
  // (on Windows it is Explorer, by its full path).
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // Only EXPECT checks follow, which do not leave the test on failure, so the restoring call at
  // the end is still reached.
  setPath(kivo::platform::nativeText(dir.path()));
  httplib::Request http;
  // The body is moved in and out again so it keeps its spare capacity.
  auto call = [&](std::string& body) {
    httplib::Response res;
    kivo::ApiRequest req{http, "POST", "/api/revisorpakke", std::move(body), std::nullopt};
    kivo::apiRevisor(req, res);
    body = std::move(req.body);
    return res;
  };
  // Room for the JSON reader's padding, as the gateway reserves it.
  std::string body;
  body.reserve(kivo::kRevisorBodyLimit + 65);
  // Blanks after a JSON value are allowed, so the padding brings the body to the exact limit while
  // it still parses. The replace below swaps equal lengths and leaves the size alone.
  body.assign(kivo::kRevisorBodyLimit, ' ');
  const std::string json = R"({"navn":"Grænsen"})";
  body.replace(0, json.size(), json);
  auto fits = call(body);
  EXPECT_EQ(fits.status, 200) << fits.body;
  EXPECT_TRUE(dir.exists("Revisor/Grænsen.zip"));

  // The text is still valid JSON, so the length alone can cause the refusal. The extra byte fits
  // in the reserved room.
  body += ' ';
  auto tooBig = call(body);
  EXPECT_EQ(tooBig.status, 400);
  EXPECT_EQ(tooBig.body, "Ugyldig forespørgsel\n");

  httplib::Response get;
  // The method is turned away with its own status, 405, and not as a bad body, although the body
  // is empty.
  kivo::ApiRequest getReq{http, "GET", "/api/revisorpakke", "", std::nullopt};
  kivo::apiRevisor(getReq, get);
  EXPECT_EQ(get.status, 405);
  setPath(oldPath);
}
