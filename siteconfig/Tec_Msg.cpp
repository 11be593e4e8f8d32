/*
 * Builds the table of database-error message lines, each "KEY|text". Ora and Ser keys with the
 * same suffix share one text. Every text except UnknownErr ends with kNative's %s for the driver's
 * own message. ErrorMessageKeys lists ten of those keys, leaving out OraForeKeyEx, OraDetExistEx,
 * both PrecErr keys and UnknownErr.
 */
#include "siteconfig/Tec_Msg.h"

namespace siteconfig {
namespace {

const std::string kNative = "\r\n\r\nErro nativo:\r\n\r\n%s";
// These constants are initialised in declaration order within this file, so kNative must stay
// first for the others to append it.
const std::string kKeyViol = "Inclus\xE3o n\xE3o permitida. Esta informa\xE7\xE3o j\xE1 esta cadastrada no sistema." + kNative;
const std::string kReqField = "Coluna requerida n\xE3o foi informada." + kNative;
const std::string kForeKey =
    "Opera\xE7\xE3o n\xE3o permitida. Existe alguma informa\xE7\xE3o n\xE3o cadastrada no sistema." + kNative;
const std::string kDetExist =
    "Exclus\xE3o n\xE3o permitida. Estas informa\xE7\xF5" "es s\xE3o utilizadas em outros locais do sistema." + kNative;
const std::string kPrecErr = "Valor informado \xE9 maior que o tamanho m\xE1ximo (precis\xE3o) da coluna." + kNative;
const std::string kCheckErr = "Valor inv\xE1lido para a coluna." + kNative;

}  // namespace

const std::vector<std::string>& GeneralMessageLines() {
  // Placeholder counts: OraForeKeyEx takes two (table, native text), OraDetExistEx three, every
  // other text one.
  static const std::vector<std::string> lines = {
      "OraKeyViol|" + kKeyViol,
      "OraReqField|" + kReqField,
      "OraForeKey|" + kForeKey,
      "OraForeKeyEx|Opera\xE7\xE3o n\xE3o permitida. Existe alguma informa\xE7\xE3o n\xE3o cadastrada na tabela %s ." +
          kNative,
      "OraDetExist|" + kDetExist,
      "OraDetExistEx|Exclus\xE3o n\xE3o permitida. As informa\xE7\xF5" "es da tabela %s s\xE3o utilizadas na tabela %s." +
          kNative,
      "OraPrecErr|" + kPrecErr,
      "OraCheckErr|" + kCheckErr,
      "SerKeyViol|" + kKeyViol,
      "SerReqField|" + kReqField,
      "SerForeKey|" + kForeKey,
      "SerDetExist|" + kDetExist,
      "SerPrecErr|" + kPrecErr,
      "SerCheckErr|" + kCheckErr,
      "UnknownErr|Erro inesperado. Contate a VELMORA.",
  };
  return lines;
}

const std::array<std::string, 10>& ErrorMessageKeys() {
  static const std::array<std::string, 10> keys = {"OraKeyViol", "OraReqField", "OraForeKey", "OraDetExist",
                                                   "OraCheckErr", "SerKeyViol", "SerReqField", "SerForeKey",
                                                   "SerDetExist", "SerCheckErr"};
  return keys;
}

}  // namespace siteconfig
