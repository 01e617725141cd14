// The web client's files, compiled into the binary from web/ and served
// from memory at / (no token needed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

struct EmbeddedFile {
  std::string_view name;   // file name in web/, such as "app.js"
  std::string_view bytes;  // its content
};

// Every embedded file (the table is generated at build time).
const std::vector<EmbeddedFile>& embeddedFiles();

// The file a request path names: "/" is index.html, "/<name>" the file of
// that name; nullptr when there is none.
const EmbeddedFile* findStaticFile(std::string_view path);

// A name of this build's web files, the same as long as not one byte of them
// changes: the page keeps what it worked out with one build's code apart
// from another's.
const std::string& webVersion();

// The Content-Type for a file name, from its extension.
std::string contentTypeFor(std::string_view name);

}  // namespace kivo
