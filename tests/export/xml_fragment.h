#pragma once
// A small checker of XML fragments for the tests: well-formed (tags balanced, names valid,
// attributes quoted and unique, no bare '<' and no '&' but in an entity reference, comments
// without "--"), read into a tree; entity references are kept as they stand.
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tq_test {

struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;
  std::vector<std::unique_ptr<Element>> children;
};

// Whether text[i] == '&' starts an entity reference: a predefined entity or a character reference.
inline bool entity_at(const std::string& text, std::size_t i) {
  for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    if (text.compare(i, std::char_traits<char>::length(e), e) == 0) return true;
  std::size_t p = i + 1;
  if (p >= text.size() || text[p] != '#') return false;
  ++p;
  const bool hex = p < text.size() && text[p] == 'x';
  if (hex) ++p;
  const std::size_t digits = p;
  while (p < text.size() &&
         (hex ? std::isxdigit(static_cast<unsigned char>(text[p])) : std::isdigit(static_cast<unsigned char>(text[p]))))
    ++p;
  return p > digits && p < text.size() && text[p] == ';';
}

// Parses a fragment (any number of top-level elements and comments) into a root holding them;
// returns "" or what makes it ill-formed.
inline std::string parse_fragment(const std::string& s, Element& root) {
  std::vector<Element*> open{&root};
  std::size_t i = 0;
  auto name_at = [&](std::size_t& p) {
    std::string n;
    if (p < s.size() && (std::isalpha(static_cast<unsigned char>(s[p])) || s[p] == '_' || s[p] == ':')) {
      while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_' || s[p] == ':' ||
                              s[p] == '.' || s[p] == '-'))
        n += s[p++];
    }
    return n;
  };
  auto skip_blanks = [&](std::size_t& p) {
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      if (s[i] == '&' && !entity_at(s, i)) return "a bare & in text";
      open.back()->text += s[i++];
      continue;
    }
    if (s.compare(i, 4, "<!--") == 0) {
      const std::size_t end = s.find("-->", i + 4);
      if (end == std::string::npos) return "an unclosed comment";
      if (s.substr(i + 4, end - i - 4).find("--") != std::string::npos) return "-- inside a comment";
      if (s[end - 1] == '-') return "a comment ending in ---";
      i = end + 3;
      continue;
    }
    if (s.compare(i, 2, "<?") == 0) {  // a processing instruction, as the XML declaration
      const std::size_t end = s.find("?>", i + 2);
      if (end == std::string::npos) return "an unclosed processing instruction";
      i = end + 2;
      continue;
    }
    if (s.compare(i, 2, "</") == 0) {
      std::size_t p = i + 2;
      const std::string n = name_at(p);
      skip_blanks(p);
      if (p >= s.size() || s[p] != '>') return "a malformed end tag";
      if (open.size() < 2 || open.back()->name != n) return "end tag </" + n + "> does not close the open element";
      open.pop_back();
      i = p + 1;
      continue;
    }
    std::size_t p = i + 1;
    auto e = std::make_unique<Element>();
    e->name = name_at(p);
    if (e->name.empty()) return "a tag without a name";
    while (true) {
      skip_blanks(p);
      if (p >= s.size()) return "an unclosed tag";
      if (s[p] == '>' || s.compare(p, 2, "/>") == 0) break;
      const std::string a = name_at(p);
      if (a.empty()) return "a malformed attribute in <" + e->name + ">";
      skip_blanks(p);
      if (p >= s.size() || s[p] != '=') return "attribute " + a + " without a value";
      ++p;
      skip_blanks(p);
      if (p >= s.size() || (s[p] != '"' && s[p] != '\'')) return "attribute " + a + " not quoted";
      const char q = s[p++];
      const std::size_t end = s.find(q, p);
      if (end == std::string::npos) return "attribute " + a + " not closed";
      const std::string v = s.substr(p, end - p);
      if (v.find('<') != std::string::npos) return "a bare < in " + a;
      for (std::size_t k = v.find('&'); k != std::string::npos; k = v.find('&', k + 1))
        if (!entity_at(v, k)) return "a bare & in " + a;
      if (!e->attrs.emplace(a, v).second) return "attribute " + a + " twice";
      p = end + 1;
    }
    Element* raw = e.get();
    open.back()->children.push_back(std::move(e));
    if (s[p] == '>') {
      open.push_back(raw);
      i = p + 1;
    } else {
      i = p + 2;
    }
  }
  if (open.size() != 1) return "element <" + open.back()->name + "> not closed";
  return "";
}

inline std::vector<const Element*> elements_named(const Element& root, const std::string& name) {
  std::vector<const Element*> out;
  for (const auto& c : root.children) {
    if (c->name == name) out.push_back(c.get());
    for (const Element* d : elements_named(*c, name)) out.push_back(d);
  }
  return out;
}

// The element that holds `child` below `root` (root itself for a top-level element), or null.
inline const Element* parent_of(const Element& root, const Element* child) {
  for (const auto& c : root.children) {
    if (c.get() == child) return &root;
    if (const Element* p = parent_of(*c, child)) return p;
  }
  return nullptr;
}

}  // namespace tq_test
