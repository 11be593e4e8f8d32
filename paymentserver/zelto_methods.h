// The bodies of the payment server's four methods, over the card library's calls. Texts are
// single-byte (the automation layer converts them); an empty text reaches the library as a null
// pointer. Results of the library are handed back without any meaning given to them, and nothing
// here catches a failure.
#pragma once
#include <string>

namespace zelto {

// Size of the buffer exchanged with the library on every step: 2000 characters and the zero.
inline constexpr int kExchangeBufferSize = 2001;

// ConfiguraIntSiTefInterativoEx(endSitef, idLoja, idTerminal, 0, "[VersaoAutomacaoCielo=VELMORAS10]").
int configuraSitef(const std::string& endSitef, const std::string& idLoja, const std::string& idTerminal);

// IniciaFuncaoSiTefInterativo with paramsAdicionais + ";{TipoTratamento=4}" (always appended).
int iniciaSiTef(int funcao, const std::string& valor, const std::string& cupomFiscal, const std::string& dataFiscal,
                const std::string& horario, const std::string& operador, const std::string& paramsAdicionais);

// One step: logs the input, calls ContinuaFuncaoSiTefInterativo with a 2001-byte buffer holding `buffer`
// (cut to 2000 characters), logs the output (card numbers masked) and returns
// "Resposta=r#Comando=c#TipoCampo=t#tamMinimo=n#tamMaximo=x#Buffer=text-or-*#TamBuffer=2001#Continua=k".
// `tamBuffer` is not used. A log line that cannot be written raises vcl::EInOutError; before the call
// the library is then not reached.
std::string continuaTransacao(int comando, int tipoCampo, int tamMinimo, int tamMaximo, const std::string& buffer,
                              int tamBuffer, int continua);

// FinalizaTransacaoSiTefInterativo(confirma, cupomFiscal, dataFiscal, horario).
void finalizaTransacao(int confirma, const std::string& cupomFiscal, const std::string& dataFiscal,
                       const std::string& horario);

}  // namespace zelto
