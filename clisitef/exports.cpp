// The four exported calls: each takes the library's lock, runs the terminal and traces the call.
#include <ctime>
#include <mutex>

#include "clisitef/clisitef.h"
#include "clisitef/terminal.h"
#include "clisitef/trace.h"

namespace {

// g_lock guards g_terminal; each of the four exported calls holds it for the whole call, so the
// one Terminal of the process can be used from any thread.
std::mutex g_lock;
clisitef::Terminal g_terminal;

// NoTransaction breaks out of the switch to the shared text after it.
const char* OutcomeName(clisitef::FinishOutcome outcome) {
  switch (outcome) {
    case clisitef::FinishOutcome::Confirmed: return "CONFIRMADA";
    case clisitef::FinishOutcome::Undone: return "DESFEITA";
    case clisitef::FinishOutcome::Aborted: return "INTERROMPIDA";
    case clisitef::FinishOutcome::NoTransaction: break;
  }
  return "SEM TRANSACAO";
}

// Step may be handed null pointers (it then answers CLISITEF_BAD_STEP_ARGS), so the trace prints
// NULL instead of dereferencing them.
std::string IntOrNull(const int* value) { return value ? std::to_string(*value) : "NULL"; }

std::string StepIntegers(const clisitef::StepIo& io) {
  return "comando=" + IntOrNull(io.comando) + ", tipoCampo=" + IntOrNull(io.tipoCampo) +
         ", tamMinimo=" + IntOrNull(io.tamMinimo) + ", tamMaximo=" + IntOrNull(io.tamMaximo);
}

// localtime_r fills a local struct rather than a shared static one; tm_year counts from 1900 and
// tm_mon from 0, hence the offsets.
void LocalNow(clisitef::Date& date, clisitef::Time& time) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  time = {local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace

extern "C" {

// The function-try-block turns any exception, such as bad_alloc while building the trace text,
// into CLISITEF_INTERNAL_ERROR, so none crosses the C interface.
int ConfiguraIntSiTefInterativoEx(const char* endSitef, const char* idLoja, const char* idTerminal,
                                  int reservado, const char* paramsAdicionais) try {
  std::lock_guard<std::mutex> lock(g_lock);
  int result = g_terminal.Configure(endSitef, idLoja, idTerminal);
  clisitef::Trace("ConfiguraIntSiTefInterativoEx(endSitef=" + clisitef::Quoted(endSitef) +
                  ", idLoja=" + clisitef::Quoted(idLoja) + ", idTerminal=" + clisitef::Quoted(idTerminal) +
                  ", reservado=" + std::to_string(reservado) +
                  ", paramsAdicionais=" + clisitef::Quoted(paramsAdicionais) + ") = " + std::to_string(result));
  return result;
} catch (...) {
  return CLISITEF_INTERNAL_ERROR;
}

int IniciaFuncaoSiTefInterativo(int funcao, const char* valor, const char* cupomFiscal, const char* dataFiscal,
                                const char* horario, const char* operador, const char* paramsAdicionais) try {
  clisitef::Date today;
  clisitef::Time now;
  // The clock is read before the lock is taken; Start uses these values only when dataFiscal or
  // horario is null or empty.
  LocalNow(today, now);
  std::lock_guard<std::mutex> lock(g_lock);
  int result = g_terminal.Start({funcao, valor, cupomFiscal, dataFiscal, horario}, today, now);
  clisitef::Trace("IniciaFuncaoSiTefInterativo(funcao=" + std::to_string(funcao) +
                  ", valor=" + clisitef::Quoted(valor) + ", cupomFiscal=" + clisitef::Quoted(cupomFiscal) +
                  ", dataFiscal=" + clisitef::Quoted(dataFiscal) + ", horario=" + clisitef::Quoted(horario) +
                  ", operador=" + clisitef::Quoted(operador) +
                  ", paramsAdicionais=" + clisitef::Quoted(paramsAdicionais) + ") = " + std::to_string(result));
  return result;
} catch (...) {
  return CLISITEF_INTERNAL_ERROR;
}

int ContinuaFuncaoSiTefInterativo(int* comando, int* tipoCampo, int* tamMinimo, int* tamMaximo, char* buffer,
                                  int tamBuffer, int continua) try {
  clisitef::StepIo io{comando, tipoCampo, tamMinimo, tamMaximo, buffer, tamBuffer};
  std::lock_guard<std::mutex> lock(g_lock);
  // The input side is formatted before Step runs, since Step overwrites the four integers and the
  // buffer. Only the answer's length is traced, so a card number typed as an answer does not reach
  // the trace.
  std::string in = StepIntegers(io) + ", buffer=" +
                   (io.Usable() ? "[" + std::to_string(io.Answer().size()) + " bytes]" : std::string("?")) +
                   ", tamBuffer=" + std::to_string(tamBuffer) + ", continua=" + std::to_string(continua);
  int result = g_terminal.Step(io, continua);
  clisitef::Trace("ContinuaFuncaoSiTefInterativo(" + in + ") = " + std::to_string(result) + " -> " +
                  StepIntegers(io));
  return result;
} catch (...) {
  return CLISITEF_INTERNAL_ERROR;
}

void FinalizaTransacaoSiTefInterativo(int confirma, const char* cupomFiscal, const char* dataFiscal,
                                      const char* horario) try {
  std::lock_guard<std::mutex> lock(g_lock);
  clisitef::FinishOutcome outcome = g_terminal.Finish(confirma);
  // The NSU is added only when an approved transaction was confirmed or undone; an aborted or
  // absent transaction has none to show.
  std::string nsu = outcome == clisitef::FinishOutcome::Confirmed || outcome == clisitef::FinishOutcome::Undone
                        ? " NSU " + g_terminal.Nsu()
                        : "";
  clisitef::Trace("FinalizaTransacaoSiTefInterativo(confirma=" + std::to_string(confirma) +
                  ", cupomFiscal=" + clisitef::Quoted(cupomFiscal) + ", dataFiscal=" + clisitef::Quoted(dataFiscal) +
                  ", horario=" + clisitef::Quoted(horario) + ") -> " + OutcomeName(outcome) + nsu);
} catch (...) {
  // Out of memory for the trace line: the transaction was finished all the same.
}

}  // extern "C"
