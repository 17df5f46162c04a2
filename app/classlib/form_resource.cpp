/*
 * Parses form-resource text into a tree of objects and converts the stored values when TForm asks
 * for them. ResourceParser walks the lines and recurses for nested objects, giving each line its
 * own LineScanner, which reads names and values from left to right. Syntax errors surface while
 * parsing; a value of the wrong kind surfaces only when an As accessor is called, so the property
 * carries its line and source along. Both kinds end in FailAtLine.
 */
#include "app/classlib/form_resource.h"

#include <limits>
#include <optional>

namespace vcl {

void FailAtLine(const QString& source, int line, const QString& what) {
  throw EReadError(QStringLiteral("%1, line %2: %3").arg(source).arg(line).arg(what).toStdString());
}

void TResourceProperty::Fail(const QString& what) const { FailAtLine(Source, Line, what); }

std::int32_t TResourceProperty::AsInteger() const {
  const auto* value = std::get_if<std::int64_t>(&Value);
  if (value == nullptr) Fail(QStringLiteral("%1 needs an integer").arg(Name));
  // The parser keeps 64 bits, so 2147483648 parses but is refused here instead of being cut by the
  // cast.
  if (*value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    Fail(QStringLiteral("%1 is out of the 32-bit range").arg(Name));
  }
  return static_cast<std::int32_t>(*value);
}

QString TResourceProperty::AsString() const {
  const auto* value = std::get_if<QString>(&Value);
  if (value == nullptr) Fail(QStringLiteral("%1 needs a quoted string").arg(Name));
  return *value;
}

QString TResourceProperty::AsIdentifier() const {
  const auto* value = std::get_if<TResourceIdentifier>(&Value);
  if (value == nullptr) Fail(QStringLiteral("%1 needs a name").arg(Name));
  return value->Name;
}

bool TResourceProperty::AsBoolean() const {
  // AsIdentifier is called only when it cannot raise, so a number or a quoted 'True' gets the
  // message about True or False below, not "needs a name".
  const QString name =
      std::holds_alternative<TResourceIdentifier>(Value) ? AsIdentifier() : QString();
  if (name.compare(u"True", Qt::CaseInsensitive) == 0) return true;
  if (name.compare(u"False", Qt::CaseInsensitive) == 0) return false;
  Fail(QStringLiteral("%1 needs True or False").arg(Name));
}

QStringList TResourceProperty::AsSet() const {
  const auto* value = std::get_if<TResourceSet>(&Value);
  if (value == nullptr) Fail(QStringLiteral("%1 needs a set such as [a, b]").arg(Name));
  return value->Elements;
}

namespace {

bool IsIdentifierStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsIdentifierPart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Reads the pieces of one line left to right; every Expect* raises with the line's number.
class LineScanner {
 public:
  // The text and source are held by reference and must outlive the scanner.
  LineScanner(const QString& text, const QString& source, int line)
      : text_(text), source_(source), line_(line) {}

  [[noreturn]] void Fail(const QString& what) const { FailAtLine(source_, line_, what); }

  void SkipSpaces() {
    while (position_ < text_.size() && text_[position_].isSpace()) ++position_;
  }
  bool AtEnd() {
    SkipSpaces();
    return position_ == text_.size();
  }
  // Takes `c` if it is the next character after spaces; otherwise only the spaces are consumed, so
  // the caller can try something else.
  bool Accept(QChar c) {
    SkipSpaces();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }
  void Expect(QChar c) {
    if (!Accept(c)) Fail(QStringLiteral("expected \"%1\"").arg(c));
  }
  void ExpectEnd() {
    if (!AtEnd()) Fail(QStringLiteral("unexpected \"%1\"").arg(text_.mid(position_)));
  }

  // An identifier; with `dotted`, also Font.Name-style paths.
  QString ExpectIdentifier(bool dotted = false) {
    SkipSpaces();
    const qsizetype start = position_;
    if (position_ == text_.size() || !IsIdentifierStart(text_[position_])) {
      Fail(QStringLiteral("expected a name"));
    }
    // A dot is taken only when a name follows it: "Font.Name" is one name, while "Font." stops
    // before the dot and the caller's next check rejects it.
    while (position_ < text_.size() &&
           (IsIdentifierPart(text_[position_]) ||
            (dotted && text_[position_] == u'.' && position_ + 1 < text_.size() &&
             IsIdentifierStart(text_[position_ + 1])))) {
      ++position_;
    }
    return text_.mid(start, position_ - start);
  }

  // The first character alone decides the kind of value, and the helpers below rely on standing on
  // that character.
  TResourceValue ExpectValue() {
    SkipSpaces();
    if (position_ == text_.size()) Fail(QStringLiteral("expected a value"));
    const QChar first = text_[position_];
    if (first == u'\'') return ExpectString();
    if (first == u'[') return ExpectSet();
    if (first == u'-' || first == u'+' || first.isDigit()) return ExpectInteger();
    if (IsIdentifierStart(first)) return TResourceIdentifier{ExpectIdentifier()};
    Fail(QStringLiteral("unexpected \"%1\"").arg(text_.mid(position_)));
  }

 private:
  // Spaces inside the quotes are kept, and 'It''s' yields It's. A string cannot run over to the
  // next line, since the scanner holds only one.
  QString ExpectString() {
    ++position_;  // the opening quote
    QString value;
    while (true) {
      if (position_ == text_.size()) Fail(QStringLiteral("string not closed"));
      const QChar c = text_[position_++];
      if (c != u'\'') {
        value += c;
      } else if (position_ < text_.size() && text_[position_] == u'\'') {
        value += u'\'';  // '' stands for one quote
        ++position_;
      } else {
        return value;
      }
    }
  }

  TResourceSet ExpectSet() {
    ++position_;  // [
    TResourceSet set;
    // The empty set is settled first because the loop demands a name after the bracket and after
    // each comma, so "[a,]" fails.
    if (Accept(u']')) return set;
    do {
      set.Elements.append(ExpectIdentifier());
    } while (Accept(u','));
    Expect(u']');
    return set;
  }

  std::int64_t ExpectInteger() {
    const bool negative = text_[position_] == u'-';
    if (text_[position_] == u'-' || text_[position_] == u'+') ++position_;
    // No spaces are skipped after the sign, so "- 5" is an error.
    if (position_ == text_.size() || !text_[position_].isDigit())
      Fail(QStringLiteral("expected digits"));
    // Accumulated as a negative number so that the most negative 64-bit value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    while (position_ < text_.size() && text_[position_].isDigit()) {
      const int digit = text_[position_++].digitValue();
      // Tests whether the next step would pass kLowest, before it can overflow. Division rounds
      // toward zero: at -922337203685477580 the digit 8 gives the limit -922337203685477580 and
      // passes, while 9 gives -922337203685477579 and fails.
      if (value < (kLowest + digit) / 10) Fail(QStringLiteral("integer out of range"));
      value = value * 10 - digit;
    }
    if (!negative) {
      // 9223372036854775808 without a minus sign gets this far, but its positive value does not
      // fit 64 bits and negating it would overflow.
      if (value == kLowest) Fail(QStringLiteral("integer out of range"));
      value = -value;
    }
    return value;
  }

  const QString& text_;
  const QString& source_;
  const int line_;
  qsizetype position_ = 0;
};

// Keywords are matched as the format's home language does: without regard to case.
bool IsKeyword(const QString& word, const char16_t* keyword) {
  return word.compare(QStringView(keyword), Qt::CaseInsensitive) == 0;
}

class ResourceParser {
 public:
  // Blank lines stay in the list, so an index plus one is the line number. A carriage return left
  // at a line's end counts as a space and is skipped.
  ResourceParser(const QString& text, const QString& source)
      : lines_(text.split(u'\n')), source_(source) {}

  TResourceObject ParseDocument() {
    std::optional<TResourceObject> root;
    // Reading goes on after the root object is complete, so that anything but blank lines behind
    // it is reported.
    while (NextLine()) {
      LineScanner scanner(lines_[index_], source_, LineNumber());
      if (root) scanner.Fail(QStringLiteral("text after the last \"end\""));
      root = ParseObject(scanner);
    }
    if (!root) FailAtLine(source_, LineNumber(), QStringLiteral("no object in the resource"));
    return std::move(*root);
  }

 private:
  // Moves to the next line that is not blank; false at the end of the text.
  bool NextLine() {
    while (++index_ < lines_.size()) {
      if (!lines_[index_].trimmed().isEmpty()) return true;
    }
    return false;
  }
  int LineNumber() const { return static_cast<int>(std::min(index_, lines_.size() - 1)) + 1; }

  // `scanner` is on an "object Name: Class" line; reads up to its "end".
  TResourceObject ParseObject(LineScanner& scanner) {
    TResourceObject object;
    object.Line = LineNumber();
    if (!IsKeyword(scanner.ExpectIdentifier(), u"object"))
      scanner.Fail(QStringLiteral("expected \"object\""));
    object.Name = scanner.ExpectIdentifier();
    scanner.Expect(u':');
    object.ClassName = scanner.ExpectIdentifier();
    scanner.ExpectEnd();

    // index_ is shared by all levels of the recursion: a nested call leaves it on the child's
    // "end", and this loop continues with the line after it.
    while (NextLine()) {
      LineScanner line(lines_[index_], source_, LineNumber());
      const QString word = line.ExpectIdentifier(true);
      // "end" and "object" are tested before properties, so neither can be a property name.
      if (IsKeyword(word, u"end")) {
        line.ExpectEnd();
        return object;
      }
      if (IsKeyword(word, u"object")) {
        // `line` has already consumed the word "object", which ParseObject expects to read itself,
        // so the child starts with a fresh scanner on the same line.
        LineScanner child(lines_[index_], source_, LineNumber());
        object.Children.push_back(ParseObject(child));
        continue;
      }
      TResourceProperty property{word, {}, LineNumber(), source_};
      line.Expect(u'=');
      property.Value = line.ExpectValue();
      line.ExpectEnd();
      object.Properties.push_back(std::move(property));
    }
    // Names the line where the object opened, as the text has run out. If an inner "end" is left
    // out, the outer one closes the inner object and it is the outer object that is reported.
    FailAtLine(source_, object.Line, QStringLiteral("object %1 has no \"end\"").arg(object.Name));
  }

  const QStringList lines_;
  const QString& source_;
  qsizetype index_ = -1;
};

}  // namespace

TResourceObject ParseFormResource(const QString& text, const QString& source) {
  return ResourceParser(text, source).ParseDocument();
}

void THandlerTable::Add(const QString& name, TNotifyEvent handler) {
  // Adding a name again replaces its earlier handler.
  handlers_[name] = std::move(handler);
}

// Unlike the keywords, handler names must match in case. The reference points into the map, so it
// holds only as long as the table and that entry do; adding other names does not disturb it.
const TNotifyEvent& THandlerTable::Find(const TResourceProperty& property) const {
  const QString name = property.AsIdentifier();
  const auto found = handlers_.find(name);
  if (found == handlers_.end())
    property.Fail(QStringLiteral("the form has no handler %1").arg(name));
  return found->second;
}

}  // namespace vcl
