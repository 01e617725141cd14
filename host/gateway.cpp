#include "gateway.h"

#include <array>
#include <charconv>
#include <memory>
#include <functional>

#include "http/api.h"
#include "http/server_guard.h"
#include "http/static_files.h"
#include "package/auditor_package.h"
#include "receipts/mobile.h"
#include "receipts/ocr.h"
#include "receipts/receipts.h"
#include "start/heartbeat.h"
#include "start/instance.h"
#include "statements/statement_reader.h"
#include "util/json_reply.h"
#include "util/process_values.h"
#include "years/years.h"

namespace kivo {
namespace {

using Handler = void (*)(const ApiRequest&, httplib::Response&);

// Which methods a route row takes.
enum class Methods { Any, Get, PutOrPost, Post };

struct Route {
  std::string_view path;
  Methods methods;
  size_t bodyLimit;  // bytes read from the body at most
  Handler handler;
};

constexpr size_t MiB = 1024 * 1024;

void handleBye(const ApiRequest&, httplib::Response& res) {
  sayBye();
  replyEmpty(res);
}
void handlePing(const ApiRequest&, httplib::Response& res) { replyEmpty(res); }
void handleAfslut(const ApiRequest&, httplib::Response& res) {
  replyEmpty(res);
  endSoonForNewerVersion();
}

// The route table in the order the gateway tries it. A path that has rows but
// none for the request's method is refused with 405 "method". The statement
// reader reads one byte past its 30 MiB so that a longer file is refused,
// not cut.
const std::array kRoutes = {
    Route{"/api/bye", Methods::Any, 0, handleBye},
    Route{"/api/data", Methods::Get, 0, handleData},
    Route{"/api/data", Methods::PutOrPost, 50 * MiB, handleData},
    Route{"/api/info", Methods::Any, 0, handleInfo},
    Route{"/api/ping", Methods::Any, 0, handlePing},
    Route{"/api/aktiv", Methods::Any, 0, handleAktiv},
    Route{"/api/backup", Methods::Any, 0, handleBackup},
    Route{"/api/nyt-aar", Methods::Post, 50 * MiB, handleNytAar},
    Route{"/api/aabn-mappe", Methods::Any, 0, handleAabnMappe},
    Route{"/api/import/laes", Methods::Post, kImportBodyLimit + 1, apiImport},
    Route{"/api/backups", Methods::Get, 0, handleBackups},
    Route{"/api/backupmappe", Methods::Post, 64 * 1024, handleBackupMappe},
    Route{"/api/gendan", Methods::Post, 50 * MiB, handleGendan},
    // Receipts.
    Route{"/api/ocr", Methods::Any, 0, handleOcr},
    Route{"/api/bilag", Methods::Any, 0, handleBilag},
    Route{"/api/upload", Methods::Any, kImageReadLimit, handleUpload},
    Route{"/api/bilag/slet", Methods::Any, 0, handleBilagSlet},
    Route{"/api/mobil/start", Methods::Any, 0, handleMobilStart},
    Route{"/api/bilag/vedhaeft", Methods::Any, 0, handleBilagVedhaeft},
    Route{"/api/mobil/indbakke", Methods::Any, 0, handleMobilIndbakke},
    // One byte past the limit, so a longer body is told from one that fits.
    Route{"/api/revisorpakke", Methods::Post, kRevisorBodyLimit + 1, apiRevisor},
    Route{"/api/afslut", Methods::Any, 0, handleAfslut},
};

bool methodFits(Methods m, const std::string& method) {
  switch (m) {
    case Methods::Any: return true;
    case Methods::Get: return method == "GET" || method == "HEAD";
    case Methods::PutOrPost: return method == "PUT" || method == "POST";
    case Methods::Post: return method == "POST";
  }
  return false;
}

struct Match {
  const Route* route = nullptr;  // the row to run
  bool pathKnown = false;        // some row has the path
};

Match findRoute(const std::string& path, const std::string& method) {
  Match m;
  for (const auto& r : kRoutes) {
    if (r.path != path) continue;
    m.pathKnown = true;
    if (methodFits(r.methods, method)) {
      m.route = &r;
      break;
    }
  }
  return m;
}

// The body through the route's limit: bytes beyond it are read and dropped,
// so the connection stays usable and the body arrives cut short.
struct BodyResult {
  std::string body;
  std::optional<std::string> error;
};

BodyResult readBody(const httplib::Request& req, const httplib::ContentReader* reader, size_t limit) {
  BodyResult out;
  if (!reader) {
    out.body = req.body.substr(0, std::min(limit, req.body.size()));
    return out;
  }
  // Reserve the whole body (with room for the JSON reader's padding) so a
  // big save is received without the string growing and copying itself.
  if (limit > 0) {
    size_t expected = 0;
    std::string length = req.get_header_value("Content-Length");
    std::from_chars(length.data(), length.data() + length.size(), expected);
    out.body.reserve(std::min(expected, limit) + 64);
  }
  auto keep = [&](const char* data, size_t n) {
    if (out.body.size() < limit) out.body.append(data, std::min(n, limit - out.body.size()));
    return true;
  };
  bool ok;
  if (req.is_multipart_form_data()) {
    // The API takes no forms; read the parts only to empty the connection.
    ok = (*reader)([](const httplib::MultipartFormData&) { return true; },
                   [](const char*, size_t) { return true; });
    out.body.clear();
  } else {
    ok = (*reader)(keep);
  }
  if (!ok) out.error = "forespørgslen kunne ikke læses";
  return out;
}

void dispatchApi(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
  std::string presented = req.get_header_value("X-Token");
  if (presented.empty()) presented = req.get_param_value("t");
  if (!tokenMatches(presented, processValues().token)) {
    readBody(req, reader, 0);
    return replyError(res, 403, "forbidden");
  }

  res.set_header("Cache-Control", "no-store");
  if (req.path != "/api/bye") touch();

  Match match = findRoute(req.path, req.method);
  BodyResult body = readBody(req, reader, match.route ? match.route->bodyLimit : 0);
  if (!match.route) {
    if (match.pathKnown) return replyError(res, 405, "method");
    return replyError(res, 404, "404 page not found");
  }
  ApiRequest api{req, req.method, req.path, std::move(body.body), std::move(body.error)};
  match.route->handler(api, res);
}

void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
  if (req.path.rfind("/api/", 0) == 0) return dispatchApi(req, res, reader);
  readBody(req, reader, 0);
  res.set_header("Cache-Control", "no-store");
  const EmbeddedFile* file = findStaticFile(req.path);
  if (!file) return replyError(res, 404, "404 page not found");
  res.status = 200;
  std::string_view bytes = file->bytes;
  if (bytes.empty()) return res.set_header("Content-Type", contentTypeFor(file->name));
  res.set_content_provider(bytes.size(), contentTypeFor(file->name),
                           [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
                             return true;
                           });
}

}  // namespace

void installHandlers(httplib::Server& server) {
  // Before anything else, also the static files: only a request addressed
  // to this server by its loopback name is served, so a page of another
  // site cannot reach it through a name that it points at 127.0.0.1.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (isOwnHost(req.get_header_value("Host"), req.local_port)) return httplib::Server::HandlerResponse::Unhandled;
    closeConnectionAfterReply();  // its body, if any, stays unread
    replyError(res, 403, "forbidden");
    return httplib::Server::HandlerResponse::Handled;
  });
  auto plain = [](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); };
  auto withReader = [](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) { dispatch(req, res, &reader); };
  server.Get(".*", plain);
  server.Options(".*", plain);
  server.Post(".*", withReader);
  server.Put(".*", withReader);
  server.Patch(".*", withReader);
  server.Delete(".*", withReader);
}

}  // namespace kivo
