// The caller identity that late-bound callers may put ahead of a method's arguments: a string whose
// first three characters are "«#»" or "«$»", followed by fixed-position fields.
#pragma once
#include <string>

#include "platform/com/types.h"

namespace frame {

enum class IdentityKind { None, Basic, Operator, OperatorAndDatabase };

struct CallerIdentity {
  IdentityKind kind = IdentityKind::None;
  std::string text;  // single-byte text after the marker, at most 50 characters

  bool IsEmpty() const { return kind == IdentityKind::None; }
  bool HasOperator() const { return kind == IdentityKind::Operator || kind == IdentityKind::OperatorAndDatabase; }

  // Characters 1-4 as four decimal octets joined by "." (a missing character counts as 0).
  std::string RemoteAddr() const;
  std::string RemoteHost() const;   // characters 5-19, as they stand
  std::string RemoteAppl() const;   // characters 20-29
  std::string RemoteOper() const;   // characters 30-41 (operator kinds only; empty otherwise)
  std::string DatabaseKey() const;  // characters 42-46 (OperatorAndDatabase only), as they stand
};

// Finds the identity argument (in second or first place in call order), takes it off the parameter
// block in place (a second-place identity drops the first argument with it, unread) and returns it.
CallerIdentity DetectIdentity(DISPPARAMS& params);

// Builds the text of an identity argument (marker included) from its fields, each cut or padded with
// blanks to its width; `addr` is a dotted IPv4 address. Without an operator: Basic; with one: Operator;
// with operator and database: the 46-character OperatorAndDatabase form.
std::u16string MakeIdentityArgument(const std::string& addr, const std::string& host, const std::string& appl,
                                    const std::string* oper, const std::string* database);

}  // namespace frame
