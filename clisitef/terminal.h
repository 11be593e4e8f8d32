// The simulated card terminal behind the four exported calls: the configuration and the one
// transaction of the process, taken step by step. Not thread-safe by itself (the exported calls
// hold a lock around it). It keeps the card number only masked.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "clisitef/checks.h"

namespace clisitef {

// The caller's side of one step: four integers and a buffer of `size` bytes.
struct StepIo {
  int* comando;
  int* tipoCampo;
  int* tamMinimo;
  int* tamMaximo;
  char* buffer;
  int size;

  bool Usable() const { return comando && tipoCampo && tamMinimo && tamMaximo && buffer && size >= 1; }
  // The caller's answer: the buffer up to its first zero byte, never more than `size` bytes.
  std::string_view Answer() const;
  // Writes the step's output; the text is cut to size - 1 bytes and ends with a zero byte.
  void Write(int cmd, int field, int min, int max, std::string_view text) const;
};

struct StartArgs {
  int function = 0;
  const char* amount = nullptr;
  const char* coupon = nullptr;
  const char* date = nullptr;  // AAAAMMDD, or null for `today`
  const char* time = nullptr;  // HHMMSS, or null for `now`
};

enum class FinishOutcome { NoTransaction, Confirmed, Undone, Aborted };

class Terminal {
 public:
  // A valid configuration replaces the previous one and drops a transaction left unfinished
  // (it is undone); an invalid one changes nothing.
  int Configure(const char* address, const char* store, const char* terminal);
  int Start(const StartArgs& args, const Date& today, const Time& now);
  int Step(const StepIo& io, int continua);
  FinishOutcome Finish(int confirma);
  // The host sequence number of the last approved transaction ("" before the first).
  const std::string& Nsu() const { return nsu_; }

 private:
  enum class Phase { Unconfigured, Idle, Running, Approved };
  enum class Next {
    Title, AskCard, AskExpiry, AskInstallments, AskConfirm, Rejected, Clear, Wait,
    SendNsu, SendAuthorization, SendMaskedCard, SendCustomerReceipt, SendStoreReceipt,
    Approve, Decline, Cancel, TooManyErrors
  };
  enum class Field { None, Card, Expiry, Installments, Confirmation };

  void TakeAnswer(std::string_view answer);
  void Reject(const char* message, Next askAgain);
  int Emit(const StepIo& io);
  int End(const StepIo& io, int result, const char* text);
  std::string SaleName() const;
  std::string Receipt(const char* copy) const;

  Phase phase_ = Phase::Unconfigured;
  std::string store_, terminal_;
  int nsuCounter_ = 0;  // restarts at every configuration
  std::string nsu_;

  // The running transaction.
  int function_ = 0;
  int64_t cents_ = 0;
  std::string coupon_;
  Date date_;
  Time time_;
  Next next_ = Next::Title;
  Field asked_ = Field::None;
  Next afterRejection_ = Next::Title;
  const char* rejection_ = "";
  int tries_ = 0;  // wrong answers to the field being asked
  std::string maskedCard_;
  int installments_ = 1;
};

}  // namespace clisitef
