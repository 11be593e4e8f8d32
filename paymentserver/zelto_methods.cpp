/*
 * Forwards each payment-server method to the card library, turning empty texts into null pointers
 * and adding fixed parameters. For a transaction step it copies the caller's text into a fixed
 * exchange buffer, logs input and output with card numbers masked, and packs the library's updated
 * values into one '#'-separated reply text.
 */
#include "paymentserver/zelto_methods.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "clisitef/clisitef.h"
#include "paymentserver/card_masking.h"
#include "paymentserver/zelto_log.h"

namespace zelto {
namespace {

// The library takes an empty text as a null pointer.
const char* TextArg(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Writes four separate log lines; any of them can throw vcl::EInOutError and leave the step's log
// entry partly written.
void LogStep(const char* heading, int comando, int tipoCampo, const char* buffer) {
  WriteLog(heading);
  WriteLog("Comando: " + std::to_string(comando));
  WriteLog("TipoCampo: " + std::to_string(tipoCampo));
  WriteLog("Buffer: " + MaskCardNumbers(buffer));
}

}  // namespace

int configuraSitef(const std::string& endSitef, const std::string& idLoja, const std::string& idTerminal) {
  return ConfiguraIntSiTefInterativoEx(TextArg(endSitef), TextArg(idLoja), TextArg(idTerminal), 0,
                                       "[VersaoAutomacaoCielo=VELMORAS10]");
}

int iniciaSiTef(int funcao, const std::string& valor, const std::string& cupomFiscal, const std::string& dataFiscal,
                const std::string& horario, const std::string& operador, const std::string& paramsAdicionais) {
  // The fixed parameter is appended even to an empty paramsAdicionais, which then becomes
  // ";{TipoTratamento=4}" with its leading separator.
  std::string params = paramsAdicionais + ";{TipoTratamento=4}";
  return IniciaFuncaoSiTefInterativo(funcao, TextArg(valor), TextArg(cupomFiscal), TextArg(dataFiscal),
                                     TextArg(horario), TextArg(operador), params.c_str());
}

std::string continuaTransacao(int comando, int tipoCampo, int tamMinimo, int tamMaximo, const std::string& buffer,
                              int /*tamBuffer*/, int continua) {
  std::array<char, kExchangeBufferSize> exchange{};
  size_t length = std::min(buffer.size(), exchange.size() - 1);  // a longer text is cut to 2000 characters
  std::memcpy(exchange.data(), buffer.data(), length);
  exchange[length] = '\0';

  LogStep("--------Entrada----------", comando, tipoCampo, exchange.data());
  // The four numbers go by address, so the library may change them and rewrite the buffer; the
  // reply reports the values as they stand after the call.
  int result = ContinuaFuncaoSiTefInterativo(&comando, &tipoCampo, &tamMinimo, &tamMaximo, exchange.data(),
                                             kExchangeBufferSize, continua);
  exchange.back() = '\0';  // the text read back ends inside the buffer even if the library filled it all
  LogStep("--------SAIDA----------", comando, tipoCampo, exchange.data());

  // Only the log lines are masked; the reply carries the text as the library left it, and an empty
  // text is sent as "*".
  std::string text = exchange.data();
  return "Resposta=" + std::to_string(result) + "#Comando=" + std::to_string(comando) +
         "#TipoCampo=" + std::to_string(tipoCampo) + "#tamMinimo=" + std::to_string(tamMinimo) +
         "#tamMaximo=" + std::to_string(tamMaximo) + "#Buffer=" + (text.empty() ? "*" : text) +
         "#TamBuffer=" + std::to_string(kExchangeBufferSize) + "#Continua=" + std::to_string(continua);
}

void finalizaTransacao(int confirma, const std::string& cupomFiscal, const std::string& dataFiscal,
                       const std::string& horario) {
  FinalizaTransacaoSiTefInterativo(confirma, TextArg(cupomFiscal), TextArg(dataFiscal), TextArg(horario));
}

}  // namespace zelto
