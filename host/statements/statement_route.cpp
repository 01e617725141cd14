// POST /api/import/laes: the statement file's bytes in, the table out.
#include <httplib.h>

#include "http/api.h"
#include "statements/statement_reader.h"

namespace kivo {

void apiImport(const ApiRequest& req, httplib::Response& res) {
  if (req.bodyError) return replyError(res, 400, *req.bodyError);
  // The body is read one byte past the limit, so a longer file is refused
  // instead of being read cut short as if it were whole.
  if (req.body.size() > kImportBodyLimit) return replyError(res, 400, "filen er for stor (over 30 MB)");
  auto table = parseTable(req.body);
  if (!table) return replyError(res, 400, table.error());
  res.status = 200;
  replyBytes(res, table->json(), "application/json; charset=utf-8");
}

}  // namespace kivo
