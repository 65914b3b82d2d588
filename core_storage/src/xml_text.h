#pragma once

#include <pugixml.hpp>
#include <string>
#include <vector>

namespace ombrel::storage {

// All text inside an element. Walked with an explicit stack: hostile answers may nest deeply.
inline std::string xmlText(const pugi::xml_node& node) {
  std::string out;
  std::vector<pugi::xml_node> stack;
  for (auto c = node.last_child(); c; c = c.previous_sibling())
    stack.push_back(c);
  while (!stack.empty()) {
    auto n = stack.back();
    stack.pop_back();
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      out += n.value();
    } else if (n.type() == pugi::node_element) {
      for (auto c = n.last_child(); c; c = c.previous_sibling())
        stack.push_back(c);
    }
  }
  return out;
}

}  // namespace ombrel::storage
