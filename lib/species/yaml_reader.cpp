/*
 * Turns the text of a YAML file into checked values and carries the place of each one along, so
 * that a refusal can name it. load_yaml parses the file into a YamlDocument, top_place wraps its
 * root, and value_of, required and YamlPlace::item step down to a child, extending the key path
 * and the mark on the way. The readers of numbers, texts, flags and lists take such a place and
 * either return a value or throw through refuse. A place holds a bare pointer to its document, so
 * the YamlDocument must outlive the places taken from it and must not be moved meanwhile.
 */
#include "species/yaml_reader.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/text.h"
#include "common/tool_error.h"

namespace tq {

namespace {

// The mark of a node, or `fallback` when the node has none (an absent key) or is empty (whose
// mark is that of the token after it).
YAML::Mark mark_of(const YAML::Node& n, const YAML::Mark& fallback) {
  if (!n.IsDefined() || n.IsNull()) return fallback;
  const YAML::Mark m = n.Mark();
  return m.is_null() ? fallback : m;
}

YamlPlace child_place(const YamlPlace& parent, const std::string& key, const YAML::Node& node,
                      const YAML::Mark& fallback) {
  YamlPlace p;
  p.doc = parent.doc;
  p.node = node;
  p.key = key;
  p.mark = mark_of(node, fallback);
  return p;
}

// At the top of the file the path is empty and the name stands alone; below it a dot joins them,
// so `species` and `mass` give `species.mass`.
std::string key_path(const YamlPlace& where, const std::string& name) {
  return where.key.empty() ? name : where.key + "." + name;
}

// The text of a scalar for a message: cut short and without control characters.
std::string shown(const std::string& s) {
  std::string out;
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and the letters
  // of UTF-8 text would turn into blanks.
  for (char c : s.substr(0, 60)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  if (s.size() > 60) out += "...";
  return "\"" + out + "\"";
}

std::string kind_of(const YAML::Node& n) {
  if (!n.IsDefined() || n.IsNull()) return "no value";
  if (n.IsMap()) return "a mapping";
  if (n.IsSequence()) return "a list";
  return shown(n.Scalar());
}

// Both check_keys overloads end here. The keys are taken in file order and the first one at fault
// stops the check.
void check_keys_in(const YamlPlace& where, const std::vector<std::string_view>& allowed) {
  if (!where.node.IsMap()) refuse(where, "must be a mapping of keys and values, not " + kind_of(where.node));
  std::vector<std::string> seen;
  for (const auto& kv : where.node) {
    YamlPlace key_place = where;
    // A key that is itself a list or a mapping has no text, so the path shows "?" for it.
    key_place.key = key_path(where, kv.first.IsScalar() ? kv.first.Scalar() : "?");
    key_place.mark = mark_of(kv.first, where.mark);
    if (!kv.first.IsScalar()) refuse(key_place, "a key must be a plain word");
    const std::string& name = kv.first.Scalar();
    bool known = false;
    for (std::string_view a : allowed) known = known || a == name;
    if (!known) {
      std::string list;
      for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
      refuse(key_place, "unknown key (the keys here are " + list + ")");
    }
    // A repeated key arrives here as two entries. value_of takes the first match, so without this
    // check the second value would be dropped in silence.
    for (const std::string& s : seen)
      if (s == name) refuse(key_place, "the key is given twice");
    seen.push_back(name);
  }
}

}  // namespace

YamlDocument load_yaml(const std::string& path) {
  YamlDocument doc;
  doc.path = path;
  const std::size_t slash = path.rfind('/');
  // `a/b.yaml` gives `a`, `/b.yaml` gives `/` and `b.yaml` gives `.`, which resolve_path takes as
  // "leave the path as written".
  doc.directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path + ": cannot be opened for reading");
  // The whole text is read before it is parsed, so that a failed read and a syntax error get
  // messages of their own.
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ToolError(path + ": cannot be read");
  try {
    doc.root = YAML::Load(text.str());
  } catch (const YAML::Exception& e) {
    // yaml-cpp counts lines from 0, hence the + 1; a result of 0 means that the line is unknown,
    // and the message leaves it out.
    const int line = e.mark.is_null() ? 0 : e.mark.line + 1;
    throw ToolError(path + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": YAML syntax: " + e.msg);
  }
  // An empty file, or one of comments alone, parses without an exception, so it has to be refused
  // here.
  if (!doc.root.IsDefined() || doc.root.IsNull()) throw ToolError(path + ": the file holds no YAML document");
  return doc;
}

// Needs a place that comes from top_place or was stepped down from one: doc is null in a
// default-made place.
std::string YamlPlace::text() const {
  std::string s = doc->path;
  if (!mark.is_null()) s += ", line " + std::to_string(mark.line + 1);
  if (!key.empty()) s += ", key " + key;
  return s;
}

YamlPlace YamlPlace::item(std::size_t i, const YAML::Node& child) const {
  // The list's own mark is the fallback, so an empty item is reported at the line of its list.
  // Item 0 of `frequencies` is shown as `frequencies[1]`.
  return child_place(*this, key + "[" + std::to_string(i + 1) + "]", child, mark);
}

void refuse(const YamlPlace& where, const std::string& what) { throw ToolError(where.text() + ": " + what); }

YamlPlace top_place(const YamlDocument& doc) {
  YamlPlace p;
  p.doc = &doc;
  p.node = doc.root;
  p.mark = mark_of(doc.root, YAML::Mark::null_mark());
  return p;
}

std::string resolve_path(const YamlDocument& doc, const std::string& path) {
  // The parts are joined as they stand and not normalized: `../water` named in `runs/a.yaml`
  // becomes `runs/../water`.
  if (path.empty() || path[0] == '/' || doc.directory == ".") return path;
  return doc.directory + "/" + path;
}

void check_keys(const YamlPlace& where, std::initializer_list<std::string_view> allowed) {
  check_keys_in(where, std::vector<std::string_view>(allowed));
}

void check_keys(const YamlPlace& where, const std::vector<std::string>& allowed) {
  // The views point into the strings of `allowed`, which live through the call; v must not be kept
  // beyond it.
  std::vector<std::string_view> v;
  for (const std::string& a : allowed) v.push_back(a);
  check_keys_in(where, v);
}

bool has_key(const YamlPlace& where, const std::string& name) {
  // A node that is no mapping answers false instead of refusing, so check_keys has to run first if
  // the wrong kind is to be reported as such.
  if (!where.node.IsMap()) return false;
  for (const auto& kv : where.node)
    if (kv.first.IsScalar() && kv.first.Scalar() == name) return true;
  return false;
}

// The fallback mark depends on the case: an empty value is reported at the line of its key, an
// absent key at the line of its mapping.
YamlPlace value_of(const YamlPlace& where, const std::string& name) {
  if (where.node.IsMap())
    for (const auto& kv : where.node)
      if (kv.first.IsScalar() && kv.first.Scalar() == name)
        return child_place(where, key_path(where, name), kv.second, mark_of(kv.first, where.mark));
  return child_place(where, key_path(where, name), YAML::Node(), where.mark);
}

YamlPlace required(const YamlPlace& where, const std::string& name, const std::string& what) {
  if (!has_key(where, name)) refuse(where, what + " is missing (key " + name + ")");
  return value_of(where, name);
}

double real_value(const YamlPlace& where) {
  const YAML::Node& n = where.node;
  if (!n.IsDefined() || !n.IsScalar()) refuse(where, "must be a number, not " + kind_of(n));
  std::string s = n.Scalar();
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  s = b == std::string::npos ? "" : s.substr(b, e - b + 1);
  // std::from_chars takes a minus sign but no leading plus, so one plus is removed first: `+5`
  // reads as 5.
  std::string digits = !s.empty() && s[0] == '+' ? s.substr(1) : s;
  double v = 0.0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Comparing r.ptr with the end refuses trailing text such as `12 K`. std::from_chars also reads
  // `inf` and `nan`, which is why isfinite is tested too.
  if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !std::isfinite(v))
    refuse(where, "must be a finite number, not " + shown(n.Scalar()));
  return v;
}

std::string text_value(const YamlPlace& where) {
  const YAML::Node& n = where.node;
  if (!n.IsDefined() || !n.IsScalar()) refuse(where, "must be a text, not " + kind_of(n));
  return n.Scalar();
}

long long whole_value(const YamlPlace& where, long long lo, long long hi) {
  const double v = real_value(where);
  // The range is tested on the double, before the cast, because casting a double that long long
  // cannot hold is undefined. `1e3` and `3.0` pass, `2.5` does not.
  if (v != std::floor(v) || v < static_cast<double>(lo) || v > static_cast<double>(hi))
    refuse(where, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
                      shown(where.node.Scalar()));
  return static_cast<long long>(v);
}

// Just the two lower-case words count; `yes`, `on` or `True` are refused. The function needs no
// return at its end because refuse does not come back.
bool flag_value(const YamlPlace& where) {
  const YAML::Node& n = where.node;
  if (n.IsDefined() && n.IsScalar()) {
    if (n.Scalar() == "true") return true;
    if (n.Scalar() == "false") return false;
  }
  refuse(where, "must be true or false, not " + kind_of(n));
}

std::vector<YamlPlace> items_of(const YamlPlace& where) {
  if (!where.node.IsDefined() || !where.node.IsSequence()) refuse(where, "must be a list, not " + kind_of(where.node));
  std::vector<YamlPlace> out;
  std::size_t i = 0;
  for (const YAML::Node& child : where.node) out.push_back(where.item(i++, child));
  return out;
}

std::vector<double> reals_of(const YamlPlace& where) {
  std::vector<double> v;
  for (const YamlPlace& p : items_of(where)) v.push_back(real_value(p));
  return v;
}

std::vector<double> temperatures_of(const YamlPlace& where) {
  constexpr std::size_t kMaxTemperatures = 100000;
  std::vector<double> T;
  if (where.node.IsDefined() && where.node.IsMap()) {
    check_keys(where, {"from", "to", "step"});
    const YamlPlace pf = required(where, "from", "the first temperature"),
                    pt = required(where, "to", "the last temperature"), ps = required(where, "step", "the step");
    const double from = real_value(pf), to = real_value(pt), step = real_value(ps);
    if (!(from > 0.0)) refuse(pf, "a temperature is > 0 K, not " + number_text(from));
    if (!(to >= from)) refuse(pt, "the last temperature must not lie below the first (" + number_text(from) + " K)");
    if (!(step > 0.0)) refuse(ps, "the step is > 0 K, not " + number_text(step));
    const double span = (to - from) / step;
    // A tiny step can make span huge or infinite. The bound must come before the cast to size_t
    // below, which would be undefined for such a value.
    if (!(span < static_cast<double>(kMaxTemperatures)))
      refuse(ps, "gives more than " + std::to_string(kMaxTemperatures) + " temperatures");
    // From 200 to 250 by 20, span is 2.5 and n is 3: 200, 220 and 240 K, so `to` itself may be
    // left out. The 1e-9 keeps the last temperature when rounding puts the quotient just under a
    // whole number.
    const std::size_t n = static_cast<std::size_t>(std::floor(span + 1e-9)) + 1;
    // Each value is computed from its index rather than from the one before, so rounding errors do
    // not add up along the grid.
    for (std::size_t i = 0; i < n; ++i) T.push_back(from + static_cast<double>(i) * step);
    return T;
  }
  const std::vector<YamlPlace> items = items_of(where);
  if (items.empty()) refuse(where, "the list of temperatures is empty");
  if (items.size() > kMaxTemperatures) refuse(where, "more than " + std::to_string(kMaxTemperatures) + " temperatures");
  for (const YamlPlace& item : items) {
    const double t = real_value(item);
    if (!(t > 0.0)) refuse(item, "a temperature is > 0 K, not " + number_text(t));
    // The list is not sorted for the user; an equal neighbour is refused like a falling one.
    if (!T.empty() && !(t > T.back())) refuse(item, "the temperatures rise from one to the next");
    T.push_back(t);
  }
  return T;
}

std::string yaml_stem(const std::string& path) {
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  for (const char* ext : {".yaml", ".yml"}) {
    const std::string e(ext);
    // The size test keeps a file named just `.yaml` from ending up with an empty stem.
    if (base.size() > e.size() && base.compare(base.size() - e.size(), e.size(), e) == 0)
      return base.substr(0, base.size() - e.size());
  }
  return base;
}

std::string number_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return show_real(v);
}

}  // namespace tq
