// The live view's page, script and style, compiled into the binary from web/ (embed.cmake).
#ifndef RFSWEEP_WEB_ASSETS_H
#define RFSWEEP_WEB_ASSETS_H

#include <cstddef>
#include <string>

namespace rfsweep {

struct WebAsset {
    const char *path;  // "/index.html"
    const char *type;  // its Content-Type
    const unsigned char *data;
    std::size_t size;
};

// The asset served at path, or null.
const WebAsset *findWebAsset(const std::string &path);

}  // namespace rfsweep

#endif
