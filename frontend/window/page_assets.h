// The page's files, embedded in the executable when it is built.
#pragma once

#include <span>
#include <string_view>

namespace hsc::app {

struct PageAsset {
  std::string_view name;  // as the page asks for it: "index.html", "treemap.js"
  std::string_view bytes;
};

std::span<const PageAsset> page_assets();

}  // namespace hsc::app
