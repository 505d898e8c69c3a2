#include "core/json_fields.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/text.h"

namespace kelvorn {
namespace {

constexpr std::size_t kMaxDepth = 10000;
constexpr std::size_t kMaxMessage = 200;

bool jsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Key folding for the case-insensitive match: ASCII letters, plus the two
// non-ASCII letters that fold onto ASCII ones (KELVIN SIGN onto k, LONG S
// onto s), so "\u212Aind" reaches the same field as "kind" would.
std::string foldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      i += 1;
    } else {
      char c = key[i];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

const char* typeName(const JsonField& f) {
  switch (f.target.index()) {
    case 0:
      return "string";
    case 1:
      return "int64";
    case 2:
      return "bool";
    default:
      return "array";
  }
}

using Value = std::variant<std::string, std::int64_t, bool, Json>;

// How deep inside a taken array values are kept: the array, its items and
// their members.
constexpr std::size_t kKeptLevels = 3;

// Walks the parser's events without building a document, so nesting costs
// one counter instead of a stack frame per level, and collects the field
// assignments to apply once the whole value has proved well-formed.
class FieldSax {
 public:
  explicit FieldSax(std::span<const JsonField> fields) : fields_(fields) {}

  bool null() { return taking() ? keep(nullptr) : scalar(std::nullopt, "null"); }
  bool boolean(bool v) { return taking() ? keep(v) : scalar(Value(v), "bool"); }
  bool number_integer(std::int64_t v) { return taking() ? keep(v) : scalar(Value(v), "number"); }
  bool number_unsigned(std::uint64_t v) {
    if (taking()) return keep(v);
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return scalar(Value(static_cast<std::int64_t>(v)), "number");
    return scalar(std::nullopt, "number " + std::to_string(v), true);
  }
  bool number_float(double v, const std::string& raw) {
    if (taking()) return keep(v);
    return scalar(std::nullopt, "number " + raw.substr(0, 64), true);
  }
  bool string(std::string& v) {
    return taking() ? keep(std::move(v)) : scalar(Value(std::move(v)), "string");
  }
  bool binary(std::vector<std::uint8_t>&) { return scalar(std::nullopt, "binary", true); }

  bool start_object(std::size_t) { return open("object"); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open("array"); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (taking()) {
      takenKey_ = std::move(k);
    } else if (depth_ == 1) {
      current_ = findField(k);
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    syntax_ = true;
    if (position > inputSize_) {
      endOfInput_ = true;
      message_ = "unexpected EOF";
      return false;
    }
    std::string m = ex.what();
    if (auto p = m.find("] "); p != std::string::npos && m.starts_with("[json.exception."))
      m.erase(0, p + 2);
    if (auto p = m.find("; last read:"); p != std::string::npos) m.erase(p);
    if (m.size() > kMaxMessage) m = m.substr(0, kMaxMessage) + "...";
    message_ = validUtf8(m);
    return false;
  }

  void setInputSize(std::size_t n) { inputSize_ = n; }
  bool syntaxFailed() const { return syntax_; }
  bool endOfInput() const { return endOfInput_; }
  const std::string& message() const { return message_; }
  const std::string& typeError() const { return typeError_; }

  void apply() {
    for (auto& [index, value] : pending_) {
      std::visit(
          [&](auto* target) {
            using T = std::remove_pointer_t<decltype(target)>;
            *target = std::get<T>(std::move(value));
          },
          fields_[index].target);
    }
  }

 private:
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

  std::size_t findField(const std::string& k) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].key == k) return i;
    std::string folded = foldKey(k);
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (foldKey(fields_[i].key) == folded) return i;
    return kNoField;
  }

  void mismatch(const std::string& what, const char* target, std::string_view key) {
    if (!typeError_.empty()) return;
    typeError_ = "json: cannot unmarshal " + what + " into ";
    if (key.empty()) {
      typeError_ += std::string("a value of type ") + target;
    } else {
      typeError_ += "field " + quote(key) + " of type " + target;
    }
  }

  // A value in the top-level object lands in its field when the types
  // agree; null leaves the field alone. Values deeper down are skipped.
  bool scalar(std::optional<Value> v, const std::string& what, bool neverFits = false) {
    if (depth_ == 0) {
      if (what != "null") mismatch(what, "record", {});
      return true;
    }
    if (depth_ != 1 || current_ == kNoField) return true;
    std::size_t index = current_;
    const JsonField& f = fields_[index];
    current_ = kNoField;
    if (what == "null") return true;
    if (!neverFits && v && v->index() == f.target.index()) {
      pending_.emplace_back(index, std::move(*v));
    } else {
      mismatch(what, typeName(f), f.key);
    }
    return true;
  }

  bool open(const char* what) {
    const bool array = std::string_view(what) == "array";
    if (taking()) {
      openTaken(array);
    } else {
      if (depth_ == 0 && array) mismatch("array", "record", {});
      if (depth_ == 1 && current_ != kNoField) {
        if (array && fields_[current_].target.index() == 3) {
          taken_ = Json::array();
          takenField_ = current_;
          takenDepth_ = depth_ + 1;
          path_.assign(1, &taken_);
        } else {
          mismatch(what, typeName(fields_[current_]), fields_[current_].key);
        }
        current_ = kNoField;
      }
    }
    if (++depth_ > kMaxDepth) {
      syntax_ = true;
      message_ = "json: nesting deeper than 10000 levels";
      return false;
    }
    return true;
  }

  bool close() {
    // Every array or object opened at a kept level, or at the first level
    // dropped, has its place on the path.
    if (taking() && depth_ - takenDepth_ <= kKeptLevels) {
      path_.pop_back();
      if (path_.empty()) pending_.emplace_back(takenField_, Value(std::move(taken_)));
    }
    --depth_;
    return true;
  }

  // Inside an array that a Json field takes whole.
  bool taking() const { return !path_.empty(); }

  // The level of the next value inside the taken array: 1 for its items,
  // 2 for their members. Deeper values are dropped, so a member that is an
  // array or an object arrives empty.
  std::size_t level() const { return depth_ - takenDepth_ + 1; }
  // Adds a value to the innermost kept array or object.
  bool keep(Json v) {
    if (level() >= kKeptLevels) return true;
    Json& parent = *path_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
    } else {
      parent[takenKey_] = std::move(v);
    }
    return true;
  }

  void openTaken(bool array) {
    if (level() >= kKeptLevels) {
      if (level() == kKeptLevels) path_.push_back(nullptr);  // dropped, with what it holds
      return;
    }
    Json& parent = *path_.back();
    Json child = array ? Json::array() : Json::object();
    Json* at;
    if (parent.is_array()) {
      parent.push_back(std::move(child));
      at = &parent.back();
    } else {
      at = &(parent[takenKey_] = std::move(child));
    }
    path_.push_back(at);
  }

  std::span<const JsonField> fields_;
  std::vector<std::pair<std::size_t, Value>> pending_;
  std::size_t depth_ = 0;
  std::size_t current_ = kNoField;
  // The array a Json field is taking: the field, the depth of the array's
  // items, and the path to the innermost kept array or object.
  Json taken_;
  std::size_t takenField_ = kNoField;
  std::size_t takenDepth_ = 0;
  std::vector<Json*> path_;
  std::string takenKey_;
  std::size_t inputSize_ = 0;
  bool syntax_ = false;
  bool endOfInput_ = false;
  std::string message_;
  std::string typeError_;
};

}  // namespace

DecodeResult decodeFields(std::string_view text, bool moreFollows,
                          std::span<const JsonField> fields) {
  auto first = std::find_if_not(text.begin(), text.end(), jsonSpace);
  if (first == text.end()) {
    if (moreFollows) return {DecodeResult::CutShort, {}};
    return {DecodeResult::Syntax, "EOF"};
  }

  // A number at the very end of what was kept may go on in the bytes that
  // were not: the value has not ended within the text.
  if (moreFollows && (*first == '-' || (*first >= '0' && *first <= '9'))) {
    auto numberChar = [](char c) {
      return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    if (std::all_of(first, text.end(), numberChar)) return {DecodeResult::CutShort, {}};
  }

  FieldSax sax(fields);
  sax.setInputSize(text.size());
  try {
    Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, false);
  } catch (const std::exception&) {
    return {DecodeResult::Syntax, "json: could not decode the body"};
  }
  if (sax.syntaxFailed()) {
    if (sax.endOfInput() && moreFollows) return {DecodeResult::CutShort, {}};
    return {DecodeResult::Syntax, sax.message()};
  }
  sax.apply();
  if (!sax.typeError().empty()) return {DecodeResult::Type, sax.typeError()};
  return {};
}

bool readRecord(std::string_view text, std::span<const JsonField> fields) {
  const Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  for (const JsonField& f : fields) {
    auto it = j.find(f.key);
    if (it == j.end()) {
      if (f.required) return false;
      continue;
    }
    const bool fits = std::visit(
        [&](auto* target) {
          using T = std::remove_pointer_t<decltype(target)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (!it->is_string()) return false;
          } else if constexpr (std::is_same_v<T, bool>) {
            if (!it->is_boolean()) return false;
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            if (!it->is_number_integer()) return false;
          } else {
            if (!it->is_array()) return false;
          }
          *target = it->template get<T>();
          return true;
        },
        f.target);
    if (!fits) return false;
  }
  return true;
}

}  // namespace kelvorn
