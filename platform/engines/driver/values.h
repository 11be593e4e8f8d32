// Helpers the backends share to turn engine values into the platform's and back.
#pragma once
#include <string>
#include <string_view>

#include "platform/vcl/fieldtype.h"
#include "platform/vcl/variant.h"

namespace engines {

// UTF-8 <-> host code page, with a straight copy for the common all-ASCII text.
std::string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::string_view ansi);

// A parameter value as text for engines that take text (dates as ISO text, booleans as 1/0 or
// true/false as asked); the caller handles null and bytes.
std::string ValueText(const vcl::Variant& value, bool wordBooleans);

// Field type of a declared column type ("VARCHAR(30)", "INTEGER", "TIMESTAMP", ...); size gets the
// length in parentheses for text types. ftUnknown when the declaration says nothing.
vcl::TFieldType TypeOfDeclaration(std::string_view declared, int& size);

// Brings a value read from the engine to the column's type: text to date-times, integers to 32-bit,
// and so on; a value that does not convert stays as it is.
vcl::Variant ToColumnType(vcl::Variant value, vcl::TFieldType type);

}  // namespace engines
