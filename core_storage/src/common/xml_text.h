#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::storage {

// An element's or attribute's name without its namespace prefix.
inline std::string_view xmlLocalName(const char* name) {
  std::string_view n(name);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The first child element of that local name, or an empty node.
inline pugi::xml_node xmlChild(const pugi::xml_node& node, std::string_view name) {
  for (auto c : node.children()) {
    if (c.type() == pugi::node_element && xmlLocalName(c.name()) == name) return c;
  }
  return {};
}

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
