// Data types of fields and parameters, in the platform's order (stored values depend on it).
#pragma once
#include <string_view>

namespace vcl {

enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
  ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo,
  ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT,
  ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid
};

// Field and parameter names compare without regard to letter case (Windows-1252 letters included).
bool SameName(std::string_view a, std::string_view b);

// "ftString", "ftGuid", ...; "ftUnknown" for a value outside the enumeration.
const char* FieldTypeName(TFieldType type);

}  // namespace vcl
