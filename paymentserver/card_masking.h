// Card numbers kept out of the payment log: every run of 13 to 19 digits that passes the Luhn check
// becomes its first six and last four digits with "*" between them. Longer or shorter runs, and runs
// that fail the check, stay as they are.
#pragma once
#include <string>
#include <string_view>

namespace zelto {

std::string MaskCardNumbers(std::string_view text);

}  // namespace zelto
